// VBlank clock: edges on a fixed grid, NTSC/PAL switch, the memory-card hold
// and the 768-cycle audio event.
#include <gtest/gtest.h>

#include "machine_test_support.h"

namespace {

using machine_fakes::DeviceStep;
using machine_fakes::state;
using machine_fakes::steps_of;

// Charges guest cycles through psx_advance_cycles and checks the VBlank clock by its raise count,
// the phase since the last edge, the cycle stamped on recorded device steps and the
// cycles-to-next-event queries. Advances are written as multiples of the frame period plus or
// minus a cycle or two, so an edge that comes one cycle early or late fails. The audio pump and
// the video standard are set through free functions and outlive a test, so the teardown puts back
// no pump and NTSC.
class VblankTest : public machine_test::MachineTest {
  protected:
    void TearDown() override {
        psx_set_midframe_audio_pump(nullptr);
        psx_video_timing_set_pal(0);
    }
};

TEST_F(VblankTest, NtscEdgesKeepTheRemainder) {
    psx_advance_cycles(kPsxNtscFrameCycles);
    EXPECT_EQ(g_vblank_raise_count, 1u);
    EXPECT_EQ(state().vblank_ticks, 1u);
    EXPECT_EQ(i_stat & 1, 1u);
    // The first edge fell on the last cycle of the first charge, so the second falls one cycle
    // before the end of this one. That cycle must survive as the new phase; resetting the phase to
    // 0 at each charge would lose it.
    psx_advance_cycles(kPsxNtscFrameCycles + 1);
    EXPECT_EQ(g_vblank_raise_count, 2u);
    EXPECT_EQ(interrupts_get_cycles_since_vblank(), 1u);
}

TEST_F(VblankTest, ThreePeriodsInOneChargeFireThreeEdgesEachAtItsCycle) {
    psx_advance_cycles(3 * kPsxNtscFrameCycles);
    auto ticks = steps_of("vblank");
    ASSERT_EQ(ticks.size(), 3u);
    // Edges must carry the cycles P, 2P and 3P. Handling them together at the end of the charge
    // would stamp 3P on all three.
    for (uint64_t i = 0; i < 3; i++) EXPECT_EQ(ticks[i].at, (i + 1) * kPsxNtscFrameCycles);
    EXPECT_EQ(state().events.size() % 3, 0u);
}

TEST_F(VblankTest, PalSwitchTakesEffectForTheRunningFrame) {
    uint32_t generation = psx_video_timing_generation();
    psx_advance_cycles(1);
    interrupts_set_cycles_since_vblank(600000);  // past the NTSC period, short of PAL's
    // The return value tells whether the standard changed: 1 for the switch, 0 for the repeat. The
    // generation moves only with a real change, hence by one for the two calls.
    EXPECT_EQ(psx_video_timing_set_pal(1), 1);
    EXPECT_EQ(psx_video_timing_set_pal(1), 0);
    EXPECT_EQ(psx_video_timing_generation(), generation + 1);
    EXPECT_EQ(psx_video_timing_is_pal(), 1u);
    EXPECT_EQ(g_psx_vblank_cycles, (uint32_t)kPsxPalFrameCycles);
    EXPECT_EQ(g_psx_hblank_cycles, (uint32_t)kPsxPalLineCycles);
    EXPECT_EQ(g_psx_lines_per_frame, (uint32_t)kPsxPalLines);
    // The switch keeps the phase of 600000, so the PAL edge is one PAL period minus 600000 cycles
    // away. This advance stops one cycle short of it.
    psx_advance_cycles(kPsxPalFrameCycles - 600000 - 1);
    psx_devices_mmio_sync();
    EXPECT_EQ(g_vblank_raise_count, 0u);
    psx_advance_cycles(1);
    psx_devices_mmio_sync();
    EXPECT_EQ(g_vblank_raise_count, 1u);
    EXPECT_EQ(interrupts_get_cycles_since_vblank(), 0u);
}

TEST_F(VblankTest, MemoryCardExchangeHoldsTheEdgeUntilTenSilentFrames) {
    const uint64_t P = kPsxNtscFrameCycles;
    state().record_steps = false;
    state().card_active = 1;
    psx_advance_cycles(P);
    EXPECT_EQ(g_vblank_raise_count, 0u);
    EXPECT_EQ(interrupts_cycles_to_vblank(), 0u);  // a held edge reports "due"
    state().sio_seq++;                             // progress at cycle P restarts the wait
    psx_advance_cycles(1);
    // The progress was seen at cycle P, and 1 + (10P - 2) more cycles lead to 11P - 1, one short
    // of ten silent periods. The next single cycle reaches 11P and releases the edges of P, 2P and
    // so on up to 11P, eleven in all, with phase 0.
    psx_advance_cycles(10 * P - 2);
    EXPECT_EQ(g_vblank_raise_count, 0u);
    psx_advance_cycles(1);  // ten silent periods since the progress
    // The held frames are released together and stay on the fixed grid.
    EXPECT_EQ(g_vblank_raise_count, 11u);
    EXPECT_EQ(interrupts_get_cycles_since_vblank(), 0u);
    EXPECT_EQ(psx_cycle_count, 11 * P);
    state().card_active = 0;
}

TEST_F(VblankTest, AudioEventPumpsEvery768CyclesWhileTheSpuInterruptIsEnabled) {
    uint64_t pumps = machine_fakes::g_audio_pumps;
    psx_set_midframe_audio_pump(machine_fakes::audio_pump);
    state().spu_ctrl = 0x40;
    EXPECT_EQ(psx_spu_sample_event_cycles_to_next(), 768u);
    // 7685 cycles hold ten events at multiples of 768 and leave 5 over, so the next one is 768 - 5
    // = 763 cycles away.
    psx_advance_cycles(10 * 768 + 5);
    EXPECT_EQ(machine_fakes::g_audio_pumps - pumps, 10u);
    auto pump_steps = steps_of("pump");
    ASSERT_EQ(pump_steps.size(), 10u);
    EXPECT_EQ(pump_steps[0].at, 768u);
    EXPECT_EQ(psx_spu_sample_event_cycles_to_next(), 763u);

    state().spu_ctrl = 0;
    // All ones means that no event is coming. The frame charged next starts at phase 7685 and so
    // crosses a single VBlank edge, which adds the eleventh pump.
    EXPECT_EQ(psx_spu_sample_event_cycles_to_next(), 0xFFFFFFFFu);
    psx_advance_cycles(kPsxNtscFrameCycles);
    EXPECT_EQ(machine_fakes::g_audio_pumps - pumps, 11u);  // only the VBlank edge's pump
}

TEST_F(VblankTest, SampleEventsSwitchedOffPumpOnlyAtVblank) {
    // The switch is latched on first use: check it in a fresh process.
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    setenv("PSX_SPU_SAMPLE_EVENTS", "0", 1);
    // The threadsafe style runs this test body again in a new process, so the variable is set
    // there before the first query. The child reports through its exit code, which is 0 only if
    // the query says never and one whole frame pumps exactly once.
    ASSERT_EXIT(
        {
            psx_set_midframe_audio_pump(machine_fakes::audio_pump);
            state().spu_ctrl = 0x40;
            uint64_t pumps = machine_fakes::g_audio_pumps;
            bool ok = psx_spu_sample_event_cycles_to_next() == 0xFFFFFFFFu;
            psx_advance_cycles(kPsxNtscFrameCycles);
            ok = ok && machine_fakes::g_audio_pumps - pumps == 1;
            exit(ok ? 0 : 1);
        },
        ::testing::ExitedWithCode(0), "");
    unsetenv("PSX_SPU_SAMPLE_EVENTS");
}

TEST_F(VblankTest, NextEventQueryHonoursTheInterruptMask) {
    state().cdrom_event_at = 5000;
    i_mask = 0;
    EXPECT_EQ(cycles_to_next_event(), 0xFFFFFFFFu);
    i_mask = 0x1;
    EXPECT_EQ(cycles_to_next_event(), (uint32_t)kPsxNtscFrameCycles);
    // Bit 0 lets VBlank count and bit 2 the CD-ROM. With both set the nearer event wins, 5000
    // cycles against a full frame.
    i_mask = 0x5;
    EXPECT_EQ(cycles_to_next_event(), 5000u);
    uint32_t field[3];
    interrupts_observer_field_state(field);
    EXPECT_EQ(field[1], (uint32_t)kPsxNtscFrameCycles);
    EXPECT_EQ(field[2], 0xFFFFFFFFu);
}

TEST_F(VblankTest, ComparisonRestoreWithoutRasterSectionIsRefused) {
    interrupts_set_cycles_since_vblank(1234);
    input_route_source_fields = 1;
    ::testing::internal::CaptureStderr();
    // While input_route_source_fields is set the call returns 0 and leaves the phase at 1234. Once
    // the flag is cleared, the same call is accepted and returns 1.
    EXPECT_EQ(interrupts_set_cycles_since_vblank(99), 0);
    std::string err = ::testing::internal::GetCapturedStderr();
    input_route_source_fields = 0;
    EXPECT_EQ(err,
              "[input-field-clock] refuse: comparison profile restore without BS_SEC_RASTER (raster clock "
              "would be a "
              "stub)\n");
    EXPECT_EQ(interrupts_get_cycles_since_vblank(), 1234u);
    EXPECT_EQ(interrupts_set_cycles_since_vblank(99), 1);
}

}  // namespace
