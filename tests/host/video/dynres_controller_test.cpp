// The two dynamic-resolution controllers on scripted samples and fake time.
#include "host/video/dynres_controller.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

// Checks two controllers that pick a resolution level from timing samples: DynresCtl judges frame
// time, DynrtCtl render cost and queue back-pressure. The two feeds wrap one controller each and
// play in frames of a chosen load; they advance their own clock by each frame's interval and pass
// that time along, so minutes of blocking go by without waiting. The load is whatever the script
// says and does not drop when the level does, which is how the tests play a game that a lower
// resolution does not help.
constexpr double kPeriod = 1.0 / 60.0;

// Feeds the frame-time controller frames of one load (busy share of the
// period), optionally late, advancing fake time by each interval.
struct ResFeed {
    DynresCtl c{};
    double t = 100.0;
    std::vector<std::pair<double, std::string>> reasons;

    // Busy time is load x period, so 0.95 means 15.8 ms of 16.7; a late frame lasts 1.2 periods,
    // 20 ms. A new reason is noticed by its pointer or its time, so the same text given again
    // later is recorded too.
    int32_t frame(double load, bool late) {
        const double interval = late ? kPeriod * 1.2 : kPeriod;
        t += interval;
        const DynresSample s{kPeriod, interval, load * kPeriod, 0};
        const char* before = c.reason;
        const double before_t = c.reason_time;
        const int32_t level = dynres_sample(&c, t, &s);
        if (c.reason != before || c.reason_time != before_t) reasons.emplace_back(t, c.reason);
        return level;
    }
    void run(double seconds, double load, bool late) {
        const double end = t + seconds;
        while (t < end) frame(load, late);
    }
    // Runs until the level becomes `level` (or the time runs out).
    bool until(int32_t level, double load, bool late, double max_s = 600.0) {
        // The limit is fake time: 600 s are at most 36000 frames, and they outlast the longest
        // block a test waits for, 480 s.
        const double end = t + max_s;
        while (t < end)
            if (frame(load, late) == level) return true;
        return false;
    }
};

TEST(DynresControllerTest, InitClampsAndSaysStart) {
    struct Case {
        int32_t floor, ceiling, start, want_floor, want_ceiling, want_level;
    };
    // In {6, 4, 1} the floor is cut to the ceiling, 4, and the start raised to it; in {2, 40, 0}
    // the ceiling is cut to 32 and the start raised to the floor, 2. Nothing goes below 1.
    const Case cases[] = {{1, 0, 5, 1, 1, 1}, {0, 4, 9, 1, 4, 4}, {6, 4, 1, 4, 4, 4},
                          {2, 40, 0, 2, 32, 2}, {-3, -1, -1, 1, 1, 1}, {2, 6, 3, 2, 6, 3}};
    for (const Case& k : cases) {
        DynresCtl c{};
        EXPECT_STREQ(dynres_init(&c, nullptr, k.floor, k.ceiling, k.start), "start");
        EXPECT_EQ(c.floor, k.want_floor);
        EXPECT_EQ(c.ceiling, k.want_ceiling);
        EXPECT_EQ(c.level, k.want_level);
        DynrtCtl r{};
        EXPECT_STREQ(dynrt_init(&r, nullptr, k.floor, k.ceiling, k.start), "start");
        EXPECT_EQ(r.level, k.want_level);
    }
    DynresCtl c{};
    dynres_init(&c, nullptr, 1, 4, 4);
    EXPECT_DOUBLE_EQ(c.scaled_share, 0.6);
    EXPECT_DOUBLE_EQ(c.step_cost, 0.004);
    EXPECT_DOUBLE_EQ(c.down_block_s, 30.0);
    EXPECT_DOUBLE_EQ(c.up_block_s[3], 10.0);
    EXPECT_EQ(dynres_sample(&c, 1.0, nullptr), 4) << "a null sample is absorbed";
    const DynresSample bad{0.0, kPeriod, kPeriod, 0};
    EXPECT_EQ(dynres_sample(&c, 1.0, &bad), 4) << "a non-positive target is absorbed";
    EXPECT_EQ(c.win_count, 0);
}

