// Idle-loop skipping: a register countdown loop that only waits is skipped to
// the next observable event, never during netplay.
#include <gtest/gtest.h>

#include "machine_test_support.h"
#include "runtime/machine/cpu_state.h"
#include "runtime/machine/idle_skip.h"

namespace {

using machine_fakes::state;

constexpr uint32_t kLoopPc = 0x80010040;
constexpr uint32_t kPeriod = 12;

class IdleSkipTest : public machine_test::MachineTest {
  protected:
    void SetUp() override {
        // The switch is read once per process; only this file's tests run the detector.
        setenv("PSX_IDLE_SKIP", "1", 1);
        plat_env_reset_cache();
        g_idle_skip_enabled = -1;
        g_idle_skip_ext = -1;
        MachineTest::SetUp();
        cpu_state_init(&cpu);
        cpu.gpr[5] = 1000000;
        cpu.gpr[6] = 0x1234;
        psx_advance_cycles(1);
        psx_cycles_resync_after_restore();
        skips = g_idle_skip_count;
    }
    void TearDown() override {
        unsetenv("PSX_IDLE_SKIP");
        plat_env_reset_cache();
    }
    // One iteration of `loop: addiu r5, r5, -1; bnez r5, loop` and its check.
    void iterate() {
        psx_advance_cycles(kPeriod);
        cpu.gpr[5]--;
        psx_idle_note_check(&cpu, kLoopPc);
    }
    CPUState cpu;
    uint64_t skips = 0;
};

TEST_F(IdleSkipTest, CountdownLoopSkipsWholeIterationsToTheNextEvent) {
    ASSERT_EQ(psx_idle_skip_is_enabled(), 1);
    for (int i = 0; i < 4; i++) iterate();
    EXPECT_EQ(g_idle_skip_count, skips);  // the streak must exceed 3 first
    uint32_t r5 = cpu.gpr[5];
    uint64_t vblank_at = psx_cycle_count + interrupts_cycles_to_vblank();
    uint64_t now = psx_cycle_count;
    iterate();
    ASSERT_EQ(g_idle_skip_count, skips + 1);
    uint32_t k = g_idle_skip_last_quantum;
    // Whole iterations up to the first one at or past the awaited VBlank.
    EXPECT_GE(psx_cycle_count, vblank_at);
    EXPECT_LT(psx_cycle_count, vblank_at + 2 * kPeriod);
    EXPECT_EQ(g_idle_skip_last_pc, kLoopPc);
    EXPECT_EQ(cpu.gpr[5], r5 - 1 - k);
    EXPECT_EQ(psx_cycle_count, now + kPeriod + (uint64_t)k * kPeriod);
    EXPECT_LE((uint64_t)k * kPeriod, (uint64_t)kIdleSkipMaxCycles);
    EXPECT_EQ(g_vblank_raise_count, 1u);  // the skip landed on the VBlank it waited for
}

// The interpreter charges its cycles into the clock's open batch: the loop's
// period is measured with the batch included, so the skip still happens and
// lands as the unbatched one does.
TEST_F(IdleSkipTest, IterationsChargedIntoTheOpenBatchAreMeasuredWithIt) {
    for (int i = 0; i < 4; i++) {
        psx_cyc_charge(kPeriod);
        cpu.gpr[5]--;
        psx_idle_note_check(&cpu, kLoopPc);
    }
    const uint64_t vblank_at = psx_get_cycle_count() + interrupts_cycles_to_vblank();
    psx_cyc_charge(kPeriod);
    cpu.gpr[5]--;
    psx_idle_note_check(&cpu, kLoopPc);
    ASSERT_EQ(g_idle_skip_count, skips + 1);
    EXPECT_GE(psx_get_cycle_count(), vblank_at);
    EXPECT_LT(psx_get_cycle_count(), vblank_at + 2 * kPeriod);
    EXPECT_EQ(g_vblank_raise_count, 1u);
}

TEST_F(IdleSkipTest, NoSkipDuringNetplayOrWhenTheLoopDoesMoreThanWait) {
    state().netplay_active = 1;
    EXPECT_EQ(psx_idle_skip_is_enabled(), 0);
    for (int i = 0; i < 10; i++) iterate();
    EXPECT_EQ(g_idle_skip_count, skips);
    state().netplay_active = 0;

    for (int i = 0; i < 10; i++) {
        cpu.gpr[6] += 3;  // a second register changes: not a wait loop
        iterate();
    }
    EXPECT_EQ(g_idle_skip_count, skips);

    cpu.gpr[5] = 3;  // too few iterations left to skip any
    for (int i = 0; i < 10 && cpu.gpr[5] > 0; i++) iterate();
    EXPECT_EQ(g_idle_skip_count, skips);
}

}  // namespace
