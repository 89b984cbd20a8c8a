// Register file, DICR rules, channel starts and immediate channels.
#include "dma_test_support.h"

namespace {
using namespace dma_test;

TEST_F(DmaTest, DicrForceBitRaisesOnceAndMasterFlagFollowsIt) {
    // Bit 15 raises the interrupt without any channel flag, and bit 31 reads back as set because
    // of it.
    psx_write_word(0x1F8010F4, 0x8000);
    EXPECT_TRUE(irq3_raised());
    EXPECT_EQ(psx_read_word(0x1F8010F4), 0x80008000u);
    // Cleared by hand so that the next check sees only a new edge, not the one already raised.
    i_stat = 0;
    psx_write_word(0x1F8010F4, 0x8001);  // master already on: no second edge
    EXPECT_FALSE(irq3_raised());
    // This write also drops bit 15, so the master flag in bit 31 falls with it and only bits 0-6
    // read back.
    psx_write_word(0x1F8010F4, 0x7FFF);  // bits 7-14 are never stored
    EXPECT_EQ(psx_read_word(0x1F8010F4), 0x7Fu);
}

TEST_F(DmaTest, CompletionFlagNeedsMasterEnableWithoutModelsAndOnesClearIt) {
    put(0x1000, 0);
    psx_write_word(0x1F8010F4, 1u << 22);  // channel 6 enabled, bit 23 clear
    start(6, 0x1000, 4, 0x11000002);
    EXPECT_EQ(dma_get_dicr(), 1u << 22);
    EXPECT_FALSE(irq3_raised());

    psx_write_word(0x1F8010F4, (1u << 22) | (1u << 23));
    start(6, 0x1000, 4, 0x11000002);
    // Bit 30 is the flag of channel 6 (24 + 6); with bits 22 and 23 both set it is recorded and
    // brings up bit 31.
    EXPECT_EQ(dma_get_dicr(), 0x80C00000u | (1u << 30));
    EXPECT_TRUE(irq3_raised());
    // Writing a one to bit 30 clears that flag. No other flag is left, so bit 31 falls too and
    // only the two enables remain.
    psx_write_word(0x1F8010F4, (1u << 22) | (1u << 23) | (1u << 30));
    EXPECT_EQ(dma_get_dicr(), 0x00C00000u);
}

// Four words are written from 0x1000 downwards, each holding the address 4 below it. The last, at
// 0xFF4, gets the end marker instead of a link.
TEST_F(DmaTest, OrderingTableClearLinksDownwardsAndCompletesAtOnce) {
    start(6, 0x1000, 4, 0x11000002);
    EXPECT_EQ(ram_word(0x1000), 0xFFCu);
    EXPECT_EQ(ram_word(0xFFC), 0xFF8u);
    EXPECT_EQ(ram_word(0xFF8), 0xFF4u);
    EXPECT_EQ(ram_word(0xFF4), 0xFFFFFFu);
    EXPECT_EQ(dma_channels_busy_mask(), 0u);
    EXPECT_EQ(psx_read_word(madr(6)), 0x1000u);  // not written back
}

TEST_F(DmaTest, VramReadWithZeroBlockCountCompletesAtOnceMovingNothing) {
    put(0x2000, 0xAAAAAAAA);
    // The block value 16 sets only the low half, the block size; the count in the high half is 0.
    // Control bit 0 is clear, so the direction is towards RAM.
    start(2, 0x2000, 16, 0x01000200);
    EXPECT_EQ(dma_channels_busy_mask(), 0u);
    EXPECT_EQ(ram_word(0x2000), 0xAAAAAAAAu);
    EXPECT_TRUE(machine_fakes::calls_named("gpu_read_gpuread").empty());
}

TEST_F(DmaTest, CdromFromRamClearsStartWithoutFlagOrInterrupt) {
    psx_write_word(0x1F8010F4, (1u << 19) | (1u << 23));
    // Control bit 0 asks for RAM to device. Bits 24 and 28 are dropped at once, which leaves
    // 0x00000001 in CHCR.
    start(3, 0x3000, 16, 0x11000001);
    EXPECT_EQ(psx_read_word(chcr(3)), 0x00000001u);
    // Channel 3 and the master enable are both on here, so the absent flag is not due to masking.
    EXPECT_EQ(dma_get_dicr(), (1u << 19) | (1u << 23));
    EXPECT_FALSE(irq3_raised());
}

TEST_F(DmaTest, ByteWriteBelowStartBitNeitherStartsNorCancels) {
    put(0x1000, 0x55);
    psx_write_word(madr(6), 0x1000);
    psx_write_word(bcr(6), 4);
    // A byte at this address reaches bits 0-7 only, while the start bit is bit 24.
    psx_write_byte(chcr(6), 0x02);
    EXPECT_EQ(ram_word(0x1000), 0x55u);

    start(4, 0x4000, 16, 0x01000001);  // SPU: completion delayed
    ASSERT_EQ(dma_channels_busy_mask(), 1u << 4);
    // The same byte write on a running channel must not be taken as a start bit written to zero,
    // which would cancel the transfer.
    psx_write_byte(chcr(4), 0x01);
    EXPECT_EQ(dma_channels_busy_mask(), 1u << 4);
    DmaDebugState st;
    EXPECT_EQ(dma_debug_get_state(&st)->channels[4].busy, 1u);
}

TEST_F(DmaTest, StartWaitsForItsDpcrEnableAndCancelHasNoFlag) {
    psx_write_word(0x1F8010F0, 0);
    start(6, 0x1000, 4, 0x11000002);
    EXPECT_EQ(dma_channels_busy_mask(), 1u << 6);  // pending, nothing written
    EXPECT_EQ(ram_word(0xFF4), 0u);
    psx_write_word(0x1F8010F0, kAllEnabled);
    EXPECT_EQ(dma_channels_busy_mask(), 1u << 6);  // enabling alone does not start it
    psx_write_word(chcr(6), 0x11000002);
    EXPECT_EQ(ram_word(0xFF4), 0xFFFFFFu);

    psx_write_word(0x1F8010F4, (1u << 20) | (1u << 23));
    start(4, 0x4000, 16, 0x01000001);
    // A whole word with bit 24 clear does cancel. The run that follows gives a late completion
    // time to show itself, and the flag of channel 4 must still be missing.
    psx_write_word(chcr(4), 0x00000001);
    run(2000);
    EXPECT_EQ(dma_get_dicr(), (1u << 20) | (1u << 23));
}

TEST_F(DmaTest, OddOffsetsAreOpenBus) {
    // The counters run on across accesses, so the case compares differences and not totals.
    uint64_t reads = g_io_openbus_reads;
    uint64_t writes = g_io_openbus_writes;
    EXPECT_EQ(psx_read_word(0x1F8010F8), 0u);
    EXPECT_EQ(psx_read_word(madr(1) + 0xC), 0u);  // the CHCR mirror is silent without models
    EXPECT_EQ(dma_read(madr(1) + 2), 0u);
    dma_write(0x1F8010FC, 1);
    // Three reads came before this, but the CHCR mirror is not counted, which leaves two.
    EXPECT_EQ(g_io_openbus_reads, reads + 2);
    EXPECT_EQ(g_io_openbus_writes, writes + 1);
}

TEST_F(DmaTest, StartAndCompletionAreTracedAndRecorded) {
    start(6, 0x1000, 4, 0x11000002);
    const DmaTraceRecord* ring = nullptr;
    uint64_t n = dma_debug_get_trace(&ring);
    ASSERT_EQ(n, 2u);
    EXPECT_EQ(ring[0].kind, (uint32_t)'S');
    EXPECT_EQ(ring[0].words, 4u);
    EXPECT_EQ(ring[1].kind, (uint32_t)'C');
    std::vector<int> kinds;
    for (const auto& e : machine_fakes::state().events) kinds.push_back(e.kind);
    EXPECT_EQ(kinds, (std::vector<int>{5, 9, 6, 10}));
}

using DmaDeathTest = DmaTest;

TEST_F(DmaDeathTest, InsaneLengthHalts) {
    // 0x100 blocks of 0x1000 words make 0x100000 words. The halt ends the process, so the
    // statement runs in a child process and its message is matched as a regular expression.
    EXPECT_EXIT(
        start(4, 0x4000, 0x01001000, 0x01000201), ::testing::ExitedWithCode(1),
        "DMA ch4 insane transfer length 0x100000 words \\(MADR=0x00004000 BCR=0x01001000 CHCR=0x01000201\\)");
}

}  // namespace
