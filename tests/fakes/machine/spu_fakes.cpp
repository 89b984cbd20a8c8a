// A recording SPU for the suites that test the bus, the clock and the DMA controller alone:
// register accesses are recorded with scripted read values, SPUCNT reads what the test sets,
// and DMA channel 4 words go to a plain word array. Suites that run the real SPU leave this
// file out and link runtime/devices/spu instead.
#include "fakes/machine/dma_fakes.h"
#include "fakes/machine/machine_fakes.h"

using machine_fakes::state;

extern "C" {

uint16_t spu_read(uint32_t address) {
    state().calls.push_back({"spu_read", address, 0});
    auto it = state().reads.find(address);
    return (uint16_t)(it == state().reads.end() ? 0 : it->second);
}
void spu_write(uint32_t address, uint32_t value) {
    state().calls.push_back({"spu_write", address, value});
}
uint16_t spu_ctrl_read(void) {
    return state().spu_ctrl;
}

void spu_dma_write(uint32_t word) {
    dma_fakes::State& s = dma_fakes::state();
    s.spu_ram[(s.spu_address / 4) % s.spu_ram.size()] = word;
    s.spu_address += 4;
}
uint32_t spu_dma_read(void) {
    dma_fakes::State& s = dma_fakes::state();
    uint32_t w = s.spu_ram[(s.spu_address / 4) % s.spu_ram.size()];
    s.spu_address += 4;
    return w;
}
void audio_trace_event(int kind, uint32_t count, uint32_t address) {
    dma_fakes::state().audio.push_back({kind, (int32_t)count, (int32_t)address});
}

}  // extern "C"
