// Sound RAM transfers: the manual FIFO, DMA channel 4 words and raw access. Transfers are
// immediate: a word lands in sound RAM at once, with no delay and no busy flag.
#include <cstring>

#include "runtime/devices/spu/spu_internal.h"

namespace spu {

void transfer_set_address(uint16_t value) {
    g_spu.transfer_addr = ((uint32_t)value * 8) & 0x7FFF8;
    if (irq_armed()) irq_check(g_spu.transfer_addr, 2);
}

void transfer_fifo_write(uint16_t value) {
    const uint32_t a = g_spu.transfer_addr;
    if (irq_armed()) irq_check(a, 2);
    g_spu.ram[a] = (uint8_t)value;
    g_spu.ram[(a + 1) & kRamMask] = (uint8_t)(value >> 8);
    g_spu.transfer_addr = (a + 2) & kRamMask;
}

namespace {

// The address moves by 8, 2 or 4, so a word only straddles the end of sound RAM when a FIFO
// write left it 2 bytes short; that word is dropped (read as 0) and the address wraps to 2.
bool dma_word_fits(uint32_t a) {
    return a + 4 <= kRamBytes;
}

uint32_t dma_step() {
    spu_catch_up();
    const uint32_t a = g_spu.transfer_addr;
    if (irq_armed()) irq_check(a, 4);
    g_spu.transfer_addr = (a + 4) & kRamMask;
    return a;
}

}  // namespace

}  // namespace spu

using namespace spu;

extern "C" {

void spu_dma_write(uint32_t word) {
    const uint32_t a = dma_step();
    if (!dma_word_fits(a)) return;
    for (uint32_t i = 0; i < 4; i++) g_spu.ram[a + i] = (uint8_t)(word >> (8 * i));
}

uint32_t spu_dma_read(void) {
    const uint32_t a = dma_step();
    if (!dma_word_fits(a)) return 0;
    uint32_t word = 0;
    for (uint32_t i = 0; i < 4; i++) word |= (uint32_t)g_spu.ram[a + i] << (8 * i);
    return word;
}

int spu_dma_ready(void) {
    return 1;
}

uint8_t* spu_get_ram(void) {
    return g_spu.ram;
}

uint8_t* spu_get_ram_ptr(void) {
    return g_spu.ram;
}

uint32_t spu_get_ram_bytes(void) {
    return kRamBytes;
}

uint32_t spu_ram_peek(uint32_t position, uint8_t* destination, uint32_t length) {
    if (!destination || position > kRamMask) return 0;
    const uint32_t n = length < kRamBytes - position ? length : kRamBytes - position;
    std::memcpy(destination, g_spu.ram + position, n);
    return n;
}

}  // extern "C"
