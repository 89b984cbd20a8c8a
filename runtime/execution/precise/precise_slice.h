// Precise slices: native code checks for interrupts only at its own check
// points, so an interrupt that becomes due inside a compiled block would be
// taken late. The gate at each block entry decides whether the block might
// cross the next timed event (or precision is demanded otherwise); if so the
// block's work runs in the interpreter one instruction at a time, the
// interrupt is delivered before the exact instruction at which it becomes
// deliverable, and control goes back to native code at the first PC it may
// continue from.
#pragma once

#include <stdint.h>

#include "runtime/include/cpu_state.h"

#ifdef __cplusplus
extern "C" {
#endif

enum {
    kPreciseIterationLimit = 200000,
    kPreciseExitNone = 0,
    kPreciseExitHandedBack = 1,
    kPreciseExitUnsupported = 2,
    kPreciseExitCallBail = 3,
    kPreciseExitIterationLimit = 4,
    kPreciseSliceBoundDefault = 0,
    kPreciseSliceBoundNosteal = 1,
    kPreciseSliceBoundIcache = 2,
    kPreciseSliceBoundNone = 3,
    kPrecisePumpSite = 7,
    kSliceDiagPathMax = 4095,
};

// The switches, read at start-up (precise_slice_env.cpp).
extern uint32_t g_psx_precise_slice;
extern uint32_t g_precise_always;
extern uint32_t g_precise_slice_margin;
extern uint32_t g_precise_slice_phase_deadline;
extern uint32_t g_precise_slice_bound_mode;
extern uint64_t g_slice_fired;
extern int g_slice_entry_deliverable;
extern uint32_t g_slice_probe_pc;
extern uint32_t g_slice_probe_deadline;
extern uint32_t g_slice_probe_bound;
extern uint64_t g_slice_probe_cycle;
extern uint32_t g_slice_exit_pc;
extern uint32_t g_slice_exit_reason;
extern int g_slice_exit_iter;
extern uint32_t g_slice_exit_want;
extern uint32_t g_slice_exit_in_text;
extern uint32_t g_slice_exit_dirty;
extern uint32_t g_slice_exit_dispatchable;
extern uint32_t g_slice_last_block;
extern uint32_t g_slice_last_first_pc;
extern uint32_t g_slice_last_first_insn;
extern uint32_t g_slice_last_committed;
extern uint32_t g_slice_last_istat;
extern uint32_t g_slice_last_imask;
extern uint32_t g_slice_last_sr;
extern uint64_t g_sd_nd_taken;
extern uint64_t g_sd_nd_declined_by_check;
extern uint32_t g_sd_nd_first_declined_pc;
extern uint64_t g_sd_nd_in_exception;
extern uint64_t g_sd_nd_cooldown;
extern int g_sd_nd_first_inexc_pc;
extern int g_sd_nd_first_cooldown_pc;
extern uint64_t g_source_cpu_facts_uncached;
extern uint32_t g_psx_slice_irq_handoff;
extern uint32_t g_psx_slice_slot_take;

// Reads PSX_PRECISE_SLICE and the slicing switches (start-up); returns and
// stores whether slicing is on.
int psx_precise_slice_init_from_env(void);
// The gate (slot 28 of the shard callback table): 1 when it ran the block's
// work precisely (native code continues at the CPU pc), 0 to run natively.
int psx_slice_block_impl(CPUState* cpu, uint32_t block_pc, uint32_t instruction_count, uint32_t force);
void psx_run_precise(CPUState* cpu);
// Whether the CPU would take an interrupt request now (interrupts enabled
// and a software or unmasked hardware request), before the exception and
// cool-down checks; no side effects. Inline: the faithful interpreter asks
// it whenever it looks for a quiet boundary.
extern uint32_t i_stat;
extern uint32_t i_mask;
static inline int precise_irq_requested(const CPUState* cpu) {
    const uint32_t sr = cpu->cop0[kCop0Sr];
    const uint32_t sw = cpu->cop0[kCop0Cause] & sr & 0x300u;        // software requests
    const uint32_t hw = (i_stat & i_mask) != 0 && (sr & (1u << 10));  // IM2: the controller's line
    return (sr & 1u) && (sw | hw) ? 1 : 0;                            // IEc
}
int precise_irq_deliverable(CPUState* cpu);
int psx_precise_irq_before_public(CPUState* cpu, uint32_t pc);
// Writes "<folder>/slice-diag.json"; 1 when written.
int psx_slice_diag_write(const char* folder);
// The cycle-faithful per-instruction check's outcome (interpreter).
void precise_note_boundary_check(uint32_t pc, int delivered);

#ifdef __cplusplus
}
#endif
