// The session's renderer choice, video options and front-end: headless,
// hidden OpenGL validation, SDL failures and a window whose SDL software
// presenter shows the GPU's display area.
#include <SDL3/SDL.h>
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "fakes/host/fake_clock.h"
#include "fakes/host/fake_frame_neighbours.h"
#include "host/command_line.h"
#include "host/config_layer/host_config_state.h"
#include "host/frame/present_cadence.h"
#include "host/frame/present_step.h"
#include "host/frame/software_present.h"
#include "host/host_refusal.h"
#include "host/process_state/process_state.h"
#include "host/session/video_setup.h"
#include "host/start_refusal.h"
#include "host/test_support.h"
#include "host/video/dynamic_resolution.h"
#include "host/video/internal_resolution.h"
#include "platform/plat_env.h"
#include "runtime/execution/dispatch_bookkeeping.h"
#include "runtime/gpu/gpu.h"
#include "runtime/machine/gte/pgxp.h"
#include "runtime/gpu/gpu_display.h"
#include "runtime/gpu/gpu_gp0.h"
#include "runtime/gpu/gpu_renderer.h"
#include "runtime/include/gpu_backend.h"
#include "runtime/render_gl/gl_dynres.h"
#include "runtime/render_gl/gl_renderer.h"

namespace {

// Result of one captured call: the callable's return value beside the text it wrote to each
// stream. Wrappers around void functions return 0, so rc carries no meaning for those.
struct Output {
    int rc;
    std::string out, err;
};

// Runs fn with stdout and stderr redirected. The first two flushes push out text still buffered
// from earlier, which would otherwise land in this capture. GoogleTest allows one capture per
// stream at a time, so fn must not call capture itself.
template <typename Fn>
Output capture(Fn fn) {
    std::fflush(stdout);
    std::fflush(stderr);
    testing::internal::CaptureStdout();
    testing::internal::CaptureStderr();
    Output o{};
    o.rc = fn();
    // What fn left in the stdio buffers has to reach the redirected streams before they are read
    // back, or the compared text would lack its tail.
    std::fflush(stdout);
    std::fflush(stderr);
    o.err = testing::internal::GetCapturedStderr();
    o.out = testing::internal::GetCapturedStdout();
    return o;
}

// Offscreen by default; a run under Xvfb keeps SDL_VIDEO_DRIVER=x11.
std::string video_driver() {
    const char* d = std::getenv("SDL_VIDEO_DRIVER");
    // Any other value, "wayland" for example, also becomes "offscreen". The null test comes first
    // because a std::string cannot be built from a null pointer.
    return d && std::string(d) == "x11" ? "x11" : "offscreen";
}

class VideoSetup : public testing::Test {
  protected:
    // As a member this is built before SetUp and destroyed after TearDown, so both run under these
    // entries. Tests that need other values stack a ScopedEnv of their own on top.
    ScopedEnv env_{{"PSX_PRESENT_THREAD_SLOTS", std::nullopt},
                   {"PSX_RENDER_THREAD_FRAMES", std::nullopt},
                   {"PSX_SCANLINE_STRENGTH", std::nullopt},
                   {"PSX_FRAME_GEN_METHOD", std::nullopt},
                   {"PSX_AA_MODE", std::nullopt},
                   {"SDL_VIDEO_DRIVER", video_driver()}};
    // Passed to the session calls. GoogleTest builds a new fixture for each test, so a change such
    // as netplay.enabled lasts for the rest of one test and no longer.
    HostStartupOptions o_;
    // The session keeps its choices in globals that outlive a test, so they are put back to known
    // values here. WindowAndRendererFailuresRefuseVideoInit also calls this by hand between its
    // cases.
    void SetUp() override {
        fake_frame_reset();
        reset_host_flags();
        present_cadence_reset_for_tests();
        g_video_renderer = 0;
        g_video_aa = true;
        g_video_scale = 1;
        g_video_win_w = 640;
        g_video_aspect_num = 4;
        g_video_aspect_den = 3;
        g_present_thread_slots = 3;
        g_render_thread_frames = 2;
        g_video_scanline_strength = 0.5f;
        g_video_post_aa = 0;
        s_netplay_sim_native_scale = s_netplay_gl_present = s_netplay_sw_gpu_locked = 0;
    }
    // The front-end is released before SDL_Quit, because the window and the renderer belong to SDL
    // and would be gone afterwards. Back end 0 is selected last so that a test that chose OpenGL
    // does not pass it on.
    void TearDown() override {
        host_frontend_release();
        SDL_Quit();
        reset_host_flags();
        gr_set_backend(0);
    }
};

// A 320 x 240 display with a red, a green and a blue fill.
void draw_three_fills() {
    // Display mode 1 is 320 pixels wide, 240 lines, NTSC. The display start is not written here:
    // the fills at VRAM 0,0 show at the picture's top left as long as that start is 0.
    gpu_write_gp1(0x08000001u);
    // The horizontal range runs from 0x260 to 0xC60, which is 2560 video clocks; at 8 clocks per
    // pixel in this mode that gives 320 pixels.
    gpu_write_gp1(0x06000000u | 0x260u | (0xC60u << 12));
    gpu_write_gp1(0x07000000u | 16u | (256u << 10));
    // A parameter of 0 switches the display on; 1 would blank it.
    gpu_write_gp1(0x03000000u);
    // Three words per fill: command with a blue-green-red colour, then y << 16 | x, then height <<
    // 16 | width. Red covers the top left 160 x 120, green starts at x = 0xA0 = 160, and blue
    // fills the full width from y = 0x78 = 120.
    const uint32_t fills[][3] = {{0x02000000u | 0x0000FFu, 0x00000000u, (120u << 16) | 160u},
                                 {0x02000000u | 0x00FF00u, 0x000000A0u, (120u << 16) | 160u},
                                 {0x02000000u | 0xFF0000u, 0x00780000u, (120u << 16) | 320u}};
    for (const auto& f : fills)
        for (uint32_t w : f) gpu_write_gp0(w);
}

// The renderer choice returns -1 to let the session go on and 1 to stop it. Standard output is
// compared whole, so an extra line fails a case as much as a wrong one.
TEST_F(VideoSetup, RendererChoiceLines) {
    struct Case {
        int32_t renderer;
        int headless, headless_gl, netplay;
        const char* line;
        int32_t backend_after;
    };
    // The first case logs OpenGL yet leaves back end 0, since plain headless has no context. The
    // third asks for renderer 0 and still ends on back end 1, because the hidden-context flag
    // decides. The netplay case must stay last: the checks after the loop read what it left
    // behind.
    const Case cases[] = {
        {1, 1, 0, 0, "quelvaron: renderer backend requested: opengl (headless)\n", 0},
        {0, 1, 0, 0, "quelvaron: renderer backend requested: software\n", 0},
        {0, 1, 1, 0, "quelvaron: renderer backend requested: opengl (hidden context)\n", 1},
        {2, 0, 0, 1,
         "quelvaron: netplay — Vulkan present not yet CPU-auth; using software window (was vulkan)\n"
         "quelvaron: renderer backend requested: software (netplay sim)\n",
         0},
    };
    for (const Case& c : cases) {
        g_video_renderer = c.renderer;
        g_headless = c.headless;
        g_headless_opengl = c.headless_gl;
        o_.netplay.enabled = c.netplay;
        const Output r = capture([&] { return host_session_renderer_choice(&o_); });
        EXPECT_EQ(r.rc, -1);
        EXPECT_EQ(r.out, c.line);
        EXPECT_EQ(gr_backend(), c.backend_after) << c.line;
    }
    EXPECT_EQ(g_video_renderer, 0) << "netplay switched Vulkan to software";
    EXPECT_EQ(s_netplay_sim_native_scale, 1);

    // Netplay is still enabled from the last case, and the fake now disallows the renderer, so the
    // choice stops with 1 and explains itself on stderr.
    fake_frame().renderer_allowed = 0;
    const Output refused = capture([&] { return host_session_renderer_choice(&o_); });
    EXPECT_EQ(refused.rc, 1);
    EXPECT_EQ(refused.err,
              "quelvaron: this title's netplay profile requires OpenGL retained textures; select the OpenGL "
              "renderer\n");
}

// Values out of range or not understood must not reach the globals. The second half stacks new
// variables over the first set and checks that good values are taken.
TEST_F(VideoSetup, EnvironmentOptions) {
    ScopedEnv env{{"PSX_PRESENT_THREAD_SLOTS", "0"},
                  {"PSX_RENDER_THREAD_FRAMES", "-4"},
                  {"PSX_SCANLINE_STRENGTH", "1.5"},
                  {"PSX_FRAME_GEN_METHOD", ""},
                  {"PSX_AA_MODE", "smaa"}};
    // 7 and 5 differ from the expected 3 and 2, so reading 3 and 2 afterwards proves that the call
    // wrote them and did not just leave the globals alone.
    g_present_thread_slots = 7;
    g_render_thread_frames = 5;
    Output r = capture([&] {
        host_session_video_options(&o_);
        return 0;
    });
    EXPECT_EQ(g_present_thread_slots, 3);
    EXPECT_EQ(g_render_thread_frames, 2);
    EXPECT_FLOAT_EQ(g_video_scanline_strength, 0.5f);
    EXPECT_EQ(g_video_post_aa, 0);
    EXPECT_NE(r.out.find("quelvaron: PSX_AA_MODE=smaa not understood (off, fxaa, fxaa_hq)\n"),
              std::string::npos);
    EXPECT_EQ(r.err.find("PSX_FRAME_GEN_METHOD"), std::string::npos) << "an empty text is silent";

    ScopedEnv again{
        {"PSX_FRAME_GEN_METHOD", "warp"}, {"PSX_AA_MODE", "fxaa_hq"}, {"PSX_SCANLINE_STRENGTH", "0.25"}};
    r = capture([&] {
        host_session_video_options(&o_);
        return 0;
    });
    EXPECT_NE(r.err.find("quelvaron: PSX_FRAME_GEN_METHOD=warp ignored (redraw|reprojection)\n"),
              std::string::npos);
    // "fxaa_hq" is stored as mode 2, while the unknown "smaa" above ended at 0.
    EXPECT_EQ(g_video_post_aa, 2);
    EXPECT_FLOAT_EQ(g_video_scanline_strength, 0.25f);
}

// A mod that asks for PGXP turns geometry correction and perspective
// texturing on unless the player chose them; a player's "off" stands.
TEST_F(VideoSetup, PlayersPgxpChoiceStandsOverTheModsRequest) {
    // chosen goes into both player flags, want is the expected value of both options. With no
    // choice made the request raises them from 0 to 1 and logs a line; with a choice made they
    // stay at 0 and nothing is logged.
    const struct {
        int32_t chosen;
        int32_t want;
        const char* line;
    } cases[] = {{0, 1, "quelvaron: geometry correction on, perspective texturing on"}, {1, 0, nullptr}};
    for (const auto& c : cases) {
        g_video_geometry_correction = g_video_perspective_texturing = 0;
        g_player_geometry_set = g_player_texture_set = c.chosen;
        // The request has to be in place before the options are applied, as that call is what
        // weighs it against the player's choice.
        pgxp_mod_request(1, 0, 0);
        const Output r = capture([&] {
            host_session_video_options(&o_);
            return 0;
        });
        EXPECT_EQ(g_video_geometry_correction, c.want) << c.chosen;
        EXPECT_EQ(g_video_perspective_texturing, c.want) << c.chosen;
        // Compares two yes/no answers, so the message must be there when a line is expected and
        // absent when none is.
        EXPECT_EQ(r.out.find("geometry correction") != std::string::npos, c.line != nullptr) << r.out;
        if (c.line) EXPECT_NE(r.out.find(c.line), std::string::npos) << r.out;
    }
    // Withdraws the request and both choices, so that later tests in the process start without
    // them.
    g_player_geometry_set = g_player_texture_set = 0;
    g_video_geometry_correction = g_video_perspective_texturing = 0;
    pgxp_mod_request(0, 0, 0);
}

// What a scene leaves on the OpenGL back end: the GPU copy of VRAM and the
// textured batches it took.
struct SceneResult {
    std::vector<uint16_t> vram;
    uint64_t batches = 0;
    // Either field can tell two runs apart. The texture window scene needs this: its picture is
    // plain white in both runs, and the batch count is what differs.
    bool operator==(const SceneResult&) const = default;
};

using Scene = void (*)(const GpuRenderBackend* b);

// A Gouraud triangle with the dither bit of its draw mode set.
void dithered_gouraud(const GpuRenderBackend* b) {
    // The corners are near black, magenta and green, so the colours between them fall between
    // 5-bit steps, where dithering changes the rounding. The bit is cleared afterwards so that it
    // is not left set for the next draw.
    b->set_dither(1);
    b->draw_gouraud_triangle(0, 0, 0x0421, 60, 0, 0x7C1F, 0, 40, 0x03E0);
    b->set_dither(0);
}

// Mode 3 (B + F/4) of red 3 over red 15: 15 + 3 / 4 on the console's 5-bit
// steps is 15. On the k / 31 basis the background is 15 x 255 / 31 = 123
// and 123 + 24 / 4 = 129 packs to 16.
void quarter_red_over_red(const GpuRenderBackend* b) {
    b->fill_rect(0, 0, 16, 16, 0x000F);
    // Blending is switched on after the opaque background is down and off again at the end, so
    // that it affects the second rectangle alone.
    b->set_semi_transparency(1, 3);
    b->draw_flat_rect(0, 0, 16, 16, 0x0003);
    b->set_semi_transparency(0, 0);
}

// A precise (3D) triangle showing a 64-texel checker of 1-texel squares
// shrunk onto 8 pixels.
void minified_checker(const GpuRenderBackend* b) {
    std::vector<uint16_t> checker(64 * 64);
    // The lowest bit of i is the column's and that of i >> 6 the row's, so their XOR alternates
    // both ways: i = 1 gives 1, white; i = 65, one row down and one column in, gives 0, dark. Dark
    // is 0x0001 because a texel of 0 is transparent on this GPU.
    for (int i = 0; i < 64 * 64; ++i) checker[i] = ((i ^ (i >> 6)) & 1) ? 0x7FFF : 0x0001;
    b->vram_transfer_in(640, 0, 64, 64, checker.data());
    // The precise corners are the same three points in 16.16 fixed point, 8 << 16 being 8.0, and
    // must be set before the draw they belong to.
    b->set_precise_triangle(1, 0, 0, 8 << 16, 0, 0, 8 << 16);
    // Texture coordinates run to 63 over 8 pixels, about 8 texels a pixel: a single sample lands
    // on white or dark, while a smaller level averages them. The page word is 640 / 64 = 10 for
    // the column and 2 in bits 7 and 8 for 15-bit direct colour, so no palette is read.
    b->draw_textured_triangle(0, 0, 0, 0, 8, 0, 63, 0, 0, 8, 0, 63, 0, 0, (640 / 64) | (2u << 7));
}

// Sprites whose texture window changes between them.
void window_changes(const GpuRenderBackend* b) {
    std::vector<uint16_t> texels(16 * 16, 0x7FFF);
    b->vram_transfer_in(640, 0, 16, 16, texels.data());
    for (int i = 0; i < 8; ++i) {
        // Alternates between no window and a horizontal mask of 0x1F, which folds u onto 0 to 7.
        // The texels there are white as well, so the picture stays the same and the changes show
        // up as extra batches.
        b->set_texture_window(i & 1 ? 0x1Fu : 0u);
        b->draw_textured_rect(i * 16, 100, 16, 16, 0, 0, 0, 0, (640 / 64) | (2u << 7));
    }
    b->set_texture_window(0);
}

// Draws one scene on a freshly initialised GPU and reads the result back from the renderer. It
// needs a live OpenGL context, so the front-end must have come up first.
SceneResult draw_on_opengl(Scene scene) {
    gpu_init();
    const GpuRenderBackend* b = gl_backend_get();
    // The limits are inclusive, so this covers all 1024 x 512 pixels of VRAM and clips nothing.
    b->set_draw_area(0, 0, 1023, 511);
    uint64_t reasons[8];
    // The batch count is a running total, so the scene's share is the difference between two
    // readings. The second follows the read-back, so that a batch still waiting until then would
    // be counted too.
    const uint64_t before = gl_renderer_batch_diag(reasons);
    scene(b);
    SceneResult r;
    r.vram.resize(1024 * 512);
    gl_renderer_fbo_peek(0, 0, 1024, 512, r.vram.data());
    r.batches = gl_renderer_batch_diag(reasons) - before;
    return r;
}

// Each look option reaches the OpenGL rasteriser from the environment and
// from the title's (or the player's) value in the host's variables, and
// changes what a scene draws.
TEST_F(VideoSetup, LookOptionsReachTheOpenGlRasteriser) {
    g_headless = 1;
    g_headless_opengl = 1;
    // The choice selects the OpenGL back end, which the front-end then brings up, so the two calls
    // cannot be swapped.
    capture([&] { return host_session_renderer_choice(&o_); });
    const Output up = capture([&] { return host_session_front_end(&o_); });
    if (up.rc == 1) GTEST_SKIP() << "no OpenGL context here: " << up.err;
    struct Case {
        // title_value points at the global that holds the same option, or is null where a case has
        // no such global; title_choice is the number that matches the variable's text.
        const char* var;
        const char* value;
        int32_t* title_value;  // the same choice made by game.toml or settings.toml
        int32_t title_choice;
        Scene scene;
    };
    // Each value is the opposite of the default set in session_options, 0 against 1 for dithering
    // for example, so applying it must change the result.
    const Case cases[] = {
        {"PSX_DITHERING", "0", &g_video_dithering, 0, dithered_gouraud},
        {"PSX_ACCURATE_BLENDING", "0", &g_video_accurate_blending, 0, quarter_red_over_red},
        {"PSX_TEXTURE_LOD", "1", &g_video_texture_lod, 1, minified_checker},
        {"PSX_GL_TEXWIN_BATCH", "1", nullptr, 0, window_changes},
    };
    const char* const vars[] = {"PSX_DITHERING", "PSX_ACCURATE_BLENDING", "PSX_TEXTURE_LOD", "PSX_ANISO",
                                "PSX_GL_TEXWIN_BATCH"};
    // The title defaults, then the options as a session applies them.
    auto session_options = [&](const Case* env_case, const Case* title_case) {
        g_video_dithering = 1;
        g_video_accurate_blending = 1;
        g_video_texture_lod = 0;
        g_video_aniso = 4;
        // Batching has no host global in these cases, so its default is set on the renderer
        // itself.
        gl_renderer_set_texture_window_batching(0);
        if (title_case && title_case->title_value) *title_case->title_value = title_case->title_choice;
        // Clears what the previous run set. A run with a title value then has no variable to
        // override it.
        for (const char* v : vars) unsetenv(v);
        if (env_case) setenv(env_case->var, env_case->value, 1);
        // Readings of the environment are cached, so without this the options could be applied
        // from the previous run's variables.
        plat_env_reset_cache();
        capture([&] {
            host_session_video_options(&o_);
            return 0;
        });
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.var);
        // Three runs per case: defaults, the variable alone, the title's value alone. The first
        // two must differ and the last two must match in both pixels and batches.
        session_options(nullptr, nullptr);
        const SceneResult plain = draw_on_opengl(c.scene);
        session_options(&c, nullptr);
        const SceneResult from_env = draw_on_opengl(c.scene);
        EXPECT_FALSE(from_env == plain) << "the option changed nothing";
        if (c.title_value) {
            session_options(nullptr, &c);
            EXPECT_TRUE(draw_on_opengl(c.scene) == from_env) << "the title's value draws as the variable does";
        }
        if (c.scene == quarter_red_over_red) {
            // Index 5 * 1024 + 5 is pixel (5, 5), well inside the 16 x 16 square, and the low five
            // bits are its red.
            EXPECT_EQ(plain.vram[5 * 1024 + 5] & 31, 15) << "accurate blending: the console's 15 + 3 / 4";
            EXPECT_EQ(from_env.vram[5 * 1024 + 5] & 31, 16);
        }
        if (c.scene == window_changes) { EXPECT_LT(from_env.batches, plain.batches); }
    }
    session_options(nullptr, nullptr);
    unsetenv("PSX_ANISO");
    plat_env_reset_cache();
    // The renderer is shut down before TearDown releases the front-end and quits SDL, which it
    // draws through.
    gl_renderer_shutdown();
    g_gl_active = false;
}

