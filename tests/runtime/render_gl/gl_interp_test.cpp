// Temporal blending on llvmpipe with an injected clock: switching and its
// lines, capture rotation, the blend arithmetic of both kinds, and the
// pictures an interval presents (read from the window before each swap).
#include "runtime/render_gl/gl_interp.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <string>
#include <vector>

#include "gl_fixture.h"
#include "runtime/gpu/gpu_renderer.h"
#include "runtime/render_gl/gl_api.h"
#include "runtime/render_gl/gl_renderer.h"
#include "runtime/render_gl/gl_state.h"

extern "C" {
extern int s_window_probe_x, s_window_probe_y;
extern uint8_t s_window_px[4];
extern void (*s_window_probe_hook)(void);
}

namespace {

constexpr uint64_t kMicro = 1'000'000;
uint64_t s_clock = 0;
std::vector<int> s_reds;  // red of the probed window pixel at each swap

uint64_t fake_now() {
    return s_clock;
}
uint64_t fake_wait(uint64_t deadline, uint64_t, uint64_t) {
    if (deadline <= s_clock) return 0;
    const uint64_t waited = deadline - s_clock;
    s_clock = deadline;
    return waited;
}
void collect() {
    s_reds.push_back(s_window_px[0]);
}

GLuint solid_texture(uint8_t r, uint8_t g, uint8_t b) {
    GLuint tex = 0;
    glGenTextures(1, &tex);
    glBindTexture(GL_TEXTURE_2D, tex);
    const uint8_t px[4] = {r, g, b, 255};
    glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA8, 1, 1, 0, GL_RGBA, GL_UNSIGNED_BYTE, px);
    glBindTexture(GL_TEXTURE_2D, 0);
    return tex;
}

class GlInterpTest : public GlContextTest {
  protected:
    void SetUp() override {
        GlContextTest::SetUp();
        if (IsSkipped() || HasFatalFailure()) return;
        s_clock = 1'000'000;
        gl_interp_set_clock(fake_now, kMicro, fake_wait);
        gl_renderer_set_display_aspect(4, 3);
        gl_renderer_set_post_gamma(1.0f);
        gl_renderer_set_scanlines(0, 0.5f);
        gl_renderer_invalidate_present();
        // 64 x 64 window, 4:3 picture at (0, 8, 64, 48): GL row 50 lies in
        // the picture's top half.
        s_window_probe_x = 32;
        s_window_probe_y = 50;
        s_window_probe_hook = collect;
        s_reds.clear();
    }
    void TearDown() override {
        testing::internal::CaptureStderr();
        gl_renderer_set_interpolation_source(0);
        gl_renderer_set_interpolation_suspended(0);
        gl_renderer_set_interpolation(0, 60, 0, 59.94, 0);
        testing::internal::GetCapturedStderr();
        gl_interp_set_clock(nullptr, 0, nullptr);
        s_window_probe_x = -1;
        s_window_probe_hook = nullptr;
        GlContextTest::TearDown();
    }
    static std::string enable(double host, int32_t present, double guest, int32_t blend) {
        testing::internal::CaptureStderr();
        gl_renderer_set_interpolation(1, host, present, guest, blend);
        return testing::internal::GetCapturedStderr();
    }
    // The stored 8-bit red of a 15-bit white as the surface holds it.
    static int surface_white() {
        GL_BACKEND.fill_rect(512, 256, 1, 1, 0x7FFF);
        uint8_t px[4] = {};
        const int S = std::max(1, s_out_scale);
        p_glBindFramebuffer(GL_READ_FRAMEBUFFER, s_hr_fbo);
        glReadPixels(512 * S, 256 * S, 1, 1, GL_RGBA, GL_UNSIGNED_BYTE, px);
        p_glBindFramebuffer(GL_READ_FRAMEBUFFER, 0);
        return px[0];
    }
    // Two guest frames whose top half goes from black to white.
    static void black_then_white() {
        s_reds.clear();
        for (const uint16_t colour : {uint16_t{0}, uint16_t{0x7FFF}}) {
            GL_BACKEND.fill_rect(0, 0, 320, 120, colour);
            gl_renderer_present_vram(0, 0, 320, 240, 0, 1);
        }
    }
    static void expect_reds(const std::vector<double>& factors, int white) {
        ASSERT_EQ(s_reds.size(), factors.size());
        for (size_t i = 0; i < factors.size(); ++i) EXPECT_NEAR(s_reds[i], factors[i] * white, 1.5) << i;
    }
};