TEST(DynresControllerTest, FloorEqualToCeilingNeverSteps) {
    ResFeed f;
    dynres_init(&f.c, nullptr, 3, 3, 3);
    f.run(20.0, 1.5, true);
    f.run(20.0, 0.05, false);
    EXPECT_EQ(f.c.level, 3);
    EXPECT_EQ(f.c.downs + f.c.ups, 0u);
    EXPECT_GT(f.c.windows, 70u);
}

TEST(DynresControllerTest, HoldCountsOnlyWindowsThatHeldSamples) {
    ResFeed f;
    dynres_init(&f.c, nullptr, 1, 4, 4);
    dynres_hold(&f.c, f.t, 0.5);
    EXPECT_EQ(f.c.held_windows, 0u) << "an empty window is discarded without counting";
    f.run(1.0, 0.3, false);
    // The 1 s run outlasts the 0.5 s hold. One more frame makes sure the open window has a sample,
    // should the run have ended just as one closed.
    f.frame(0.3, false);
    dynres_hold(&f.c, f.t, 1.0);
    EXPECT_EQ(f.c.held_windows, 1u);
    // Samples during the hold are ignored.
    f.frame(0.3, false);
    EXPECT_EQ(f.c.win_count, 0);
}

TEST(DynresControllerTest, ForceAndReleaseAndStepCost) {
    ResFeed f;
    dynres_init(&f.c, nullptr, 1, 4, 4);
    // 9 is cut to the ceiling, 4; the 0 further down releases the level without moving it.
    EXPECT_EQ(dynres_force(&f.c, 9), 4);
    EXPECT_EQ(dynres_force(&f.c, 2), 2);
    EXPECT_STREQ(f.c.reason, "forced");
    f.run(5.0, 1.5, true);
    EXPECT_EQ(f.c.level, 2) << "a forced level ignores samples";
    EXPECT_EQ(dynres_force(&f.c, 0), 2);
    EXPECT_STREQ(f.c.reason, "force released");
    EXPECT_EQ(f.c.forced, 0);

    dynres_note_step_cost(&f.c, 0.014);
    // A measured cost moves the estimate by 0.3 of the difference: 4 ms + 0.3 x (14 - 4) ms = 7
    // ms. Zero and negative costs are ignored.
    EXPECT_NEAR(f.c.step_cost, 0.004 + 0.3 * 0.010, 1e-12);
    dynres_note_step_cost(&f.c, 0.0);
    dynres_note_step_cost(&f.c, -1.0);
    EXPECT_NEAR(f.c.step_cost, 0.007, 1e-12);
}

TEST(DynresControllerTest, UpStepWaitsForAFrameWithSlackForTheStepCost) {
    ResFeed f;
    dynres_init(&f.c, nullptr, 1, 3, 1);
    dynres_note_step_cost(&f.c, 0.040);  // more than a whole frame
    dynres_note_step_cost(&f.c, 0.040);
    // At a load of 0.15 a frame has 0.85 x 16.7 = 14.2 ms to spare, short of the 15 ms needed, so
    // the step is armed but not taken.
    f.run(6.0, 0.15, false);
    EXPECT_EQ(f.c.up_armed, 1);
    EXPECT_EQ(f.c.level, 1) << "no frame has 15 ms of slack";
    // Starts from a freshly closed window, so that the 25 full-load frames, 0.42 s, fit in the
    // next one and are not judged as a busy window before the step can be tried.
    const uint64_t w = f.c.windows;
    while (f.c.windows == w) f.frame(0.15, false);
    ASSERT_EQ(f.c.up_armed, 1);
    f.c.step_cost = 0.008;
    for (int i = 0; i < 25; ++i) f.frame(1.0, false);  // full load, within one window
    EXPECT_EQ(f.c.level, 1);
    EXPECT_EQ(f.c.up_armed, 1);
    // 0.7 x 16.7 = 11.7 ms free covers the 8 ms step cost set above, so the first such frame takes
    // the step.
    f.frame(0.3, false);
    EXPECT_EQ(f.c.level, 2);
    EXPECT_STREQ(f.c.reason, "headroom");
    EXPECT_EQ(f.c.ups, 1u);
    EXPECT_GE(dynres_up_blocked_s(&f.c, 2, f.t), 0.0);
    // Level 40 lies above the highest possible ceiling, 32, and reads as not blocked.
    EXPECT_EQ(dynres_up_blocked_s(&f.c, 40, f.t), 0.0);
}

