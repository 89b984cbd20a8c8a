// Where precise values travel with the guest program: the instruction hooks
// that the interpreter (and shards, through their callback table) call after
// each load, store, ALU, multiply/divide and COP2 instruction has taken
// effect, the bus's store invalidation, and the GTE-side register hooks.
// Every hook returns at once while precision tracking is not active.
#pragma once

#include <stdint.h>

#include "runtime/include/cpu_state.h"
#include "runtime/machine/gte/pgxp.h"

#ifdef __cplusplus
extern "C" {
#endif

// Mirrors the tracking's active state, so that hot callers can skip the
// hooks with one load while it is off.
extern uint32_t g_psx_pgxp_active;

// value: the loaded word (after merging, for LWL/LWR) / the stored value.
void psx_pgxp_load(CPUState* cpu, uint32_t insn, uint32_t address, uint32_t value);
void psx_pgxp_store(CPUState* cpu, uint32_t insn, uint32_t address, uint32_t value);
// a: rs (rt for shifts); b: rt, the extended immediate, or rs for variable shifts.
void psx_pgxp_alu(CPUState* cpu, uint32_t insn, uint32_t result, uint32_t a, uint32_t b);
void psx_pgxp_muldiv(CPUState* cpu, uint32_t insn, uint32_t hi, uint32_t lo, uint32_t a, uint32_t b);
// value: the word moved; address: the memory word of LWC2/SWC2.
void psx_pgxp_cop2(CPUState* cpu, uint32_t insn, uint32_t value, uint32_t address);

void pgxp_invalidate_word(uint32_t address);

void pgxp_gte_op_end(uint32_t opcode);
void pgxp_gte_mvmva(const PGXPMvmva* record);
void pgxp_gte_reg_written(uint32_t reg, uint32_t value);
void pgxp_store_gte_reg(uint32_t address, uint32_t reg);

int pgxp_capture_word_shadow(uint32_t address, uint32_t native, PGXPValue* record);
int pgxp_restore_word_shadow(uint32_t address, const PGXPValue* record);
int pgxp_restore_relocated_word_shadow(uint32_t address, const PGXPValue* record);
int pgxp_store_flagged_gte_sxy(uint32_t address, uint32_t reg, uint32_t native, uint32_t stored);

#ifdef __cplusplus
}
#endif
