// What the always-on trace rings read and call in the rest of the system.
#pragma once

#include <cstdint>

struct CPUState;

extern "C" {

// ---- Guest machine core ----
uint64_t psx_get_cycle_count(void);
uint32_t psx_read_word(uint32_t address);
extern uint64_t s_frame_count;
// Folds the armed trace into the pages a direct RAM store leaves to the
// full store path, which notes the trace's writers.
void dirty_ram_direct_watch_refresh(void);

// ---- Guest code execution ----
// Non-zero while native code is replayed against recorded traffic (the
// shadow diff): its dispatches were reported when the code ran for real.
extern uint32_t g_ls_replay_active;
extern uint32_t g_debug_current_func_addr;
// Native-code bails flattened so far (the trace reports each new one to the
// bail ledger).
extern uint64_t g_psx_bail_flattened;
void psx_bail_record(uint32_t site_ra, uint32_t site_sp, uint32_t wild_pc, uint32_t guest_sp);
// Non-zero once the game's entry was dispatched.
extern int g_psx_game_started;
void fntrace_maybe_mark_game_started(CPUState* cpu, uint32_t pc);
// Non-zero freezes the interpreter's instruction log and the function-entry
// ring.
extern int g_insn_log_frozen;

// ---- Mod runtime and text translation ----
// Each flag is non-zero while its dispatch call may do anything (owned by the
// mod session and the text translation).
extern int g_mod_runtime_dispatch_armed;
extern int g_text_xlate_dispatch_armed;
void mod_runtime_on_dispatch(uint32_t address);
void text_xlate_on_dispatch(CPUState* cpu, unsigned func);

}  // extern "C"
