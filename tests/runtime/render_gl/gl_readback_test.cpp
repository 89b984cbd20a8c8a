// Display read-back from the GPU surface: bounds, capacity, the scale, the
// forced alpha and the software fallbacks.
#include <gtest/gtest.h>

#include <vector>

#include "gl_fixture.h"
#include "runtime/gpu/gpu.h"
#include "runtime/gpu/gpu_display.h"
#include "runtime/render_gl/gl_renderer.h"
#include "runtime/render_gl/gl_state.h"

namespace {

using GlReadbackTest = GlContextTest;

TEST_F(GlReadbackTest, ReadRefusesRectanglesPastVramAndShortBuffers) {
    std::vector<uint32_t> buf(64 * 64);
    struct Case {
        int32_t x, y, w, h, capacity;
    } cases[] = {{1020, 0, 8, 8, 64}, {0, 510, 4, 4, 16}, {-1, 0, 4, 4, 16}, {0, 0, 0, 4, 16}, {0, 0, 8, 8, 63}};
    for (const Case& c : cases)
        EXPECT_EQ(gl_renderer_read_display_hires(c.x, c.y, c.w, c.h, buf.data(), c.capacity, nullptr, nullptr), 0)
            << c.x << "," << c.y << " " << c.w << "x" << c.h;
}

// The surface's 5-bit steps come back as the console's expansion (31 is
// 255) and no mask-bit alpha reaches the picture: alpha is 255 whatever
// bit 15 was.
TEST_F(GlReadbackTest, ReadsTopRowFirstWithOpaqueAlpha) {
    GL_BACKEND.fill_rect(16, 8, 8, 1, 0x001F);         // red row at line 8
    GL_BACKEND.fill_rect(16, 9, 8, 1, 0x8000 | 0x7C00);  // blue row, mask bit set
    std::vector<uint32_t> px(8 * 2);
    int32_t w = 0, h = 0;
    ASSERT_EQ(gl_renderer_read_display_hires(16, 8, 8, 2, px.data(), 16, &w, &h), 16);
    EXPECT_EQ(w, 8);
    EXPECT_EQ(h, 2);
    EXPECT_EQ(px[0], 0xFFFF0000u);
    EXPECT_EQ(px[8], 0xFF0000FFu);
}

TEST_F(GlReadbackTest, ReportsScaledSize) {
    gl_renderer_shutdown();
    GL_BACKEND.set_scale(3);
    ASSERT_NE(gl_renderer_init_context(window()), 0);
    std::vector<uint32_t> px(960 * 720);
    int32_t w = 0, h = 0;
    EXPECT_EQ(gl_renderer_read_display_hires(0, 0, 320, 240, px.data(), 691199, &w, &h), 0);
    EXPECT_EQ(gl_renderer_read_display_hires(0, 0, 320, 240, px.data(), 691200, &w, &h), 691200);
    EXPECT_EQ(w, 960);
    EXPECT_EQ(h, 720);
    GL_BACKEND.set_scale(1);
    gl_renderer_shutdown();
    ASSERT_NE(gl_renderer_init_context(window()), 0);
}

// A pitch that is not a multiple of 4 and a 24-bit display go to the
// software capture, which reads the CPU copy.
TEST_F(GlReadbackTest, CaptureFallsBackToSoftware) {
    GL_BACKEND.fill_rect(0, 0, 4, 4, 0x03E0);
    std::vector<uint32_t> px(64);
    EXPECT_EQ(gl_renderer_capture_display_hires(px.data(), 16, 0, 0, 4, 4), 16);
    EXPECT_EQ(px[0], 0xFF00FF00u);
    EXPECT_EQ(gl_renderer_capture_display_hires(px.data(), 8, 0, 0, 4, 4), 0);  // pitch below a row

    std::vector<uint8_t> odd(4 * 18 + 2);
    uint32_t* odd_px = reinterpret_cast<uint32_t*>(odd.data());
    EXPECT_EQ(gl_renderer_capture_display_hires(odd_px, 18, 0, 0, 4, 1), 4);

    ASSERT_TRUE(gl_fixture_show_depth24());
    EXPECT_EQ(gl_renderer_capture_display_hires(px.data(), 16, 0, 0, 4, 4), 16);
    EXPECT_EQ(s_depth24_skip_up, 1);
    gpu_write_gp1(0x08000001);
    GL_BACKEND.display_mode_changed();
}

}  // namespace
