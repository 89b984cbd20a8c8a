// Multiply/divide and GTE busy times, and the guest cycle scale.
#include <gtest/gtest.h>

#include "machine_test_support.h"
#include "runtime/machine/cpu_state.h"

namespace {

using machine_fakes::state;

// Starts each test from a freshly initialised record and a clock that has already passed its first
// service, so exact cycle differences can be checked.
class CpuTimingTest : public machine_test::MachineTest {
  protected:
    void SetUp() override {
        MachineTest::SetUp();
        cpu_state_init(&cpu);
        psx_advance_cycles(1);  // past the first service
    }
    CPUState cpu;
};

TEST(CpuTimingLatency, MultiplyLatencyFollowsTheOperandMagnitude) {
    struct Case {
        int32_t operand;
        uint32_t expect;
    };
    // The operand's signed range picks the latency. The limits are those of two's complement:
    // -0x100000 still costs 10 while +0x100000 already costs 14.
    const Case cases[] = {{0x7FF, 7}, {0x800, 10}, {-0x100000, 10}, {0x100000, 14},
                          {0, 7},     {-1, 7},     {INT32_MIN, 14}};
    for (const Case& c : cases) EXPECT_EQ(psx_mult_latency_s(c.operand), c.expect) << c.operand;
    // The same bits as the signed -1, which costs 7: unsigned operands get no credit for leading
    // ones.
    EXPECT_EQ(psx_mult_latency_u(0xFFFFFFFFu), 14u);
    EXPECT_EQ(psx_mult_latency_u(0xFFFFF), 10u);
    EXPECT_EQ(psx_gte_cmd_latency(0x4A180001), 14u);  // RTPS
    EXPECT_EQ(psx_gte_cmd_latency(0x3F), 38u);
    EXPECT_EQ(psx_gte_cmd_latency(0x02), 0u);
}

TEST_F(CpuTimingTest, MfloWaitsForTheMultiplyUnlessItIsDueNextCycle) {
    uint64_t start = psx_get_cycle_count();
    // Returns the cycle at which the result is due, which is also kept in muldiv_ready.
    EXPECT_EQ(psx_muldiv_set(&cpu, 10), start + 10);
    psx_cyc_charge(2);
    cpu.read_absorb[0] = 5;
    psx_muldiv_stall(&cpu);
    EXPECT_EQ(psx_get_cycle_count(), start + 10);  // 8 cycles of stall
    // A stall that really waits also clears the absorb entry for register 0.
    EXPECT_EQ(cpu.read_absorb[0], 0u);

    psx_muldiv_set(&cpu, 10);
    // One of the ten cycles is left, so the stall adds nothing and pulls muldiv_ready back to the
    // current count.
    psx_cyc_charge(9);
    uint64_t before = psx_get_cycle_count();
    psx_muldiv_stall(&cpu);
    EXPECT_EQ(psx_get_cycle_count(), before);
    EXPECT_EQ(cpu.muldiv_ready, before);
}

TEST_F(CpuTimingTest, GteCommandsWaitForThePreviousOne) {
    uint64_t start = psx_get_cycle_count();
    psx_gte_set(&cpu, psx_gte_cmd_latency(0x01));  // RTPS, 14
    // Setting a command first waits out the one in flight, to start + 14, and then adds its own 7
    // cycles, giving start + 21.
    psx_gte_set(&cpu, psx_gte_cmd_latency(0x06));  // NCLIP waits for it
    EXPECT_EQ(psx_get_cycle_count(), start + 14);
    EXPECT_EQ(cpu.gte_ready, start + 21);
    psx_gte_read(&cpu, 9);
    // The read waits out the remaining 7 cycles and records them as absorbable, together with the
    // destination register 9.
    EXPECT_EQ(cpu.load_timing_absorb, 7u);
    EXPECT_EQ(cpu.load_timing_target, 9u);
    EXPECT_EQ(psx_get_cycle_count(), start + 21);
    psx_gte_stall(&cpu);
    EXPECT_EQ(psx_get_cycle_count(), start + 21);
}

// Multiplies, MFLO waits and GTE reads between batched charges, with a device
// event on the way: `fold_first` folds the batch before each of them, as they
// once did themselves.
struct MuldivRun {
    uint64_t cycles = 0;
    std::vector<machine_fakes::DeviceStep> steps;
    uint32_t open_after = 0;  // calls that left the batch open
};
MuldivRun run_muldiv(bool fold_first) {
    // Both runs happen inside one test, so each must rebuild the clock and the fakes to start from
    // the same state.
    machine_test::reset_timing();
    machine_fakes::reset();
    psx_advance_cycles(1);
    state().sio_event_at = psx_cycle_count + 1500;
    // Drops the step caused by the initial advance, leaving those of the loop.
    state().steps.clear();
    CPUState cpu;
    cpu_state_init(&cpu);
    MuldivRun run;
    auto settle = [&] {
        if (fold_first) psx_cycles_fold_pending();
    };
    for (uint32_t i = 0; i < 300; i++) {
        psx_cyc_charge(2 + i % 5);
        if (i == 150) psx_next_service_cycle = 0;  // a device asks for a service at the next charge
        settle();
        psx_muldiv_set(&cpu, 7 + i % 8);
        // Sampled right after the multiply: a nonzero batch means psx_muldiv_set did not fold the
        // pending charges.
        run.open_after += g_psx_cyc_batch != 0;
        psx_cyc_charge(1 + i % 13);
        settle();
        psx_muldiv_stall(&cpu);
        psx_cyc_charge(3);
        settle();
        psx_gte_read(&cpu, 1 + i % 31);
        if (i % 7 == 0) {
            settle();
            psx_gte_set(&cpu, 5 + i % 9);
        }
    }
    run.cycles = psx_get_cycle_count();
    run.steps = state().steps;
    return run;
}

TEST_F(CpuTimingTest, MultipliesLeaveTheBatchOpenAndTheDevicesSeeTheSameSteps) {
    const MuldivRun folded = run_muldiv(true);
    const MuldivRun open = run_muldiv(false);
    EXPECT_EQ(folded.open_after, 0u);
    // Guards the comparison itself: if multiplies folded the batch in this run too, both runs
    // would be alike and prove nothing.
    EXPECT_GT(open.open_after, 100u);
    EXPECT_EQ(open.cycles, folded.cycles);
    // Fatal on a mismatch, because the loop below indexes both vectors by one length.
    ASSERT_EQ(open.steps.size(), folded.steps.size());
    EXPECT_GT(open.steps.size(), 8u);
    for (size_t i = 0; i < folded.steps.size(); i++) EXPECT_EQ(open.steps[i], folded.steps[i]) << "step " << i;
}

TEST_F(CpuTimingTest, ScaleFactorChargesAFractionAndCarriesTheRemainder) {
    psx_guest_cycle_scale_set(64);
    EXPECT_EQ(psx_guest_cycle_scale(), 64u);
    // The reciprocal is 16.16 fixed point: 65536 / 64 = 1024. A charge of 64 then adds 64 * 1024 =
    // 65536, exactly one cycle.
    EXPECT_EQ(g_psx_gcs_recip_q16, 1024u);
    uint64_t start = psx_get_cycle_count();
    psx_cyc_charge(64);
    EXPECT_EQ(psx_get_cycle_count(), start + 1);
    // Each single charge adds 1024/65536 of a cycle. If the remainder were dropped between calls,
    // the count would not move at all.
    for (int i = 0; i < 64; i++) psx_cyc_charge(1);
    EXPECT_EQ(psx_get_cycle_count(), start + 2);

    // 65536 / 3 truncates to 0x5555. A factor of 0 acts as 1, and 200 is clamped to 64, which is
    // also the configured value read back below.
    const std::pair<uint32_t, uint32_t> recips[] = {{2, 0x8000}, {3, 0x5555}, {0, 0x10000}, {200, 1024}};
    for (auto [factor, recip] : recips) {
        psx_guest_cycle_scale_set(factor);
        EXPECT_EQ(g_psx_gcs_recip_q16, recip) << factor;
    }
    EXPECT_EQ(psx_guest_cycle_scale_config(), 64u);
}

TEST_F(CpuTimingTest, GatesDecideWhetherTheFactorApplies) {
    psx_guest_cycle_scale_set(4);
    psx_guest_cycle_scale_set_gated(1);
    // Gating takes effect at once: the factor stays configured but reads as 1 until the gate
    // opens.
    EXPECT_EQ(psx_guest_cycle_scale(), 1u);
    state().mod_output_scope = 1;
    psx_mod_set_guest_cycle_scale_gate(1);  // ignored inside a host-output scope
    EXPECT_EQ(psx_guest_cycle_scale(), 1u);
    state().mod_output_scope = 0;
    psx_mod_set_guest_cycle_scale_gate(1);
    EXPECT_EQ(psx_mod_guest_cycle_scale(), 4u);

    // Static, because the reader is passed as a plain function and its lambda can't capture a
    // local.
    static uint32_t ram_value;
    ram_value = 0;
    psx_guest_cycle_scale_set_ram_reader([](uint32_t, uint32_t) { return ram_value; });
    EXPECT_EQ(psx_guest_cycle_scale_ram_gate_add(0x80001001, 2, 0xFFFF, 1), 0);  // odd address
    EXPECT_EQ(psx_guest_cycle_scale_ram_gate_add(0x80001000, 3, 0xFF, 1), 0);
    EXPECT_EQ(psx_guest_cycle_scale_ram_gate_add(0x80800000, 4, 0xFF, 1), 0);  // outside RAM
    // Eight gates fill the table. The expected value 0x1FF is wider than the mask 0xFF, so it must
    // be masked too: 0x12FF and 0x1FF both reduce to 0xFF.
    for (uint32_t i = 0; i < 8; i++)
        EXPECT_EQ(psx_guest_cycle_scale_ram_gate_add(0x80001000 + 4 * i, 4, 0xFF, 0x1FF), 1);
    EXPECT_EQ(psx_guest_cycle_scale_ram_gate_add(0x80002000, 4, 0xFF, 1), 0);  // a ninth gate
    // The mod gate is still open, so it alone no longer suffices once RAM gates exist.
    EXPECT_EQ(psx_guest_cycle_scale(), 1u);
    ram_value = 0x12FF;
    // The new RAM value counts only from this call on, which samples the gates.
    psx_guest_cycle_scale_vblank();
    EXPECT_EQ(psx_guest_cycle_scale(), 4u);

    uint32_t saved[3];
    psx_guest_cycle_scale_snapshot(saved);
    EXPECT_EQ(saved[1], 1u);
    EXPECT_EQ(saved[2], 1u);
    psx_guest_cycle_scale_gate_open(0);
    EXPECT_EQ(psx_guest_cycle_scale(), 1u);
    // Only the low 16 bits are restored, which keeps the fraction below one whole cycle. The gate
    // flags come back as well, so the factor is 4 again without another VBlank.
    saved[0] = 0x12345;
    psx_guest_cycle_scale_restore(saved);
    EXPECT_EQ(psx_guest_cycle_scale(), 4u);
    EXPECT_EQ(g_psx_gcs_frac, 0x2345u);
}

TEST_F(CpuTimingTest, NoticeNamesTheFactorAndItsGates) {
    ::testing::internal::CaptureStderr();
    psx_guest_cycle_scale_print_notice();  // factor 1: silent
    psx_guest_cycle_scale_set(2);
    psx_guest_cycle_scale_print_notice();
    psx_guest_cycle_scale_set_gated(1);
    psx_guest_cycle_scale_ram_gate_add(0x80001000, 4, 1, 1);
    psx_guest_cycle_scale_print_notice();
    // The exact text also proves that the first call printed nothing, since any output at factor 1
    // would precede these lines.
    EXPECT_EQ(
        ::testing::internal::GetCapturedStderr(),
        "[timing] guest_cycle_scale 2 (instructions charge 1/2 of their guest cycles; "
        "VBlank/timers/CD/SPU/DMA "
        "unchanged)\n"
        "[timing] guest_cycle_scale 2, RAM gate, mod gate (instructions charge 1/2 of their guest cycles; "
        "VBlank/timers/CD/SPU/DMA unchanged)\n");
}

}  // namespace
