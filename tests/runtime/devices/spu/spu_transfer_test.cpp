// Sound RAM transfers: the FIFO, DMA words with their IRQ checks, the end of sound RAM, raw access.
#include "spu_test_support.h"

namespace spu_test {
namespace {

using SpuTransfer = SpuTest;

// The address register counts in 8-byte units, so 0x1000 means byte 0x8000. Each FIFO write stores
// a halfword, low byte first, and advances by 2: four writes end at 0x8008.
TEST_F(SpuTransfer, FifoWritesLandAtTheTransferAddress) {
    write(kTransferAddr, 0x1000);
    EXPECT_EQ(spu::g_spu.transfer_addr, 0x8000u);
    for (uint16_t v : {0x1122, 0x3344, 0x5566, 0x7788}) write(kFifo, v);
    EXPECT_EQ(spu::g_spu.transfer_addr, 0x8008u);
    const uint8_t expected[8] = {0x22, 0x11, 0x44, 0x33, 0x66, 0x55, 0x88, 0x77};
    EXPECT_EQ(std::memcmp(ram() + 0x8000, expected, 8), 0);
    EXPECT_EQ(read(kTransferAddr), 0x1000);  // the register keeps the value written
}

TEST_F(SpuTransfer, DmaWordRaisesTheIrqForItsOwnUnitOnly) {
    write(kIrqAddr, 0x1001);  // bytes 0x8008-0x800F
    write(kCtrl, kEnable | kIrqOn);
    write(kTransferAddr, 0x1000);
    spu_dma_write(0x11111111);
    spu_dma_write(0x22222222);  // 0x8004-0x8007
    EXPECT_EQ(device_harness::irq_count(9), 0);
    // The third word starts at 0x8008, the first byte of the watched unit, so this write raises
    // the IRQ.
    spu_dma_write(0x33333333);
    ASSERT_EQ(device_harness::irq_count(9), 1);
    EXPECT_EQ(device_harness::irqs()[0].detail, 0x8008u);
    EXPECT_EQ(read(kStat) & 0x40, 0x40);
}

TEST_F(SpuTransfer, WordsWrapAtTheEndOfSoundRam) {
    // 0xFFFF * 8 is 0x7FFF8, so two words fill the last 8 bytes exactly and the address becomes 0.
    write(kTransferAddr, 0xFFFF);
    spu_dma_write(0x04030201);
    spu_dma_write(0x08070605);
    EXPECT_EQ(spu::g_spu.transfer_addr, 0u);
    for (uint32_t i = 0; i < 8; i++) EXPECT_EQ(ram()[0x7FFF8 + i], i + 1);

    write(kTransferAddr, 0xFFFF);
    EXPECT_EQ(spu_dma_read(), 0x04030201u);
    EXPECT_EQ(spu_dma_read(), 0x08070605u);
    EXPECT_EQ(spu_dma_read(), 0u);  // wrapped to 0: zero sound RAM
    EXPECT_EQ(spu::g_spu.transfer_addr, 4u);

    // A FIFO write leaves the address two bytes short of the end: the word there is dropped.
    write(kTransferAddr, 0xFFFF);
    for (int i = 0; i < 3; i++) write(kFifo, 0xAAAA);
    const uint8_t before = ram()[0];
    spu_dma_write(0xFFFFFFFF);
    // The address still moves by 4 when the word is dropped: 0x7FFFE + 4 wraps to 2. Byte 0x7FFFE
    // keeps the 7 from the first pass, as the FIFO writes stopped just before it.
    EXPECT_EQ(spu::g_spu.transfer_addr, 2u);
    EXPECT_EQ(ram()[0x7FFFE], 0x05 + 2);
    EXPECT_EQ(ram()[0], before);
    write(kTransferAddr, 0xFFFF);
    for (int i = 0; i < 3; i++) write(kFifo, 0xAAAA);
    EXPECT_EQ(spu_dma_read(), 0u);
}

TEST_F(SpuTransfer, DmaWordsArriveAfterTheMixerCaughtUp) {
    // The DMA write must catch the mixer up by itself, since the test makes no spu_catch_up call.
    // The 10 spare cycles complete no further frame.
    device_harness::advance_cycles(3 * 768 + 10);
    spu_dma_write(1);
    EXPECT_EQ(spu_output_available(), 3u);
    device_harness::advance_cycles(768);
    spu_dma_read();
    EXPECT_EQ(spu_output_available(), 4u);
    EXPECT_EQ(spu_dma_ready(), 1);
}

TEST_F(SpuTransfer, PeekCopiesUpToTheEndOfSoundRam) {
    uint8_t buffer[100];
    // The count is clipped to what is left: 0x80000 - 0x7FFF0 = 16. A start at the end, or a null
    // buffer, gives 0.
    EXPECT_EQ(spu_ram_peek(0x7FFF0, buffer, 100), 16u);
    EXPECT_EQ(spu_ram_peek(0x7FFFF, buffer, 100), 1u);
    EXPECT_EQ(spu_ram_peek(0x80000, buffer, 100), 0u);
    EXPECT_EQ(spu_ram_peek(0, nullptr, 100), 0u);
    ram()[0x1234] = 0x5A;
    ASSERT_EQ(spu_ram_peek(0x1230, buffer, 8), 8u);
    EXPECT_EQ(buffer[4], 0x5A);
    EXPECT_EQ(spu_get_ram_bytes(), 0x80000u);
    EXPECT_EQ(spu_get_ram(), spu_get_ram_ptr());
}

}  // namespace
}  // namespace spu_test
