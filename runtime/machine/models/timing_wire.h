// The interrupt timing a comparison state carries besides the raster clock:
// the field clock, the undelivered raster edge, the memory-card progress
// tracking and the delivery state that decides when the next interrupt may
// be taken (cooldown, delay-slot resume context, deferred thread switch).
#pragma once

#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

enum {
    kInterruptsTimingWireBytes = 64,
    kIrqCooldownPerturbCycles = 1000000,
};

uint8_t* interrupts_timing_wire_write(uint8_t* out);
int interrupts_timing_wire_read(const uint8_t* in, uint32_t len);
int interrupts_timing_perturb(const char* name);
int interrupts_source_irq_slot_live(void);

#ifdef __cplusplus
}
#endif
