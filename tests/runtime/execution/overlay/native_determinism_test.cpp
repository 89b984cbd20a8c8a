// The interpreter's determinism check (the test ROM's boot, then the mixed
// program for two frames) with the ROM and the program's code running as
// translated code; the interrupt vector stub the program writes at run time
// stays interpreted. Run twice: with the instruction cache model off and on
// (translation_test::g_icache_model).
#include <gtest/gtest.h>

#include <vector>

#include "overlay_case_support.h"
#include "runtime/execution/irq_test_support.h"
#include "runtime/execution/overlay/overlay_callbacks.h"
#include "runtime/execution/precise/precise_slice.h"

extern "C" {
typedef void (*mixed_program_fn)(CPUState*);
void mixed_program_init(void* const* cb);
mixed_program_fn mixed_program_lookup(uint32_t pc);
typedef void (*test_rom_fn)(CPUState*);
void test_rom_init(void* const* cb);
test_rom_fn test_rom_lookup(uint32_t pc);
}

namespace {

constexpr uint32_t kResetVector = 0xBFC00000u;
constexpr uint32_t kProgram = 0x80010000u;
constexpr uint32_t kMix = 0x80010194u;        // the program's call target
constexpr uint32_t kAfterMix = 0x80010154u;   // the call's return address
constexpr uint32_t kEpcLog = 0x400u;          // the handler logs the EPC of each run here
// The interpreter's end state; with the cache model on, the one its own suite
// records. Re-recorded when the inline RAM word/half load took the timed
// load's retirement of the load in flight.
uint64_t interpreted_hash() {
    return translation_test::g_icache_model ? 0x32992588a4374c2full : 0xe914f887f175aedcull;
}

uint32_t s_rom_runs = 0, s_program_runs = 0;

void run_rom(CPUState* cpu) {
    s_rom_runs++;
    test_rom_lookup(kResetVector)(cpu);
}
void run_program(CPUState* cpu) {
    s_program_runs++;
    mixed_program_lookup(kProgram)(cpu);
}

struct Ended {
    CPUState cpu;
    std::vector<uint8_t> ram;
    uint64_t cycles;
    uint64_t hash;
    uint64_t settled_hash;  // with the stale load-delay value word cleared
    uint64_t slices;        // blocks the gate ran precisely
};

class NativeDeterminismTest : public irq_test::IrqTest {
  protected:
    void SetUp() override {}  // each run boots its own machine

