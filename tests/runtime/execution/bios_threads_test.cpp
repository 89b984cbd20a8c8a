/*
 * Tests guest thread switching against kernel tables built in guest RAM, both in scheduler mode,
 * where a switch unwinds to the run loop, and in fiber mode, where guest threads run on host
 * fibers. Host functions registered at guest addresses play the program, the threads and the
 * interrupt handler; psx_scheduler_run enters them by guest address, and they set pc to 0 when
 * done. They report through file-level variables, and the tests then compare those with the TCBs,
 * the counters and the recorded thread events. Context save and restore, fiber stack sizes and the
 * saved scheduler section are tested by direct calls.
 */
#include <string>

#include "irq_test_support.h"
#include "platform/plat_fiber.h"

namespace {

using namespace exec_test;
using namespace irq_test;

constexpr uint32_t kPcb = 0x80000500u;
constexpr uint32_t kTable = 0x80000600u;
// TCBs lie 0xC0 bytes apart, which puts kTcb1 at 0x800006C0.
constexpr uint32_t kTcb0 = kTable, kTcb1 = kTable + 0xC0;
constexpr uint32_t kProgram = 0x80010000u;  // the test ROM jumps here
constexpr uint32_t kThread1 = 0x80012000u;

struct Trace {
    int thread1_runs;
    uint32_t thread1_tcb;
    int handler_runs;
};
// Written by the host routines, which get only the CPU state; SetUp clears it for each test.
Trace s_trace;

class BiosThreadsTest : public IrqTest {
  protected:
    void SetUp() override {
        IrqTest::SetUp();
        s_trace = Trace{};
    }
    // Kernel tables with `count` TCBs, TCB0 current; every TCB but TCB0 is
    // in use and resumes at `resume` with its own stack.
    void kernel_tables(uint32_t count, uint32_t resume) {
        // 0x80000108 points to the PCB, whose first word is the current TCB. 0x80000110 holds the
        // table's address and its length in bytes, so two TCBs give 0x180.
        put(0x80000108u, {kPcb});
        put(0x80000110u, {kTable, count * 0xC0});
        put(kPcb, {kTcb0});
        put(kTcb0, {kTcbStatusInUse});
        put(kTcb0 + kTcbResumePcOffset, {kProgram});
        for (uint32_t i = 1; i < count; i++) {
            uint32_t t = kTable + i * 0xC0;
            put(t, {kTcbStatusInUse});
            put(t + kTcbResumePcOffset, {resume});
            // Register 29 is the stack pointer. The stacks start 0x100 apart: 0x801DFF00 for TCB1,
            // 0x801DFE00 for TCB2.
            put(t + kTcbRegs + 4 * 29, {0x801E0000u - i * 0x100});
        }
    }
    // Reads the guest's log: a count at 0x80000300 and the characters after it. The limit of 32
    // keeps a wrong count from reading on through RAM.
    std::string log() {
        std::string out;
        uint32_t n = word(0x80000300u);
        for (uint32_t i = 0; i < n && i < 32; i++) out += (char)psx_read_byte(0x80000304u + i);
        return out;
    }
    void run_ping_pong() {
        auto program = testing_guest::load_program("threads_ping_pong");
        ASSERT_FALSE(program.empty());
        bios_fake::load_ram(kProgram, program.data(), (uint32_t)program.size());
        // The range is given as a RAM offset: 0x10000 is kProgram without its 0x80000000 segment
        // base.
        dirty_ram_mark_executable_range(0x10000u, (uint32_t)program.size());
        EXPECT_EQ(psx_scheduler_run(&cpu), 0);
        EXPECT_EQ(log(), "ABABAB");
        EXPECT_EQ(word(0x80000340u), 1u);
    }
    // Call this before anything that switches threads. The variable is set ahead of the two resets
    // so that the mode is chosen afresh from it. It belongs to the whole process, so a test
    // calling this unsets it at its end.
    void fiber_mode() {
        setenv("PSX_HLE_SCHEDULER", "0", 1);
        plat_env_reset_cache();
        psx_scheduler_reset_for_tests();
    }
};

TEST_F(BiosThreadsTest, SaveThenRestoreKeepsTheContextAndPutsTheResumePcInK0) {
    kernel_tables(2, kThread1);
    // Each register gets its own value, so a swapped slot would show; register 0 stays 0 as on the
    // CPU.
    for (uint32_t n = 0; n < 32; n++) cpu.gpr[n] = n ? 0x1000u + n : 0;
    cpu.hi = 0xAAAA;
    cpu.lo = 0xBBBB;
    cpu.cop0[kCop0Sr] = 0x40000401u;
    cpu.cop0[kCop0Cause] = 0x20;
    psx_save_context_to_tcb(&cpu, kTcb1, 0x80017000u);
    // An exception entry shifts the low six mode bits of SR left by two, so 0x01 becomes 0x04
    // while the higher bits stay. The restore shifts them back.
    EXPECT_EQ(word(kTcb1 + kTcbSr), 0x40000404u) << "saved as after an exception entry";
    EXPECT_EQ(word(kTcb1 + kTcbRegs + 4 * 26), 0u) << "k0 is not saved";
    CPUState saved = cpu;
    for (uint32_t n = 1; n < 32; n++) cpu.gpr[n] = 0;
    cpu.hi = cpu.lo = 0;
    cpu.cop0[kCop0Sr] = 0;
    // With an interrupt now pending, the restored Cause is the saved 0x20 plus IP2 (0x400), which
    // makes 0x420.
    raise(1, 1);
    EXPECT_EQ(psx_restore_context_from_tcb(&cpu, kTcb1), 0x80017000u);
    for (uint32_t n = 1; n < 32; n++) {
        if (n == 26) continue;
        EXPECT_EQ(cpu.gpr[n], saved.gpr[n]) << n;
    }
    EXPECT_EQ(cpu.gpr[26], 0x80017000u);
    EXPECT_EQ(cpu.hi, 0xAAAAu);
    EXPECT_EQ(cpu.lo, 0xBBBBu);
    EXPECT_EQ(cpu.cop0[kCop0Sr], 0x40000401u);
    EXPECT_EQ(cpu.cop0[kCop0Cause], 0x420u) << "IP2 set afresh from the interrupt controller";
    // One ring entry for the save at index 0 and one for the restore at index 1.
    EXPECT_EQ(g_thread_ctx_ring_seq, 2u);
    EXPECT_EQ(g_thread_ctx_ring[1].op, 1u);
    EXPECT_EQ(cpu.pc, 0xBFC00000u) << "the caller decides where to continue";
}

TEST_F(BiosThreadsTest, SentinelResumePcIsFatal) {
    // Puts the sentinel into TCB1 for the restore below; the save gets it as an argument instead.
    // Each EXPECT_EXIT statement runs in a child process, so the test goes on after the fatal
    // exit.
    kernel_tables(2, kIrqSentinelEpc);
    EXPECT_EXIT(psx_save_context_to_tcb(&cpu, kTcb0, kIrqSentinelEpc), ::testing::ExitedWithCode(1),
                "fatal: exception sentinel 0x80000048 persisted in TCB 0x80000600 resume PC "
                "\\(save_context_to_tcb\\)");
    EXPECT_EXIT(psx_restore_context_from_tcb(&cpu, kTcb1), ::testing::ExitedWithCode(1),
                "persisted in TCB 0x800006C0 resume PC \\(restore_context_from_tcb\\)");
}

TEST_F(BiosThreadsTest, SwitchToAFreeTcbReturnsThroughTheCurrentTcb) {
    kernel_tables(2, kThread1);
    put(kTcb1, {kTcbStatusFree});
    // An address used nowhere else in the test, so the pc seen after the call can only come from
    // TCB0.
    put(kTcb0 + kTcbResumePcOffset, {0x80015550u});
    cpu.gpr[5] = kTcb1;
    cpu.pc = 0x80015000u;
    EXPECT_EQ(psx_syscall_change_thread(&cpu), 1);
    EXPECT_EQ(cpu.pc, 0x80015550u);
    EXPECT_EQ(word(kPcb), kTcb0) << "no switch";
    cpu.gpr[5] = kTcb0;
    EXPECT_EQ(psx_syscall_change_thread(&cpu), 0) << "to the current thread: nothing to do";
    EXPECT_EQ(cpu.pc, 0u);
}

TEST_F(BiosThreadsTest, SchedulerModeGuestThreadsPingPong) {
    EXPECT_STREQ(psx_thread_scheduler_name(), "HLE (deterministic TCB)");
    // The counter is compared with its value at the start, so earlier tests do not matter.
    uint64_t escapes = g_sched_escape_seq;
    run_ping_pong();
    EXPECT_EQ(bios_threads_slots_used(), 0u) << "no fibers in scheduler mode";
    // The log ABABAB has six turns, matched by at least six unwinds to the loop.
    EXPECT_GE(g_sched_escape_seq - escapes, 6u);
}

TEST_F(BiosThreadsTest, FiberModeGuestThreadsPingPong) {
    fiber_mode();
    char line[96];
    snprintf(line, sizeof(line), "quelvaron: thread scheduler = %s (PSX_HLE_SCHEDULER)\n",
             psx_thread_scheduler_name());
    EXPECT_STREQ(line, "quelvaron: thread scheduler = LLE (host fibers) (PSX_HLE_SCHEDULER)\n");
    uint64_t escapes = g_sched_escape_seq;
    run_ping_pong();
    // Each of the two guest threads takes one fiber slot.
    EXPECT_EQ(bios_threads_slots_used(), 2u);
    EXPECT_EQ(g_sched_escape_seq, escapes) << "fibers switch without unwinding to the loop";
    unsetenv("PSX_HLE_SCHEDULER");
}

TEST_F(BiosThreadsTest, FiberStackSizeFromTheEnvironment) {
    struct Case {
        const char* value;
        size_t kib;
    };
    // Unset means 1024 KiB, 64 is raised to the minimum of 256, and 2048 is taken as given.
    for (const Case c : {Case{nullptr, 1024}, Case{"", 1024}, Case{"64", 256}, Case{"2048", 2048}}) {
        // gtest calls SetUp once per test, so each case runs it again by hand to start from a
        // fresh state.
        SetUp();
        if (c.value) setenv("PSX_FIBER_STACK_KB", c.value, 1);
        plat_env_reset_cache();
        bios_threads_reset_for_tests();
        EXPECT_EQ(psx_fiber_stack_bytes(), c.kib * 1024) << (c.value ? c.value : "unset");
        unsetenv("PSX_FIBER_STACK_KB");
    }
    SetUp();
    setenv("PSX_FIBER_STACK_KB", "64", 1);
    plat_env_reset_cache();
    bios_threads_reset_for_tests();
    plat_fiber* f = psx_fiber_create(
        psx_fiber_stack_bytes(), [](void*) {}, nullptr);
    ASSERT_NE(f, nullptr);
    uintptr_t lo = 0, hi = 0;
    // Asks the fiber for its real stack bounds, to show that the raised minimum reaches the
    // allocation and not just the reported size.
    ASSERT_TRUE(plat_fiber_stack_bounds(f, &lo, &hi));
    EXPECT_EQ(hi - lo, 256u * 1024u);
    psx_fiber_destroy(f);
    // Destroying a null fiber must be harmless.
    psx_fiber_destroy(nullptr);
    unsetenv("PSX_FIBER_STACK_KB");
}

// Each thread switches on to the next TCB as soon as it runs.
void hop_to_next(CPUState* cpu) {
    uint32_t cur = psx_sched_current_tcb(cpu);
    // The next TCB is 0xC0 further on: from 0x800006C0 to 0x80000780.
    cpu->gpr[5] = cur + 0xC0;
    cpu->gpr[31] = kThread1;
    psx_syscall_change_thread(cpu);
    cpu->pc = 0;
}

TEST_F(BiosThreadsTest, ThirtyThirdFiberThreadIsFatal) {
    fiber_mode();
    // Forty TCBs are more than the fiber table holds, so the chain runs out of slots before it
    // runs past the TCB table.
    kernel_tables(40, kThread1);
    bios_fake::set_host_routine(kThread1, &hop_to_next);
    cpu.gpr[31] = kThread1;
    EXPECT_EXIT(
        {
            cpu.gpr[5] = kTcb1;
            psx_syscall_change_thread(&cpu);
        },
        ::testing::ExitedWithCode(1), "BIOS thread fiber table full");
    unsetenv("PSX_HLE_SCHEDULER");
}

void lobby_from_thread1(CPUState*) {
    s_trace.thread1_runs++;
    psx_request_return_to_lobby();
}

void start_thread1(CPUState* cpu) {
    cpu->gpr[5] = kTcb1;
    // Register 31 is the return address, so the old thread would continue in the program at
    // kProgram + 8.
    cpu->gpr[31] = kProgram + 8;
    psx_syscall_change_thread(cpu);
    cpu->pc = 0;
}

// A return to the lobby raised on a guest-thread fiber reaches the loop on
// the main fiber (a long jump from another stack would abort).
TEST_F(BiosThreadsTest, ReturnToLobbyFromAGuestThreadFiber) {
    fiber_mode();
    kernel_tables(2, kThread1);
    bios_fake::set_host_routine(kProgram, &start_thread1);
    bios_fake::set_host_routine(kThread1, &lobby_from_thread1);
    // The run loop reports a return to the lobby as 4, where a normal end gives 0.
    EXPECT_EQ(psx_scheduler_run(&cpu), 4);
    EXPECT_EQ(s_trace.thread1_runs, 1);
    EXPECT_EQ(psx_return_to_lobby_requested(), 1);
    // Both calls give the handle of the main fiber only if the run really came back to it.
    EXPECT_EQ(plat_fiber_current(), plat_fiber_convert_thread()) << "back on the main fiber";
    // The request stays set after the run and would otherwise carry over into later tests.
    psx_clear_return_to_lobby();
    unsetenv("PSX_HLE_SCHEDULER");
}

// ---- switches requested inside an exception handler ----

uint32_t s_handler_target;
// Makes the handler take one nested interrupt before any switch. SetUp does not reset it; the
// handler clears it on first use.
bool s_nest_once;

void handler_changes_thread(CPUState* cpu) {
    s_trace.handler_runs++;
    // Acknowledges the interrupt, so the same request is not taken again.
    i_stat = 0;
    if (s_nest_once) {
        // Cleared before the nested check: that check enters this handler again, and with the flag
        // still set it would nest without end.
        s_nest_once = false;
        i_stat = 1;
        cpu->cop0[kCop0Sr] |= 1;  // a handler that lets interrupts nest
        psx_check_interrupts_at(cpu, kResume);
        cpu->pc = 0;
        return;
    }
    // The switch is requested as if from a SYSCALL at this address, so the old thread has to
    // resume 4 bytes later, at 0x80020104.
    cpu->pc = 0x80020100u;  // the SYSCALL
    cpu->gpr[5] = s_handler_target;
    psx_syscall_change_thread(cpu);
    cpu->pc = 0;
}

void thread1_ends_run(CPUState* cpu) {
    s_trace.thread1_runs++;
    s_trace.thread1_tcb = psx_sched_current_tcb(cpu);
    cpu->pc = 0;
}

void program_takes_interrupt(CPUState* cpu) {
    i_stat = 1;
    i_mask = 1;
    // Bit 0 enables interrupts and bit 10 unmasks the interrupt controller's line (IP2); both are
    // needed for the check to enter the handler.
    cpu->cop0[kCop0Sr] = 0x401;
    psx_check_interrupts_at(cpu, kResume);
    cpu->pc = 0;
}

TEST_F(BiosThreadsTest, SwitchInsideAHandlerLeavesThroughTheLoop) {
    kernel_tables(2, kThread1);
    install_vector_stub();
    s_handler_target = kTcb1;
    bios_fake::set_host_routine(kHandler, &handler_changes_thread);
    bios_fake::set_host_routine(kProgram, &program_takes_interrupt);
    bios_fake::set_host_routine(kThread1, &thread1_ends_run);
    EXPECT_EQ(psx_scheduler_run(&cpu), 0);
    EXPECT_EQ(s_trace.handler_runs, 1);
    EXPECT_EQ(s_trace.thread1_runs, 1);
    EXPECT_EQ(s_trace.thread1_tcb, kTcb1);
    ChangeThreadStats st{};
    psx_changethread_in_handler_stats(&st);
    EXPECT_EQ(st.switches, 1u);
    EXPECT_EQ(st.first_target, kTcb1);
    // The statistics keep the address the interrupt came in at, which differs from the resume PC
    // saved in TCB0.
    EXPECT_EQ(st.first_epc, kResume);
    EXPECT_EQ(word(kTcb0 + kTcbResumePcOffset), 0x80020104u) << "the old thread resumes after its SYSCALL";
    // Register slots are 4 bytes each, so +8 is register 2.
    EXPECT_EQ(word(kTcb0 + kTcbRegs + 8), 1u) << "v0 = 1 in the old thread";
    auto& events = host_polls_fake::state().thread_events;
    ASSERT_FALSE(events.empty());
    EXPECT_EQ(events.back().kind, (int)kThreadEventSwitchInHandler);
    EXPECT_EQ(psx_get_in_exception(), 0);
}

TEST_F(BiosThreadsTest, SwitchRequestInANestedHandlerIsNotTaken) {
    kernel_tables(2, kThread1);
    install_vector_stub();
    put(kTcb0 + kTcbResumePcOffset, {kResume});
    s_handler_target = kTcb1;
    s_nest_once = true;
    bios_fake::set_host_routine(kHandler, &handler_changes_thread);
    raise(1, 1);
    // Called directly and not from the run loop. The outer handler run only nests; the inner one
    // asks for the switch, which is counted as not taken and leaves the current TCB alone.
    psx_check_interrupts_at(&cpu, kResume);
    EXPECT_EQ(s_trace.handler_runs, 2);
    ChangeThreadStats st{};
    psx_changethread_in_handler_stats(&st);
    EXPECT_EQ(st.not_taken, 1u);
    EXPECT_EQ(st.switches, 0u);
    EXPECT_EQ(word(kPcb), kTcb0);
    EXPECT_EQ(psx_exception_nest_depth(), 0);
}

// A kernel handler that switches threads by rewriting the current-TCB word.
void handler_switches_by_kernel(CPUState* cpu) {
    s_trace.handler_runs++;
    i_stat = 0;
    // No thread call is made here, so the runtime has to notice the change by itself once the
    // handler returns.
    cpu->write_word(kPcb, kTcb1);
    cpu->pc = 0;
}

// Counts the checks that returned to the program. SetUp does not clear it, so the test does.
int s_program_checks;

void program_checks_twice(CPUState* cpu) {
    i_stat = 1;
    i_mask = 1;
    cpu->cop0[kCop0Sr] = 0x401;
    psx_check_interrupts_at(cpu, kResume);  // nested native frame: the switch is deferred
    s_program_checks++;
    EXPECT_EQ(psx_defer_switch_pending(), 1);
    EXPECT_EQ(cpu->pc, kResume);
    EXPECT_EQ(psx_sched_current_tcb(cpu), kTcb0) << "the old thread finishes its frame first";
    psx_advance_cycles(1000);
    // This check does not return: it takes the deferred switch and leaves through the loop, so the
    // count below stays at 1.
    psx_check_interrupts_at(cpu, kResume + 0x40);  // a later check takes it
    s_program_checks++;
    cpu->pc = 0;
}

TEST_F(BiosThreadsTest, SwitchMadeByANestedHandlerIsDeferredToALaterCheck) {
    kernel_tables(2, kThread1);
    install_vector_stub();
    s_program_checks = 0;
    bios_fake::set_host_routine(kHandler, &handler_switches_by_kernel);
    bios_fake::set_host_routine(kProgram, &program_checks_twice);
    bios_fake::set_host_routine(kThread1, &thread1_ends_run);
    EXPECT_EQ(psx_scheduler_run(&cpu), 0);
    EXPECT_EQ(s_program_checks, 1) << "the second check left through the loop";
    EXPECT_EQ(s_trace.thread1_runs, 1);
    EXPECT_EQ(psx_defer_switch_pending(), 0);
    // The old thread resumes at the address given to the second check, not at the one where the
    // switch was first made.
    EXPECT_EQ(word(kTcb0 + kTcbResumePcOffset), kResume + 0x40);
    auto& events = host_polls_fake::state().thread_events;
    ASSERT_EQ(events.size(), 2u);
    EXPECT_EQ(events[0].kind, (int)kThreadEventDeferred);
    EXPECT_EQ(events[1].kind, (int)kThreadEventDeferredTaken);
    EXPECT_EQ(events[1].to, kTcb1);
}

TEST_F(BiosThreadsTest, SchedulerSectionIsCheckedAgainstTheTcbTable) {
    kernel_tables(2, kThread1);
    // A RAM image with only the table's address and length in it, little-endian, at the offsets
    // matching 0x80000110 and 0x80000114.
    std::vector<uint8_t> image(0x200, 0);
    auto le = [&](uint32_t off, uint32_t v) {
        for (int i = 0; i < 4; i++) image[off + i] = (uint8_t)(v >> (8 * i));
    };
    le(0x110, kTable);
    le(0x114, 2 * 0xC0);
    struct Case {
        uint32_t words[4];
        int valid;
    };
    // The first word is a TCB or 0 for none, the others must be 0. With two TCBs only 0x80000600
    // and 0x800006C0 are in the table, so an address inside a TCB and the one just past the end
    // (0x80000780) are refused.
    const Case cases[] = {
        {{kTcb1, 0, 0, 0}, 1},
        {{0, 0, 0, 0}, 1},
        {{kTcb1, 0, 7, 0}, 0},
        {{kTcb1 + 4, 0, 0, 0}, 0},
        {{kTable + 2 * 0xC0, 0, 0, 0}, 0},
    };
    for (const Case& c : cases) {
        uint8_t section[16];
        for (int w = 0; w < 4; w++)
            for (int i = 0; i < 4; i++) section[4 * w + i] = (uint8_t)(c.words[w] >> (8 * i));
        // Marker values: a refused section must leave both globals as they were, an accepted one
        // replaces the TCB and clears the resume flag.
        g_sched_return_tcb = 0x1234;
        g_sched_top_level_resume = 1;
        EXPECT_EQ(psx_scheduler_snapshot_validate(section, 16, image.data()), c.valid) << c.words[0];
        // The read takes no image; kernel_tables put the same table into guest RAM, so both calls
        // must agree.
        EXPECT_EQ(psx_scheduler_snapshot_read(section, 16, &cpu), c.valid) << c.words[0];
        EXPECT_EQ(g_sched_return_tcb, c.valid ? c.words[0] : 0x1234u);
        EXPECT_EQ(g_sched_top_level_resume, c.valid ? 0 : 1);
    }
    uint8_t section[16] = {};
    EXPECT_EQ(psx_scheduler_snapshot_validate(section, 15, image.data()), 0);
    EXPECT_EQ(psx_scheduler_snapshot_validate(section, 16, nullptr), 0);
    g_sched_return_tcb = kTcb1;
    uint8_t out[16];
    // The fill shows that the writer clears the 12 bytes after the TCB word.
    memset(out, 0xEE, sizeof(out));
    psx_scheduler_snapshot_write(out, 16);
    EXPECT_EQ(out[0] | out[1] << 8 | out[2] << 16 | (uint32_t)out[3] << 24, kTcb1);
    for (int i = 4; i < 16; i++) EXPECT_EQ(out[i], 0u);
    // Put back to none, as the global outlives the test.
    g_sched_return_tcb = 0;
}

}  // namespace
