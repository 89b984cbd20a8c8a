/*
 * Tests the field clock, which times VBlank by whole fields, and the raster clock, which follows
 * lines and phases and can also drive GPU status bits. A test selects models through environment
 * variables, lets guest time pass with run, and compares the global clock state with numbers
 * worked out from GPU clocks per line. Saved forms of that state are read back both intact and
 * damaged, and a refusal must leave the running clock unchanged. Unsupported selections or
 * accesses end the process with code 4, so they are checked in child processes.
 */
#include "runtime/machine/models/raster_clock.h"

#include <array>
#include <vector>

#include "models_test_support.h"

namespace {

using models_test::kFields;
using models_test::kRaster;
using models_test::kStatus;
using models_test::ModelsTest;

using Wire = std::array<uint8_t, kRasterWireBytes>;

// Takes the whole raster state as bytes, so one comparison shows whether a read changed anything
// at all.
Wire raster_wire() {
    Wire w{};
    interrupts_raster_wire_write(w.data());
    return w;
}

// Overwrites one little-endian 32-bit field at a byte offset of the saved form, to damage a single
// value in an otherwise valid state.
void put32(Wire& w, uint32_t offset, uint32_t v) {
    psx_le_store(w.data() + offset, v, 4);
}

class RasterClockTest : public ModelsTest {};

// From cold boot the first field lasts 566,122 cycles; the next one, not
// interlaced, is 263 x 3,412 + 132 = 897,488 GPU clocks: 566,121 cycles,
// leaving a fraction of 37,128 and no half-clock carry.
TEST_F(RasterClockTest, FieldClockFromColdBoot) {
    start({{"PSX_INPUT_ROUTE_FILE", "route.psxrti"}, {"PSX_INPUT_ROUTE_FIELD_MODEL", kFields}});
    ASSERT_EQ(input_route_source_fields, 1u);
    EXPECT_EQ(interrupts_cycles_to_vblank(), 566122u);
    // One cycle short of the first field: the edge must not come early, and the next single cycle
    // must raise it.
    run(566121);
    EXPECT_EQ(g_vblank_raise_count, 0u);
    run(1);
    ASSERT_EQ(g_vblank_raise_count, 1u);
    // Element 3 holds the length of the field now running and element 0 the fraction carried into
    // the next one. The remaining count below equals the full length because the edge has only
    // just passed.
    EXPECT_EQ(input_route_field_clock[3], 566121u);
    EXPECT_EQ(input_route_field_clock[0], 37128u);
    EXPECT_EQ(input_route_field_clock[1], 0u);
    EXPECT_EQ(input_route_field_clock[2], 0u);
    uint32_t observed[3];
    interrupts_observer_field_state(observed);
    EXPECT_EQ(observed[0], 0u);
    EXPECT_EQ(observed[1], 566121u);
    EXPECT_EQ(interrupts_cycles_to_vblank(), 566121u);
}

TEST_F(RasterClockTest, FieldClockRefusesAPalDisplay) {
    start({{"PSX_INPUT_ROUTE_FILE", "route.psxrti"}, {"PSX_INPUT_ROUTE_FIELD_MODEL", kFields}});
    // Bit 3 of GP1(08) selects PAL. The field clock accepts the write itself and stops once time
    // passes; the status model further down already refuses the write.
    gpu_write_gp1(0x08000008u);
    EXPECT_EXIT(run(1000), ::testing::ExitedWithCode(4),
                "NTSC comparison profile cannot run PAL display mode");
}

// The first VBlank rise comes at the start of line 256: line 0 has 3,212
// clocks left of its long phase, then lines alternate 3,412 and 3,413 clocks
// (129 x 3,412 + 127 x 3,413 = 873,599 clocks = 551,053 cycles, rounded up).
TEST_F(RasterClockTest, RasterEdgeFiresAtItsDeadline) {
    ::testing::internal::CaptureStderr();
    raster_start();
    EXPECT_EQ(::testing::internal::GetCapturedStderr(),
              "[input-raster-clock] experimental NTSC raster VBlank deadlines; first=551053; native IRQ "
              "deferral/GPUSTAT/timers retained\n");
    EXPECT_EQ(interrupts_cycles_to_vblank(), 551053u);
    // Stops one cycle before the rounded-up deadline, so that both an early and a late edge would
    // fail.
    run(551052);
    EXPECT_EQ(g_vblank_raise_count, 0u);
    run(1);
    EXPECT_EQ(g_vblank_raise_count, 1u);
    EXPECT_EQ(i_stat & 1u, 1u);
    EXPECT_EQ(interrupts_get_cycles_since_vblank(), 0u) << "the position counts from the raster edge";
    EXPECT_EQ(input_route_raster.line, 256u);
    EXPECT_EQ(input_route_raster.rises, 1u);
    EXPECT_EQ(input_route_raster_pending, 0u) << "delivered by the scheduled-event service";
}

// GP1(07) moves the VBlank start; line 200 begins after 101 x 3,412 +
// 99 x 3,413 = 682,499 clocks = 430,510 cycles.
TEST_F(RasterClockTest, VerticalRangeMovesTheDeadline) {
    raster_start();
    // The end line sits in bits 10 to 19 and the start line, 16, in bits 0 to 9. VBlank begins at
    // the end line.
    gpu_write_gp1(0x07000000u | (200u << 10) | 16u);
    EXPECT_EQ(input_route_raster.vblank_start_line, 200u);
    // No guest time has passed since the start, so the deadline and the remaining cycle count are
    // the same number.
    EXPECT_EQ(input_route_raster_deadline, 430510u);
    EXPECT_EQ(interrupts_cycles_to_vblank(), 430510u);
}

TEST_F(RasterClockTest, StatusModelOwnsTheFieldBits) {
    // With extra variables raster_start runs start twice. The second pass adds the status model to
    // the route and field model already in the environment, and initializes the clocks again.
    raster_start({{"PSX_GPU_STATUS_MODEL", kStatus}});
    ASSERT_EQ(input_route_source_gpu_status, 1u);
    uint32_t status = gpu_read_gpustat();
    EXPECT_EQ(status & (1u << 13), 1u << 13) << "bit 13 = 1 - field";
    EXPECT_EQ(status >> 31, 0u) << "bit 31 = VRAM line bit 0 (display start 0 during VBlank)";
    gpu_write_gp1(0x05000000u | (1u << 10));  // display start y = 1
    run(3000);                                // past the end of line 0
    EXPECT_EQ(gpu_read_gpustat() >> 31, 1u);
}

TEST_F(RasterClockTest, UnsupportedSituationsEndWithExitCodeFour) {
    raster_start({{"PSX_GPU_STATUS_MODEL", kStatus}});
    // The clock is caught up at this point, so PAL is the cause of the refusal.
    EXPECT_EXIT(gpu_write_gp1(0x08000008u), ::testing::ExitedWithCode(4),
                "unsynchronized GP1 or unsupported PAL mode");
    run(100);
    // Moves the cycle count without the device sync that run ends with. The raster state now lags
    // by 10 cycles, and both a status read and an otherwise acceptable GP1 write must stop.
    psx_advance_cycles(10);  // charged, not yet caught up
    EXPECT_EXIT(gpu_read_gpustat(), ::testing::ExitedWithCode(4), "unsynchronized GPUSTAT read");
    EXPECT_EXIT(gpu_write_gp1(0x05000000u), ::testing::ExitedWithCode(4),
                "unsynchronized GP1 or unsupported PAL mode");
}

TEST_F(RasterClockTest, InvalidSelectionsEndWithExitCodeFour) {
    // Messages are regular expressions, hence the escaped brackets. An unknown model and a missing
    // route share one message, as do an unknown status model and a missing raster clock.
    const struct {
        const char* name;
        models_test::Env env;
        const char* message;
    } cases[] = {
        {"unknown field model",
         {{"PSX_INPUT_ROUTE_FILE", "r"}, {"PSX_INPUT_ROUTE_FIELD_MODEL", "ntsc"}},
         "\\[input-field-clock\\] invalid model or missing input route\n"},
        {"raster without a route",
         {{"PSX_INPUT_ROUTE_FIELD_MODEL", kRaster}},
         "\\[input-field-clock\\] invalid model or missing input route\n"},
        {"status without the raster clock",
         {{"PSX_INPUT_ROUTE_FILE", "r"},
          {"PSX_INPUT_ROUTE_FIELD_MODEL", kFields},
          {"PSX_GPU_STATUS_MODEL", kStatus}},
         "\\[input-raster-status\\] invalid model or missing NTSC raster clock\n"},
        {"unknown status model",
         {{"PSX_INPUT_ROUTE_FILE", "r"},
          {"PSX_INPUT_ROUTE_FIELD_MODEL", kRaster},
          {"PSX_GPU_STATUS_MODEL", "x"}},
         "\\[input-raster-status\\] invalid model or missing NTSC raster clock\n"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // start runs in the child process of the exit test, so the variables it sets do not reach
        // the next case.
        EXPECT_EXIT(start(c.env), ::testing::ExitedWithCode(4), c.message);
    }
}

// A state that fails the consistency check is refused whole: the running
// clock stays exactly as it was.
TEST_F(RasterClockTest, RasterWireReadChecksBeforeInstalling) {
    raster_start();
    run(123457);
    const Wire good = raster_wire();
    const uint32_t fraction = psx_le_load(good.data() + 16, 4);
    const uint64_t cycle = input_route_raster.cycle;
    // The fraction follows from the cycle alone: 103,896 / 65,536 GPU clocks pass per cycle, and
    // the low 16 bits of the product remain. A cycle of 123,457 gives 12,826,688,472, which leaves
    // 48,088. The read uses this relation to detect a damaged state.
    ASSERT_EQ(fraction, (uint32_t)((cycle * 103896) & 0xFFFF));
    EXPECT_EQ(interrupts_raster_wire_read(good.data(), kRasterWireBytes), 1);
    EXPECT_EQ(raster_wire(), good);

    // Lets the clock run on, so that the live state differs from the saved one and an unwanted
    // install becomes visible.
    run(1000);
    const Wire running = raster_wire();
    ::testing::internal::CaptureStderr();
    Wire off_by_one = good;
    put32(off_by_one, 16, fraction + 1);
    EXPECT_EQ(interrupts_raster_wire_read(off_by_one.data(), kRasterWireBytes), 0);
    EXPECT_EQ(::testing::internal::GetCapturedStderr(),
              "[raster-wire] refusing raster state: fraction " + std::to_string(fraction + 1) +
                  " inconsistent with cycle " + std::to_string(cycle) + " (want " + std::to_string(fraction) +
                  ")\n");
    EXPECT_EQ(raster_wire(), running) << "nothing installed";

    // Each entry breaks one rule of a valid state by offset: 264 lines exceed the 263 of a field,
    // a phase must have clocks left, and 0x400 and 0x200 lie just past a 10-bit and a 9-bit range.
    const struct {
        const char* name;
        uint32_t offset, value;
    } bad[] = {
        {"lines_in_field 264", 36, 264},        {"phase_left 0", 20, 0},
        {"long phase in the short one", 24, 1}, {"PAL display mode", 44, 0x08},
        {"vblank start 0x400", 52, 0x400},      {"display line 0x200", 68, 0x200},
    };
    for (const auto& b : bad) {
        SCOPED_TRACE(b.name);
        Wire w = good;
        put32(w, b.offset, b.value);
        // The flag at offset 24 marks the short phase. What is left of the phase depends on where
        // the run stopped, so it is set to 300, too long for the short phase, which makes the
        // mismatch certain.
        if (b.offset == 24) put32(w, 20, 300);
        EXPECT_EQ(interrupts_raster_wire_read(w.data(), kRasterWireBytes), 0);
        EXPECT_EQ(raster_wire(), running);
    }
    // Offset 8 holds the 64-bit cycle of an edge, which cannot lie after the state's own cycle.
    Wire edge_ahead = good;
    psx_le_store64(edge_ahead.data() + 8, cycle + 1);
    EXPECT_EQ(interrupts_raster_wire_read(edge_ahead.data(), kRasterWireBytes), 0);
    EXPECT_EQ(interrupts_raster_wire_read(good.data(), kRasterWireBytes - 1), 0);
    EXPECT_EQ(interrupts_raster_wire_read(nullptr, kRasterWireBytes), 0);
    EXPECT_EQ(raster_wire(), running);
}

TEST_F(RasterClockTest, PerturbNamesChangeWhatAStateComparisonSees) {
    raster_start();
    run(5000);
    // A copy, because the calls below change the live state and the expected log is built from the
    // old values plus 1.
    const PsxRasterState before = input_route_raster;
    ::testing::internal::CaptureStderr();
    EXPECT_EQ(interrupts_raster_perturb("raster_fraction"), 1);
    EXPECT_EQ(interrupts_raster_perturb("raster_cycle"), 1);
    EXPECT_EQ(interrupts_raster_perturb("raster_rises"), 1);
    // An unknown name returns 0 and logs nothing, so the captured text has three entries.
    EXPECT_EQ(interrupts_raster_perturb("raster_line"), 0);
    EXPECT_EQ(::testing::internal::GetCapturedStderr(),
              "[tas-stateio] negative control: raster.fraction -> " + std::to_string(before.fraction + 1) +
                  "\n[tas-stateio] negative control: raster.cycle -> " + std::to_string(before.cycle + 1) +
                  "\n[tas-stateio] negative control: raster.rises -> " + std::to_string(before.rises + 1) +
                  "\n");
}

TEST_F(RasterClockTest, SourceRecordFollowsTheModels) {
    std::vector<uint8_t> record(kPsxIrqSourceRecordBytes);
    // With the models off the record is empty: a read of length 0 succeeds and one of length 4 is
    // refused.
    EXPECT_EQ(interrupts_source_snapshot_bytes(), 0u) << "models off";
    EXPECT_EQ(interrupts_source_snapshot_read(record.data(), 0, 1), 1);
    EXPECT_EQ(interrupts_source_snapshot_read(record.data(), 4, 0), 0) << "any length refused while off";

    raster_start();
    run(70000);
    ASSERT_EQ(interrupts_source_snapshot_bytes(), (uint32_t)kPsxIrqSourceRecordBytes);
    EXPECT_EQ(interrupts_source_snapshot_write(record.data()), record.data() + kPsxIrqSourceRecordBytes);
    EXPECT_EQ(std::string(record.begin(), record.begin() + 4), "ISR1");
    EXPECT_EQ(psx_le_load(record.data() + 4, 4), 1u);
    // Takes the clock to 71,000, so finding 70,000 after the read proves that the record was
    // installed.
    run(1000);
    ASSERT_EQ(interrupts_source_snapshot_read(record.data(), kPsxIrqSourceRecordBytes, 1), 1);
    EXPECT_EQ(input_route_raster.cycle, 70000u) << "installed";
    EXPECT_EQ(psx_next_service_cycle, 0u) << "the clock catches up at the next charge";

    std::vector<uint8_t> pending_two = record;
    // Offset 8 is a pending flag, for which 2 is not a valid value. The change goes into a copy
    // because the intact record is needed again below.
    psx_le_store(pending_two.data() + 8, 2, 4);
    EXPECT_EQ(interrupts_source_snapshot_read(pending_two.data(), kPsxIrqSourceRecordBytes, 0), 0);

    raster_start({{"PSX_GPU_STATUS_MODEL", kStatus}});
    EXPECT_EQ(interrupts_source_snapshot_read(record.data(), kPsxIrqSourceRecordBytes, 0), 0)
        << "version 1 while the status model runs";
    // The version at offset 4 must fit the running models: 1 for the raster clock alone, 3 with
    // the status model. Changing this number is enough for the same record to be accepted.
    psx_le_store(record.data() + 4, 3, 4);
    EXPECT_EQ(interrupts_source_snapshot_read(record.data(), kPsxIrqSourceRecordBytes, 0), 1);
}

TEST_F(RasterClockTest, FramePositionRestoreNeedsARasterSection) {
    raster_start();
    ::testing::internal::CaptureStderr();
    // Under the raster clock the frame position cannot be set alone. It is refused until
    // interrupts_note_state_load has announced a raster section.
    EXPECT_EQ(interrupts_set_cycles_since_vblank(5), 0);
    EXPECT_NE(::testing::internal::GetCapturedStderr().find("without BS_SEC_RASTER"), std::string::npos);
    interrupts_note_state_load(1);
    EXPECT_EQ(interrupts_set_cycles_since_vblank(5), 1);
    EXPECT_EQ(interrupts_get_cycles_since_vblank(), 5u);
}

}  // namespace
