/*
 * Checks the records kept around dispatches: the segment miss table, the ring of published PCs,
 * the latch that notices the game's entry, and the comparison of text pages with their source.
 * Each test feeds one of them directly, without running guest code. The state is global; the
 * fixture resets the miss table and the game range, while the ring test works from the current
 * sequence number.
 */
#include "execution_test_support.h"
#include "runtime/machine/dispatch_watch.h"

namespace {

using namespace exec_test;

class BookkeepingTest : public ExecTest {};

TEST_F(BookkeepingTest, SegmentMissTableAndSummaryOrder) {
    psx_segment_miss_record(0, 0x80000000u, 0, 0, 0);
    EXPECT_EQ(psx_segment_miss_total(), 1u);
    EXPECT_EQ(psx_segment_miss_unique(), 0u) << "PC 0 is ringed, not tabled";
    for (int i = 0; i < 5; i++) psx_segment_miss_record(0x100, 0x80000100u + (uint32_t)i, 0, 0, 0);
    for (int i = 0; i < 5; i++) psx_segment_miss_record(0x80, 0x80000080u, 0, 0, 0);
    for (int i = 0; i < 7; i++) psx_segment_miss_record(0x200, 0x80000200u, 0, 0, 0);
    uint32_t pcs[4] = {}, homes[4] = {};
    // Sorted by count, highest first: 7 misses, then two PCs with 5 each. The tie goes to the
    // lower PC, although 0x100 was recorded first.
    ASSERT_EQ(psx_segment_miss_summary(pcs, homes, nullptr, nullptr, 4), 3u);
    EXPECT_EQ(pcs[0], 0x200u);
    EXPECT_EQ(pcs[1], 0x80u);
    EXPECT_EQ(pcs[2], 0x100u);
    EXPECT_EQ(homes[2], 0x80000100u) << "the first home is kept";
}

TEST_F(BookkeepingTest, PublicationRingKeepsTheLast1024) {
    for (uint32_t i = 0; i < 1100; i++) psx_publish_note(kPublishInterpExit, 0x80010000u + 4 * i, 0);
    uint64_t count = psx_publish_seq();
    // Valid numbers run from count - 1024 to count - 1; the one before has been overwritten and
    // count itself is not written yet.
    EXPECT_EQ(psx_publish_get(count - 1025), nullptr);
    ASSERT_NE(psx_publish_get(count - 1024), nullptr);
    EXPECT_EQ(psx_publish_get(count - 1024)->seq, count - 1024);
    EXPECT_EQ(psx_publish_get(count), nullptr);
    EXPECT_STREQ(psx_publish_site_name(10), "interp_exit");
    EXPECT_STREQ(psx_publish_site_name(99), "unknown");
}

int s_entry_hook_calls = 0;
void entry_hook() {
    s_entry_hook_calls++;
}

TEST_F(BookkeepingTest, GameEntryUnderAnySegmentFiresTheLatchOnce) {
    for (uint32_t pc : {0x00010000u, 0x80010000u, 0xA0010000u}) {
        s_entry_hook_calls = 0;
        g_fntrace_game_entry_hook = entry_hook;
        // Setting the range arms the latch again, which is why later passes expect "not started"
        // after the previous pass started the game.
        fntrace_set_game_range(0x80010000u);
        fntrace_maybe_mark_game_started(&cpu, 0x80010004u);
        EXPECT_EQ(fntrace_is_game_started(), 0);
        // Dispatches take the hook's full record, which runs the latch.
        EXPECT_NE(g_dispatch_watch & kDispatchWatchBoot, 0u);
        fntrace_maybe_mark_game_started(&cpu, pc);
        fntrace_maybe_mark_game_started(&cpu, pc);
        EXPECT_EQ(fntrace_is_game_started(), 1) << std::hex << pc;
        EXPECT_EQ(g_dispatch_watch & kDispatchWatchBoot, 0u);
        EXPECT_EQ(s_entry_hook_calls, 1);
    }
    g_fntrace_game_entry_hook = nullptr;
}

TEST_F(BookkeepingTest, TextSourceShortImageMarksItsPage) {
    uint8_t image[100] = {};
    uint32_t crc = 0;
    uint32_t bitmap[4] = {};
    uint32_t first = 0;
    EXPECT_EQ(
        psx_text_source_mismatch(image, 0x10000, sizeof(image), &crc, 1, 0x10000, 4096, bitmap, 4, &first),
        1u);
    EXPECT_EQ(first, 0x10000u);
    // Page 0x10000 / 4096 = 16 is marked although the image covers only 100 bytes of it.
    EXPECT_EQ(bitmap[0], 1u << 16);
}

}  // namespace
