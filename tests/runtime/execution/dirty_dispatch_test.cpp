/*
 * Checks how guest code in RAM is interpreted through dirty_ram_dispatch: when a dispatch is
 * declined, where an accepted run stops, and what it leaves in the CPU record and the global
 * records. The tests write encoded words into RAM, set up the dirty state or globals they depend
 * on, then dispatch a start address with a return PC. A result of 0 means the code was declined
 * and 1 that a run took place, with cpu.pc at 0 when the run ended with no address to go on from.
 * Much of the state is global, so tests compare differences or restore what they changed.
 */
#include "execution_test_support.h"

namespace {

using namespace exec_test;

class DirtyDispatchTest : public ExecTest {};

TEST_F(DirtyDispatchTest, CleanCompiledTextPageIsDeclined) {
    put(0x80010000u, {addiu(2, 0, 5), jr(0), kNop});
    dirty_ram_clear_image_baseline();
    dirty_ram_set_bitmap_words(nullptr, 0);
    // Stops the test if the page is still dirty after the two calls above, because the 0 expected
    // below has to come from a clean page.
    ASSERT_FALSE(dirty_ram_is_dirty(0x10000));
    EXPECT_EQ(dirty_ram_dispatch(&cpu, 0x80010000u, 0), 0);
    EXPECT_EQ(cpu.gpr[2], 0u) << "nothing executed";
}

TEST_F(DirtyDispatchTest, NeverCompiledPageRunsOnlyADecodableFirstWord) {
    constexpr uint32_t kOverlay = 0x800A0000u;  // above the overlay floor
    // All ones does not decode, so the dispatch must decline before anything runs; the same
    // address is accepted once a valid word is in place.
    put(kOverlay, {0xFFFFFFFFu});
    dirty_ram_set_bitmap_words(nullptr, 0);
    EXPECT_EQ(dirty_ram_dispatch(&cpu, kOverlay, 0), 0);
    put(kOverlay, {addiu(2, 0, 9), jr(0), kNop});
    dirty_ram_set_bitmap_words(nullptr, 0);
    EXPECT_EQ(dirty_ram_dispatch(&cpu, kOverlay, 0), 1);
    EXPECT_TRUE(dirty_ram_is_dirty(kOverlay & 0x1FFFFF));
    EXPECT_EQ(cpu.gpr[2], 9u);
    // JR through r0 jumps to address 0, which is how these fixtures end a run without a return PC.
    EXPECT_EQ(cpu.pc, 0u);
}

TEST_F(DirtyDispatchTest, UnsupportedFirstInstructionDeclinesTenthEndsWithNoPc) {
    constexpr uint32_t kAt = 0x800A1000u;
    put(kAt, {i_type(17, 0, 0, 0)});
    EXPECT_EQ(dirty_ram_dispatch(&cpu, kAt, 0), 0);
    // Nine ADDIUs fill offsets 0 to 32 and the unsupported word sits at 36. The run has already
    // changed r3 when it gets there, so it must report 1 rather than decline as it did for the
    // first word.
    for (uint32_t i = 0; i < 9; i++) put(kAt + 4 * i, {addiu(3, 3, 1)});
    put(kAt + 36, {i_type(17, 0, 0, 0)});
    EXPECT_EQ(dirty_ram_dispatch(&cpu, kAt, 0), 1);
    EXPECT_EQ(cpu.pc, 0u);
    EXPECT_EQ(cpu.gpr[3], 9u);
    EXPECT_STREQ(g_dirty_ram_last_unsupported_reason, "primary opcode");
}

TEST_F(DirtyDispatchTest, InstructionGuardStopsALoopAtOneMillion) {
    constexpr uint32_t kAt = 0x800A2000u;
    // The offset counts words from the delay slot, so -1 branches back to the BEQ itself. Only the
    // delay slot changes r4, which makes r4 the number of passes: one million, the branch and its
    // slot counting as one step of the guard.
    put(kAt, {beq(0, 0, -1), addiu(4, 4, 1)});
    const uint64_t yields_before = g_dirty_ram_guard_yields;  // the counter lives for the process
    EXPECT_EQ(dirty_ram_dispatch(&cpu, kAt, 0), 1);
    EXPECT_EQ(cpu.gpr[4], 1000000u);
    EXPECT_STREQ(g_dirty_ram_last_unsupported_reason, "instruction guard");
    // The PC stays on the loop instead of going to 0, so a later dispatch can carry on from there.
    EXPECT_EQ(cpu.pc, kAt);
    EXPECT_EQ(g_dirty_ram_guard_yields - yields_before, 1u);
}

TEST_F(DirtyDispatchTest, RecursionLimitBelowThirtyTwoActsAsThirtyTwo) {
    setenv("PSX_RECURSION_LIMIT", "5", 1);
    // The environment is cached, so the cache has to be dropped before the dispatcher is reset, or
    // the new value would go unseen.
    plat_env_reset_cache();
    dirty_ram_dispatch_reset();
    EXPECT_EQ(dirty_ram_recursion_limit(), 32);
    put(0x800A3000u, {jr(0), kNop});
    // The limit itself is still allowed: depth 32 runs and 33 ends the process.
    g_psx_dispatch_depth = 32;
    EXPECT_EQ(dirty_ram_dispatch(&cpu, 0x800A3000u, 0), 1);
    g_psx_dispatch_depth = 33;
    EXPECT_EXIT(dirty_ram_dispatch(&cpu, 0x800A3000u, 0), ::testing::ExitedWithCode(1),
                "dispatch recursion guard tripped");
    // The exit happened in the death test's child process, so here the global depth is still 33
    // and would trip the guard in the next dispatch.
    g_psx_dispatch_depth = 0;
}

TEST_F(DirtyDispatchTest, RunStopsAtTheReturnPcInsideADirtyPage) {
    constexpr uint32_t kAt = 0x800A4000u;
    put(kAt, {addiu(2, 0, 1), addiu(2, 2, 1), addiu(2, 2, 1), addiu(2, 2, 1)});
    // The return PC is the third word, so two ADDIUs run (0 + 1, then 1 + 1) and the other two are
    // left alone.
    EXPECT_EQ(dirty_ram_dispatch(&cpu, kAt, kAt + 8), 1);
    EXPECT_EQ(cpu.pc, kAt + 8);
    EXPECT_EQ(cpu.gpr[2], 2u);
}

TEST_F(DirtyDispatchTest, StraightLineLeavesWhereItRunsIntoACleanPage) {
    constexpr uint32_t kPage = 0x80010000u;  // below the overlay floor: dirty only by its bit
    // The words at 0xFF4, 0xFF8 and 0xFFC are the last three of the page and the fourth lands at
    // 0x1000 on the next one, hence r2 = 3 and a PC on the page boundary.
    put(kPage + 0xFF4, {addiu(2, 2, 1), addiu(2, 2, 1), addiu(2, 2, 1), addiu(2, 2, 1), jr(0), kNop});
    dirty_ram_clear_image_baseline();
    // One bitmap word covers pages 0 to 31, so a page moved higher in RAM would need a longer
    // array.
    const uint32_t bits[1] = {1u << ((kPage & 0x1FFFFFu) >> kDirtyRamPageShift)};
    dirty_ram_set_bitmap_words(bits, 1);
    ASSERT_TRUE(dirty_ram_is_dirty(0x10FF4));
    ASSERT_FALSE(dirty_ram_is_dirty(0x11000));
    EXPECT_EQ(dirty_ram_dispatch(&cpu, kPage + 0xFF4, 0), 1);
    EXPECT_EQ(cpu.pc, kPage + 0x1000);
    EXPECT_EQ(cpu.gpr[2], 3u) << "the word on the clean page is left to its native code";
}

TEST_F(DirtyDispatchTest, BrokenCallContractStartsABailAndTheReturnResolvesIt) {
    cpu.gpr[29] = 0x801FFF00u;
    cpu.gpr[31] = 0x80050000u;
    // The stack pointer matches the expected one but r31 is 8 short of the expected return
    // address. The call reports 1, raises the bail flag and leaves the PC at r31's address.
    EXPECT_EQ(psx_call_contract(&cpu, 0x80050008u, 0x801FFF00u), 1);
    EXPECT_EQ(g_psx_call_bail, 1u);
    EXPECT_EQ(cpu.pc, 0x80050000u);
    // Reaching the expected return address with the same stack pointer ends the bail: the flag
    // drops and the PC goes back to 0.
    cpu.pc = 0x80050008u;
    EXPECT_EQ(psx_call_contract(&cpu, 0x80050008u, 0x801FFF00u), 0);
    EXPECT_EQ(g_psx_call_bail, 0u);
    EXPECT_EQ(cpu.pc, 0u);
}

}  // namespace

