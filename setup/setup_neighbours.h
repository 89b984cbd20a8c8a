// What the BIOS and setup code calls in subsystems that are not built yet:
// the BIOS call hook and the trap-table targets of guest code execution,
// the launcher's records, the game session start's settings and the settings
// writer's path helper. setup_neighbour_defaults.cpp holds the product's
// minimal versions (weak, so the owner replaces each); tests link recorders.
#pragma once

#include <stdint.h>

#include <filesystem>
#include <string>

typedef struct CPUState CPUState;

extern "C" {

// ---- Guest machine core ----
// Sets the BIOS call hook from the active image description.
void psx_bios_hle_configure(int hle_kernel_calls, int boot_skip);
extern void* g_psx_bios_hle_hook;
extern int32_t g_psx_dispatch_depth;
extern uint32_t g_psx_ram_mask;
void psx_rfe_escape_check(CPUState* cpu);
int dirty_ram_is_dirty(uint32_t address);
int dirty_ram_text_native_ok(uint32_t offset);
int psx_kernel_bless_dispatchable(uint32_t key);

// ---- Guest code execution ----
// The process-wide 59-slot shard callback table; lives for the whole process.
void* const* overlay_loader_callbacks(void);
// 1 when gcc, cc or clang is on the search path; cached after the first call.
int autocompile_toolchain_available(void);
void psx_arith_overflow(CPUState* cpu);
void psx_break(CPUState* cpu, uint32_t code, uint32_t pc);
void psx_unaligned_access(CPUState* cpu, uint32_t address, uint32_t pc);
int dirty_ram_dispatch(CPUState* cpu, uint32_t target, uint32_t return_pc);
int psx_game_address_in_text(uint32_t address);
int fntrace_is_game_started(void);
void psx_segment_miss_record_kind(uint32_t address, uint32_t a, uint32_t b, uint32_t c, uint32_t d,
                                  uint32_t e);
extern uint64_t g_dispatch_static_hits;
extern uint64_t g_psx_bail_flattened;

// ---- GPU ----
extern uint64_t s_frame_count;

// ---- Mod runtime ----
extern int32_t g_psx_mod_guest_functions;
int psx_mod_dispatch_guest_function(CPUState* cpu, uint32_t address);

// ---- Debug server and diagnostics ----
void fntrace_record(CPUState* cpu, uint32_t address);
void debug_server_trace_dispatch(void);
void debug_server_log_probe(void);
extern uint32_t g_debug_current_func_addr;

// ---- Launcher ----
typedef struct DorvikLauncherCBiosVerify {
    int32_t usable;
    int32_t checksum_warning;
    char message[160];
    int32_t needs_preparation;
    int32_t not_needed;  // this host never sets it
} DorvikLauncherCBiosVerify;
static_assert(sizeof(DorvikLauncherCBiosVerify) == 176, "the launcher's BIOS status record");

// The launcher's disc check result; the host zeroes it before filling. Texts are cut to their
// field and NUL-terminated.
typedef struct DorvikLauncherCDiscVerify {
    char serial[16];
    char region[8];
    int32_t iso;
    int32_t verdict;  // 1 verified, 2 verified with warnings, 3 refused
    int32_t tracks;
    int32_t netplay_ok;
    char toc_fingerprint[65];
    char note[160];
    int32_t handoff;
    int32_t serial_state;  // 0 not judged, 1 expected or listed serial carried, 2 another disc
    char expected[96];
} DorvikLauncherCDiscVerify;

// One disc of a multi-disc set as the launcher lists it.
typedef struct DorvikLauncherCDisc {
    int32_t number;            // 0 or less: the position in the list plus one
    const char* label;         // null or empty: the launcher's own label
    const char* default_path;  // null ends the usable list
} DorvikLauncherCDisc;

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

// An information box (title, text); never called in a headless or hidden run.
void setup_show_info_box(const char* title, const char* text);