// Plain headless must go on with -1 without touching SDL video: no window is made and the
// subsystem is not even initialised.
TEST_F(VideoSetup, HeadlessFrontEndOpensNothing) {
    g_headless = 1;
    const Output r = capture([&] { return host_session_front_end(&o_); });
    EXPECT_EQ(r.rc, -1);
    EXPECT_EQ(r.out, "quelvaron: headless frontend enabled\n");
    EXPECT_EQ(sdl_window, nullptr);
    EXPECT_EQ(SDL_WasInit(SDL_INIT_VIDEO), 0u);
}

// Validation is meant to prove OpenGL, so a failed context ends the session with 1 where a
// software fallback would hide the failure. Unlike the SDL failures below it leaves no start
// refusal, and the hidden window is gone again.
TEST_F(VideoSetup, HiddenOpenGlValidationRefusesTheFallback) {
    g_headless = 1;
    g_headless_opengl = 1;
    capture([&] { return host_session_renderer_choice(&o_); });
    fake_frame().gl_context_fails = true;
    const Output r = capture([&] { return host_session_front_end(&o_); });
    EXPECT_EQ(r.rc, 1);
    EXPECT_EQ(r.err, "quelvaron: hidden OpenGL validation unavailable; refusing fallback\n");
    EXPECT_EQ(s_headless_gl_window, nullptr);
    EXPECT_FALSE(g_gl_active);
    EXPECT_EQ(psx_start_refusal_kind(), nullptr) << "no refusal record";
}

