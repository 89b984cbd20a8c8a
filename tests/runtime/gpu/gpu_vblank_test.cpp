/*
 * Drives the vertical blank tick, mostly through GP0 and GP1 words, and checks what it leaves
 * behind: host presentations, draw offset and split screen statistics, and the interlace field.
 * The fixture registers a host routine that counts its calls and logs to the shared event list, so
 * the number and order of presentations can both be checked. Under netplay a tick leaves the
 * presentation pending, and a later flush runs it once nothing holds it back.
 */
#include "runtime/gpu/gpu_vblank.h"

#include "gpu_test_support.h"

namespace {

int s_present_calls = 0;
void host_routine() {
    ++s_present_calls;
    g_fakes.events.push_back("present");
}

class GpuVblankTest : public GpuTest {
  protected:
    void SetUp() override {
        GpuTest::SetUp();
        // The count and a pending presentation can outlive a test, so both are cleared before the
        // routine is registered.
        s_present_calls = 0;
        gpu_vblank_clear_deferred_present();
        gpu_set_vblank_callback(host_routine);
    }
    void TearDown() override { gpu_set_vblank_callback(nullptr); }

    // 320 x 240 display at VRAM (0, 0), switched on.
    static void show_display(uint32_t hres1, uint32_t x2) {
        gpu_write_gp1(0x08000000u | hres1);
        gpu_write_gp1(0x06000000u | 0x260u | (x2 << 12));
        gpu_write_gp1(0x07000000u | 16u | (256u << 10));
        gpu_write_gp1(0x05000000u);
        gpu_write_gp1(0x03000000u);
    }
    static void draw_area_columns(uint32_t left, uint32_t right) {
        // Both corners are inclusive: 0 and 159 cover 160 columns.
        gp0({0xE3000000u | left, 0xE4000000u | right | (239u << 10)});
    }
};

TEST_F(GpuVblankTest, TickRunsHostRoutineOnceAfterInterrupt) {
    gpu_vblank_tick();
    EXPECT_EQ(g_fakes.events, (std::vector<std::string>{"mod", "irq0", "present"}));
    gpu_vblank_tick();
    EXPECT_EQ(s_present_calls, 2);
    EXPECT_EQ(gpu_vblank_flush_present(), 0);
    EXPECT_EQ(s_present_calls, 2);
}

TEST_F(GpuVblankTest, NetplayDefersOnePresentation) {
    g_fakes.netplay_active = 1;
    gpu_vblank_tick();
    // A second tick before the flush does not queue another presentation; the two collapse into
    // one.
    gpu_vblank_tick();
    EXPECT_EQ(s_present_calls, 0);
    EXPECT_EQ(gpu_vblank_present_pending(), 1);
    EXPECT_EQ(gpu_vblank_flush_present(), 0);
    EXPECT_EQ(s_present_calls, 1);
    EXPECT_EQ(gpu_vblank_present_pending(), 0);
}

TEST_F(GpuVblankTest, FlushWaitsForSafePoint) {
    g_fakes.netplay_active = 1;
    gpu_vblank_tick();
    g_fakes.card_hold = 1;
    EXPECT_EQ(gpu_vblank_flush_present(), 1);
    g_fakes.card_hold = 0;
    g_fakes.last_check_pc = 0x800768C8u;
    EXPECT_EQ(gpu_vblank_flush_present(), 1);
    g_fakes.irq_resume_pc = 0x80010000u;  // takes precedence over the check address
    // The resume address now hides the blocked check address, so the exception flag alone holds
    // the flush back.
    g_fakes.in_exception = 1;
    EXPECT_EQ(gpu_vblank_flush_present(), 1);
    g_fakes.in_exception = 0;
    EXPECT_EQ(s_present_calls, 0);
    EXPECT_EQ(gpu_vblank_flush_present(), 0);
    EXPECT_EQ(s_present_calls, 1);
}

TEST_F(GpuVblankTest, ArmingKeepsSinglePendingPresentation) {
    // The result tells whether a presentation was already pending: 0 for the first call, 1 for the
    // second.
    EXPECT_EQ(gpu_vblank_arm_deferred_present(), 0);
    EXPECT_EQ(gpu_vblank_arm_deferred_present(), 1);
    gpu_vblank_clear_deferred_present();
    EXPECT_EQ(gpu_vblank_present_pending(), 0);
}

TEST_F(GpuVblankTest, TickClosesDrawOffsetStatistics) {
    gpu_vblank_tick();  // the statistics outlive GPU resets: start a frame of this test's own
    // The y offset is a signed 11-bit field from bit 11, so 0x7FE is 2046 - 2048 = -2.
    gp0({0xE5000000u | (5u << 11), 0xE5000000u | (0x7FEu << 11)});
    gpu_vblank_tick();
    EXPECT_EQ(g_doff_cnt_last, 2);
    EXPECT_EQ(g_doff_min_last, -2);
    EXPECT_EQ(g_doff_max_last, 5);
    // The running minimum and maximum restart at opposite extremes so that the first offset of a
    // frame replaces both.
    EXPECT_EQ(g_doff_min_this, 2147483647);
    EXPECT_EQ(g_doff_max_this, -2147483647);
    // A frame without offset commands keeps the last statistics.
    gpu_vblank_tick();
    EXPECT_EQ(g_doff_cnt_last, 2);
}

TEST_F(GpuVblankTest, SplitTraceSeesLeftAndRightHalves) {
    show_display(1, 0xC60);  // 320 wide: mid 160, tolerance 10
    draw_area_columns(0, 159);
    EXPECT_EQ(split_trace_this.left_seen, 1);
    EXPECT_EQ(split_trace_this.right_seen, 0);
    draw_area_columns(160, 319);
    EXPECT_EQ(split_trace_this.right_seen, 1);
    draw_area_columns(0, 170);
    draw_area_columns(0, 171);
    gpu_vblank_tick();
    EXPECT_EQ(split_trace_last.display_w, 320);
    EXPECT_EQ(split_trace_last.display_h, 240);
    // Ages count ticks since a half was last seen; 0 means the frame just closed.
    EXPECT_EQ(split_recent_left_age, 0);
    EXPECT_EQ(split_recent_right_age, 0);
    gpu_vblank_tick();
    EXPECT_EQ(split_recent_left_age, 1);
    EXPECT_EQ(split_recent_right_age, 1);
}

TEST_F(GpuVblankTest, SplitTraceToleranceIsEightOnNarrowDisplays) {
    show_display(0, 0x260 + 2560);  // 256 wide: mid 128
    // The limit is 128 + 8 = 136 counted past the last column: right edge 135 ends there, 136 goes
    // one beyond.
    draw_area_columns(0, 136);
    EXPECT_EQ(split_trace_this.left_seen, 0);
    draw_area_columns(0, 135);
    EXPECT_EQ(split_trace_this.left_seen, 1);
}

TEST_F(GpuVblankTest, SplitTraceIgnoresDisabledDisplay) {
    show_display(1, 0xC60);
    gpu_write_gp1(0x03000001u);
    draw_area_columns(0, 159);
    EXPECT_EQ(split_trace_this.display_w, 0);
}

TEST_F(GpuVblankTest, InterlacedFieldFollowsInverseOfFieldBit) {
    gpu_write_gp1(0x08000020u);
    gpu_vblank_tick();
    EXPECT_EQ(g_gpu.lcf, 1u);
    EXPECT_EQ(g_gpu.interlace_field, 0u);
    gpu_vblank_tick();
    EXPECT_EQ(g_gpu.interlace_field, 1u);
}

}  // namespace