namespace {

using namespace exec_test;

class DirtyDispatchRecordsTest : public ExecTest {
  protected:
    // A two-instruction body that ends with no PC: ADDIU, JR zero, NOP.
    void put_ending_run(uint32_t at) {
        put(at, {addiu(2, 0, 1), jr(0), kNop});
        // Takes a RAM offset, not a segment address, and 12 bytes for the three words.
        dirty_ram_mark_executable_range(at & 0x1FFFFFu, 12);
    }
};

TEST_F(DirtyDispatchRecordsTest, InstrumentedSitesKeepAPerFrameHistory) {
    struct Step {
        uint32_t frame;
        uint32_t dispatches;
    };
    // A frame's entry is closed by the first dispatch of a later frame, so frame 5 is stamped with
    // cycle 6000. Frames 7 and 8 have no dispatch and leave no entry, which makes two changes: 5
    // to 6 and 6 to 9.
    const Step steps[] = {{5, 3}, {6, 1}, {9, 2}};
    for (const Step& st : steps) {
        s_frame_count = st.frame;
        psx_cycle_count = 1000u * st.frame;
        for (uint32_t i = 0; i < st.dispatches; i++) dirty_ram_dispatch(&cpu, 0x8001A954u, 0);
    }
    dirty_ram_dispatch(&cpu, 0x80046264u, 0);
    dirty_ram_dispatch(&cpu, 0x0001A954u, 0);  // another segment is another address
    const DirtyDispatchSite& a = g_site_dd954;
    EXPECT_EQ(a.frame_changes, 2u);
    EXPECT_EQ(a.history[0].frame, 5u);
    EXPECT_EQ(a.history[0].count, 3u);
    EXPECT_EQ(a.history[0].cycle, 6000u) << "stamped when frame 6 began";
    EXPECT_EQ(a.history[1].frame, 6u);
    EXPECT_EQ(a.history[1].count, 1u);
    EXPECT_EQ(a.cur_frame, 9u);
    EXPECT_EQ(a.cur_count, 2u);
    EXPECT_EQ(a.max_per_frame, 3u);
    EXPECT_EQ(g_site_dd264.cur_count, 1u);
    EXPECT_EQ(g_site_dd264.frame_changes, 0u);

    for (uint32_t f = 10; f < 44; f++) {  // wrap the 32-entry ring
        s_frame_count = f;
        dirty_ram_dispatch(&cpu, 0x8001A954u, 0);
    }
    // The 34 frames from 10 to 43 add to the earlier 2 changes. Entries 0, 1 and 2 hold frames 5,
    // 6 and 9, and from there entry n holds frame n + 7: entry 35 is frame 42 in slot 3, while
    // slot 4 still holds frame 11.
    EXPECT_EQ(a.frame_changes, 36u);
    EXPECT_EQ(a.history[35 % 32].frame, 42u) << "the newest finished frame overwrote the oldest";
    EXPECT_EQ(a.history[4].frame, 11u);
    s_frame_count = 0;
}

TEST_F(DirtyDispatchRecordsTest, PcZeroRecordLatchesTheFirstRunThatEndedWithoutAPc) {
    put_ending_run(0x800A5000u);
    put_ending_run(0x800A6000u);
    cpu.gpr[31] = 0x80012344u;
    g_async_rfe_resume_pc = 0x80013000u;
    g_dirty_safe_resume_pc = 0x80014000u;
    EXPECT_EQ(dirty_ram_dispatch(&cpu, 0x800A5000u, 0), 1);
    EXPECT_EQ(cpu.pc, 0u);
    // A different r31 for the second run shows that only the count moves on, while the latched
    // address and r31 stay those of the first.
    cpu.gpr[31] = 0x80099990u;
    EXPECT_EQ(dirty_ram_dispatch(&cpu, 0x800A6000u, 0), 1);
    g_async_rfe_resume_pc = 0;
    g_dirty_safe_resume_pc = 0;
    EXPECT_EQ(g_pczero_count, 2u);
    EXPECT_EQ(g_pczero_latched, 1);
    EXPECT_EQ(g_pczero_addr, 0x800A5000u);
    EXPECT_EQ(g_pczero_ra, 0x80012344u);
    EXPECT_EQ(g_pczero_in_exc, 0);
    EXPECT_EQ(g_pczero_async_pc, 0x80013000u);
    EXPECT_EQ(g_pczero_safe_pc, 0x80014000u);
}

TEST_F(DirtyDispatchRecordsTest, GameEntryClosesTheBootStatisticsByPlace) {
    // One address for each place the fixture's limits separate: below the text image at 0x10000,
    // inside the text, and above the overlay floor at 0x98000. They are indexes 0, 1 and 2 of the
    // block, and text is dispatched twice to tell it apart.
    const uint32_t kernel = 0x80000600u, text = 0x80020000u, overlay = 0x800A0000u;
    for (uint32_t at : {kernel, text, overlay}) put_ending_run(at);
    for (uint32_t at : {kernel, text, text, overlay}) ASSERT_EQ(dirty_ram_dispatch(&cpu, at, 0), 1);
    const uint64_t blocks = g_dirty_ram_blocks_run, insns = g_dirty_ram_insns_run;
    s_frame_count = 77;
    dirty_ram_pc_table_game_load();

    PsxInterpPreloadBlock block{};
    dirty_ram_pc_table_preload(&block);
    dirty_ram_pc_table_preload(nullptr);
    EXPECT_EQ(block.valid, 1u);
    EXPECT_EQ(block.frame, 77u);
    const uint32_t addresses[3] = {1, 1, 1};
    const uint64_t hits[3] = {1, 2, 1};
    const uint64_t entries[3] = {1, 2, 1};  // a run that ended at PC 0 chains to nothing
    for (int p = 0; p < 3; p++) {
        EXPECT_EQ(block.addresses[p], addresses[p]) << p;
        EXPECT_EQ(block.hits[p], hits[p]) << p;
        EXPECT_EQ(block.entries[p], entries[p]) << p;
    }
    EXPECT_EQ(block.interpreter[0], blocks);
    EXPECT_EQ(block.interpreter[1], insns);
    EXPECT_EQ(dirty_ram_pc_table_dispatches(text & 0x1FFFFFFFu), 0u) << "the table counts after entry only";

    dirty_ram_dispatch(&cpu, text, 0);
    s_frame_count = 90;
    dirty_ram_pc_table_game_load();  // a second close adds, the counters stay
    dirty_ram_pc_table_preload(&block);
    EXPECT_EQ(block.hits[1], 3u);
    EXPECT_EQ(block.frame, 90u);
    // One more block has run since the first close, yet the value is still the one taken then,
    // while the text hits went from 2 to 3.
    EXPECT_EQ(block.interpreter[0], blocks);
    s_frame_count = 0;
}

TEST_F(DirtyDispatchRecordsTest, KernelPatchRangeEndHandsOffToBlessedNativeCode) {
    // BIOS-patched code at [0x540, 0x548) runs interpreted; the kernel body
    // that follows is unchanged from the ROM and may run natively.
    const PsxKernelBody bodies[] = {{0x548, 0x548, 0x600}};
    const PsxKernelPatchRange patches[] = {{0x540, 0x548}};
    machine_fakes::set_bios_image(0x37157331u, 0x500, 0x700, 0x1000);
    psx_bios_kernel_bodies = bodies;
    psx_bios_kernel_body_count = 1;
    psx_bios_kernel_patch_ranges = patches;
    psx_bios_kernel_patch_range_count = 1;
    // Fills the body with the ROM's own words so that it counts as unchanged: RAM offset 0x548
    // comes from ROM offset 0x1000 + 0x48.
    for (uint32_t o = 0x548; o < 0x600; o += 4)
        put(0x80000000u + o, {psx_le_load(g_psx_rom + 0x1000 + (o - 0x500), 4)});
    // Two instructions fill the patch range exactly and neither jumps, so the run falls through to
    // 0x548, where native code takes over.
    put(0x80000540u, {addiu(2, 0, 0x42), addiu(3, 0, 1)});
    dirty_ram_mark_executable_range(0x540, 8);
    const uint64_t handoffs = g_dirty_ram_native_handoffs;
    // The patch ranges become active when the blessing is configured, at the
    // first kernel dispatch the BIOS module asks about.
    testing::internal::CaptureStdout();
    ASSERT_EQ(psx_kernel_bless_dispatchable(0x548), 1);
    testing::internal::GetCapturedStdout();
    EXPECT_EQ(dirty_ram_dispatch(&cpu, 0x80000540u, 0), 1);
    EXPECT_EQ(cpu.pc, 0x80000548u);
    EXPECT_EQ(cpu.gpr[2], 0x42u);
    EXPECT_EQ(cpu.gpr[3], 1u);
    EXPECT_EQ(g_dirty_ram_native_handoffs, handoffs + 1);
    machine_fakes::clear_bios_image();
}

// The MTC0 that raises a pending software interrupt is checked again by the
// run, with the load in flight committed first so the handler sees it.
TEST_F(DirtyDispatchRecordsTest, SoftwareInterruptFromMtc0CommitsThePendingLoadBeforeTheCheck) {
    struct Case {
        uint32_t sr;
        bool committed;
    };
    // Both values unmask the requested interrupt, but only 0x301 has the global enable in bit 0.
    // With 0x300 nothing is taken and r5 is still waiting in the load delay slot when the run
    // stops.
    const Case cases[] = {{0x301u, true}, {0x300u, false}};
    for (const Case& c : cases) {
        // Boots again so that a load in flight or a changed SR from one case cannot leak into the
        // next.
        SetUp();
        constexpr uint32_t kAt = 0x800A7000u, kData = 0x800A7800u;
        put(kData, {0xFEEDu});
        put(kAt, {lw(5, 0, 8), i_type(16, 4, 9, 12 << 11), kNop});  // LW r5 / MTC0 r9, SR
        dirty_ram_mark_executable_range(kAt & 0x1FFFFFu, 12);
        cpu.gpr[8] = kData;
        cpu.gpr[9] = c.sr;
        cpu.cop0[kCop0Cause] = 0x100;
        // The software interrupt is delivered: a handler that returns to EPC.
        constexpr uint32_t kHandler = 0x800A7F00u;
        // Only the two words that build the handler address in r26 are replaced; what follows them
        // stays as the boot left it. The low half, 0x7F00, is below 0x8000, so ADDIU's sign
        // extension needs no correction in the LUI.
        put(0x80000080u, {lui(26, kHandler >> 16), addiu(26, 26, (int32_t)(kHandler & 0xFFFF))});
        put(kHandler,
            {i_type(16, 0, 26, 14 << 11), kNop, jr(26), 0x42000010u});  // MFC0 k0, EPC / JR k0 / RFE
        dirty_ram_mark_executable_range(kHandler & 0x1FFFFFu, 16);
        EXPECT_EQ(dirty_ram_dispatch(&cpu, kAt, kAt + 8), 1);
        EXPECT_EQ(cpu.pc, kAt + 8);
        EXPECT_EQ(cpu.gpr[5], c.committed ? 0xFEEDu : 0u) << std::hex << c.sr;
        EXPECT_EQ(cpu.load_delay_reg, c.committed ? 0u : 5u) << std::hex << c.sr;
    }
}

TEST_F(DirtyDispatchRecordsTest, CycleFaithfulRunExecutesTheWordTheInstructionCacheHolds) {
    constexpr uint32_t kAt = 0x800A8000u;
    machine_fakes::state().source_runtime = 1;
    put_ending_run(kAt);
    ASSERT_EQ(dirty_ram_dispatch(&cpu, kAt, 0), 1);
    put(kAt, {addiu(2, 0, 2)});  // rewritten without a cache flush
    // The first run already left 1 here, so without clearing it the check could pass with nothing
    // executed.
    cpu.gpr[2] = 0;
    dirty_ram_dispatch(&cpu, kAt, 0);
    EXPECT_EQ(cpu.gpr[2], 1u) << "the stale cached word ran";
    machine_fakes::state().source_runtime = 0;
    cpu.gpr[2] = 0;
    dirty_ram_dispatch(&cpu, kAt, 0);
    EXPECT_EQ(cpu.gpr[2], 2u);
}

}  // namespace