// With an OpenGL driver on this machine the hidden context comes up and the
// session goes on headless on the OpenGL back end.
TEST_F(VideoSetup, HiddenOpenGlValidationRunsOnAWorkingContext) {
    g_headless = 1;
    g_headless_opengl = 1;
    capture([&] { return host_session_renderer_choice(&o_); });
    const Output r = capture([&] { return host_session_front_end(&o_); });
    // A refusal returns 1, as in the test above, so a machine without a usable driver skips the
    // remaining checks.
    if (r.rc == 1) GTEST_SKIP() << "no OpenGL context here: " << r.err;
    EXPECT_EQ(r.rc, -1);
    EXPECT_NE(r.out.find("quelvaron: hidden OpenGL headless enabled (backend=opengl hidden=1 audio=0 "
                         "controllers=0)\n"),
              std::string::npos)
        << r.out;
    EXPECT_TRUE(g_gl_active);
    gl_renderer_shutdown();
    g_gl_active = false;
}

// Dynamic resolution end to end on a real OpenGL context: the host's set-up
// finds the renderer's ceiling, and frames that run late through the host's
// tick make the frame-time controller step the renderer's scale down.
TEST_F(VideoSetup, DynamicResolutionStepsTheOpenGlScaleThroughTheHostTick) {
    g_headless = 1;
    g_headless_opengl = 1;
    g_video_renderer = 1;
    capture([&] { return host_session_renderer_choice(&o_); });
    // Set before the front-end comes up so that the renderer starts at 2x, which becomes the top
    // of the range "1x..2x".
    gr_set_scale(2);
    const Output up = capture([&] { return host_session_front_end(&o_); });
    if (up.rc == 1) GTEST_SKIP() << "no OpenGL context here: " << up.err;
    ASSERT_EQ(gl_renderer_hr_scale(), 2);
    host_resolution_reset();
    g_video_dynres = 1;
    // 240 lines is 1x of the native height, so one step down from 2x is possible and the
    // controller has nowhere lower to go.
    g_video_dynres_min_env = 240;  // the floor at the native 240 lines
    const Output set = capture([&] {
        // The window step comes before the context step, and there is no visible window to pass,
        // hence the null.
        host_resolution_window_open(nullptr);
        host_resolution_context_ready();
        return 0;
    });
    EXPECT_NE(set.out.find("quelvaron: dynamic resolution on: 1x..2x"), std::string::npos) << set.out;
    EXPECT_TRUE(dynres_enabled());
    // Time now moves when the loop adds to it, so the frame times do not depend on the speed of
    // the machine.
    ScopedFakeClock clock;
    fntrace_restore_game_started(1);
    draw_three_fills();
    g_frame_period_ms = kNtscFramePeriodMs;
    // Every frame 20 ms, all of it work: load 1.2 with late frames.
    for (int i = 0; i < 1200 && gl_renderer_hr_scale() == 2; ++i) {
        fake_clock().now_ns += 20'000'000ull;
        dynres_tick();
    }
    EXPECT_EQ(gl_renderer_hr_scale(), 1);
    char json[4096];
    psx_dynres_status_json(json, sizeof json);
    const std::string status = json;
    EXPECT_NE(status.find("\"level\":1,"), std::string::npos) << status;
    EXPECT_NE(status.find("\"downs\":1,"), std::string::npos) << status;
    EXPECT_NE(status.find("\"last_reason\":\"busy with late frames\""), std::string::npos) << status;
    EXPECT_NE(status.find("\"steps\":1,"), std::string::npos) << status;
    // The controller, the started flag and the resolution settings are process-wide, so they are
    // cleared before the renderer itself goes down.
    dynres_reset();
    fntrace_restore_game_started(0);
    g_video_dynres = 0;
    host_resolution_reset();
    gl_renderer_set_dynamic_resolution(0);
    gl_renderer_shutdown();
    g_gl_active = false;
}

