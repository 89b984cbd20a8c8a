// The internal-scale step on llvmpipe: clamping, refusals and deferral,
// which pixels the displayed area keeps, allocation failures in both
// directions, wide slots, and the timing line.
#include <gtest/gtest.h>

#include <cstdlib>
#include <string>
#include <vector>

#include "gl_fixture.h"
#include "golden_harness.h"
#include "runtime/gpu/gpu.h"
#include "runtime/gpu/gpu_display.h"
#include "runtime/render_gl/gl_api.h"
#include "runtime/render_gl/gl_dyn_step.h"
#include "runtime/render_gl/gl_dynres.h"
#include "runtime/render_gl/gl_glb.h"
#include "runtime/render_gl/gl_renderer.h"
#include "runtime/render_gl/gl_state.h"
#include "runtime/render_gl/gl_wide.h"
#include "runtime/render_gl/gl_wide_ops.h"
#include "runtime/render_gl/passes/gl_pass.h"
#include "runtime/render_gl/passes/gl_pass_gen.h"

namespace {

// A distinct colour for every surface pixel up to 4096 x 2048 (BGRA word as
// gl_fixture_pixel reads it; alpha 0).
uint32_t pattern(int x, int y) {
    // Red and green hold the low bytes of x and y, and blue packs x bits 8 to 11 below y bits 8 to
    // 10. For (2000, 1200), 0x7D0 and 0x4B0, red is D0, green B0 and blue 47, so the word is
    // 0xD0B047.
    const uint32_t r = x & 255, g = y & 255, b = ((x >> 8) & 15) | (((y >> 8) & 7) << 4);
    return (r << 16) | (g << 8) | b;
}

// Overwrites the texture from its origin with pattern() colours. The size is in surface pixels, so
// a whole 4x VRAM surface takes 4096 x 2048, and the 2D texture binding is left at 0.
void fill_pattern(GLuint tex, int w, int h) {
    std::vector<uint8_t> px(static_cast<size_t>(w) * h * 4);
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) {
            const uint32_t c = pattern(x, y);
            uint8_t* p = &px[(static_cast<size_t>(y) * w + x) * 4];
            p[0] = (c >> 16) & 255;
            p[1] = (c >> 8) & 255;
            p[2] = c & 255;
            p[3] = 0;
        }
    glBindTexture(GL_TEXTURE_2D, tex);
    glTexSubImage2D(GL_TEXTURE_2D, 0, 0, 0, w, h, GL_RGBA, GL_UNSIGNED_BYTE, px.data());
    glBindTexture(GL_TEXTURE_2D, 0);
}

// Starts each test at scale 4 with dynamic resolution on and a 320 x 240 display, so steps can go
// down and back up. Counters are compared with before_, not with absolute numbers.
class GlDynStepTest : public GlContextTest {
  protected:
    void SetUp() override {
        GlContextTest::SetUp();
        if (!ready()) return;
        ASSERT_TRUE(gl_fixture_rescale(4));
        ASSERT_EQ(s_hr_scale, 4);
        ASSERT_EQ(gl_renderer_set_dynamic_resolution(1), 4);
        // A 320 x 240 display at (0, 0) and a drawing area inside it.
        gpu_write_gp1(0x08000001);
        gpu_write_gp1(0x05000000);
        gpu_write_gp1(0x03000000);
        // The bounds are inclusive, so native column 320 is the first one outside both the display
        // and the drawing area.
        glb_set_draw_area(0, 0, 319, 239);
        // Taken last, so that nothing the setup itself did counts towards a test's differences.
        gl_renderer_dynres_stats(&before_);
    }
    // Also runs after a failed assertion, so it resets whatever a test may have left set. The
    // injected allocation failures go first, before the rescale to 1.
    void TearDown() override {
        gl_renderer_test_fail_surface_scales(0);
        glb_wide_configure(0, 0);
        gl_renderer_set_dynamic_resolution(0);
        s_dyn_on = 0;
        s_pass_active = 0;
        gl_fixture_rescale(1);
        GlContextTest::TearDown();
    }
    GlDynresStats stats() {
        GlDynresStats s{};
        gl_renderer_dynres_stats(&s);
        return s;
    }
    GlDynresStats before_{};
};