TEST(DynresControllerTest, DownFromTwoWithFloorOneTestsLevelOneOnly) {
    ResFeed f;
    dynres_init(&f.c, nullptr, 1, 2, 2);
    // Even a load the prediction says stays too high at 1x steps to 1x.
    ASSERT_TRUE(f.until(1, 3.0, true, 5.0));
    EXPECT_EQ(f.c.downs, 1u);
    EXPECT_STREQ(f.c.reason, "busy with late frames");
    // Two busy windows without enough late frames give the other reason.
    ResFeed g;
    dynres_init(&g.c, nullptr, 1, 4, 4);
    ASSERT_TRUE(g.until(3, 0.95, false, 5.0));
    EXPECT_STREQ(g.c.reason, "busy for two windows");
}

TEST(DynresControllerTest, NotResolutionBoundUndoesLaterAndDoublesTheDownBlock) {
    ResFeed f;
    dynres_init(&f.c, nullptr, 1, 4, 4);
    const std::string finding = "down step did not lower the load (not resolution-bound)";
    std::vector<double> blocks;
    // Each round steps from 4 to 3, finds the load still at 0.95 and goes back to 4. The next
    // round's first wait includes the block left by this one.
    for (int round = 0; round < 6; ++round) {
        ASSERT_TRUE(f.until(3, 0.95, true)) << round;
        ASSERT_TRUE(f.until(4, 0.95, true)) << round;
        // The finding and the undo, in that order, the undo at least 1 s later.
        double found = -1, undone = -1;
        for (const auto& r : f.reasons) {
            if (r.second == finding) found = r.first;
            if (r.second == "undo" && found >= 0) undone = r.first;
        }
        ASSERT_GE(found, 0.0);
        ASSERT_GE(undone, found + 1.0);
        blocks.push_back(f.c.down_block_until - found);
        if (round == 4) { EXPECT_DOUBLE_EQ(f.c.down_block_s, 480.0) << "the doubling stops at 480 s"; }
        f.reasons.clear();
    }
    // A finding can only follow the end of the last block, so after the
    // 480 s block more than 300 quiet seconds have passed: back to 30 s.
    const std::vector<double> want = {30, 60, 120, 240, 480, 30};
    ASSERT_EQ(blocks.size(), want.size());
    for (size_t i = 0; i < want.size(); ++i) EXPECT_NEAR(blocks[i], want[i], 1e-6) << i;
    EXPECT_EQ(f.c.undos, 6u);
}

TEST(DynresControllerTest, QuickReversalsBlockTheUpStepLongerEachTime) {
    ResFeed f;
    dynres_init(&f.c, nullptr, 1, 2, 1);
    std::vector<double> blocks;
    // Light load lifts the level to 2 and heavy load brings it straight back; each such reversal
    // doubles the block on level 2, from 10 s up to 160 s, where it stays.
    for (int round = 0; round < 6; ++round) {
        ASSERT_TRUE(f.until(2, 0.15, false)) << round;
        ASSERT_TRUE(f.until(1, 0.95, true)) << round;
        blocks.push_back(dynres_up_blocked_s(&f.c, 2, f.t));
    }
    const std::vector<double> want = {10, 20, 40, 80, 160, 160};
    for (size_t i = 0; i < want.size(); ++i) EXPECT_NEAR(blocks[i], want[i], 0.05) << i;
    EXPECT_EQ(f.c.relapses, 6u);
    // 60 s at the level forgive it: the next reversal blocks for 10 s.
    ASSERT_TRUE(f.until(2, 0.15, false));
    // Staying 61 s makes the next fall an ordinary down step, so relapses only goes from 6 to 7 by
    // the end of the test.
    f.run(61.0, 0.15, false);
    ASSERT_TRUE(f.until(1, 0.95, true));
    EXPECT_EQ(dynres_up_blocked_s(&f.c, 2, f.t), 0.0) << "no reversal after 60 s";
    ASSERT_TRUE(f.until(2, 0.15, false));
    ASSERT_TRUE(f.until(1, 0.95, true));
    EXPECT_NEAR(dynres_up_blocked_s(&f.c, 2, f.t), 10.0, 0.05);
    EXPECT_EQ(f.c.relapses, 7u);
}

// ---- render-budget controller ----

