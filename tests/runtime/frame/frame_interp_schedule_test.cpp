// The blend schedule and the flip tracker on a microsecond clock: windows,
// present grids and blend factors computed by hand from the rates.
#include "runtime/frame/frame_interp_schedule.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <vector>

namespace {

// Drives the schedule through its call cycle: begin opens a window or refuses the rates, next
// hands out that window's presents until it returns 0, and end gives the tick from which the
// following begin carries on. The record passed between these calls holds the phase, so several
// cases set its fields by hand to reach late, stale or saturated states. The due and consume pair
// is checked as a second way to take presents, split into a look and a step. The flip tracker is
// fed one call per blank and turns the spacing of flips into a blend range.
constexpr uint64_t kMicro = 1'000'000;

struct Present {
    uint64_t tick;
    float alpha;
};

// The clock stands still at `now`, so this also shows that next returns presents that still lie
// ahead, with their planned tick, and doesn't wait for them to fall due.
std::vector<Present> drain(FrameInterpolationSchedule* s, uint64_t now) {
    std::vector<Present> out;
    uint64_t tick = 0;
    float alpha = 0;
    while (frame_interpolation_schedule_next(s, now, &tick, &alpha)) out.push_back({tick, alpha});
    return out;
}

// Comparing the bytes of the whole record means a refused begin must clear every field, not just
// those that mark it idle.
bool all_zero(const FrameInterpolationSchedule& s) {
    const FrameInterpolationSchedule zero{};
    return std::memcmp(&s, &zero, sizeof s) == 0;
}

TEST(FrameInterpolationScheduleTest, EqualRatesPresentOnceAtEachWindowEndAndKeepThePhase) {
    FrameInterpolationSchedule s{};
    ASSERT_EQ(frame_interpolation_schedule_begin_phase(&s, 1000, kMicro, 60, 60, 0.0, 1.0), 1);
    // One period is 16,666.67 ticks: the window and its single present end there.
    const std::vector<Present> first = drain(&s, 1000);
    ASSERT_EQ(first.size(), 1u);
    EXPECT_EQ(first[0].tick, 17667u);
    EXPECT_FLOAT_EQ(first[0].alpha, 1.0f);
    EXPECT_EQ(frame_interpolation_schedule_end(&s), 17667u);

    // The next begin, a little late, continues from the previous window end.
    ASSERT_EQ(frame_interpolation_schedule_begin_phase(&s, 17700, kMicro, 60, 60, 0.0, 1.0), 1);
    // The start keeps its fraction, 17,666.67, instead of the rounded 17,667 or the late 17,700.
    // Starting from the rounded value would end this window at 34,333.67 and give 34,334 below, an
    // error that could add up over many windows.
    EXPECT_DOUBLE_EQ(s.window_start, 1000 + 1e6 / 60);
    const std::vector<Present> second = drain(&s, 17700);
    ASSERT_EQ(second.size(), 1u);
    EXPECT_EQ(second[0].tick, 34333u);  // 1000 + 2 x 16,666.67
    EXPECT_FLOAT_EQ(second[0].alpha, 1.0f);
}

TEST(FrameInterpolationScheduleTest, NtscOnA144HzDisplayPlansTwoOrThreePresentsPerWindow) {
    FrameInterpolationSchedule s{};
    // 144 / 59.94 is about 2.4 presents per window, so twelve windows hold about 29 and have to
    // mix twos and threes.
    const double guest_period = 1e6 / 59.94;  // 16,683.35 ticks
    const double host_period = 1e6 / 144;     // 6,944.44 ticks
    uint64_t now = 0;
    int twos = 0, threes = 0;
    for (int w = 0; w < 12; ++w) {
        ASSERT_EQ(frame_interpolation_schedule_begin_phase(&s, now, kMicro, 59.94, 144, 0.0, 1.0), 1);
        EXPECT_NEAR(s.window_end - s.window_start, guest_period, 1e-6);
        EXPECT_NEAR(s.host_period, host_period, 1e-6);
        // Presents are taken on time; each factor is its place in the window.
        std::vector<Present> got;
        uint64_t tick = 0;
        float alpha = 0;
        const double start = s.window_start;
        while (frame_interpolation_schedule_next(&s, now, &tick, &alpha)) {
            got.push_back({tick, alpha});
            // Rounding a tick moves it by up to half, about 0.00003 of this window, so the
            // tolerance covers that but not a wrong grid.
            EXPECT_NEAR(alpha, (static_cast<double>(tick) - start) / guest_period, 1e-4);
            if (got.size() > 1) {
                // The newest present is already in the list, hence size - 2 for the one before.
                // Two rounded ticks can differ from the true spacing by up to one tick.
                EXPECT_NEAR(static_cast<double>(tick - got[got.size() - 2].tick), host_period, 1.5);
            }
            // Moving the clock to the present just taken keeps the next one ahead of it; a missed
            // present would be reported at `now`, off the grid.
            now = tick;
        }
        ASSERT_TRUE(got.size() == 2 || got.size() == 3) << got.size();
        (got.size() == 2 ? twos : threes)++;
        now = frame_interpolation_schedule_end(&s);
    }
    EXPECT_GT(twos, 0);
    EXPECT_GT(threes, 0);
}

TEST(FrameInterpolationScheduleTest, RefusedRatesLeaveTheRecordReset) {
    struct Case {
        uint64_t ticks_per_second;
        double guest, host;
    };
    const Case cases[] = {
        {kMicro, 60, 50},                  // guest faster than the display
        {kMicro, 0.5, 60},                 // guest below 1 frame/s
        {kMicro, 60, 1000.5},              // display above 1000 Hz
        {500, 60, 1000},                   // host period below one tick
        {0, 60, 60},                       // no clock
        {kMicro, NAN, 60},                 // not a number
        {kMicro, 60, INFINITY},            // infinite
    };
    for (const Case& c : cases) {
        FrameInterpolationSchedule s{};
        // A successful begin fills the record first; without it the zero check below would pass
        // even if the refusal cleared nothing.
        ASSERT_EQ(frame_interpolation_schedule_begin_phase(&s, 5000, kMicro, 60, 120, 0, 1), 1);
        EXPECT_EQ(frame_interpolation_schedule_begin(&s, 6000, c.ticks_per_second, c.guest, c.host), 0)
            << c.guest << " " << c.host;
        EXPECT_TRUE(all_zero(s));
    }
    EXPECT_EQ(frame_interpolation_schedule_begin(nullptr, 0, kMicro, 60, 60), 0);
}

TEST(FrameInterpolationScheduleTest, LateOrEarlyBeginsStartAfresh) {
    const double period = 1e6 / 60;
    // Ten ticks past each limit for keeping the phase: the previous end lies over four guest
    // periods behind, or over one period ahead.
    for (const double anchor_offset : {-4 * period - 10.0, period + 10.0}) {
        FrameInterpolationSchedule s{};
        const uint64_t now = 1'000'000;
        s.anchor_end = now + anchor_offset;
        s.next_present = s.anchor_end;
        ASSERT_EQ(frame_interpolation_schedule_begin(&s, now, kMicro, 60, 120), 1);
        EXPECT_DOUBLE_EQ(s.window_start, now);
        EXPECT_DOUBLE_EQ(s.next_present, now + 1e6 / 120);
    }
}

TEST(FrameInterpolationScheduleTest, KeptPhaseCatchesUpOnTheHostGrid) {
    FrameInterpolationSchedule s{};
    ASSERT_EQ(frame_interpolation_schedule_begin(&s, 0, kMicro, 50, 100), 1);  // window 0..20,000
    // Nothing presented; a begin at 45,000 keeps the phase but moves the stale
    // present (10,000) to the last 10,000-tick grid point not after now.
    ASSERT_EQ(frame_interpolation_schedule_begin(&s, 45'000, kMicro, 50, 100), 1);
    // 45,000 is only 1.25 guest periods past the old end at 20,000, so the window continues from
    // there although it too is already over.
    EXPECT_DOUBLE_EQ(s.window_start, 20'000);
    EXPECT_DOUBLE_EQ(s.next_present, 40'000);
}

TEST(FrameInterpolationScheduleTest, BlendBoundsAreClampedAndOrdered) {
    struct Case {
        double from, to, want_from, want_to;
    };
    // Both bounds are first clamped to 0..1, then the upper is raised to the lower: 0.5 and -1
    // become 0.5 and 0, then 0.5 and 0.5.
    const Case cases[] = {
        {0.0, 0.5, 0.0, 0.5}, {0.5, 1.0, 0.5, 1.0}, {0.5, 0.2, 0.5, 0.5},
        {0.5, -1.0, 0.5, 0.5}, {-1.0, 2.0, 0.0, 1.0}, {3.0, 0.0, 1.0, 1.0},
    };
    for (const Case& c : cases) {
        FrameInterpolationSchedule s{};
        ASSERT_EQ(frame_interpolation_schedule_begin_phase(&s, 100, kMicro, 60, 60, c.from, c.to), 1);
        EXPECT_DOUBLE_EQ(s.blend_from, c.want_from) << c.from << " " << c.to;
        EXPECT_DOUBLE_EQ(s.blend_to, c.want_to) << c.from << " " << c.to;
    }
}

TEST(FrameInterpolationScheduleTest, ExhaustedWindowAndLatePresents) {
    FrameInterpolationSchedule s{};
    ASSERT_EQ(frame_interpolation_schedule_begin(&s, 0, kMicro, 50, 100), 1);  // presents at 10,000 and 20,000
    // A present already missed is shown at once with the factor of now.
    uint64_t tick = 0;
    float alpha = 0;
    ASSERT_EQ(frame_interpolation_schedule_next(&s, 15'000, &tick, &alpha), 1);
    EXPECT_EQ(tick, 15'000u);
    // 15,000 of the window's 20,000 ticks have passed, so the factor is 0.75, not the 0.5 planned
    // for the missed present at 10,000.
    EXPECT_FLOAT_EQ(alpha, 0.75f);
    // Null outputs are allowed and the call still uses up a present, here the last one at 20,000.
    ASSERT_EQ(frame_interpolation_schedule_next(&s, 15'000, nullptr, nullptr), 1);
    const FrameInterpolationSchedule before = s;
    EXPECT_EQ(frame_interpolation_schedule_next(&s, 99'000, &tick, &alpha), 0);
    // Asking an exhausted window again must not touch the record, since the next begin reads its
    // phase from there.
    EXPECT_EQ(std::memcmp(&before, &s, sizeof s), 0);
}

TEST(FrameInterpolationScheduleTest, DuePresentsSkipMissedOnesUpToTheLimit) {
    FrameInterpolationSchedule s{};
    uint64_t tick = 0;
    EXPECT_EQ(frame_interpolation_schedule_due(&s, 1000, 1e9, &tick), 0);  // reset: nothing planned
    ASSERT_EQ(frame_interpolation_schedule_begin(&s, 0, kMicro, 50, 100), 1);  // next present 10,000
    EXPECT_EQ(frame_interpolation_schedule_due(&s, 9'999, 1e9, &tick), 0);
    // The grid points 10,000 and 20,000 are dropped for 30,000, the last not after now. That lies
    // beyond the window's end at 20,000, so here the limit argument, not the window, bounds the
    // search.
    ASSERT_EQ(frame_interpolation_schedule_due(&s, 35'000, 1e9, &tick), 1);
    EXPECT_EQ(tick, 30'000u);
    EXPECT_EQ(frame_interpolation_schedule_due(&s, 35'000, 1e9, &tick), 1);  // not consumed
    frame_interpolation_schedule_consume(&s);
    EXPECT_DOUBLE_EQ(s.next_present, 40'000);
    // The limit stops the catching up and refuses a present beyond it.
    ASSERT_EQ(frame_interpolation_schedule_begin(&s, 0, kMicro, 50, 100), 1);
    // The record still carries the earlier phase into the second begin, so the present is set by
    // hand to give a known starting point.
    s.next_present = 10'000;
    ASSERT_EQ(frame_interpolation_schedule_due(&s, 35'000, 25'000, &tick), 1);
    EXPECT_EQ(tick, 20'000u);
    // The call before stored its catch-up, so the planned present is now 20,000 and lies beyond
    // 15,000; the original 10,000 would have been accepted.
    EXPECT_EQ(frame_interpolation_schedule_due(&s, 35'000, 15'000, &tick), 0);
}

TEST(FrameInterpolationScheduleTest, EndRoundsAndNullRecordsDoNothing) {
    FrameInterpolationSchedule s{};
    EXPECT_EQ(frame_interpolation_schedule_end(&s), 0u);
    // 1.5 x 2^63 equals 3 x 2^62, which a double holds exactly but a signed 64-bit integer can't,
    // so a conversion through a signed type would fail here.
    s.window_end = 9223372036854775808.0 * 1.5;  // above 2^63 keeps its top bit
    EXPECT_EQ(frame_interpolation_schedule_end(&s), (uint64_t{3} << 62));
    frame_interpolation_schedule_reset(nullptr);
    frame_interpolation_schedule_consume(nullptr);
    EXPECT_EQ(frame_interpolation_schedule_next(nullptr, 0, nullptr, nullptr), 0);
    EXPECT_EQ(frame_interpolation_schedule_end(nullptr), 0u);
}

// One blank's answer: the blanks since the last flip, and the blend range from this blank to the
// next. With n blanks since the flip the range runs from n / cadence to (n + 1) / cadence, both
// capped at 1.
struct Blank {
    uint32_t result;
    double phase, next;
};

Blank blank(FrameFlipTracker* t, int flipped) {
    Blank b{};
    b.result = frame_flip_tracker_vblank(t, flipped, &b.phase, &b.next);
    return b;
}

TEST(FrameFlipTrackerTest, ThirtyFramesASecondSettleOnCadenceTwo) {
    FrameFlipTracker t{};
    frame_flip_tracker_reset(&t);
    // Flips at blanks 0, 2, 4: the first only starts the count.
    Blank b = blank(&t, 1);
    EXPECT_EQ(t.cadence, 1u);
    EXPECT_DOUBLE_EQ(b.next, 1.0);
    b = blank(&t, 0);
    EXPECT_EQ(b.result, 1u);
    EXPECT_DOUBLE_EQ(b.phase, 1.0);  // cadence still 1: the range sits at 1
    b = blank(&t, 1);
    // Two blanks lie between the flips, so the range now advances by half a picture per blank.
    EXPECT_EQ(t.cadence, 2u);
    EXPECT_DOUBLE_EQ(b.phase, 0.0);
    EXPECT_DOUBLE_EQ(b.next, 0.5);
    b = blank(&t, 0);
    EXPECT_DOUBLE_EQ(b.phase, 0.5);
    EXPECT_DOUBLE_EQ(b.next, 1.0);
    blank(&t, 1);
    EXPECT_EQ(t.cadence, 2u);
    EXPECT_EQ(t.flips, 3u);
    // A game that stops flipping shows the current picture unmixed.
    blank(&t, 0);
    b = blank(&t, 0);
    EXPECT_DOUBLE_EQ(b.phase, 1.0);
    EXPECT_DOUBLE_EQ(b.next, 1.0);
}

TEST(FrameFlipTrackerTest, CadenceIsClampedToOneToFour) {
    struct Case {
        int blanks_between;
        uint32_t cadence;
    };
    // The cadence is the distance between flips, one more than the blanks without a flip: 0 gives
    // 1, 2 gives 3, and 6 gives 7, which is cut to 4.
    for (const Case c : {Case{0, 1}, Case{2, 3}, Case{6, 4}}) {
        FrameFlipTracker t{};
        frame_flip_tracker_reset(&t);
        blank(&t, 1);
        for (int i = 0; i < c.blanks_between; ++i) blank(&t, 0);
        blank(&t, 1);
        EXPECT_EQ(t.cadence, c.cadence) << c.blanks_between;
    }
}

TEST(FrameFlipTrackerTest, FirstBlankAfterResetAndSaturation) {
    FrameFlipTracker t{};
    frame_flip_tracker_reset(&t);
    Blank b = blank(&t, 0);
    EXPECT_EQ(b.result, 0u);
    EXPECT_EQ(t.since_flip, 1u);
    t.since_flip = 65535;
    b = blank(&t, 0);
    // The answer is the count before this blank is added, as in the 0 above, where the field
    // already reads 1. At 65,535 the count holds instead of wrapping to 0.
    EXPECT_EQ(b.result, 65535u);
    EXPECT_EQ(t.since_flip, 65535u);
    t.cadence = 0;  // a zeroed record counts as cadence 1
    t.flips = UINT32_MAX;
    blank(&t, 1);
    EXPECT_EQ(t.flips, UINT32_MAX);
    EXPECT_EQ(t.cadence, 4u);
    b = blank(nullptr, 1);
    EXPECT_EQ(b.result, 0u);
    EXPECT_DOUBLE_EQ(b.phase, 0.0);
    EXPECT_DOUBLE_EQ(b.next, 1.0);
}

TEST(FrameFlipTrackerTest, NewFrameWhenFlaggedOrTheOriginMoved) {
    EXPECT_EQ(frame_flip_is_new_frame(0, 0, 0, 0, 256, 0, 0), 1);
    // The last four arguments form two pairs, compared first with first and second with second:
    // 320, 0 equals 320, 0, while 0, 256 differs from 0, 0 above.
    EXPECT_EQ(frame_flip_is_new_frame(0, 0, 0, 320, 0, 320, 0), 0);
    EXPECT_EQ(frame_flip_is_new_frame(1, 0, 0, 0, 0, 0, 0), 1);
    EXPECT_EQ(frame_flip_is_new_frame(0, 1, 0, 0, 0, 0, 0), 1);
    // Each of the three flags is enough alone, even with an unmoved origin.
    EXPECT_EQ(frame_flip_is_new_frame(0, 0, 1, 0, 0, 0, 0), 1);
}

}  // namespace
