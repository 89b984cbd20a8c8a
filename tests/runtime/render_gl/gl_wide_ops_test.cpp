// The native-wide operations of the OpenGL table: clears and margin clears
// (rows, colours, stencil), read-backs and feedback between surfaces.
#include <gtest/gtest.h>

#include <algorithm>
#include <vector>

#include "gl_fixture.h"
#include "runtime/render_gl/gl_api.h"
#include "runtime/render_gl/gl_renderer.h"
#include "runtime/render_gl/gl_state.h"
#include "runtime/render_gl/gl_wide.h"
#include "runtime/render_gl/gl_wide_ops.h"

using namespace glw;

namespace {

// Clears, dumps and feedback draws on native-wide surfaces, checked by reading pixels and stencil
// back. A test first configures width and margin, then clears a base, which gives that base its
// slot; only then can the framebuffer be looked up by base. Configuration and blending mode are
// global, so teardown resets both before the parent fixture's own teardown.
class GlWideOpsTest : public GlContextTest {
  protected:
    void TearDown() override {
        glb_wide_configure(0, 0);
        gl_renderer_set_accurate_blending(1);
        GlContextTest::TearDown();
    }
};

TEST_F(GlWideOpsTest, ClearColoursAndStencil) {
    glb_wide_configure(64, 8);
    // Red sits in the low five bits, and bit 15 goes to both alpha and stencil. Accurate blending
    // turns 31 into 31 * 8 = 0xF8; otherwise it widens to 0xFF.
    const struct {
        uint16_t colour;
        int accurate;
        uint32_t bgra;
        int stencil;
    } cases[] = {
        {0x8000, 1, 0xFF000000u, 1},
        {0x7FFF, 1, 0x00F8F8F8u, 0},
        {0x7FFF, 0, 0x00FFFFFFu, 0},
        {0x801F, 0, 0xFFFF0000u, 1},
    };
    for (const auto& c : cases) {
        gl_renderer_set_accurate_blending(c.accurate);
        ASSERT_EQ(glb_wide_clear(0, 0, 512, c.colour), 1);
        const GLuint fb = s_wide_fbo[wide_slot_of_base(0)];
        EXPECT_EQ(gl_fixture_pixel(fb, 0, 0), c.bgra) << std::hex << c.colour << " " << c.accurate;
        EXPECT_EQ(gl_fixture_pixel(fb, 63, 511), c.bgra) << std::hex << c.colour;
        EXPECT_EQ(gl_fixture_stencil(fb, 30, 200), c.stencil) << std::hex << c.colour;
    }
}

TEST_F(GlWideOpsTest, MarginClearsTouchOnlyTheirSides) {
    glb_wide_configure(64, 0);
    ASSERT_EQ(glb_wide_clear(0, 0, 512, 0x8000), 1);
    const GLuint fb = s_wide_fbo[wide_slot_of_base(0)];
    // The last argument picks sides by bit: 1 left, 2 right, 3 both.
    glb_wide_clear_margins(0, 0, 512, 0x7FFF, 3);  // no margins: nothing
    EXPECT_EQ(gl_fixture_pixel(fb, 0, 10), 0xFF000000u);
    // Only the margin changes, so the surface keeps its black contents and fb stays valid.
    glb_wide_configure(64, 8);
    glb_wide_clear_margins(0, 10, 20, 0x001F, 1);  // left only, rows 10..29
    EXPECT_EQ(gl_fixture_pixel(fb, 7, 10) & 0xFFFFFFu, 0xF80000u);
    EXPECT_EQ(gl_fixture_pixel(fb, 7, 29) & 0xFFFFFFu, 0xF80000u);
    EXPECT_EQ(gl_fixture_pixel(fb, 8, 10), 0xFF000000u);
    EXPECT_EQ(gl_fixture_pixel(fb, 7, 30), 0xFF000000u);
    EXPECT_EQ(gl_fixture_pixel(fb, 60, 10), 0xFF000000u);
    glb_wide_clear_margins(0, 10, 20, 0x001F, 2);
    // The right margin starts at 64 - 8 = 56, so column 55 must stay black.
    EXPECT_EQ(gl_fixture_pixel(fb, 56, 10) & 0xFFFFFFu, 0xF80000u);
    EXPECT_EQ(gl_fixture_pixel(fb, 55, 10), 0xFF000000u);
}

TEST_F(GlWideOpsTest, ReadBacksKeepToTheSurface) {
    glb_wide_configure(64, 8);
    // The buffer has 600 rows, more than the surface's 512, so a write past the end would show in
    // the filler.
    std::vector<uint32_t> buf(64 * 600, 0x12345678u);
    int w = 0, h = 0;
    EXPECT_EQ(glb_wide_dump_full(buf.data(), 0, &w, &h, 0), 0);  // no slot for base 0 yet
    ASSERT_EQ(glb_wide_clear(0, 0, 512, 0x0010), 1);
    EXPECT_EQ(glb_wide_dump_full(buf.data(), 63, &w, &h, 0), 0);  // less than one row
    // Room for 197 pixels is cut down to whole rows: 3 * 64 = 192.
    EXPECT_EQ(glb_wide_dump_full(buf.data(), 64 * 3 + 5, &w, &h, 0), 64 * 3);
    EXPECT_EQ(h, 3);
    // A capacity of 0 sets no limit, so the buffer must hold the whole surface.
    EXPECT_EQ(glb_wide_dump_full(buf.data(), 0, &w, &h, 0), 64 * 512);
    EXPECT_EQ(w, 64);
    EXPECT_EQ(h, 512);

    std::fill(buf.begin(), buf.end(), 0x12345678u);
    EXPECT_EQ(glb_render_wide_display(buf.data(), 64 * 4, 0, 0, 600), 64 * 512);
    EXPECT_EQ(buf[0], 0xFF800000u);  // red 16 with accurate blending
    // The clear colour has bit 15 unset, yet the display read-back is opaque.
    EXPECT_EQ(buf[64 * 511 + 63] >> 24, 0xFFu);
    EXPECT_EQ(buf[64 * 512], 0x12345678u);  // row 512 is not written
    EXPECT_EQ(glb_render_wide_display(buf.data(), 64 * 4, 0, 512, 10), 0);
}

TEST_F(GlWideOpsTest, ClearRowsAtScaleTwo) {
    ASSERT_TRUE(gl_fixture_rescale(2));
    glb_wide_configure(32, 4);
    ASSERT_EQ(glb_wide_clear(0, 0, 512, 0x8000), 1);
    // Rows 500 to 531 run past the surface and are cut at 511. At scale 2 that fills pixel rows
    // 1000 to 1023.
    ASSERT_EQ(glb_wide_clear(0, 500, 32, 0x001F), 1);
    const GLuint fb = s_wide_fbo[wide_slot_of_base(0)];
    EXPECT_EQ(gl_fixture_pixel(fb, 10, 999), 0xFF000000u);
    EXPECT_EQ(gl_fixture_pixel(fb, 10, 1000) & 0xFFFFFFu, 0xF80000u);
    EXPECT_EQ(gl_fixture_pixel(fb, 63, 1023) & 0xFFFFFFu, 0xF80000u);
    glb_wide_configure(0, 0);
    ASSERT_TRUE(gl_fixture_rescale(1));
}

TEST_F(GlWideOpsTest, FeedbackDrawsAnotherSurfaceIntoTheTarget) {
    glb_wide_configure(64, 8);
    ASSERT_EQ(glb_wide_clear(0, 0, 512, 0x0008), 1);    // source: red 8
    ASSERT_EQ(glb_wide_clear(100, 0, 512, 0x000C), 1);  // target: red 12
    ASSERT_EQ(glb_wide_set_target(100), 1);
    const GLuint dst = g_wide_cur;
    // Native x 100 of base 100 is wide column 8; the source's column 8 too.
    glb_wide_feedback_rect(0, 0, 0, 100, 0, 4, 4, 128, 128, 128, 1, 1);  // adds
    // Red 8 + 12 = 20. Column 12 is the first one outside the four-wide rectangle and keeps 12.
    EXPECT_EQ(gl_fixture_pixel(dst, 8, 0) & 0xFFFFFFu, (20u * 8) << 16);
    EXPECT_EQ(gl_fixture_pixel(dst, 12, 0) & 0xFFFFFFu, (12u * 8) << 16);
    glb_wide_feedback_rect(0, 0, 0, 100, 10, 4, 4, 128, 128, 128, 1, -1);  // opaque
    EXPECT_EQ(gl_fixture_pixel(dst, 9, 11), 0xFF000000u | ((8u * 8) << 16));
    // From the target into itself: nothing.
    glb_wide_set_target(0);
    glb_wide_feedback_rect(0, 0, 0, 0, 20, 4, 4, 128, 128, 128, 1, -1);
    // The top byte is still 0. An opaque draw like the one above would have made it FF, so this
    // catches a self-copy even though the colour would match.
    EXPECT_EQ(gl_fixture_pixel(g_wide_cur, 8, 20), (8u * 8) << 16);
    // The draw left the target's stencil stale where it wrote.
    const int slot = wide_slot_of_base(100);
    // One rectangle covers both draws: columns 8 to 11, and rows 0 to 3 joined with 10 to 13, so
    // the exclusive ends are 12 and 14.
    EXPECT_EQ(s_wst_x0[slot], 8);
    EXPECT_EQ(s_wst_x1[slot], 12);
    EXPECT_EQ(s_wst_y1[slot], 14);
}

}  // namespace
