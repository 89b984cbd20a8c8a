// The interpreter's coprocessor instructions on the real machine and the real
// geometry coprocessor: COP0's moves and RFE's mode-stack pop, an MTC0 that
// lets a pending interrupt in, and GTE register moves and commands through
// COP2 with results worked out by hand.
#include "runtime/execution/interp_cop.h"

#include <gtest/gtest.h>

#include <string>

#include "fakes/execution/bios_backend_fake.h"
#include "runtime/execution/execution_neighbours.h"
#include "runtime/execution/interpreter.h"
#include "runtime/execution/interrupts.h"
#include "runtime/include/psx_memory.h"
#include "runtime/machine/irq.h"
#include "runtime/machine/memory.h"
#include "support/test_paths.h"

namespace {

constexpr uint32_t kCode = 0x80020000u;

uint32_t cop(uint32_t op, uint32_t rs, uint32_t rt, uint32_t rd) {
    return op << 26 | rs << 21 | rt << 16 | rd << 11;
}
uint32_t mfc0(uint32_t rt, uint32_t rd) {
    return cop(16, 0, rt, rd);
}
uint32_t mtc0(uint32_t rt, uint32_t rd) {
    return cop(16, 4, rt, rd);
}
constexpr uint32_t kRfe = 0x42000010u;
uint32_t mfc2(uint32_t rt, uint32_t rd) {
    return cop(18, 0, rt, rd);
}
uint32_t cfc2(uint32_t rt, uint32_t rd) {
    return cop(18, 2, rt, rd);
}
uint32_t mtc2(uint32_t rt, uint32_t rd) {
    return cop(18, 4, rt, rd);
}
constexpr uint32_t kNclip = 0x4B400006u;   // 1400006h
constexpr uint32_t kSqrSf1 = 0x4AA80428u;  // 0A00428h + sf*80000h

class InterpCopTest : public ::testing::Test {
  protected:
    CPUState cpu{};

    void SetUp() override {
        bios_fake::boot_machine(&cpu, (std::string(test_paths::guest_out) + "/testrom.bin").c_str());
        interrupts_init();
        psx_irq_set_cause_ptr(&cpu.cop0[kCop0Cause]);
        i_stat = 0;
        i_mask = 0;
        g_unsupported_seen = 0;
    }
    void TearDown() override { psx_irq_set_cause_ptr(nullptr); }

