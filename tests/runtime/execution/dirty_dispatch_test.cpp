#include "execution_test_support.h"

namespace {

using namespace exec_test;

class DirtyDispatchTest : public ExecTest {};

TEST_F(DirtyDispatchTest, CleanCompiledTextPageIsDeclined) {
    put(0x80010000u, {addiu(2, 0, 5), jr(0), kNop});
    dirty_ram_clear_image_baseline();
    dirty_ram_set_bitmap_words(nullptr, 0);
    ASSERT_FALSE(dirty_ram_is_dirty(0x10000));
    EXPECT_EQ(dirty_ram_dispatch(&cpu, 0x80010000u, 0), 0);
    EXPECT_EQ(cpu.gpr[2], 0u) << "nothing executed";
}

TEST_F(DirtyDispatchTest, NeverCompiledPageRunsOnlyADecodableFirstWord) {
    constexpr uint32_t kOverlay = 0x800A0000u;  // above the overlay floor
    put(kOverlay, {0xFFFFFFFFu});
    dirty_ram_set_bitmap_words(nullptr, 0);
    EXPECT_EQ(dirty_ram_dispatch(&cpu, kOverlay, 0), 0);
    put(kOverlay, {addiu(2, 0, 9), jr(0), kNop});
    dirty_ram_set_bitmap_words(nullptr, 0);
    EXPECT_EQ(dirty_ram_dispatch(&cpu, kOverlay, 0), 1);
    EXPECT_TRUE(dirty_ram_is_dirty(kOverlay & 0x1FFFFF));
    EXPECT_EQ(cpu.gpr[2], 9u);
    EXPECT_EQ(cpu.pc, 0u);
}

TEST_F(DirtyDispatchTest, UnsupportedFirstInstructionDeclinesTenthEndsWithNoPc) {
    constexpr uint32_t kAt = 0x800A1000u;
    put(kAt, {i_type(17, 0, 0, 0)});
    EXPECT_EQ(dirty_ram_dispatch(&cpu, kAt, 0), 0);
    for (uint32_t i = 0; i < 9; i++) put(kAt + 4 * i, {addiu(3, 3, 1)});
    put(kAt + 36, {i_type(17, 0, 0, 0)});
    EXPECT_EQ(dirty_ram_dispatch(&cpu, kAt, 0), 1);
    EXPECT_EQ(cpu.pc, 0u);
    EXPECT_EQ(cpu.gpr[3], 9u);
    EXPECT_STREQ(g_dirty_ram_last_unsupported_reason, "primary opcode");
}

TEST_F(DirtyDispatchTest, InstructionGuardStopsALoopAtOneMillion) {
    constexpr uint32_t kAt = 0x800A2000u;
    put(kAt, {beq(0, 0, -1), addiu(4, 4, 1)});
    EXPECT_EQ(dirty_ram_dispatch(&cpu, kAt, 0), 1);
    EXPECT_EQ(cpu.gpr[4], 1000000u);
    EXPECT_STREQ(g_dirty_ram_last_unsupported_reason, "instruction guard");
    EXPECT_EQ(cpu.pc, kAt);
    EXPECT_EQ(g_dirty_ram_guard_yields, 1u);
}

TEST_F(DirtyDispatchTest, RecursionLimitBelowThirtyTwoActsAsThirtyTwo) {
    setenv("PSX_RECURSION_LIMIT", "5", 1);
    plat_env_reset_cache();
    dirty_ram_dispatch_reset();
    EXPECT_EQ(dirty_ram_recursion_limit(), 32);
    put(0x800A3000u, {jr(0), kNop});
    g_psx_dispatch_depth = 32;
    EXPECT_EQ(dirty_ram_dispatch(&cpu, 0x800A3000u, 0), 1);
    g_psx_dispatch_depth = 33;
    EXPECT_EXIT(dirty_ram_dispatch(&cpu, 0x800A3000u, 0), ::testing::ExitedWithCode(1),
                "dispatch recursion guard tripped");
    g_psx_dispatch_depth = 0;
}

TEST_F(DirtyDispatchTest, RunStopsAtTheReturnPcInsideADirtyPage) {
    constexpr uint32_t kAt = 0x800A4000u;
    put(kAt, {addiu(2, 0, 1), addiu(2, 2, 1), addiu(2, 2, 1), addiu(2, 2, 1)});
    EXPECT_EQ(dirty_ram_dispatch(&cpu, kAt, kAt + 8), 1);
    EXPECT_EQ(cpu.pc, kAt + 8);
    EXPECT_EQ(cpu.gpr[2], 2u);
}

TEST_F(DirtyDispatchTest, BrokenCallContractStartsABailAndTheReturnResolvesIt) {
    cpu.gpr[29] = 0x801FFF00u;
    cpu.gpr[31] = 0x80050000u;
    EXPECT_EQ(psx_call_contract(&cpu, 0x80050008u, 0x801FFF00u), 1);
    EXPECT_EQ(g_psx_call_bail, 1u);
    EXPECT_EQ(cpu.pc, 0x80050000u);
    cpu.pc = 0x80050008u;
    EXPECT_EQ(psx_call_contract(&cpu, 0x80050008u, 0x801FFF00u), 0);
    EXPECT_EQ(g_psx_call_bail, 0u);
    EXPECT_EQ(cpu.pc, 0u);
}

}  // namespace
