// What the BIOS and setup code calls in other subsystems: guest code
// execution (its own headers), the launcher's records
// (launcher/dorvik_launcher.h), the start-up's settings for the BIOS
// decision, how the run shows itself and the settings writer's path helper. setup_neighbour_defaults.cpp holds the product's
// minimal versions (weak, so the owner replaces each); tests link recorders.
#pragma once

#include <stdint.h>

#include <string>

#include "launcher/dorvik_launcher.h"
#include "runtime/execution/bios_hle.h"
#include "runtime/execution/dirty_dispatch.h"
#include "runtime/execution/dispatch_bookkeeping.h"
#include "runtime/execution/interrupts.h"
#include "runtime/execution/traps.h"

typedef struct CPUState CPUState;

extern "C" {

// ---- Guest machine core ----
extern uint32_t g_psx_ram_mask;
int dirty_ram_is_dirty(uint32_t address);
int dirty_ram_text_native_ok(uint32_t offset);
int psx_kernel_bless_dispatchable(uint32_t key);

// ---- Guest code execution ----
// The kernel-call hook and the native dispatch depth (the scheduler's).
extern void* g_psx_bios_hle_hook;
extern int32_t g_psx_dispatch_depth;
// 1 when gcc, cc or clang is on the search path; cached after the first call.
int autocompile_toolchain_available(void);
int fntrace_is_game_started(void);
extern uint64_t g_dispatch_static_hits;
extern uint64_t g_psx_bail_flattened;

// ---- GPU ----
extern uint64_t s_frame_count;

// ---- Mod runtime ----
extern int32_t g_psx_mod_guest_functions;
int psx_mod_dispatch_guest_function(CPUState* cpu, uint32_t address);
// Every dispatched guest address, before the function-entry trace records it.
void mod_runtime_on_dispatch(uint32_t address);

// ---- Debug server and diagnostics ----
void fntrace_record(CPUState* cpu, uint32_t address);
void debug_server_trace_dispatch(void);
void debug_server_log_probe(void);
extern uint32_t g_debug_current_func_addr;

// ---- Game session start (host application core) ----
// Whether the game may run on a back end that ships with the product.
extern int32_t s_openbios_allowed;
// Where the shipped image lies, relative to the executable.
extern const char* s_bundled_bios_rel;
// The program's own path for the launcher callbacks, and whether the
// launcher offers Generate & rebuild.
extern const char* g_lnch_argv0;
extern int32_t g_lnch_can_regen;

}  // extern "C"

// ---- Host application core: how the run shows itself ----
// No window at all, or a window that stays hidden: no box may open.
extern int32_t g_headless;
extern int32_t g_hidden_window;
// The game's name from game.toml, for the file pickers' titles.
extern std::string s_picker_game_name;

// An information box (title, text); never called in a headless or hidden run.
void setup_show_info_box(const char* title, const char* text);
