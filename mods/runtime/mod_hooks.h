// Plug-in code attached to guest code: function-entry hooks and filters,
// guest functions at synthetic addresses, instruction and memory-address
// hooks, the per-VBlank and per-audio-block callbacks, the running-hook
// context every mod service reads, and the first-dispatch application of
// the plan's executable writes.
//
// Everything runs on the emulation thread. The entry points reached from
// guest execution never let an exception out: a plug-in that throws ends
// the run with "mod plug-in <id> threw: <what>".
#pragma once

#include <stdint.h>

#include "mods/mod_packages/plan/mod_resolution.h"
#include "runtime/execution/execution_neighbours.h"

struct CPUState;

extern "C" {

// Published counts: callers test them and call in only when non-zero.
extern uint32_t g_psx_mod_function_entry_hooks;
extern uint32_t g_psx_mod_instruction_hooks;
extern int32_t g_psx_mod_guest_functions;

// Registration forwards to the plug-in registry; 1 stored, 0 refused.
int psx_mod_register_function_entry_plugin(const char* id, uint32_t address, void (*callback)(CPUState*, uint32_t));
int psx_mod_register_function_filter_plugin(const char* id, uint32_t address, int32_t (*filter)(CPUState*, uint32_t));
int psx_mod_register_guest_function_plugin(const char* id, uint32_t address, void (*callback)(CPUState*, uint32_t));
int psx_mod_register_instruction_plugin(const char* id, uint32_t address, uint32_t instruction,
                                        void (*callback)(CPUState*, uint32_t));
int psx_mod_register_memory_address_plugin(const char* id, uint32_t address, uint32_t instruction,
                                           uint32_t (*callback)(const CPUState*, uint32_t, uint32_t, uint32_t));

// 1 when the function was skipped (pc = r31).
int psx_mod_function_entry(CPUState* cpu, uint32_t address);
// 1 when a guest function ran (pc = r31).
int psx_mod_dispatch_guest_function(CPUState* cpu, uint32_t address);
void psx_mod_instruction(CPUState* cpu, uint32_t address, uint32_t word);
uint32_t psx_mod_memory_address(CPUState* cpu, uint32_t address, uint32_t word, uint32_t effective);
// 1 when an instruction or memory-address hook that would run now lies in
// the guest addresses [lo, hi) (one segment).
int psx_mod_instruction_hooks_in(uint32_t lo, uint32_t hi);

// 1 (and the finish flag set) when `cpu` is the running hook's CPU state.
int psx_mod_finish_function(CPUState* cpu);
// 1 while a host-output hook runs in netplay view mode.
int psx_mod_host_output_scope(void);
// 1 while an entry hook or filter, an override or a replacement runs.
int psx_mod_function_entry_active(void);
void mod_runtime_function_entry_context_save(PsxModEntryContext* context);
void mod_runtime_function_entry_context_restore(const PsxModEntryContext* context);

// Non-zero while a dispatch may still apply the plan's executable writes (a
// session started, the writes not yet decided): callers on every dispatch
// test it before calling mod_runtime_on_dispatch.
extern int g_mod_runtime_dispatch_armed;
// Called with every dispatched guest address: applies the plan's
// executable writes at the first dispatch of the apply address.
void mod_runtime_on_dispatch(uint32_t address);
// Called at every guest VBlank.
void mod_runtime_on_vblank(void);
// The SPU's PCM overlay while a plug-in has a PCM callback.
void mix_plugin_pcm(int16_t* samples, int32_t frames);

// The title netplay profile's entry hooks (count and result).
uint32_t mod_runtime_title_netplay_entry_hook_count(void);
int mod_runtime_title_netplay_function_entry(CPUState* cpu, uint32_t address);
}

namespace QuelvaronV4 {

// Entry hooks and filters running now; host-output hooks running now.
extern int32_t g_mod_function_entry_depth;
extern int32_t g_mod_host_output_depth;

// Empties the active tables and removes the PCM overlay.
void clear_function_entry_hooks();
// Rebuilds the active tables from the installed plan's plug-in bindings
// (nothing when the session is not initialised or no plan is installed).
void build_function_entry_hooks();

// Saves the context and makes `owner` (a plan plug-in binding) and `cpu`
// the running hook, finish flag clear; the caller restores `saved`.
void mod_hook_enter(PsxModEntryContext* saved, const ModResolution::Plugin* owner, CPUState* cpu);
// Ends the run for a plug-in callback that threw (context already restored).
[[noreturn]] void mod_plugin_threw(const ModResolution::Plugin* owner, const char* what);

}  // namespace QuelvaronV4
