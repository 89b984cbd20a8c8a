// The host look merged from the title and the builtin enhancements, the
// widescreen projection sent to the GTE and the widescreen engine, the
// field-of-view scale and the debug server's aspect.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "host/config_layer/host_config_state.h"
#include "host/frame/frame_neighbours.h"
#include "host/session/mod_presentation.h"
#include "host/session/session_mods.h"
#include "host/session/session_states.h"
#include "host/video/host_look.h"
#include "runtime/gpu/gpu_renderer.h"
#include "video_fakes.h"

namespace {

// Checks how a session's picture settings are merged and where the outcome goes.
// session_host_look() and host_look_apply_live() lay the enhancements held in video_fakes() over
// g_title_look and write the result to the host's globals. refresh_widescreen_projection(),
// reached directly or through the setters, sends the field of view to the GTE and the aspect to
// both the GTE and the widescreen engine. The fakes record those sends as strings, so the tests
// can check their order and number. All of this is process-wide state, hence the resets before and
// after each test.
class HostLook : public ::testing::Test {
  protected:
    void SetUp() override {
        host_config_state_reset();
        host_look_reset();
        video_fakes_reset();
        g_ws_engaged = 0;
    }
    void TearDown() override {
        host_config_state_reset();
        g_ws_engaged = 0;
        g_rewind_enabled = 0;
    }
};

TEST_F(HostLook, EnhancementsMergeOverTheTitlesLook) {
    // 40 is a percentage, stored as 0.4. The movie filter, 2, comes from here as well and survives
    // the merge below because the image enhancement gives -1 for it.
    g_title_look = HostTitleLook{1, 1, 40, 1, 0, 2, 0};
    testing::internal::CaptureStdout();
    session_host_look();
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "") << "nothing requested, nothing said";
    EXPECT_EQ(g_video_screen, 1);
    EXPECT_TRUE(g_video_scanlines);
    EXPECT_FLOAT_EQ(g_video_scanline_strength, 0.4f);
    EXPECT_EQ(g_video_fmv_filter, 2);
    EXPECT_EQ(g_rewind_enabled, 0);
    EXPECT_EQ(g_rewind_interval, 15);

    video_fakes().enh.crt = {1, 3, 0, 80};          // trinitron, scanlines off (title strength kept)
    video_fakes().enh.image = {1, 0, 1, -1};        // sharp, bilinear, movie filter kept
    video_fakes().enh.rewind = {1, 100, 4};
    testing::internal::CaptureStdout();
    session_host_look();
    EXPECT_EQ(testing::internal::GetCapturedStdout(),
              "quelvaron: host enhancements: CRT Filter Image Filtering Rewind\n"
              "quelvaron: CRT look: trinitron screen, scanlines off (the OpenGL renderer colours only 24-bit "
              "movie frames)\n");
    EXPECT_EQ(g_video_screen, 3);
    EXPECT_FALSE(g_video_scanlines);
    EXPECT_FLOAT_EQ(g_video_scanline_strength, 0.4f);
    EXPECT_FALSE(g_video_aa);
    EXPECT_EQ(g_video_texfilter, 1);
    EXPECT_EQ(g_video_fmv_filter, 2);
    EXPECT_EQ(g_rewind_enabled, 1);
    EXPECT_EQ(g_rewind_depth, 100);
    EXPECT_EQ(g_rewind_interval, 4);

    // The screen is left to the title here and scanlines are on, so the enhancement's 80 counts
    // and becomes 0.8; with scanlines off above it did not.
    video_fakes().enh.crt = {1, -1, 1, 80};
    video_fakes().enh.audio.requested = 1;
    testing::internal::CaptureStdout();
    session_host_look();
    EXPECT_NE(testing::internal::GetCapturedStdout().find(" Enhanced Audio"), std::string::npos);
    EXPECT_TRUE(g_video_scanlines);
    EXPECT_FLOAT_EQ(g_video_scanline_strength, 0.8f);
    EXPECT_EQ(g_audio_spu_hq, 1);
}