TEST_F(GlDynStepTest, LevelsClampToTheCeilingAndTheCurrentLevelCountsNothing) {
    EXPECT_EQ(dyn_apply(0), 1);
    EXPECT_EQ(s_hr_scale, 1);
    EXPECT_EQ(dyn_apply(9), 1);
    EXPECT_EQ(s_hr_scale, 4);
    EXPECT_EQ(s_out_scale, 4);
    const GlDynresStats a = stats();
    // Two steps are counted, 4 to 1 and 1 to 4: requests 0 and 9 were clamped to the ends of the
    // range, not refused.
    EXPECT_EQ(a.steps, before_.steps + 2);
    EXPECT_EQ(a.last_from, 1);
    EXPECT_EQ(a.last_to, 4);
    EXPECT_EQ(dyn_apply(4), 1);
    EXPECT_EQ(stats().steps, a.steps);
    EXPECT_EQ(stats().refused, a.refused);
}

// Render-pass backups and generations hold pictures of the old scale.
TEST_F(GlDynStepTest, AStepForgetsRenderPassPictures) {
    // The flags are set by hand, since only the forgetting is under test and no pass has to be
    // drawn.
    s_pb_valid = 1;
    s_pgen[0].valid = s_pgen[2].valid = 1;
    s_pgen_promote = 2;
    // The target must differ from the current scale: a request for the current level succeeds
    // without stepping and would leave the flags alone.
    ASSERT_EQ(dyn_apply(s_hr_scale == 2 ? 3 : 2), 1);
    EXPECT_EQ(s_pb_valid, 0);
    EXPECT_EQ(s_pgen[0].valid + s_pgen[2].valid, 0);
    EXPECT_EQ(s_pgen_promote, -1);
}

TEST_F(GlDynStepTest, RefusalsAndADeferredStep) {
    // During a pass the step returns 0 but its level is kept in s_dyn_pending, and it counts as
    // deferred, not refused.
    s_pass_active = 1;
    EXPECT_EQ(dyn_apply(2), 0);
    EXPECT_EQ(s_dyn_pending, 2);
    EXPECT_EQ(s_hr_scale, 4);
    s_pass_active = 0;
    EXPECT_EQ(stats().deferred, before_.deferred + 1);
    s_dyn_pending = 0;

    const int32_t ceiling = glw::s_alloc_scale;
    glw::s_alloc_scale = 0;
    EXPECT_EQ(dyn_apply(2), 0);
    glw::s_alloc_scale = ceiling;
    void* ctx = s_ctx;
    // Only the pointer is hidden, and it is put back straight after the call because the rest of
    // the test and the teardown need it.
    s_ctx = nullptr;
    EXPECT_EQ(dyn_apply(2), 0);
    s_ctx = ctx;
    s_hiw = 1;
    EXPECT_EQ(dyn_apply(2), 0);
    s_hiw = 0;
    EXPECT_EQ(s_hr_scale, 4);
    // The three are the zero ceiling, the null context and the window mode; the deferred request
    // is not among them.
    EXPECT_EQ(stats().refused, before_.refused + 3);
}

