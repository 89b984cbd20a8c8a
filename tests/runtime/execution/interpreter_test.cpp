#include <stddef.h>
#include <string.h>

#include <cstdlib>
#include <string>
#include <vector>

#include "execution_test_support.h"
#include "runtime/execution/native_share.h"
#include "runtime/include/psx_codegen_abi.h"
#include "runtime/machine/memory_access.h"
#include "irq_test_support.h"

namespace {

using namespace exec_test;

class InterpreterTest : public ExecTest {};

constexpr uint32_t kCode = 0x80020000u;
constexpr uint32_t kData = 0x80030000u;

TEST_F(InterpreterTest, LoadDelaySlotTable) {
    struct Case {
        const char* name;
        uint32_t second;
        uint32_t reg;
        uint32_t after_two;
        uint32_t after_three;
    };
    const Case cases[] = {
        {"reader sees the old value", addu(6, 5, 0), 6, 0x11u, 0x11u},
        {"write in the slot wins", addiu(5, 0, 1), 5, 1u, 1u},
    };
    for (const Case& c : cases) {
        SetUp();
        put(kData, {0xABCD1234u});
        cpu.gpr[5] = 0x11;
        cpu.gpr[8] = kData;
        put(kCode, {lw(5, 0, 8), c.second, kNop});
        step_n(kCode, 2);
        EXPECT_EQ(cpu.gpr[c.reg], c.after_two) << c.name;
        step_n(kCode + 8, 1);
        EXPECT_EQ(cpu.gpr[c.reg], c.after_three) << c.name;
        if (c.reg == 6) {
            EXPECT_EQ(cpu.gpr[5], 0xABCD1234u) << "the load lands after the slot";
        }
    }
}

TEST_F(InterpreterTest, LwlIntoPendingLoadMergesIntoThePendingValue) {
    put(kData, {0x11223344u, 0xAABBCCDDu});
    cpu.gpr[5] = 0x99999999u;
    cpu.gpr[8] = kData;
    // LW r5 then LWL r5, 5(r8): offset 1 keeps the low half of the pending word.
    put(kCode, {lw(5, 0, 8), i_type(34, 8, 5, 5), kNop, kNop});
    step_n(kCode, 4);
    EXPECT_EQ(cpu.gpr[5], (0x11223344u & 0xFFFF) | (0xAABBCCDDu << 16));
}

TEST_F(InterpreterTest, AddOverflowWrapsAndAPendingLoadStillLands) {
    put(kData, {0x5555u});
    cpu.gpr[8] = kData;
    cpu.gpr[9] = 0x7FFFFFFFu;
    put(kCode, {lw(5, 0, 8), r_type(9, 9, 5, 0, 32), kNop});
    step_n(kCode, 2);
    EXPECT_EQ(cpu.gpr[5], 0xFFFFFFFEu) << "wrapped sum, no exception";
    EXPECT_EQ(cpu.pc, 0xBFC00000u) << "no vector was entered";
    step_n(kCode + 8, 1);
    EXPECT_EQ(cpu.gpr[5], 0x5555u) << "the pending load overwrites the sum";
}

// The step keeps what it decoded from a word by PC; a word rewritten at the
// same PC (and a different word at a PC sharing its entry) must run as itself.
TEST_F(InterpreterTest, RewrittenWordAtTheSamePcRunsAsTheNewInstruction) {
    put(kData, {0xABCD1234u});
    cpu.gpr[8] = kData;
    put(kCode, {lw(5, 0, 8), kNop, kNop});
    step_n(kCode, 3);
    ASSERT_EQ(cpu.gpr[5], 0xABCD1234u);
    put(kCode, {addiu(5, 0, 7)});
    step_n(kCode, 1);
    EXPECT_EQ(cpu.gpr[5], 7u) << "a plain write lands at once, not one instruction late";
    const uint32_t alias = kCode + 0x1000;  // another PC of the same entry
    put(alias, {lw(6, 0, 8)});
    step_n(alias, 1);
    EXPECT_EQ(cpu.gpr[6], 0u) << "the load is delayed";
    put(kCode, {addiu(7, 6, 1)});
    step_n(kCode, 1);
    EXPECT_EQ(cpu.gpr[7], 1u) << "the reader in the load's slot sees the old value at once";
    step_n(kCode + 4, 1);
    EXPECT_EQ(cpu.gpr[6], 0xABCD1234u);
}

// Straight-line code charges its cycles in the clock's batch; the devices must
// still be serviced by the charge that reaches their service point, also
// after an instruction that charged through the clock itself (a stall).
// The step skips both bitmap writes for a word already marked; a store that
// forgets the page, or a reset of the bitmaps, must make the next run of the
// same code mark it again. Generated code's direct store reads the page in
// its own map, which follows each change at once.
TEST_F(InterpreterTest, CodeRunAgainAfterItsExecutedBitsWereClearedIsMarkedAgain) {
    const uint32_t phys = kCode & 0x1FFFFFFFu, w = phys >> 2, page = phys >> 12;
    const uint32_t* store_map = memory_cg_ram_store()->slow_pages;
    auto word_marked = [&] { return (g_dirty_ram_exec_pc_bitmap[w >> 5] >> (w & 31)) & 1u; };
    auto page_marked = [&] { return (g_dirty_ram_exec_page_bitmap[page >> 5] >> (page & 31)) & 1u; };
    auto store_tested = [&] { return (store_map[phys >> 15] >> ((phys >> 10) & 31)) & 1u; };
    put(kCode, {ori(5, 0, 1), kNop});
    for (int round = 0; round < 3; round++) {
        step_n(kCode, 2);
        EXPECT_EQ(word_marked(), 1u) << round;
        EXPECT_EQ(page_marked(), 1u) << round;
        EXPECT_EQ(store_tested(), 1u) << round;
        if (round == 1) {
            dirty_ram_exec_bitmaps_reset();
        } else {
            psx_write_word(kCode + 0x800, (uint32_t)round);  // data sharing the code's page
        }
        EXPECT_EQ(word_marked(), 0u) << round;
        EXPECT_EQ(page_marked(), 0u) << round;
        EXPECT_EQ(store_tested(), 0u) << round;
    }
}

// Every load width with its opcode.
const struct {
    const char* name;
    uint32_t op;
} kLoadWidths[] = {{"LB", 32}, {"LBU", 36}, {"LH", 33}, {"LHU", 37}, {"LW", 35}};

// A RAM load of any width is timed as every timed load: 1 issue cycle (or one
// unit of the selected slot), 5 for the RAM access and 2 more with no load in
// flight; the load in flight retires (into slot 0 when the load overwrites its
// register) and the selected slot is cleared and deselected; the base
// register's slot is cleared unless the base is r0.
TEST_F(InterpreterTest, RamLoadTimingTable) {
    struct Case {
        const char* name;
        uint32_t base, offset;
        uint8_t in_flight, which, slot0, slot2, slot8;
        uint64_t cycles;
        uint8_t slot0_after, slot2_after, slot8_after, fudge_after;
    };
    const Case cases[] = {
        {"no load in flight", 8, 0, 32, 0, 0, 0, 3, 1 + 5 + 2, 0, 0, 0, 32},
        {"same register in flight", 8, 0, 4, 2, 0, 0, 0, 1 + 5, 5, 0, 0, 0},
        {"other register in flight", 8, 0, 2, 0, 0, 0, 0, 1 + 5, 0, 0, 0, 2},
        {"base r0 keeps slot 0", 0, 0x100, 32, 2, 3, 1, 4, 5 + 2, 3, 0, 4, 32},
    };
    constexpr uint32_t kAt = 0x800A6000u;
    for (const auto& w : kLoadWidths) {
        for (const Case& c : cases) {
            SCOPED_TRACE(std::string(w.name) + ": " + c.name);
            SetUp();
            put(kData, {0x000000F0u});
            cpu.gpr[8] = kData;
            put(kAt, {i_type(w.op, c.base, 4, c.offset), kNop});
            step_n(kAt, 2);  // fills the instruction cache line
            memset(cpu.read_absorb, 0, sizeof(cpu.read_absorb));
            cpu.load_timing_target = c.in_flight;
            cpu.load_timing_absorb = 5;
            cpu.read_absorb_which = c.which;
            cpu.read_absorb[0] = c.slot0;
            cpu.read_absorb[2] = c.slot2;
            cpu.read_absorb[8] = c.slot8;
            const uint64_t start = psx_get_cycle_count();
            step_n(kAt, 1);
            EXPECT_EQ(psx_get_cycle_count() - start, c.cycles);
            EXPECT_EQ(cpu.read_absorb[0], c.slot0_after);
            EXPECT_EQ(cpu.read_absorb[2], c.slot2_after);
            EXPECT_EQ(cpu.read_absorb[8], c.slot8_after);
            EXPECT_EQ(cpu.read_fudge, c.fudge_after);
            EXPECT_EQ(cpu.read_absorb_which, 0u);
            EXPECT_EQ(cpu.load_timing_target, 4u);
            EXPECT_EQ(cpu.load_timing_absorb, 5u);
        }
    }
}

// The poll-proof charge (PSX_POLL_PROOF, read once per process, so this runs
// in a suite entry of its own with the switch set to 3) is paid by every RAM
// load, whatever its width: 1 + 5 + 2 + 3 cycles with no load in flight.
TEST_F(InterpreterTest, PollProofChargeIsPaidByEveryLoadWidth) {
    const char* set = std::getenv("PSX_POLL_PROOF");
    if (!set || std::strtol(set, nullptr, 10) != 3) GTEST_SKIP() << "runs with PSX_POLL_PROOF=3";
    constexpr uint32_t kAt = 0x800A6000u;
    for (const auto& w : kLoadWidths) {
        SCOPED_TRACE(w.name);
        SetUp();
        put(kData, {0x000000F0u});
        cpu.gpr[8] = kData;
        put(kAt, {i_type(w.op, 8, 4, 0), kNop});
        step_n(kAt, 2);  // fills the instruction cache line
        memset(cpu.read_absorb, 0, sizeof(cpu.read_absorb));
        cpu.load_timing_target = 32;
        cpu.read_absorb_which = 0;
        const uint64_t start = psx_get_cycle_count();
        step_n(kAt, 1);
        EXPECT_EQ(psx_get_cycle_count() - start, 1u + 5u + 2u + 3u);
        EXPECT_EQ(cpu.gpr[4] & 0xFFu, 0xF0u);
    }
}

// A load right after another load's latency was half used: the second load
// drops what is left of the first and its own 5 cycles are absorbed by the
// five independent instructions after it, whatever its width:
// lw 1+5+2, addu 1, addu (absorbed), L 5+2 (issue absorbed), addu 1, three
// addu and two nops absorbed. Run by single steps and by the run loop (whose
// LW takes the step's own inline load), which adds the closing jr and its
// slot.
TEST_F(InterpreterTest, LoadAfterLoadIsAbsorbedWhateverItsWidth) {
    const struct {
        const char* name;
        uint32_t op;
    } widths[] = {{"LB", 32}, {"LH", 33}, {"LW", 35}};
    constexpr uint32_t kAt = 0x800A7000u;
    constexpr uint64_t kCycles = 17;
    for (const auto& w : widths) {
        SCOPED_TRACE(w.name);
        SetUp();
        put(kData, {0x00000010u});
        cpu.gpr[8] = kData;
        const uint32_t a = addu(10, 11, 12);
        const std::vector<uint32_t> code = {lw(2, 0, 8), a, a, i_type(w.op, 8, 4, 0), a, a, a, a, kNop, kNop,
                                            jr(0), kNop};
        for (size_t i = 0; i < code.size(); i++) put(kAt + 4 * (uint32_t)i, {code[i]});
        auto reset_scoreboard = [&] {
            memset(cpu.read_absorb, 0, sizeof(cpu.read_absorb));
            cpu.load_timing_target = 32;
            cpu.load_timing_absorb = 0;
            cpu.read_absorb_which = 0;
            cpu.read_fudge = 32;
        };
        step_n(kAt, 10);  // fills the instruction cache lines
        reset_scoreboard();
        uint64_t start = psx_get_cycle_count();
        step_n(kAt, 10);
        EXPECT_EQ(psx_get_cycle_count() - start, kCycles) << "single steps";
        EXPECT_EQ(cpu.read_absorb[4], 0u);
        EXPECT_EQ(cpu.read_absorb_which, 4u);

        reset_scoreboard();
        start = psx_get_cycle_count();
        ASSERT_EQ(dirty_ram_dispatch(&cpu, kAt, 0), 1);
        EXPECT_EQ(psx_get_cycle_count() - start, kCycles + 2) << "run loop";
    }
}

TEST_F(InterpreterTest, DevicesAreServicedByTheInstructionThatReachesTheirServicePoint) {
    struct Case {
        const char* name;
        std::vector<uint32_t> head;
        uint32_t due;
        uint32_t filler = addiu(3, 3, 1);
        uint32_t r3_after = 80;
    };
    const uint32_t mult = r_type(4, 5, 0, 0, 24), mflo = r_type(0, 0, 6, 0, 18);
    const Case cases[] = {
        {"plain instructions", {}, 10},
        {"after a multiply's stall", {mult, mflo}, 30},
        {"logic instructions", {}, 17, ori(3, 3, 1), 1},
    };
    constexpr uint32_t kAt = 0x800A4000u;
    for (const Case& c : cases) {
        SetUp();
        cpu.gpr[4] = 0x12345;
        cpu.gpr[5] = 0x777;
        std::vector<uint32_t> code = c.head;
        code.resize(c.head.size() + 40, c.filler);
        code.push_back(jr(0));
        code.push_back(kNop);
        for (size_t i = 0; i < code.size(); i++) put(kAt + 4 * (uint32_t)i, {code[i]});
        ASSERT_EQ(dirty_ram_dispatch(&cpu, kAt, 0), 1) << c.name;  // fills the instruction cache
        psx_cycles_fold_pending();
        psx_devices_service_to_now();
        const uint64_t start = psx_get_cycle_count();
        psx_next_service_cycle = start + c.due;
        ASSERT_EQ(dirty_ram_dispatch(&cpu, kAt, 0), 1) << c.name;
        EXPECT_EQ(cpu.gpr[3], c.r3_after) << c.name;
        EXPECT_EQ(psx_devices_synced_cycle(), start + c.due) << c.name;
    }
}

// An observer switched on by code a store reaches must see every following
// instruction of the same run.
std::vector<uint32_t> s_observed;
PsxWriteWordFn s_plain_write_word = nullptr;

void observe_step(CPUState*, uint32_t pc, uint64_t) {
    s_observed.push_back(pc);
}

void write_word_turning_on_the_observer(uint32_t address, uint32_t value) {
    g_psx_cpu_step_boundary_callback = observe_step;
    s_plain_write_word(address, value);
}

TEST_F(InterpreterTest, ObserverTurnedOnInsideARunSeesTheRestOfIt) {
    constexpr uint32_t kAt = 0x800A5000u;
    std::vector<uint32_t> code(4, addiu(3, 3, 1));
    code.push_back(i_type(43, 8, 3, 0));  // sw
    code.resize(code.size() + 4, addiu(3, 3, 1));
    code.push_back(jr(0));
    code.push_back(kNop);
    for (size_t i = 0; i < code.size(); i++) put(kAt + 4 * (uint32_t)i, {code[i]});
    cpu.gpr[8] = kData;
    s_plain_write_word = cpu.write_word;
    cpu.write_word = write_word_turning_on_the_observer;
    s_observed.clear();
    ASSERT_EQ(dirty_ram_dispatch(&cpu, kAt, 0), 1);
    g_psx_cpu_step_boundary_callback = nullptr;
    cpu.write_word = s_plain_write_word;
    const std::vector<uint32_t> after_store = {kAt + 20, kAt + 24, kAt + 28, kAt + 32, kAt + 36, kAt + 40};
    EXPECT_EQ(s_observed, after_store);
    EXPECT_EQ(word(kData), 4u);
    EXPECT_EQ(cpu.gpr[3], 8u);
}

TEST_F(InterpreterTest, DivideEdgeCases) {
    struct Case {
        uint32_t n, d, lo, hi;
    };
    const Case cases[] = {{0x80000000u, 0xFFFFFFFFu, 0x80000000u, 0},
                          {(uint32_t)-5, 0, 1, (uint32_t)-5},
                          {5, 0, 0xFFFFFFFFu, 5},
                          {(uint32_t)-7, 2, (uint32_t)-3, (uint32_t)-1}};
    for (const Case& c : cases) {
        cpu.gpr[4] = c.n;
        cpu.gpr[5] = c.d;
        put(kCode, {r_type(4, 5, 0, 0, 26)});
        step_n(kCode, 1);
        EXPECT_EQ(cpu.lo, c.lo) << c.n << "/" << c.d;
        EXPECT_EQ(cpu.hi, c.hi) << c.n << "/" << c.d;
    }
}

TEST_F(InterpreterTest, UndefinedSpecialIsSkippedButUnassignedOpcodeStops) {
    cpu.gpr[3] = 77;
    put(kCode, {r_type(1, 2, 3, 0, 1)});  // SPECIAL function 1
    EXPECT_EQ(step_n(kCode, 1), kCode + 4);
    EXPECT_EQ(cpu.gpr[3], 77u);
    EXPECT_EQ(g_unsupported_seen, 0);
    put(kCode, {i_type(17, 0, 0, 0)});  // COP1
    step_n(kCode, 1);
    EXPECT_EQ(g_unsupported_seen, 1);
    EXPECT_STREQ(g_unsupported_reason, "primary opcode");
    EXPECT_EQ(g_unsupported_pc, kCode);
}

TEST_F(InterpreterTest, BranchInDelaySlotStops) {
    put(kCode, {beq(0, 0, 4), beq(0, 0, 8), kNop});
    step_n(kCode, 1);
    EXPECT_EQ(g_unsupported_seen, 1);
    EXPECT_STREQ(g_unsupported_reason, "control-transfer in delay slot");
    EXPECT_EQ(g_unsupported_pc, kCode + 4);
}

TEST_F(InterpreterTest, OddHalfLoadUnderBevEntersTheRomVector) {
    cpu.cop0[kCop0Sr] = 0x00400000u;
    cpu.gpr[8] = kData + 1;
    put(kCode, {i_type(33, 8, 5, 0)});
    step_n(kCode, 1);
    EXPECT_EQ(cpu.pc, 0xBFC00180u);
    EXPECT_EQ((cpu.cop0[kCop0Cause] >> 2) & 31, 4u);
    EXPECT_EQ(cpu.cop0[kCop0BadVaddr], kData + 1);
    EXPECT_EQ(cpu.cop0[kCop0Epc], kCode);
}

// A fault in a delay slot must not be overwritten by the branch: the vector
// wins, EPC names the branch and CAUSE.BD is set.
TEST_F(InterpreterTest, AddressErrorInDelaySlotKeepsTheVectorAndSetsBd) {
    cpu.cop0[kCop0Sr] = 0;
    cpu.gpr[8] = kData + 2;
    put(kCode, {beq(0, 0, 16), lw(5, 0, 8)});
    step_n(kCode, 1);
    EXPECT_EQ(cpu.pc, 0x80000080u);
    EXPECT_EQ(cpu.cop0[kCop0Epc], kCode);
    EXPECT_NE(cpu.cop0[kCop0Cause] & 0x80000000u, 0u);
    EXPECT_EQ(cpu.cop0[kCop0BadVaddr], kData + 2);
}

TEST_F(InterpreterTest, DecodableWordTable) {
    EXPECT_TRUE(dirty_ram_word_looks_decodable(addiu(1, 0, 1)));
    EXPECT_TRUE(dirty_ram_word_looks_decodable(jr(31)));
    EXPECT_TRUE(dirty_ram_word_looks_decodable(0));  // SLL r0: NOP
    EXPECT_FALSE(dirty_ram_word_looks_decodable(r_type(0, 0, 0, 0, 1)));
    EXPECT_FALSE(dirty_ram_word_looks_decodable(i_type(17, 0, 0, 0)));
    EXPECT_FALSE(dirty_ram_word_looks_decodable(i_type(1, 0, 2, 0)));
}

}  // namespace

