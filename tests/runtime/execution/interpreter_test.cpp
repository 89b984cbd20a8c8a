#include "execution_test_support.h"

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
