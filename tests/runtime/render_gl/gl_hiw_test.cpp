// The deferred draw queue and the high-resolution window tiles: making,
// merging and refusing tiles with their lines, replays into tiles (blend and
// mask state as queued), pictures drawn through tiles against the full
// surface at the same scale, and the capture size of the window mode on the
// suite's 64 x 64 window.
#include <gtest/gtest.h>

#include <cstdlib>
#include <string>
#include <vector>

#include "gl_fixture.h"
#include "golden_harness.h"
#include "runtime/gpu/gpu_renderer.h"
#include "runtime/render_gl/gl_api.h"
#include "runtime/render_gl/gl_flat.h"
#include "runtime/render_gl/gl_hiw.h"
#include "runtime/render_gl/gl_present.h"
#include "runtime/render_gl/gl_renderer.h"
#include "runtime/render_gl/gl_state.h"

namespace {

constexpr uint64_t kMiB = 1ull << 20;

class GlHiwTest : public GlContextTest {
  protected:
    // A context in the window mode at scale n (VRAM at 1x).
    static bool window_context(int n) {
        setenv("PSX_GL_HIRES_WINDOW", "1", 1);
        const bool ok = gl_fixture_rescale(n);
        unsetenv("PSX_GL_HIRES_WINDOW");
        return ok && s_hiw == 1 && s_hr_scale == 1 && s_out_scale == n;
    }
    void TearDown() override {
        if (s_hiw || s_out_scale != 1) {
            EXPECT_TRUE(gl_fixture_rescale(1));
        }
        GlContextTest::TearDown();
    }
};

std::string tiles_text() {
    std::string t;
    for (int i = 0; i < s_hiw_n; ++i)
        t += "[" + std::to_string(s_hiw_t[i].x0) + "," + std::to_string(s_hiw_t[i].x1) + ")";
    return t;
}

TEST_F(GlHiwTest, WindowModeKeepsVramAtOneTimes) {
    ASSERT_TRUE(window_context(2));
    EXPECT_EQ(s_hiw_n, 0);
    setenv("PSX_GL_HIRES_WINDOW", "0", 1);
    ASSERT_TRUE(gl_fixture_rescale(2));
    unsetenv("PSX_GL_HIRES_WINDOW");
    EXPECT_EQ(s_hiw, 0);
    EXPECT_EQ(s_hr_scale, 2);
}

// Each row starts from no tiles: ranges asked in turn, limits, and the
// tiles that result.
TEST_F(GlHiwTest, TilesAreAlignedMergedOrKeptApart) {
    ASSERT_TRUE(window_context(2));
    const int32_t max_dim = s_gl_max_dim;
    const uint64_t budget = s_vram_budget;
    const struct {
        const char* what;
        std::vector<std::pair<int, int>> ranges;
        int32_t max_dim;
        uint64_t budget;
        const char* tiles;
    } cases[] = {
        {"first range", {{0, 320}}, 0, 0, "[0,320)"},
        {"aligned to 64", {{10, 300}}, 0, 0, "[0,320)"},
        {"neighbour merges", {{0, 320}, {320, 640}}, 0, 0, "[0,640)"},
        {"inside an existing tile", {{0, 640}, {100, 200}}, 0, 0, "[0,640)"},
        {"GPU limit keeps them apart", {{0, 320}, {320, 640}}, 1024, 0, "[0,320)[320,640)"},
        {"budget keeps them apart", {{0, 64}, {512, 576}}, 0, 4 * kMiB, "[0,64)[512,576)"},
        {"budget refuses the second", {{0, 320}, {320, 640}}, 0, 8 * kMiB, "[0,320)"},
        {"overlap merges only what it touches",
         {{0, 64}, {512, 576}, {0, 128}}, 0, 3 * kMiB, "[512,576)[0,128)"},
        {"four apart, a fifth refused (kept for the check below)",
         {{0, 64}, {320, 384}, {640, 704}, {960, 1024}, {128, 192}},
         0,
         4 * kMiB,
         "[0,64)[320,384)[640,704)[960,1024)"},
    };
    std::vector<std::string> got;
    testing::internal::CaptureStdout();
    for (const auto& c : cases) {
        hiw_free_tiles();
        s_gl_max_dim = c.max_dim;
        s_vram_budget = c.budget;
        for (const auto& r : c.ranges) hiw_ensure(r.first, r.second);
        got.push_back(tiles_text());
    }
    testing::internal::GetCapturedStdout();
    for (size_t i = 0; i < got.size(); ++i) EXPECT_EQ(got[i], cases[i].tiles) << cases[i].what;
    // Four tiles apart; a fifth range is taken when the union of all fits.
    s_vram_budget = 0;
    testing::internal::CaptureStdout();
    const bool joined = hiw_ensure(128, 192) != nullptr;
    testing::internal::GetCapturedStdout();
    EXPECT_TRUE(joined);
    EXPECT_EQ(tiles_text(), "[0,1024)");
    hiw_free_tiles();
    s_gl_max_dim = max_dim;
    s_vram_budget = budget;
}

TEST_F(GlHiwTest, CreationAndRefusalLines) {
    ASSERT_TRUE(window_context(2));
    s_vram_budget = 8 * kMiB;
    testing::internal::CaptureStdout();
    const bool first = hiw_ensure(0, 320) != nullptr;
    const bool second = hiw_ensure(320, 640) != nullptr;
    const bool third = hiw_ensure(320, 700) != nullptr;  // refused again, printed once
    const std::string out = testing::internal::GetCapturedStdout();
    EXPECT_TRUE(first);
    EXPECT_FALSE(second);
    EXPECT_FALSE(third);
    const std::string expected =
        "quelvaron: GL high-resolution window x=[0,320) at 2x: 640x1024 (5 MiB; 1 tile)\n"
        "quelvaron: GL high-resolution window [320,640) at 2x does not fit beside 1 tile (GPU limit " +
        std::to_string(s_gl_max_dim) + ", 8 MiB budget); that display presents at 1x\n";
    EXPECT_EQ(out, expected);
    // Out-of-range columns are clamped; an empty range makes nothing.
    EXPECT_EQ(hiw_ensure(1024, 2000), nullptr);
    EXPECT_EQ(hiw_ensure(-64, 0), nullptr);
    EXPECT_EQ(s_hiw_n, 1);
}

TEST_F(GlHiwTest, TileSizesAreSixtyFourBit) {
    EXPECT_EQ(hiw_tile_bytes(0, 320, 2), 10485760ull / 2);
    EXPECT_EQ(hiw_tile_bytes(0, 1024, 32), 1024ull * 32 * 512 * 32 * 8);
    EXPECT_EQ(hiw_tile_bytes(0, 64, 0), 64ull * 512 * 8);  // scale taken as at least 1
}

// One quad of an untextured command over columns 0..31, rows 0..31.
void queue_quad(int blend, int mask_set, float r, float g, float b) {
    const GlFlatVertex q[6] = {{0, 0, r, g, b, 0}, {32, 0, r, g, b, 0}, {0, 32, r, g, b, 0},
                               {32, 0, r, g, b, 0}, {0, 32, r, g, b, 0}, {32, 32, r, g, b, 0}};
    HiwCmd* c = hiw_enqueue(2, q, 6, 6);
    ASSERT_NE(c, nullptr);
    c->blend = static_cast<int8_t>(blend);
    c->mask_set = static_cast<uint8_t>(mask_set);
}

// Replays keep what held when the command was queued: opaque commands draw
// without blending, and check-mask stays on after the guest turned it off.
TEST_F(GlHiwTest, ReplaysKeepTheQueuedBlendAndMaskState) {
    ASSERT_TRUE(window_context(2));
    testing::internal::CaptureStdout();
    const HiwTile* t = hiw_ensure(0, 64);
    testing::internal::GetCapturedStdout();
    ASSERT_NE(t, nullptr);
    const GLuint fbo = t->fbo;
    const int saved_area[4] = {s_area_x1, s_area_y1, s_area_x2, s_area_y2};
    s_area_x1 = s_area_y1 = 0;
    s_area_x2 = 1023;
    s_area_y2 = 511;
    const struct {
        const char* what;
        int fill_mask, blend, check;
        bool red_kept, blue_drawn;  // at (10, 10) after the drain
    } cases[] = {
        {"opaque draws without blending", 0, -1, 0, false, true},
        {"additive adds", 0, 1, 0, true, true},
        {"check-mask protects masked pixels", 1, -1, 1, true, false},
    };
    for (const auto& c : cases) {
        // Red at 128/255 with the mask bit as given.
        hiw_clear_rect(0, 0, 64, 64, 128.0f / 255.0f, 0.0f, 0.0f, c.fill_mask);
        s_mask_check = c.check;
        queue_quad(c.blend, 1, 0.0f, 0.0f, 1.0f);  // blue at full
        s_mask_check = 0;  // the guest turns it off before the drain
        ASSERT_EQ(hiw_queue_pending(), 1);
        hiw_drain();
        EXPECT_EQ(hiw_queue_pending(), 0);
        const uint32_t px = gl_fixture_pixel(fbo, 20, 20);  // B, G, R, A from the low byte
        EXPECT_EQ((px >> 16) & 0xFF, c.red_kept ? 128u : 0u) << c.what;
        if (c.blue_drawn)
            EXPECT_GE(px & 0xFF, 0xF0u) << c.what;
        else
            EXPECT_EQ(px & 0xFF, 0u) << c.what;
        EXPECT_EQ(gl_fixture_stencil(fbo, 20, 20) & 1, 1) << c.what;
    }
    s_area_x1 = saved_area[0];
    s_area_y1 = saved_area[1];
    s_area_x2 = saved_area[2];
    s_area_y2 = saved_area[3];
}

// A drain enters each tile once, whatever the number of commands.
TEST_F(GlHiwTest, ATileIsBoundOncePerDrain) {
    ASSERT_TRUE(window_context(2));
    s_vram_budget = 4 * kMiB;  // two tiles apart rather than one over both
    testing::internal::CaptureStdout();
    const bool made = hiw_ensure(0, 64) && hiw_ensure(512, 576);
    testing::internal::GetCapturedStdout();
    ASSERT_TRUE(made);
    ASSERT_EQ(s_hiw_n, 2);
    s_area_x1 = s_area_y1 = 0;
    s_area_x2 = 1023;
    s_area_y2 = 511;
    for (int i = 0; i < 5; ++i) queue_quad(-1, 0, 1.0f, 1.0f, 1.0f);
    const uint64_t binds = gl_api_fb_binds(), draws = gl_api_draw_calls(), drains = s_hq_flushes;
    hiw_drain();
    // Both tiles take every command (the drawing area spans both); one bind
    // per tile, then the closing bind of framebuffer 0.
    EXPECT_EQ(gl_api_fb_binds() - binds, 3u);
    EXPECT_EQ(gl_api_draw_calls() - draws, 10u);
    EXPECT_EQ(s_hq_flushes - drains, 1u);
}

// A present asks for a tile over the shown columns; with none to be had it
// presents from the 1x surface.
TEST_F(GlHiwTest, PresentShowsTheDisplayedColumnsFromATile) {
    ASSERT_TRUE(window_context(2));
    GL_BACKEND.fill_rect(0, 0, 1024, 512, 0x001F);
    testing::internal::CaptureStdout();
    gl_renderer_present_vram(10, 0, 300, 240, 0, 1);
    s_vram_budget = 1;  // nothing more fits
    gl_renderer_present_vram(640, 0, 320, 240, 0, 1);
    const std::string out = testing::internal::GetCapturedStdout();
    EXPECT_EQ(tiles_text(), "[0,320)");
    EXPECT_NE(out.find("window x=[0,320) at 2x: 640x1024"), std::string::npos) << out;
    EXPECT_NE(out.find("window [640,960) at 2x does not fit beside 1 tile"), std::string::npos) << out;
    // The tile took the 1x content it was made from.
    EXPECT_EQ(gl_fixture_pixel(s_hiw_t[0].fbo, 100, 100) & 0x00FFFFFFu, 0x00F80000u);
}

// The pixels of a full-VRAM picture at scale n: the full surface, or in the
// window mode one tile over all of VRAM.
std::vector<uint32_t> scene_at(const char* scene, int n, bool window) {
    std::vector<uint32_t> px(static_cast<size_t>(1024 * n) * 512 * n);
    testing::internal::CaptureStdout();
    if (window && !hiw_ensure(0, 1024)) ADD_FAILURE() << "no tile";
    gl_fixture_run_golden_scene(scene);
    testing::internal::GetCapturedStdout();
    int w = 0, h = 0;
    EXPECT_EQ(gl_renderer_read_display_hires(0, 0, 1024, 512, px.data(), static_cast<int>(px.size()), &w, &h),
              static_cast<int>(px.size()))
        << scene;
    return px;
}

// Everything the guest draws, uploads, copies and fills reaches the tile:
// the window mode's tile holds the picture the full surface holds at the
// same scale.
TEST_F(GlHiwTest, TilesHoldWhatTheFullSurfaceHolds) {
    for (int n : {2, 4}) {
        for (const char* scene : {"all_primitives", "interlaced"}) {
            setenv("PSX_GL_HIRES_WINDOW", "0", 1);
            ASSERT_TRUE(gl_fixture_rescale(n));
            unsetenv("PSX_GL_HIRES_WINDOW");
            const std::vector<uint32_t> full = scene_at(scene, n, false);
            ASSERT_TRUE(window_context(n));
            const uint64_t queued = s_hq_cmds;
            const std::vector<uint32_t> tiled = scene_at(scene, n, true);
            EXPECT_GT(s_hq_cmds, queued) << scene;
            size_t differ = 0;
            for (size_t i = 0; i < full.size(); ++i) differ += full[i] != tiled[i];
            EXPECT_EQ(differ, 0u) << scene << " at " << n << "x";
        }
    }
}

TEST_F(GlHiwTest, CaptureNeverExceedsTheWindowInWindowMode) {
    const int32_t saved_hiw = s_hiw, saved_num = s_aspect_num, saved_den = s_aspect_den;
    s_aspect_num = 16;
    s_aspect_den = 9;
    const struct {
        int hiw, w, h, four_three, out_w, out_h;
    } cases[] = {
        {0, 960, 720, 1, 960, 720},  // mode off: as asked
        {1, 960, 720, 1, 64, 48},    // 4:3 fit of the window
        {1, 960, 720, 0, 64, 36},    // presentation aspect
        {1, 32, 24, 1, 32, 24},      // already smaller than the fit
    };
    for (const auto& c : cases) {
        s_hiw = c.hiw;
        int w = 0, h = 0;
        hiw_capture_size(c.w, c.h, c.four_three, &w, &h);
        EXPECT_EQ(w, c.out_w) << c.hiw << " " << c.w << " " << c.four_three;
        EXPECT_EQ(h, c.out_h) << c.hiw << " " << c.w << " " << c.four_three;
    }
    s_hiw = saved_hiw;
    s_aspect_num = saved_num;
    s_aspect_den = saved_den;
}

}  // namespace
