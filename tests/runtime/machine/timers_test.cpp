// Root counters: target and wrap rules, pulse and toggle interrupts, clock
// sources and the cycles-to-interrupt query.
#include <gtest/gtest.h>

#include <atomic>
#include <thread>

#include "machine_test_support.h"

namespace {

using machine_fakes::state;

constexpr uint32_t counter(uint32_t index, uint32_t reg) {
    return kTimersBase + 16 * index + reg;
}

class TimersTest : public machine_test::MachineTest {
  protected:
    uint32_t count(uint32_t i) { return timers_read(counter(i, 0)); }
    uint32_t raises(uint32_t irq) {
        uint32_t n = 0;
        for (const auto& c : state().device_traces) n += c.a == irq;
        return n;
    }
};

TEST_F(TimersTest, OneShotPulseAtTargetRaisesOnceAndResets) {
    timers_write(counter(2, 8), 100);
    timers_write(counter(2, 4), 0x0018);
    psx_advance_cycles(100);
    EXPECT_EQ(i_stat & 0x40, 0x40u);
    EXPECT_EQ(count(2), 0u);
    uint32_t mode = timers_read(counter(2, 4));
    EXPECT_EQ(mode & (1u << 11), 1u << 11);
    EXPECT_EQ(mode & (1u << 10), 1u << 10);
    EXPECT_EQ(mode & 0x30, 0u);
    EXPECT_EQ(timers_read(counter(2, 4)) & (1u << 11), 0u);  // cleared by the first read
    psx_advance_cycles(1000);
    EXPECT_EQ(raises(6), 1u);
    EXPECT_EQ(state().device_traces[0], (machine_fakes::Call{"irq", 6, 2}));
}

TEST_F(TimersTest, RepeatToggleRaisesOnEverySecondHit) {
    timers_write(counter(0, 8), 10);
    timers_write(counter(0, 4), 0x00D0);  // target IRQ, repeat, toggle
    std::vector<uint32_t> line;
    for (int hit = 0; hit < 4; hit++) {
        psx_advance_cycles(hit == 0 ? 10 : 0x10000);  // counting on past the target: a full period
        psx_devices_mmio_sync();
        line.push_back((timers_read(counter(0, 4)) >> 10) & 1);
    }
    EXPECT_EQ(raises(4), 2u);
    EXPECT_EQ(line, (std::vector<uint32_t>{0, 1, 0, 1}));
}

TEST_F(TimersTest, ClockSourcesDivideTheSystemClock) {
    timers_write(counter(0, 4), 0x100);  // dot clock: a fifth of the system clock
    timers_advance(7);
    timers_advance(3);
    EXPECT_EQ(count(0), 2u);
    timers_write(counter(1, 4), 0x100);  // horizontal blank
    timers_advance(kPsxNtscLineCycles - 1);
    EXPECT_EQ(count(1), 0u);
    timers_advance(1);
    EXPECT_EQ(count(1), 1u);
    timers_write(counter(2, 4), 0x200);  // system clock / 8
    timers_advance(17);
    EXPECT_EQ(count(2), 2u);

    timers_write(counter(2, 8), 0x1234);
    timers_write(counter(2, 4), 0x200);  // a mode write resets count and fraction, not the target
    EXPECT_EQ(count(2), 0u);
    EXPECT_EQ(timers_read(counter(2, 8)), 0x1234u);
    uint16_t c[3], t[3];
    uint32_t m[3], tg[3], f[3];
    timers_get_snapshot(c, m, t, tg, f);
    EXPECT_EQ(f[2], 0u);
}

TEST_F(TimersTest, CountAtTargetIsAFullPeriodAwayAndTargetZeroAlsoWraps) {
    timers_write(counter(1, 4), 0x0010);
    EXPECT_EQ(timers_cycles_to_irq(0xFFFFFFFF), 0x10000u);  // count 0 = target 0
    EXPECT_EQ(timers_cycles_to_irq(0x10), 0xFFFFFFFFu);     // counter 1's bit not in the mask
    timers_advance(0x10000);
    uint32_t mode = timers_read(counter(1, 4));
    EXPECT_EQ(mode & (3u << 11), 3u << 11);
    EXPECT_EQ(raises(5), 1u);

    struct Case {
        uint32_t mode, target, start;
        uint32_t expect;
    };
    const Case cases[] = {
        {0x0050, 300, 100, 200},                 // target ahead
        {0x0060, 300, 100, 0x10000 - 100},       // wrap only
        {0x0070, 300, 0xFFF0, 16},               // both: the wrap comes first
        {0x0150, 2, 0, 2 * kPsxNtscLineCycles},  // horizontal-blank ticks
        {0x0000, 300, 0, 0xFFFFFFFF},            // no interrupt enabled
    };
    for (const Case& c : cases) {
        timers_write(counter(1, 4), c.mode);
        timers_write(counter(1, 8), c.target);
        timers_write(counter(1, 0), c.start);
        EXPECT_EQ(timers_cycles_to_irq(0x20), c.expect) << std::hex << c.mode;
    }
}

TEST_F(TimersTest, AddressDecodeAndDebugView) {
    timers_write(counter(1, 0), 0x12345);
    EXPECT_EQ(count(1), 0x2345u);
    timers_write(0x1F801130, 7);  // past the three counters
    EXPECT_EQ(timers_read(0x1F801130), 0u);
    EXPECT_EQ(timers_read(counter(1, 0xC)), 0u);
    uint16_t c = 0;
    uint64_t fired = 9;
    EXPECT_EQ(timers_get_debug(1, &c, nullptr, nullptr, &fired), 1u);
    EXPECT_EQ(c, 0x2345u);
    EXPECT_EQ(fired, 0u);
    EXPECT_EQ(timers_get_debug(3, &c, nullptr, nullptr, nullptr), 3u);
}

// Cycles the counters have not taken yet show in the debug view as a read
// would show them, for every clock source.
TEST_F(TimersTest, DebugViewCountsTheCyclesNotYetTaken) {
    struct Case {
        uint32_t index, mode, cycles;
    };
    const Case cases[] = {
        {0, 0x000, 1234},                        // system clock
        {0, 0x100, 1234},                        // dot clock, a remainder left over
        {1, 0x100, 3 * kPsxNtscLineCycles + 7},  // horizontal blanks
        {2, 0x200, 1234},                        // system clock / 8
    };
    for (const Case& c : cases) {
        timers_write(counter(c.index, 4), c.mode);
        for (uint32_t i = 0; i < c.cycles; ++i) timers_advance(1);
        uint16_t seen = 0;
        timers_get_debug(c.index, &seen, nullptr, nullptr, nullptr);
        EXPECT_EQ(seen, count(c.index)) << "counter " << c.index << " mode " << std::hex << c.mode;
    }
}

// The freeze watchdog looks at counter 1 from its own thread every 100 ms
// while the guest's thread runs: its look must not change what the guest's
// counters count (it used to take the deferred cycles itself, racing the
// guest's thread, and the counts of two peers or of a replay drifted apart).
TEST_F(TimersTest, ALookFromAnotherThreadLosesNoCycles) {
    constexpr uint32_t kSteps = 3000000;
    std::atomic<bool> done{false};
    std::thread watchdog([&] {
        uint16_t c = 0;
        while (!done.load(std::memory_order_relaxed)) timers_get_debug(1, &c, nullptr, nullptr, nullptr);
    });
    for (uint32_t i = 0; i < kSteps; ++i) timers_advance(1);
    done = true;
    watchdog.join();
    for (uint32_t i = 0; i < 3; ++i) EXPECT_EQ(count(i), kSteps % 0x10000u) << "counter " << i;
}

TEST_F(TimersTest, PerFrameTickCountsLinesAndDividedTicks) {
    timers_write(counter(1, 4), 0x100);
    timers_write(counter(2, 4), 0x200);
    timers_tick(20);
    EXPECT_EQ(count(0), 20u);
    EXPECT_EQ(count(1), (uint32_t)kPsxNtscLines);
    EXPECT_EQ(count(2), 2u);
    timers_tick(7);  // fewer than 8 ticks move nothing in divide-by-8 mode
    EXPECT_EQ(count(2), 2u);
}

// The catch-up's cycles may reach the counters late, in one piece: what
// they show must match counters stepped and looked at after every piece.
TEST_F(TimersTest, CyclesTakenLateLeaveTheCountersAsStepsOneByOne) {
    struct Seen {
        uint16_t count[3], target[3];
        uint32_t mode[3], toggle[3], frac[3];
        uint64_t fired[3];
        uint32_t raises;
        bool operator==(const Seen&) const = default;
    };
    const uint32_t pieces[] = {1, 7, 40, 3, 511, 2146, 99, 1, 4096, 13, 60000, 5, 70000, 17};
    auto run = [&](bool look_each) {
        timers_init();
        state().device_traces.clear();
        timers_write(counter(0, 8), 300);
        timers_write(counter(0, 4), 0x0158);  // dot clock, target IRQ, repeat, reset at target
        timers_write(counter(1, 4), 0x0120);  // lines, wrap IRQ
        timers_write(counter(1, 0), 0xFFFE);
        timers_write(counter(2, 8), 1000);
        timers_write(counter(2, 4), 0x02D0);  // system clock / 8, target IRQ, repeat, toggle
        for (int round = 0; round < 3; round++) {
            for (uint32_t n : pieces) {
                timers_advance(n);
                if (look_each) (void)count(0);
            }
        }
        Seen s{};
        timers_get_snapshot(s.count, s.mode, s.target, s.toggle, s.frac);
        for (uint32_t i = 0; i < 3; i++) timers_get_debug(i, nullptr, nullptr, nullptr, &s.fired[i]);
        s.raises = raises(4) + raises(5) + raises(6);
        return s;
    };
    const Seen stepped = run(true);
    const Seen late = run(false);
    EXPECT_TRUE(stepped == late);
    EXPECT_GT(late.fired[0], 0u);
    EXPECT_GT(late.fired[1], 0u);
    EXPECT_GT(late.fired[2], 0u);
}

// Cycles counted before a change of line length count in the old length:
// 2 x 2146 - 1 NTSC cycles are one line and 2145 cycles; 12 more make the
// second PAL line (2157). Counted all in PAL lines they would not.
TEST_F(TimersTest, LinesCountedBeforeAVideoStandardChangeKeepTheOldLength) {
    psx_video_timing_set_pal(0);
    timers_write(counter(1, 4), 0x100);
    timers_advance(2000);
    timers_advance(2 * kPsxNtscLineCycles - 1 - 2000);
    psx_video_timing_set_pal(1);
    timers_advance(11);
    EXPECT_EQ(count(1), 1u);
    timers_advance(1);
    EXPECT_EQ(count(1), 2u);
    psx_video_timing_set_pal(0);
}

}  // namespace