// The CRT filter with both choices at "Game default" on a title without a
// look of its own shows its own: a CRT screen with scanlines.
TEST_F(HostLook, CrtFilterAtGameDefaultsShowsItsOwnLookOnAPlainTitle) {
    // Both -1 values mean no choice. With no title look either, the filter's own 50 % applies;
    // once the title brings 30 %, that wins.
    video_fakes().enh.crt = {1, -1, -1, 50};
    g_video_renderer = 0;
    testing::internal::CaptureStdout();
    session_host_look();
    EXPECT_NE(testing::internal::GetCapturedStdout().find("quelvaron: CRT look: crt screen, scanlines on at "
                                                          "50% (the software renderer draws no scanlines)\n"),
              std::string::npos);
    EXPECT_EQ(g_video_screen, 1);
    EXPECT_TRUE(g_video_scanlines);
    EXPECT_FLOAT_EQ(g_video_scanline_strength, 0.5f);
    // A title's own look stands under "Game default".
    g_title_look = HostTitleLook{2, 1, 30, 1, 0, 0, 0};
    session_host_look();
    EXPECT_EQ(g_video_screen, 2);
    EXPECT_FLOAT_EQ(g_video_scanline_strength, 0.3f);
}

TEST_F(HostLook, WideProjectionIsSentOncePerChange) {
    g_ws_engaged = 1;
    g_video_aspect_num = 16;
    g_video_aspect_den = 9;
    refresh_widescreen_projection();
    EXPECT_EQ(video_fakes().gte, (std::vector<std::string>{"fov 1/1", "aspect 16/9"}));
    EXPECT_EQ(video_fakes().ws, (std::vector<std::string>{"16:9 mode 1"}));
    EXPECT_EQ(g_ws_projection_mode, 1);

    video_fakes().gte.clear();
    video_fakes().ws.clear();
    // The field of view is sent on every refresh, the aspect only when it differs from the last
    // one sent.
    refresh_widescreen_projection();
    EXPECT_EQ(video_fakes().gte, (std::vector<std::string>{"fov 1/1"})) << "a repeat sends no projection";
    EXPECT_TRUE(video_fakes().ws.empty());

    g_video_aspect_num = 4;
    g_video_aspect_den = 3;
    refresh_widescreen_projection();
    EXPECT_EQ(video_fakes().gte.back(), "aspect 4/3");
    EXPECT_EQ(video_fakes().ws.back(), "4:3 mode 0");

    // Native wide keeps the GTE at 4:3 and tells the engine mode 2.
    g_video_aspect_num = 21;
    g_video_aspect_den = 9;
    // The setter sends the change itself, without a refresh call. Switching back gives mode 1 at
    // the unchanged 21:9.
    psx_ws_set_native_wide(1);
    EXPECT_EQ(video_fakes().gte.back(), "aspect 4/3");
    EXPECT_EQ(video_fakes().ws.back(), "21:9 mode 2");
    EXPECT_EQ(psx_ws_get_native_wide(), 1);
    psx_ws_set_native_wide(0);
    EXPECT_EQ(video_fakes().ws.back(), "21:9 mode 1");
}

TEST_F(HostLook, EngagedBeforeTheGameStartsDisengages) {
    // The flag is on too early, while the fake says no game has started: the refresh clears it,
    // sends plain 4:3 and leaves the stored mode at -1, not at the 0 it sent.
    g_ws_engaged = 1;
    video_fakes().game_started = 0;
    g_video_aspect_num = 16;
    g_video_aspect_den = 9;
    refresh_widescreen_projection();
    EXPECT_EQ(g_ws_engaged, 0);
    EXPECT_EQ(g_ws_projection_mode, -1);
    EXPECT_EQ(video_fakes().ws, (std::vector<std::string>{"4:3 mode 0"}));
}