namespace {

using namespace exec_test;

class CycleFaithfulTest : public ExecTest {
  protected:
    void SetUp() override {
        ExecTest::SetUp();
        machine_fakes::state().source_runtime = 1;
    }
    void TearDown() override {
        machine_fakes::state().source_runtime = 0;
        g_psx_cpu_step_boundary_callback = nullptr;
    }
};

struct BoundarySeen {
    uint32_t pc;
    uint32_t words[9];
    int in_progress;
};
std::vector<BoundarySeen> s_boundaries;

void record_boundary(CPUState*, uint32_t pc, uint64_t) {
    BoundarySeen b{pc, {}, g_interp_boundary_in_progress};
    uint8_t record[kCheckpointRecordBytes];
    dirty_ram_checkpoint_write(record);
    for (int i = 0; i < 9; i++) b.words[i] = psx_le_load(record + 4 * i, 4);
    s_boundaries.push_back(b);
}

// A state captured at the step boundary must name the instruction about to
// run, with its delay-slot context, and the record exists only meanwhile.
TEST_F(CycleFaithfulTest, StepBoundaryRunsInsideACheckpointOfTheInstruction) {
    constexpr uint32_t kTarget = kCode + 4 + (4 << 2);
    put(kCode, {beq(0, 0, 4), addiu(2, 0, 1)});
    s_boundaries.clear();
    g_psx_cpu_step_boundary_callback = record_boundary;
    step_n(kCode, 1);
    ASSERT_EQ(s_boundaries.size(), 2u);
    const uint32_t branch[9] = {1, kCode, 0, 0, 0, 0, 0, 0, 0};
    const uint32_t slot[9] = {1, kCode + 4, 1, kTarget, 1, 0, 0, 0, 0};
    for (int i = 0; i < 9; i++) {
        EXPECT_EQ(s_boundaries[0].words[i], branch[i]) << "branch word " << i;
        EXPECT_EQ(s_boundaries[1].words[i], slot[i]) << "slot word " << i;
    }
    EXPECT_EQ(s_boundaries[0].in_progress, 1);
    EXPECT_EQ(g_interp_boundary_in_progress, 0);
    EXPECT_EQ(dirty_ram_checkpoint_pc(0x1234u), 0x1234u) << "cleared after the boundary";
    EXPECT_EQ(cpu.pc, kTarget);
}

// MFC2/CFC2 overwriting the register of the load in flight retire that load's
// latency on the no-register slot, as a second load to it would; the move
// then leaves its own wait for the GTE (none here) in flight to its register.
TEST_F(CycleFaithfulTest, Cop2MoveOverTheLoadInFlightRetiresItAsNoRegister) {
    struct Case {
        const char* name;
        int faithful;
        uint32_t rt;
        uint32_t absorb_slot;  // where the load's latency lands
        uint32_t fudge;
    };
    const Case cases[] = {{"faithful, same register", 1, 5, 0, 0},
                          {"faithful, other register", 1, 6, 5, 5},
                          {"plain mode", 0, 5, 5, 5}};
    for (const Case& c : cases) {
        machine_fakes::state().source_runtime = c.faithful;
        memset(cpu.read_absorb, 0, sizeof(cpu.read_absorb));
        cpu.read_absorb_which = 0;
        cpu.cop0[kCop0Sr] = 0x40000000u;
        cpu.load_timing_target = 5;
        cpu.load_timing_absorb = 3;
        put(kCode, {i_type(18, 0, c.rt, 9 << 11)});  // MFC2 rt, data register 9
        step_n(kCode, 1);
        EXPECT_EQ(cpu.read_absorb[c.absorb_slot], 3u) << c.name;
        EXPECT_EQ(cpu.read_fudge, c.fudge) << c.name;
        EXPECT_EQ(cpu.load_timing_target, c.rt) << c.name;
        EXPECT_EQ(cpu.load_timing_absorb, 0u) << c.name;
    }
}

class InterpreterDeterminismTest : public irq_test::IrqTest {};

// The test ROM's boot, then a guest program with loads and stores of every
// width, multiply and divide, a call, branches, COP0 and COP2 moves and its
// own VBlank handler, for two frames, in both timing modes: the machine must
// end exactly where the interpreter has always left it, bit for bit and
// cycle for cycle.
TEST_F(InterpreterDeterminismTest, MixedProgramEndsInTheRecordedState) {
    struct Case {
        int faithful;
        uint64_t hash;
        uint64_t interpreted;  // cycles the interpreted share counted
    };
    // Re-recorded when the inline RAM word/half load took the timed load's
    // retirement of the load in flight (it had kept the old selector).
    const Case cases[] = {{0, 0x32992588a4374c2full, 1129092}, {1, 0xd1693e708c9de114ull, 1129193}};
    for (const Case& c : cases) {
        SetUp();
        machine_fakes::state().source_runtime = c.faithful;
        bios_fake::reset();
        ASSERT_TRUE(mixed_program::load(2));
        const uint64_t interpreted_before = g_native_share_interpreted_cycles;
        ASSERT_EQ(psx_scheduler_run(&cpu), 0) << "faithful " << c.faithful;
        EXPECT_EQ(g_native_share_interpreted_cycles - interpreted_before, c.interpreted) << "faithful " << c.faithful;
        EXPECT_EQ(word(0x80000300u), 2u);
        EXPECT_GT(word(0x80000304u), 1000u);
        EXPECT_EQ(irq_test::machine_hash(cpu), c.hash) << "faithful " << c.faithful << ": " << std::hex
                                             << irq_test::machine_hash(cpu) << " after " << std::dec
                                             << psx_get_cycle_count() << " cycles";
        machine_fakes::state().source_runtime = 0;
    }
}

}  // namespace
