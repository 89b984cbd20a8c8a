#include <vector>

#include "irq_test_support.h"

namespace {

using namespace exec_test;
using namespace irq_test;

// What the handler saw when it ran, and what it does before returning.
struct Seen {
    int runs;
    uint32_t epc, cause, sr, k0, reason, branch_target;
    uint64_t cycle;
    uint64_t reentry_blocks_after_nested_check;
};
Seen s_seen;
uint32_t s_ack;        // I_STAT bits the handler acknowledges
bool s_return_by_rfe;  // return to EPC with RFE (else a plain return to the host)
bool s_clobber_v0;
bool s_nested_check;  // re-enable IEc and run a check inside the handler

void handler(CPUState* cpu) {
    s_seen.runs++;
    s_seen.epc = cpu->cop0[kCop0Epc];
    s_seen.cause = cpu->cop0[kCop0Cause];
    s_seen.sr = cpu->cop0[kCop0Sr];
    s_seen.k0 = cpu->gpr[26];
    s_seen.reason = g_exc_escape_reason;
    s_seen.branch_target = cpu->cop0[6];
    s_seen.cycle = psx_get_cycle_count();
    i_stat &= ~s_ack;
    if (s_clobber_v0) cpu->gpr[2] = 0xBAD;
    if (s_nested_check) {
        cpu->cop0[kCop0Sr] |= 1;
        psx_check_interrupts(cpu);
        s_seen.reentry_blocks_after_nested_check = exception_reentry_blocks;
        cpu->cop0[kCop0Sr] &= ~1u;
    }
    if (s_return_by_rfe) {
        cpu->pc = cpu->cop0[kCop0Epc];
        uint32_t sr = cpu->cop0[kCop0Sr];
        cpu->cop0[kCop0Sr] = (sr & ~0xFu) | ((sr >> 2) & 0xFu);
        psx_rfe_mark_escape();
        psx_rfe_escape_check(cpu);  // the dispatcher's next step: escapes to the check
    }
    cpu->pc = 0;
}

class InterruptsTest : public IrqTest {
  protected:
    void SetUp() override {
        IrqTest::SetUp();
        s_seen = Seen{};
        s_ack = 0;
        s_return_by_rfe = false;
        s_clobber_v0 = false;
        s_nested_check = false;
        install_vector_stub();
        bios_fake::set_host_routine(kHandler, &handler);
        bios_fake::set_host_routine(0xBFC00180u, &handler);
    }
};

TEST_F(InterruptsTest, DeliversToTheDecodedHandlerOrTheRomVectorUnderBev) {
    struct Case {
        uint32_t sr;
        uint32_t k0;  // the stub's register gets the handler address only when the stub runs
    };
    for (const Case c : {Case{0x401u, kHandler}, Case{0x400401u, 0x1234u}}) {
        SetUp();
        raise(1, 1);
        cpu.cop0[kCop0Sr] = c.sr;
        cpu.cop0[kCop0Cause] = 0x7Cu;  // a stale exception code is replaced
        cpu.gpr[26] = 0x1234;
        psx_check_interrupts_at(&cpu, kResume);
        SCOPED_TRACE(c.sr);
        EXPECT_EQ(s_seen.runs, 1);
        EXPECT_EQ(s_seen.epc, kResume);
        EXPECT_EQ(s_seen.cause & 0x7Cu, 0u) << "exception code 0, interrupt";
        EXPECT_EQ(s_seen.sr & 0x3Fu, 0x04u) << "IEc/KUc pushed to IEp/KUp";
        EXPECT_EQ(s_seen.k0, c.k0);
        EXPECT_EQ(g_exception_real_epc, kResume);
        EXPECT_EQ(cpu.cop0[kCop0Sr], c.sr) << "the stack is popped when the handler did not return by RFE";
        EXPECT_EQ(psx_get_in_exception(), 0);
        EXPECT_EQ(i_stat, 1u) << "nothing acknowledged it";
    }
}

TEST_F(InterruptsTest, WithoutAResumePcTheHandlerReturnsToTheSentinel) {
    raise(1, 1);
    psx_host_write_word(kIrqSentinelEpc, 0xDEADBEEFu);
    s_return_by_rfe = true;
    s_nested_check = true;
    psx_check_interrupts(&cpu);
    EXPECT_EQ(s_seen.epc, kIrqSentinelEpc);
    EXPECT_EQ(word(kIrqSentinelEpc), 0u) << "a no-operation word is stored there first";
    EXPECT_EQ(s_seen.reason, (uint32_t)kExcEscapeSentinel);
    EXPECT_EQ(s_seen.reentry_blocks_after_nested_check, 1u) << "the second request is refused";
    EXPECT_EQ(g_nestgate_escreason, 1u);
    EXPECT_EQ(s_seen.runs, 1);
    EXPECT_EQ(i_stat, 1u) << "a refused request stays pending";
    EXPECT_EQ(g_exc_escape_reason, 0u);
}

TEST_F(InterruptsTest, CooldownFollowsWhatTheHandlerAcknowledged) {
    struct Case {
        uint32_t stat, mask, ack;
        uint64_t cooldown;  // 0 = none
    };
    const Case cases[] = {
        {0x01, 0x01, 0x00, 0x2000},  // nothing acknowledged, still pending
        {0x81, 0x81, 0x80, 0},       // the serial port acknowledged: at once
        {0x01, 0x01, 0x01, 128},     // anything else
    };
    for (const Case& c : cases) {
        SetUp();
        raise(c.stat, c.mask);
        s_ack = c.ack;
        psx_check_interrupts_at(&cpu, kResume);
        uint64_t now = psx_get_cycle_count();
        SCOPED_TRACE(c.ack);
        ASSERT_EQ(s_seen.runs, 1);
        EXPECT_EQ(psx_interrupt_cooldown_deadline(), c.cooldown ? now + c.cooldown : 0u);
        raise(c.stat, c.mask);
        psx_check_interrupts_at(&cpu, kResume);
        EXPECT_EQ(s_seen.runs, c.cooldown ? 1 : 2);
        if (!c.cooldown) continue;
        EXPECT_EQ(psx_interrupt_last_refusal(), (uint32_t)kIrqRefusalCooldown);
        psx_advance_cycles((uint32_t)c.cooldown);
        psx_check_interrupts_at(&cpu, kResume);
        EXPECT_EQ(s_seen.runs, 2) << "delivered once the cooldown has passed";
    }
}

TEST_F(InterruptsTest, DelaySlotDeliveryNamesTheBranchAndItsTarget) {
    raise(1, 1);
    const uint32_t branch = 0x80040000u, slot = branch + 4, target = 0x80050000u;
    EXPECT_EQ(psx_check_interrupts_delay_slot(&cpu, slot, target, 1, kNop), 1);
    EXPECT_EQ(s_seen.epc, branch);
    EXPECT_EQ(s_seen.cause & 0xC0000000u, 0xC0000000u) << "BD and BT";
    EXPECT_EQ(s_seen.branch_target, target);
    EXPECT_EQ(cpu.pc, branch) << "the caller resumes at the branch";
    EXPECT_EQ(source_irq_slot.slot_pc, 0u);
    raise(0, 1);
    EXPECT_EQ(psx_check_interrupts_delay_slot(&cpu, slot, target, 0, kNop), 0) << "nothing pending";
}

TEST_F(InterruptsTest, SameThreadRestoreModeOutOfRangeBehavesAsUnset) {
    struct Case {
        const char* value;  // null = unset
        bool restored;
    };
    for (const Case c : {Case{nullptr, true}, Case{"7", true}, Case{"-2", true}, Case{"0", false}}) {
        SetUp();
        if (c.value) setenv("PSX_SAME_THREAD_RESTORE", c.value, 1);
        plat_env_reset_cache();
        raise(1, 1);
        s_ack = 1;
        s_return_by_rfe = true;
        s_clobber_v0 = true;
        cpu.gpr[2] = 0x600D;
        psx_check_interrupts_at(&cpu, kResume);
        SCOPED_TRACE(c.value ? c.value : "unset");
        ASSERT_EQ(s_seen.runs, 1);
        EXPECT_EQ(cpu.gpr[2], c.restored ? 0x600Du : 0xBADu);
        EXPECT_EQ(g_irqctx_ring[0].restored, c.restored ? 1u : 0u);
        EXPECT_EQ(cpu.cop0[kCop0Sr], 0x401u) << "RFE popped the stack";
    }
    unsetenv("PSX_SAME_THREAD_RESTORE");
}

TEST_F(InterruptsTest, RefusalsLeaveTheRequestPending) {
    struct Case {
        uint32_t stat, mask, sr;
        uint64_t IrqPathCounters::*path;
    };
    const Case cases[] = {
        {0x1, 0x1, 0x400, &IrqPathCounters::fast_sr},    // IEc clear
        {0x1, 0x1, 0x001, &IrqPathCounters::fast_sr},    // IM2 clear
        {0x1, 0x0, 0x401, &IrqPathCounters::fast_none},  // masked in I_MASK
    };
    for (const Case& c : cases) {
        SetUp();
        raise(c.stat, c.mask);
        cpu.cop0[kCop0Sr] = c.sr;
        psx_check_interrupts_at(&cpu, kResume);
        EXPECT_EQ(s_seen.runs, 0);
        EXPECT_EQ(i_stat, c.stat);
        EXPECT_EQ(g_irq_paths.*c.path, 1u);
        EXPECT_EQ(psx_interrupt_delivery_needed(&cpu), 0);
    }
}

TEST_F(InterruptsTest, EveryMaintenancePeriodOfFastExitsRunsTheHostPolls) {
    for (int i = 0; i < (int)kIrqMaintenancePeriod - 1; i++) psx_check_interrupts(&cpu);
    EXPECT_EQ(host_polls_fake::state().savestate_polls, 0u);
    psx_check_interrupts(&cpu);
    auto& polls = host_polls_fake::state();
    EXPECT_EQ(polls.savestate_polls, 1u);
    EXPECT_EQ(polls.rewind_polls, 1u);
    EXPECT_EQ(polls.netplay_snaps, 1u);
    EXPECT_EQ(polls.selfcheck_polls, 1u);
    EXPECT_EQ(polls.debug_polls, 1u);
    EXPECT_EQ(psx_interrupt_fast_maintenance(), (uint32_t)kIrqMaintenancePeriod);
    g_psx_savestate_pending = 1;
    psx_check_interrupts(&cpu);
    EXPECT_EQ(polls.savestate_polls, 3u) << "a pending save state is served first, then by the maintenance";
    g_psx_savestate_pending = 0;
    // A check made mid-block names its own place to the polls, not a resume
    // PC an earlier check left behind: a snapshot resumes where the guest is.
    psx_irq_arm_compiled_resume_pc(0x80010100u);
    for (int i = 0; i < (int)kIrqMaintenancePeriod; i++) psx_check_interrupts_run(&cpu, 0x80010200u, 0);
    EXPECT_EQ(polls.savestate_polls, 4u);
    EXPECT_EQ(polls.last_poll_pc, 0x80010200u);
}

// Checks native code settles without calling count toward the period too;
// the device service's tick then sends the next native check to the polls,
// which wait while a handler runs.
TEST_F(InterruptsTest, NativeChecksCountTowardTheHostPollsAndTheTickReachesThem) {
    auto& polls = host_polls_fake::state();
    polls.native_checks = kIrqMaintenancePeriod - 1;
    psx_check_interrupts(&cpu);
    EXPECT_EQ(polls.savestate_polls, 1u) << "one full check after 16,383 native ones";

    interrupts_maintenance_tick();
    EXPECT_EQ(polls.gate_maintenance, 0) << "nothing due";
    polls.native_checks += kIrqMaintenancePeriod;
    interrupts_maintenance_tick();
    EXPECT_EQ(polls.gate_maintenance, 1);
    EXPECT_EQ(psx_check_interrupts_quiet(&cpu), 0) << "the interpreter's next check runs them too";
    psx_check_interrupts_maintenance_at(&cpu, kResume);
    EXPECT_EQ(polls.savestate_polls, 2u);
    EXPECT_EQ(polls.rewind_polls, 2u);
    EXPECT_EQ(polls.debug_polls, 2u);
    EXPECT_EQ(polls.last_poll_pc, kResume);
    EXPECT_EQ(polls.gate_maintenance, 0);
    psx_check_interrupts_maintenance_at(&cpu, kResume);
    EXPECT_EQ(polls.savestate_polls, 2u) << "not due again";

    // Due while a handler runs: the first check after it runs them.
    install_vector_stub();
    bios_fake::set_host_routine(kHandler, [](CPUState* c) {
        host_polls_fake::state().native_checks += kIrqMaintenancePeriod;
        psx_check_interrupts_maintenance_at(c, kResume);
        EXPECT_EQ(host_polls_fake::state().savestate_polls, 2u) << "not inside the handler";
        c->pc = 0;
    });
    raise(1, 1);
    psx_check_interrupts_at(&cpu, kResume);
    raise(0, 0);
    psx_check_interrupts_maintenance_at(&cpu, kResume);
    EXPECT_EQ(polls.savestate_polls, 3u);

    // A waiting save-state request keeps every native check coming.
    g_psx_savestate_pending = 1;
    interrupts_maintenance_tick();
    EXPECT_EQ(polls.gate_maintenance, 1);
    psx_check_interrupts_maintenance_at(&cpu, kResume);
    EXPECT_EQ(polls.savestate_polls, 4u);
    EXPECT_EQ(polls.rewind_polls, 3u);
    EXPECT_EQ(polls.gate_maintenance, 1);
    g_psx_savestate_pending = 0;
    psx_check_interrupts_maintenance_at(&cpu, kResume);
    EXPECT_EQ(polls.gate_maintenance, 0);
    polls.native_checks = 0;
}

// The short check answers only where the full check would take its quiet
// exit, counting what that exit counts; anywhere else it counts nothing and
// leaves the state to the full check.
TEST_F(InterruptsTest, QuietCheckAnswersOnlyForTheQuietExit) {
    struct Case {
        const char* name;
        uint32_t stat, mask, sr, cause;
        uint32_t savestate_pending;
        int quiet;
    };
    const Case cases[] = {
        {"nothing raised", 0x0, 0x0, 0x401, 0x000, 0, 1},
        {"raised, masked in I_MASK", 0x1, 0x0, 0x401, 0x000, 0, 1},
        {"raised and enabled", 0x1, 0x1, 0x401, 0x000, 0, 0},
        {"raised, IEc clear", 0x1, 0x1, 0x400, 0x000, 0, 0},
        {"software request", 0x0, 0x0, 0x101, 0x100, 0, 0},
        {"save state pending", 0x0, 0x0, 0x401, 0x000, 1, 0},
    };
    for (const Case& c : cases) {
        SetUp();
        raise(c.stat, c.mask);
        cpu.cop0[kCop0Sr] = c.sr;
        cpu.cop0[kCop0Cause] = c.cause;
        g_psx_savestate_pending = c.savestate_pending;
        EXPECT_EQ(psx_check_interrupts_quiet(&cpu), c.quiet) << c.name;
        EXPECT_EQ(g_irq_paths.entry, (uint64_t)c.quiet) << c.name;
        EXPECT_EQ(g_irq_paths.fast_none, (uint64_t)c.quiet) << c.name;
        EXPECT_EQ(psx_interrupt_fast_maintenance(), (uint32_t)c.quiet) << c.name;
        EXPECT_EQ(s_seen.runs, 0) << c.name;
        g_psx_savestate_pending = 0;
    }
    SetUp();
    for (int i = 0; i < (int)kIrqMaintenancePeriod - 1; i++) ASSERT_EQ(psx_check_interrupts_quiet(&cpu), 1);
    EXPECT_EQ(psx_check_interrupts_quiet(&cpu), 0) << "the exit that runs the host polls is the full check's";
    psx_check_interrupts(&cpu);
    EXPECT_EQ(host_polls_fake::state().savestate_polls, 1u);
    EXPECT_EQ(psx_interrupt_fast_maintenance(), (uint32_t)kIrqMaintenancePeriod);
}

// The check path's bookkeeping is cleared; the cooldown and the card
// tracking came back with the state and are kept.
TEST_F(InterruptsTest, ResyncAfterRestoreClearsTheDeliveryState) {
    raise(1, 1);
    psx_check_interrupts_at(&cpu, kResume);
    ASSERT_TRUE(psx_interrupt_cooldown_active());
    const uint64_t cooldown = psx_interrupt_cooldown_deadline();
    interrupts_card_tracking_set(7, 1234);
    g_dirty_safe_resume_pc = 0x80011000u;
    interrupts_resync_after_restore();
    EXPECT_EQ(psx_interrupt_cooldown_deadline(), cooldown);
    uint32_t seq = 0;
    uint64_t progress = 0;
    interrupts_card_tracking_get(&seq, &progress);
    EXPECT_EQ(seq, 7u);
    EXPECT_EQ(progress, 1234u);
    EXPECT_EQ(psx_compiled_irq_resume_pc(), 0u);
    EXPECT_EQ(psx_last_irq_check_pc(), 0u);
    EXPECT_EQ(psx_last_irq_check_cycle(), ~0ull);
    EXPECT_EQ(psx_interrupt_total_checks(), 0u);
    EXPECT_EQ(g_dirty_safe_resume_pc, 0u);
    EXPECT_EQ(host_polls_fake::state().present_clears, 1u);
}

TEST_F(InterruptsTest, DispatchEntryCheckRunsOncePerCycleAndPc) {
    raise(1, 1);
    psx_check_interrupts_dispatch_entry(&cpu, kResume);
    ASSERT_EQ(s_seen.runs, 1);
    uint64_t evaluations = psx_interrupt_total_checks();
    EXPECT_EQ(psx_interrupts_checked_at_current_cycle(kResume | 0xA0000000u), 1) << "29-bit compare";
    psx_check_interrupts_dispatch_entry(&cpu, kResume);
    EXPECT_EQ(psx_interrupt_total_checks(), evaluations) << "already evaluated here this cycle";
    psx_advance_cycles(1);
    psx_check_interrupts_dispatch_entry(&cpu, kResume);
    EXPECT_EQ(psx_interrupt_total_checks(), evaluations + 1);
}

// Cycle-faithful mode (the reference GPU runtime drives the run): the
// interrupted instruction is fetched before the exception replaces it.
class FaithfulDeliveryTest : public InterruptsTest {
  protected:
    void SetUp() override {
        InterruptsTest::SetUp();
        machine_fakes::state().source_runtime = 1;
        s_fetches.clear();
        g_psx_cpu_step_boundary_callback = &note_fetch;
    }
    void TearDown() override {
        g_psx_cpu_step_boundary_callback = nullptr;
        InterruptsTest::TearDown();
    }
    struct Fetch {
        uint32_t pc, delivering;
    };
    static inline std::vector<Fetch> s_fetches;
    static void note_fetch(CPUState*, uint32_t pc, uint64_t) {
        s_fetches.push_back({pc, g_psx_irq_delivering});
    }
};

constexpr uint32_t kCop2Mvmva = 0x4A400012u;
constexpr uint32_t kLwc2 = 0xC8000000u;  // primary opcode 50

// The hardware lets a GTE command finish: no delivery, no record, no refusal
// noted, and the request stays pending for the next check.
TEST_F(FaithfulDeliveryTest, GteCommandAtTheInterruptedPcIsNotInterrupted) {
    for (int faithful : {1, 0}) {
        SetUp();
        machine_fakes::state().source_runtime = faithful;
        put(kResume, {kCop2Mvmva});
        raise(1, 1);
        psx_check_interrupts_at(&cpu, kResume);
        SCOPED_TRACE(faithful);
        EXPECT_EQ(psx_irq_opcode_eligible(kResume), 1 - faithful);
        EXPECT_EQ(s_seen.runs, 1 - faithful);
        EXPECT_EQ(g_irq_deliver_count, (uint64_t)(1 - faithful));
        EXPECT_EQ(g_irqctx_seq, (uint64_t)(1 - faithful));
        EXPECT_EQ(psx_interrupt_last_refusal(),
                  faithful ? (uint32_t)kIrqRefusalNone : (uint32_t)kIrqRefusalDelivered);
        EXPECT_EQ(cpu.cop0[kCop0Sr], 0x401u) << "no exception entry";
        EXPECT_EQ(i_stat, 1u);
    }
    SetUp();
    raise(1, 1);
    uint64_t checks = psx_interrupt_total_checks();
    EXPECT_EQ(psx_check_interrupts_delay_slot(&cpu, 0x80040004u, 0x80050000u, 1, kCop2Mvmva), 0);
    EXPECT_EQ(psx_interrupt_total_checks(), checks) << "a GTE command in the slot is not even checked";
    EXPECT_EQ(source_irq_slot.slot_pc, 0u);
    EXPECT_EQ(psx_check_interrupts_delay_slot(&cpu, 0x80040004u, 0x80050000u, 1, kLwc2), 1);
    EXPECT_EQ(s_seen.cause & 0xF0000000u, 0xE0000000u) << "BD, BT and CE 2 from the slot instruction";
}

// CAUSE.CE holds bits 26-27 of the interrupted word, whatever the instruction.
TEST_F(FaithfulDeliveryTest, CoprocessorBitsComeFromTheInterruptedWord) {
    struct Case {
        uint32_t word;
        int faithful;
        uint32_t ce;
    };
    const Case cases[] = {
        {kLwc2, 1, 2},
        {0x4C000000u, 1, 3},                // COP3
        {exec_test::addiu(2, 2, 1), 1, 1},  // opcode 9: not a coprocessor instruction at all
        {mfc0(2, 12), 1, 0},
        {kLwc2, 0, 0},  // only cycle-faithful delivery fills CE
    };
    for (const Case& c : cases) {
        SetUp();
        machine_fakes::state().source_runtime = c.faithful;
        put(kResume, {c.word});
        cpu.cop0[kCop0Cause] = 0x30000000u;  // stale CE is dropped
        raise(1, 1);
        psx_check_interrupts_at(&cpu, kResume);
        SCOPED_TRACE(testing::Message() << std::hex << c.word << " faithful=" << c.faithful);
        ASSERT_EQ(s_seen.runs, 1);
        EXPECT_EQ((s_seen.cause >> 28) & 3, c.ce);
        EXPECT_EQ(s_seen.cause & 0xC0000000u, 0u);
        EXPECT_EQ(s_seen.epc, kResume);
    }
}

// The fetch of the interrupted instruction runs through the instruction cache
// with the delivering flag up and costs guest time before the handler starts;
// an address that is not a fetchable instruction is delivered without it.
TEST_F(FaithfulDeliveryTest, InterruptedInstructionIsFetchedAndChargedBeforeTheHandler) {
    struct Case {
        uint32_t ip;
        int faithful;
        bool fetched;
    };
    const Case cases[] = {
        {kResume, 1, true},
        {kResume + 2, 1, false},  // not word-aligned
        {0x1F800100u, 1, false},  // scratchpad: neither RAM nor ROM
        {kResume, 0, false},
    };
    for (const Case& c : cases) {
        SetUp();
        machine_fakes::state().source_runtime = c.faithful;
        put(kResume, {exec_test::kNop});
        raise(1, 1);
        uint64_t before = psx_get_cycle_count();
        psx_check_interrupts_at(&cpu, c.ip);
        SCOPED_TRACE(testing::Message() << std::hex << c.ip << " faithful=" << c.faithful);
        ASSERT_EQ(s_seen.runs, 1);
        if (c.fetched) {
            ASSERT_EQ(s_fetches.size(), 1u);
            EXPECT_EQ(s_fetches[0].pc, c.ip);
            EXPECT_EQ(s_fetches[0].delivering, 1u);
            EXPECT_GT(s_seen.cycle, before + 1) << "the line refill is charged before the handler";
            EXPECT_TRUE(g_psx_icache_tv[(c.ip >> 2) & (kIcacheWords - 1)] == c.ip) << "the line was filled";
            psx_advance_cycles(kIrqCooldownUnacked);
            raise(1, 1);
            before = psx_get_cycle_count();
            psx_check_interrupts_at(&cpu, c.ip);
            ASSERT_EQ(s_seen.runs, 2);
            EXPECT_EQ(s_seen.cycle, before + 1) << "a cached instruction costs its one cycle";
        } else {
            EXPECT_TRUE(s_fetches.empty());
            EXPECT_EQ(s_seen.cycle, before);
        }
        EXPECT_EQ(g_psx_irq_delivering, 0u);
    }
}

// With a step-boundary hook that vouches for its quiet, a request the CPU
// enables on the straight line (an MTC0 setting IEc, no call out, no device
// event) is still taken at the very next instruction.
TEST_F(FaithfulDeliveryTest, InterruptEnabledByMtc0IsTakenAtTheNextInstruction) {
    constexpr uint32_t kAt = 0x800A4000u;
    const uint32_t mtc0_sr = i_type(16, 4, 8, kCop0Sr << 11);
    g_psx_cpu_step_boundary_idle_for = &note_fetch;
    g_psx_cpu_step_boundary_idle = [] { return 1; };
    put(kAt, {addiu(3, 3, 1), addiu(3, 3, 1), addiu(3, 3, 1), mtc0_sr, addiu(3, 3, 1), addiu(3, 3, 1), jr(0),
              kNop});
    cpu.cop0[kCop0Sr] = 0x400;  // the controller's line unmasked, interrupts off
    cpu.gpr[8] = 0x401;
    raise(1, 1);
    EXPECT_EQ(dirty_ram_dispatch(&cpu, kAt, 0), 1);
    g_psx_cpu_step_boundary_idle_for = nullptr;
    g_psx_cpu_step_boundary_idle = nullptr;
    ASSERT_EQ(s_seen.runs, 1);
    EXPECT_EQ(s_seen.epc, kAt + 16);
}

// A BREAK inside a running handler cannot enter the guest's exception vector
// (the handler's own state would be overwritten): it stops the run, even with
// a vector that an ordinary BREAK would take.
class BreakInHandlerTest : public IrqTest {};

TEST_F(BreakInHandlerTest, BreakFromADeliveredGuestHandlerStopsTheRun) {
    constexpr uint32_t kGuestHandler = 0x80028000u;
    constexpr uint32_t kBreak = 0x12345u << 6 | 13;
    install_vector_stub(kGuestHandler);
    put(0x80000088u, {exec_test::jr(26)});
    put(kGuestHandler, {exec_test::kNop, kBreak});
    put(kResume, {kBreak});
    dirty_ram_mark_executable_range(kGuestHandler & 0x1FFFFFFFu, 8);

    EXPECT_EQ(step_n(kResume, 1), 0x80000080u) << "outside a handler the guest vector takes it";
    EXPECT_EQ((cpu.cop0[kCop0Cause] >> 2) & 31, 9u);

    SetUp();
    install_vector_stub(kGuestHandler);
    put(0x80000088u, {exec_test::jr(26)});
    put(kGuestHandler, {exec_test::kNop, kBreak});
    dirty_ram_mark_executable_range(kGuestHandler & 0x1FFFFFFFu, 8);
    // Should the BREAK wrongly take the vector, the run ends here quietly
    // instead of re-entering the handler.
    bios_fake::set_host_routine(0x80000080u, [](CPUState* c) { c->pc = 0; });
    raise(1, 1);
    EXPECT_EXIT(psx_check_interrupts_at(&cpu, kResume), ::testing::ExitedWithCode(1),
                "BREAK @ PC=0x80028004, code=0x12345");
}

// The guest program takes three VBlank interrupts with its own handler and
// must resume exactly where each struck.
TEST_F(InterruptsTest, GuestHandlerRunsOncePerFrameAndResumesExactly) {
    bios_fake::reset();
    auto program = testing_guest::load_program("irq_vblank_handler");
    ASSERT_FALSE(program.empty());
    bios_fake::load_ram(0x80010000u, program.data(), (uint32_t)program.size());
    dirty_ram_mark_executable_range(0x10000u, (uint32_t)program.size());
    EXPECT_EQ(psx_scheduler_run(&cpu), 0);
    EXPECT_EQ(word(0x80000300u), 3u);
    EXPECT_EQ(g_vblank_deliver_count, 3u);
    EXPECT_EQ(g_vblank_raise_count, 3u);
    uint64_t cycles = psx_get_cycle_count();
    EXPECT_GE(cycles, 3ull * kPsxNtscFrameCycles);
    EXPECT_LT(cycles, 4ull * kPsxNtscFrameCycles);
    uint32_t s0 = word(0x80000304u);
    EXPECT_GT(s0, 1000u);
    EXPECT_EQ(word(0x80000308u), 2 * s0);
    EXPECT_EQ(word(0x8000030Cu), 3 * s0);
    for (uint32_t i = 0; i < 3; i++) {
        uint32_t epc = word(0x80000400u + 4 * i);
        EXPECT_GE(epc, 0x80010000u);
        EXPECT_LT(epc, 0x80010000u + (uint32_t)program.size());
        EXPECT_EQ(epc & 3, 0u);
    }
    EXPECT_EQ(psx_get_in_exception(), 0);
}

}  // namespace
