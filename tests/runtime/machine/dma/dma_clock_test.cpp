// Delayed completions and the cycles-to-event answers through the guest clock.
#include "dma_test_support.h"

namespace {
using namespace dma_test;

// Raw register values for one start and the delay they must give: block goes to BCR, control to
// CHCR, and cycles runs from the start to the completion.
struct DelayCase {
    const char* name;
    int ch;
    uint32_t block;
    uint32_t control;
    uint32_t cycles;
};

class DmaDelayTest : public DmaTest, public ::testing::WithParamInterface<DelayCase> {};

TEST_P(DmaDelayTest, CompletesExactlyAfterItsDelay) {
    const DelayCase& c = GetParam();
    // Bit 16 + channel enables the channel's interrupt and bit 23 is the master enable; without
    // both, the deliverable answer below would be 0xFFFFFFFF.
    psx_write_word(0x1F8010F4, (1u << (16 + c.ch)) | (1u << 23));
    start(c.ch, 0x2000, c.block, c.control);
    EXPECT_EQ(dma_cycles_to_internal_event(), c.cycles);
    EXPECT_EQ(dma_cycles_to_deliverable_irq(0x8), c.cycles);
    // Mask 0x4 leaves out bit 3, the DMA interrupt, so the pending completion must not be reported
    // for it.
    EXPECT_EQ(dma_cycles_to_irq(0x4), 0xFFFFFFFFu);
    run(c.cycles - 1);
    EXPECT_EQ(dma_channels_busy_mask(), 1u << c.ch);
    EXPECT_FALSE(irq3_raised());
    run(1);
    EXPECT_EQ(dma_channels_busy_mask(), 0u);
    EXPECT_TRUE(irq3_raised());
    EXPECT_EQ(dma_cycles_to_internal_event(), 0xFFFFFFFFu);
}

// The VRAM read is 2 blocks of 16 words at one cycle each, 32 cycles; the SPU transfer is 16 words
// at 48 cycles each, 768.
INSTANTIATE_TEST_SUITE_P(Delays, DmaDelayTest,
                         ::testing::Values(DelayCase{"VramRead16x2", 2, 0x00020010, 0x01000200, 32},
                                           DelayCase{"Spu16Words", 4, 16, 0x01000001, 768}),
                         [](const auto& info) { return std::string(info.param.name); });

// The four words (2 blocks of 2) are in RAM as soon as the start returns; only the completion is
// delayed. The last word lies at 0x2000 + 12 and MADR ends one word past it.
TEST_F(DmaTest, VramReadStoresGpureadWordsAndAdvancesMadr) {
    machine_fakes::state().reads[0x1F801810] = 0x12345678;
    start(2, 0x2000, 0x00020002, 0x01000200);
    EXPECT_EQ(ram_word(0x2000), 0x12345678u);
    EXPECT_EQ(ram_word(0x200C), 0x12345678u);
    EXPECT_EQ(psx_read_word(madr(2)), 0x2010u);
}

// dma_cycles_to_irq ignores DICR, while the deliverable answer stays at no event even with the
// channel's enable bit 20 set, because master bit 23 is still clear.
TEST_F(DmaTest, DeliverableAnswerNeedsEnableAndMasterBit) {
    start(4, 0x2000, 16, 0x01000001);
    EXPECT_EQ(dma_cycles_to_irq(0x8), 768u);
    EXPECT_EQ(dma_cycles_to_deliverable_irq(0x8), 0xFFFFFFFFu);
    psx_write_word(0x1F8010F4, 1u << 20);
    EXPECT_EQ(dma_cycles_to_deliverable_irq(0x8), 0xFFFFFFFFu);
}

TEST_F(DmaTest, IdleControllerReportsNoEvent) {
    EXPECT_EQ(dma_cycles_to_internal_event(), 0xFFFFFFFFu);
    EXPECT_EQ(dma_cycles_to_irq(0xFFFFFFFF), 0xFFFFFFFFu);
    EXPECT_EQ(dma_cpu_read_penalty(), 0u);
}

}  // namespace
