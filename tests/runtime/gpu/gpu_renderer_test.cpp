/*
 * Checks the layer that chooses a renderer and forwards drawing to it: fallback, absent optional
 * operations, interlaced row skipping, and the reports sent for HD textures. Tests pick a back
 * end, call the gr_ functions directly, then inspect either the back end's log or the separate
 * list of HD calls. Vulkan can be selected only once the fakes supply a table, so that is set
 * before the selection.
 */
#include "runtime/gpu/gpu_renderer.h"

#include <string>

#include "gpu_test_support.h"
#include "runtime/gpu/gpu_vblank.h"

namespace {

using GpuRendererTest = GpuTest;

// Selects a renderer and returns what it printed to stderr, so a test can check the message or
// simply keep it out of the output.
std::string select_and_capture(int kind) {
    ::testing::internal::CaptureStderr();
    gr_set_backend(kind);
    return ::testing::internal::GetCapturedStderr();
}

TEST_F(GpuRendererTest, SelectionFallsBackToSoftware) {
    // An unknown kind falls back to software without a message, unlike a known renderer that is
    // unavailable.
    EXPECT_EQ(select_and_capture(7), "");
    EXPECT_EQ(gr_backend(), 0);
    const std::string fallback = select_and_capture(2);
    EXPECT_EQ(
        fallback,
        "quelvaron: renderer = vulkan requested but unavailable \xE2\x80\x94 falling back to software\n");
    // The length is in bytes: the dash takes three in UTF-8.
    EXPECT_EQ(fallback.size(), 84u);
    EXPECT_EQ(gr_backend(), 0);
    EXPECT_EQ(select_and_capture(1), "quelvaron: renderer = opengl (recorder)\n");
    EXPECT_EQ(gr_backend(), 1);
}

// Software has none of these operations, so the calls must return 0 or do nothing. A table with a
// null slot must behave alike, while the slots it does fill keep working.
TEST_F(GpuRendererTest, OptionalOperationsAreSilentWithoutSlot) {
    select_and_capture(0);
    EXPECT_EQ(gr_set_dither(1), 0);
    EXPECT_EQ(gr_set_depth_triangle(1, 1.0f, 1.0f, 1.0f), 0);
    gr_display_mode_changed();
    g_recording_backend.wide_dump_full = nullptr;
    g_fakes.vk_table = &g_recording_backend;
    select_and_capture(2);
    EXPECT_EQ(gr_wide_dump_full(nullptr, 0, nullptr, nullptr, 0), 0);
    EXPECT_EQ(gr_wide_supported(), 1);
}

// Field 1 of a 480-line interlaced display at an even display start: odd
// rows are not shown.
void show_interlaced_field_one() {
    gpu_write_gp1(0x08000024u);
    gpu_vblank_tick();
    gpu_vblank_tick();
    ASSERT_EQ(g_gpu.interlace_field, 1u);
}

// Fills are split into single rows, keeping the even ones. Four rows from 10 leave 10 and 12; four
// rows from 11 leave 12 and 14, so the first row kept depends on the start.
TEST_F(GpuRendererTest, InterlacedFillSkipsHiddenRows) {
    show_interlaced_field_one();
    g_backend_calls.clear();
    gr_fill_rect(0, 10, 16, 4, 7);
    gr_fill_rect(0, 11, 16, 4, 7);
    const auto fills = backend_calls_named("fill_rect");
    ASSERT_EQ(fills.size(), 4u);
    EXPECT_EQ(fills[0].args[1], 10);
    EXPECT_EQ(fills[1].args[1], 12);
    EXPECT_EQ(fills[2].args[1], 12);
    EXPECT_EQ(fills[3].args[1], 14);
    EXPECT_EQ(fills[0].args[3], 1);
}

// The skipped field is cached and sent only when it differs from what the back end was last told.
// A refresh or an init must forget that cache, as the back end may have lost its state; this
// accounts for three sends in all, and -1 then means no rows are skipped.
TEST_F(GpuRendererTest, SkipFieldIsSentOnChangeAndAfterReinit) {
    show_interlaced_field_one();
    g_backend_calls.clear();
    gr_draw_line(0, 0, 1, 1, 0);
    gr_draw_flat_rect(0, 0, 1, 1, 0);
    EXPECT_EQ(backend_calls_named("set_skip_field").size(), 1u);
    EXPECT_EQ(backend_calls_named("set_skip_field")[0].args[0], 1);
    gr_refresh_backend();
    gr_draw_line(0, 0, 1, 1, 0);
    gr_init(gpu_get_vram());
    gr_draw_line(0, 0, 1, 1, 0);
    EXPECT_EQ(backend_calls_named("set_skip_field").size(), 3u);
    gp0({0xE1000400u});  // drawing to the displayed field: no skipping
    gr_draw_line(0, 0, 1, 1, 0);
    EXPECT_EQ(backend_calls_named("set_skip_field").back().args[0], -1);
}

class GpuRendererHdTest : public GpuTest {
  protected:
    void SetUp() override {
        GpuTest::SetUp();
        g_fakes.vk_table = &g_recording_backend;
        select_and_capture(2);
        g_fakes.hd_dump = 1;
    }
    // The texel box of the latest report: lowest u and v, then highest u and v, both ends
    // included.
    static std::vector<int64_t> observed_uv() {
        const FakeCall& c = g_fakes.hd_calls.back();
        return {c.args[3], c.args[4], c.args[5], c.args[6]};
    }
};

TEST_F(GpuRendererHdTest, RectanglesObserveExclusiveFarEdge) {
    gr_draw_textured_rect(0, 0, 16, 8, 16, 40, 0, 0, 0);
    EXPECT_EQ(observed_uv(), (std::vector<int64_t>{16, 40, 31, 47}));
    // A mirrored rectangle: u runs from 31 down to an exclusive 15, so the texels read are 16 to
    // 31.
    gr_draw_textured_rect_scaled(0, 0, 16, 16, 31, 0, 15, 16, 0, 0, 0);
    EXPECT_EQ(observed_uv(), (std::vector<int64_t>{16, 0, 31, 15}));
    // Texel 250 + 15 = 265 passes the end of the 256-wide block and wraps, so the full width is
    // reported instead of a split range.
    gr_draw_textured_rect(0, 0, 16, 8, 250, 0, 0, 0, 0);  // crosses a 256 block
    EXPECT_EQ(observed_uv(), (std::vector<int64_t>{0, 0, 255, 7}));
}

TEST_F(GpuRendererHdTest, TrianglesTrimEdgeAlongGradient) {
    // u grows with x, v with y: the far texel on each axis is not sampled.
    gr_draw_textured_triangle(0, 0, 0, 0, 16, 0, 16, 0, 0, 16, 0, 16, 0, 0, 0);
    EXPECT_EQ(observed_uv(), (std::vector<int64_t>{0, 0, 15, 15}));
    // With perspective on, the far edge is no longer trimmed and the box grows from 15 to 16 on
    // both axes.
    gr_set_perspective_triangle(1, 1.0f, 1.0f, 1.0f);
    gr_draw_textured_triangle(0, 0, 0, 0, 16, 0, 16, 0, 0, 16, 0, 16, 0, 0, 0);
    EXPECT_EQ(observed_uv(), (std::vector<int64_t>{0, 0, 16, 16}));
}

TEST_F(GpuRendererHdTest, OpenGlDoesNotObserve) {
    select_and_capture(1);
    gr_draw_textured_rect(0, 0, 16, 8, 16, 40, 0, 0, 0);
    EXPECT_TRUE(g_fakes.hd_calls.empty());
}

// Without a note slot in the back end, the changed box goes to the HD list. x is 80 + 10 = 90
// after the offset, and the width of 20 is cut to 10 at the last column, 99. The zero-width
// rectangle reports nothing, so one entry remains.
TEST_F(GpuRendererTest, DrawsInvalidateClippedOffsetBox) {
    g_fakes.hd_active = 1;
    g_recording_backend.hd_texture_note = nullptr;
    gr_set_draw_area(0, 0, 99, 99);
    gr_set_draw_offset(10, 0);
    gr_draw_flat_rect(80, 5, 20, 10, 0);
    gr_draw_flat_rect(80, 5, 0, 10, 0);
    ASSERT_EQ(g_fakes.hd_calls.size(), 1u);
    EXPECT_EQ(g_fakes.hd_calls[0].args, (std::vector<int64_t>{90, 5, 10, 10}));
}

// With the slot present, the notes go to the back end itself. A copy is noted both before and
// after it runs; the first note carries the destination (3,4), the size 5 x 6 and the source
// (1,2).
TEST_F(GpuRendererTest, UploadsAndCopiesUseHdNoteSlotWhenPresent) {
    g_fakes.hd_active = 1;
    gr_vram_upload_begin(1, 2, 3, 4);
    gr_copy_rect(1, 2, 3, 4, 5, 6);
    std::vector<std::string> ops;
    for (const FakeCall& c : g_backend_calls) ops.push_back(c.op);
    EXPECT_EQ(ops, (std::vector<std::string>{"vram_upload_open", "hd_texture_note", "hd_texture_note",
                                             "copy_rect", "hd_texture_note"}));
    EXPECT_EQ(g_backend_calls[2].args, (std::vector<int64_t>{3, 3, 4, 5, 6, 1, 2}));
}

// Drawing by the source path is accepted only in software at scale 1; otherwise the call returns 0
// and the caller must draw some other way. The load count starts at 99 to prove that a refusal
// still writes 0 to it.
TEST_F(GpuRendererTest, SourceDrawsNeedSoftwareAtNativeScale) {
    const int32_t xs[3] = {0, 4, 0}, ys[3] = {0, 0, 4};
    const uint32_t colours[3] = {0xFFFFFF, 0xFFFFFF, 0xFFFFFF};
    const uint32_t fill[3] = {0x02000000u, 0, 0x00010010u};
    SourceBlockRequest block{};
    block.words = fill;
    uint32_t loads = 99;
    EXPECT_EQ(gr_draw_source_triangle(xs, ys, colours, 0, 0, 0, 0, nullptr, &loads), 0);  // OpenGL
    EXPECT_EQ(loads, 0u);
    select_and_capture(0);
    gr_init(gpu_get_vram());
    gr_set_scale(1);
    EXPECT_EQ(gr_draw_source_triangle(xs, ys, colours, 0, 0, 0, 0, nullptr, &loads), 1);
    gr_set_scale(2);
    EXPECT_EQ(gr_draw_source_triangle(xs, ys, colours, 0, 0, 0, 0, nullptr, &loads), 0);
    EXPECT_EQ(gr_draw_source_block(&block, &loads), 0);
    // Restores native scale, which would otherwise stay at 2 after the test.
    gr_set_scale(1);
}

}  // namespace