TEST_F(HostLook, FieldOfViewScale) {
    // The ratio is 1000 over scale x 1000, so 1.25 gives 1250. 0.0001 would give 0.1 and is held
    // at 1, which keeps the denominator from being 0. Exactly 1.0 goes out as 1/1.
    g_fov_scale = 1.25;
    refresh_widescreen_projection();
    EXPECT_EQ(video_fakes().gte.back(), "fov 1000/1250") << "H shortened: a wider view";
    g_fov_scale = 0.0001;
    refresh_widescreen_projection();
    EXPECT_EQ(video_fakes().gte.back(), "fov 1000/1") << "at least 1000/1";
    g_fov_scale = 1.0;
    refresh_widescreen_projection();
    EXPECT_EQ(video_fakes().gte.back(), "fov 1/1");
}

TEST_F(HostLook, DebugDisplayAspect) {
    g_ws_engaged = 1;
    // Acceptance is reported on standard output, refusal on standard error; after the refused 4:5
    // the 16:9 chosen before is still in force.
    testing::internal::CaptureStdout();
    testing::internal::CaptureStderr();
    EXPECT_EQ(psx_debug_display_aspect(16, 9, 0), 1);
    EXPECT_EQ(psx_debug_display_aspect(4, 5, 0), 0);
    const std::string out = testing::internal::GetCapturedStdout();
    const std::string err = testing::internal::GetCapturedStderr();
    EXPECT_EQ(out, "quelvaron: mod selected fixed display aspect 16:9\n");
    EXPECT_EQ(err, "quelvaron: mod rejected invalid display aspect 4:5\n");
    EXPECT_EQ(g_video_aspect_num, 16);
    EXPECT_EQ(video_fakes().ws.back(), "16:9 mode 1");
}

TEST_F(HostLook, AdaptiveAspectFollowsTheWindow) {
    g_ws_adaptive_view = 1;
    struct Case {
        int32_t w, h, max_num, max_den, num, den;
    } const cases[] = {
        {800, 600, 21, 9, 4, 3},   {801, 600, 21, 9, 4, 3},    {802, 600, 21, 9, 401, 300},
        {1920, 1080, 21, 9, 16, 9}, {2560, 1080, 21, 9, 21, 9}, {2560, 1080, 0, 0, 64, 27},
    };
    // One pixel more than 800 keeps 4:3; 802/600 divides by 2 to 401/300. 2560/1080 is 2.37, over
    // the limit of 21/9 = 2.33, so it is cut to 21:9; a limit of 0/0 means none, giving 64/27.
    for (const Case& c : cases) {
        g_ws_adaptive_max_num = c.max_num;
        g_ws_adaptive_max_den = c.max_den;
        adaptive_display_aspect_step(c.w, c.h);
        EXPECT_EQ(g_video_aspect_num, c.num) << c.w << "x" << c.h;
        EXPECT_EQ(g_video_aspect_den, c.den) << c.w << "x" << c.h;
    }
    // Relies on the last case having left 64:27 behind.
    g_ws_adaptive_view = 0;
    adaptive_display_aspect_step(800, 600);
    EXPECT_EQ(g_video_aspect_num, 64) << "off: the aspect stays";
}

TEST_F(HostLook, EngagesAtGameStartAndRefreshesEveryFrame) {
    g_video_aspect_num = 16;
    g_video_aspect_den = 9;
    video_fakes().game_started = 0;
    widescreen_engagement_step();
    EXPECT_EQ(g_ws_engaged, 0);
    EXPECT_TRUE(video_fakes().gte.empty());
    video_fakes().game_started = 1;
    widescreen_engagement_step();
    EXPECT_EQ(g_ws_engaged, 1);
    EXPECT_EQ(video_fakes().ws, (std::vector<std::string>{"16:9 mode 1"}));
    // Already engaged, so this step only refreshes: the unchanged aspect is not sent again, the
    // field of view is.
    widescreen_engagement_step();
    EXPECT_EQ(video_fakes().gte.size(), 3u) << "fov, aspect, then fov again";
}

