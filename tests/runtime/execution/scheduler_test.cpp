/*
 * Runs guest programs through the scheduler loop and checks how it ends: 0 after the booted
 * program, 4 when a hook asks for the lobby, and process exit with code 1 for a resume address
 * that cannot be dispatched. Programs go to 0x80010000, where the test ROM continues, and leave
 * their results in guest RAM for the checks.
 */
#include "execution_test_support.h"

#include <fstream>

namespace {

using namespace exec_test;

class SchedulerTest : public ExecTest {};

TEST_F(SchedulerTest, TestRomBootsIntoTheProgramAndTheLoopReturnsZero) {
    auto program = testing_guest::load_program("interp_boot_program");
    ASSERT_FALSE(program.empty());
    bios_fake::load_ram(0x80010000u, program.data(), (uint32_t)program.size());
    psx_host_write_word(0x108, 0x1234);  // the ROM must clear the kernel tables itself
    EXPECT_EQ(cpu.pc, 0xBFC00000u);
    EXPECT_EQ(psx_scheduler_run(&cpu), 0);
    EXPECT_EQ(word(0x108), 0u);
    EXPECT_EQ(word(0x80000200u), 0x600DCAFEu);
    EXPECT_EQ(word(0x80000204u), 0u) << "the load delay slot saw the old register";
    EXPECT_EQ(word(0x80000208u), 0x600DCAFEu);
    EXPECT_EQ(word(0x8000020Cu), 7u);
    EXPECT_GT(bios_fake::stats().rom_instructions, 0u);
    EXPECT_EQ(g_in_scheduler_run, 0);
}

TEST_F(SchedulerTest, NonDispatchableResumePcIsFatal) {
    for (uint32_t pc : {0u, 0x80000048u}) {
        char expected[96];
        snprintf(expected, sizeof(expected), "savestate restore: non-dispatchable resume PC 0x%08X", pc);
        // The exit happens in a child process, so the crash file it leaves in the working
        // directory can be read here.
        EXPECT_EXIT(psx_scheduler_resume_at(pc), ::testing::ExitedWithCode(1), expected);
        std::ifstream crash("psx_crash.txt");
        std::string line;
        std::getline(crash, line);
        EXPECT_EQ(line, expected);
    }
}

int lobby_hook(CPUState*, uint32_t) {
    psx_request_return_to_lobby();
    return 1;
}

TEST_F(SchedulerTest, ReturnToLobbyFromGuestCodeEndsTheLoopWithFour) {
    // The program calls the A0 table; the hook asks to go back to the lobby.
    put(0x80010000u, {addiu(8, 0, 0xA0), r_type(8, 0, 31, 0, 9), kNop, jr(0), kNop});
    // The hook is a global pointer, so it is cleared after the run to keep it out of later tests.
    g_psx_bios_hle_hook = reinterpret_cast<void*>(&lobby_hook);
    EXPECT_EQ(psx_scheduler_run(&cpu), 4);
    g_psx_bios_hle_hook = nullptr;
    EXPECT_EQ(psx_return_to_lobby_requested(), 1);
    EXPECT_EQ(g_psx_dispatch_depth, 0) << "reset after the escape";
}

TEST_F(SchedulerTest, DispatchableAndModeDecision) {
    EXPECT_EQ(psx_is_dispatchable(0), 0);
    EXPECT_EQ(psx_is_dispatchable(0x80000048u), 0);
    EXPECT_EQ(psx_is_dispatchable(0x80010000u), 1);
    setenv("PSX_HLE_SCHEDULER", "0", 1);
    // The environment is read through a cache, which must be dropped before the first query or the
    // new value goes unseen.
    plat_env_reset_cache();
    EXPECT_EQ(psx_hle_scheduler_enabled(), 0);
    psx_hle_scheduler_set_default(1);
    EXPECT_EQ(psx_hle_scheduler_enabled(), 0) << "cached after the first query";
    unsetenv("PSX_HLE_SCHEDULER");
}

}  // namespace
