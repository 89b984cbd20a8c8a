// The R3000A interpreter: one instruction at a time on the shared CPU record,
// in three layers (context with the load delay, executor, delay slot). None of
// them loops; the dirty-RAM dispatch and the other runners drive them.
#pragma once

#include <stdint.h>

#include "runtime/execution/precise/checkpoints.h"
#include "runtime/include/cpu_state.h"

#ifdef __cplusplus
extern "C" {
#endif

enum {
    kInterpContinue = 0,         // go on sequentially at *next_pc_out
    kInterpTransfer = 1,         // the CPU pc holds the next PC (0 = none), or a stop
    kExecPcBitmapWords = 65536,  // one bit per word of the 8 MB RAM backing
    kExecPageBitmapWords = 64,
};

typedef struct InterpDelaySlot {
    uint32_t slot_pc;
    uint32_t branch_target;
    uint32_t taken;
    int active;
} InterpDelaySlot;

extern int g_unsupported_seen;
extern const char* g_unsupported_reason;
extern uint32_t g_unsupported_insn;
extern uint32_t g_unsupported_pc;
extern uint64_t g_dirty_ram_aborts;
extern uint64_t g_dirty_ram_insns_run;
extern uint32_t g_dirty_ram_exec_pc_bitmap[kExecPcBitmapWords];
extern uint32_t g_dirty_ram_exec_page_bitmap[kExecPageBitmapWords];
// How often bits of the two executed bitmaps were cleared (starts at 1):
// every clearer adds one, so a note that a word's bits are set holds while
// the count is unchanged.
extern uint64_t g_dirty_ram_exec_clears;
extern InterpDelaySlot cop0_slot;
extern uint32_t g_dirty_safe_resume_pc;
extern uint64_t g_slice_irq_taken;
extern int g_interp_boundary_in_progress;
extern uint32_t g_precise_mode;

int exec_one_fetched_context(CPUState* cpu, uint32_t pc, uint32_t insn, uint32_t* next_pc_out,
                             int in_delay_slot, uint32_t branch_target, int branch_taken);
int exec_one_fetched_inner(CPUState* cpu, uint32_t pc, uint32_t insn, uint32_t* next_pc_out,
                           uint32_t fetched_insn);
int exec_delay_slot(CPUState* cpu, uint32_t slot_pc, uint32_t branch_target, int taken);
int dirty_ram_word_looks_decodable(uint32_t word);

// Writes a waiting load into its register and clears the load-delay state.
void interp_commit_pending_load(CPUState* cpu);
// Records an unsupported instruction; the driving loop stops on it.
void interp_note_unsupported(const char* reason, uint32_t insn, uint32_t pc);
void dirty_ram_exec_forget_page(uint32_t page);
void dirty_ram_exec_bitmaps_reset(void);

// The older interpreter interface: stubs kept for link compatibility.
int interp_init(void);
int interp_step(void);
int interp_run(void);
int interp_hit_breakpoint(void);
int interp_break_add(uint32_t address);
int interp_break_remove(uint32_t address);
void interp_break_clear_all(void);
void interp_trace_enable(int on);
int interp_trace_count(void);
int interp_trace_get(int index);

#ifdef __cplusplus
}
#endif