struct RtFeed {
    DynrtCtl c{};
    double t = 50.0;
    // Unlike the render cost, back-pressure is a share of the interval, not of the period: at
    // factor 1, bp 0.06 is 1 ms of 16.7, and it grows with the factor.
    int32_t frame(double load, double bp, double interval_factor = 1.0, uint64_t frames = 1) {
        const double interval = kPeriod * interval_factor;
        t += interval;
        const DynrtSample s{kPeriod, interval, frames, load * kPeriod, bp * interval, 0, 0.0};
        return dynrt_sample(&c, t, &s);
    }
    // One closed window (15 frames of 1/60 s).
    int32_t window(double load, double bp, double interval_factor = 1.0, uint64_t frames = 1) {
        // The loop has no time limit, so it may be used only where windows still close. The result
        // is the level after the frame that closed the window.
        const uint64_t w = c.windows;
        int32_t level = c.level;
        while (c.windows == w) level = frame(load, bp, interval_factor, frames);
        return level;
    }
};

// Takes the default parameters and clears number 25, which leaves the fast descent unarmed, so a
// heavy window goes down one level instead of several.
void init_no_descent(DynrtCtl* c, int32_t floor, int32_t ceiling, int32_t start) {
    double p[kDynrtParams];
    dynrt_default_params(p);
    p[25] = 0.0;
    dynrt_init(c, p, floor, ceiling, start);
}

TEST(DynrtControllerTest, DownOnOneWindowForQueueOrIntervalButTwoForBudget) {
    struct Case {
        double load, bp;
        int windows_to_step;
        const char* reason;
    };
    const Case cases[] = {{0.5, 0.06, 1, "queue full (render thread behind)"},
                          {1.05, 0.0, 1, "render cost over the interval"},
                          {0.9, 0.0, 2, "render cost over budget"}};
    for (const Case& k : cases) {
        RtFeed f;
        init_no_descent(&f.c, 1, 4, 4);
        // The windows before the last one must leave the level alone; for the 0.9 case that is one
        // window, for the others none.
        for (int w = 1; w < k.windows_to_step; ++w) EXPECT_EQ(f.window(k.load, k.bp), 4) << k.reason;
        EXPECT_EQ(f.window(k.load, k.bp), 3) << k.reason;
        EXPECT_STREQ(f.c.reason, k.reason);
        EXPECT_EQ(f.c.downs, 1u);
    }
    RtFeed f;
    init_no_descent(&f.c, 2, 4, 2);
    f.window(1.2, 0.0);
    EXPECT_EQ(f.c.level, 2);
    EXPECT_STREQ(f.c.reason, "over budget at the floor");
}

TEST(DynrtControllerTest, ARelievedQueueIsNeverStruck) {
    RtFeed f;
    init_no_descent(&f.c, 1, 4, 4);
    // The full queue caused this step, so an empty queue counts as success though the load stays
    // at 0.6. The next test has no back-pressure and is judged by cost.
    EXPECT_EQ(f.window(0.6, 0.08), 3);
    // Cost per frame did not fall, but the queue emptied.
    for (int i = 0; i < 3; ++i) f.window(0.6, 0.0);
    EXPECT_EQ(f.c.strike, 0);
    EXPECT_EQ(f.c.level, 3);
    EXPECT_EQ(f.c.undos, 0u);
}

TEST(DynrtControllerTest, TwoStrikesUndoAndBlockDownSteps) {
    RtFeed f;
    init_no_descent(&f.c, 1, 4, 4);
    // Load 0.9 is over budget and needs two windows to go from 4 to 3. One window is passed over,
    // the next gives the first strike, the one after steps to 2, and again one passes before the
    // second strike restores 4.
    f.window(0.9, 0.0);
    EXPECT_EQ(f.window(0.9, 0.0), 3);
    f.window(0.9, 0.0);  // first window after the step: no decision
    f.window(0.9, 0.0);
    EXPECT_EQ(f.c.strike, 1);
    EXPECT_STREQ(f.c.reason, "down step removed less than predicted (one strike)");
    EXPECT_EQ(f.window(0.9, 0.0), 2);
    f.window(0.9, 0.0);
    EXPECT_EQ(f.window(0.9, 0.0), 4) << "back to the level before the first struck step";
    EXPECT_STREQ(f.c.reason, "two down steps did not lower the cost: undone, down steps blocked");
    EXPECT_EQ(f.c.undos, 1u);
    EXPECT_NEAR(f.c.down_block_until - f.t, 20.0, 1e-6);
    // Ten windows are 2.5 s, well inside the 20 s block.
    for (int i = 0; i < 10; ++i) EXPECT_EQ(f.window(0.9, 0.0), 4) << "down steps blocked";
}

