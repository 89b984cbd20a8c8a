// The mods' presentation and loading setters: what each accepts, what it
// changes and the line it prints; a rejection changes nothing.
#include <gtest/gtest.h>

#include <string>

#include "host/config_layer/host_config_state.h"
#include "host/frame/present_cadence.h"
#include "host/session/mod_presentation.h"
#include "host/session/session_mods.h"
#include "runtime/gpu/gpu_renderer.h"

namespace {

// Holds what one setter call printed, kept apart by stream: the tests expect accepted settings on
// stdout and rejections on stderr.
struct Said {
    std::string out, err;
};

// Runs fn with both streams redirected, stores its return value through result and hands back the
// text. result is written unconditionally, so it must not be null. Both captures are ended before
// returning because gtest allows one capture per stream at a time; a second call would fail if one
// were still open.
template <typename Fn>
Said capture(Fn fn, int* result) {
    testing::internal::CaptureStdout();
    testing::internal::CaptureStderr();
    *result = fn();
    Said s;
    s.out = testing::internal::GetCapturedStdout();
    s.err = testing::internal::GetCapturedStderr();
    return s;
}

// The cases share the two aspect globals and run in order. The first call moves them from 4:3 to
// 16:9, and each later rejection has to leave 16:9 in place, so the accepted case must stay first.
TEST(ModSetters, DisplayAspectAcceptsWideRatiosOnly) {
    g_video_aspect_num = 4;
    g_video_aspect_den = 3;
    struct Case {
        uint32_t num, den;
        int ok;
        const char* line;
    };
    const Case cases[] = {
        {16, 9, 1, "quelvaron: mod selected fixed display aspect 16:9\n"},
        {4, 5, 0, "quelvaron: mod rejected invalid display aspect 4:5\n"},
        {100, 1, 0, "quelvaron: mod rejected invalid display aspect 100:1\n"},
        {0, 3, 0, "quelvaron: mod rejected invalid display aspect 0:3\n"},
    };
    for (const Case& c : cases) {
        int r = -1;
        const Said s = capture([&] { return psx_mod_set_fixed_display_aspect(c.num, c.den); }, &r);
        EXPECT_EQ(r, c.ok) << c.num << ":" << c.den;
        // Picks the stream by the expected result: 16:9 is looked for on stdout, 4:5 on stderr.
        EXPECT_EQ(c.ok ? s.out : s.err, c.line);
        EXPECT_EQ(g_video_aspect_num, 16) << "a rejection keeps the accepted 16:9";
        EXPECT_EQ(g_video_aspect_den, 9);
    }
    g_video_aspect_num = 4;
    g_video_aspect_den = 3;
}

TEST(ModSetters, NativeVblankRate) {
    // The setter overwrites both frame periods, so their values are kept here and put back at the
    // end; later tests in the same process read the same globals.
    const double guest = g_guest_frame_period_ms, pace = g_frame_period_ms;
    g_present_vsync_disabled = 0;
    int r = -1;
    Said s = capture([] { return psx_mod_set_native_vblank_rate(59); }, &r);
    EXPECT_EQ(r, 0);
    EXPECT_EQ(s.err, "quelvaron: mod rejected invalid native VBlank rate 59 FPS\n");
    // Nothing in this test sets the rate before this check, so it holds only if the rate is
    // already 0 on entry and the rejected 59 leaves it alone.
    EXPECT_EQ(g_mod_native_vblank_rate, 0);
    s = capture([] { return psx_mod_set_native_vblank_rate(60); }, &r);
    EXPECT_EQ(s.out, "quelvaron: mod selected native guest VBlank pacing at 60 FPS (16.6667 ms/frame)\n");
    // This has to be checked before the 120 call, which raises the flag.
    EXPECT_EQ(g_present_vsync_disabled, 0) << "60 keeps vsync";
    s = capture([] { return psx_mod_set_native_vblank_rate(120); }, &r);
    EXPECT_EQ(s.out, "quelvaron: mod selected native guest VBlank pacing at 120 FPS (8.3333 ms/frame)\n");
    // Both periods follow the rate: 1000 / 120 = 8.3333 ms, the figure in the printed line.
    EXPECT_DOUBLE_EQ(g_frame_period_ms, 1000.0 / 120);
    EXPECT_DOUBLE_EQ(g_guest_frame_period_ms, 1000.0 / 120);
    EXPECT_EQ(g_present_vsync_disabled, 1);
    s = capture([] { return psx_mod_set_native_vblank_rate(0); }, &r);
    EXPECT_EQ(s.out, "quelvaron: mod selected uncapped native guest VBlank pacing\n");
    // Rate 0 is accepted and means no cap, shown as a period of 0 rather than a division by the
    // rate.
    EXPECT_EQ(g_frame_period_ms, 0.0);
    g_mod_native_vblank_rate = 0;
    g_present_vsync_disabled = 0;
    g_guest_frame_period_ms = guest;
    g_frame_period_ms = pace;
}

TEST(ModSetters, DiscSpeedAndLoadAcceleration) {
    struct Case {
        uint32_t divisor, budget;
        int ok;
        int32_t want_divisor, want_budget;
    };
    // Each row gives divisor, budget and result, then the two globals after the call, so a
    // rejected row repeats the values left by the row before. A divisor takes precedence over a
    // budget: {4, 0} and {1024, 9} both leave the budget at -1. With divisor 0 the budget counts,
    // as in {0, 64}. Both zero, a budget of 257 and a divisor of 1025 are refused, the last one
    // past the accepted 1024.
    const Case cases[] = {
        {0, 64, 1, 0, 64},  {4, 0, 1, 4, -1},    {0, 0, 0, 4, -1},
        {0, 257, 0, 4, -1}, {1025, 1, 0, 4, -1}, {1024, 9, 1, 1024, -1},
    };
    for (const Case& c : cases) {
        int r = -1;
        const Said s = capture([&] { return psx_mod_set_disc_speed(c.divisor, c.budget); }, &r);
        EXPECT_EQ(r, c.ok) << c.divisor << "," << c.budget;
        EXPECT_EQ(g_mod_disc_speed_divisor, c.want_divisor) << c.divisor << "," << c.budget;
        EXPECT_EQ(g_mod_disc_instant_rate, c.want_budget) << c.divisor << "," << c.budget;
        if (!c.ok) {
            EXPECT_EQ(s.err, "quelvaron: mod rejected disc speed (divisor " + std::to_string(c.divisor) +
                                 ", instant budget " + std::to_string(c.budget) + ")\n");
        }
    }
    int r = -1;
    // An accepted load acceleration prints nothing to stdout, unlike the disc and display setters
    // that announce a change.
    EXPECT_EQ(capture([] { return psx_mod_set_load_acceleration(8, 12); }, &r).out, "");
    EXPECT_EQ(g_mod_load_wall_multiplier, 8);
    const Said s = capture([] { return psx_mod_set_load_acceleration(1025, 0); }, &r);
    EXPECT_EQ(r, 0);
    EXPECT_EQ(s.err, "quelvaron: mod rejected load acceleration (multiplier 1025, release frames 0)\n");
    // The rejected call carried release frames 0, which is no error by itself; 12 surviving shows
    // that the bad multiplier stops both values from being stored.
    EXPECT_EQ(g_mod_load_release_frames, 12);
    capture([] { return psx_mod_set_auto_skip_fmv(2); }, &r);
    EXPECT_EQ(r, 0);
    EXPECT_EQ(capture([] { return psx_mod_set_auto_skip_fmv(1); }, &r).out,
              "quelvaron: mod enabled automatic FMV skipping\n");
    EXPECT_EQ(g_auto_skip_fmv, 1);
    g_auto_skip_fmv = 0;
    // Puts all four settings back to -1, the value an accepted disc speed call also leaves in the
    // half it does not use.
    g_mod_disc_speed_divisor = g_mod_disc_instant_rate = g_mod_load_wall_multiplier =
        g_mod_load_release_frames = -1;
}

// Each presentation setter's accept and reject lines, and what a rejection
// leaves alone.
TEST(ModSetters, PresentationLines) {
    // The adaptive aspect lines print the current ratio as their initial one, so 16:9 must be set
    // before the table runs. The renderer starts at 0 so that the 1 expected at the end can only
    // come from an accepted call.
    g_video_aspect_num = 16;
    g_video_aspect_den = 9;
    g_video_renderer = 0;
    struct Case {
        // Lambdas without captures convert to a plain function pointer, which lets one table hold
        // calls to different setters with their arguments built in.
        int (*call)();
        int ok;
        const char* out;
        const char* err;
    };
    // Order matters, because the checks after the loop see the last accepted value of each
    // setting: 21:9 is followed by 0:0, leaving an upper limit of 0, and rate 0 is followed by
    // 120. Only both aspect numbers at zero mean no limit; 0:9 is refused. The HUD size and
    // texture filter rows expect silence on both streams, even when refused.
    const Case cases[] = {
        {[] { return psx_mod_set_adaptive_display_aspect(21, 9); }, 1,
         "quelvaron: mod selected adaptive display aspect (initial 16:9, range 4:3 through 21:9)\n", ""},
        {[] { return psx_mod_set_adaptive_display_aspect(0, 0); }, 1,
         "quelvaron: mod selected adaptive display aspect (initial 16:9, fit to window, no upper aspect limit)\n", ""},
        {[] { return psx_mod_set_adaptive_display_aspect(4, 5); }, 0, "",
         "quelvaron: mod rejected invalid adaptive display aspect 4:5\n"},
        {[] { return psx_mod_set_adaptive_display_aspect(0, 9); }, 0, "",
         "quelvaron: mod rejected invalid adaptive display aspect 0:9\n"},
        {[] { return psx_mod_set_frame_interpolation(59); }, 0, "",
         "quelvaron: mod rejected invalid interpolated frame rate 59 FPS\n"},
        {[] { return psx_mod_set_frame_interpolation(0); }, 1,
         "quelvaron: mod selected display-refresh presentation-only temporal blending; guest timing remains stock "
         "(no motion vectors)\n",
         ""},
        {[] { return psx_mod_set_frame_interpolation(120); }, 1,
         "quelvaron: mod selected presentation-only temporal blending at 120 presents/s; guest timing remains "
         "stock (no motion vectors)\n",
         ""},
        {[] { return psx_mod_set_frame_interpolation_blend(1); }, 1,
         "quelvaron: frame-interpolation blend = motion-adaptive clarity\n", ""},
        {[] { return psx_mod_set_frame_interpolation_blend(3); }, 0, "",
         "quelvaron: mod rejected invalid frame-interpolation blend 3\n"},
        {[] { return psx_mod_set_frame_interpolation_source(1); }, 1,
         "quelvaron: frame-interpolation source = guest frame flips\n", ""},
        {[] { return psx_mod_set_frame_interpolation_source(2); }, 0, "",
         "quelvaron: mod rejected invalid frame-interpolation source 2\n"},
        {[] { return psx_mod_set_bezel_artwork("art/bezel.png"); }, 1,
         "quelvaron: mod selected bezel artwork art/bezel.png\n", ""},
        {[] { return psx_mod_set_bezel_artwork(""); }, 0, "", "quelvaron: mod rejected empty bezel artwork path\n"},
        {[] { return psx_mod_set_bezel_artwork(nullptr); }, 0, "",
         "quelvaron: mod rejected empty bezel artwork path\n"},
        {[] { return psx_mod_set_widescreen_hud_size(1); }, 1, "", ""},
        {[] { return psx_mod_set_widescreen_hud_size(2); }, 0, "", ""},
        {[] { return psx_mod_set_texture_filter(2); }, 1, "", ""},
        {[] { return psx_mod_set_texture_filter(3); }, 0, "", ""},
        {[] { return psx_mod_set_texture_filter(-1); }, 0, "", ""},
    };
    for (size_t i = 0; i < sizeof cases / sizeof cases[0]; ++i) {
        int r = -1;
        const Said s = capture(cases[i].call, &r);
        EXPECT_EQ(r, cases[i].ok) << "case " << i;
        // Both streams are compared for each row, so a line on the wrong stream fails as well as a
        // wrong line.
        EXPECT_EQ(s.out, cases[i].out) << "case " << i;
        EXPECT_EQ(s.err, cases[i].err) << "case " << i;
    }
    // What the accepted calls left, and what the rejected ones did not touch.
    EXPECT_EQ(g_ws_adaptive_max_num, 0);
    EXPECT_EQ(g_frame_interpolation_fps, 120);
    EXPECT_EQ(g_frame_interpolation_blend, 1);
    EXPECT_EQ(g_frame_interpolation_source, 1);
    EXPECT_EQ(g_bezel_path, "art/bezel.png");
    EXPECT_EQ(g_video_renderer, 1) << "interpolation and the bezel need OpenGL";
    EXPECT_EQ(g_mod_texfilter, 2);
    EXPECT_EQ(gr_texture_filter(), 1) << "the software back end filters bilinearly for any filter";

    // The settings checked above are process-wide, so they are put back by hand; the texture
    // filter goes to -1, a value the setter itself refuses.
    g_video_aspect_num = 4;
    g_video_aspect_den = 3;
    g_frame_interpolation = g_frame_interpolation_fps = 0;
    g_frame_interpolation_blend = g_frame_interpolation_source = 0;
    g_bezel_path.clear();
    g_mod_texfilter = -1;
    g_present_vsync_disabled = 0;
}

}  // namespace