TEST_F(VideoSetup, SdlStartFailureRefusesVideoInit) {
    // The unknown driver name makes SDL_Init fail. DISPLAY just has to be set, which keeps the
    // no-display hint out of the first half; no server needs to listen there.
    ScopedEnv bad{{"SDL_VIDEO_DRIVER", "no-such-driver"}, {"DISPLAY", ":99"}};
    const Output r = capture([&] { return host_session_front_end(&o_); });
    EXPECT_EQ(r.rc, 1);
    // Searching from position 0 makes this a starts-with test, as the rest of the line is SDL's
    // own wording.
    EXPECT_EQ(r.err.rfind("SDL_Init failed: ", 0), 0u) << r.err;
    EXPECT_EQ(r.err.find("no display"), std::string::npos) << "a display is named";
    ASSERT_NE(psx_start_refusal_kind(), nullptr);
    EXPECT_STREQ(psx_start_refusal_kind(), "video_init");

    // Without a display one line says how to run without one.
    ScopedEnv none{{"DISPLAY", std::nullopt}, {"WAYLAND_DISPLAY", std::nullopt}};
    // The bad driver name is still in force here, so SDL fails again and the missing display alone
    // accounts for the additional line.
    const Output headless = capture([&] { return host_session_front_end(&o_); });
    EXPECT_EQ(headless.rc, 1);
    EXPECT_NE(headless.err.find("\nquelvaron: no display (neither DISPLAY nor WAYLAND_DISPLAY is set): add "
                                "--headless to run without a window, with SDL_VIDEO_DRIVER=offscreen "
                                "SDL_AUDIO_DRIVER=dummy as scripts/run.sh does\n"),
              std::string::npos)
        << headless.err;
}

