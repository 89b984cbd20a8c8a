// The DMA snapshot: sizes, round trip and the validation of each record.
#include "dma_test_support.h"
#include "runtime/machine/dma/dma_internal.h"

namespace {
using namespace dma_test;

// Comparing a second image with the first covers every saved field at once. The dma_init() in
// between drops the pending completion, so the channel can only be busy again through the read. No
// guest time passed before the save, so the full 768 cycles are still to run.
TEST_F(DmaTest, SnapshotRoundTripsTheRegisterState) {
    start(4, 0x2000, 16, 0x01000001);  // leaves a delayed completion pending
    psx_write_word(madr(1), 0x123456);
    psx_write_word(0x1F8010F4, 0x00850000);
    ASSERT_EQ(dma_snapshot_bytes(), 271u);
    std::vector<uint8_t> saved(271);
    ASSERT_EQ(dma_snapshot_write(saved.data()), 271u);
    // A null buffer writes nothing and just returns the size.
    EXPECT_EQ(dma_snapshot_write(nullptr), 271u);

    dma_init();
    ASSERT_EQ(dma_snapshot_read(saved.data(), 271), 1);
    std::vector<uint8_t> again(271);
    dma_snapshot_write(again.data());
    EXPECT_EQ(saved, again);
    EXPECT_EQ(psx_read_word(madr(1)), 0x123456u);
    EXPECT_EQ(dma_channels_busy_mask(), 1u << 4);
    run(768);
    EXPECT_EQ(dma_channels_busy_mask(), 0u);

    // The size must match exactly: one byte too many is refused, and so is a null image of the
    // right size.
    std::vector<uint8_t> longer(272);
    EXPECT_EQ(dma_snapshot_validate(longer.data(), 272), 0);
    EXPECT_EQ(dma_snapshot_validate(nullptr, 271), 0);
}

// One byte to overwrite in an otherwise valid image, by its offset from the start.
struct Corruption {
    const char* name;
    uint32_t offset;
    uint8_t value;
};

class DmaSnapshotRefusal : public DmaTest, public ::testing::WithParamInterface<Corruption> {};

TEST_P(DmaSnapshotRefusal, RefusesAndChangesNothing) {
    std::vector<uint8_t> image(271);
    dma_snapshot_write(image.data());
    image[GetParam().offset] = GetParam().value;
    // Changed after the image was taken, so the live state differs from it; a read that copied
    // some registers before refusing would put the old MADR back and show up in the comparison.
    psx_write_word(madr(0), 0x4444);
    std::vector<uint8_t> before(271);
    dma_snapshot_write(before.data());
    EXPECT_EQ(dma_snapshot_read(image.data(), 271), 0);
    std::vector<uint8_t> after(271);
    dma_snapshot_write(after.data());
    EXPECT_EQ(before, after);
}

// Engine records start at 92 (18 bytes each), the walker at 164, the
// delayed completions at 208 (9 bytes each).
INSTANTIATE_TEST_SUITE_P(
    Records, DmaSnapshotRefusal,
    ::testing::Values(Corruption{"EngineActive2", 92, 2}, Corruption{"EngineStarted2", 111, 2},
                      Corruption{"LeftAboveTotal", 92 + 6, 1}, Corruption{"WalkerStage4", 165, 4},
                      Corruption{"WalkerEmit2", 166, 2}, Corruption{"WalkerWords256", 164 + 4 + 12 + 1, 1},
                      Corruption{"WalkerDoneAboveWords", 164 + 4 + 16, 1},
                      Corruption{"WalkerWait2", 164 + 4 + 20, 2},
                      Corruption{"WalkerWaitInStage0", 164 + 4 + 20, 1},
                      Corruption{"DelayedPending2", 208 + 9 * 3, 2}),
    [](const auto& info) { return std::string(info.param.name); });

// The node announces four words, and frozen time keeps the start from holding the CPU, so the walk
// is still active when saved. The rank is set by hand to a value that the read must bring back.
// Reading has to close the old widescreen list, open a new one, repeat the prepass from the list's
// start (0x200 = 512) and then restore the rank.
TEST_F(DmaTest, SnapshotOfAnActiveWalkRestoresItsWidescreenRank) {
    put(0x200, 0x04FFFFFF);
    g_psx_guest_time_frozen = 1;
    start(2, 0x200, 0, 0x01000401);
    g_psx_guest_time_frozen = 0;
    qdma::g_core.walker.rank = 6;
    std::vector<uint8_t> image(271);
    dma_snapshot_write(image.data());
    dma_fakes::state().ws_calls.clear();
    ASSERT_EQ(dma_snapshot_read(image.data(), 271), 1);
    EXPECT_EQ(dma_fakes::state().ws_calls,
              (std::vector<std::string>{"end", "begin", "prepass 512", "rank 6"}));
}

// Each active model appends its own section to the 271 base bytes: 56 for the MDEC source, 308 for
// the DMA source, and 271 + 56 + 308 = 635 for both. The size follows the MDEC switch at once,
// without another dma_init(). A wrong section tag is enough for refusal.
TEST_F(DmaTest, SnapshotSizeFollowsTheActiveModels) {
    dma_fakes::state().mdec_source = true;
    dma_init();
    EXPECT_EQ(dma_snapshot_bytes(), 327u);
    std::vector<uint8_t> image(327);
    dma_snapshot_write(image.data());
    EXPECT_EQ(memcmp(image.data() + 271, "SMD1", 4), 0);
    EXPECT_EQ(dma_snapshot_read(image.data(), 327), 1);
    image[271] = 'X';
    EXPECT_EQ(dma_snapshot_validate(image.data(), 327), 0);

    setenv("PSX_INPUT_ROUTE_FILE", "route", 1);
    setenv("PSX_INPUT_ROUTE_DMA_MODEL", "octoshock-2.2.2-otc", 1);
    plat_env_reset_cache();
    dma_init();
    EXPECT_EQ(dma_snapshot_bytes(), 635u);
    dma_fakes::state().mdec_source = false;
    EXPECT_EQ(dma_snapshot_bytes(), 579u);
    std::vector<uint8_t> models(579);
    dma_snapshot_write(models.data());
    EXPECT_EQ(memcmp(models.data() + 271, "SDB1", 4), 0);
    EXPECT_EQ(dma_snapshot_read(models.data(), 579), 1);
    models[271 + 4] ^= 1;  // flags differ from the current selection
    EXPECT_EQ(dma_snapshot_validate(models.data(), 579), 0);
    // Undoes the flag change, so that the next refusal can only come from the read wait. That
    // field sits at byte 280 of the wire state, which begins 12 bytes into the section.
    models[271 + 4] ^= 1;
    psx_le_store(models.data() + 271 + 12 + 280, 201, 4);  // read wait above 200
    EXPECT_EQ(dma_snapshot_validate(models.data(), 579), 0);
}

}  // namespace
