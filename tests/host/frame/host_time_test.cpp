// Deadline sleeps and the frame pacer on an injected clock.
#include <gtest/gtest.h>

#include "fakes/host/fake_clock.h"
#include "host/frame/host_time.h"

namespace {

constexpr uint64_t kFreq = 1'000'000'000ull;

TEST(HostTime, DeadlineSleepLeavesAMarginAndSpinsTheLastPart) {
    struct Case {
        uint64_t now, deadline, max_ticks;
        uint32_t want;
    };
    const Case cases[] = {
        {0, 250'000, kFreq, 0},                 // 250 us left: spin
        {0, 1'000'000, kFreq, 800},             // 1 ms left: sleep 800 us
        {0, 300'000, kFreq, 0},                 // exactly 300 us still spins
        {0, 301'000, kFreq, 101},               // just above the spin limit
        {5, 5, kFreq, 0},                       // deadline reached
        {0, 3'000'000'000ull, kFreq, 999'800},  // capped at one second
        {0, 10'000'000, 2'000'000, 1'800},      // capped at max_ticks
        {0, 1'000'000, 0, 0},                   // no max
    };
    for (const Case& c : cases) {
        EXPECT_EQ(psx_host_deadline_sleep_us(c.now, c.deadline, kFreq, c.max_ticks), c.want)
            << c.now << " -> " << c.deadline;
    }
    EXPECT_EQ(psx_host_deadline_sleep_us(0, 1'000'000, 0, kFreq), 0u) << "no frequency";
}

TEST(HostTime, WaitUntilSleepsThenSpinsToTheDeadline) {
    ScopedFakeClock clock(20'000);
    const uint64_t start = fake_clock().now_ns;
    const uint64_t waited = psx_host_wait_until(start + 5'000'000, kFreq, kFreq);
    EXPECT_GE(fake_clock().now_ns, start + 5'000'000);
    EXPECT_GE(waited, 5'000'000u);
    ASSERT_FALSE(fake_clock().sleeps_us.empty());
    EXPECT_LE(fake_clock().sleeps_us.front(), 4'800u) << "a 200 us margin before the deadline";
    EXPECT_EQ(psx_host_wait_until(start, kFreq, kFreq), 0u) << "a passed deadline returns at once";
}

// The pacer: a missing deadline or one 12 periods behind restarts without a
// wait; a future one is waited for; a recent past one is caught up.
TEST(HostTime, FramePacerWaitsCatchesUpAndResets) {
    ScopedFakeClock clock;
    const uint64_t p = 16'683'350;  // ticks of one NTSC frame
    uint64_t deadline = 0;
    EXPECT_EQ(frame_pacer_wait(&deadline, 16.683350016683352), 0u);
    const uint64_t first = deadline;
    EXPECT_EQ(first, fake_clock().now_ns + p);

    fake_clock().spin_step_ns = 1000;
    clock.advance_ms(6.0);
    const uint64_t waited = frame_pacer_wait(&deadline, 16.683350016683352);
    EXPECT_NEAR(static_cast<double>(waited), static_cast<double>(p - 6'000'000), 50'000.0);
    EXPECT_EQ(deadline, first + p);

    fake_clock().spin_step_ns = 0;
    fake_clock().sleeps_us.clear();
    clock.advance_ms(16.683350016683352 * 5);  // five periods late: caught up
    EXPECT_EQ(frame_pacer_wait(&deadline, 16.683350016683352), 0u);
    EXPECT_EQ(deadline, first + 2 * p);
    EXPECT_TRUE(fake_clock().sleeps_us.empty());

    clock.advance_ms(16.683350016683352 * 12);  // 12 periods behind: restart
    frame_pacer_wait(&deadline, 16.683350016683352);
    EXPECT_EQ(deadline, fake_clock().now_ns + p);
}

// The sleep budget leaves the last millisecond to spinning.
TEST(HostTime, PacingSleepBudget) {
    constexpr uint64_t kFreq = 1'000'000;  // microsecond ticks
    struct Case {
        uint64_t now, deadline, freq, cap;
        uint32_t ms;
    } cases[] = {
        {0, 1'900, kFreq, kFreq, 0},        // 1.9 ms: ms = 1
        {0, 3'500, kFreq, kFreq, 2},        // 3.5 ms
        {5'000, 4'000, kFreq, kFreq, 0},    // passed
        {0, 3'500, 0, kFreq, 0},            // no frequency
        {0, 50'000, kFreq, 10'000, 9},      // capped at 10 ms
    };
    for (const Case& c : cases)
        EXPECT_EQ(frame_pacing_sleep_ms(c.now, c.deadline, c.freq, c.cap), c.ms) << c.deadline << " " << c.cap;
}

}  // namespace
