// Recording MDEC for the suites that test the bus and the DMA controller on their own:
// register accesses go to the machine fakes' call log, DMA words to the DMA fakes'
// sinks and sources. Every other suite links the real MDEC.
#include "fakes/machine/dma_fakes.h"
#include "fakes/machine/machine_fakes.h"

namespace {

dma_fakes::State& dma() {
    return dma_fakes::state();
}

}  // namespace

extern "C" {

uint32_t mdec_read(uint32_t address) {
    machine_fakes::State& s = machine_fakes::state();
    s.calls.push_back({"mdec_read", address, 0});
    auto it = s.reads.find(address);
    return it == s.reads.end() ? 0 : it->second;
}
void mdec_write(uint32_t address, uint32_t value) {
    machine_fakes::state().calls.push_back({"mdec_write", address, value});
}

int mdec_dma_write_ready(void) {
    return dma().mdec_in_ready;
}
void mdec_dma_write_word(uint32_t word) {
    dma().mdec_in.push_back(word);
}
uint32_t mdec_dma_write_words(const uint32_t* words, uint32_t count) {
    dma().mdec_in.insert(dma().mdec_in.end(), words, words + count);
    return count;
}
int mdec_dma_read_ready(void) {
    return !dma().mdec_out.empty();
}
uint32_t mdec_dma_read_word(void) {
    if (dma().mdec_out.empty()) return 0;
    uint32_t w = dma().mdec_out.front();
    dma().mdec_out.pop_front();
    return w;
}
int mdec_source_active(void) {
    return dma().mdec_source;
}
void mdec_source_advance(uint32_t cycles) {
    dma().mdec_source_cycles += cycles;
}
uint32_t mdec_source_dma_read(uint32_t* out_offset) {
    *out_offset = dma().mdec_source_offset;
    return mdec_dma_read_word();
}
void mdec_debug_dma_in_start(uint32_t) {}
void mdec_debug_dma_in_end(uint32_t, uint32_t) {}
void mdec_debug_dma_out_start(uint32_t) {}
void mdec_debug_dma_out_end(uint32_t, uint32_t) {}

}  // extern "C"