    // Runs one instruction at kCode, then two NOPs: the delay slot of a move
    // into a CPU register and the instruction that first sees its value. The
    // instruction's result code.
    int run(uint32_t insn) {
        const uint32_t words[3] = {insn, 0, 0};
        int first = kInterpContinue;
        for (uint32_t i = 0; i < 3; i++) {
            const uint32_t pc = kCode + 4 * i;
            psx_host_write_word(pc, words[i]);
            uint32_t next = pc + 4;
            const int r = exec_one_fetched_context(&cpu, pc, words[i], &next, 0, 0, 0);
            if (i == 0) first = r;
            if (r != kInterpContinue) return i == 0 ? r : -1;
        }
        return first;
    }
};

// MFC0 reads SR, Cause and EPC whole; MTC0 writes SR and EPC whole, but of
// Cause only the two software interrupt bits (8 and 9), the rest being the
// exception's record.
TEST_F(InterpCopTest, Cop0MovesOfSrCauseAndEpc) {
    cpu.cop0[kCop0Sr] = 0x40400000u;
    cpu.cop0[kCop0Cause] = 0x80000010u;  // BD, AdEL
    cpu.cop0[kCop0Epc] = 0x80012344u;
    struct Read {
        uint32_t reg, value;
    } reads[] = {{kCop0Sr, 0x40400000u}, {kCop0Cause, 0x80000010u}, {kCop0Epc, 0x80012344u}};
    for (const Read& r : reads) {
        cpu.gpr[9] = 0;
        EXPECT_EQ(run(mfc0(9, r.reg)), kInterpContinue);
        EXPECT_EQ(cpu.gpr[9], r.value) << "cop0r" << r.reg;
    }
    EXPECT_EQ(run(mfc0(0, kCop0Sr)), kInterpContinue);
    EXPECT_EQ(cpu.gpr[0], 0u) << "r0 stays zero";

    struct Write {
        uint32_t reg, value, after;
    } writes[] = {
        {kCop0Sr, 0x40010C3Cu, 0x40010C3Cu},  // interrupts off: nothing is taken
        {kCop0Cause, 0xFFFFFFFFu, 0x80000310u},
        {kCop0Cause, 0x00000000u, 0x80000010u},
        {kCop0Epc, 0x80054320u, 0x80054320u},
    };
    for (const Write& w : writes) {
        cpu.gpr[8] = w.value;
        EXPECT_EQ(run(mtc0(8, w.reg)), kInterpContinue);
        EXPECT_EQ(cpu.cop0[w.reg], w.after) << "cop0r" << w.reg << " <- " << std::hex << w.value;
    }
    EXPECT_EQ(g_unsupported_seen, 0);
}

// RFE pops the mode stack: bits 2-3 go to 0-1, bits 4-5 to 2-3, and bits 4-5
// and everything above them stay as they were. It does not jump.
TEST_F(InterpCopTest, RfePopsTheModeStack) {
    struct Case {
        uint32_t before, after;
    } cases[] = {
        {0x0000003Cu, 0x0000003Fu},  // old and previous set: all three levels set
        {0x00000004u, 0x00000001u},  // previous interrupt enable becomes current
        {0x00000013u, 0x00000014u},  // the current pair is dropped, old stays
        {0x40400408u, 0x40400402u},  // previous user mode becomes current; high bits kept
        {0x00000003u, 0x00000000u},
    };
    for (const Case& c : cases) {
        cpu.cop0[kCop0Sr] = c.before;
        EXPECT_EQ(run(kRfe), kInterpContinue);
        EXPECT_EQ(cpu.cop0[kCop0Sr], c.after) << std::hex << c.before;
    }
    EXPECT_EQ(g_unsupported_seen, 0);
}

// An MTC0 to SR or Cause that unmasks a requested software interrupt with
// interrupts enabled takes it before the next instruction, and EPC names
// that instruction. Any other COP0 command is noted
// as unsupported.
TEST_F(InterpCopTest, Mtc0ThatEnablesAPendingInterruptTakesIt) {
    struct Case {
        const char* name;
        uint32_t sr, cause, reg, value;
        bool taken;
    } cases[] = {
        {"SR enables a requested software interrupt", 0x00000000u, 0x00000100u, kCop0Sr, 0x00000101u, true},
        {"Cause requests an enabled one", 0x00000201u, 0x00000000u, kCop0Cause, 0x00000200u, true},
        {"masked", 0x00000000u, 0x00000100u, kCop0Sr, 0x00000201u, false},
        {"interrupts off", 0x00000000u, 0x00000100u, kCop0Sr, 0x00000100u, false},
        {"EPC is no interrupt register", 0x00000101u, 0x00000000u, kCop0Epc, 0x00000100u, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        SetUp();
        cpu.cop0[kCop0Sr] = c.sr;
        cpu.cop0[kCop0Cause] = c.cause;
        cpu.cop0[kCop0Epc] = 0;
        cpu.gpr[8] = c.value;
        cpu.pc = kCode;
        const int r = run(mtc0(8, c.reg));
        EXPECT_EQ(r, c.taken ? kInterpTransfer : kInterpContinue);
        if (c.taken) {
            EXPECT_EQ(cpu.cop0[kCop0Epc], kCode + 4);
            EXPECT_EQ((cpu.cop0[kCop0Cause] >> 2) & 31, 0u) << "the interrupt exception code";
        } else {
            EXPECT_EQ(cpu.cop0[kCop0Epc], c.reg == kCop0Epc ? c.value : 0u);
        }
    }
    SetUp();
    EXPECT_EQ(run(0x42000001u), kInterpTransfer);  // TLBR
    EXPECT_EQ(g_unsupported_seen, 1);
    EXPECT_STREQ(g_unsupported_reason, "COP0 op");
}

// GTE work through COP2: the operands are moved in with MTC2, the command
// runs, the results come back with MFC2 and CFC2.
TEST_F(InterpCopTest, GteCommandsThroughCop2GiveTheHandWorkedResults) {
    cpu.cop0[kCop0Sr] = 0x40000000u;  // COP2 usable
    auto sxy = [](int16_t x, int16_t y) { return (uint32_t)(uint16_t)y << 16 | (uint16_t)x; };
    auto put_data = [&](uint32_t reg, uint32_t value) {
        cpu.gpr[8] = value;
        ASSERT_EQ(run(mtc2(8, reg)), kInterpContinue);
    };
    // NCLIP: SX0*SY1 + SX1*SY2 + SX2*SY0 - SX0*SY2 - SX1*SY0 - SX2*SY1 for
    // (3,-2), (-5,7), (4,1): 21 - 5 - 8 - 3 - 10 - 28 = -33.
    put_data(12, sxy(3, -2));
    put_data(13, sxy(-5, 7));
    put_data(14, sxy(4, 1));
    EXPECT_EQ(run(kNclip), kInterpContinue);
    EXPECT_EQ(run(mfc2(9, 24)), kInterpContinue);
    EXPECT_EQ(cpu.gpr[9], (uint32_t)-33);
    EXPECT_EQ(run(cfc2(10, 31)), kInterpContinue);
    EXPECT_EQ(cpu.gpr[10], 0u) << "no flag raised";
    cpu.gpr[8] = 0x1555u;
    EXPECT_EQ(run(cop(18, 6, 8, 29)), kInterpContinue);  // CTC2 to ZSF3
    EXPECT_EQ(run(cfc2(10, 29)), kInterpContinue);
    EXPECT_EQ(cpu.gpr[10], 0x1555u);

    // SQR with sf=1 on IR = (1.5, -0.5, 3.0) in 4.12: MAC = (2.25, 0.25, 9.0),
    // IR3 saturates at 7FFFh and FLAG shows bit 22 alone: the error summary
    // (bit 31) gathers bits 30..23 and 18..13 only.
    put_data(9, 0x1800u);
    put_data(10, 0xFFFFF800u);
    put_data(11, 0x3000u);
    EXPECT_EQ(run(kSqrSf1), kInterpContinue);
    struct Result {
        uint32_t reg, value;
    } results[] = {{25, 0x2400u}, {26, 0x400u}, {27, 0x9000u}, {9, 0x2400u}, {10, 0x400u}, {11, 0x7FFFu}};
    for (const Result& r : results) {
        EXPECT_EQ(run(mfc2(12, r.reg)), kInterpContinue);
        EXPECT_EQ(cpu.gpr[12], r.value) << "cop2r" << r.reg;
    }
    EXPECT_EQ(run(cfc2(12, 31)), kInterpContinue);
    EXPECT_EQ(cpu.gpr[12], 0x00400000u);
    EXPECT_EQ(g_unsupported_seen, 0);
}

}  // namespace
