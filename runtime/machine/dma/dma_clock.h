// The DMA controller as a timed device of the guest clock: advance by elapsed
// guest cycles and the cycles-to-next-event answers (0xFFFFFFFF = none).
#pragma once

#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

void dma_advance(uint32_t cycles);
uint32_t dma_cycles_to_internal_event(void);
uint32_t dma_cycles_to_irq(uint32_t mask);
uint32_t dma_cycles_to_deliverable_irq(uint32_t mask);
// Extra cycles a CPU read waits while a source-model upload holds the bus.
uint32_t dma_cpu_read_penalty(void);

#ifdef __cplusplus
}
#endif
