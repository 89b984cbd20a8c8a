#include "execution_test_support.h"

// Run report stand-in: says which reason it was written for.
extern "C" void psx_crash_trace_dump(const char* reason, const void*) {
    fprintf(stderr, "run report: %s\n", reason);
}

namespace {

using namespace exec_test;

class TrapsTest : public ExecTest {};

// EnterCriticalSection clears IEc and IM2 and answers 1 only when both were
// set; ExitCriticalSection sets both.
TEST_F(TrapsTest, CriticalSectionsInTheHost) {
    struct Case {
        uint32_t sr, answer, after;
    };
    for (const Case& c : {Case{0x401, 1, 0x000}, Case{0x001, 0, 0x000}, Case{0x400, 0, 0x000},
                          Case{0x40D, 1, 0x00C}}) {
        cpu.cop0[kCop0Sr] = c.sr;
        cpu.gpr[4] = 1;
        cpu.pc = 0x80010000u;
        EXPECT_EQ(psx_syscall(&cpu), 0);
        EXPECT_EQ(cpu.gpr[2], c.answer) << std::hex << c.sr;
        EXPECT_EQ(cpu.cop0[kCop0Sr], c.after) << std::hex << c.sr;
        EXPECT_EQ(cpu.pc, 0u);
    }
    cpu.cop0[kCop0Sr] = 0;
    cpu.gpr[4] = 2;
    psx_syscall(&cpu);
    EXPECT_EQ(cpu.cop0[kCop0Sr], 0x401u);
}

TEST_F(TrapsTest, SyscallWithoutHandlerStops) {
    cpu.gpr[4] = 0;
    cpu.pc = 0x80010010u;
    EXPECT_EXIT(psx_syscall(&cpu), ::testing::ExitedWithCode(1), "SYSCALL 0 with no handler @ PC=0x80010010");
}

// The guest's handler at 0x80000080 runs at once, nested, with the exception
// registers set; the interpreter then continues after the SYSCALL.
TEST_F(TrapsTest, SyscallWithAHandlerRunsTheGuestVector) {
    constexpr uint32_t kCode = 0x80020000u;
    put(0x80000080u, {addiu(8, 0, 0x77), jr(0), kNop});
    put(kCode, {r_type(0, 0, 0, 0, 12), addiu(3, 0, 1)});  // SYSCALL
    cpu.gpr[4] = 5;
    cpu.cop0[kCop0Sr] = 0x401;
    cpu.cop0[kCop0Cause] = 0x7C;
    EXPECT_EQ(step_n(kCode, 2), kCode + 8);
    EXPECT_EQ(cpu.gpr[8], 0x77u) << "the handler ran";
    EXPECT_EQ(cpu.gpr[3], 1u) << "execution went on after the SYSCALL";
    EXPECT_EQ(cpu.cop0[kCop0Epc], kCode);
    EXPECT_EQ(cpu.cop0[kCop0Cause], 0x20u);
    EXPECT_EQ(cpu.cop0[kCop0Sr], 0x404u) << "interrupt-enable stack pushed";
}

// A system call in a branch delay slot keeps its vector: the branch must not
// overwrite it, and the exception names the branch with CAUSE.BD set.
TEST_F(TrapsTest, SyscallInADelaySlotWinsOverTheBranch) {
    setenv("PSX_SYSCALL_MODEL", "guest-exception", 1);
    plat_env_reset_cache();
    traps_reset_for_tests();
    constexpr uint32_t kCode = 0x80020000u;
    put(kCode, {beq(0, 0, 8), r_type(0, 0, 0, 0, 12)});
    cpu.cop0[kCop0Sr] = 0x401;
    cpu.gpr[4] = 5;
    step_n(kCode, 1);
    unsetenv("PSX_SYSCALL_MODEL");
    EXPECT_EQ(cpu.pc, 0x80000080u);
    EXPECT_EQ(cpu.cop0[kCop0Epc], kCode);
    EXPECT_EQ(cpu.cop0[kCop0Cause], 0x80000020u);
}

TEST_F(TrapsTest, BreakIsNotDeliveredUnderBevInAHandlerOrToKernelTargets) {
    // LUI k0, 0x8001 / ORI k0, k0, 0x1000 / JR k0: a handler in program RAM.
    put(0x80000080u, {lui(26, 0x8001), ori(26, 26, 0x1000), jr(26)});
    cpu.cop0[kCop0Sr] = 0;
    EXPECT_EQ(psx_break_enter_guest_vector(&cpu, 0x80010000u), 1);
    EXPECT_EQ(cpu.pc, 0x80000080u);
    EXPECT_EQ((cpu.cop0[kCop0Cause] >> 2) & 31, 9u);
    cpu.cop0[kCop0Sr] = 0x400000u;
    EXPECT_EQ(psx_break_enter_guest_vector(&cpu, 0x80010000u), 0);
    cpu.cop0[kCop0Sr] = 0;
    put(0x80000080u, {lui(26, 0x8000), ori(26, 26, 0x1000)});  // 0x80001000: kernel area
    EXPECT_EQ(psx_break_enter_guest_vector(&cpu, 0x80010000u), 0);
    EXPECT_EXIT(psx_break(&cpu, 0x12345, 0x80010004u), ::testing::ExitedWithCode(1),
                "BREAK @ PC=0x80010004, code=0x12345");
}

TEST_F(TrapsTest, UnknownDispatchFollowsFunctionTableStubs) {
    constexpr uint32_t kStub = 0x80040000u;
    cpu.gpr[9] = 0x55;
    put(kStub, {addiu(10, 0, 0xB0), jr(10), addiu(9, 0, 0x17)});
    psx_unknown_dispatch(&cpu, kStub, kStub & 0x1FFFFFFFu);
    EXPECT_EQ(cpu.gpr[9], 0x17u);
    EXPECT_EQ(cpu.pc, 0xB0u);
    cpu.gpr[9] = 0x55;
    put(kStub, {addiu(10, 0, 0xA0), jr(10), kNop});
    psx_unknown_dispatch(&cpu, kStub, kStub & 0x1FFFFFFFu);
    EXPECT_EQ(cpu.gpr[9], 0x55u);
    EXPECT_EQ(cpu.pc, 0xA0u);
}

TEST_F(TrapsTest, StublessTargetFailsFastOrSurvives) {
    constexpr uint32_t kAt = 0x80041000u;
    put(kAt, {addiu(2, 0, 1), addiu(2, 0, 2), addiu(2, 0, 3)});
    EXPECT_EXIT(psx_unknown_dispatch(&cpu, kAt, kAt & 0x1FFFFFFFu), ::testing::ExitedWithCode(1),
                "FAIL-FAST unknown dispatch: addr=0x80041000 phys=0x00041000");
    EXPECT_EXIT(psx_unknown_dispatch(&cpu, kAt, kAt & 0x1FFFFFFFu), ::testing::ExitedWithCode(1),
                "run report: fail_fast_unknown_dispatch");
    setenv("PSX_FAIL_FAST_UNKNOWN_DISPATCH", "0", 1);
    plat_env_reset_cache();
    traps_reset_for_tests();
    cpu.pc = 0x1234;
    psx_unknown_dispatch(&cpu, kAt, kAt & 0x1FFFFFFFu);
    EXPECT_EQ(cpu.pc, 0u);
}

TEST_F(TrapsTest, MisalignedReportHeaderIs396Characters) {
    char report[16384];
    traps_misaligned_report(&cpu, 0x80010002u, 0x00010002u, report, sizeof(report));
    const char* tail = strstr(report, "\n  dispatch_tail");
    ASSERT_NE(tail, nullptr);
    EXPECT_EQ(tail - report, 396);
}

TEST_F(TrapsTest, SeventeenthBailInAFullRunCountsOnTheHomeSlot) {
    // Different wild PCs, same site: find 17 pairs with the same home slot.
    const uint32_t ra = 0x80020000u;
    uint32_t home = ((0u * 0x9E37u) ^ (ra * 0x9E3779B1u)) & 0x3FF;
    uint32_t recorded = 0;
    for (uint32_t wild = 0; recorded < 17; wild += 4) {
        if ((((wild * 0x9E37u) ^ (ra * 0x9E3779B1u)) & 0x3FF) != home) continue;
        psx_bail_record(ra, 0x801FFF00u, wild, 0x801FFE00u);
        recorded++;
    }
    uint32_t distinct = 0;
    psx_bail_ledger_top(nullptr, nullptr, nullptr, nullptr, nullptr, &distinct);
    EXPECT_EQ(distinct, 16u);
    EXPECT_EQ(psx_bail_ledger_slot_count(home), 2u);
}

}  // namespace
