// Cycle-timed loads: a guest load with its bus cost charged to the clock and
// the per-register load-latency scoreboard of the CPU record, split around
// device reads so that a device sees the read at the right cycle.
#pragma once

#include <stdint.h>

#include "runtime/include/cpu_state.h"

#ifdef __cplusplus
extern "C" {
#endif

uint32_t psx_cyc_load_word_slow(CPUState* cpu, uint32_t address, uint32_t target, uint32_t src_mask);
uint32_t psx_cyc_load_half_slow(CPUState* cpu, uint32_t address, uint32_t target, uint32_t src_mask);
uint32_t psx_cyc_load_byte(CPUState* cpu, uint32_t address, uint32_t target, uint32_t src_mask);
void psx_cyc_load_word_timing_only(CPUState* cpu, uint32_t address, uint32_t target, uint32_t src_mask);
uint32_t psx_cyc_lwc2_read(CPUState* cpu, uint32_t address);
int psx_load_delay_enabled(void);
// What generated code needs to time and read a RAM byte itself (callback slot 66).
struct PsxCgByteLoad;
const struct PsxCgByteLoad* psx_cyc_cg_byte_load(void);
// The instruction cycle: absorbed by the selected scoreboard slot, else 1.
void psx_cyc_step(CPUState* cpu);
uint32_t psx_cyc_load_timing(CPUState* cpu, uint32_t address, uint32_t size, uint32_t target,
                             uint32_t src_mask, int split);
uint32_t t172_memory_before(CPUState* cpu, uint32_t address, uint32_t size, uint32_t target,
                            uint32_t src_mask, int cop2, int split);

#ifdef __cplusplus
}
#endif
