// A recording DMA device for the clock tests: it reports an event at the
// cycle the test sets and records its steps. Suites that test the real DMA
// controller leave this file out.
#include "fakes/machine/machine_fakes.h"
#include "runtime/machine/clock.h"
#include "runtime/machine/dma/dma_clock.h"
#include "runtime/machine/dma/dma_models.h"

namespace machine_fakes {
void note_step(const char* device, uint32_t n);
uint32_t cycles_until(uint64_t at);
}  // namespace machine_fakes

extern "C" {

void dma_advance(uint32_t cycles) {
    machine_fakes::note_step("dma", cycles);
}
uint32_t dma_cycles_to_internal_event(void) {
    return machine_fakes::cycles_until(machine_fakes::state().dma_event_at);
}
uint32_t dma_cycles_to_irq(uint32_t mask) {
    return (mask & 0x8) ? machine_fakes::cycles_until(machine_fakes::state().dma_event_at) : 0xFFFFFFFFu;
}
uint32_t dma_cycles_to_deliverable_irq(uint32_t mask) {
    return dma_cycles_to_irq(mask);
}
// Weak: suites that also link the real DMA models take their definition.
__attribute__((weak)) uint32_t g_dma_cpu_read_wait = 0;
uint32_t dma_cpu_read_penalty(void) {
    return machine_fakes::state().dma_penalty;
}

}  // extern "C"
