// The internal resolution: parsing, the scale rule, the supersample text,
// the session-start steps with their lines, and live changes.
#include <gtest/gtest.h>

#include <fstream>
#include <iterator>

#include <SDL3/SDL.h>

#include <string>

#include "config/runtime_config.h"
#include "config/user_settings.h"
#include "host/config_layer/host_config_state.h"
#include "host/frame/present_cadence.h"
#include "host/frame/software_present.h"
#include "host/video/dynamic_resolution.h"
#include "host/video/internal_resolution.h"
#include "host/video/window_services.h"
#include "platform/temp_dir.h"
#include "runtime/gpu/gpu.h"
#include "runtime/gpu/gpu_renderer.h"
#include "runtime/gpu/software/sw_renderer.h"
#include "tests/host/test_support.h"
#include "video_fakes.h"

namespace {

// Shared ground for the tests below. The settings, the back-end choice and the netplay flags live
// in globals that outlast a test, so each one starts from a reset state, on software back end 0 at
// 1x, and then sets just the globals its case needs.
class InternalResolution : public ::testing::Test {
  protected:
    // As a member this is built before SetUp runs, so variables set in the shell cannot override
    // the values a test puts into the globals.
    ScopedEnv env_{{"PSX_INTERNAL_RESOLUTION", std::nullopt},
                   {"PSX_SUPERSAMPLE", std::nullopt},
                   {"PSX_DYNRES", std::nullopt},
                   {"PSX_DYNRES_MIN", std::nullopt}};
    void SetUp() override {
        host_config_state_reset();
        host_resolution_reset();
        dynres_reset();
        video_fakes_reset();
        g_gl_active = g_vk_active = false;
        g_video_renderer = 0;
        s_netplay_gl_present = s_netplay_sim_native_scale = 0;
        gpu_init();
        gr_set_backend(0);
        gr_set_scale(1);
    }
    // Some tests raise the scale or mark OpenGL as active; both are put back here so that tests
    // outside this fixture do not inherit them.
    void TearDown() override {
        gr_set_scale(1);
        host_config_state_reset();
        g_gl_active = false;
    }
    // Runs the session-start steps and answers what they printed.
    static std::string start(bool netplay = false) {
        testing::internal::CaptureStdout();
        host_resolution_session_start(netplay);
        return testing::internal::GetCapturedStdout();
    }
};

// Words share one integer with line counts by using negative codes: display is -1, auto is -2, and
// a multiplier Nx is -(100 + N), so 16x gives -116. Letter case does not matter. Line counts end
// at 8640, and a plain 1 is refused as text although the value 1 stands for native inside the
// program.
TEST_F(InternalResolution, WordsAndLineCountsParse) {
    struct Case {
        const char* text;
        bool ok;
        int32_t value;
    } const cases[] = {
        {"1080P", true, 1080}, {"Display", true, -1}, {"AUTO", true, -2}, {"8640", true, 8640}, {"16x", true, -116},
        {"8641", false, 0},    {"1", false, 0},       {"0", false, 0},    {"12a", false, 0},   {"", false, 0},
    };
    for (const Case& c : cases) {
        // 7 is no case's result, so finding it afterwards proves that refused text leaves the
        // output untouched.
        int32_t v = 7;
        EXPECT_EQ(psx_ir_parse(c.text, &v), c.ok) << c.text;
        EXPECT_EQ(v, c.ok ? c.value : 7) << c.text;
    }
}

// The wanted lines are multiplied by the supersample factor in thousandths, divided by the
// reference lines and held between 1 and the back end's maximum. For 1080 at 1500 that is 1620
// lines, 6.75 times 240, which becomes 7. Multipliers (-116) and native (1) skip the factor, so
// 4000 changes neither. The cap works on the finished scale too: 1440 lines doubled would be 12x,
// but a 1440 cap holds it at 6x.
TEST_F(InternalResolution, ScaleRule) {
    struct Case {
        int32_t ir, display, max, ss, cap, scale;
        const char* why;
    } const cases[] = {
        {720, 0, 32, 1000, 0, 3, "720 / 240"},
        {1080, 0, 32, 1000, 0, 5, "4.5 rounds up"},
        {240, 0, 32, 1000, 0, 1, "the reference itself"},
        {2160, 0, 32, 1000, 0, 9, "4k"},
        {-116, 0, 32, 1000, 0, 16, "16x on OpenGL"},
        {-116, 0, 4, 1000, 0, 4, "16x on Vulkan"},
        {-116, 0, 32, 4000, 0, 16, "a multiplier ignores supersampling"},
        {1, 2160, 32, 4000, 0, 1, "native"},
        {0, 2160, 32, 1000, 0, 1, "not set"},
        {1080, 0, 32, 1500, 0, 7, "1620 lines"},
        {8640, 0, 32, 4000, 0, 32, "34,560 lines, far above the maximum"},
        {4320, 0, 4, 4000, 0, 4, "17,280 lines on a 4x back end"},
        {-1, 2160, 32, 1000, 1440, 6, "match display, capped at 1440"},
        {-1, 2160, 32, 2000, 1440, 6, "the cap also limits the supersampled 12x"},
        {-2, 1080, 32, 1000, 0, 5, "auto measures like match display"},
        {-1, 0, 32, 2000, 0, 1, "no display to measure"},
        {-1, 2160, 32, 1000, 200, 1, "a cap below the reference"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(psx_resolve_internal_scale_ss_cap(c.ir, 240, c.display, c.max, c.ss, c.cap), c.scale) << c.why;
    }
    EXPECT_EQ(psx_resolve_internal_scale_ss_cap(720, 0, 0, 32, 1000, 0), 3) << "reference 0 counts as 240";
}

// The factor is kept in thousandths, from 1000 to 4000. Digits after the third decimal are
// dropped, not rounded: 1.2349 gives 1234, and 4.0005 passes as 4000 while 4.001 is refused. A
// digit is needed before the point and after it, one x may follow, and a comma or a trailing space
// refuses the whole text.
TEST_F(InternalResolution, SupersampleText) {
    struct Case {
        const char* text;
        int32_t milli;  // 0: refused
    } const cases[] = {
        {"2.5x", 2500}, {"4.0005", 4000}, {"1", 1000}, {"3X", 3000}, {"1.2349", 1234},
        {".5", 0},      {"5", 0},         {"2,5", 0},  {"", 0},      {"2.", 0},
        {"0.999", 0},   {"4.001", 0},     {"2xx", 0},  {"101", 0},   {"2.5 ", 0},
    };
    for (const Case& c : cases) {
        int32_t v = -1;
        EXPECT_EQ(psx_supersample_parse(c.text, &v), c.milli != 0) << c.text;
        // The output is compared only for accepted text; this test promises nothing about its
        // value after a refusal.
        if (c.milli) {
            EXPECT_EQ(v, c.milli) << c.text;
        }
    }
}

TEST_F(InternalResolution, EnvironmentIsReadAndBadValuesAreReportedAndIgnored) {
    // The title asks for 720 throughout. The first start must let the environment's 1080 win over
    // it, and the second must fall back to it.
    g_title_resolution[0] = 720;
    {
        ScopedEnv env{{"PSX_INTERNAL_RESOLUTION", "1080p"}, {"PSX_SUPERSAMPLE", "2.5x"}};
        const std::string out = start();
        EXPECT_EQ(g_video_internal_res_env, 1080);
        EXPECT_EQ(g_video_ss_milli, 2500);
        EXPECT_NE(out.find("quelvaron: supersample 2.5x on the internal-resolution target\n"), std::string::npos);
        EXPECT_EQ(g_video_requested_scale, 4) << "2700 lines is 12x, cut to the software back end's 4x";
    }
    // Clears what the first start read, so the 0 and 1000 expected below come from the refused
    // texts and not from leftovers.
    host_resolution_reset();
    ScopedEnv env{{"PSX_INTERNAL_RESOLUTION", "12a"}, {"PSX_SUPERSAMPLE", "2,5"}, {"PSX_DYNRES_MIN", "big"}};
    const std::string out = start();
    EXPECT_NE(out.find("quelvaron: PSX_INTERNAL_RESOLUTION=12a not understood (native, 720p, 1080p, 1440p, 4k, 5k, "
                       "8k, display, or lines)\n"),
              std::string::npos);
    EXPECT_NE(out.find("quelvaron: PSX_SUPERSAMPLE=2,5 not understood (1.0..4.0)\n"), std::string::npos);
    EXPECT_NE(out.find("quelvaron: PSX_DYNRES_MIN=big not understood"), std::string::npos);
    // A refused value counts as not set: 0 for the lines, 1000 (a factor of 1.0) for
    // supersampling. The title's 720 then decides, 720 / 240 = 3.
    EXPECT_EQ(g_video_internal_res_env, 0);
    EXPECT_EQ(g_video_ss_milli, 1000);
    EXPECT_EQ(g_video_dynres_min_env, 0);
    EXPECT_EQ(g_video_scale, 3) << "the title's 720 lines";
}

TEST_F(InternalResolution, SoftwareBackEndClampsAndDrawsAtTheScale) {
    g_title_scale = 8;  // a configured render scale, no internal resolution
    const std::string out = start();
    EXPECT_NE(out.find("quelvaron: supersampling 8x clamped to 4x (software maximum)\n"), std::string::npos);
    EXPECT_EQ(gr_scale(), 4);
    EXPECT_EQ(g_video_scale, 4);
    EXPECT_TRUE(g_video_scale_applies);

    // Netplay without the OpenGL dual raster pins the back end to 1x.
    host_resolution_reset();
    s_netplay_sim_native_scale = 1;
    // -102 is the multiplier 2x. The request stays recorded as 2 while the back end runs at 1x,
    // which is why the scale is flagged as not applying.
    g_title_resolution[0] = -102;
    const std::string np = start(true);
    EXPECT_NE(np.find("quelvaron: netplay sim supersampling clamped to 1x (settings 2x kept for offline)\n"),
              std::string::npos);
    EXPECT_EQ(gr_scale(), 1);
    EXPECT_EQ(g_video_requested_scale, 2);
    EXPECT_FALSE(g_video_scale_applies);
}

// The first number of the request says whether a resolution is wanted at all, the second which
// one. With {0, 0} the session is native even though the title asks for 720. With {1, -2} the
// request replaces the title's value, and auto also switches dynamic resolution on. A value
// without a name is printed as a question mark.
TEST_F(InternalResolution, EnhancementRequestDecidesTheSessionsResolution) {
    g_title_resolution[0] = 720;
    g_title_resolution[1] = 0;
    video_fakes().enh.resolution = {0, 0};
    start();
    EXPECT_EQ(g_video_internal_res, 1) << "no request: native";
    video_fakes().enh.resolution = {1, -2};
    const std::string out = start();
    EXPECT_EQ(g_video_internal_res, -2);
    EXPECT_EQ(g_video_dynres, 1);
    EXPECT_NE(out.find("quelvaron: host enhancements: Internal Resolution Auto\n"), std::string::npos);
    video_fakes().enh.resolution = {1, 4321};
    EXPECT_NE(start().find("Internal Resolution ?\n"), std::string::npos);
}

TEST_F(InternalResolution, SupersamplingIsIgnoredOnTallDisplaysPastTheThreshold) {
    g_title_resolution[0] = 1080;
    g_title_ss_milli = 2000;
    g_video_ss_disable_at_lines = 1440;
    // The software back end stops at 4x, which would hide the difference between the 5 and the 9
    // expected here.
    g_video_renderer = 1;
    // 2160 display lines are past the 1440 threshold, so the factor of 2 is dropped: 1080 / 240 =
    // 4.5, which becomes 5. On the 1080-line display further down the factor counts, and 2160 /
    // 240 = 9.
    video_fakes().display_px = 2160;
    start();
    EXPECT_EQ(g_video_requested_scale, 5) << "1080 lines without the 2x factor";
    video_fakes().display_px = 1080;
    start();
    EXPECT_EQ(g_video_requested_scale, 9) << "below the threshold 2160 lines count";
}

// A live change goes through three outcomes in turn: not possible, applied below the request, and
// refused by the renderer. Each step builds on the scale the one before it left, so their order
// matters.
TEST_F(InternalResolution, LiveChangeAppliesOrKeepsTheOldScale) {
    g_video_renderer = 1;
    g_gl_active = true;
    g_video_scale = 2;
    // Not capable: refused with the relaunch line, the scale kept.
    testing::internal::CaptureStdout();
    EXPECT_EQ(video_resolution_apply_live(1080, 0, 0), 0);
    EXPECT_NE(testing::internal::GetCapturedStdout().find(
                  "quelvaron: internal resolution change needs a relaunch (live change unavailable)\n"),
              std::string::npos);
    EXPECT_EQ(g_video_scale, 2);
    // Both start at the opposite of what is expected, so a call that wrote nothing would fail the
    // checks. The two null arguments show that a caller may leave out answers it does not want.
    int32_t failed = 0, capable = 1;
    psx_video_resolution_applied(nullptr, nullptr, &capable, &failed);
    EXPECT_EQ(failed, 1);
    EXPECT_EQ(capable, 0);

    // Capable, and the renderer settles for less than asked.
    video_fakes().live_capable = 1;
    video_fakes().live_limit = 4;
    testing::internal::CaptureStdout();
    // 1080 lines at 1.5 are 1620, so 7x is asked for; the fake renderer gives 4x, and that becomes
    // the current scale. The report below still returns the setting as asked, 1080 and 1500, and
    // clears the earlier failure.
    EXPECT_EQ(video_resolution_apply_live(1080, 0, 1500), 1);
    EXPECT_NE(testing::internal::GetCapturedStdout().find("quelvaron: internal scale 4x (live)\n"), std::string::npos);
    EXPECT_EQ(video_fakes().live_requests.back(), 7);
    EXPECT_EQ(g_video_scale, 4);
    int32_t ir = 0, ss = 0;
    psx_video_resolution_applied(&ir, &ss, &capable, &failed);
    EXPECT_EQ(ir, 1080);
    EXPECT_EQ(ss, 1500);
    EXPECT_EQ(failed, 0);

    // The renderer refuses: the old scale stays.
    video_fakes().live_limit = 0;
    testing::internal::CaptureStdout();
    EXPECT_EQ(video_resolution_apply_live(2160, 0, 0), 0);
    // The text is not checked, but the capture has to be closed before another can start.
    testing::internal::GetCapturedStdout();
    EXPECT_EQ(g_video_scale, 4);
}

TEST_F(InternalResolution, NetplayAppliesOnlyFullscreenAndFlagsTheRest) {
    SDL_SetHint(SDL_HINT_VIDEO_DRIVER, "offscreen");
    ASSERT_TRUE(SDL_Init(SDL_INIT_VIDEO));
    sdl_window = SDL_CreateWindow("live", 640, 480, SDL_WINDOW_RESIZABLE);
    ASSERT_NE(sdl_window, nullptr);
    psx_window_fullscreen_init();
    TempDir dir;
    // Applying a change writes to this path, so it points into a temporary directory.
    g_overlay_settings_path = dir.file("settings.toml");
    g_video_internal_res = 720;
    // Starting from the current settings makes the wanted ones differ in exactly the two fields
    // set below.
    PsxHostVideoSettings cur{};
    psx_video_current(&cur);
    PsxHostVideoSettings want = cur;
    want.fullscreen = 1;
    want.internal_res = 1080;
    video_fakes().netplay = 1;
    // Bit 0x08 reports a change that was held back during netplay, here 720 to 1080 lines.
    // Fullscreen is applied and saved all the same.
    EXPECT_EQ(psx_video_apply_live(&want) & 0x08u, 0x08u);
    EXPECT_EQ(s_window_fullscreen, 1);
    EXPECT_EQ(g_video_internal_res, 720);
    const QuelvaronV4::UserSettings saved = QuelvaronV4::load_user_settings(g_overlay_settings_path);
    EXPECT_TRUE(saved.has_fullscreen);
    EXPECT_EQ(saved.fullscreen, 1) << "the menu's choice is kept in settings.toml";
    want.fullscreen = 0;
    // With the resolution back at its current value nothing is held back, so the bit must be
    // clear.
    want.internal_res = cur.internal_res;
    EXPECT_EQ(psx_video_apply_live(&want) & 0x08u, 0u) << "a fullscreen change alone";
    EXPECT_EQ(psx_video_apply_live(nullptr), 0u);

    // A settings.toml that cannot be read is left for the player to mend:
    // the change applies, but nothing is written over the file.
    const std::string broken = "[video]\nfov_scale = 1.5\n[network\nplayer_name = \"Ann\"\n";
    // The temporary stream closes at the end of this statement, so the text is on disk before the
    // next call reads the file.
    std::ofstream(g_overlay_settings_path) << broken;
    want.fullscreen = 1;
    testing::internal::CaptureStderr();
    psx_video_apply_live(&want);
    const std::string said = testing::internal::GetCapturedStderr();
    EXPECT_EQ(s_window_fullscreen, 1);
    EXPECT_NE(
        said.find(g_overlay_settings_path.string() +
                  " has a TOML syntax error; the video choice was not saved and the file is left as it is"),
        std::string::npos)
        << said;
    std::ifstream in(g_overlay_settings_path);
    EXPECT_EQ(std::string(std::istreambuf_iterator<char>(in), {}), broken);
    SDL_DestroyWindow(sdl_window);
    sdl_window = nullptr;
    SDL_Quit();
}

TEST_F(InternalResolution, NetplayPinsTheSoftwareBackEndOnceItCanPresent) {
    // A scale other than 1 shows that even the failed attempt below brings it back to 1.
    gr_set_scale(2);
    testing::internal::CaptureStderr();
    // There is no window yet, so nothing can be presented. The choice is not locked in that case,
    // which lets a later call try again.
    psx_frontend_netplay_force_sw_gpu();
    EXPECT_EQ(testing::internal::GetCapturedStderr(),
              "quelvaron: netplay SW GPU forced but present path failed (expect black/empty window — will retry)\n");
    EXPECT_EQ(s_netplay_sw_gpu_locked, 0) << "the next call retries";
    EXPECT_EQ(gr_scale(), 1);

    SDL_SetHint(SDL_HINT_VIDEO_DRIVER, "offscreen");
    ASSERT_TRUE(SDL_Init(SDL_INIT_VIDEO));
    sdl_window = SDL_CreateWindow("netplay", 640, 480, 0);
    ASSERT_NE(sdl_window, nullptr);
    testing::internal::CaptureStderr();
    psx_frontend_netplay_force_sw_gpu();
    EXPECT_EQ(testing::internal::GetCapturedStderr(),
              "quelvaron: netplay software GPU (CPU-authoritative VRAM; sim scale 1)\n");
    EXPECT_EQ(s_netplay_sw_gpu_locked, 1);
    EXPECT_EQ(s_netplay_sim_native_scale, 1);
    EXPECT_EQ(gr_backend(), 0);
    // Once locked, a call still has to undo a scale changed in the meantime, but without printing
    // its line again.
    gr_set_scale(3);
    testing::internal::CaptureStderr();
    psx_frontend_netplay_force_sw_gpu();
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "") << "later calls keep the choice quietly";
    EXPECT_EQ(gr_scale(), 1);
    // Released while the window it presents to still exists.
    software_present_release();
    SDL_DestroyWindow(sdl_window);
    sdl_window = nullptr;
    SDL_Quit();
    // SetUp does not assign these two itself, so the test undoes its own lock and software
    // authority.
    s_netplay_sw_gpu_locked = 0;
    sw_set_faithful_authority(0);
}

TEST_F(InternalResolution, SummaryLines) {
    g_video_internal_res = 1080;
    g_video_requested_scale = 5;
    g_video_aa = true;
    g_video_texfilter = 1;
    testing::internal::CaptureStdout();
    host_resolution_report();
    EXPECT_EQ(testing::internal::GetCapturedStdout(),
              "quelvaron: internal resolution 1080p (reference 240 lines): 5x requested\n"
              "quelvaron: supersampling 5x (antialiasing on, texture filter bilinear)\n");
    // Match display has no line count before a window exists. At 1x the supersampling line is left
    // out as well, which the comparison of the whole text proves.
    g_video_internal_res = -1;
    g_video_requested_scale = 1;
    testing::internal::CaptureStdout();
    host_resolution_report();
    EXPECT_EQ(testing::internal::GetCapturedStdout(),
              "quelvaron: internal resolution Match display (reference 240 lines): measured when the game window "
              "opens\n");
    // 900 has no name of its own, so it is printed as a line count.
    g_video_internal_res = 900;
    g_video_requested_scale = 4;
    testing::internal::CaptureStdout();
    host_resolution_report();
    EXPECT_NE(testing::internal::GetCapturedStdout().find("internal resolution 900 lines (reference"),
              std::string::npos);
}

}  // namespace