// Forces window and renderer creation to fail through the fake. A refusal must appear on stderr
// and in the JSON record, while one failed renderer attempt is recovered by a second.
TEST_F(VideoSetup, WindowAndRendererFailuresRefuseVideoInit) {
    struct Case {
        bool window;
        // How many creation attempts fail in a row: 2 uses up both attempts, 1 leaves the second
        // to succeed.
        int renderer_failures;
        int rc;
        const char* line;
        const char* text_start;
    };
    const Case cases[] = {
        {true, 0, 1, "SDL_CreateWindow failed: no window today\n",
         "The game window could not be created, so the game cannot start.\n\nSDL_CreateWindow: no window "
         "today"},
        {false, 2, 1, "SDL_CreateRenderer failed: no renderer today\n",
         "The picture output could not be created, so the game cannot start.\n\nSDL_CreateRenderer: no "
         "renderer "
         "today"},
        {false, 1, -1, "", ""},  // the second attempt succeeds
    };
    for (const Case& c : cases) {
        // Resets the fake's call counts and the globals for each case. The refusal record needs
        // its own reset, because the first refusal is kept and a later one would be ignored.
        SetUp();
        psx_start_refusal_reset();
        g_hidden_window = 1;
        fake_frame().fail_create_window = c.window;
        fake_frame().fail_create_renderer = c.renderer_failures;
        const Output r = capture([&] { return host_session_front_end(&o_); });
        EXPECT_EQ(r.rc, c.rc) << r.err;
        if (c.rc == -1) {
            EXPECT_EQ(fake_frame().create_renderer_calls, 2);
            EXPECT_EQ(psx_start_refusal_kind(), nullptr);
        } else {
            EXPECT_EQ(r.err, std::string(c.line) + "quelvaron: start refused (video_init)\n");
            ASSERT_NE(psx_start_refusal_kind(), nullptr);
            EXPECT_STREQ(psx_start_refusal_kind(), "video_init");
            char json[1024];
            psx_start_refusal_json(json, sizeof json);
            EXPECT_NE(std::string(json).find("Game window could not be opened"), std::string::npos) << json;
            // The record is JSON, where a line break is written as a backslash and an n, so the
            // expected text is converted the same way before the search.
            std::string escaped;
            for (const char* p = c.text_start; *p; ++p)
                escaped += *p == '\n' ? std::string("\\n") : std::string(1, *p);
            EXPECT_NE(std::string(json).find(escaped), std::string::npos) << json;
        }
        // Closes what this case opened, so that the next one creates its own window and renderer.
        host_frontend_release();
    }
}

