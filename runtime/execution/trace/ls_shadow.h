// Load/store trace: the guest memory accesses of one run of some guest code
// are recorded, then a second run of the same code from the same starting
// CPU state is replayed against them (loads served from the trace, stores
// compared instead of performed) and the first difference is kept. The
// shadow protocol serves the native-versus-interpreter shadow diff; the
// block- and function-level lockstep compare compiled code against the
// interpreter inside a frame window and report as JSON for the debug
// server. Emulation thread only.
#pragma once

#include <stddef.h>
#include <stdint.h>

#include "runtime/include/cpu_state.h"

#ifdef __cplusplus
extern "C" {
#endif

enum {
    kLsTraceEntries = 65536,
    kLsDivTraceEntries = 48,
    kLsBlockReplayLimit = 512,
    kLsFuncReplayLimit = 250000,
};

// Trace modes (g_ls_mode).
enum { kLsModeOff = 0, kLsModeRecord = 1, kLsModeReplay = 2 };

// First replay mismatch kinds.
enum { kLsMismatchReadAddr = 1, kLsMismatchWriteAddr = 2, kLsMismatchWriteVal = 3 };

extern uint32_t g_ls_mode;
extern uint32_t g_ls_replay_active;
extern int g_ls_suppress_record;

// ---- shadow protocol: 1 accepted, 0 refused ----
int ls_shadow_record_begin(void);
int ls_shadow_record_end(int* out_count, int* out_saw_exception);
int ls_shadow_record_unreplayable(void);
int ls_shadow_replay_begin(void);
int ls_shadow_replay_end(int* out_index, int* out_kind, uint32_t* out_pc, uint32_t* out_address,
                         uint32_t* out_expected, uint32_t* out_actual);
void ls_shadow_abort(void);

// ---- hooks of the guest memory access layer and the interrupt check ----
uint32_t ls_read_hook(uint32_t address, uint32_t size, uint32_t live_value);
void ls_write_hook(uint32_t address, uint32_t size, uint32_t value);
void ls_note_exception_entry(void);
void ls_suppress_begin(void);
void ls_suppress_end(void);

// ---- lockstep (debug server) ----
void ls_set_window(uint32_t lo, uint32_t hi);
void ls_set_record_only(int flag);
void ls_func_set_window(uint32_t lo, uint32_t hi);
void ls_func_set_record_only(int flag);
size_t ls_get_diverge_json(char* buffer, size_t size);
size_t ls_get_func_json(char* buffer, size_t size);
void ls_at_leader(uint32_t block_pc, const CPUState* cpu);
void ls_func_enter(uint32_t entry, int flag);
void ls_func_exit(uint32_t entry, const CPUState* cpu_after, int flag);

// Test support: entries recorded, and everything back to the start state.
int ls_trace_count(void);
void ls_shadow_reset_for_tests(void);

#ifdef __cplusplus
}
#endif
