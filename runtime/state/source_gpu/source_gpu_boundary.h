// The GPU timing model's hold on guest instructions: the step-boundary hook
// that turns a frame request into a frame return at the next instruction
// boundary, burns cycles one at a time while the DMA model holds the CPU,
// and hands pending interrupts over at boundaries of compiled code (inside
// branch delay slots too); the compiled-BLTZ latch that hand-off reads; and
// the slicer's deadline.
#pragma once

#include <stdint.h>

#include "runtime/include/cpu_state.h"

#ifdef __cplusplus
extern "C" {
#endif

extern uint32_t g_sd_handoff_first_pc;
extern uint64_t g_sd_handoff_taken;
extern uint64_t g_sd_handoff_slot_taken;
extern uint64_t g_sd_handoff_slot_skipped;

// Clears the latch, the hand-off flag and its counters (model start).
void source_gpu_boundary_reset(void);
// The CPU step-boundary callback, before the instruction at `pc`.
void source_gpu_cpu_boundary(CPUState* cpu, uint32_t pc, uint64_t cycle);
// 1 when that callback has nothing due and would do nothing while the CPU
// requests no interrupt (its idle query for the interpreter).
int source_gpu_cpu_boundary_idle(void);
// Compiled code evaluated the BLTZ at `pc`; answers `taken` as 0 or 1.
uint32_t source_gpu_runtime_latch_bltz(uint32_t pc, uint32_t taken);
uint32_t source_gpu_runtime_cycles_to_slice_deadline(void);

#ifdef __cplusplus
}
#endif