TEST_F(VideoSetup, HiddenWindowIsCreatedHiddenWithFullscreenOff) {
    g_hidden_window = 1;
    g_fullscreen = 1;
    g_video_scale = 3;  // a configured scale the software back end does not draw at
    const Output r = capture([&] { return host_session_front_end(&o_); });
    ASSERT_EQ(r.rc, -1) << r.err;
    ASSERT_NE(sdl_window, nullptr);
    EXPECT_NE(SDL_GetWindowFlags(sdl_window) & SDL_WINDOW_HIDDEN, 0u);
    EXPECT_EQ(g_fullscreen, 0);
    EXPECT_NE(sdl_renderer, nullptr);
    // Room for 640 x 576 = 368640 pixels, the full height of an interlaced PAL picture, even
    // though the window itself is smaller.
    EXPECT_GE(sdl_pixel_buf_capacity, size_t{640} * 576);
    // The configured 3 must be replaced by the scale in use, since sizes computed from it would
    // not fit the picture delivered.
    EXPECT_EQ(g_video_scale, gr_scale()) << "the picture's scale follows the back end";
    EXPECT_EQ(g_logical_w, 640);
}

// A configured render scale of 2 reaches the software back end at session
// start, and the presenter shows the back end's 2x picture: each display
// pixel a 2 x 2 block of the 640 x 480 image.
TEST_F(VideoSetup, SoftwareSessionAtScaleTwoPresentsTheDoubledPicture) {
    g_hidden_window = 1;
    g_video_aa = false;
    g_title_scale = 2;
    g_title_resolution[0] = g_title_resolution[1] = 0;
    gpu_init();
    // Applying the options hands the scale to the back end; the front-end then takes it over, so
    // this call has to come first.
    capture([&] {
        host_session_video_options(&o_);
        return 0;
    });
    ASSERT_EQ(gr_scale(), 2);
    ASSERT_EQ(capture([&] { return host_session_front_end(&o_); }).rc, -1);
    EXPECT_EQ(g_video_scale, 2);
    // The 640 wide window size times the scale of 2.
    EXPECT_EQ(g_logical_w, 1280);
    draw_three_fills();
    host_present_frame();
    GpuDisplayInfo info{};
    gpu_get_display_info(&info);
    ASSERT_EQ(info.width, 320);
    int wrong = 0;
    // Steps of 7 and 5 sample 35 rows of 64 pixels across all three fills, and each sample checks
    // its four doubled pixels.
    for (int y = 0; y < 240; y += 7) {
        for (int x = 0; x < 320; x += 5) {
            // The reference is the display pixel at native size; the mask drops alpha, which is
            // not part of the comparison.
            const uint32_t want = gpu_display_pixel_argb(&info, x, y) & 0xFFFFFFu;
            for (int dy = 0; dy < 2; ++dy)
                for (int dx = 0; dx < 2; ++dx)
                    wrong += (sdl_pixel_buf[(2 * y + dy) * 640 + 2 * x + dx] & 0xFFFFFFu) != want;
        }
    }
    EXPECT_EQ(wrong, 0);
    EXPECT_EQ(sdl_pixel_buf[0] & 0xFFFFFFu, 0xFF0000u) << "the first fill, red";
    // Display pixel (200, 100) is right of x = 160 and above y = 120, so it lies in the green
    // fill; doubled it sits at column 400 of row 200.
    EXPECT_EQ(sdl_pixel_buf[2 * 100 * 640 + 2 * 200] & 0xFFFFFFu, 0x00FF00u) << "the second fill, green";
    g_title_scale = 1;
    gr_set_scale(1);
}

