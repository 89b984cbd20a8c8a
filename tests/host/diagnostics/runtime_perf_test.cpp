// The runtime cadence report on an injected clock, with the overlay
// loader's load timing scripted through a wrapper.
#include <gtest/gtest.h>

#include <cstdio>
#include <string>

#include "fakes/host/fake_clock.h"
#include "fakes/host/fake_openxr_stats.h"
#include "host/frame/frame_telemetry.h"
#include "host/diagnostics/runtime_perf.h"
#include "host/frame/vblank_routine.h"
#include "host/test_support.h"

namespace {

// Tests fill this by position: scripted, then total, max and last in microseconds.
struct LoadTiming {
    bool scripted = false;
    uint64_t total_us = 0, max_us = 0, last_us = 0;
};
LoadTiming s_timing;

}  // namespace

extern "C" {
void __real_overlay_loader_get_load_timing(uint64_t* total_us, uint64_t* max_us, uint64_t* last_us);
void __wrap_overlay_loader_get_load_timing(uint64_t* total_us, uint64_t* max_us, uint64_t* last_us) {
    // Unless a test scripts the timing, the loader's real figures are passed on.
    if (!s_timing.scripted) return __real_overlay_loader_get_load_timing(total_us, max_us, last_us);
    *total_us = s_timing.total_us;
    *max_us = s_timing.max_us;
    *last_us = s_timing.last_us;
}
}

namespace {

class RuntimePerfReport : public testing::Test {
  protected:
    // The bench variable is unset because vblank() also calls the bench tick, which a setting
    // inherited from the shell should not influence.
    ScopedEnv env_{{"PSX_RUNTIME_PERF_DIAG", "1"},
                   {"PSX_RUNTIME_PERF_DIAG_MS", "250"},
                   {"PSX_BENCH_WINDOW", std::nullopt}};
    ScopedFakeClock clock_;
    void SetUp() override {
        frame_telemetry_reset_for_tests();
        s_frame_count = 0;
        s_timing = LoadTiming{};
    }
    void TearDown() override { s_timing = LoadTiming{}; }
    // One VBlank as the routine runs the diagnostics: the switches and
    // guest work first, then the report; returns what it printed.
    std::string vblank() {
        std::fflush(stdout);
        testing::internal::CaptureStdout();
        // The count goes up before the ticks, so the report includes the current frame. The fake
        // clock stands still within this body; time passes only between calls.
        ++s_frame_count;
        runtime_perf_bench_tick(s_frame_count);
        runtime_perf_diag_tick();
        runtime_perf_note_frame_end();
        return testing::internal::GetCapturedStdout();
    }
};

TEST_F(RuntimePerfReport, FirstTickIsSilentAndTheNextLineWaitsForTheInterval) {
    EXPECT_EQ(vblank(), "quelvaron: runtime perf diagnostics enabled: interval=250 ms\n");
    clock_.advance_ms(100);
    EXPECT_EQ(vblank(), "");
    clock_.advance_ms(149);
    EXPECT_EQ(vblank(), "") << "249 ms after the first reading";
    clock_.advance_ms(1);
    const std::string line = vblank();
    // The first tick only sets the starting point. Frames 2, 3 and 4 follow within 250 ms, and 3 /
    // 0.25 s is 12.00 Hz.
    EXPECT_EQ(line.rfind("quelvaron: runtime cadence: guest=12.00 Hz, spu=0.0 Hz, audio_fill=", 0), 0u)
        << "3 frames in 250 ms: " << line;
    EXPECT_NE(line.find("; work guest="), std::string::npos);
    EXPECT_NE(line.find(" ms/s, dirty="), std::string::npos);
    EXPECT_NE(line.find("; capture triggers=+0 overlays=+0 last_dispatch_delta="), std::string::npos);
    EXPECT_EQ(line.back(), '\n');
    clock_.advance_ms(100);
    EXPECT_EQ(vblank(), "") << "the interval restarts at the report";
}

TEST_F(RuntimePerfReport, GuestWorkIsTheTimeBetweenVblanksOutsideTheBody) {
    vblank();
    // These four steps reach 200 ms and stay below the interval; the step after the loop brings it
    // to 250 ms and triggers the report.
    for (int i = 0; i < 4; ++i) {
        clock_.advance_ms(50);  // guest work between the end of one body and the next
        vblank();
    }
    clock_.advance_ms(50);
    const std::string line = vblank();
    // Guest work of 250 ms in a 250 ms interval is 1000 ms per second. The body itself takes no
    // time on the fake clock, so nothing is lost from the share.
    EXPECT_NE(line.find("work guest=1000.0 pacer=0.0 "), std::string::npos)
        << "all 250 ms of the interval ran the guest: " << line;
}

TEST_F(RuntimePerfReport, IntervalWithoutLoadsRepeatsMaxAndLast) {
    // The first VBlank takes the total of 12000 us as its base, so loads from before it are not
    // reported.
    s_timing = LoadTiming{true, 12000, 9000, 3000};
    vblank();
    clock_.advance_ms(300);
    // load_wall is the growth of the total: 16500 - 12000 = 4500 us, or 4.5 ms. Max and last are
    // shown as the loader gives them, and max stays at 9.0 because the new load was shorter.
    s_timing.total_us = 16500;  // one load of 4.5 ms
    s_timing.max_us = 9000;
    s_timing.last_us = 4500;
    std::string line = vblank();
    EXPECT_NE(line.find("load_wall=4.5 ms max=9.0 last=4.5 ms;"), std::string::npos) << line;
    // The total has not moved since the last report, so load_wall drops to 0.0 while the other two
    // keep their values.
    clock_.advance_ms(300);
    line = vblank();
    EXPECT_NE(line.find("load_wall=0.0 ms max=9.0 last=4.5 ms;"), std::string::npos) << line;
}

TEST_F(RuntimePerfReport, HeadsetLineFollowsOnlyWhileTheBridgeIsEnabled) {
    vblank();
    clock_.advance_ms(300);
    EXPECT_EQ(vblank().find("quelvaron: VR "), std::string::npos) << "no bridge";
    // This is a reference to the shared statistics, so the next report sees the changes.
    PsxOpenxrStats& xr = fake_openxr_stats();
    xr.enabled = 1;
    xr.empty = 2;
    xr.failures = 1;
    clock_.advance_ms(300);
    const std::string out = vblank();
    // The fixture does not clear these statistics, so the test does it itself, or the enabled
    // bridge would carry over into later tests.
    xr = PsxOpenxrStats{};
    // The leading line break in the pattern requires another line before the headset line.
    const size_t vr = out.find("\nquelvaron: VR pairs=0 shed=0 empty=2 failures=1 avg_pair_ms=0.000 "
                               "last_pair_ms=0.000 verify=0 mismatch=0\n");
    EXPECT_NE(vr, std::string::npos) << out;
    EXPECT_EQ(out.rfind("quelvaron: runtime cadence: ", 0), 0u) << "after the cadence line";
}

TEST_F(RuntimePerfReport, OffCostsNothingAndPrintsNothing) {
    // The inner scope overrides the fixture's "1" for the rest of this test.
    ScopedEnv off{{"PSX_RUNTIME_PERF_DIAG", "0"}};
    for (int i = 0; i < 10; ++i) {
        EXPECT_EQ(vblank(), "");
        // Each step is longer than the 250 ms interval, so with the switch on a report would be
        // due on every later pass.
        clock_.advance_ms(300);
    }
    // Output alone would not show whether time is still being measured; the zero counter shows
    // that no guest work was added up either.
    EXPECT_EQ(g_runtime_perf.guest_work_ticks, 0u);
}

}  // namespace
