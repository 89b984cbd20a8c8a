/*
 * Checks the GPU's diagnostic records: the mask of changed VRAM rows, the event timeline, and the
 * histories of VRAM reads and uploads. The row mask has one bit per row in eight 64-bit words and
 * is filled only while tracking is on. The records are global, so tests clear them or measure from
 * a count taken at the start, and the fixture switches tracking off afterwards.
 */
#include "runtime/gpu/gpu_diag.h"

#include <cstdlib>

#include "gpu_test_support.h"

namespace {

class GpuDiagTest : public GpuTest {
  protected:
    void TearDown() override { gpu_vram_dirty_set_tracking(0); }
};

TEST_F(GpuDiagTest, DirtyRowsWrapAndSaturate) {
    gpu_vram_dirty_set_tracking(1);
    // Switching tracking on marks all 512 rows, which is why tests clear the mask before marking
    // their own.
    EXPECT_EQ(gpu_vram_dirty_row_count(), 512);
    gpu_vram_dirty_clear();
    EXPECT_EQ(gpu_vram_dirty_row_count(), 0);
    EXPECT_EQ(gpu_vram_dirty_any(), 0);
    // Four rows from 510 wrap to 510, 511, 0 and 1: bits 62 and 63 of the last word and bits 0 and
    // 1 of the first.
    gpu_vram_dirty_mark_rows(510, 4);
    EXPECT_EQ(gpu_vram_dirty_row_count(), 4);
    const uint64_t* mask = gpu_vram_dirty_mask();
    EXPECT_EQ(mask[0], 0x3u);
    EXPECT_EQ(mask[7], 0x3ull << 62);
    gpu_vram_dirty_clear();
    // An empty width marks nothing even with 20 rows given, while 600 rows stop at the 512 that
    // exist.
    gpu_vram_dirty_mark_rect(5, 10, 0, 20);
    EXPECT_EQ(gpu_vram_dirty_row_count(), 0);
    gpu_vram_dirty_mark_rect(5, 10, 1, 600);
    EXPECT_EQ(gpu_vram_dirty_row_count(), 512);
}

TEST_F(GpuDiagTest, RowsMarkWhatRowByRowMarks) {
    struct Span {
        int first, last;
    };
    // One row, within a mask word, across one and several word edges, all,
    // and past the last row into the first.
    const Span spans[] = {{0, 0}, {63, 63}, {64, 64}, {5, 40}, {63, 64}, {60, 200}, {0, 511}, {448, 511}, {500, 520}};
    gpu_vram_dirty_set_tracking(1);
    for (const Span& s : spans) {
        gpu_vram_dirty_clear();
        // Marking one row at a time gives the reference for the range call. The mask is copied
        // into want because the same storage is cleared and filled again below.
        for (int row = s.first; row <= s.last; ++row) gpu_vram_dirty_mark_row_impl(row);
        uint64_t want[8];
        for (int w = 0; w < 8; ++w) want[w] = gpu_vram_dirty_mask()[w];
        gpu_vram_dirty_clear();
        gpu_vram_dirty_mark_rows(s.first, s.last - s.first + 1);
        for (int w = 0; w < 8; ++w) EXPECT_EQ(gpu_vram_dirty_mask()[w], want[w]) << s.first << ".." << s.last;
    }
}

TEST_F(GpuDiagTest, TrackingOffMarksNothingButReportsDirty) {
    gpu_vram_dirty_mark_rows(0, 3);
    // With tracking off, the answer is "dirty", so a caller that relies on it does not skip
    // changed rows.
    EXPECT_EQ(gpu_vram_dirty_any(), 1);
    gpu_vram_dirty_set_tracking(1);
    gpu_vram_dirty_set_tracking(0);
    EXPECT_EQ(gpu_vram_dirty_mask()[0], 0u);
}

TEST_F(GpuDiagTest, GpuResetMarksAllRows) {
    gpu_vram_dirty_set_tracking(1);
    // Cleared first, so the 512 rows counted below come from gpu_init and not from switching
    // tracking on.
    gpu_vram_dirty_clear();
    gpu_init();
    EXPECT_EQ(gpu_vram_dirty_row_count(), 512);
}

TEST(GpuDiagVerify, EnvironmentSwitchReadsOnce) {
    // The threadsafe style runs the test program anew for a death test, so the switch is read for
    // the first time in that child.
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    struct Case {
        const char* value;
        int on;
    };
    const Case cases[] = {{"0", 0}, {"", 0}, {"yes", 1}, {nullptr, 0}};
    for (const Case& c : cases) {
        // The child reads the switch, flips the variable and reads again; it exits with 0 only if
        // both answers match the first setting.
        EXPECT_EXIT(
            {
                if (c.value)
                    setenv("PSX_NET_VRAM_DIRTY_VERIFY", c.value, 1);
                else
                    unsetenv("PSX_NET_VRAM_DIRTY_VERIFY");
                const int first = gpu_vram_dirty_verify_enabled();
                setenv("PSX_NET_VRAM_DIRTY_VERIFY", c.on ? "0" : "1", 1);
                std::exit(first == c.on && gpu_vram_dirty_verify_enabled() == c.on ? 0 : 3);
            },
            ::testing::ExitedWithCode(0), "")
            << (c.value ? c.value : "(unset)");
    }
}

TEST_F(GpuDiagTest, TimelineKeepsLast32768Events) {
    const uint64_t start = gpu_timeline_total();
    // One event more than the ring holds: the event at start is overwritten, start + 1 is the
    // oldest left, and start + 32769 has not been written yet.
    for (int i = 0; i < 32769; ++i) gpu_timeline_note(6, i, 0);
    GpuTimelineEvent e;
    EXPECT_EQ(gpu_timeline_get(start, &e), 0);
    ASSERT_EQ(gpu_timeline_get(start + 1, &e), 1);
    EXPECT_EQ(e.a, 1);
    EXPECT_EQ(gpu_timeline_get(start + 32769, &e), 0);
    gpu_timeline_set_frozen(1);
    gpu_timeline_note(6, 0, 0);
    EXPECT_EQ(gpu_timeline_total(), start + 32769);
    gpu_timeline_set_frozen(0);
    EXPECT_STREQ(gpu_timeline_kind_name(1), "vblank");
    EXPECT_STREQ(gpu_timeline_kind_name(9), "fill");
    EXPECT_STREQ(gpu_timeline_kind_name(42), "?");
}

TEST_F(GpuDiagTest, ReadHistoryKeepsNewest256Transfers) {
    // The second packet word is i, so x numbers the transfers. Of 300, the oldest 44 drop out:
    // index 0 holds x = 44 and index 255 holds x = 299.
    for (uint32_t i = 0; i < 300; ++i) {
        gp0({0xC0000000u, i, 0x00010001u});
        gpu_read_gpuread();
    }
    EXPECT_EQ(gpu_get_c0_count(), 256);
    uint16_t x = 0, y, w, h;
    uint32_t values[6];
    ASSERT_EQ(gpu_get_c0_history(0, &x, &y, &w, &h, values), 1);
    EXPECT_EQ(x, 44);
    EXPECT_EQ(values[4], 1u);
    ASSERT_EQ(gpu_get_c0_history(255, &x, &y, &w, &h, values), 1);
    EXPECT_EQ(x, 299);
    EXPECT_EQ(gpu_get_c0_history(256, &x, &y, &w, &h, values), 0);
}

TEST_F(GpuDiagTest, UploadHistoryRecordsFirstWords) {
    const int before = gpu_get_a0_count();
    gp0({0xA0000000u, 7u, 4u | (1u << 16), 0x11112222u, 0x33334444u});
    ASSERT_EQ(gpu_get_a0_count(), before + 1);
    uint16_t x, y, w, h;
    uint32_t first, second, count;
    ASSERT_EQ(gpu_get_a0_history(before, &x, &y, &w, &h, &first, &second, &count), 1);
    EXPECT_EQ(x, 7);
    EXPECT_EQ(w, 4);
    EXPECT_EQ(first, 0x11112222u);
    EXPECT_EQ(second, 0x33334444u);
    EXPECT_EQ(count, 2u);
    EXPECT_EQ(gpu_get_a0_history(before + 1, &x, &y, &w, &h, &first, &second, &count), 0);
}

}  // namespace