TEST(DynrtControllerTest, FastDescentAndItsTarget) {
    DynrtCtl c{};
    dynrt_init(&c, nullptr, 1, 8, 8);
    struct Case {
        double load;
        int32_t level, floor, want;
    };
    // By area alone a load of 2.0 at 8x is 2.0 x 16/64 = 0.5 at 4x. A light load still gives one
    // level down, 2 to 1, unless the floor forbids it, as in 3 to 3.
    const Case cases[] = {{2.0, 8, 1, 4}, {50.0, 8, 1, 1}, {0.5, 2, 1, 1}, {0.5, 3, 3, 3}, {0.9, 8, 1, 7}};
    for (const Case& k : cases) {
        c.floor = k.floor;
        EXPECT_EQ(dynrt_descent_target(&c, k.load, k.level), k.want) << k.load << " " << k.level;
    }
    RtFeed f;
    dynrt_init(&f.c, nullptr, 1, 8, 8);
    EXPECT_EQ(f.c.descent_armed, 1);
    EXPECT_EQ(f.window(2.0, 0.0), 4);
    EXPECT_STREQ(f.c.reason, "fast descent (predicted from area)");
    EXPECT_EQ(f.c.fast_downs, 1u);
    // Without the fast descent the same window steps one level.
    RtFeed g;
    init_no_descent(&g.c, 1, 8, 8);
    EXPECT_EQ(g.window(2.0, 0.0), 7);
    dynrt_arm_descent(&g.c);
    EXPECT_EQ(g.c.descent_armed, 0) << "no fast descent configured";
}

TEST(DynrtControllerTest, ThinGuestBoundGapAndHoldWindows) {
    RtFeed f;
    init_no_descent(&f.c, 1, 4, 4);
    f.window(0.5, 0.0, 1.0, 0);
    EXPECT_EQ(f.c.thin_windows, 1u);
    // Intervals of 1.2 periods with little render cost: the guest is the slow side, at 60 / 1.2 =
    // 50 Hz, so the level is left alone.
    f.window(0.3, 0.0, 1.2);
    EXPECT_EQ(f.c.guest_bound_windows, 1u);
    EXPECT_EQ(f.c.guest_bound, 1);
    EXPECT_STREQ(f.c.reason, "guest-bound (no step)");
    EXPECT_NEAR(f.c.guest_hz, 50.0, 1e-6);
    // A long interval less its back-pressure is not a gap.
    f.frame(0.3, 0.9, 5.0);
    EXPECT_STRNE(f.c.reason, "gap");
    // Both long intervals are 83.3 ms. With 0.9 of that as back-pressure only 8.3 ms remained;
    // here all of it counts, and the gap starts a hold.
    f.frame(0.3, 0.0, 5.0);
    EXPECT_STREQ(f.c.reason, "gap");
    EXPECT_GT(f.c.hold_until, f.t);
    EXPECT_EQ(dynrt_sample(&f.c, f.t, nullptr), 4);
    dynrt_hold(&f.c, f.t, -5.0);
    EXPECT_EQ(f.c.streak, 0);
    EXPECT_EQ(dynrt_force(&f.c, 2), 2);
    EXPECT_STREQ(f.c.reason, "forced");
}

TEST(DynrtControllerTest, UpStepAfterHeadroomAndPrediction) {
    RtFeed f;
    init_no_descent(&f.c, 1, 3, 1);
    int32_t level = 1;
    for (int i = 0; i < 20 && level == 1; ++i) level = f.window(0.1, 0.0);
    EXPECT_EQ(level, 2);
    EXPECT_STREQ(f.c.reason, "headroom");
    // Going from 1 to 2 means four times the area, but only the scaled share grows: with a share
    // of 0.6, 0.5 x (0.6 x 4 + 0.4) = 1.4. From level 0 there is nothing to scale, and the load
    // comes back unchanged.
    EXPECT_NEAR(dynrt_predict(&f.c, 0.5, 1, 2), 0.5 * (f.c.scaled_share * 4 + 1 - f.c.scaled_share), 1e-12);
    EXPECT_DOUBLE_EQ(dynrt_predict(&f.c, 0.5, 0, 2), 0.5);
}

}  // namespace
