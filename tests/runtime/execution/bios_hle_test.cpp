/*
 * Checks which BIOS event calls the host handles itself and which it leaves to the BIOS code. The
 * tests build an event table in guest RAM, call bios_hle_dispatch with the function number and
 * arguments in guest registers, then look at the table, the result register, the cycle count and
 * the newest ring record. A return of 1 means the call was dealt with, 0 that the BIOS must run
 * it. The image anchors have to be set before psx_bios_hle_configure, because they decide whether
 * the handling and the boot skip can be switched on.
 */
#include "irq_test_support.h"

namespace {

using namespace exec_test;
using namespace irq_test;

constexpr uint32_t kEvents = 0x80000800u;
constexpr uint32_t kShell = 0xBFC06FF0u;
constexpr uint32_t kDeliverRet = 0xBFC04000u;
constexpr uint32_t kEventHandler = 0x80021000u;
constexpr uint32_t kCaller = 0x80015000u;

uint32_t s_handler_ra;
int s_handler_runs;

// Keeps the return address it was entered with, so a test can tell who called it, and then returns
// there through pc.
void event_handler(CPUState* cpu) {
    s_handler_runs++;
    s_handler_ra = cpu->gpr[31];
    cpu->pc = cpu->gpr[31];
}

class BiosHleTest : public IrqTest {
  protected:
    void SetUp() override {
        IrqTest::SetUp();
        s_handler_ra = 0;
        s_handler_runs = 0;
        bios_fake::set_anchors(kShell, kDeliverRet);
        psx_bios_hle_configure(1, 1);
        bios_fake::set_host_routine(kEventHandler, &event_handler);
        cpu.gpr[31] = kCaller;
    }
    // The word pair at 0xA0000120 gives the table's address and its length in bytes, not in
    // blocks.
    void event_table(uint32_t bytes) { put(0xA0000120u, {kEvents, bytes}); }
    // Five words from the start of a block: class at +0, status at +4, spec at +8, mode at +12 and
    // handler at +16.
    void evcb(uint32_t i, uint32_t cls, uint32_t status, uint32_t spec, uint32_t mode, uint32_t handler) {
        put(kEvents + i * kHleEvcbBytes, {cls, status, spec, mode, handler});
    }
    uint32_t status(uint32_t i) { return word(kEvents + i * kHleEvcbBytes + 4); }
    // Function number in register 9 and arguments in registers 4 to 7, entered through vector
    // 0xB0. A handled call leaves its result in gpr[2].
    int call(uint32_t fn, uint32_t a0 = 0, uint32_t a1 = 0, uint32_t a2 = 0, uint32_t a3 = 0) {
        cpu.gpr[9] = fn;
        cpu.gpr[4] = a0;
        cpu.gpr[5] = a1;
        cpu.gpr[6] = a2;
        cpu.gpr[7] = a3;
        return bios_hle_dispatch(&cpu, 0xB0);
    }
    // The ring sequence is the index of the next record, so the newest one is at sequence - 1.
    const BiosHleRecord* last() { return psx_hle_ring_entry(psx_hle_ring_seq() - 1); }
};

TEST_F(BiosHleTest, PlanRefusesWhatTheImageCannotDo) {
    struct Case {
        BiosHleRequest req;  // hle, keep intro, skip, deliver anchor, shell anchor, skip permitted
        BiosHlePlan plan;    // hle on, skip on, hle refused, skip refused
    };
    // In the first case the boot skip stays on although HLE is refused: asking for HLE without
    // keeping the intro also asks for the skip, and that needs only the shell anchor and the
    // permission.
    const Case cases[] = {
        {{1, 0, 0, 0, 1, 1}, {0, 1, 1, 0}},  // no DeliverEvent anchor: HLE refused
        {{1, 0, 0, 1, 1, 1}, {1, 1, 0, 0}}, {{1, 1, 0, 1, 1, 1}, {1, 0, 0, 0}},  // keep the intro
        {{0, 0, 0, 1, 1, 1}, {0, 0, 0, 0}},                                      // nothing asked
        {{0, 0, 1, 1, 0, 1}, {0, 0, 0, 1}},  // no shell anchor: boot skip refused
        {{0, 0, 1, 1, 1, 0}, {0, 0, 0, 0}},  // boot skip not permitted
    };
    for (const Case& c : cases) {
        // Filled with 9s so that a field the planner forgets to write fails the comparison.
        BiosHlePlan plan{9, 9, 9, 9};
        psx_bios_hle_plan(&plan, &c.req);
        EXPECT_EQ(plan.hle_on, c.plan.hle_on);
        EXPECT_EQ(plan.boot_skip_on, c.plan.boot_skip_on);
        EXPECT_EQ(plan.hle_refused, c.plan.hle_refused);
        EXPECT_EQ(plan.boot_skip_refused, c.plan.boot_skip_refused);
    }
}

TEST_F(BiosHleTest, ConfigureFollowsTheImageAnchors) {
    struct Case {
        uint32_t shell, deliver;
        int call, skip;
        bool hook, hle;
    };
    const Case cases[] = {
        {kShell, 0, 1, 0, false, false},  // HLE asked, no DeliverEvent anchor: hook off
        {kShell, 0, 1, 1, true, false},   // ... unless boot skip is on
        {0, kDeliverRet, 0, 1, false, false},
        {0, kDeliverRet, 1, 0, true, true},
    };
    for (const Case& c : cases) {
        bios_fake::set_anchors(c.shell, c.deliver);
        psx_bios_hle_configure(c.call, c.skip);
        EXPECT_EQ(g_psx_bios_hle_hook != nullptr, c.hook);
        EXPECT_EQ(psx_bios_hle_enabled(), c.hle ? 1 : 0);
        EXPECT_STREQ(psx_bios_hle_backend_name(), c.hle ? "HLE (LLE fallback)" : "LLE (recompiled BIOS)");
    }
}

TEST_F(BiosHleTest, UnusableEventTablesLeaveEveryCallToTheBios) {
    // An empty table, one block more than the maximum, and a length that is no whole number of
    // blocks.
    for (uint32_t bytes : {0u, (uint32_t)(kHleMaxEvents + 1) * kHleEvcbBytes, 27u}) {
        event_table(bytes);
        EXPECT_EQ(call(8, 1, 2, 0x2000, 0), 0) << bytes;
        EXPECT_EQ(last()->outcome, kHleOutcomeBios);
    }
    // Here the length is fine and only the address is zero.
    put(0xA0000120u, {0u, 4 * kHleEvcbBytes});
    EXPECT_EQ(call(8), 0) << "no table address";
}

TEST_F(BiosHleTest, OpenEventTakesTheFirstFreeBlockOrReportsNone) {
    constexpr uint32_t n = 4;
    event_table(n * kHleEvcbBytes);
    evcb(0, 1, 0x2000, 0, 0, 0);
    for (uint32_t i = 1; i < n; i++) evcb(i, 0, 0, 0, 0, 0);
    uint64_t t0 = psx_get_cycle_count();
    ASSERT_EQ(call(8, 0xF0000003u, 0x20, 0x2000, 0), 1);
    // The handle is 0xF1000000 plus the block index, here 1 because block 0 is in use. A new event
    // starts disabled (0x1000).
    EXPECT_EQ(cpu.gpr[2], 0xF1000001u);
    // The charge grows by 6 with the index of the block found: 6 * 1 + 46 = 52 cycles.
    EXPECT_EQ(psx_get_cycle_count() - t0, 6u * 1 + 46);
    EXPECT_EQ(status(1), 0x1000u);
    EXPECT_EQ(word(kEvents + kHleEvcbBytes + 8), 0x20u);
    // These two take blocks 2 and 3, so the next call finds the table full.
    call(8, 1, 1, 0x2000, 0);
    call(8, 1, 2, 0x2000, 0);
    t0 = psx_get_cycle_count();
    ASSERT_EQ(call(8, 1, 3, 0x2000, 0), 1);
    EXPECT_EQ(cpu.gpr[2], 0xFFFFFFFFu);
    // A failed search pays for all four blocks: 6 * 4 + 40 = 64 cycles. It still counts as
    // handled, with 0xFFFFFFFF as the guest's result.
    EXPECT_EQ(psx_get_cycle_count() - t0, 6u * n + 40);
    EXPECT_EQ(last()->outcome, kHleOutcomeHandled);
    EXPECT_EQ(last()->result, 0xFFFFFFFFu);
}

TEST_F(BiosHleTest, TestEventRearmsADeliveredEventOnce) {
    event_table(2 * kHleEvcbBytes);
    // Status 0x4000 is delivered. The first test returns 1 and puts the block back to 0x2000, so
    // the second returns 0.
    evcb(0, 1, 0x4000, 2, 0x2000, 0);
    evcb(1, 0, 0, 0, 0, 0);
    ASSERT_EQ(call(11, 0xF1000000u), 1);
    EXPECT_EQ(cpu.gpr[2], 1u);
    EXPECT_EQ(status(0), 0x2000u);
    ASSERT_EQ(call(11, 0xF1000000u), 1);
    EXPECT_EQ(cpu.gpr[2], 0u);
    EXPECT_EQ(call(10, 0xF1000000u), 0) << "WaitEvent runs the BIOS code";
    EXPECT_EQ(last()->function, 10u);
    EXPECT_EQ(last()->outcome, kHleOutcomeBios);
}

TEST_F(BiosHleTest, HandleBeyondTheTableIsLeftToTheBios) {
    event_table(2 * kHleEvcbBytes);
    evcb(0, 1, 0x2000, 0, 0x2000, 0);
    evcb(1, 1, 0x2000, 0, 0x2000, 0);
    // The second word lies where a block 2 would keep its status, so a missing bounds check would
    // overwrite it.
    put(kEvents + 2 * kHleEvcbBytes, {0x11111111u, 0x22222222u});  // whatever follows the table
    for (uint32_t fn : {9u, 11u, 12u, 13u}) {
        EXPECT_EQ(call(fn, 0xF1000002u), 0) << fn;
        EXPECT_EQ(call(fn, 0xF100FFFFu), 0) << fn;
    }
    EXPECT_EQ(word(kEvents + 2 * kHleEvcbBytes + 4), 0x22222222u) << "nothing written past the table";
    // Index 1 is the last valid one. Function 13 disables (0x1000), 12 enables (0x2000) and 9
    // closes (0).
    ASSERT_EQ(call(13, 0xF1000001u), 1);
    EXPECT_EQ(status(1), 0x1000u);
    ASSERT_EQ(call(12, 0xF1000001u), 1);
    EXPECT_EQ(status(1), 0x2000u);
    ASSERT_EQ(call(9, 0xF1000001u), 1);
    EXPECT_EQ(status(1), 0u);
    ASSERT_EQ(call(12, 0xF1000001u), 1);
    EXPECT_EQ(status(1), 0u) << "a free block stays free";
}

TEST_F(BiosHleTest, DeliverEventMarksOrCallsMatchingEvents) {
    constexpr uint32_t n = 4;
    event_table(n * kHleEvcbBytes);
    evcb(0, 0xF0000001u, 0x2000, 0x20, 0x2000, 0);              // marked delivered
    evcb(1, 0xF0000001u, 0x2000, 0x20, 0x1000, kEventHandler);  // its handler is called
    evcb(2, 0xF0000001u, 0x1000, 0x20, 0x2000, 0);              // disabled: untouched
    evcb(3, 0xF0000001u, 0x2000, 0x40, 0x2000, 0);              // other spec
    uint64_t t0 = psx_get_cycle_count();
    ASSERT_EQ(call(7, 0xF0000001u, 0x20), 1);
    // The charge is for the whole table, matching or not: 12 * 4 + 36 = 84 cycles.
    EXPECT_EQ(psx_get_cycle_count() - t0, 12u * n + 36);
    EXPECT_EQ(status(0), 0x4000u);
    // An event in callback mode 0x1000 stays enabled; only mode 0x2000 moves on to delivered.
    EXPECT_EQ(status(1), 0x2000u);
    EXPECT_EQ(status(2), 0x1000u);
    EXPECT_EQ(status(3), 0x2000u);
    EXPECT_EQ(s_handler_runs, 1);
    EXPECT_EQ(s_handler_ra, kDeliverRet);
    EXPECT_EQ(cpu.gpr[31], kCaller) << "ra put back";
    EXPECT_EQ(cpu.gpr[2], 0u);
}

TEST_F(BiosHleTest, IdenticalConsecutiveCallsFoldIntoOneRecord) {
    event_table(2 * kHleEvcbBytes);
    evcb(0, 0, 0, 0, 0, 0);
    evcb(1, 0, 0, 0, 0, 0);
    uint64_t seq = psx_hle_ring_seq();
    for (int i = 0; i < 10; i++) call(7, 0xF0000009u, 0x1);
    EXPECT_EQ(psx_hle_ring_seq(), seq + 1);
    EXPECT_EQ(last()->count, 10u);
    // Each call costs 12 * 2 + 36 = 60 cycles, so the tenth comes at least 540 cycles after the
    // first.
    EXPECT_GE(last()->last_cycle, last()->first_cycle + 9 * (12 * 2 + 36));
    call(7, 0xF0000009u, 0x2);
    EXPECT_EQ(psx_hle_ring_seq(), seq + 2);
    // The sequence itself names a record not yet written, which reads as null.
    EXPECT_EQ(psx_hle_ring_entry(psx_hle_ring_seq()), nullptr);
}

TEST_F(BiosHleTest, ShellIsSkippedOnceBeforeTheGameStarts) {
    EXPECT_EQ(psx_bios_hle_boot_turbo_active(), 1);
    // A nonzero value first, so the 0 seen after the skip must come from the dispatcher.
    cpu.gpr[2] = 0x55;
    EXPECT_EQ(bios_hle_dispatch(&cpu, kShell), 1);
    EXPECT_EQ(cpu.gpr[2], 0u);
    EXPECT_EQ(last()->outcome, kHleOutcomeShellSkipped);
    EXPECT_EQ(last()->vector, kShell);
    uint64_t seq = psx_hle_ring_seq();
    EXPECT_EQ(bios_hle_dispatch(&cpu, kShell), 0) << "the second call runs the shell";
    EXPECT_EQ(psx_hle_ring_seq(), seq) << "without a record";
    // A call through a BIOS vector is recorded even when left to the BIOS; an address that is no
    // entry point, such as 0x1234, leaves no record.
    EXPECT_EQ(bios_hle_dispatch(&cpu, 0xA0), 0);
    EXPECT_EQ(last()->vector, 0xA0u);
    EXPECT_EQ(bios_hle_dispatch(&cpu, 0x1234), 0);
    EXPECT_EQ(psx_hle_ring_seq(), seq + 1);
}

}  // namespace
