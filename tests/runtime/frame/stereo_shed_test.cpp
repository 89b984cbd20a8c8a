/*
 * Drives the stereo shedding policy with hand-written costs and millisecond timestamps, so no test
 * waits on a real clock. A measured pair goes in through note_pair and updates the average;
 * should_shed then compares that average with the budget and either extends the streak or returns
 * 0 to let a pair through as a probe. The next note_pair settles the probe, which is why the order
 * of the two calls matters in these tests. Some tests also read or set policy fields directly to
 * reach a given state.
 */
#include "runtime/frame/stereo_shed.h"

#include <gtest/gtest.h>
#include <stdlib.h>

namespace {

// Leaves the average at 20 ms against a 10 ms budget, so the next should_shed call opens a streak.
StereoShedPolicy shed_over_budget() {
    StereoShedPolicy p;
    stereo_shed_policy_init(&p);
    stereo_shed_policy_set_budget(&p, 10.0);
    stereo_shed_policy_note_pair(&p, 20.0, 0, 1);
    return p;
}

TEST(StereoShedTest, ShedsEightInARowOrFor250MsThenProbes) {
    StereoShedPolicy p = shed_over_budget();
    for (int i = 1; i <= 8; ++i) {
        EXPECT_EQ(stereo_shed_policy_should_shed(&p, 100 + i), 1) << i;
        EXPECT_EQ(stereo_shed_policy_streak_sheds(&p), i);
    }
    // The streak is timed from its first shed at 101, not from the pair noted at 0: 150 - 101 =
    // 49.
    EXPECT_EQ(stereo_shed_policy_streak_ms(&p, 150), 49u);
    // Only 8 ms have passed here, so the count of eight ends the streak, not the time limit.
    EXPECT_EQ(stereo_shed_policy_should_shed(&p, 109), 0);  // the probe
    EXPECT_EQ(p.probe_pending, 1);
    EXPECT_EQ(p.total_sheds, 8u);

    StereoShedPolicy q = shed_over_budget();
    EXPECT_EQ(stereo_shed_policy_should_shed(&q, 1000), 1);
    EXPECT_EQ(stereo_shed_policy_should_shed(&q, 1249), 1);
    EXPECT_EQ(stereo_shed_policy_should_shed(&q, 1250), 0);  // 250 ms passed after two sheds
}

TEST(StereoShedTest, ProbeWithinBudgetEndsAndAboveRestartsTheStreak) {
    StereoShedPolicy p = shed_over_budget();
    // The time stays at 5, so only the streak count can end this loop; the ninth call returns 0
    // and leaves a probe pending.
    while (stereo_shed_policy_should_shed(&p, 5)) {}
    stereo_shed_policy_note_pair(&p, 30.0, 5, 1);  // probe above budget
    // A probe replaces the average outright. Smoothing 30 into 20 would give 21.
    EXPECT_EQ(p.avg_ms, 30.0);
    EXPECT_EQ(p.shedding, 1);
    EXPECT_EQ(stereo_shed_policy_should_shed(&p, 6), 1);
    EXPECT_EQ(stereo_shed_policy_streak_sheds(&p), 1);
    while (stereo_shed_policy_should_shed(&p, 7)) {}
    stereo_shed_policy_note_pair(&p, 9.0, 8, 1);  // probe within budget
    EXPECT_EQ(p.avg_ms, 9.0);
    EXPECT_EQ(p.shedding, 0);
    EXPECT_EQ(stereo_shed_policy_should_shed(&p, 9), 0);
    EXPECT_EQ(stereo_shed_policy_pair_age_ms(&p, 20), 12u);
    // A time before the last pair (2 against 8) gives age 0 instead of wrapping to a huge unsigned
    // value.
    EXPECT_EQ(stereo_shed_policy_pair_age_ms(&p, 2), 0u);
}

TEST(StereoShedTest, HysteresisBandNeitherStartsNorEnds) {
    StereoShedPolicy p;
    stereo_shed_policy_init(&p);
    stereo_shed_policy_set_budget(&p, 10.0);
    stereo_shed_policy_note_pair(&p, 9.5, 0, 0);
    EXPECT_EQ(stereo_shed_policy_should_shed(&p, 1), 0);
    EXPECT_EQ(p.shedding, 0);
    p = shed_over_budget();
    EXPECT_EQ(stereo_shed_policy_should_shed(&p, 1), 1);
    // Setting the field directly skips smoothing. 9.5 is below the budget of 10 but not low enough
    // to end a streak, while 8.9 below is.
    p.avg_ms = 9.5;  // the smoothed cost fell into the band: the streak goes on
    EXPECT_EQ(stereo_shed_policy_should_shed(&p, 2), 1);
    EXPECT_EQ(stereo_shed_policy_streak_sheds(&p), 2);
    p.avg_ms = 8.9;
    EXPECT_EQ(stereo_shed_policy_should_shed(&p, 3), 0);
    EXPECT_EQ(p.shedding, 0);
    EXPECT_EQ(stereo_shed_policy_streak_ms(&p, 3), 0u);
}

TEST(StereoShedTest, NoBudgetSmoothingAndReset) {
    StereoShedPolicy p;
    stereo_shed_policy_init(&p);
    stereo_shed_policy_note_pair(&p, 0.5, 0, 0);
    EXPECT_EQ(stereo_shed_policy_should_shed(&p, 0), 1);  // budget 0: any cost is over
    stereo_shed_policy_reset(&p);
    stereo_shed_policy_set_budget(&p, -3.0);
    EXPECT_EQ(p.budget_ms, 0.0);
    stereo_shed_policy_note_pair(&p, 10.0, 0, 0);
    stereo_shed_policy_note_pair(&p, 20.0, 0, 0);
    // The first pair after a reset seeds the average; later ones weigh a tenth: 0.9 x 10 + 0.1 x
    // 20 = 11.
    EXPECT_DOUBLE_EQ(stereo_shed_policy_avg_ms(&p), 11.0);
    stereo_shed_policy_note_pair(&p, -4.0, 0, 0);
    // A negative cost counts as 0: 0.9 x 11 + 0.1 x 0 = 9.9.
    EXPECT_DOUBLE_EQ(stereo_shed_policy_avg_ms(&p), 9.9);
    p.enabled = 0;
    EXPECT_EQ(stereo_shed_policy_should_shed(&p, 0), 0);
    EXPECT_EQ(stereo_shed_policy_should_shed(nullptr, 0), 0);
}

TEST(StereoShedTest, EnvironmentClamps) {
    // Text that is not a number ends at the lower bound, as too small a value does. The streak
    // also accepts hex, and an empty switch means off.
    const struct {
        const char *probe, *streak, *hysteresis, *on;
        double probe_ms;
        int32_t max_streak;
        double hyst;
        int32_t enabled;
    } cases[] = {
        {"2", "0x20", "0.7", "1", 10.0, 32, 0.7, 1},
        {"abc", "0", "x", "0", 10.0, 1, 0.5, 0},
        {"9000", "300", "1.5", "", 5000.0, 240, 1.0, 0},
        {"33.5", "-2", "0.2", "yes", 33.5, 1, 0.5, 1},
    };
    for (const auto& c : cases) {
        setenv("PSX_STEREO_SHED_PROBE_MS", c.probe, 1);
        setenv("PSX_STEREO_SHED_MAX_STREAK", c.streak, 1);
        setenv("PSX_STEREO_SHED_HYSTERESIS", c.hysteresis, 1);
        setenv("PSX_STEREO_SHED", c.on, 1);
        StereoShedPolicy p;
        stereo_shed_policy_init(&p);
        stereo_shed_policy_configure_from_env(&p);
        EXPECT_EQ(p.probe_ms, c.probe_ms) << c.probe;
        EXPECT_EQ(p.max_streak, c.max_streak) << c.streak;
        EXPECT_EQ(p.hysteresis, c.hyst) << c.hysteresis;
        EXPECT_EQ(p.enabled, c.enabled) << c.on;
    }
    // The environment belongs to the whole process, so values left here would reach later tests
    // that read it.
    unsetenv("PSX_STEREO_SHED_PROBE_MS");
    unsetenv("PSX_STEREO_SHED_MAX_STREAK");
    unsetenv("PSX_STEREO_SHED_HYSTERESIS");
    unsetenv("PSX_STEREO_SHED");
}

}  // namespace
