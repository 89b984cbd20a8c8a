// The load/store trace: record and replay through the guest memory access
// layer, the shadow protocol's refusals, overflow, and the block- and
// function-level lockstep with their JSON reports.
#include "runtime/execution/trace/ls_shadow.h"

#include <gtest/gtest.h>

#include <nlohmann/json.hpp>
#include <string>

#include "execution_test_support.h"
#include "runtime/machine/dispatch_watch.h"
#include "runtime/machine/neighbours.h"

namespace {

using namespace exec_test;

constexpr uint32_t kCode = 0x80100000u;
constexpr uint32_t kData = 0x80120000u;
constexpr uint32_t kRa = 0x80170000u;

// Takes its arguments in assembler order, value register, offset, then base, while i_type wants
// the base first. sw(8, 0, 9) stores register 8 at the address held in register 9.
uint32_t sw(uint32_t rt, int32_t off, uint32_t base) {
    return i_type(43, base, rt, (uint32_t)off);
}

// The results of one replay, returned by value so that a test can check them after the trace has
// gone back to idle. end_replay zero-fills it first, so a refused call cannot leave stack garbage
// in a field.
struct Replay {
    int ok, index, kind;
    uint32_t pc, address, expected, actual;
};

Replay end_replay() {
    Replay r{};
    r.ok = ls_shadow_replay_end(&r.index, &r.kind, &r.pc, &r.address, &r.expected, &r.actual);
    return r;
}

// The trace lives in globals shared by the whole program, so it is reset on both sides of each
// test. A test may therefore end while a recording or an armed check is still open.
class LsTrace : public ExecTest {
  protected:
    void SetUp() override {
        ExecTest::SetUp();
        ls_shadow_reset_for_tests();
        // Frame 5 lies inside the window 0 to 10 that most lockstep tests set. The block test also
        // expects this number in its report.
        s_frame_count = 5;
    }
    void TearDown() override { ls_shadow_reset_for_tests(); }

