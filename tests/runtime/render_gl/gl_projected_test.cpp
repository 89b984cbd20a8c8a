// Projected triangles: the capability answer, homogeneous clipping and the
// perspective-correct texture coordinates of the clipped pieces.
#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "gl_fixture.h"
#include "runtime/gpu/gpu.h"
#include "runtime/render_gl/gl_api.h"
#include "runtime/render_gl/gl_neighbours.h"
#include "runtime/render_gl/gl_renderer.h"
#include "runtime/render_gl/gl_state.h"
#include "runtime/render_gl/gl_textured.h"
#include "runtime/render_gl/gl_wide_ops.h"

extern "C" int gl_renderer_projective_supported(void);
extern "C" void gl_renderer_draw_projected_triangle(const double* vertices, uint16_t tpage, uint16_t clut_x,
                                                    uint16_t clut_y, int raw, int semi, int persp);

namespace {

// A native-wide target 1224 wide whose left edge is VRAM column -100.
void set_wide_target(bool on) {
    if (!on) {
        glb_wide_configure(0, 0);
        return;
    }
    glb_wide_configure(1224, 100);
    glb_wide_set_target(0);
}

class GlProjectedTest : public GlContextTest {
  protected:
    void TearDown() override {
        set_wide_target(false);
        s_pass_active = 0;
        gl_renderer_set_cpu_auth_dual(0);
        GlContextTest::TearDown();
    }
};

TEST_F(GlProjectedTest, SupportNeedsAWideTargetOutsidePasses) {
    EXPECT_EQ(gl_renderer_projective_supported(), 0);
    s_pass_active = 1;
    EXPECT_EQ(gl_renderer_projective_supported(), s_raster_ok);
    s_pass_active = 0;
    set_wide_target(true);
    EXPECT_EQ(gl_renderer_projective_supported(), 1);
    gl_renderer_set_cpu_auth_dual(1);
    EXPECT_EQ(gl_renderer_projective_supported(), 0);
}

TEST_F(GlProjectedTest, BehindTheViewerDrawsNothing) {
    // X, Y, W, U, V, R, G, B
    const double v[24] = {10, 10, 0.5, 0, 0, 1, 1, 1, 20, 10, 0.9, 8, 0, 1, 1, 1, 10, 20, 0.99, 0, 8, 1, 1, 1};
    gl_renderer_draw_projected_triangle(v, 10, 0, 0, 1, -1, 1);
    EXPECT_EQ(gl_tex_batch_count(), 0);
}

// A texture whose texel at u holds u in red: the drawn row shows which u
// each pixel sampled.
TEST_F(GlProjectedTest, LeftEdgeCutKeepsPerspectiveCorrectTexels) {
    std::vector<uint16_t> tex(256 * 4);
    for (int u = 0; u < 256; ++u)
        for (int y = 0; y < 4; ++y) tex[y * 256 + u] = static_cast<uint16_t>((u >> 3) | 0x8000);
    GL_BACKEND.vram_transfer_in(512, 0, 256, 4, tex.data());
    GL_BACKEND.set_draw_area(0, 0, 1023, 511);
    // Screen x runs from -40 (W 1) to 60 (W 4); u from 0 to 248.
    const double w0 = 1.0, w1 = 4.0;
    const double v[24] = {-40 * w0, 0 * w0, w0, 0, 0, 0.5, 0.5, 0.5,  //
                          60 * w1,  0 * w1, w1, 248, 0, 0.5, 0.5, 0.5,  //
                          -40 * w0, 3 * w0, w0, 0, 3, 0.5, 0.5, 0.5};
    const uint16_t page = static_cast<uint16_t>(8 | (2u << 7));  // 15-bit texels at x 512
    gl_renderer_draw_projected_triangle(v, page, 0, 0, 1, -1, 1);
    const int pieces = gl_tex_batch_count() / 3;
    EXPECT_GE(pieces, 1);
    EXPECT_LE(pieces, 2);
    gl_fixture_take_gpu_copy();
    // At screen x the perspective-correct u solves x = (-40 + 60 t') ... by
    // weights: t = screen fraction, u = 248 * t / w1 / ((1 - t) / w0 + t / w1).
    for (int x : {0, 10, 30}) {
        const double t = (x + 0.5 + 40.0) / 100.0;
        const double u = 248.0 * (t / w1) / ((1 - t) / w0 + t / w1);
        const int got = gpu_get_vram()[0 * 1024 + x] & 31;
        EXPECT_NEAR(got, u / 8.0, 1.01) << x;
    }
}

}  // namespace