    // native: the translated ROM and program stand in for the interpreter at
    // their entries. precise: PSX_PRECISE_SLICE=1, the translated code's
    // block gates open, with the GPU phase deadline that runs with the
    // reference timing models use (without those models it changes nothing).
    Ended run(bool native, bool precise = false) {
        IrqTest::SetUp();
        setenv("PSX_ICACHE", translation_test::g_icache_model ? "1" : "0", 1);  // the interpreter reads it once per process
        if (precise) {
            setenv("PSX_PRECISE_SLICE", "1", 1);
            setenv("PSX_SLICE_GPU_DEADLINE", "phase", 1);
        }
        plat_env_reset_cache();
        psx_precise_slice_init_from_env();
        const uint64_t fired = g_slice_fired;
        psx_icache_forget_switch();
        psx_icache_reset();
        bios_fake::reset();
        EXPECT_TRUE(mixed_program::load(2));
        s_rom_runs = s_program_runs = 0;
        if (native) {
            mixed_program_init(overlay_loader_callbacks());
            test_rom_init(overlay_loader_callbacks());
            bios_fake::set_host_routine(kResetVector, run_rom);
            bios_fake::set_host_routine(kProgram, run_program);
        }
        EXPECT_EQ(psx_scheduler_run(&cpu), 0);
        EXPECT_EQ(word(0x80000300u), 2u) << "VBlank handler runs";
        EXPECT_GT(word(0x80000304u), 1000u) << "loop iterations";
        EXPECT_EQ(s_rom_runs, native ? 1u : 0u);
        EXPECT_EQ(s_program_runs, native ? 1u : 0u);
        const uint8_t* ram = memory_get_ram_ptr();
        // The load-delay value word is stale when no load is in flight (every
        // reader ignores it then): translated code leaves the last one the
        // interpreter wrote, the interpreter its own last.
        CPUState settled = cpu;
        if (settled.load_delay_reg == 0) settled.load_delay_value = 0;
        Ended r{cpu,
                std::vector<uint8_t>(ram, ram + 0x200000),
                psx_get_cycle_count(),
                irq_test::machine_hash(cpu),
                irq_test::machine_hash(settled),
                g_slice_fired - fired};
        TearDown();
        unsetenv("PSX_ICACHE");
        unsetenv("PSX_PRECISE_SLICE");
        unsetenv("PSX_SLICE_GPU_DEADLINE");
        plat_env_reset_cache();
        psx_precise_slice_init_from_env();
        return r;
    }
    uint32_t logged_epc(const Ended& r, int n) { return psx_le_load(r.ram.data() + kEpcLog + 4 * n, 4); }
};

// Both runs take the two VBlank interrupts at the same cycles; with precise
// slicing off (the default) where they are delivered differs: the
// interpreter checks at every branch and jump, so at the call's target, while
// translated code checks at backward branches, indirect jumps and exits, so
// at the callee's return. Everything else (every cycle, the rest of RAM and
// of the CPU record) must be the same, and the native run ends in its
// recorded state.
TEST_F(NativeDeterminismTest, NativeRunMatchesTheInterpreterButForTheInterruptCheckPoints) {
    ASSERT_NE(test_rom_lookup(kResetVector), nullptr) << "the ROM was not translated";
    ASSERT_NE(mixed_program_lookup(kProgram), nullptr) << "the program was not translated";
    const uint64_t interp_hash = interpreted_hash();
    const uint64_t native_hash = translation_test::g_icache_model ? 0x542aad7843f0ea3full : 0xe7df585bab6c7248ull;
    Ended interp = run(false), native = run(true);
    EXPECT_EQ(interp.hash, interp_hash) << std::hex << interp.hash;
    EXPECT_EQ(native.hash, native_hash) << std::hex << native.hash;
    EXPECT_EQ(native.cycles, interp.cycles);
    for (int n = 0; n < 2; n++) {
        EXPECT_EQ(logged_epc(interp, n), kMix) << "interrupt " << n;
        EXPECT_EQ(logged_epc(native, n), kAfterMix) << "interrupt " << n;
    }
    EXPECT_EQ(interp.cpu.cop0[kCop0Epc], kMix);
    EXPECT_EQ(native.cpu.cop0[kCop0Epc], kAfterMix);
    // The handler reads EPC last through a load delay; with the check points
    // accounted for, nothing else may differ.
    native.cpu.cop0[kCop0Epc] = interp.cpu.cop0[kCop0Epc];
    native.cpu.load_delay_value = interp.cpu.load_delay_value;
    for (uint32_t at = kEpcLog; at < kEpcLog + 8; at++) native.ram[at] = interp.ram[at];
    EXPECT_EQ(translation_test::record_differences(native.cpu, interp.cpu), "");
    size_t first = 0;
    while (first < native.ram.size() && native.ram[first] == interp.ram[first]) first++;
    EXPECT_EQ(first, native.ram.size()) << "RAM differs first at 0x" << std::hex << first;
}

}  // namespace

namespace {

// With precise slicing on, translated code asks the gate at every block it
// enters by a branch, jump, call or return, where the interpreter checks:
// the interrupt is taken at the call's target in both runs, and the native
// run ends in exactly the interpreter's state.
TEST_F(NativeDeterminismTest, PreciseSlicingTakesInterruptsWhereTheInterpreterDoes) {
    ASSERT_NE(mixed_program_lookup(kProgram), nullptr) << "the program was not translated";
    Ended interp = run(false, true), native = run(true, true);
    EXPECT_EQ(interp.hash, interpreted_hash()) << std::hex << interp.hash;
    EXPECT_EQ(native.settled_hash, interp.settled_hash) << std::hex << native.settled_hash;
    native.cpu.load_delay_value = interp.cpu.load_delay_value;
    EXPECT_EQ(native.cycles, interp.cycles);
    for (int n = 0; n < 2; n++) {
        EXPECT_EQ(logged_epc(interp, n), kMix) << "interrupt " << n;
        EXPECT_EQ(logged_epc(native, n), kMix) << "interrupt " << n;
    }
    EXPECT_EQ(translation_test::record_differences(native.cpu, interp.cpu), "");
    EXPECT_EQ(native.ram, interp.ram);
    EXPECT_GT(native.slices, 0u) << "the gates ran blocks precisely";
    EXPECT_EQ(interp.slices, 0u);
}

}  // namespace
