// The SPU behind the landed guest machine: the bus routes guest stores to it, the interrupt
// controller's sample events catch it up so IRQ 9 comes on time, and DMA channel 4 moves words
// through the same sound RAM as the FIFO.
#include <cstring>
#include <vector>

#include "runtime/devices/spu/spu.h"
#include "runtime/machine/dma/dma_test_support.h"

namespace {

void pump() {
    spu_catch_up();
}

class SpuMachine : public dma_test::DmaTest {
  protected:
    void SetUp() override {
        dma_test::DmaTest::SetUp();
        spu_init();
    }
    void TearDown() override {
        psx_set_midframe_audio_pump(nullptr);
        dma_test::DmaTest::TearDown();
    }
};

TEST_F(SpuMachine, GuestStoresAndLoadsReachTheRegisters) {
    psx_write_half(0x1F801C04, 0x1234);      // voice 0 pitch
    psx_write_word(0xBF801C14, 0xFFFF0800);  // voice 1 pitch, through KSEG1: the low half only
    EXPECT_EQ(spu_read(0x1F801C04), 0x1234);
    EXPECT_EQ(spu_read(0x1F801C14), 0x0800);
    EXPECT_EQ(spu_read(0x1F801C16), 0x0000);
    EXPECT_EQ(psx_read_half(0x9F801C04), 0x1234);
    EXPECT_EQ(psx_read_word(0x1F801C14), 0x0800u);  // zero-extended
}

TEST_F(SpuMachine, SampleEventsRaiseIrq9OnTime) {
    psx_set_midframe_audio_pump(pump);
    psx_write_word(0x1F801074, 1u << 9);  // i_mask
    psx_write_half(0x1F801DA4, 0x0001);   // capture unit of the fifth frame
    psx_write_half(0x1F801DAA, 0x8040);
    // The guest's next I/O access (here the usual SPUSTAT poll) plans the next service with the
    // sample events on.
    EXPECT_EQ(psx_read_half(0x1F801DAE) & 0x40, 0);
    psx_advance_cycles(5 * 768 - 1);
    EXPECT_EQ(i_stat & (1u << 9), 0u);
    psx_advance_cycles(1);
    EXPECT_EQ(i_stat & (1u << 9), 1u << 9);
    EXPECT_EQ(spu_output_available(), 5u);
}

TEST_F(SpuMachine, DmaChannel4WritesWhatTheFifoWrites) {
    std::vector<uint16_t> halves(64);
    for (size_t i = 0; i < halves.size(); i++) halves[i] = (uint16_t)(0x1357 * (i + 1));
    // FIFO path into 0x1000.
    psx_write_half(0x1F801DA6, 0x1000 / 8);
    for (uint16_t h : halves) psx_write_half(0x1F801DA8, h);
    // DMA path into 0x2000: 32 words in two blocks of 16.
    for (size_t i = 0; i < halves.size(); i += 2)
        put(0x10000 + 2 * (uint32_t)i, halves[i] | halves[i + 1] << 16);
    psx_write_half(0x1F801DA6, 0x2000 / 8);
    dma_test::start(4, 0x10000, 0x00020010, 0x01000201);
    dma_test::run(4096);
    EXPECT_EQ(std::memcmp(spu_get_ram_ptr() + 0x1000, spu_get_ram_ptr() + 0x2000, 128), 0);
    // And back out to guest RAM.
    psx_write_half(0x1F801DA6, 0x1000 / 8);
    dma_test::start(4, 0x20000, 0x00020010, 0x01000200);
    dma_test::run(4096);
    EXPECT_EQ(std::memcmp(ram() + 0x20000, spu_get_ram_ptr() + 0x1000, 128), 0);
    EXPECT_EQ(std::memcmp(ram() + 0x20000, ram() + 0x10000, 128), 0);
}

}  // namespace
