// The mods' presentation and loading setters: what each accepts, what it
// changes and the line it prints; a rejection changes nothing.
#include <gtest/gtest.h>

#include <string>

#include "host/config_layer/host_config_state.h"
#include "host/frame/present_cadence.h"
#include "host/session/mod_presentation.h"
#include "host/session/session_mods.h"

namespace {

struct Said {
    std::string out, err;
};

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
        EXPECT_EQ(c.ok ? s.out : s.err, c.line);
        EXPECT_EQ(g_video_aspect_num, 16) << "a rejection keeps the accepted 16:9";
        EXPECT_EQ(g_video_aspect_den, 9);
    }
    g_video_aspect_num = 4;
    g_video_aspect_den = 3;
}

TEST(ModSetters, NativeVblankRate) {
    const double guest = g_guest_frame_period_ms, pace = g_frame_period_ms;
    g_present_vsync_disabled = 0;
    int r = -1;
    Said s = capture([] { return psx_mod_set_native_vblank_rate(59); }, &r);
    EXPECT_EQ(r, 0);
    EXPECT_EQ(s.err, "quelvaron: mod rejected invalid native VBlank rate 59 FPS\n");
    EXPECT_EQ(g_mod_native_vblank_rate, 0);
    s = capture([] { return psx_mod_set_native_vblank_rate(60); }, &r);
    EXPECT_EQ(s.out, "quelvaron: mod selected native guest VBlank pacing at 60 FPS (16.6667 ms/frame)\n");
    EXPECT_EQ(g_present_vsync_disabled, 0) << "60 keeps vsync";
    s = capture([] { return psx_mod_set_native_vblank_rate(120); }, &r);
    EXPECT_EQ(s.out, "quelvaron: mod selected native guest VBlank pacing at 120 FPS (8.3333 ms/frame)\n");
    EXPECT_DOUBLE_EQ(g_frame_period_ms, 1000.0 / 120);
    EXPECT_DOUBLE_EQ(g_guest_frame_period_ms, 1000.0 / 120);
    EXPECT_EQ(g_present_vsync_disabled, 1);
    s = capture([] { return psx_mod_set_native_vblank_rate(0); }, &r);
    EXPECT_EQ(s.out, "quelvaron: mod selected uncapped native guest VBlank pacing\n");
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
        if (!c.ok)
            EXPECT_EQ(s.err, "quelvaron: mod rejected disc speed (divisor " + std::to_string(c.divisor) +
                                 ", instant budget " + std::to_string(c.budget) + ")\n");
    }
    int r = -1;
    EXPECT_EQ(capture([] { return psx_mod_set_load_acceleration(8, 12); }, &r).out, "");
    EXPECT_EQ(g_mod_load_wall_multiplier, 8);
    const Said s = capture([] { return psx_mod_set_load_acceleration(1025, 0); }, &r);
    EXPECT_EQ(r, 0);
    EXPECT_EQ(s.err, "quelvaron: mod rejected load acceleration (multiplier 1025, release frames 0)\n");
    EXPECT_EQ(g_mod_load_release_frames, 12);
    capture([] { return psx_mod_set_auto_skip_fmv(2); }, &r);
    EXPECT_EQ(r, 0);
    EXPECT_EQ(capture([] { return psx_mod_set_auto_skip_fmv(1); }, &r).out,
              "quelvaron: mod enabled automatic FMV skipping\n");
    EXPECT_EQ(g_auto_skip_fmv, 1);
    g_auto_skip_fmv = 0;
    g_mod_disc_speed_divisor = g_mod_disc_instant_rate = g_mod_load_wall_multiplier =
        g_mod_load_release_frames = -1;
}

}  // namespace
