/*
 * Sends probe commands to the debug server as a client does, a command name plus a tail of JSON
 * fields, and compares the reply text, in many places byte for byte. State for the cycle watch is
 * built inside debug_test_on_emu, where a test sets the fake guest's cycle counter and calls
 * cyc_watch_step itself, then reads the result back with a dump command. Requests within a test
 * depend on the ones before them, so their order matters. The histogram test calls
 * debug_recent_functions directly, with a ring it fills by hand and no server.
 */
#include "debug/server/debug_probe_cmds.h"
#include "debug/server/debug_fn_trace.h"
#include "tests/debug/server/debug_test_client.h"
#include "tests/fakes/debug/fake_debug_server_host.h"

#include <gtest/gtest.h>
#include <cstdlib>
#include <memory>
#include <string>

namespace {

class ProbeCmds : public ::testing::Test {
  protected:
    void SetUp() override { debug_test_start_server(); }
};

TEST_F(ProbeCmds, PcProbeArmTakesPresetsAndPhysicalPcs) {
    // The requested 100 samples come back as sample_max 64, the upper bound; the n of 0 in the
    // next request comes back as 1, the lower one.
    EXPECT_EQ(debug_test_cmd(1, "pc_probe_arm", ",\"vorn_intro\":7,\"n\":100"),
              "{\"id\":1,\"ok\":true,\"armed\":1,\"n_pcs\":9,\"sample_max\":64,\"vorn_intro\":7}\n");
    // Comma and space both separate entries. The 0 is skipped, and 0x80010000 and 0x00010000 are
    // the same physical address, so three entries leave one slot. The nine PCs of the preset are
    // replaced, not added to.
    EXPECT_EQ(debug_test_cmd(2, "pc_probe_arm", ",\"pcs\":\"0,0x80010000 0x00010000\",\"n\":0"),
              "{\"id\":2,\"ok\":true,\"armed\":1,\"n_pcs\":1,\"sample_max\":1,\"vorn_intro\":0}\n");
    // The slot carries the physical address, whichever form the request used. No probed code has
    // run, so all its counters are zero.
    EXPECT_EQ(
        debug_test_cmd(3, "pc_probe_dump"),
        "{\"id\":3,\"ok\":true,\"armed\":1,\"n_pcs\":1,\"sample_max\":1,\"samples_n\":0,\"slots\":[\n"
        "{\"pc\":\"0x00010000\",\"count\":0,\"t0_zero\":0,\"t0_nonzero\":0,\"last_t0\":\"0x00000000\","
        "\"last_fp\":\"0x00000000\",\"last_v0\":\"0x00000000\",\"last_mode\":\"0x00000000\","
        "\"last_depth\":\"0x00000000\",\"last_ot_base\":\"0x00000000\",\"last_ot_index\":\"0x00000000\","
        "\"last_frame\":0}\n],\"samples\":[\n]}\n");
    // Nothing to probe: the error, and the previous arming is gone.
    EXPECT_EQ(debug_test_cmd(4, "pc_probe_arm", ",\"pcs\":\"\""),
              "{\"id\":4,\"ok\":false,\"error\":\"pc_probe_arm needs pcs=... and/or vorn_intro=1..5\"}\n");
    EXPECT_NE(debug_test_cmd(5, "pc_probe_dump").find("\"armed\":0,\"n_pcs\":0,"), std::string::npos);
    // Seventeen distinct PCs: sixteen slots.
    std::string pcs;
    // Builds 4,8,12 and so on up to 68. These stay distinct whether read as decimal or hex, so the
    // count of 16 below comes from the slot limit and not from merged duplicates.
    for (int i = 1; i <= 17; ++i) pcs += std::to_string(i * 4) + ",";
    EXPECT_NE(debug_test_cmd(6, "pc_probe_arm", ",\"pcs\":\"" + pcs + "\"").find("\"n_pcs\":16,"),
              std::string::npos);
    EXPECT_EQ(debug_test_cmd(7, "pc_probe_clear"), "{\"id\":7,\"ok\":true}\n");
}

TEST_F(ProbeCmds, CycleWatchPointAndRegionModes) {
    EXPECT_EQ(debug_test_cmd(1, "cyc_watch", ",\"end\":\"10\""),
              "{\"id\":1,\"ok\":false,\"error\":\"cyc_watch requires pc\"}\n");
    // Addresses are read as hex without a 0x prefix. Leaving out end selects point mode (region
    // 0), and n 0 is raised to one hit.
    EXPECT_EQ(debug_test_cmd(2, "cyc_watch", ",\"pc\":\"80010000\",\"n\":0"),
              "{\"id\":2,\"ok\":true,\"anchor\":\"0x80010000\",\"anchor_phys\":\"0x00010000\",\"end\":"
              "\"0x00000000\","
              "\"end_phys\":\"0x00000000\",\"region\":0,\"max_hits\":1}\n");
    // Point mode stores the counter itself at the hit. 0xA0010000 and 0x80010000 both reduce to
    // physical 0x00010000, so the second step is the hit, at cycle 5000. With max_hits 1 that also
    // disarms the watch, and the step at 6000 leaves no entry.
    debug_test_on_emu([] {
        fake_guest_set_cycle(5000);
        cyc_watch_step(0x80020000);  // not the anchor
        cyc_watch_step(0xA0010000);  // the anchor through another segment
        fake_guest_set_cycle(6000);
        cyc_watch_step(0x80010000);  // disarmed by the first hit
    });
    EXPECT_EQ(debug_test_cmd(3, "cyc_watch_dump"),
              "{\"id\":3,\"ok\":true,\"anchor\":\"0x80010000\",\"anchor_phys\":\"0x00010000\",\"end\":"
              "\"0x00000000\","
              "\"end_phys\":\"0x00000000\",\"region\":0,\"armed\":0,\"max_hits\":1,\"hits\":1,\"entries\":[\n"
              "{\"hit_index\":0,\"pc\":\"0x00010000\",\"cycles\":5000}\n]}\n");

    // Giving an end selects region mode: the anchor opens a measurement, the end address closes
    // it, and each hit stores the cycles between the two.
    debug_test_cmd(4, "cyc_watch", ",\"pc\":\"80010000\",\"end\":\"80010100\",\"n\":2");
    // First region: opened at 100, closed at 350, so 250 cycles. Second: opened at 400, closed at
    // 1400, so 1000. The end step at 400 comes before the anchor has opened a new region, so it
    // must not use up one of the two hits.
    debug_test_on_emu([] {
        fake_guest_set_cycle(100);
        cyc_watch_step(0x80010000);
        cyc_watch_step(0x80010000);  // the same dispatch reported twice
        fake_guest_set_cycle(350);
        cyc_watch_step(0x80010100);
        fake_guest_set_cycle(400);
        cyc_watch_step(0x80010100);  // outside a region: nothing
        cyc_watch_step(0x80010000);
        fake_guest_set_cycle(1400);
        cyc_watch_step(0x80010100);
    });
    const std::string r = debug_test_cmd(5, "cyc_watch_dump");
    // Each entry names the end address, since that is where the hit is recorded. The second hit
    // reaches max_hits and disarms the watch.
    EXPECT_NE(r.find("\"region\":1,\"armed\":0,\"max_hits\":2,\"hits\":2,\"entries\":[\n"
                     "{\"hit_index\":0,\"pc\":\"0x00010100\",\"cycles\":250}\n,"
                     "{\"hit_index\":1,\"pc\":\"0x00010100\",\"cycles\":1000}\n]}\n"),
              std::string::npos)
        << r;
    EXPECT_EQ(debug_test_cmd(6, "cyc_watch_clear"), "{\"id\":6,\"ok\":true}\n");
    // Clearing drops the hits but leaves the configured max_hits of 2 in the reply.
    EXPECT_NE(debug_test_cmd(7, "cyc_watch_dump").find("\"armed\":0,\"max_hits\":2,\"hits\":0,"),
              std::string::npos);
}

TEST_F(ProbeCmds, EmptyRingsAnswerTheirEmptyForms) {
    // Counts of -1, 1000 and 9999 must all be answered normally. The dump asked to start at
    // sequence 5 reports seq_lo 0, because an empty ring has no range to start in.
    const struct {
        const char* cmd;
        const char* args;
        const char* reply;
    } cases[] = {
        {"probe_trace", ",\"count\":-1",
         "{\"id\":1,\"ok\":true,\"total\":0,\"available\":0,\"entries\":[\n]}\n"},
        {"probe_clear", "", "{\"id\":1,\"ok\":true}\n"},
        {"sp_ring", ",\"count\":1000", "{\"id\":1,\"ok\":true,\"total\":0,\"entries\":[]}\n"},
        {"disp_ring", "", "{\"id\":1,\"ok\":true,\"total\":0,\"entries\":[]}\n"},
        {"call_focus_stats", "",
         "{\"id\":1,\"ok\":true,\"total\":0,\"capacity\":1048576,\"oldest_seq\":0,\"newest_seq\":0}\n"},
        {"call_focus_dump", ",\"func\":\"80010000\",\"func_lo\":\"0\",\"seq_lo\":\"5\",\"count\":9999",
         "{\"id\":1,\"ok\":true,\"total\":0,\"available\":0,\"oldest\":0,\"seq_lo\":0,\"seq_hi\":0,"
         "\"entries\":[],"
         "\"emitted\":0}\n"},
        {"call_focus_reset", "", "{\"id\":1,\"ok\":true}\n"},
    };
    for (const auto& c : cases) EXPECT_EQ(debug_test_cmd(1, c.cmd, c.args), c.reply) << c.cmd;
}

TEST_F(ProbeCmds, FreezeCheckGathersTheCountersWithAnEmptyHistogram) {
    // The host counters hold mostly different numbers (11, 12, 13 and so on), so two swapped
    // fields would show up. rfind with position 0 and result 0 is a prefix comparison.
    const std::string r = debug_test_cmd(1, "freeze_check", ",\"window\":0");
    EXPECT_EQ(
        r.rfind(
            "{\"id\":1,\"ok\":true,\"current_func\":\"0x00000000\",\"last_store_pc\":\"0x00000000\","
            "\"total_checks\":11,\"dispatch_count\":12,\"in_exception\":1,\"post_exception_cooldown\":3,"
            "\"exception_entries\":13,\"exception_reentry_blocks\":14,\"sio_irq_pending\":1,"
            "\"sio_irq_countdown\":15,\"sio_stat\":\"0x0107\",\"sio_ctrl\":\"0x1003\",\"sio_card_active\":0,",
            0),
        0u)
        << r;
    EXPECT_NE(r.find("\"fn_entry_total\":0,\"sio_irq_total\":16,\"sio_byte_seq\":17,\"mc_max_state\":18,"
                     "\"mc_aborts\":19,\"mc_read_done\":20,\"tx_writes\":21,"),
              std::string::npos);
    // The match stops before the value of client_connected, so the test does not depend on it.
    EXPECT_NE(r.find("\"paused\":0,\"step_count\":0,\"run_to\":0,\"client_connected\":"), std::string::npos);
    // A window of 0 is raised to 1. Without records both min and max read as zero.
    EXPECT_NE(r.find("\"window\":1,\"recent_func_min\":\"0x00000000\",\"recent_func_max\":\"0x00000000\","
                     "\"recent_total\":0,\"pczero_count\":30,"),
              std::string::npos);
    EXPECT_NE(r.find("\"nestgate_iec\":34,\"hist\":[]}\n"), std::string::npos);
}

TEST(RecentFunctions, SeventeenFunctionsOverSixteenSlots) {
    // The trailing parentheses zero every record, so the fields the test does not set have a
    // defined value.
    std::unique_ptr<FnEntryRecord[]> ring(new FnEntryRecord[kFnRingCapacity]());
    // 20 entries: functions 1..17 once each, then 3 more calls of function 5.
    const uint32_t funcs[20] = {0x8001, 0x8002, 0x8003, 0x8004, 0x8005, 0x8006, 0x8007,
                                0x8008, 0x8009, 0x800A, 0x800B, 0x800C, 0x800D, 0x800E,
                                0x800F, 0x8010, 0x8011, 0x8005, 0x8005, 0x8005};
    for (int i = 0; i < 20; ++i) ring[i].func = funcs[i];
    // Functions 1 to 16 fill the table. Function 17 finds it full with a smallest count of 1 and
    // takes over slot 0, then the last three records bring function 5 from 1 to 4.
    const FuncHistogram h = debug_recent_functions(ring.get(), 20, 20);
    EXPECT_EQ(h.total, 20u);
    // Function 1 has lost its slot, yet min and total still cover it: both follow the records, not
    // the table.
    EXPECT_EQ(h.min, 0x8001u);
    EXPECT_EQ(h.max, 0x8011u);
    ASSERT_EQ(h.used, 16);
    // The 17th replaced the lowest slot (function 1); 5 counts four and leads.
    EXPECT_EQ(h.slots[0].func, 0x8005u);
    EXPECT_EQ(h.slots[0].count, 4u);
    EXPECT_EQ(h.slots[1].func, 0x8011u);  // slot 0 kept its place among the ones
    EXPECT_EQ(h.slots[2].func, 0x8002u);
    // Once a full table's smallest count passes 1, newcomers are not counted.
    for (int i = 0; i < 32; ++i) ring[i].func = 0x8000 + i / 2;
    // The loop gave each of 16 functions two records, so the smallest count is 2 when 0x9000
    // arrives. It gets no slot but still counts in total and max. The window of 1000 is cut to the
    // 33 records there are.
    ring[32].func = 0x9000;
    const FuncHistogram full = debug_recent_functions(ring.get(), 33, 1000);
    ASSERT_EQ(full.used, 16);
    for (int i = 0; i < 16; ++i) EXPECT_NE(full.slots[i].func, 0x9000u);
    EXPECT_EQ(full.total, 33u);
    EXPECT_EQ(full.max, 0x9000u);
    // Without records: nothing.
    EXPECT_EQ(debug_recent_functions(nullptr, 0, 5).used, 0);
}

}  // namespace
