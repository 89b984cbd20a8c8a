// The guest cadence, the panel probe and its swap interval, the cadence
// report, fast-forward and the 60 FPS smoothing, on injected display rates.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <string>
#include <vector>

#include "fakes/host/fake_clock.h"
#include "host/config_layer/host_config_state.h"
#include "host/frame/on_screen_display.h"
#include "host/frame/present_cadence.h"
#include "host/test_support.h"
#include "runtime/machine/vblank.h"

namespace {

HostDisplayRates s_rates{};
HostDisplayRates probe_rates() {
    return s_rates;
}

std::string captured(void (*fn)()) {
    std::fflush(stdout);
    testing::internal::CaptureStdout();
    fn();
    std::fflush(stdout);
    return testing::internal::GetCapturedStdout();
}

class PresentCadence : public testing::Test {
  protected:
    ScopedEnv env_{{"PSX_HOST_REFRESH_HZ", std::nullopt},
                   {"PSX_HOST_REFRESH_MAX_HZ", std::nullopt},
                   {"PSX_FAST_FORWARD_SPEED", std::nullopt},
                   {"PSX_TRUST_DRIVER_VSYNC", std::nullopt}};
    void SetUp() override {
        present_cadence_reset_for_tests();
        host_osd_reset_for_tests();
        host_cadence_set_display_probe(probe_rates);
        g_video_vsync = 1;
        g_frame_interpolation = 0;
        g_fast_forward_preference = 4.0;
        g_fast_forward_toggle_mode = 0;
        g_smooth_60fps = 0;
        psx_video_timing_set_pal(0);
    }
    void TearDown() override {
        host_cadence_set_display_probe(nullptr);
        psx_video_timing_set_pal(0);
    }
    std::string probe(double hz) {
        s_rates = {1, hz, hz};
        return captured([] { refresh_host_display_cadence(1, 1); });
    }
};

TEST_F(PresentCadence, PanelProbeAdoptsAMatchingPanelAndChoosesTheSwapInterval) {
    EXPECT_EQ(probe(60.0), "quelvaron: sync-to-host-refresh: pacing to 60.0 Hz panel (16.6667 ms/frame)\n");
    EXPECT_NEAR(g_frame_period_ms, 1000.0 / 60.0, 1e-9);
    EXPECT_EQ(present_effective_swap_interval(), 1);
    EXPECT_TRUE(psx_present_vsync_owns_cadence());

    EXPECT_EQ(probe(144.0),
              "quelvaron: host panel 144.0 Hz does not match guest cadence; keeping 59.94 Hz pacing\n");
    EXPECT_DOUBLE_EQ(g_frame_period_ms, kNtscFramePeriodMs);
    g_video_vsync = -1;
    EXPECT_EQ(present_effective_swap_interval(), -1) << "the panel is above 98% of the pacing rate";
    EXPECT_FALSE(psx_present_vsync_owns_cadence());

    probe(50.0);
    EXPECT_EQ(present_effective_swap_interval(), 0) << "50 < 0.98 x 59.94";
    EXPECT_EQ(probe(0.0), "quelvaron: host refresh unknown; keeping 59.94 Hz pacing\n");
    EXPECT_EQ(present_effective_swap_interval(), 0);
}

TEST_F(PresentCadence, EnvironmentRateReplacesTheProbeAndSlowPresentsDisableVsync) {
    ScopedEnv hz{{"PSX_HOST_REFRESH_HZ", "59.94"}};
    EXPECT_EQ(probe(144.0), "quelvaron: sync-to-host-refresh: pacing to 59.9 Hz panel (16.6834 ms/frame)\n");
    EXPECT_EQ(present_effective_swap_interval(), 1);
    g_present_vsync_disabled = 1;
    EXPECT_EQ(present_effective_swap_interval(), 0);
}

TEST_F(PresentCadence, ProbeOfTheSameDisplayWithinASecondIsSkipped) {
    ScopedFakeClock clock;
    probe(60.0);
    s_rates = {1, 144.0, 144.0};
    refresh_host_display_cadence(0, 0);
    EXPECT_DOUBLE_EQ(g_host_refresh_hz, 60.0);
    clock.advance_ms(1000);
    captured([] { refresh_host_display_cadence(0, 0); });
    EXPECT_DOUBLE_EQ(g_host_refresh_hz, 144.0);
}

TEST_F(PresentCadence, PalSwitchRepacesAt50Hz) {
    sync_guest_cadence_to_video_standard();  // first look: NTSC, unchanged
    psx_video_timing_set_pal(1);
    EXPECT_EQ(captured(sync_guest_cadence_to_video_standard),
              "quelvaron: guest video standard PAL: pacing 50.00 Hz\n");
    EXPECT_DOUBLE_EQ(g_guest_frame_period_ms, 20.0);
    EXPECT_DOUBLE_EQ(g_frame_period_ms, 20.0);
    EXPECT_EQ(captured(sync_guest_cadence_to_video_standard), "") << "no change, no line";
}

TEST_F(PresentCadence, CadenceReportLines) {
    struct Case {
        int32_t vsync;
        double panel;
        double period;
        int32_t slow;
        const char* line;
    };
    const Case cases[] = {
        {0, 60.0, kNtscFramePeriodMs, 0, "quelvaron: present cadence: wall-clock pacer (16.6834 ms/frame)\n"},
        {1, 0.0, 0.0, 0, "quelvaron: present cadence: uncapped (no pacer, no vsync)\n"},
        {1, 60.0, 1000.0 / 60.0, 0,
         "quelvaron: present cadence: driver vsync (60.0 Hz panel; wall-clock cap 16.6667 ms/frame)\n"},
        {1, 144.0, kNtscFramePeriodMs, 0,
         "quelvaron: present cadence: wall-clock pacer (16.6834 ms/frame); synchronized swaps on 144 Hz "
         "panel\n"},
        {1, 50.0, kNtscFramePeriodMs, 0,
         "quelvaron: present cadence: wall-clock pacer (16.6834 ms/frame); driver vsync off on 50 Hz "
         "panel\n"},
        {1, 60.0, 1000.0 / 60.0, 1,
         "quelvaron: present cadence: wall-clock pacer (16.6667 ms/frame); driver vsync off on 60 Hz "
         "panel\n"},
        {2, 0.0, kNtscFramePeriodMs, 0,
         "quelvaron: present cadence: wall-clock pacer (16.6834 ms/frame); driver vsync off (host refresh "
         "unknown)\n"},
    };
    for (const Case& c : cases) {
        g_video_vsync = c.vsync;
        g_host_refresh_hz = c.panel;
        g_frame_period_ms = c.period;
        g_present_vsync_disabled = c.slow;
        EXPECT_EQ(captured(log_present_cadence), c.line);
    }
}

TEST_F(PresentCadence, FastForwardSpeedFromTheEnvironmentOrThePreference) {
    struct Case {
        const char* env;
        double preference;
        double want;
    };
    const Case cases[] = {
        {"2.46", 4.0, 2.5},  {"17", 3.0, 3.0},    {"abc", 3.0, 3.0},   {"max", 4.0, -1.0}, {"0", 4.0, -1.0},
        {nullptr, 7.0, 5.0}, {nullptr, NAN, 4.0}, {nullptr, 0.5, 1.0}, {"", 2.24, 2.2},
    };
    for (const Case& c : cases) {
        ScopedEnv speed{{"PSX_FAST_FORWARD_SPEED", c.env ? std::optional<std::string>(c.env) : std::nullopt}};
        g_fast_forward_preference = c.preference;
        EXPECT_DOUBLE_EQ(manual_fast_forward_multiplier(), c.want)
            << (c.env ? c.env : "(unset)") << " " << c.preference;
    }
}

TEST_F(PresentCadence, FastForwardPresentsOneFrameInCeilOfTheSpeedAtTheShortenedPeriod) {
    ScopedFakeClock clock(1000);
    ScopedEnv speed{{"PSX_FAST_FORWARD_SPEED", "2.5"}};
    std::vector<bool> skipped;
    for (int i = 0; i < 6; ++i) {
        clock.advance_ms(1);
        skipped.push_back(fast_forward_vblank(true));
    }
    EXPECT_EQ(skipped, (std::vector<bool>{true, true, false, true, true, false}));
    EXPECT_STREQ(host_osd_toast(), "Fast forward: 2.5x");
    // The pacer runs at 16.68 / 2.5 ms: from the second frame on it waits
    // until one shortened period after the previous deadline.
    const uint64_t before = s_frame_pacer;
    fast_forward_vblank(true);
    EXPECT_NEAR(static_cast<double>(s_frame_pacer - before), kNtscFramePeriodMs / 2.5 * 1e6, 2.0);

    ScopedEnv max{{"PSX_FAST_FORWARD_SPEED", "max"}};
    fast_forward_vblank(false);
    skipped.clear();
    for (int i = 0; i < 8; ++i) skipped.push_back(fast_forward_vblank(true));
    EXPECT_EQ(skipped, (std::vector<bool>{true, true, true, false, true, true, true, false}));
    EXPECT_EQ(psx_presentation_fast_forward(), 1);
}

TEST_F(PresentCadence, ToggleLatchShowsItsNoticeFor900Ms) {
    ScopedFakeClock clock;
    ScopedEnv speed{{"PSX_FAST_FORWARD_SPEED", "2.5"}};
    fast_forward_toggle_flip();
    EXPECT_EQ(g_manual_turbo_latched, 1);
    EXPECT_STREQ(host_osd_toast(), "Fast forward: 2.5x (locked)");
    clock.advance_ms(899);
    EXPECT_NE(host_osd_toast(), nullptr);
    clock.advance_ms(1);
    EXPECT_EQ(host_osd_toast(), nullptr);
    fast_forward_toggle_flip();
    EXPECT_STREQ(host_osd_toast(), "Fast forward: off");
    ScopedEnv max{{"PSX_FAST_FORWARD_SPEED", "max"}};
    fast_forward_toggle_flip();
    EXPECT_STREQ(host_osd_toast(), "Fast forward: max (locked)");
}

// A, A, B, B is shown A, A, blend, B; identical frames are never blended
// and a scene cut after a repeat is shown as it is.
TEST_F(PresentCadence, SmoothingBlendsTheFirstNewFrameAfterARepeat) {
    g_smooth_60fps = 1;
    const uint32_t a = 0xFF102030u, b = 0xFF204060u, cut = 0xFFFFFFFFu;
    auto frame = [](uint32_t v) { return std::vector<uint32_t>(64, v); };
    std::vector<uint32_t> shown;
    std::fflush(stdout);
    testing::internal::CaptureStdout();
    for (uint32_t v : {a, a, b, b}) {
        std::vector<uint32_t> f = frame(v);
        smooth_60_present(f.data(), 8, 8, 1);
        shown.push_back(f[0]);
    }
    std::vector<uint32_t> f = frame(b);
    smooth_60_present(f.data(), 8, 8, 1);  // B again: a repeat
    f = frame(cut);
    smooth_60_present(f.data(), 8, 8, 1);
    shown.push_back(f[0]);
    f = frame(b);
    smooth_60_present(f.data(), 8, 8, 1);  // new after no repeat
    shown.push_back(f[0]);
    std::fflush(stdout);
    const std::string out = testing::internal::GetCapturedStdout();
    const uint32_t blend = 0xFF000000u | (((a >> 1) & 0x7F7F7Fu) + ((b >> 1) & 0x7F7F7Fu));
    EXPECT_EQ(shown, (std::vector<uint32_t>{a, a, blend, b, cut, b}));
    EXPECT_EQ(out, "quelvaron: 60 FPS smoothing active (guest timing preserved)\n");

    f = frame(a);
    smooth_60_present(f.data(), 8, 8, 0);  // not enabled: untouched, state reset
    EXPECT_EQ(f[0], a);
}

}  // namespace
