#include "runtime/execution/precise/precise_slice.h"

#include <fstream>
#include <sstream>

#include "runtime/execution/irq_test_support.h"
#include "runtime/execution/overlay/overlay_callbacks.h"
#include "runtime/execution/precise/checkpoints.h"
#include "runtime/include/psx_codegen_abi.h"
#include "runtime/machine/vblank.h"

namespace {

using exec_test::addiu;
using exec_test::beq;
using exec_test::jr;
using exec_test::kNop;
using exec_test::lw;

constexpr uint32_t kProgram = 0x80010000u;
constexpr uint32_t kBlock = 0x80010100u;  // 64 x addiu s0, s0, 1, then jr ra
constexpr uint32_t kBlockLength = 64;
constexpr uint32_t kAfterBlock = 0x80020000u;
constexpr uint32_t kSeenS0 = 0x80000300u, kSeenEpc = 0x80000304u, kHandlerRuns = 0x80000308u;
constexpr uint32_t kFixture = 0x80100000u;  // hand-written code, above the overlay floor

using SliceGate = int (*)(CPUState*, uint32_t, uint32_t, uint32_t);

class PreciseSliceTest : public irq_test::IrqTest {
  protected:
    void SetUp() override {
        for (const char* v :
             {"PSX_PRECISE_SLICE", "PSX_PRECISE_ALWAYS", "PSX_PRECISE_MARGIN", "PSX_SLICE_BOUND",
              "PSX_SLICE_GPU_DEADLINE", "PSX_SLICE_IRQ_HANDOFF", "PSX_SLICE_SLOT_TAKE"})
            unsetenv(v);
        IrqTest::SetUp();
        // One cycle per instruction: the expected interrupt point is counted
        // in instructions, so no instruction-cache refills may interleave.
        setenv("PSX_ICACHE", "0", 1);
        plat_env_reset_cache();
        psx_icache_forget_switch();
        bios_fake::reset();
    }

    void slicing(const char* margin = nullptr, const char* bound = nullptr) {
        setenv("PSX_PRECISE_SLICE", "1", 1);
        if (margin) setenv("PSX_PRECISE_MARGIN", margin, 1);
        if (bound) setenv("PSX_SLICE_BOUND", bound, 1);
        plat_env_reset_cache();
        psx_precise_slice_init_from_env();
    }

    // Runs the program's set-up code up to the block.
    void load_program() {
        auto program = testing_guest::load_program("precise_slice_block");
        ASSERT_FALSE(program.empty());
        bios_fake::load_ram(kProgram, program.data(), (uint32_t)program.size());
        dirty_ram_mark_executable_range(kProgram & 0x1FFFFFFFu, (uint32_t)program.size());
        ASSERT_EQ(dirty_ram_dispatch(&cpu, kProgram, kBlock), 1);
        ASSERT_EQ(cpu.pc, kBlock);
        cpu.gpr[31] = kAfterBlock;
    }

    // A handler that acknowledges everything and returns to the EPC.
    void install_quiet_handler() {
        install_vector_stub();
        put(irq_test::kHandler, {exec_test::lui(27, 0x1F80), exec_test::i_type(43, 27, 0, 0x1070),
                                 irq_test::mfc0(26, 14), kNop, jr(26), irq_test::kRfe});
        dirty_ram_mark_executable_range(irq_test::kHandler & 0x1FFFFFFFu, 24);
    }

