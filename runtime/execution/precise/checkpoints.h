// Interpreter checkpoints: where the interpreter stood (PC, inside a delay
// slot or not, the branch target and its taken flag) while a cycle-faithful
// step boundary or an interrupt check runs, so that a console state captured
// there resumes at that instruction; and the load delay in flight carried
// across a state restore. Records are nine little-endian words; in
// cycle-faithful mode the four load-delay words are always 0.
#pragma once

#include <stdint.h>

#include "runtime/include/cpu_state.h"

#ifdef __cplusplus
extern "C" {
#endif

enum { kCheckpointRecordBytes = 36 };

typedef struct InterpCheckpoint {
    uint32_t active;
    uint32_t pc;
    uint32_t in_slot;
    uint32_t target;
    uint32_t taken;
} InterpCheckpoint;

void dirty_ram_checkpoint_enter(uint32_t pc, uint32_t in_slot, uint32_t target, uint32_t taken);
void dirty_ram_checkpoint_leave(void);
uint32_t dirty_ram_checkpoint_pc(uint32_t pc);
// Writes the record (the checkpoint, then the carried load delay); returns
// the carried load's armed word.
uint32_t dirty_ram_checkpoint_write(uint8_t out[kCheckpointRecordBytes]);
int dirty_ram_checkpoint_validate(const uint8_t* record, uint32_t size);
// Validates, then installs the carried load (outside cycle-faithful mode) and
// the checkpoint, and arms a resume when the checkpoint is active.
int dirty_ram_checkpoint_read(const uint8_t* record, uint32_t size);
uint32_t dirty_ram_checkpoint_resume_pending(void);
// Runs the precise run that consumes a pending resume; 0 when none is pending.
int dirty_ram_checkpoint_resume(CPUState* cpu);
// For the precise run: takes a pending resume (1) with its checkpoint and
// clears both; 0 when none is pending.
int dirty_ram_checkpoint_take_resume(InterpCheckpoint* out);

// The carried load delay {register, value, age, armed}.
void dirty_ram_ld_delay_save(uint32_t out[4]);
void dirty_ram_ld_delay_restore(const uint32_t in[4]);
// Commits the carried load and then the CPU's own pending load into the
// registers; returns the carried register, 0 when none was armed.
uint32_t dirty_ram_ld_delay_flush(CPUState* cpu);
void dirty_ram_ld_delay_discard(void);
int dirty_ram_ld_delay_armed(void);

#ifdef __cplusplus
}
#endif