TEST_F(GlInterpTest, SwitchingValidatesRatesAndSaysSo) {
    struct Case {
        double host;
        int32_t present;
        double guest;
        int32_t blend;
        int32_t on;
        double target;
        const char* line;
    };
    const Case cases[] = {
        {60, 0, 60, 0, 1, 60,
         "quelvaron: GL temporal frame blending enabled: 60.0 presents/s from 60.000 guest frames/s on the render "
         "thread (linear blend; no motion vectors)\n"},
        {144, 30, 59.94, 1, 1, 59.94,  // a present rate below the guest rate is raised
         "quelvaron: GL temporal frame blending enabled: 59.9 presents/s from 59.940 guest frames/s on the render "
         "thread (change-adaptive blend; no motion vectors)\n"},
        {144, 0, 50, 2, 1, 144,
         "quelvaron: GL temporal frame blending enabled: 144.0 presents/s from 50.000 guest frames/s on the render "
         "thread (hold, in-between frames from render passes; no motion vectors)\n"},
        {1200, 0, 50, 0, 0, 0, "quelvaron: GL temporal frame blending disabled (host 1200.0 Hz)\n"},
        {60, 0, 0.5, 0, 0, 0, "quelvaron: GL temporal frame blending disabled (host 60.0 Hz)\n"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(enable(c.host, c.present, c.guest, c.blend), c.line);
        EXPECT_EQ(gl_renderer_interpolation_enabled(), c.on);
        EXPECT_DOUBLE_EQ(s_interp_target_hz, c.target);
        EXPECT_DOUBLE_EQ(gl_renderer_interpolation_display_fps(), c.target);
        EXPECT_EQ(gl_renderer_interpolation_owns_cadence(), c.on);
        EXPECT_EQ(s_interp_hold, c.on && c.blend == 2 ? 1 : 0);
    }
    EXPECT_EQ(gl_renderer_set_interpolation_blend(2), 1);
    EXPECT_EQ(gl_renderer_set_interpolation_blend(1), 0);
    EXPECT_EQ(s_interp_blend_mode, 1);
}

TEST_F(GlInterpTest, CapturesAlternateAndHistoryResetsOnlyOnChange) {
    enable(60, 0, 60, 0);
    const uint64_t before = s_interp_captures;
    const int32_t want_cur[] = {0, 1, 0, 1};
    for (int i = 0; i < 4; ++i) {
        ASSERT_EQ(interp_capture(s_hr_fbo, 0, 0, 32, 24, 0, 1, 0, 0, 0, 0), 2);
        EXPECT_EQ(s_interp_cur, want_cur[i]);
        EXPECT_EQ(s_interp_valid, i == 0 ? 1 : 2);
        if (i > 0) {
            EXPECT_EQ(s_interp_prev, want_cur[i - 1]);
        }
    }
    EXPECT_EQ(s_interp_captures - before, 4u);
    EXPECT_EQ(s_interp_w, 32 * std::max(1, s_out_scale));

    // The same rates again keep the pair; a 4:3 change reallocates.
    enable(60, 0, 60, 0);
    EXPECT_EQ(s_interp_valid, 2);
    ASSERT_EQ(interp_capture(s_hr_fbo, 0, 0, 32, 24, 0, 0, 0, 0, 0, 0), 2);
    EXPECT_EQ(s_interp_valid, 1);
    EXPECT_EQ(s_interp_cur, 0);

    // A suspension or source change drops the history.
    interp_capture(s_hr_fbo, 0, 0, 32, 24, 0, 0, 0, 0, 0, 0);
    gl_renderer_set_interpolation_suspended(1);
    EXPECT_EQ(s_interp_valid, 0);
    EXPECT_EQ(gl_renderer_interpolation_owns_cadence(), 0);
    gl_renderer_set_interpolation_suspended(0);
    interp_capture(s_hr_fbo, 0, 0, 32, 24, 0, 0, 0, 0, 0, 0);
    testing::internal::CaptureStderr();
    gl_renderer_set_interpolation_source(1);
    EXPECT_EQ(testing::internal::GetCapturedStderr(),
              "quelvaron: GL temporal blending follows guest frame flips (flip-aware source)\n");
    EXPECT_EQ(s_interp_valid, 0);

    // Flip-aware: the same origin without drawing repeats the game frame.
    ASSERT_EQ(interp_capture(s_hr_fbo, 0, 0, 32, 24, 0, 0, 0, 0, 0, 0), 2);
    const uint64_t captures = s_interp_captures, duplicates = s_interp_duplicates;
    EXPECT_EQ(interp_capture(s_hr_fbo, 0, 0, 32, 24, 0, 0, 0, 0, 0, 0), 1);
    EXPECT_EQ(s_interp_captures, captures);
    EXPECT_EQ(s_interp_duplicates, duplicates + 1);
    EXPECT_EQ(interp_capture(s_hr_fbo, 0, 0, 32, 24, 0, 0, 0, 0, 256, 0), 2);  // flipped origin
    EXPECT_EQ(interp_capture(s_hr_fbo, 0, 0, 32, 24, 0, 0, 0, 0, 256, 1), 2);  // drawn to
}

TEST_F(GlInterpTest, BlendKindsMixAsComputed) {
    enable(60, 0, 60, 0);
    struct Case {
        uint8_t prev, cur;
        float alpha;
        int32_t mode;
        int want;
    };
    // Red 0.1 (26) to 0.9 (230): linear mixes, change-adaptive snaps at 0.5;
    // a change of 0.05 (100 to 113) still cross-fades.
    const Case cases[] = {
        {26, 230, 0.25f, 0, 77},   {26, 230, 0.25f, 1, 26},  {26, 230, 0.49f, 1, 26},
        {26, 230, 0.5f, 1, 230},   {26, 230, 0.75f, 1, 230}, {100, 113, 0.5f, 1, 107},
        {100, 113, 0.25f, 1, 103},
    };
    for (const Case& c : cases) {
        const GLuint prev = solid_texture(c.prev, 0, 0), cur = solid_texture(c.cur, 0, 0);
        s_reds.clear();
        interp_present_pair(prev, cur, c.alpha, c.mode);
        ASSERT_EQ(s_reds.size(), 1u);
        EXPECT_NEAR(s_reds[0], c.want, 1) << int(c.prev) << "->" << int(c.cur) << " at " << c.alpha;
        const GLuint both[2] = {prev, cur};
        glDeleteTextures(2, both);
    }
}

TEST_F(GlInterpTest, IntervalsPresentOnTheHostGridAndPaceTheGuest) {
    const int white = surface_white();
    enable(120, 0, 60, 0);
    // A black frame, then the top half white: two pictures per window at
    // factors 0.5 and 1 of the new frame.
    GL_BACKEND.fill_rect(0, 0, 320, 240, 0);
    gl_renderer_present_vram(0, 0, 320, 240, 0, 1);
    ASSERT_EQ(s_reds.size(), 2u);
    const uint64_t start = s_clock;
    s_reds.clear();
    GL_BACKEND.fill_rect(0, 0, 320, 120, 0x7FFF);
    gl_renderer_present_vram(0, 0, 320, 240, 0, 1);
    expect_reds({0.5, 1.0}, white);
    EXPECT_NEAR(static_cast<double>(s_clock - start), 1e6 / 60, 1.0);  // the guest waits out its frame
    // An unchanged frame is presented again (the renderer owns the cadence).
    s_reds.clear();
    gl_renderer_present_vram(0, 0, 320, 240, 0, 1);
    expect_reds({1.0, 1.0}, white);

    // Hold kind: the current capture, factor 1 throughout.
    enable(120, 0, 60, 2);
    black_then_white();
    expect_reds({0, 0, 1, 1}, white);

    // Equal rates: one picture per window, at its end, showing the new frame.
    enable(60, 0, 60, 0);
    black_then_white();
    expect_reds({0, 1}, white);
}

TEST_F(GlInterpTest, FlipAwareSourceSpreadsTheBlendOverAThirtyHertzFrame) {
    const int white = surface_white();
    enable(120, 0, 60, 0);
    gl_renderer_set_interpolation_source(1);
    // A game at 30 frames/s: a new picture every second blank.
    const uint16_t colours[] = {0, 0x7FFF, 0, 0x7FFF};
    for (uint16_t colour : colours) {
        s_reds.clear();
        GL_BACKEND.fill_rect(0, 0, 320, 240, colour);
        gl_renderer_present_vram(0, 0, 320, 240, 0, 1);
        gl_renderer_present_vram(0, 0, 320, 240, 0, 1);
    }
    int32_t cadence = 0;
    uint64_t captures = 0, duplicates = 0;
    gl_renderer_interpolation_source_diag(nullptr, &cadence, &captures, &duplicates);
    EXPECT_EQ(cadence, 2);
    EXPECT_GE(duplicates, 4u);
    // Black to white across both blanks: 0.25, 0.5, then 0.75, 1.
    expect_reds({0.25, 0.5, 0.75, 1.0}, white);
}

}  // namespace