    // Moves guest time so that the next VBlank edge is `cycles` away.
    void vblank_in(uint32_t cycles) {
        psx_devices_mmio_sync();
        uint32_t pos = interrupts_get_cycles_since_vblank();
        psx_advance_cycles(kPsxNtscFrameCycles - pos - cycles);
        psx_devices_mmio_sync();
        ASSERT_EQ(interrupts_cycles_to_vblank(), cycles);
    }
};

TEST_F(PreciseSliceTest, GateIsClosedWithoutTheSwitch) {
    load_program();
    vblank_in(10);
    psx_precise_slice_init_from_env();
    EXPECT_EQ(psx_slice_block_impl(&cpu, kBlock, kBlockLength, 1), 0) << "even a forced block runs natively";
    EXPECT_EQ(g_slice_fired, 0u);
    EXPECT_EQ(g_slice_probe_pc, 0u) << "the gate returned before deciding anything";
}

// Normal mode: the bound is margin + instruction count against the cycles to
// the next interrupt-relevant event.
TEST_F(PreciseSliceTest, NormalModeFiresWhenTheBoundReachesTheDeadline) {
    struct Case {
        const char* name;
        const char* margin;
        uint32_t to_vblank;
        int fires;
    } cases[] = {
        {"block ends before the edge", nullptr, 65, 0},
        {"bound equal to the deadline", nullptr, 64, 1},
        {"negative margin counts as 0", "-5", 65, 0},
        {"margin covers the gap", "1", 65, 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        SetUp();
        load_program();
        slicing(c.margin);
        vblank_in(c.to_vblank);
        EXPECT_EQ(psx_slice_block_impl(&cpu, kBlock, kBlockLength, 0), c.fires);
        EXPECT_EQ(g_slice_probe_deadline, c.to_vblank);
        EXPECT_EQ(g_slice_probe_bound, kBlockLength + (c.margin && c.margin[0] != '-' ? 1u : 0u));
    }
}

// Where a precise run delivers follows the interpreter's own check points:
// in cycle-faithful mode before the instruction at which the interrupt
// becomes deliverable; otherwise after the next branch or jump, at its
// target, as an interpreted run would. Both through the gate called directly
// and through the callback table slot native code uses.
TEST_F(PreciseSliceTest, DeliversWhereTheInterpreterWould) {
    const struct {
        const char* name;
        SliceGate gate;
        bool faithful;
        uint32_t seen_s0, at;
        int iterations;
    } cases[] = {
        {"faithful, direct", &psx_slice_block_impl, true, 10, kBlock + 4 * 10, 10},
        {"faithful, callback slot", reinterpret_cast<SliceGate>(overlay_loader_callbacks()[PSX_SLOT_SLICE_BLOCK]),
         true, 10, kBlock + 4 * 10, 10},
        {"normal, at the return", &psx_slice_block_impl, false, kBlockLength, kAfterBlock, kBlockLength + 1},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        SetUp();
        load_program();
        slicing();
        machine_fakes::state().source_runtime = c.faithful ? 1 : 0;
        machine_fakes::state().source_gpu_event_at = psx_get_cycle_count() + 1000000;
        vblank_in(10);
        const uint64_t fired = g_slice_fired, taken = g_slice_irq_taken;
        ASSERT_EQ(c.gate(&cpu, kBlock, kBlockLength, 0), 1);
        machine_fakes::state().source_runtime = 0;
        EXPECT_EQ(word(kHandlerRuns), 1u);
        EXPECT_EQ(word(kSeenS0), c.seen_s0) << "instructions of the block run before the delivery";
        EXPECT_EQ(word(kSeenEpc), c.at);
        EXPECT_EQ(cpu.pc, c.at) << "native code continues where the interrupt was taken";
        EXPECT_EQ(g_slice_exit_reason, (uint32_t)kPreciseExitHandedBack);
        EXPECT_EQ(g_slice_exit_iter, c.iterations);
        EXPECT_EQ(g_slice_fired - fired, 1u);
        EXPECT_EQ(g_slice_irq_taken - taken, 1u);
        EXPECT_EQ(g_precise_mode, 0u);
    }
}

// Native code enters a block by a transfer, where the interpreter checks: an
// interrupt already deliverable there is taken before the block's first
// instruction, and native code continues at that instruction.
TEST_F(PreciseSliceTest, DeliversAtTheEntryWhenAlreadyDeliverable) {
    load_program();
    slicing();
    vblank_in(1);
    psx_advance_cycles(2);
    psx_devices_mmio_sync();
    ASSERT_EQ(psx_slice_block_impl(&cpu, kBlock, kBlockLength, 0), 1);
    EXPECT_EQ(word(kHandlerRuns), 1u);
    EXPECT_EQ(word(kSeenS0), 0u);
    EXPECT_EQ(word(kSeenEpc), kBlock);
    EXPECT_EQ(cpu.pc, kBlock);
    EXPECT_EQ(g_slice_exit_iter, 0);
    EXPECT_EQ(g_slice_entry_deliverable, 1);
}

// A call or a return hands back at its target even with its delay slot's
// load in flight: native code takes the load in the record (the callee at
// its entry, the caller after the call), instead of the run going on into
// code past the target.
TEST_F(PreciseSliceTest, CallAndReturnHandBackWithTheSlotLoadInFlight) {
    constexpr uint32_t kCallee = kFixture + 0x100;
    cpu.gpr[29] = 0x80001000u;
    cpu.gpr[31] = kAfterBlock;
    put(0x80001000u, {0x12345678u, 0xCAFEF00Du});
    put(kFixture, {0x0C000000u | ((kCallee >> 2) & 0x03FFFFFFu), lw(8, 0, 29)});  // jal callee; lw t0, 0(sp)
    put(kCallee, {kNop, jr(31), lw(9, 4, 29)});                                   // jr ra; lw t1, 4(sp)
    slicing();
    setenv("PSX_PRECISE_ALWAYS", "1", 1);
    plat_env_reset_cache();
    psx_precise_slice_init_from_env();
    const struct {
        const char* name;
        uint32_t block, count, at, reg, value;
        int iterations;
    } steps[] = {
        {"call", kFixture, 2, kCallee, 8, 0x12345678u, 1},
        {"return", kCallee, 3, kFixture + 8, 9, 0xCAFEF00Du, 2},
    };
    for (const auto& c : steps) {
        SCOPED_TRACE(c.name);
        ASSERT_EQ(psx_slice_block_impl(&cpu, c.block, c.count, 0), 1);
        EXPECT_EQ(cpu.pc, c.at);
        EXPECT_EQ(cpu.load_delay_reg, c.reg) << "the slot's load still in flight";
        EXPECT_EQ(cpu.load_delay_value, c.value);
        EXPECT_EQ(g_slice_exit_reason, (uint32_t)kPreciseExitHandedBack);
        EXPECT_EQ(g_slice_exit_iter, c.iterations);
        cpu.load_delay_reg = 0;
    }
}

TEST_F(PreciseSliceTest, DiagnosticsFileHasTheExactText) {
    load_program();
    slicing();
    vblank_in(10);
    const uint64_t cycle = psx_get_cycle_count();
    ASSERT_EQ(psx_slice_block_impl(&cpu, kBlock, kBlockLength, 0), 1);
    ASSERT_EQ(psx_slice_diag_write("."), 1);
    std::ifstream in("slice-diag.json");
    std::stringstream text;
    text << in.rdbuf();
    std::ostringstream want;
    want << "{\n  \"schema\": \"psx-slice-diag-v2\",\n"
         << "  \"scope\": \"composed counters; legacy phase/deadline histograms not collected\",\n"
         << "  \"precise_slice_enabled\": 1,\n  \"slices_fired\": 1,\n  \"slice_irqs\": 1,\n"
         << "  \"interpreted_instructions\": " << g_dirty_ram_insns_run << ",\n"
         << "  \"last_gate\": {\"pc\": " << kBlock
         << ", \"deadline\": 10, \"bound\": 64, \"cycle\": " << cycle << "},\n"
         << "  \"last_exit\": {\"pc\": " << kAfterBlock << ", \"reason\": 1, \"iterations\": 65},\n"
         << "  \"block_facts_cache\": {\"hits\": 0, \"fills\": 0, \"uncached\": 0}\n}\n";
    EXPECT_EQ(text.str(), want.str());
    EXPECT_EQ(psx_slice_diag_write(std::string(5000, 'd').c_str()), 0) << "path too long: nothing written";
}

// A loop that always has a load in flight never reaches a hand-back point.
TEST_F(PreciseSliceTest, LoopWithInterruptsDisabledStopsAtTheIterationLimit) {
    cpu.cop0[kCop0Sr] = 0;
    cpu.gpr[29] = 0x80001000u;
    put(kFixture, {lw(8, 0, 29), beq(0, 0, -2), lw(8, 0, 29)});
    slicing(nullptr, nullptr);
    setenv("PSX_PRECISE_ALWAYS", "1", 1);
    plat_env_reset_cache();
    psx_precise_slice_init_from_env();
    ASSERT_EQ(psx_slice_block_impl(&cpu, kFixture, 3, 0), 1);
    EXPECT_EQ(g_slice_exit_reason, (uint32_t)kPreciseExitIterationLimit);
    EXPECT_EQ(g_slice_exit_iter, kPreciseIterationLimit);
    EXPECT_GE(cpu.pc, kFixture) << "handed back inside the loop";
    EXPECT_LE(cpu.pc, kFixture + 8);
}

// Cycle-faithful mode with PSX_SLICE_BOUND=none: the block itself costs
// nothing, so only the margin, force, a deliverable interrupt or a COP2 read
// make the gate fire.
TEST_F(PreciseSliceTest, BoundNoneFiresOnlyForItsListedReasons) {
    constexpr uint32_t kMfc2 = 0x48000000u | (8u << 16) | (1u << 11);  // mfc2 t0, $1
    constexpr uint32_t kCop2Usable = 1u << 30;
    struct Case {
        const char* name;
        const char* margin;
        uint32_t first_word;
        uint32_t sr;
        uint32_t force;
        bool pending_irq;
        int fires;
    } cases[] = {
        {"nothing demands it", nullptr, kNop, 0x401, 0, false, 0},
        {"margin below the deadline", "99", kNop, 0x401, 0, false, 0},
        {"margin equal to the deadline", "100", kNop, 0x401, 0, false, 1},
        {"forced", nullptr, kNop, 0x401, 1, false, 1},
        {"deliverable interrupt", nullptr, kNop, 0x401, 0, true, 1},
        {"masked interrupt", nullptr, kNop, 0x400, 0, true, 0},
        {"COP2 read with COP2 usable", nullptr, kMfc2, 0x401 | kCop2Usable, 0, false, 1},
        {"COP2 read with COP2 unusable", nullptr, kMfc2, 0x401, 0, false, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        SetUp();
        slicing(c.margin, "none");
        machine_fakes::state().source_runtime = 1;
        machine_fakes::state().source_gpu_event_at = psx_get_cycle_count() + 100;
        install_quiet_handler();
        cpu.gpr[31] = kAfterBlock;
        cpu.cop0[kCop0Sr] = c.sr;
        put(kFixture, {c.first_word, kNop, jr(31), kNop});
        raise(c.pending_irq ? 1 : 0, 1);
        EXPECT_EQ(psx_slice_block_impl(&cpu, kFixture, 4, c.force), c.fires);
        EXPECT_EQ(g_slice_probe_deadline, 100u);
        machine_fakes::state().source_runtime = 0;
    }
}

// The default bound in cycle-faithful mode charges the worst case per
// instruction first and refines it by the block's loads only when needed.
TEST_F(PreciseSliceTest, DefaultBoundRefinesOnlyWhenTheCheapBoundReachesTheDeadline) {
    slicing();
    machine_fakes::state().source_runtime = 1;
    put(kFixture, {lw(8, 0, 29), kNop, kNop, kNop});
    struct Case {
        uint32_t deadline;
        uint32_t bound;
    } cases[] = {
        {4 * 328 + 1, 4 * 328},  // cheap bound below the deadline
        {4 * 328, 4 * 8 + 240},  // refined: 8 per instruction + 240 per load
    };
    for (const Case& c : cases) {
        machine_fakes::state().source_gpu_event_at = psx_get_cycle_count() + c.deadline;
        EXPECT_EQ(psx_slice_block_impl(&cpu, kFixture, 4, 0), 0);
        EXPECT_EQ(g_slice_probe_bound, c.bound);
    }
    machine_fakes::state().source_runtime = 0;
}

}  // namespace
