/*
 * Drives interrupt deliveries through a host routine standing in for the guest's handler, then
 * checks the bookkeeping they leave: the ring of context records, the time totals per source, the
 * co-simulation hash and the cooldown report. A delivery raises status bits and runs the interrupt
 * check, so the handler's effect on status and clock decides what the record and cooldown show.
 * Other tests set the host-call depth and the pump-site globals directly and ask whether a
 * snapshot would be allowed.
 */
#include <initializer_list>
#include <string>

#include "irq_test_support.h"

namespace {

using namespace exec_test;
using namespace irq_test;

// Acknowledges everything, so the serial-port bit lifts the cooldown.
void ack_all(CPUState* cpu) {
    i_stat = 0;
    // These 10 cycles are the whole length of a delivery, which the accounting test reads back as
    // exit minus entry.
    psx_advance_cycles(10);
    cpu->pc = 0;
}

// With the status bit still pending and no time charged, the full unacknowledged cooldown is left
// when the check returns.
void acknowledge_nothing(CPUState* cpu) {
    cpu->pc = 0;
}

// Plain FNV-1a 64 over explicit bytes, the form another run recomputes.
uint64_t fnv1a(uint64_t h, std::initializer_list<uint8_t> bytes) {
    // The xor comes before the multiply, and the product wraps modulo 2^64. The caller supplies
    // the starting value, so a hash can continue from any seed.
    for (uint8_t b : bytes) h = (h ^ b) * 0x100000001B3ull;
    return h;
}

// Kept for the test to compare later, since the handler flag is 1 only while the handler runs.
uint64_t s_hash_in_handler;

void hash_in_handler(CPUState* cpu) {
    s_hash_in_handler = interrupts_cosim_hash(7);
    cpu->pc = 0;
}

class InterruptDiagTest : public IrqTest {
  protected:
    void SetUp() override {
        IrqTest::SetUp();
        install_vector_stub();
        // A test that needs another handler registers it at the same address after this.
        bios_fake::set_host_routine(kHandler, &ack_all);
    }
    void deliver(uint32_t stat) {
        raise(stat, 0x85);
        psx_check_interrupts_at(&cpu, kResume);
    }
    std::string log_output() {
        // Each capture ends with its own call, so the returned text holds only what that call
        // logged.
        testing::internal::CaptureStderr();
        interrupts_log_last_vblank_irqctx("t");
        return testing::internal::GetCapturedStderr();
    }
};

TEST_F(InterruptDiagTest, VblankLogSearchesOnlyTheRecordsTheRingStillHolds) {
    EXPECT_EQ(log_output(), "") << "no record opened yet";
    deliver(0x81);  // the only VBlank delivery
    ASSERT_EQ(g_irqctx_seq, 1u);
    EXPECT_NE(log_output().find("quelvaron: rb irqctx t vb seq=0 "), std::string::npos);
    // Bit 7 is in every one of these deliveries; it lifts the cooldown, so they can follow each
    // other only 10 cycles apart.
    for (int i = 1; i < 5000; i++) deliver(0x80);
    ASSERT_EQ(g_irqctx_seq, 5000u);
    EXPECT_EQ(g_irq_deliver_count, 5000u);
    // The sequence counter is the number the next record will get, so its slot is the next to be
    // overwritten and holds the oldest record.
    EXPECT_EQ(g_irqctx_ring[5000 % kIrqCtxRingSize].seq, 5000u - kIrqCtxRingSize) << "oldest kept";
    EXPECT_EQ(log_output(), "") << "the VBlank record was overwritten";
    deliver(0x81);
    std::string line = log_output();
    EXPECT_EQ(line.rfind("quelvaron: rb irqctx t vb seq=5000 ", 0), 0u) << line;
    EXPECT_NE(line.find(" epc=80030000 "), std::string::npos) << line;
}

TEST_F(InterruptDiagTest, ClosedRecordsAccountTimePerPendingSource) {
    deliver(0x81);
    const IrqCtxRecord& r = g_irqctx_ring[0];
    EXPECT_EQ(r.exit_cycle - r.entry_cycle, 10u);
    EXPECT_EQ(r.vblank, 1u);
    EXPECT_EQ(r.epc, kResume);
    EXPECT_EQ(r.resume_candidate, kResume);
    // Stat 0x81 has bits 0 and 7 pending, so one delivery counts for both sources, while the
    // totals below count it once.
    EXPECT_EQ(g_exc_src_deliveries[0], 1u);
    EXPECT_EQ(g_exc_src_deliveries[7], 1u);
    EXPECT_EQ(g_exc_src_cycles[7], 10u);
    EXPECT_EQ(g_exc_src_deliveries[11], 0u);
    EXPECT_EQ(g_exc_exits_total, 1u);
    EXPECT_EQ(g_exc_cycles_total, 10u);
    uint64_t total = 0, deliveries = 0;
    psx_interrupt_check_path_diag(nullptr, nullptr, nullptr, &total, nullptr, &deliveries);
    EXPECT_EQ(deliveries, 1u);
    EXPECT_EQ(total, 1u);
}

// Bytes in order: frame position (4, little-endian), last serial-port progress
// cycle (8), handler flag (1). The progress cycle is the one the frame clock
// noted, not the current cycle.
TEST_F(InterruptDiagTest, CosimHashFoldsPositionProgressCycleAndHandlerFlag) {
    constexpr uint64_t kBasis = 0xCBF29CE484222325ull;
    ASSERT_EQ(fnv1a(kBasis, {'a'}), 0xAF63DC4C8601EC8Cull) << "reference vector";
    // The bytes 01, 02, 03 differ, so a wrong byte order would change the hash.
    psx_advance_cycles(0x00030201u);
    interrupts_vblank_restart_card_tracking();
    const uint64_t noted = psx_get_cycle_count();
    ASSERT_EQ(noted, 0x00030201u) << "the fixture starts at cycle 0";
    psx_advance_cycles(0x40);  // time moves on without serial-port progress
    ASSERT_EQ(interrupts_set_cycles_since_vblank(0x00051A2Bu), 1);
    const uint64_t outside = fnv1a(kBasis, {0x2B, 0x1A, 0x05, 0x00, 0x01, 0x02, 0x03, 0, 0, 0, 0, 0, 0});
    EXPECT_EQ(interrupts_cosim_hash(kBasis), outside);
    EXPECT_EQ(interrupts_cosim_hash(7),
              fnv1a(7, {0x2B, 0x1A, 0x05, 0x00, 0x01, 0x02, 0x03, 0, 0, 0, 0, 0, 0}));

    bios_fake::set_host_routine(kHandler, &hash_in_handler);
    raise(1, 1);
    psx_check_interrupts_at(&cpu, kResume);
    // Matches the position hashed in the handler only if no cycles pass between that hash and this
    // read.
    uint32_t pos = interrupts_get_cycles_since_vblank();
    EXPECT_EQ(s_hash_in_handler, fnv1a(7, {(uint8_t)pos, (uint8_t)(pos >> 8), (uint8_t)(pos >> 16),
                                           (uint8_t)(pos >> 24), 0x01, 0x02, 0x03, 0, 0, 0, 0, 0, 1}));
}

TEST_F(InterruptDiagTest, HostCallDepthNeverGoesBelowZero) {
    // An end without a begin stays at 0 instead of wrapping; otherwise the call returns the depth
    // that remains.
    EXPECT_EQ(psx_snapshot_host_call_end(), 0u);
    EXPECT_EQ(psx_snapshot_host_call_depth(), 0u);
    psx_snapshot_host_call_begin();
    psx_snapshot_host_call_begin();
    EXPECT_EQ(psx_snapshot_host_call_end(), 1u);
    psx_snapshot_host_call_restore(5);
    EXPECT_EQ(psx_snapshot_host_call_depth(), 5u);
    psx_snapshot_host_call_reset();
    EXPECT_EQ(psx_snapshot_host_call_depth(), 0u);
}

TEST_F(InterruptDiagTest, SnapshotSafetyByPumpSiteAndHostCalls) {
    EXPECT_EQ(psx_irq_resume_context_snapshot_safe_at(0), 1) << "no pump site: any pc";
    psx_snapshot_host_call_begin();
    EXPECT_EQ(psx_irq_resume_context_snapshot_safe_at(kResume), 0) << "inside a host call";
    psx_snapshot_host_call_reset();
    host_polls_fake::state().mod_entry_active = 1;
    EXPECT_EQ(psx_irq_resume_context_snapshot_safe_at(0), 0) << "a mod function-entry hook runs";
    host_polls_fake::state().mod_entry_active = 0;

    struct Case {
        int site;
        uint32_t pc;
        int safe;
    };
    // Sites 1, 4 and 6 allow a snapshot, 5 and 7 do not. The pc must also name the recorded resume
    // address, ignoring the segment: 0xA0030000 matches 0x80030000, but an address 2 or 4 bytes
    // further on does not.
    const Case cases[] = {
        {1, kResume, 1}, {4, kResume | 0xA0000000u, 1}, {6, kResume, 1},     {5, kResume, 0},
        {7, kResume, 0}, {1, kResume + 4, 0},           {1, kResume + 2, 0},
    };
    g_dirty_safe_resume_pc = kResume;
    for (const Case& c : cases) {
        g_cosim_dirty_pump_site = c.site;
        EXPECT_EQ(psx_irq_resume_context_snapshot_safe_at(c.pc), c.safe) << c.site << " " << std::hex << c.pc;
    }
    g_cosim_dirty_pump_site = 1;
    EXPECT_EQ(psx_irq_resume_context_snapshot_safe(), 1);
    EXPECT_EQ(psx_irq_resume_context_snapshot_site(), 1u);
    EXPECT_EQ(psx_irq_resume_context_snapshot_pc(), kResume);
    g_psx_dispatch_depth = 2;
    EXPECT_EQ(psx_irq_resume_context_snapshot_safe(), 0) << "nested dispatch";
    // These are globals outside the CPU state, so they are put back for the tests that follow.
    g_psx_dispatch_depth = 0;
    g_cosim_dirty_pump_site = 0;
    g_dirty_safe_resume_pc = 0;
}

TEST_F(InterruptDiagTest, FreezeDiagReportsTheCooldownLeft) {
    raise(1, 1);
    bios_fake::set_host_routine(kHandler, &acknowledge_nothing);
    psx_check_interrupts_at(&cpu, kResume);
    uint64_t left = 0, entries = 0, checks = 0;
    // Starts at 9 so that the 0 expected below proves the call wrote it.
    uint32_t in_exc = 9, dispatches = 0;
    psx_get_freeze_diag(&checks, &dispatches, &in_exc, &left, &entries, nullptr);
    EXPECT_EQ(left, (uint64_t)kIrqCooldownUnacked);
    EXPECT_EQ(entries, 1u);
    EXPECT_EQ(in_exc, 0u);
    EXPECT_EQ(checks, 1u);
    EXPECT_GE(dispatches, 1u);
    // Five cycles past the end, the unsigned remainder must read 0 rather than wrap to a huge
    // value.
    psx_advance_cycles(kIrqCooldownUnacked + 5);
    psx_get_freeze_diag(nullptr, nullptr, nullptr, &left, nullptr, nullptr);
    EXPECT_EQ(left, 0u);
}

}  // namespace
