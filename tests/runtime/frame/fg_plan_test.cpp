// Planning and control records for generated pictures, against values
// worked out by hand from the rules (slots, budgets, back-offs, smoothing).
#include "runtime/frame/fg_plan.h"

#include <gtest/gtest.h>

namespace {

TEST(FgPlanTest, PlansPicturesWithinTheSharedBudget) {
    struct Case {
        double interval, rate, reserve, cost, share;
        int maximum, want;
    };
    const Case cases[] = {
        {1 / 60.0, 144, 0, 0.001, 0.85, 15, 1},     // room for 14, only 2 slots
        {1 / 60.0, 240, 0.002, 0.003, 0.85, 15, 3},  // budget 12.17 ms -> 4, capped at slots-1
        {1 / 30.0, 120, 0.013, 0.003, 0.85, 15, 3},  // 15.33 ms / 3 ms -> 5, capped at 3
        {1 / 30.0, 120, 0.013, 0.003, 0.85, 2, 2},   // the maximum caps too
        {1 / 30.0, 120, 0.025, 0.003, 0.85, 15, 1},  // 3.33 ms left: one picture
        {1 / 60.0, 240, 0, 0, 0.85, 15, 1},          // no estimate: one picture to measure
        {1 / 60.0, 240, 0.0100, 0, 0.85, 15, 0},     // no estimate, reserve over two thirds
        {1 / 60.0, 60, 0, 0.001, 0.85, 15, 0},       // one slot
        {0, 240, 0, 0.001, 0.85, 15, 0},
        {1 / 60.0, 0, 0, 0.001, 0.85, 15, 0},
        {1 / 60.0, 240, 0, 0.001, 0.85, 0, 0},
        {1 / 60.0, 240, 0.02, 0.001, 0.85, 15, 0},  // reserve eats the share
    };
    for (const Case& c : cases)
        EXPECT_EQ(fg_plan(c.interval, c.rate, c.reserve, c.cost, c.share, c.maximum), c.want)
            << c.interval << " " << c.rate << " " << c.reserve << " " << c.cost;
}

TEST(FgPlanTest, SlotsStepAndPlanRate) {
    EXPECT_EQ(fg_slots(1 / 60.0, 120), 2);
    EXPECT_EQ(fg_slots(1 / 59.94, 120), 2);  // 2.002 periods, within 1.5 %
    EXPECT_EQ(fg_slots(1 / 60.0, 1e6), 64);
    EXPECT_EQ(fg_slots(1 / 30.0, 120), 4);
    EXPECT_EQ(fg_slots(1 / 60.0, 130), 3);  // 2.17 periods need a third slot
    EXPECT_EQ(fg_slots(0, 120), 0);
    EXPECT_EQ(fg_slots(1 / 60.0, 0), 0);

    EXPECT_DOUBLE_EQ(fg_plan_hz(1 / 30.0, 120), 120);
    EXPECT_DOUBLE_EQ(fg_plan_hz(1 / 59.94, 120), 2 * 59.94);
    EXPECT_DOUBLE_EQ(fg_plan_hz(1 / 60.0, 1e6), 64 * 60.0);
    EXPECT_DOUBLE_EQ(fg_plan_hz(0, 144), 144);

    EXPECT_DOUBLE_EQ(fg_step_s(1 / 30.0, 120, 3), 1 / 120.0);
    EXPECT_DOUBLE_EQ(fg_step_s(0.04, 0, 3), 0.01);
    EXPECT_DOUBLE_EQ(fg_step_s(0.04, 0, 0), 0.04);
    EXPECT_DOUBLE_EQ(fg_step_s(-1, 0, 0), 0);
    EXPECT_DOUBLE_EQ(fg_step_s(-1, 0, 2), 0);
}

TEST(FgPlanTest, DueTimesAndClockPhase) {
    EXPECT_EQ(fg_next_due(1000, 1004, 10), 1010u);
    EXPECT_EQ(fg_next_due(1000, 1005, 10), 1015u);  // half a period behind restarts
    EXPECT_EQ(fg_next_due(0, 5, 10), 15u);
    EXPECT_EQ(fg_next_due(1010, 1004, 10), 1014u);  // still in the future restarts too

    EXPECT_EQ(fg_clock_phase(99, 0, 100), 0);
    EXPECT_EQ(fg_clock_phase(50, 0, 100), 0.5);
    EXPECT_EQ(fg_clock_phase(40, 8, 100), 0.48);
    EXPECT_EQ(fg_clock_phase(50, 0, 0), 0);
}

TEST(FgPlanTest, BreakerDoublesRepeatedTripsAndRestartsIsolatedOnes) {
    FgBreaker b;
    fg_breaker_init(&b, 0.5, 8, 2);
    EXPECT_EQ(fg_breaker_open(&b, 0), 1);
    EXPECT_DOUBLE_EQ(fg_breaker_trip(&b, 0, "guest late"), 0.5);
    EXPECT_DOUBLE_EQ(fg_breaker_trip(&b, 0.3, "queue backed up"), 0.5);  // backing off: only counts
    EXPECT_EQ(b.trips, 2u);
    EXPECT_STREQ(b.reason, "queue backed up");
    EXPECT_DOUBLE_EQ(b.open_at, 0.5);
    EXPECT_EQ(fg_breaker_open(&b, 0.49), 0);
    EXPECT_EQ(fg_breaker_open(&b, 0.5), 1);
    EXPECT_DOUBLE_EQ(fg_breaker_trip(&b, 0.6, "x"), 1.0);
    EXPECT_DOUBLE_EQ(fg_breaker_trip(&b, 1.8, "x"), 2.0);
    EXPECT_DOUBLE_EQ(fg_breaker_trip(&b, 10.0, "x"), 0.5);  // 6.2 s after the last back-off ended
    for (double want : {1.0, 2.0, 4.0, 8.0, 8.0}) EXPECT_DOUBLE_EQ(fg_breaker_trip(&b, b.open_at, "x"), want);
    EXPECT_EQ(b.trips, 10u);
}

TEST(FgPlanTest, CostModelSmoothsCapsAndReprobes) {
    FgCost c;
    fg_cost_init(&c, 2, 16);
    c.clamp_outliers = 1;
    fg_cost_add(&c, 0.004, 0);
    EXPECT_DOUBLE_EQ(c.estimate, 0.004);
    fg_cost_add(&c, 0.004, 0);
    EXPECT_DOUBLE_EQ(c.estimate, 0.004);
    fg_cost_add(&c, 0.020, 0);  // capped at 0.016
    EXPECT_DOUBLE_EQ(c.estimate, 0.0064);
    fg_cost_add(&c, 0, 0);
    fg_cost_add(&c, -1, 0);
    EXPECT_EQ(c.samples, 3u);

    fg_cost_cold(&c, 2);
    fg_cost_cold(&c, 1);  // never lowers
    fg_cost_add(&c, 1.0, 0);
    fg_cost_add(&c, 1.0, 0);
    EXPECT_EQ(c.skipped, 2u);
    EXPECT_DOUBLE_EQ(c.estimate, 0.0064);

    // Over a budget of 5 ms: shown until a whole probe interval passed, then
    // hidden once, and the next sample replaces it.
    EXPECT_DOUBLE_EQ(fg_cost_estimate(&c, 100, 0.005), 0.0064);
    EXPECT_DOUBLE_EQ(fg_cost_estimate(&c, 101.9, 0.005), 0.0064);
    EXPECT_DOUBLE_EQ(fg_cost_estimate(&c, 102, 0.005), 0);
    EXPECT_EQ(c.probes, 1u);
    EXPECT_DOUBLE_EQ(fg_cost_estimate(&c, 103, 0.005), 0.0064);  // probing: estimate kept
    fg_cost_add(&c, 0.009, 0.005);                                // still over: the wait doubles
    EXPECT_DOUBLE_EQ(c.estimate, 0.009);
    EXPECT_DOUBLE_EQ(c.probe_interval, 4);
    EXPECT_EQ(c.probing, 0);
    EXPECT_DOUBLE_EQ(fg_cost_estimate(&c, 105, 0.005), 0.009);  // over since 102: 3 s < 4 s
    EXPECT_DOUBLE_EQ(fg_cost_estimate(&c, 106, 0.005), 0);
    fg_cost_add(&c, 0.003, 0.005);  // within: back to the first interval
    EXPECT_DOUBLE_EQ(c.probe_interval, 2);
    EXPECT_DOUBLE_EQ(c.over_since, -1);
    EXPECT_DOUBLE_EQ(fg_cost_estimate(&c, 107, 0.005), 0.003);

    FgCost fresh;
    fg_cost_init(&fresh, 2, 16);
    EXPECT_DOUBLE_EQ(fg_cost_estimate(&fresh, 0, 0.005), 0);
}

TEST(FgPlanTest, ProbeIntervalIsCappedAndProbesTimeOut) {
    FgCost c;
    fg_cost_init(&c, 2, 5);
    fg_cost_add(&c, 0.01, 0.005);
    fg_cost_estimate(&c, 0, 0.005);
    for (int i = 0; i < 3; ++i) {
        EXPECT_DOUBLE_EQ(fg_cost_estimate(&c, 1000.0 * (i + 1), 0.005), 0);
        fg_cost_add(&c, 0.01, 0.005);
    }
    EXPECT_DOUBLE_EQ(c.probe_interval, 5);
    // A probe that never gets its sample ends after the probe interval.
    fg_cost_estimate(&c, 5000, 0.005);
    EXPECT_EQ(c.probing, 1);
    EXPECT_DOUBLE_EQ(fg_cost_estimate(&c, 5005, 0.005), 0.01);
    EXPECT_EQ(c.probing, 0);
    EXPECT_DOUBLE_EQ(c.over_since, 5005);
}

TEST(FgPlanTest, PaceFlagsLateFrames) {
    FgPace p{};
    const double period = 1 / 60.0, tol = 0.004;
    EXPECT_EQ(fg_pace_note(&p, 1.0, 0, tol), 0);
    EXPECT_EQ(fg_pace_note(&p, 1.0, period, tol), 0);
    EXPECT_EQ(fg_pace_note(&p, 1.0 + period + 0.003, period, tol), 0);  // within tolerance
    EXPECT_DOUBLE_EQ(p.expected, 1.0 + 2 * period);
    EXPECT_EQ(fg_pace_note(&p, 1.0 + 3 * period + 0.005, period, tol), 1);
    EXPECT_DOUBLE_EQ(p.expected, 1.0 + 4 * period + 0.005);
    EXPECT_EQ(fg_pace_note(&p, 0.5, period, tol), 0);  // far early restarts from now
    EXPECT_DOUBLE_EQ(p.expected, 0.5 + period);
}

TEST(FgPlanTest, CeilingDropsAndClimbsBack) {
    FgCeiling c;
    fg_ceiling_init(&c, 15, 2);
    EXPECT_EQ(fg_ceiling_get(&c, 0), 15);
    fg_ceiling_trip(&c, 0, 5);  // nothing failed
    EXPECT_EQ(fg_ceiling_get(&c, 5), 15);
    fg_ceiling_trip(&c, 5, 10);
    EXPECT_EQ(c.current, 4);
    EXPECT_EQ(fg_ceiling_get(&c, 13.9), 5);
    EXPECT_EQ(fg_ceiling_get(&c, 14.0), 6);
    EXPECT_EQ(fg_ceiling_get(&c, 32), 15);
    fg_ceiling_trip(&c, 1, 40);  // one failed picture still leaves one
    EXPECT_EQ(fg_ceiling_get(&c, 40), 1);
}

}  // namespace