// 4x -> 2x: inside the display area every new pixel is the old pixel at the
// same relative place in its native pixel; elsewhere VRAM is the 1x copy
// (the first sample of each native pixel) enlarged.
TEST_F(GlDynStepTest, DownStepKeepsTheDisplayedDetail) {
    fill_pattern(s_hr_tex, 4096, 2048);
    ASSERT_EQ(dyn_apply(2), 1);
    EXPECT_EQ(stats().rects, 1);
    for (int nx : {0, 10, 319})
        for (int sub = 0; sub < 2; ++sub) {
            const int y = 10 * 2 + sub, x = nx * 2 + sub;
            // For nx 10 and sub 1, new pixel (21, 21) must equal old pixel (42, 42): each new
            // pixel takes every second old one.
            EXPECT_EQ(gl_fixture_pixel(s_hr_fbo, x, y), pattern(nx * 4 + sub * 2, 10 * 4 + sub * 2))
                << nx << "," << sub;
        }
    for (int sub = 0; sub < 2; ++sub) {
        // Native pixel (500, 300) lies outside the display, so its new pixels share one colour,
        // that of its first 4x sample.
        EXPECT_EQ(gl_fixture_pixel(s_hr_fbo, 1000 + sub, 600 + sub), pattern(2000, 1200)) << sub;
        EXPECT_EQ(gl_fixture_pixel(s_hr_fbo, 2 * 320 + sub, 2 * 100), pattern(4 * 320, 4 * 100)) << sub;
    }
}

TEST_F(GlDynStepTest, AllocationFailuresKeepASurfaceThatIsLargeEnough) {
    fill_pattern(s_hr_tex, 4096, 2048);
    // The mask has one bit per scale, so bit 2 makes only 2x allocations fail.
    gl_renderer_test_fail_surface_scales(1u << 2);
    ASSERT_EQ(dyn_apply(2), 1) << "the 4x surface holds a 2x picture";
    EXPECT_EQ(s_hr_scale, 2);
    EXPECT_EQ(s_hr_alloc, 4);
    gl_renderer_test_fail_surface_scales(1u << 4);
    ASSERT_EQ(dyn_apply(4), 1) << "back up into the surface it has";
    EXPECT_EQ(s_hr_scale, 4);

    gl_renderer_test_fail_surface_scales(0);
    // With failures lifted this step really shrinks the surface to 1x, so the 3x request below
    // cannot fit in it and has to allocate.
    ASSERT_EQ(dyn_apply(1), 1);
    EXPECT_EQ(s_hr_alloc, 1);
    const uint32_t kept = gl_fixture_pixel(s_hr_fbo, 700, 400);
    const uint64_t refused = stats().refused;
    gl_renderer_test_fail_surface_scales(1u << 3);
    testing::internal::CaptureStdout();
    EXPECT_EQ(dyn_apply(3), 0);
    EXPECT_EQ(testing::internal::GetCapturedStdout(),
              "quelvaron: dynamic resolution 1x -> 3x refused (the surface could not be allocated)\n");
    EXPECT_EQ(s_hr_scale, 1);
    EXPECT_EQ(s_hr_alloc, 1);
    EXPECT_EQ(gl_fixture_pixel(s_hr_fbo, 700, 400), kept);
    EXPECT_EQ(stats().refused, refused + 1);
}

// Surface sizes are worked out in 64 bits: 32 x 32 x 4 MiB is 4 GiB, which
// in 32 bits wraps to 0 and would pass a 2 GiB budget; a surface wider than
// the GPU's limit is refused the same way.
TEST_F(GlDynStepTest, OversizedSurfacesAreRefusedNotWrapped) {
    const int32_t ceiling = glw::s_alloc_scale, max_dim = s_gl_max_dim;
    const uint64_t budget = s_vram_budget;
    // The ceiling is raised first, or 32 and 9 would be clamped to 4 and never reach the size
    // checks.
    glw::s_alloc_scale = 32;
    s_vram_budget = 2ull << 30;
    s_gl_max_dim = 0;
    testing::internal::CaptureStdout();
    EXPECT_EQ(dyn_apply(32), 0);
    s_vram_budget = 0;
    // Now the width limit alone is tested: 9x needs 1024 * 9 = 9216 pixels, more than 8192.
    s_gl_max_dim = 8192;
    EXPECT_EQ(dyn_apply(9), 0);
    EXPECT_EQ(testing::internal::GetCapturedStdout(),
              "quelvaron: dynamic resolution 4x -> 32x refused (the surface could not be allocated)\n"
              "quelvaron: dynamic resolution 4x -> 9x refused (the surface could not be allocated)\n");
    glw::s_alloc_scale = ceiling;
    s_vram_budget = budget;
    s_gl_max_dim = max_dim;
    EXPECT_EQ(s_hr_scale, 4);
    EXPECT_EQ(s_hr_alloc, 4);
    EXPECT_EQ(stats().refused, before_.refused + 2);
}

