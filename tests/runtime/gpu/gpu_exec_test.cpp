/*
 * Checks what complete GP0 commands do: the state they set, the calls they make on the back end
 * and the timeline events they note. Packets go in through gp0(), and the fake back end records
 * calls in g_backend_calls, which the tests search by name. The record keeps growing, so a test
 * that counts calls per case clears it first. Two helpers, the triangle size test and the
 * rectangle area test, are also called directly.
 */
#include "runtime/gpu/gpu_exec.h"

#include <algorithm>
#include <string>

#include "gpu_test_support.h"
#include "runtime/gpu/gpu_diag.h"
#include "runtime/gpu/gpu_widescreen.h"

namespace {

using GpuExecTest = GpuTest;

struct OffsetCase {
    uint32_t param;
    int x, y;
};

TEST_F(GpuExecTest, DrawOffsetIsSignExtendedFromElevenBits) {
    // x is bits 0 to 10 and y bits 11 to 21. 0x3FF800 has x = 0 and y = 0x7FF, which is -1;
    // 0x1FFBFF has 0x3FF in both fields, the largest positive value, 1023.
    const OffsetCase cases[] = {
        {0x3FF800, 0, -1}, {0x7FF, -1, 0}, {0x000400, -1024, 0}, {0x1FFBFF, 1023, 1023}};
    for (const OffsetCase& c : cases) {
        gp0({0xE5000000u | c.param});
        int32_t area[6];
        gpu_get_draw_area(area);
        EXPECT_EQ(area[4], c.x) << std::hex << c.param;
        EXPECT_EQ(area[5], c.y) << std::hex << c.param;
        EXPECT_EQ(backend_calls_named("set_draw_offset").back().args, (std::vector<int64_t>{c.x, c.y}));
    }
}

TEST_F(GpuExecTest, DrawModeSetsStatusBitsButNeverDisablesTextures) {
    gp0({0xE1000000u | 0x0FFFu});
    const uint32_t stat = gpu_read_gpustat();
    EXPECT_EQ(stat & 0x7FF, 0x7FFu);
    // Parameter bit 11 is set too, but the texture disable bit of the status word stays clear.
    EXPECT_EQ(stat & (1u << 15), 0u);
    EXPECT_EQ(backend_calls_named("set_dither").back().args[0], 1);
}

TEST_F(GpuExecTest, FillAlignsXAndRoundsWidthToSixteen) {
    // x = 15 moves down to 0 and a width of 1 grows to 16, while y = 16 and height 1 stay. The
    // timeline event carries the adjusted values, packed as y << 16 | x and height << 16 | width.
    gp0({0x02000000u | 0x0000F8u, 0x0010000Fu, 0x00010001u});
    const auto fills = backend_calls_named("fill_rect");
    ASSERT_EQ(fills.size(), 1u);
    EXPECT_EQ(fills[0].args, (std::vector<int64_t>{0, 16, 16, 1, 0x1F}));
    GpuTimelineEvent e;
    ASSERT_TRUE(gpu_timeline_get(gpu_timeline_total() - 1, &e));
    EXPECT_EQ(e.kind, 9);
    EXPECT_EQ(e.a, 0x00100000);
    EXPECT_EQ(e.b, 0x00010010);
}

TEST_F(GpuExecTest, CopyWithZeroSizeCopiesAllVram) {
    // A size field of 0 stands for the maximum, 1024 columns or 512 rows.
    gp0({0x80000000u, 0x00020001u, 0x00040003u, 0});
    const auto copies = backend_calls_named("copy_rect");
    ASSERT_EQ(copies.size(), 1u);
    EXPECT_EQ(copies[0].args, (std::vector<int64_t>{1, 2, 3, 4, 1024, 512}));
}

struct LineCase {
    int x0, y0, x1, y1;
    bool drawn;
};

TEST_F(GpuExecTest, LinesAreDroppedWhenTooLongOrOutsideDrawArea) {
    // The area is columns 100 to 200 and rows 0 to 100, edges included. The line from -924 does
    // reach column 100 but spans 1024 columns, one more than the limit.
    gp0({0xE3000000u | 100u, 0xE4000000u | 200u | (100u << 10)});
    const LineCase cases[] = {
        {50, 10, 100, 10, true},  // touches the left edge only
        {50, 10, 99, 10, false},  // ends one pixel left of it
        {150, 100, 150, 120, true}, {150, 101, 150, 120, false},
        {201, 10, 300, 10, false},  {-924, 10, 100, 10, false},  // 1024 wide
    };
    for (const LineCase& c : cases) {
        g_backend_calls.clear();
        gp0({0x40000000u, vertex(c.x0, c.y0), vertex(c.x1, c.y1)});
        EXPECT_EQ(backend_calls_named("draw_line").size(), c.drawn ? 1u : 0u) << c.x0 << "," << c.y0;
    }
}

// Outside native-wide mode lines skip the widescreen hooks; native-wide with
// the scene at native 4:3 asks every hook and each passes. Both must place,
// reject and colour the same lines.
TEST_F(GpuExecTest, LinesSkippingTheHooksDrawWhatPassingHooksDraw) {
    const std::vector<std::vector<uint32_t>> packets = {
        {0x40123456u, vertex(4, 5), vertex(40, 9)},
        {0x40000000u, vertex(30, 0), vertex(30, 60)},    // vertical, colour 0: a divider's shape
        {0x42FFFFFFu, vertex(-2, 20), vertex(5, 20)},    // ends on the area's first column
        {0x40000000u, vertex(-9, 20), vertex(-3, 20)},   // left of the area
        {0x40000000u, vertex(70, 59), vertex(90, 80)},   // starts on the last column and row
        {0x40000000u, vertex(71, 10), vertex(90, 10)},   // right of the area
        {0x40000000u, vertex(-600, 1), vertex(600, 1)},  // too long
        {0x50000010u, vertex(1, 2), 0x00001F00u, vertex(60, 50)},
        {0x52000010u, vertex(10, -7), 0x00FF0000u, vertex(10, -4)},  // above the area
        {0x50000010u, vertex(1, 2), 0x00001F00u, vertex(1, 600)},    // too long
    };
    // The two modes may make different set-up calls, so only the calls that draw or blend lines
    // are compared.
    const std::vector<std::string> kinds = {"draw_line", "draw_shaded_line", "set_semi_transparency"};
    std::vector<std::vector<FakeCall>> drawn;
    for (const int mode : {0, 2}) {
        const std::vector<FakeCall> all = calls_for(packets, [mode] {
            gpu_ws_configure(16, 9, 0, 0, mode);
            gpu_ws_set_native_scene_predicate([] { return 1; });
        });
        std::vector<FakeCall> calls;
        for (const FakeCall& c : all)
            if (std::find(kinds.begin(), kinds.end(), c.op) != kinds.end()) calls.push_back(c);
        drawn.push_back(calls);
    }
    // The predicate and the widescreen mode are global and would carry over into later tests.
    gpu_ws_set_native_scene_predicate(nullptr);
    gpu_ws_configure(4, 3, 0, 0, 0);
    // Five of the ten packets draw: the first three, the fifth and the eighth. Without this count,
    // two empty lists would compare as equal.
    EXPECT_EQ(backend_calls_named("draw_line").size() + backend_calls_named("draw_shaded_line").size(), 5u);
    ASSERT_EQ(drawn[0].size(), drawn[1].size());
    for (size_t i = 0; i < drawn[0].size(); ++i) {
        EXPECT_EQ(drawn[0][i].op, drawn[1][i].op) << "call " << i;
        EXPECT_EQ(drawn[0][i].args, drawn[1][i].args) << "call " << i;
    }
}

TEST_F(GpuExecTest, LongestDrawableLineSpansVram) {
    open_draw_area();
    // A span of 1023 columns and 511 rows is the largest allowed; the line to x = 1024 below is
    // one column too long.
    gp0({0x50000000u, vertex(0, 0), 0x0000FFu, vertex(1023, 511)});
    const auto lines = backend_calls_named("draw_shaded_line");
    ASSERT_EQ(lines.size(), 1u);
    EXPECT_EQ(lines[0].args, (std::vector<int64_t>{0, 0, 0, 1023, 511, 0x1F}));
    g_backend_calls.clear();
    gp0({0x40000000u, vertex(0, 0), vertex(1024, 0)});
    EXPECT_TRUE(backend_calls_named("draw_line").empty());
}

TEST_F(GpuExecTest, LinesGetDrawOffsetAndBlendBit) {
    open_draw_area();
    // The offset (10, 20) is added to both ends, so (1, 2) arrives as (11, 22). Opcode 0x42 is
    // 0x40 with the blend bit set.
    gp0({0xE5000000u | 10u | (20u << 11)});
    gp0({0x42FFFFFFu, vertex(1, 2), vertex(3, 4)});
    const auto lines = backend_calls_named("draw_line");
    ASSERT_EQ(lines.size(), 1u);
    EXPECT_EQ(lines[0].args, (std::vector<int64_t>{11, 22, 13, 24, 0x7FFF}));
    EXPECT_EQ(backend_calls_named("set_semi_transparency").back().args[0], 1);
}

TEST_F(GpuExecTest, OnlyTopLeftDrawAreaNotesTimeline) {
    const uint64_t before = gpu_timeline_total();
    gp0({0xE3000000u | 5u | (6u << 10)});
    ASSERT_EQ(gpu_timeline_total(), before + 1);
    GpuTimelineEvent e;
    ASSERT_TRUE(gpu_timeline_get(before, &e));
    EXPECT_EQ(e.kind, 3);
    EXPECT_EQ(e.a, 5);
    EXPECT_EQ(e.b, 6);
    // The bottom-right corner changes without a note, so the total stays at before + 1.
    gp0({0xE4000000u | 100u});
    EXPECT_EQ(gpu_timeline_total(), before + 1);
}

TEST_F(GpuExecTest, EnvironmentCommandsReachBackEnd) {
    gp0({0xE2012345u, 0xE6000002u});
    EXPECT_EQ(backend_calls_named("set_texture_window").back().args[0], 0x12345);
    // The arguments are set, then check. Parameter 2 turns on only the check, which shows as
    // status bit 12 and leaves bit 11 clear.
    EXPECT_EQ(backend_calls_named("set_mask_bits").back().args, (std::vector<int64_t>{0, 1}));
    EXPECT_EQ(gpu_read_gpustat() & (3u << 11), 1u << 12);
}

TEST_F(GpuExecTest, PolylineOpcodesHaltIfDispatched) {
    // The dispatcher is called directly, past the collector that normally handles polylines, so
    // the word quoted in the message has to be put into the buffer by hand.
    g_gpu.gp0_cmd_buf[0] = 0x4A000000u;
    EXPECT_EXIT(gp0_dispatch_command(0x4A), ::testing::ExitedWithCode(1),
                "GPU GP0 unimplemented command 0x4A \\(word 0x4A000000\\)");
}

TEST_F(GpuExecTest, TriangleSizeLimitIsInclusive) {
    const int xs_ok[3] = {0, 1023, 0};
    const int ys_ok[3] = {0, 0, 511};
    EXPECT_EQ(gpu_triangle_rejected(xs_ok, ys_ok, 0, 2), 0);
    // Distance counts, not the coordinates: -1 to 1023 is 1024 columns and is rejected, while 0 to
    // 1023 passes.
    const int xs_wide[3] = {-1, 1023, 0};
    EXPECT_EQ(gpu_triangle_rejected(xs_wide, ys_ok, 0, 2), 1);
    const int ys_tall[3] = {0, 0, 512};
    EXPECT_EQ(gpu_triangle_rejected(xs_ok, ys_tall, 0, 2), 1);
}

TEST_F(GpuExecTest, RectangleTestTreatsEdgesInclusively) {
    gp0({0xE3000000u | 10u | (10u << 10), 0xE4000000u | 20u | (20u << 10)});
    // Columns 0 to 10 touch the left edge at 10, so the result is 0, not outside. One column less
    // ends at 9 and is outside. A rectangle of zero width counts as outside wherever it lies.
    EXPECT_EQ(draw_area_out_rect(0, 10, 11, 1), 0);
    EXPECT_EQ(draw_area_out_rect(0, 10, 10, 1), 1);
    EXPECT_EQ(draw_area_out_rect(20, 20, 5, 5), 0);
    EXPECT_EQ(draw_area_out_rect(21, 20, 5, 5), 1);
    EXPECT_EQ(draw_area_out_rect(12, 12, 0, 5), 1);
}

}  // namespace