TEST_F(HostLook, LiveLookChangeReachesTheBackEnd) {
    g_title_look = HostTitleLook{0, 0, 50, 1, 0, 0, 0};
    g_video_scanline_strength = 0.5f;
    video_fakes().enh.crt = {1, 2, 1, 70};
    video_fakes().enh.image = {1, 0, 1, 3};
    // -1 means no mod has chosen a texture filter, so the merged setting goes on to the renderer.
    g_mod_texfilter = -1;
    EXPECT_EQ(host_look_apply_live(), 1);
    EXPECT_EQ(g_video_screen, 2);
    EXPECT_TRUE(g_video_scanlines);
    EXPECT_FLOAT_EQ(g_video_scanline_strength, 0.7f);
    EXPECT_FALSE(g_video_aa);
    EXPECT_EQ(g_video_texfilter, 1);
    EXPECT_EQ(gr_texture_filter(), 1);
    EXPECT_EQ(g_video_fmv_filter, 3);

    // A mod's texture filter keeps the back end's.
    video_fakes().enh.image = {1, -1, 0, -1};
    // The setting changes to 0 but the renderer stays at 1, the mod's choice.
    g_mod_texfilter = 1;
    host_look_apply_live();
    EXPECT_EQ(g_video_texfilter, 0);
    EXPECT_EQ(gr_texture_filter(), 1);
    g_mod_texfilter = -1;
    // The fixture does not set the renderer's filter itself; left at 1 it could reach a later
    // test.
    gr_set_texture_filter(0);
}

TEST_F(HostLook, NetplaySplitScreenAspect) {
    g_netplay_local_viewport = 1;
    struct Case {
        int32_t setting, num_before, den_before, num, den, adaptive;
    } const cases[] = {
        {1, 4, 3, 16, 9, 0}, {2, 4, 3, 21, 9, 0}, {3, 4, 3, 16, 9, 1}, {4, 21, 9, 21, 9, 0}, {4, 32, 9, 16, 9, 0},
    };
    for (const Case& c : cases) {
        // 1 and 2 give fixed aspects, 3 gives 16:9 and also follows the window, 4 keeps a 21:9
        // already chosen but turns 32:9 into 16:9. Case 3 switches the adaptive view on, so it is
        // cleared before each call.
        g_netplay_local_viewport_aspect = c.setting;
        g_video_aspect_num = c.num_before;
        g_video_aspect_den = c.den_before;
        g_ws_adaptive_view = 0;
        testing::internal::CaptureStdout();
        apply_netplay_local_viewport_aspect(1);
        testing::internal::GetCapturedStdout();
        EXPECT_EQ(g_video_aspect_num, c.num) << c.setting;
        EXPECT_EQ(g_video_aspect_den, c.den) << c.setting;
        EXPECT_EQ(g_ws_adaptive_view, c.adaptive) << c.setting;
    }
    g_video_aspect_num = 4;
    g_video_aspect_den = 3;
    // Only the argument says off here: the setting still holds 4 from the last case.
    apply_netplay_local_viewport_aspect(0);
    EXPECT_EQ(g_video_aspect_num, 4) << "off leaves the aspect";
}

TEST_F(HostLook, ScanlinesSetAndGet) {
    psx_video_set_scanlines(1, 0.3f);
    float s = 0.0f;
    EXPECT_EQ(psx_video_get_scanlines(&s), 1);
    EXPECT_FLOAT_EQ(s, 0.3f);
    // The two arguments are judged apart: scanlines go off although the strength is refused.
    psx_video_set_scanlines(0, 1.5f);
    EXPECT_EQ(psx_video_get_scanlines(&s), 0);
    EXPECT_FLOAT_EQ(s, 0.3f) << "a strength outside 0..1 keeps the stored one";
    // A caller that only wants the on/off state may pass null for the strength.
    EXPECT_EQ(psx_video_get_scanlines(nullptr), 0);
}

}  // namespace