// A slot never shown is carried over all its rows; a slot shown in rows
// 100..199 only there; the fast path leaves the centre to be copied again.
TEST_F(GlDynStepTest, WideSlotsCarryTheirShownRowsAndMargins) {
    struct Case {
        int fast, y0, y1;
    };
    for (const Case c : {Case{0, 0, 0}, Case{0, 100, 200}, Case{1, 0, 0}}) {
        // Returns to 4x after the previous case ended at 2x; in the first case it changes nothing.
        ASSERT_EQ(dyn_apply(4), 1);
        // With 368 columns and margins of 24, the centre is columns 24 to 343. The checks read
        // columns 5 and 360 in the margins and 100 in the centre.
        glb_wide_configure(368, 24);
        glw::s_wide_fast = c.fast;
        const GLuint fbo = wide_fbo_for(0);
        ASSERT_NE(fbo, 0u);
        const int slot = wide_slot_of_fbo(fbo);
        glw::s_dyn_wide_y0[slot] = c.y0;
        glw::s_dyn_wide_y1[slot] = c.y1;
        fill_pattern(glw::s_wide_tex[slot], 368 * 4, 2048);
        const uint64_t reallocs = stats().wide_reallocs;
        ASSERT_EQ(dyn_apply(2), 1);
        EXPECT_EQ(stats().wide_reallocs, reallocs + 1);
        // The framebuffer is looked up again by slot, because the step reallocated the slot and
        // the earlier name may be stale.
        const GLuint now = glw::s_wide_fbo[slot];
        // An empty row range means the slot was never shown. With rows 100 to 199, row 511 must
        // read 0 while row 150 is kept.
        const bool all_rows = c.y0 >= c.y1;
        EXPECT_EQ(gl_fixture_pixel(now, 2 * 5, 2 * 511), all_rows ? pattern(4 * 5, 4 * 511) : 0u) << c.y0;
        EXPECT_EQ(gl_fixture_pixel(now, 2 * 5, 2 * 150), pattern(4 * 5, 4 * 150));
        const uint32_t centre = gl_fixture_pixel(now, 2 * 100, 2 * 150);
        EXPECT_EQ(centre, c.fast ? 0u : pattern(4 * 100, 4 * 150)) << "fast " << c.fast;
        EXPECT_EQ(gl_fixture_pixel(now, 2 * 360, 2 * 150), pattern(4 * 360, 4 * 150));
        glb_wide_configure(0, 0);
    }
}

TEST_F(GlDynStepTest, TimingLineWhenAsked) {
    setenv("PSX_DYNRES_TIMING", "1", 1);
    // The variable is read again only on request, so this call is needed after setting it and
    // again after removing it.
    dyn_timing_reread();
    testing::internal::CaptureStderr();
    ASSERT_EQ(dyn_apply(2), 1);
    const std::string out = testing::internal::GetCapturedStderr();
    unsetenv("PSX_DYNRES_TIMING");
    dyn_timing_reread();
    // Searching backwards from position 0 can match only at the start, so this is a prefix test.
    EXPECT_EQ(out.rfind("quelvaron: dynamic resolution 4x -> 2x in ", 0), 0u) << out;
    EXPECT_NE(out.find(" ms (drain "), std::string::npos) << out;
    EXPECT_NE(out.find(", 1x+rects "), std::string::npos);
    EXPECT_NE(out.find(", reseed "), std::string::npos);
    EXPECT_NE(out.find(", rects back "), std::string::npos);
    EXPECT_NE(out.find(", wide "), std::string::npos);
    EXPECT_GT(stats().last_ms, 0.0);
}

}  // namespace
