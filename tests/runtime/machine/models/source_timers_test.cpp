/*
 * Tests the alternative models of root counters 1 and 2, which are selected by environment
 * variables and depend on the raster clock. Counter 1 is compared with the raster line as it
 * advances; counter 2 gathers elapsed cycles and applies them at a deadline, where it may
 * interrupt. Register writes go through timers_write, time passes through run, and the results are
 * seen in register reads, i_stat, the snapshot and the saved form. Unsupported modes end the
 * process with code 4.
 */
#include "runtime/machine/models/source_timers.h"

#include <array>

#include "models_test_support.h"

namespace {

using models_test::kFields;
using models_test::kRaster;
using models_test::kTimer;
using models_test::ModelsTest;

// Each counter has a block of 16 bytes: the count at offset 0, the mode at 4 and the target at 8.
constexpr uint32_t kT0Mode = 0x1F801104u;
constexpr uint32_t kT1Count = 0x1F801110u, kT1Mode = 0x1F801114u;
constexpr uint32_t kT2Count = 0x1F801120u, kT2Mode = 0x1F801124u, kT2Target = 0x1F801128u;
constexpr uint32_t kTimer2Irq = 1u << 6;

class SourceTimersTest : public ModelsTest {
  protected:
    // The counter 2 model is refused without the counter 1 model, so tests of counter 2 select
    // both.
    static void both_models() { raster_start({{"PSX_TIMER1_MODEL", kTimer}, {"PSX_TIMER2_MODEL", kTimer}}); }
};

TEST_F(SourceTimersTest, InvalidSelectionsEndWithExitCodeFour) {
    const struct {
        const char* name;
        models_test::Env env;
        const char* message;
    } cases[] = {
        {"timer 1 on the field clock",
         {{"PSX_INPUT_ROUTE_FILE", "r"},
          {"PSX_INPUT_ROUTE_FIELD_MODEL", kFields},
          {"PSX_TIMER1_MODEL", kTimer}},
         "\\[timer1-source-clock\\] requires named model, file route and NTSC raster clock\n"},
        {"timer 1 without a route",
         {{"PSX_INPUT_ROUTE_FIELD_MODEL", kRaster}, {"PSX_TIMER1_MODEL", kTimer}},
         "\\[timer1-source-clock\\] requires named model, file route and NTSC raster clock\n"},
        {"timer 1 unknown model",
         {{"PSX_INPUT_ROUTE_FILE", "r"},
          {"PSX_INPUT_ROUTE_FIELD_MODEL", kRaster},
          {"PSX_TIMER1_MODEL", "2.2.2"}},
         "\\[timer1-source-clock\\] requires named model, file route and NTSC raster clock\n"},
        {"timer 2 alone",
         {{"PSX_INPUT_ROUTE_FILE", "r"},
          {"PSX_INPUT_ROUTE_FIELD_MODEL", kRaster},
          {"PSX_TIMER2_MODEL", kTimer}},
         "\\[timer2-source-clock\\] requires named model and source timer1 profile\n"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EXIT(start(c.env), ::testing::ExitedWithCode(4), c.message);
    }
}

TEST_F(SourceTimersTest, CounterOneRefusesInterruptModes) {
    raster_start({{"PSX_TIMER1_MODEL", kTimer}});
    // Bit 4 enables the interrupt at target. The second write goes to offset 0xC of the block and
    // is refused as a mode too, since 0x1234 has bits 4 and 5 set.
    EXPECT_EXIT(timers_write(kT1Mode, 0x0010), ::testing::ExitedWithCode(4),
                "\\[timer1-source-clock\\] IRQ-enabled mode 0x0010 unsupported\n");
    EXPECT_EXIT(timers_write(kT1Count + 0xC, 0x1234), ::testing::ExitedWithCode(4),
                "mode 0x1234 unsupported");
}

// Mode 0x0103: horizontal-blank clock with sync mode 1; one tick per raster
// line, back to 0 when VBlank ends at line 16.
TEST_F(SourceTimersTest, CounterOneCountsRasterLinesAndRestartsAtVblankEnd) {
    raster_start({{"PSX_TIMER1_MODEL", kTimer}});
    timers_write(kT1Mode, 0x0103);
    uint32_t resets = 0;
    uint32_t since_reset = 16;  // lines 0..15 of the first field tick before the first reset
    uint32_t line = input_route_raster.line;
    while (resets < 2) {
        // 500 cycles are about 792 GPU clocks against more than 3,400 in a line, so the loop sees
        // every line change and since_reset cannot miss one.
        run(500);  // less than a line
        const PsxRasterState& r = input_route_raster;
        if (r.line != line) {
            line = r.line;
            since_reset = line == 16 ? 0 : since_reset + 1;
            if (line == 16) resets++;
        }
        const uint32_t want = line < 16 && resets == 0 ? line + r.short_phase : since_reset + r.short_phase;
        ASSERT_EQ(timers_read(kT1Count), want) << "line " << line << " field end " << resets;
    }
    EXPECT_GE(input_route_raster.rises, 1u);
}

// Counter 2 with target 100, reset and interrupt at target, repeat: the model
// flushes at its deadline and interrupts every 100 cycles.
TEST_F(SourceTimersTest, CounterTwoInterruptsAtItsTarget) {
    both_models();
    timers_write(kT2Target, 100);
    // 0x58 sets bits 3, 4 and 6: reset at target, interrupt at target, and repeat. The target is
    // written first, so the deadline below already uses 100.
    timers_write(kT2Mode, 0x58);
    EXPECT_EQ(timers_cycles_to_irq(0), 100u) << "the flush deadline, whatever the mask";
    // Cleared by hand, so that the bit seen later can only come from the cycles run after this
    // point.
    i_stat = 0;
    run(99);
    EXPECT_EQ(i_stat & kTimer2Irq, 0u);
    run(1);
    EXPECT_EQ(i_stat & kTimer2Irq, kTimer2Irq);
    i_stat = 0;
    run(50);
    // 150 cycles after the mode write the count is 50, because it restarted from 0 at 100.
    EXPECT_EQ(timers_read(kT2Count), 50u);
    run(50);
    EXPECT_EQ(i_stat & kTimer2Irq, kTimer2Irq) << "repeat mode";
    // Bit 11 of the mode reports that the target was reached.
    EXPECT_EQ(timers_read(kT2Mode) & (1u << 11), 1u << 11);
    EXPECT_EXIT(timers_write(kT0Mode, 0x10), ::testing::ExitedWithCode(4),
                "\\[timer2-source-clock\\] timer0 IRQ modes unsupported in combined source profile\n");
}

TEST_F(SourceTimersTest, SnapshotReportsAFlushWithoutMakingOne) {
    both_models();
    timers_write(kT2Target, 1000);
    timers_write(kT2Mode, 0x58);
    run(30);
    uint16_t count[3], target[3];
    uint32_t mode[3], toggle[3], frac[3];
    timers_get_snapshot(count, mode, target, toggle, frac);
    EXPECT_EQ(count[2], 30u);
    EXPECT_EQ(target[2], 1000u);
    // 30 cycles are far from the target of 1000, so no flush has happened. The model holds a count
    // of 0 with 30 cycles waiting, and the snapshot adds them up without storing the sum.
    EXPECT_EQ(source_timer2.count, 0u) << "the model itself is untouched";
    EXPECT_EQ(source_timer2_elapsed, 30u);
}

TEST_F(SourceTimersTest, WireFormRoundTripsAndPerturbFlipsTheCount) {
    both_models();
    timers_write(kT2Target, 1000);
    timers_write(kT2Mode, 0x58);
    timers_write(kT1Mode, 0x0103);
    run(12345);
    std::array<uint8_t, kTimersSourceWireBytes> saved{}, now{};
    EXPECT_EQ(timers_source_wire_write(saved.data()), saved.data() + kTimersSourceWireBytes);
    // The changed count also serves the refusals below: as long as it differs from the saved form,
    // no read has installed anything.
    EXPECT_EQ(timers_source_perturb("timer2_counter"), 1);
    EXPECT_EQ(timers_source_perturb("timer1_counter"), 0);
    timers_source_wire_write(now.data());
    EXPECT_EQ(now[28] ^ saved[28], 1) << "bit 0 of counter 2's count";
    EXPECT_EQ(timers_source_wire_read(saved.data(), kTimersSourceWireBytes - 1), 0);
    EXPECT_EQ(timers_source_wire_read(nullptr, kTimersSourceWireBytes), 0);
    timers_source_wire_write(now.data());
    EXPECT_NE(now, saved) << "a refused read installs nothing";
    ASSERT_EQ(timers_source_wire_read(saved.data(), kTimersSourceWireBytes), 1);
    timers_source_wire_write(now.data());
    EXPECT_EQ(now, saved);
}

}  // namespace
