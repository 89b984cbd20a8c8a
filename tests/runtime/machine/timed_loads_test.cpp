// Cycle-timed loads: bus costs, the load-latency scoreboard and the split
// around device reads.
#include <gtest/gtest.h>

#include "machine_test_support.h"
#include "runtime/machine/cpu_state.h"
#include "runtime/machine/timed_loads.h"

namespace {

using machine_fakes::state;

class TimedLoadsTest : public machine_test::MachineTest {
  protected:
    void SetUp() override {
        MachineTest::SetUp();
        cpu_state_init(&cpu);
        psx_advance_cycles(1);
    }
    uint64_t charged_by(const std::function<void()>& load) {
        uint64_t before = psx_get_cycle_count();
        load();
        return psx_get_cycle_count() - before;
    }
    CPUState cpu;
};

TEST_F(TimedLoadsTest, RamWordLoadChargesInstructionCostAndNoLoadBonus) {
    psx_write_word(0x80001000, 0xCAFEF00D);
    uint32_t value = 0;
    EXPECT_EQ(charged_by([&] { value = psx_cyc_load_word_slow(&cpu, 0x80001000, 8, 1u << 4); }), 1u + 5 + 2);
    EXPECT_EQ(value, 0xCAFEF00Du);
    EXPECT_EQ(cpu.load_timing_absorb, 5u);
    EXPECT_EQ(cpu.load_timing_target, 8u);
    // A load right behind another one (other or same target) gets no bonus.
    EXPECT_EQ(charged_by([&] { psx_cyc_load_word_slow(&cpu, 0x80001000, 9, 0); }), 1u + 5);
    EXPECT_EQ(cpu.read_fudge, 8u);
    EXPECT_EQ(cpu.read_absorb[8], 0u);  // cleared again in the same retirement
    EXPECT_EQ(charged_by([&] { psx_cyc_load_word_slow(&cpu, 0x80001000, 9, 0); }), 1u + 5);
    EXPECT_EQ(cpu.read_fudge, 0u);
}

TEST_F(TimedLoadsTest, SpuWordReadIsSplitAroundTheDeviceRead) {
    uint64_t at_read = 0;
    uint64_t start = psx_get_cycle_count();
    state().on_device_step = [&](const std::string&, uint32_t) { at_read = psx_cycle_count; };
    psx_cyc_load_word_slow(&cpu, 0x1F801C00, 8, 0);
    // The catch-up before the device read ran to instruction + 38 - 2 + 2.
    EXPECT_EQ(at_read, start + 1 + 38 - 2 + 2);
    EXPECT_EQ(psx_get_cycle_count(), start + 1 + 38 + 2);
    EXPECT_EQ(state().calls.back().fn, "spu_read");
}

TEST_F(TimedLoadsTest, CostTableByRegion) {
    struct Case {
        uint32_t address;
        int size;
        uint64_t charged;  // after a previous load, so without the no-load bonus
    };
    const Case cases[] = {
        {0x1F800010, 4, 1},  // scratchpad: only the instruction cycle
        {0x80001000, 2, 1 + 5}, {0x1F801C00, 2, 1 + 18}, {0x1F801800, 1, 1 + 8},  // CD-ROM: 6 x size + 2
        {0x1F801070, 4, 1 + 3}, {0x1F801814, 4, 1 + 3},  {0xBFC00000, 4, 1 + 2},  // ROM
    };
    for (const Case& c : cases) {
        psx_cyc_load_word_timing_only(&cpu, 0x80000000, 1, 0);  // leaves a load pending
        uint64_t got = charged_by([&] {
            if (c.size == 4) psx_cyc_load_word_slow(&cpu, c.address, 2, 0);
            if (c.size == 2) psx_cyc_load_half_slow(&cpu, c.address, 2, 0);
            if (c.size == 1) psx_cyc_load_byte(&cpu, c.address, 2, 0);
        });
        EXPECT_EQ(got, c.charged) << std::hex << c.address;
    }
}

TEST_F(TimedLoadsTest, AbsorbedLatencyReplacesTheInstructionCycle) {
    cpu.read_absorb[8] = 5;
    cpu.read_absorb_which = 8;
    EXPECT_EQ(charged_by([&] { psx_cyc_step(&cpu); }), 0u);
    EXPECT_EQ(cpu.read_absorb[8], 4u);
    // A load whose base register has an absorb count clears it first.
    EXPECT_EQ(charged_by([&] { psx_cyc_load_word_timing_only(&cpu, 0x80001000, 3, 1u << 8); }), 0u + 5 + 2);
    EXPECT_EQ(cpu.read_absorb[8], 0u);
    // Every register the mask names loses its count (r31 too); the others keep theirs.
    cpu.read_absorb[4] = cpu.read_absorb[5] = cpu.read_absorb[31] = 3;
    psx_cyc_load_word_timing_only(&cpu, 0x80001000, 3, 1u << 4 | 1u << 31);
    EXPECT_EQ(cpu.read_absorb[4], 0u);
    EXPECT_EQ(cpu.read_absorb[31], 0u);
    EXPECT_EQ(cpu.read_absorb[5], 3u);
    // A selector past the scoreboard stays inside it.
    cpu.read_absorb_which = 0xFF;
    cpu.read_absorb[kCpuNoRegister] = 1;
    EXPECT_EQ(charged_by([&] { psx_cyc_step(&cpu); }), 0u);
    EXPECT_EQ(cpu.read_absorb[kCpuNoRegister], 0u);
}

TEST_F(TimedLoadsTest, Cop2LoadChargesItsOwnColumn) {
    psx_write_word(0x80002000, 0x11223344);
    cpu.read_fudge = 0x20;  // no load pending
    uint32_t value = 0;
    EXPECT_EQ(charged_by([&] { value = psx_cyc_lwc2_read(&cpu, 0x80002000); }), 4u + 2);
    EXPECT_EQ(value, 0x11223344u);
    EXPECT_EQ(cpu.load_timing_target, (uint8_t)kCpuNoRegister);
    EXPECT_EQ(charged_by([&] { psx_cyc_lwc2_read(&cpu, 0x1F801C00); }),
              37u + 2 - 1 + 1);  // one cycle after the device read
}

TEST_F(TimedLoadsTest, LoadDelaySwitchedOffChargesNothing) {
    // The switch is latched on first use: check it in a fresh process.
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    setenv("PSX_LOAD_DELAY", "0", 1);
    ASSERT_EXIT(
        {
            uint64_t before = psx_get_cycle_count();
            psx_cyc_load_word_slow(&cpu, 0x80001000, 8, 0);
            psx_cyc_load_byte(&cpu, 0x1F801C00, 8, 0);
            bool ok = psx_load_delay_enabled() == 0 && psx_get_cycle_count() == before;
            exit(ok ? 0 : 1);
        },
        ::testing::ExitedWithCode(0), "");
    unsetenv("PSX_LOAD_DELAY");
    EXPECT_EQ(psx_load_delay_enabled(), 1);
}

}  // namespace
