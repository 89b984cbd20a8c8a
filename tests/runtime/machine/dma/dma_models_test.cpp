// Source timing models: settings, row credit, edges, halts and the wire state.
#include "dma_test_support.h"

namespace {
using namespace dma_test;

// Fixture for the source models: select() picks one through the environment, and
// arm_without_hold() stops a row right after its first credit so that its fields can be read.
class DmaModelTest : public DmaTest {
  protected:
    // The order matters: the variables are set first, then the cached environment is dropped, and
    // only then does dma_init() choose the model. The route file is set as well because a model
    // without one ends the process.
    void select(const char* variable, const char* value) {
        setenv("PSX_INPUT_ROUTE_FILE", "route.psxrti", 1);
        setenv(variable, value, 1);
        plat_env_reset_cache();
        dma_init();
    }
    // Arms a row without letting the CPU hold move guest time.
    void arm_without_hold(int ch, uint32_t address, uint32_t block, uint32_t control) {
        psx_write_word(madr(ch), address);
        psx_write_word(bcr(ch), block);
        // With this flag up the CHCR write does not hold the CPU, so the row keeps the state its
        // starting credit left. It must be down again before run() is used.
        psx_in_device_service = 1;
        dma_write(chcr(ch), control);
        psx_in_device_service = 0;
    }
};

using DmaModelDeathTest = DmaModelTest;

// Each statement runs in a child process, so neither the changed variables nor the exit reach the
// next check. The first lacks a route; the second has one but names an unknown model.
TEST_F(DmaModelDeathTest, ModelWithoutRouteExitsWithStatus2) {
    EXPECT_EXIT(
        {
            unsetenv("PSX_INPUT_ROUTE_FILE");
            setenv("PSX_GPU_DMA_MODEL", "octoshock-2.2.2-vram-upload", 1);
            plat_env_reset_cache();
            dma_init();
        },
        ::testing::ExitedWithCode(2), "\\[dma-model\\] invalid source GPU model or missing route");
    EXPECT_EXIT(select("PSX_CD_DMA_MODEL", "octoshock-9"), ::testing::ExitedWithCode(2),
                "\\[dma-model\\] invalid source CD model or missing route");
}

TEST_F(DmaModelTest, SettingsSelectRowsAndFlags) {
    select("PSX_GPU_DMA_MODEL", "octoshock-2.2.2-bounded-quad");
    EXPECT_EQ(dsm_flags, 3u | 16u);
    EXPECT_EQ(dma_get_dpcr(), 0u);
    EXPECT_EQ(dma_src_active(), 1);
    // Channel 4 is served by a row under this selection; channels 5 and 6 have none and give -1.
    EXPECT_EQ(dsm_kick_machine(4), kDsmRowSpu);
    EXPECT_EQ(dsm_kick_machine(6), -1);
    EXPECT_EQ(dsm_kick_machine(5), -1);
}

// Eight words fit into the 64 of credit given at the start, so the channel is done before any
// guest time passes. The table runs downwards: 0x1000 links to 0xFFC, and the eighth entry, 28
// bytes lower, holds the end marker.
TEST_F(DmaModelTest, ShortOtcCompletesInsideTheStartAndFlagsWithoutMasterEnable) {
    select("PSX_INPUT_ROUTE_DMA_MODEL", "octoshock-2.2.2-otc");
    psx_write_word(0x1F8010F4, 1u << 22);
    uint64_t before = psx_get_cycle_count();
    start(6, 0x1000, 8, 0x11000000);
    EXPECT_EQ(psx_get_cycle_count(), before);
    EXPECT_EQ(psx_read_word(chcr(6)) & (1u << 24), 0u);
    EXPECT_EQ(ram_word(0x1000), 0xFFCu);
    EXPECT_EQ(ram_word(0x1000 - 28), 0xFFFFFFu);
    EXPECT_EQ(dma_get_dicr(), (1u << 22) | (1u << 30));  // flagged, but no master flag without bit 23
    EXPECT_FALSE(irq3_raised());
}

// One credit pays for one word here, so 100 - 64 = 36 words are left and the CPU stays halted for
// them.
TEST_F(DmaModelTest, OtcArmsWithSixtyFourCredit) {
    select("PSX_INPUT_ROUTE_DMA_MODEL", "octoshock-2.2.2-otc");
    arm_without_hold(6, 0x10000, 100, 0x11000000);
    EXPECT_EQ(dsm[kDsmRowOtc].words_left, 36u);
    EXPECT_EQ(dsm[kDsmRowOtc].halts_cpu, 1);
    EXPECT_EQ(dma_cpu_source_halted(), 1);
}

// The start serves 64 words and leaves 936. Seven edges of 128 serve 896 of them and the eighth
// the last 40, so the CPU resumes at 8 * 128 = 1024. The clock must begin at 0 for that sum to
// hold.
TEST_F(DmaModelTest, LongOtcHaltsTheCpuUntilServedAtEdges) {
    select("PSX_INPUT_ROUTE_DMA_MODEL", "octoshock-2.2.2-otc");
    ASSERT_EQ(psx_get_cycle_count(), 0u);
    start(6, 0x10000, 1000, 0x11000000);
    EXPECT_EQ(psx_get_cycle_count(), 1024u);  // 64 at the start, then 128 per edge
    EXPECT_EQ(psx_read_word(chcr(6)) & (1u << 24), 0u);
    EXPECT_EQ(ram_word(0x10000 - 999 * 4), 0xFFFFFFu);
    EXPECT_EQ(dma_cpu_source_halted(), 0);
}

// A word costs 48 and moves while the credit is above zero, even if it cannot be paid in full.
// From 64, two words lead to 16 and then -32, which leaves 6 of the 8. After the edge, 96 pays for
// exactly two more.
TEST_F(DmaModelTest, SpuRowGoesIntoDebtAndPaysItBackAtEdges) {
    select("PSX_GPU_DMA_MODEL", "octoshock-2.2.2-vram-upload");
    arm_without_hold(4, 0x2000, 8, 0x01000001);
    EXPECT_EQ(dsm[kDsmRowSpu].credit, -32);
    EXPECT_EQ(dsm[kDsmRowSpu].words_left, 6u);
    run(128);  // -32 + 128 = 96: two more words
    EXPECT_EQ(dsm[kDsmRowSpu].words_left, 4u);
    EXPECT_EQ(dsm[kDsmRowSpu].credit, 0);
}

// One transfer direction, with the words left and the credit that must remain once the starting
// credit is spent.
struct CdRowCase {
    const char* name;
    uint32_t control;
    uint32_t words_left;
    int32_t credit;
};

class DmaCdRowTest : public DmaModelTest, public ::testing::WithParamInterface<CdRowCase> {};

TEST_P(DmaCdRowTest, CreditPerWordFollowsTheDirection) {
    select("PSX_CD_DMA_MODEL", "octoshock-2.2.2");
    // More words than the transfer needs, so the credit alone limits how many move.
    for (int i = 0; i < 200; i++) dma_fakes::state().cd_words.push_back(i);
    arm_without_hold(3, 0x8000, 100, GetParam().control);
    EXPECT_EQ(dsm[kDsmRowCd].words_left, GetParam().words_left);
    EXPECT_EQ(dsm[kDsmRowCd].credit, GetParam().credit);
}

// Towards RAM a word costs 9: the eighth takes the credit from 1 to -8 and leaves 92. From RAM it
// costs 1, so 64 words use up the credit exactly and leave 36.
INSTANTIATE_TEST_SUITE_P(Directions, DmaCdRowTest,
                         ::testing::Values(CdRowCase{"ToRam", 0x11000000, 92, -8},
                                           CdRowCase{"FromRam", 0x11000001, 36, 0}),
                         [](const auto& info) { return std::string(info.param.name); });

// The list is one node with one word, ending at 0xFFFFFF. The state word 0xE1000000 passes under
// the bounded profile. The quad command 0x28000000 passes only once the source runtime is on, and
// dma_init() has to run again to pick that up as flag 32.
TEST_F(DmaModelTest, BoundedListPassesStateWordsAndRuntimeLiftsTheProfile) {
    put(0x100, 0x01FFFFFF);
    put(0x104, 0xE1000000);
    select("PSX_GPU_DMA_MODEL", "octoshock-2.2.2-bounded-linked-list");
    start(2, 0x100, 0, 0x01000401);
    EXPECT_EQ(dma_fakes::state().gp0, (std::vector<uint32_t>{0xE1000000}));
    EXPECT_EQ(psx_read_word(madr(2)), 0xFFFFFFu);
    EXPECT_EQ(dma_channels_busy_mask(), 0u);

    put(0x104, 0x28000000);
    machine_fakes::state().source_runtime = 1;
    dma_init();
    EXPECT_EQ(dsm_flags & 32u, 32u);
    psx_write_word(0x1F8010F0, kAllEnabled);
    start(2, 0x100, 0, 0x01000401);
    EXPECT_EQ(dma_fakes::state().gp0.back(), 0x28000000u);
    EXPECT_GT(dma_fakes::state().runtime_dma_writes, 0u);
}

// The next address is 0x800000: not the usual 0xFFFFFF marker, but bit 23 is enough to end the
// list after its single word. DICR bit 15 would report a bus error.
TEST_F(DmaModelTest, BoundedListEndsOnBit23OfTheNextAddress) {
    put(0x100, 0x01800000);
    put(0x104, 0xE1000001);
    select("PSX_GPU_DMA_MODEL", "octoshock-2.2.2-bounded-linked-list");
    start(2, 0x100, 0, 0x01000401);
    EXPECT_EQ(dma_fakes::state().gp0, (std::vector<uint32_t>{0xE1000001}));
    EXPECT_EQ(dma_channels_busy_mask(), 0u);
    EXPECT_EQ(dma_get_dicr() & 0x8000u, 0u);  // ended, not a bus error at a next header
}

// The same list passes when the source runtime is on; without it the quad command ends the process
// with status 2.
TEST_F(DmaModelDeathTest, QuadOutsideTheBoundedProfileStops) {
    put(0x100, 0x01FFFFFF);
    put(0x104, 0x28000000);
    select("PSX_GPU_DMA_MODEL", "octoshock-2.2.2-bounded-linked-list");
    EXPECT_EXIT(start(2, 0x100, 0, 0x01000401), ::testing::ExitedWithCode(2),
                "\\[dma-model\\] source GPU linked list: command outside the bounded profile");
}

// A refused image must leave the live row as it was, so words_left is still 36 after the short,
// the bad-flag and the bad-credit input. It is then set to 1 by hand, so that the 36 read back can
// only come from the image. dma_src_perturb() adds one to the named field and returns 0 for an
// unknown name.
TEST_F(DmaModelTest, WireStateRoundTripsAndRefusesBadInput) {
    select("PSX_INPUT_ROUTE_DMA_MODEL", "octoshock-2.2.2-otc");
    arm_without_hold(6, 0x10000, 100, 0x11000000);
    std::vector<uint8_t> wire(296);
    ASSERT_EQ(dma_src_wire_write(wire.data()), 296u);
    EXPECT_EQ(dma_src_wire_read(wire.data(), 295), 0);

    std::vector<uint8_t> bad = wire;
    bad[0] = 2;  // running must be 0 or 1
    EXPECT_EQ(dma_src_wire_read(bad.data(), 296), 0);
    bad = wire;
    psx_le_store(bad.data() + 28, 0x50000000, 4);  // credit above its cap
    EXPECT_EQ(dma_src_wire_read(bad.data(), 296), 0);
    EXPECT_EQ(dsm[kDsmRowOtc].words_left, 36u);

    dsm[kDsmRowOtc].words_left = 1;
    EXPECT_EQ(dma_src_wire_read(wire.data(), 296), 1);
    EXPECT_EQ(dsm[kDsmRowOtc].words_left, 36u);
    EXPECT_EQ(dma_src_perturb("otc.words_left"), 1);
    EXPECT_EQ(dsm[kDsmRowOtc].words_left, 37u);
    EXPECT_EQ(dma_src_perturb("otc.nothing"), 0);
}

}  // namespace
