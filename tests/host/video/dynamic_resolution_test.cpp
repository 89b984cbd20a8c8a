// Dynamic resolution, host side: the range from the settings, the set-up
// line, holds, the first tick, the trace and the status document. The
// renderer and the controllers are the stand-ins; the clock is injected.
#include <gtest/gtest.h>

#include <fstream>
#include <regex>
#include <string>
#include <vector>

#include "host/config_layer/host_config_state.h"
#include "host/frame/present_cadence.h"
#include "host/video/dynamic_resolution.h"
#include "host/video/internal_resolution.h"
#include "platform/temp_dir.h"
#include "runtime/gpu/gpu.h"
#include "tests/fakes/host/fake_clock.h"
#include "tests/host/test_support.h"
#include "video_fakes.h"

namespace {

// Drives the dynamic-resolution code through its public calls, with fake time and a fake renderer,
// and reads the results back from the printed line, the status JSON, the trace file and the steps
// the fake recorded. SetUp clears the shared state and the fakes, then describes a 1080 setting
// with ceiling and current level 5. A test changes those range values before calling setup(),
// because the range is worked out there; after that, frame() moves the clock and ticks once. The
// state is process-wide, so TearDown resets it again.
class DynamicResolution : public ::testing::Test {
  protected:
    // Constructed before SetUp and destroyed after TearDown, so the developer's own settings are
    // gone for the whole test and come back only after the reset.
    ScopedEnv env_{{"PSX_DYNRES_MIN", std::nullopt},
                   {"PSX_DYNRES_FORCE", std::nullopt},
                   {"PSX_DYNRES_TRACE", std::nullopt}};
    ScopedFakeClock clock_;
    void SetUp() override {
        host_config_state_reset();
        host_resolution_reset();
        dynres_reset();
        video_fakes_reset();
        g_gl_active = true;
        g_frame_period_ms = kNtscFramePeriodMs;
        gpu_init();
        gpu_write_gp1(0x03000000u);  // display on: a normal picture
        g_video_internal_res = 1080;
        video_fakes().dynres_ceiling = 5;
        video_fakes().level = 5;
    }
    void TearDown() override {
        dynres_reset();
        g_gl_active = false;
        host_config_state_reset();
    }
    // Returns what this one dynres_setup() prints. A test may call it again to have a changed
    // setting or variable read anew.
    static std::string setup() {
        testing::internal::CaptureStdout();
        dynres_setup();
        return testing::internal::GetCapturedStdout();
    }
    // The clock moves before the tick, so a tick that has a predecessor sees an interval of 16.7
    // ms, the figure the trace test finds again.
    void frame() {
        clock_.advance_ms(16.7);
        dynres_tick();
    }
    static std::string status() {
        char buf[4096];
        psx_dynres_status_json(buf, sizeof buf);
        return buf;
    }
    // A quoted value comes back with its quotes; any other runs up to the next comma. A missing
    // key gives "?", so the comparison fails instead of throwing.
    static std::string field(const std::string& json, const std::string& key) {
        std::smatch m;
        const std::regex re("\"" + key + "\":(\"[^\"]*\"|[^,]*)");
        return std::regex_search(json, m, re) ? m[1].str() : "?";
    }
};

// A level is 240 lines, so 3x..5x reads 720..1200 and 4x..6x reads 960..1440.
TEST_F(DynamicResolution, RangeFromTheSettings) {
    EXPECT_EQ(setup(), "quelvaron: dynamic resolution on: 3x..5x (720..1200 lines)\n");
    int32_t enabled = 0, level = 0, floor = 0, ceiling = 0;
    psx_dynres_summary(&enabled, &level, &floor, &ceiling);
    EXPECT_EQ(enabled, 1);
    EXPECT_EQ(floor, 3);
    EXPECT_EQ(ceiling, 5);

    // The floor follows the internal resolution itself when the minimum is
    // "display" (PSX_DYNRES_MIN=display).
    g_video_dynres_min_env = -1;
    g_video_internal_res = -104;
    video_fakes().dynres_ceiling = 6;
    EXPECT_EQ(setup(), "quelvaron: dynamic resolution on: 4x..6x (960..1440 lines)\n");

    // No ceiling above 1: off, and said so when it was wanted.
    video_fakes().dynres_ceiling = 1;
    g_video_dynres = 1;
    EXPECT_EQ(setup(),
              "quelvaron: dynamic resolution off: the internal scale is fixed here (1x, the high-resolution window, "
              "or dual raster)\n");
    // Outputs that are not wanted may be null. Once the feature is off the floor reads 0, not the
    // 4 of the range before.
    psx_dynres_summary(&enabled, nullptr, &floor, nullptr);
    EXPECT_EQ(enabled, 0);
    EXPECT_EQ(floor, 0);
}

TEST_F(DynamicResolution, FloorAtTheCeilingIsInertUnlessForced) {
    video_fakes().dynres_ceiling = 3;
    EXPECT_EQ(setup(), "quelvaron: dynamic resolution inert (floor = ceiling): 3x..3x (720..720 lines)\n");
    for (int i = 0; i < 40; ++i) frame();
    EXPECT_EQ(field(status(), "windows"), "0") << "never sampled";
    EXPECT_EQ(psx_dynres_force(2), -1);

    // A forced level turns the same one-level range on. The variable takes effect with the next
    // setup(), and the recorded steps hold a single 3, the move down from level 5.
    ScopedEnv env{{"PSX_DYNRES_FORCE", "3"}};
    EXPECT_EQ(setup(), "quelvaron: dynamic resolution on: 3x..3x (720..720 lines)\n");
    EXPECT_EQ(video_fakes().steps, (std::vector<int32_t>{3}));
    EXPECT_EQ(field(status(), "forced"), "3");
    EXPECT_EQ(psx_dynres_force(0), 3) << "released, the level stays";
}

TEST_F(DynamicResolution, FirstTickSnapshotsThenHoldsAreNamed) {
    setup();
    video_fakes().game_started = 0;
    frame();
    EXPECT_EQ(std::string(dynres_hold_text()), "") << "the first tick only takes the snapshot";
    frame();
    EXPECT_EQ(std::string(dynres_hold_text()), "boot");
    video_fakes().game_started = 1;
    frame();
    EXPECT_EQ(std::string(dynres_hold_text()), "game entry");
    EXPECT_EQ(field(status(), "hold_s"), "5.00");

    // 6 s outlast the 5 s game-entry hold, so the name read next comes from the load.
    clock_.advance_ms(6000);
    dynres_note_load_hold(2.0);
    frame();
    EXPECT_EQ(std::string(dynres_hold_text()), "savestate load");
    EXPECT_EQ(field(status(), "hold_s"), "2.00");
    EXPECT_EQ(field(status(), "hold"), "\"savestate load\"");
}

TEST_F(DynamicResolution, RenderThreadModeHoldsHalfASecondAfterALoad) {
    setup();
    frame();
    frame();
    video_fakes().rt_active = 1;
    frame();
    EXPECT_EQ(std::string(dynres_hold_text()), "render thread started");
    EXPECT_EQ(field(status(), "mode"), "\"render_thread\"");
    EXPECT_EQ(field(status(), "hold_s"), "1.00");
    for (int i = 0; i < 200; ++i) frame();  // past that hold, without a gap
    // The same request for 2 s shows as 2.00 in the test above but is cut to 0.50 in this mode.
    dynres_note_load_hold(2.0);
    frame();
    EXPECT_EQ(std::string(dynres_hold_text()), "savestate load");
    EXPECT_EQ(field(status(), "hold_s"), "0.50");
    EXPECT_EQ(field(status(), "descent_armed"), "1");
}

TEST_F(DynamicResolution, TraceHeaderAndStatusKeys) {
    TempDir dir;
    const std::string trace = dir.file("dynres.csv");
    {
        // The variable only has to be there during setup(): the path is taken then, and later
        // frames still write to that file after it is unset.
        ScopedEnv env{{"PSX_DYNRES_TRACE", trace}};
        setup();
    }
    frame();
    EXPECT_EQ(psx_dynres_force(4), 4);
    frame();
    // The trace is still in use here, as the reset comes in TearDown, so both lines must have
    // reached the file by now.
    std::ifstream in(trace);
    std::string first, step;
    std::getline(in, first);
    std::getline(in, step);
    EXPECT_EQ(first, "t_s,level,load,late,vblank_hz,decision");
    // A step line leaves load, late and vblank_hz empty, hence the four commas between the level
    // and the decision.
    EXPECT_TRUE(std::regex_match(step, std::regex(R"([0-9.]+,4,,,,step 5->4 [0-9.]+ ms interval 16\.70 ms)")))
        << step;
    EXPECT_EQ(video_fakes().steps, (std::vector<int32_t>{4}));

    const std::string json = status();
    std::vector<std::string> keys;
    const std::regex key("\"([a-z_]+)\":");
    for (std::sregex_iterator it(json.begin(), json.end(), key), end; it != end; ++it) keys.push_back((*it)[1]);
    const std::vector<std::string> want = {
        "enabled",       "requested",     "ceiling",      "floor",        "level",        "internal_lines",
        "forced",        "load",          "late",         "vblank_hz",    "scaled_share", "hold",
        "hold_s",        "last_reason",   "downs",        "ups",          "undos",        "relapses",
        "windows",       "held_windows",  "steps",        "deferred",     "last_from",    "last_to",
        "last_ms",       "last_interval_ms", "last_prep_ms", "last_seed_ms", "last_rects_ms", "last_wide_ms",
        "hr_reallocs",   "wide_reallocs", "step_cost_ms", "down_blocked_s", "up_blocked"};
    // Compares whole vectors, so a key added, dropped or moved fails the test.
    EXPECT_EQ(keys, want);
    EXPECT_EQ(field(json, "internal_lines"), "960");
    EXPECT_EQ(field(json, "last_reason"), "\"forced\"");
    EXPECT_EQ(field(json, "last_interval_ms"), "16.700");
}

}  // namespace
