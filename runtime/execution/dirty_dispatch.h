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
    kDirtySiteHistory = 32,
    kDirtyPreloadKernelEnd = 0x10000,
    kInterpCounterCount = 5,  // blocks run, instructions run, aborts, guard yields, native hand-offs
    kLoaderMissReasons = 22,  // 11 above the kernel, then 11 in the kernel segment
};

// Per dispatched physical PC, in the layout the run report walks.
typedef struct DirtyPcEntry {
    uint32_t pc;  // 0 = free
    uint64_t hits;
    uint64_t insns;
    uint64_t entries;  // dispatches that did not continue the previous run's chain
    uint32_t unit_crc;
    uint8_t unit_valid;
    uint32_t last_caller_ra;
} DirtyPcEntry;

// Boot-phase statistics, closed once the game's entry point is reached. The
// places are: below the kernel end, the game text, everything else.
typedef struct PsxInterpPreloadBlock {
    uint32_t valid;
    uint64_t frame;
    uint32_t addresses[3];
    uint64_t hits[3];
    uint64_t entries[3];
    uint64_t interpreter[kInterpCounterCount];
    uint64_t misses[kLoaderMissReasons];
} PsxInterpPreloadBlock;

// An instrumented dispatch site: the per-frame dispatch counts of the last 32
// finished frames, then the running frame.
typedef struct DirtySiteFrame {
    uint32_t frame;
    uint32_t count;
    uint64_t cycle;  // guest cycle at the frame change
} DirtySiteFrame;
typedef struct DirtyDispatchSite {
    DirtySiteFrame history[kDirtySiteHistory];
    uint32_t frame_changes;
    uint32_t cur_count;
    uint32_t cur_frame;
    uint32_t max_per_frame;
} DirtyDispatchSite;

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
extern uint32_t g_pczero_addr;  // entry PC of the first run that ended with no PC
extern int g_pczero_latched;
extern uint32_t g_pczero_ra;
extern int g_pczero_in_exc;
extern uint32_t g_pczero_async_pc;
extern uint32_t g_pczero_safe_pc;
extern uint64_t g_sentinel_reach_dirty;
extern uint64_t g_sentinel_reach_traps;
extern uint64_t g_async_rfe_fire_count;
// g_dirty_ram_insns_run at the last pump of an interpreted run.
extern uint64_t g_dirty_ram_last_pump_insns;
extern uint32_t g_async_rfe_resume_pc;  // resume PC of an asynchronous exception return; 0 = none
extern int g_nl_exit_code;
extern uint32_t g_psx_call_bail;
extern uint64_t g_psx_bail_first;
extern uint64_t g_psx_bail_resolved;
// Bails the BIOS back ends flattened (the function-entry trace reports each
// new one to the bail ledger).
extern uint64_t g_psx_bail_flattened;
extern DirtyPcEntry g_dirty_ram_pc_table[kDirtyPcTableSize];
extern DirtyDispatchSite g_site_dd954;
extern DirtyDispatchSite g_site_dd264;

int dirty_ram_dispatch(CPUState* cpu, uint32_t target, uint32_t return_pc);
// As dirty_ram_dispatch, but the target itself is neither offered to a shard
// nor to the mod runtime's entry hooks: native code entered there hands its
// call over (the interpreter runs the hooks of its instructions). 0 when the
// interpreter declines the target.
int dirty_ram_interpret_call(CPUState* cpu, uint32_t target, uint32_t return_pc);
void dirty_ram_span_set(uint32_t lo, uint32_t hi);
void dirty_ram_span_get(uint32_t* lo, uint32_t* hi);
int dirty_ram_span_contains(uint32_t pc);
void dirty_ram_span_last_failure(DirtySpanFailure* out);
int dirty_ram_run_span(CPUState* cpu, uint32_t start, uint32_t end, uint64_t budget);
void dirty_ram_pc_table_game_load(void);
void dirty_ram_pc_table_preload(PsxInterpPreloadBlock* dst);
int dirty_ram_interp_is_active(void);
int psx_exec_phase(void);
int dispatch_nonlocal_call(CPUState* cpu, uint32_t target, uint32_t return_pc, uint32_t* next_pc_out);
int psx_call_contract(CPUState* cpu, uint32_t return_pc, uint32_t sp);
int dirty_ram_pump_boundary(CPUState* cpu, uint32_t pc, int site);
// The function-override hook, then a native shard: which one ran the call
// (kNativeCallOverride, kNativeCallShard), 0 when neither did.
enum { kNativeCallOverride = 1, kNativeCallShard = 2 };
int dirty_ram_try_native_call(CPUState* cpu, uint32_t target);
// The word the interpreter runs at pc: RAM, or in cycle-faithful mode what
// the instruction cache holds for it.
uint32_t dirty_ram_fetch_run_word(uint32_t pc);
void dirty_ram_irq_ambient_resync_after_restore(void);
// Per-PC statistics of the dispatches (0 when the PC is not tabled).
uint64_t dirty_ram_pc_table_dispatches(uint32_t physical_pc);
int dirty_ram_recursion_limit(void);
// Test support: forget the cached environment answers and the statistics.
void dirty_ram_dispatch_reset(void);

#ifdef __cplusplus
}
#endif
