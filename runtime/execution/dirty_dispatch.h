// Where guest code lands when it cannot continue natively: a shard may run
// the target, else the interpreter runs from it until native code may take
// over again, a call-out is made, the return PC is reached or a limit trips.
#pragma once

#include <stdint.h>

#include "runtime/include/cpu_state.h"

#ifdef __cplusplus
extern "C" {
#endif

enum {
    kDirtyInstructionGuard = 1000000,
    kDirtyPcTableSize = 262144,
    kDirtyRecursionLimitDefault = 256,
    kDirtyRecursionLimitMin = 32,
};

typedef struct DirtySpanFailure {
    uint32_t reason;
    uint32_t pc;
    uint32_t start;
    uint32_t end;
    uint32_t ra;
    uint32_t opcode;
    uint64_t insns_used;
} DirtySpanFailure;

extern int g_dirty_interp_active;
extern int g_exec_phase;
extern uint32_t g_dirty_interp_chain_target;
extern int g_cosim_dirty_pump_site;
extern uint64_t g_dirty_ram_blocks_run;
extern uint64_t g_dirty_ram_native_handoffs;
extern uint64_t g_dirty_ram_guard_yields;
extern uint64_t g_dirty_window_dispatches;
extern uint64_t g_dirty_pump_count;
extern uint64_t g_dirty_pump_max_gap_insns;
extern uint32_t g_dirty_ram_last_unsupported_entry;
extern uint32_t g_dirty_ram_last_unsupported_pc;
extern uint32_t g_dirty_ram_last_unsupported_insn;
extern const char* g_dirty_ram_last_unsupported_reason;
extern uint64_t g_dirty_ram_unsupported_midblock;
extern uint64_t g_pczero_count;
extern uint32_t g_pczero_addr;
extern int g_pczero_latched;
extern uint64_t g_sentinel_reach_dirty;
extern uint64_t g_sentinel_reach_traps;
extern uint64_t g_async_rfe_fire_count;
extern uint32_t g_async_rfe_resume_pc;  // resume PC of an asynchronous exception return; 0 = none
extern int g_nl_exit_code;
extern uint32_t g_psx_call_bail;
extern uint64_t g_psx_bail_first;
extern uint64_t g_psx_bail_resolved;

int dirty_ram_dispatch(CPUState* cpu, uint32_t target, uint32_t return_pc);
void dirty_ram_span_set(uint32_t lo, uint32_t hi);
void dirty_ram_span_get(uint32_t* lo, uint32_t* hi);
int dirty_ram_span_contains(uint32_t pc);
void dirty_ram_span_last_failure(DirtySpanFailure* out);
int dirty_ram_run_span(CPUState* cpu, uint32_t start, uint32_t end, uint64_t budget);
void dirty_ram_pc_table_game_load(void);
int dirty_ram_interp_is_active(void);
int psx_exec_phase(void);
int dispatch_nonlocal_call(CPUState* cpu, uint32_t target, uint32_t return_pc, uint32_t* next_pc_out);
int psx_call_contract(CPUState* cpu, uint32_t return_pc, uint32_t sp);
int dirty_ram_pump_boundary(CPUState* cpu, uint32_t pc, int site);
// The function-override hook, then a native shard: 1 when one ran the call.
int dirty_ram_try_native_call(CPUState* cpu, uint32_t target);
void dirty_ram_irq_ambient_resync_after_restore(void);
// Per-PC statistics of the dispatches (0 when the PC is not tabled).
uint64_t dirty_ram_pc_table_dispatches(uint32_t physical_pc);
int dirty_ram_recursion_limit(void);
// Test support: forget the cached environment answers and the statistics.
void dirty_ram_dispatch_reset(void);

#ifdef __cplusplus
}
#endif