// The window's presenter shows the display area: every window pixel in the
// letterboxed area is the display pixel it scales, and a screenshot of the
// same frame holds the same pixels.
TEST_F(VideoSetup, WindowShowsTheDisplayAreaScaledAndTheScreenshotMatches) {
    g_hidden_window = 1;
    g_video_aa = false;  // nearest scaling: each display pixel is a 2 x 2 block
    ASSERT_EQ(capture([&] { return host_session_front_end(&o_); }).rc, -1);
    gpu_init();
    draw_three_fills();
    host_present_frame();

    GpuDisplayInfo info{};
    gpu_get_display_info(&info);
    ASSERT_EQ(info.width, 320);
    ASSERT_EQ(info.picture_height, 240);
    SDL_Surface* shot = SDL_RenderReadPixels(sdl_renderer, nullptr);
    ASSERT_NE(shot, nullptr) << SDL_GetError();
    // Read-back may come in another pixel format, so it is converted to ARGB before being indexed
    // as 32-bit values. Both surfaces belong to the caller: the first is freed at once, the copy
    // at the end.
    SDL_Surface* argb = SDL_ConvertSurface(shot, SDL_PIXELFORMAT_ARGB8888);
    SDL_DestroySurface(shot);
    ASSERT_NE(argb, nullptr);
    ASSERT_EQ(argb->w, 640);
    ASSERT_EQ(argb->h, 480);
    int wrong = 0;
    for (int y = 0; y < 240; y += 7) {
        for (int x = 0; x < 320; x += 5) {
            // Takes the lower right pixel of each 2 x 2 block. The pitch is in bytes, so it is
            // divided by 4 to step whole rows of 32-bit pixels.
            const uint32_t got =
                static_cast<const uint32_t*>(argb->pixels)[(2 * y + 1) * (argb->pitch / 4) + 2 * x + 1];
            wrong += (got | 0xFF000000u) != (gpu_display_pixel_argb(&info, x, y) | 0xFF000000u);
        }
    }
    EXPECT_EQ(wrong, 0);
    // Window pixel (11, 11) belongs to display pixel (5, 5), inside the red fill.
    const uint32_t red_at = static_cast<const uint32_t*>(argb->pixels)[11 * (argb->pitch / 4) + 11];
    EXPECT_EQ(red_at & 0xFFFFFFu, 0xFF0000u) << "the first fill is red";

    // The same frame through the screenshot handshake.
    ASSERT_EQ(present_shot_request("frame.png"), 1);
    const uint32_t seq = present_shot_seq();
    host_present_frame();
    ASSERT_EQ(present_shot_seq(), seq + 1);
    ASSERT_EQ(present_shot_ok(), 1);
    const std::string file = screenshot_folder() + "/frame.png";
    std::ifstream in(file, std::ios::binary);
    std::vector<uint8_t> png((std::istreambuf_iterator<char>(in)), {});
    ASSERT_GT(png.size(), 8u);
    // Stored blocks: the first row's pixels sit right after the zlib header,
    // the first block header and the row's filter byte.
    size_t idat = 8;
    while (std::string(reinterpret_cast<const char*>(&png[idat + 4]), 4) != "IDAT") {
        // A chunk is a 4-byte big-endian length, a 4-byte type, the data and a 4-byte checksum, so
        // the next one starts 12 bytes plus the length further on.
        idat += 12 + ((png[idat] << 24) | (png[idat + 1] << 16) | (png[idat + 2] << 8) | png[idat + 3]);
    }
    // 8 bytes of chunk length and type, 2 of zlib header, 5 of stored block header and 1 filter
    // byte: the first pixel is 16 bytes into the chunk.
    const uint8_t* row0 = &png[idat + 8 + 2 + 5 + 1];
    const uint32_t px0 = static_cast<const uint32_t*>(argb->pixels)[0];
    EXPECT_EQ(row0[0], (px0 >> 16) & 0xFF);
    EXPECT_EQ(row0[1], (px0 >> 8) & 0xFF);
    EXPECT_EQ(row0[2], px0 & 0xFF);
    SDL_DestroySurface(argb);
    std::filesystem::remove_all(screenshot_folder());
}

}  // namespace
