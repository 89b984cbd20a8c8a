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
// Retires the load still in flight before a timed load to target: its latency
// goes to its target's scoreboard slot, or to slot 0 when the new load
// overwrites the same target; the selected slot (with the retired target's
// bits) is cleared and the selector reset.
static inline void psx_cyc_retire_pending_load(CPUState* cpu, uint32_t target) {
    uint32_t pending = cpu->load_timing_target;
    uint32_t cleared;
    if (pending == target) {
        cpu->read_absorb[0] = (uint8_t)cpu->load_timing_absorb;
        cpu->read_fudge = 0;
        cleared = cpu->read_absorb_which;
    } else {
        cpu->read_absorb[pending <= kCpuNoRegister ? pending : (uint32_t)kCpuNoRegister] =
            (uint8_t)cpu->load_timing_absorb;
        cpu->read_fudge = (uint8_t)pending;
        cleared = cpu->read_absorb_which | (pending & 31);
    }
    cpu->load_timing_target = kCpuNoRegister;
    cpu->read_absorb[cleared <= kCpuNoRegister ? cleared : (uint32_t)kCpuNoRegister] = 0;
    cpu->read_absorb_which = 0;
}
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