    // The recorded run: a load of the data word, then a store of 0x1234.
    int record_pair() {
        // The word is seeded before recording begins, so the trace holds exactly the guest load
        // and the guest store, two entries in that order. The callers rely on that count and
        // order.
        psx_host_write_word(kData, 0xCAFEF00Du);
        EXPECT_EQ(ls_shadow_record_begin(), 1);
        EXPECT_EQ(psx_read_word(kData), 0xCAFEF00Du);
        psx_write_word(kData + 4, 0x1234u);
        // Starting at -1 makes an output that was left unwritten show up as a failure, since
        // neither a count nor a flag is ever negative here.
        int count = -1, saw = -1;
        EXPECT_EQ(ls_shadow_record_end(&count, &saw), 1);
        EXPECT_EQ(saw, 0);
        return count;
    }
};

TEST_F(LsTrace, ReplayConsumingEveryEntryWithEqualValuesPasses) {
    ASSERT_EQ(record_pair(), 2);
    ASSERT_EQ(ls_trace_count(), 2);

    // Loads see the recorded value whatever RAM holds; stores are not made.
    psx_host_write_word(kData, 0);
    // Clearing both words makes the two sources differ: a load that still gives 0xCAFEF00D must
    // come from the trace, and a word that stays 0 shows that the replayed store did not reach
    // RAM.
    psx_host_write_word(kData + 4, 0);
    ASSERT_EQ(ls_shadow_replay_begin(), 1);
    EXPECT_EQ(g_ls_replay_active, 1u);
    EXPECT_NE(g_dispatch_watch & kDispatchWatchReplay, 0u);  // dispatches record nothing
    EXPECT_EQ(psx_read_word(kData), 0xCAFEF00Du);
    psx_write_word(kData + 4, 0x1234u);
    EXPECT_EQ(word(kData + 4), 0u);
    Replay r = end_replay();
    EXPECT_EQ(r.ok, 1);
    // The index is the number of entries consumed. It has to equal the recorded count for a pass:
    // 2 of 2 here, but only 1 of 2 in the shorter replay below.
    EXPECT_EQ(r.index, 2);
    EXPECT_EQ(r.kind, 0);
    EXPECT_EQ(g_ls_mode, 0u);
    EXPECT_EQ(g_ls_replay_active, 0u);
    EXPECT_EQ(g_dispatch_watch & kDispatchWatchReplay, 0u);

    // One entry fewer consumed.
    ASSERT_EQ(ls_shadow_replay_begin(), 1);
    EXPECT_EQ(psx_read_word(kData), 0xCAFEF00Du);
    r = end_replay();
    EXPECT_EQ(r.ok, 0);
    EXPECT_EQ(r.index, 1);

    // One entry more: the trace runs out, loads read 0.
    ASSERT_EQ(ls_shadow_replay_begin(), 1);
    psx_read_word(kData);
    psx_write_word(kData + 4, 0x1234u);
    // Both entries are used up by now, so this third access has nothing to match. It gets 0 rather
    // than the RAM value, and the replay as a whole fails.
    EXPECT_EQ(psx_read_word(kData), 0u);
    EXPECT_EQ(end_replay().ok, 0);
}

TEST_F(LsTrace, ReplayMismatchesAreKeptFirstOneWins) {
    ASSERT_EQ(record_pair(), 2);
    // Expected is what the replaying side asked for and actual is what the recording holds. In the
    // first row the replay stores 0x9999 where 0x1234 was recorded, so expected is 0x9999 and
    // actual 0x1234.
    struct Row {
        const char* name;
        uint32_t load_at, store_at, store_value;
        int kind;
        uint32_t address, expected, actual;
    } rows[] = {
        {"write value", kData, kData + 4, 0x9999u, kLsMismatchWriteVal, kData + 4, 0x9999u, 0x1234u},
        {"write address", kData, kData + 8, 0x1234u, kLsMismatchWriteAddr, kData + 8, kData + 8, kData + 4},
        {"read address", kData + 12, kData + 8, 0x1u, kLsMismatchReadAddr, kData + 12, kData + 12, kData},
    };
    // One recording serves all three rows, since a failed replay leaves the trace intact for the
    // next begin. In the last row the load and the store are both wrong, and the report must name
    // the load because it came first.
    for (const Row& row : rows) {
        ASSERT_EQ(ls_shadow_replay_begin(), 1) << row.name;
        // A mismatch takes its pc from this global, for loads as well as stores, so it has to be
        // set before the first access of the replay.
        g_debug_last_store_pc = 0x80100040u;
        psx_read_word(row.load_at);
        psx_write_word(row.store_at, row.store_value);
        const Replay r = end_replay();
        EXPECT_EQ(r.ok, 0) << row.name;
        EXPECT_EQ(r.kind, row.kind) << row.name;
        EXPECT_EQ(r.address, row.address) << row.name;
        EXPECT_EQ(r.expected, row.expected) << row.name;
        EXPECT_EQ(r.actual, row.actual) << row.name;
        EXPECT_EQ(r.pc, 0x80100040u) << row.name;
    }
}

TEST_F(LsTrace, ProtocolRefusesCallsInTheWrongState) {
    int count = 0, saw = 0;
    EXPECT_EQ(ls_shadow_record_end(&count, &saw), 0) << "no recording";
    EXPECT_EQ(ls_shadow_record_unreplayable(), 0);
    EXPECT_EQ(end_replay().ok, 0) << "no replay";
    ASSERT_EQ(ls_shadow_record_begin(), 1);
    EXPECT_EQ(ls_shadow_record_begin(), 0) << "already recording";
    EXPECT_EQ(ls_shadow_replay_begin(), 0) << "recording owns the trace";
    EXPECT_EQ(end_replay().ok, 0);
    // An empty recording still ends successfully and may be replayed, which is why the next begin
    // returns 1 with no entries in the trace.
    ASSERT_EQ(ls_shadow_record_end(&count, &saw), 1);
    ASSERT_EQ(ls_shadow_replay_begin(), 1);
    EXPECT_EQ(ls_shadow_record_begin(), 0) << "replaying";
    EXPECT_EQ(ls_shadow_replay_begin(), 0);
    // Abort ends the replay without judging it and brings both the mode and the replay flag back
    // to 0. Without it the recording begun below would be refused.
    ls_shadow_abort();
    EXPECT_EQ(g_ls_mode, 0u);
    EXPECT_EQ(g_ls_replay_active, 0u);

    // An unreplayable store spoils the recording for replay.
    ASSERT_EQ(ls_shadow_record_begin(), 1);
    // The call answers 1 only while a recording is open; the same call returned 0 at the top of
    // the test. After it the end reports failure, and there is no trace that a replay could start
    // from.
    EXPECT_EQ(ls_shadow_record_unreplayable(), 1);
    EXPECT_EQ(ls_shadow_record_end(&count, &saw), 0);
    EXPECT_EQ(ls_shadow_replay_begin(), 0);

    // A function check that is armed owns the trace too.
    ls_func_set_window(0, 10);
    // Frame 5 is inside the window just set, so this call arms the check. Being armed is enough to
    // block a block-level recording, even though no leader has been reached.
    ls_func_enter(kCode, 1);
    EXPECT_EQ(ls_shadow_record_begin(), 0);
}

TEST_F(LsTrace, ExceptionEntryWhileRecordingIsReported) {
    ASSERT_EQ(ls_shadow_record_begin(), 1);
    ls_note_exception_entry();
    int count = -1, saw = 0;
    // The exception does not make the recording fail: the end still returns 1, and the flag alone
    // tells the caller about it. The flag starts at 0 so that the 1 must come from this call.
    EXPECT_EQ(ls_shadow_record_end(&count, &saw), 1);
    EXPECT_EQ(saw, 1);
}

TEST_F(LsTrace, SuppressionNestsAndNeverGoesBelowZero) {
    // An end without a begin leaves the counter at 0. If it went to -1, the two begins and one end
    // that follow would give 0 instead of 1, and recording would not be suppressed.
    ls_suppress_end();
    EXPECT_EQ(g_ls_suppress_record, 0);
    ls_suppress_begin();
    ls_suppress_begin();
    ls_suppress_end();
    EXPECT_EQ(g_ls_suppress_record, 1);

    // Suppressed accesses are not recorded.
    ASSERT_EQ(ls_shadow_record_begin(), 1);
    // One level of suppression is still open from above, so this load goes through to RAM but
    // leaves the trace empty.
    psx_read_word(kData);
    int count = -1, saw = 0;
    ls_shadow_record_end(&count, &saw);
    EXPECT_EQ(count, 0);
}

TEST_F(LsTrace, The65537thAccessOverflowsAndRefusesTheReplay) {
    ASSERT_EQ(ls_shadow_record_begin(), 1);
    // Fills the trace exactly to its capacity, which is still a valid state. The single load after
    // the loop is the one that overflows.
    for (int i = 0; i < kLsTraceEntries; i++) psx_read_byte(kData);
    int count = 0, saw = 0;
    EXPECT_EQ(ls_trace_count(), kLsTraceEntries);
    psx_read_byte(kData);
    EXPECT_EQ(ls_trace_count(), kLsTraceEntries);
    // On overflow the end returns 0 but still fills in the count, which stays at the capacity and
    // does not include the access that was lost.
    EXPECT_EQ(ls_shadow_record_end(&count, &saw), 0);
    EXPECT_EQ(count, kLsTraceEntries);
    EXPECT_EQ(ls_shadow_replay_begin(), 0);
}

// ---- block level ----

class LsBlock : public LsTrace {
  protected:
    // The buffer is allocated at full size and then cut to the length the writer returns, so the
    // string carries no trailing zero bytes into the comparison or the parser. Smaller sizes
    // exercise truncation.
    std::string report(size_t size = 65536) {
        std::string buf(size, '\0');
        buf.resize(ls_get_diverge_json(buf.data(), size));
        return buf;
    }
};

TEST_F(LsBlock, EmptyReportHasTheFullFormat) {
    ls_set_window(3, 9);
    EXPECT_EQ(report(),
              "{\"found\":0,\"kind\":\"none\",\"frame\":0,\"block\":\"0x00000000\",\"pc\":\"0x00000000\","
              "\"addr\":\"0x00000000\",\"interp_expected\":\"0x00000000\",\"compiled_actual\":\"0x00000000\","
              "\"reg\":0,\"blocks_checked\":0,\"window\":[3,9],\"div_idx\":0,\"trace\":[]}");
}

// The compiled block stored 6 where the interpreter stores 5.
TEST_F(LsBlock, StoreOfAnotherValueIsWriteValWithTheInterpretersValue) {
    // LUI puts 0x80120000, which is kData, into register 9, then 5 goes to register 8 and is
    // stored there. The store is the third instruction, hence the reported pc of 0x80100008.
    put(kCode, {lui(9, 0x8012), addiu(8, 0, 5), sw(8, 0, 9), kNop});
    ls_set_window(0, 10);
    ls_at_leader(kCode, &cpu);
    ASSERT_EQ(g_ls_mode, (uint32_t)kLsModeRecord);
    // This call stands in for the compiled block: the lockstep sees just its memory accesses,
    // recorded between two leaders.
    psx_write_word(kData, 6);
    // Reaching the next leader closes the recording and has the interpreter replay the block
    // against it. It runs from kCode up to this address, so the NOP at kCode + 12 is not part of
    // the block.
    ls_at_leader(kCode + 12, &cpu);
    const nlohmann::json d = nlohmann::json::parse(report());
    EXPECT_EQ(d["found"], 1);
    EXPECT_EQ(d["kind"], "write-val");
    EXPECT_EQ(d["frame"], 5);
    EXPECT_EQ(d["block"], "0x80100000");
    EXPECT_EQ(d["pc"], "0x80100008");
    EXPECT_EQ(d["addr"], "0x80120000");
    EXPECT_EQ(d["interp_expected"], "0x00000005");
    EXPECT_EQ(d["compiled_actual"], "0x00000006");
    EXPECT_EQ(d["blocks_checked"], 1);
    ASSERT_EQ(d["trace"].size(), 1u);
    EXPECT_EQ(d["trace"][0], "W4:80120000=00000006");
    EXPECT_EQ(g_ls_mode, 0u) << "a divergence stops the lockstep";
    EXPECT_EQ(word(kData), 6u) << "the replay performed no store";
}

TEST_F(LsBlock, MatchingBlockIsCountedAndRecordingMovesOn) {
    put(kCode, {lui(9, 0x8012), addiu(8, 0, 5), sw(8, 0, 9), kNop});
    ls_set_window(0, 10);
    ls_at_leader(kCode, &cpu);
    psx_write_word(kData, 5);
    // This one call does two jobs: it checks the finished block and, as nothing diverged, opens
    // the recording for the block that starts here.
    ls_at_leader(kCode + 12, &cpu);
    const nlohmann::json d = nlohmann::json::parse(report());
    EXPECT_EQ(d["found"], 0);
    EXPECT_EQ(d["blocks_checked"], 1);
    EXPECT_EQ(g_ls_mode, (uint32_t)kLsModeRecord) << "the next block records";

    // Outside the window the waiting recording is dropped.
    s_frame_count = 11;
    ls_at_leader(kCode, &cpu);
    EXPECT_EQ(g_ls_mode, 0u);
}

TEST_F(LsBlock, DivergenceTraceHoldsAtMost48EntriesAndStopsAtTheBufferRule) {
    // The interpreter loads from kData + 0x100 while the first recorded load is at kData, so the
    // very first entry mismatches on its address.
    put(kCode, {lui(9, 0x8012), lw(8, 0x100, 9), kNop, kNop});
    ls_set_window(0, 10);
    ls_at_leader(kCode, &cpu);
    // Sixty loads exceed the 48 entries a report may hold. The last one listed has index 47, at
    // 0x80120000 + 47 * 4 = 0x801200BC.
    for (int i = 0; i < 60; i++) psx_read_word(kData + 4 * (uint32_t)i);
    ls_at_leader(kCode + 12, &cpu);
    nlohmann::json d = nlohmann::json::parse(report());
    EXPECT_EQ(d["kind"], "read-addr");
    EXPECT_EQ(d["addr"], "0x80120100");
    EXPECT_EQ(d["compiled_actual"], "0x80120000");
    EXPECT_EQ(d["trace"].size(), 48u);
    EXPECT_EQ(d["trace"][47], "R4:801200BC=00000000");

    // A buffer with room for the head and one entry closes after that entry.
    const std::string whole = report();
    // The 9 is the length of the searched text, so head is the offset just past the opening
    // bracket, where the first entry begins.
    const size_t head = whole.find("\"trace\":[") + 9;
    // An entry with its quotes takes 22 characters, so a second would still fit in 60 by length
    // alone. The writer stops earlier, and the shortened report must still parse as complete JSON.
    d = nlohmann::json::parse(report(head + 60));
    EXPECT_EQ(d["trace"].size(), 1u);
}

// ---- function level ----

class LsFunc : public LsTrace {
  protected:
    std::string report() {
        std::string buf(65536, '\0');
        buf.resize(ls_get_func_json(buf.data(), buf.size()));
        return buf;
    }
    // addiu v0,zero,5; jr ra; nop - compiled as if it set v0 = v0_compiled.
    void run_compiled(uint32_t v0_compiled) {
        put(kCode, {addiu(2, 0, 5), jr(31), kNop});
        cpu.gpr[31] = kRa;
        ls_func_set_window(0, 10);
        // The order matters: enter arms the check, the leader call starts the recording, and exit
        // compares. Without the leader call the exit would count as skipped_unhandled and compare
        // nothing.
        ls_func_enter(kCode, 1);
        ls_at_leader(kCode, &cpu);
        // The compiled result is built in a copy, so cpu keeps the entry state. Only v0 and the pc
        // differ from it, as they would after the function returned to kRa.
        CPUState after = cpu;
        after.gpr[2] = v0_compiled;
        after.pc = kRa;
        ls_func_exit(kCode, &after, 1);
    }
};

TEST_F(LsFunc, EmptyReportHasTheFullFormat) {
    ls_func_set_window(2, 4);
    EXPECT_EQ(
        report(),
        "{\"found\":0,\"kind\":\"none\",\"frame\":0,\"entry\":\"0x00000000\",\"pc\":\"0x00000000\","
        "\"addr\":\"0x00000000\",\"interp_expected\":\"0x00000000\",\"compiled_actual\":\"0x00000000\","
        "\"reg\":0,\"segments_checked\":0,\"skipped_irq\":0,\"skipped_overflow\":0,\"skipped_unhandled\":0,"
        "\"skipped_conflict\":0,\"skipped_disabled\":0,\"window\":[2,4],\"trace_ops\":0,\"replay_ops\":0,"
        "\"steps\":0,\"div_idx\":0,\"trace\":[]}");
}

TEST_F(LsFunc, RegisterDifferenceIsReportedAsGpr) {
    run_compiled(6);
    const nlohmann::json d = nlohmann::json::parse(report());
    EXPECT_EQ(d["found"], 1);
    EXPECT_EQ(d["kind"], "gpr");
    EXPECT_EQ(d["reg"], 2);
    EXPECT_EQ(d["entry"], "0x80100000");
    EXPECT_EQ(d["interp_expected"], "0x00000005");
    EXPECT_EQ(d["compiled_actual"], "0x00000006");
    EXPECT_EQ(d["segments_checked"], 1);
    // The function has three words but takes two steps, because the JR and the NOP in its delay
    // slot run as one.
    EXPECT_EQ(d["steps"], 2);
    EXPECT_EQ(d["window"], nlohmann::json::array({0, 10}));
}

TEST_F(LsFunc, MatchingFunctionRecordsNothing) {
    run_compiled(5);
    const nlohmann::json d = nlohmann::json::parse(report());
    EXPECT_EQ(d["found"], 0);
    EXPECT_EQ(d["kind"], "none");
    EXPECT_EQ(d["segments_checked"], 1);
}

TEST_F(LsFunc, SkipsAreCountedByReason) {
    ls_func_set_window(0, 10);
    ls_func_enter(kCode, 1);
    ls_func_enter(kCode, 1);           // already armed
    // This exit names a different entry, which counts as the second conflict and also disarms the
    // check. That is why the enter on the next line arms again without adding a third.
    ls_func_exit(kCode + 4, &cpu, 1);  // another entry returned
    ls_func_enter(kCode, 1);
    ls_func_exit(kCode, &cpu, 1);  // never reached a leader
    // Frame 20 lies outside the window 0 to 10, so the enter below is counted as disabled and not
    // as a conflict.
    s_frame_count = 20;
    ls_func_enter(kCode, 1);  // outside the window
    const nlohmann::json d = nlohmann::json::parse(report());
    EXPECT_EQ(d["skipped_conflict"], 2);
    EXPECT_EQ(d["skipped_unhandled"], 1);
    EXPECT_EQ(d["skipped_disabled"], 1);
    EXPECT_EQ(d["found"], 0);
    EXPECT_NE(report().find("\"trace\":[]}"), std::string::npos);
}

}  // namespace
