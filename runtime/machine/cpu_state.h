// Start-up values of the one CPU record and its console-state section
// (592 bytes: everything but the six memory entry points and the padding).
#pragma once

#include <stdint.h>

#include "runtime/include/cpu_state.h"

#ifdef __cplusplus
extern "C" {
#endif

enum { kCpuStateSectionBytes = 592 };

// Zeroes the record, then: load_timing_target 32, the six entry points,
// pc 0xBFC00000 (reset vector), SR 0x00400000 (bootstrap vectors).
void cpu_state_init(CPUState* cpu);

uint32_t cpu_state_section_bytes(void);
// Writes the section into out (nothing for null); returns the bytes written.
uint32_t cpu_state_section_write(const CPUState* cpu, uint8_t* out);
// 1 when the section has the right size and keeps every invariant.
int cpu_state_section_validate(const uint8_t* in, uint32_t size);
// Validates, then overwrites the saved fields and invalidates the GTE's
// precision timeline; 0 and nothing changed when refused.
int cpu_state_section_read(CPUState* cpu, const uint8_t* in, uint32_t size);

#ifdef __cplusplus
}
#endif
