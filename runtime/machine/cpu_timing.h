// CPU-side timing: multiply/divide and GTE busy times, and the guest cycle
// scale (an overclock factor, optionally behind a mod gate and RAM gates).
#pragma once

#include <stdint.h>

#include "runtime/include/cpu_state.h"

#ifdef __cplusplus
extern "C" {
#endif

enum {
    kPsxGcsMaxFactor = 64,
    kPsxGcsMaxRamGates = 8,
    kPsxGcsUnity = 0x10000,
    kPsxDivLatency = 37,
};

extern uint32_t g_psx_gcs_recip_q16;
extern uint32_t g_psx_gcs_frac;
extern uint32_t g_psx_gcs_batch;

uint32_t psx_mult_latency_s(int32_t operand);
uint32_t psx_mult_latency_u(uint32_t operand);
uint64_t psx_muldiv_set(CPUState* cpu, uint32_t latency);
void psx_muldiv_stall(CPUState* cpu);
uint32_t psx_gte_cmd_latency(uint32_t command);
void psx_gte_set(CPUState* cpu, uint32_t latency);
void psx_gte_stall(CPUState* cpu);
void psx_gte_read(CPUState* cpu, uint32_t gpr);

// n guest cycles as they cost under the current scale (carries the fraction).
uint32_t psx_gcs_scale(uint32_t n);

typedef uint32_t (*PsxGcsRamReader)(uint32_t address, uint32_t size);
void psx_guest_cycle_scale_set(uint32_t factor);
void psx_guest_cycle_scale_set_gated(int gated);
void psx_mod_set_guest_cycle_scale_gate(int open);
void psx_guest_cycle_scale_gate_open(int open);
void psx_guest_cycle_scale_set_ram_reader(PsxGcsRamReader reader);
int psx_guest_cycle_scale_ram_gate_add(uint32_t address, uint32_t size, uint32_t mask, uint32_t value);
void psx_guest_cycle_scale_ram_gate_clear(void);
void psx_guest_cycle_scale_vblank(void);
void psx_guest_cycle_scale_snapshot(uint32_t out[3]);
void psx_guest_cycle_scale_restore(const uint32_t in[3]);
uint32_t psx_guest_cycle_scale(void);
uint32_t psx_mod_guest_cycle_scale(void);
uint32_t psx_guest_cycle_scale_config(void);
// The start-up notice on stderr when the configured factor is not 1.
void psx_guest_cycle_scale_print_notice(void);

#ifdef __cplusplus
}
#endif
