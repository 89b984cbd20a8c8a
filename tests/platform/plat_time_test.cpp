/*
 * Checks the clock helpers by taking a reading before and after a call and requiring the result to
 * lie between them. Sleeps are checked only for their minimum length, because the scheduler may
 * wake a thread late. The timer slack test changes the setting in its own thread and then confirms
 * that the calling thread kept its value.
 */
#include "platform/plat_time.h"

#include <sys/prctl.h>

#include <chrono>
#include <thread>

#include <gtest/gtest.h>

namespace {

TEST(PlatTime, MillisecondTicksComeFromTheSameClockAsNanoseconds) {
    EXPECT_EQ(plat_time_frequency(), 1000000000u);
    const uint64_t before = plat_time_ns();
    const uint64_t ms = plat_ticks_ms();
    const uint64_t after = plat_time_ns();
    EXPECT_LE(before, after);
    // Both bounds are whole-number divisions, so a tick is the nanosecond reading rounded down:
    // 5,999,999 ns counts as 5 ms.
    EXPECT_GE(ms, before / 1000000);
    EXPECT_LE(ms, after / 1000000);
}

TEST(PlatTime, WallClockIsMillisecondsSinceTheEpoch) {
    const int64_t before = std::chrono::duration_cast<std::chrono::milliseconds>(
                               std::chrono::system_clock::now().time_since_epoch())
                               .count();
    const int64_t wall = plat_wall_ms();
    const int64_t after = std::chrono::duration_cast<std::chrono::milliseconds>(
                              std::chrono::system_clock::now().time_since_epoch())
                              .count();
    EXPECT_GE(wall, before);
    EXPECT_LE(wall, after);
}

TEST(PlatTime, SleepUntilDoesNotReturnBeforeTheDeadline) {
    const uint64_t deadline = plat_time_ns() + 2000000;
    plat_sleep_until_ns(deadline);
    EXPECT_GE(plat_time_ns(), deadline);

    // A deadline already behind us returns rather than sleeping or failing.
    plat_sleep_until_ns(deadline);
    plat_sleep_until_ns(0);

    const uint64_t start = plat_time_ns();
    plat_sleep_ms(3);
    EXPECT_GE(plat_time_ns() - start, 3000000u);
}

TEST(PlatTime, FineTimerSlackAppliesToTheCallingThread) {
    const int outside = prctl(PR_GET_TIMERSLACK, 0, 0, 0, 0);
    int inside = -1;
    bool set = false;
    std::thread([&] {
        set = plat_set_timer_slack_fine();
        inside = prctl(PR_GET_TIMERSLACK, 0, 0, 0, 0);
    }).join();
    EXPECT_TRUE(set);
    // One nanosecond is the finest slack that can be asked for, since 0 restores the thread's
    // default.
    EXPECT_EQ(inside, 1);
    EXPECT_EQ(prctl(PR_GET_TIMERSLACK, 0, 0, 0, 0), outside);
}

}  // namespace
