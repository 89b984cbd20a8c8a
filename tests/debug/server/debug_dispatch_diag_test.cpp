/*
 * Exercises the debug server's answers about dispatch misses, from raw records to JSON text.
 * Records are written on the emulation thread through debug_test_on_emu, then read back either
 * directly with the crash_trace getters or as replies to commands. Most replies are compared byte
 * for byte, so field order and the closing newline are part of what is checked. The expected
 * totals are absolute (0, 70000, 4), so each test needs a ring that no other test has written to.
 */
#include "debug/server/debug_dispatch_diag.h"
#include "debug/server/debug_server_neighbours.h"
#include "tests/debug/server/debug_test_client.h"

#include <gtest/gtest.h>
#include <string>

namespace {

class DispatchDiag : public ::testing::Test {
  protected:
    void SetUp() override { debug_test_start_server(); }
};

TEST_F(DispatchDiag, EmptyRingAndNeverWrittenTailAnswerEmptyForms) {
    debug_test_on_emu([] { g_dispatch_static_hits = 41; });
    // A tail request on an empty ring reports the number of entries returned, 0, and not the 5
    // asked for. Without a tail the same command answers with a summary instead of entries.
    EXPECT_EQ(debug_test_ask("\"cmd\":\"unknown_dispatch_log\",\"id\":1,\"tail\":5"),
              "{\"id\":1,\"ok\":true,\"total\":0,\"unique\":0,\"tail\":0,\"entries\":[]}\n");
    EXPECT_EQ(debug_test_ask("\"cmd\":\"unknown_dispatch_log\",\"id\":2"),
              "{\"id\":2,\"ok\":true,\"total\":0,\"unique\":0,\"summary\":[]}\n");
    EXPECT_EQ(debug_test_ask("\"cmd\":\"dispatch_stats\",\"id\":5"),
              "{\"id\":5,\"ok\":true,\"static_hits\":41,\"miss_total\":0,\"miss_unique\":0,\"segment_miss_"
              "total\":3,"
              "\"segment_miss_unique\":2}\n");
    EXPECT_EQ(debug_test_ask("\"cmd\":\"dispatch_check\",\"id\":3,\"addr\":\"0x80010000\""),
              "{\"id\":3,\"ok\":true,\"addr\":\"0x80010000\",\"found\":false,\"total\":0}\n");
    EXPECT_EQ(debug_test_ask("\"cmd\":\"dispatch_tail\",\"id\":4"),
              "{\"id\":4,\"ok\":true,\"total\":0,\"count\":0,\"addrs\":[\n]}\n");
}

TEST_F(DispatchDiag, RingWrapsAndKeepsSequenceNumbers) {
    debug_test_on_emu([] {
        // 70000 records overrun the 65536 slots by 4464. Each address is new, so the table of
        // unique addresses fills up and stays at 1024 while the total goes on counting.
        for (uint32_t i = 0; i < 70000; ++i) psx_unknown_dispatch_record(0x80020000u + i * 4, i * 4, i, 1, 2);
    });
    EXPECT_EQ(crash_trace_unknown_seq_get(), 70000u);
    UnknownDispatchRecord r{};
    EXPECT_EQ(crash_trace_unknown_get(&r, 69999)->seq, 69999u);
    EXPECT_EQ(r.addr, 0x80020000u + 69999u * 4);
    EXPECT_EQ(r.ra, 69999u);
    // Slot 0 was written by record 0 and again by record 65536, so the later sequence number must
    // come back.
    EXPECT_EQ(crash_trace_unknown_get(&r, 0)->seq, 65536u);
    const std::string tail = debug_test_ask("\"cmd\":\"unknown_dispatch_log\",\"id\":5,\"tail\":2");
    // A find from the end limited to position 0 matches only at the start of the text, so this
    // checks how the reply begins.
    EXPECT_EQ(
        tail.rfind(
            "{\"id\":5,\"ok\":true,\"total\":70000,\"unique\":1024,\"tail\":2,\"entries\":[{\"seq\":69998,",
            0),
        0u);
    // Record 69999 has 69999 * 4 = 0x445BC as its physical address, which added to 0x80020000
    // gives 0x800645BC; its ra is 69999 = 0x1116F.
    EXPECT_NE(
        tail.find("{\"seq\":69999,\"addr\":\"0x800645BC\",\"phys\":\"0x000445BC\",\"ra\":\"0x0001116F\","
                  "\"a0\":\"0x00000001\",\"a1\":\"0x00000002\",\"frame\":"),
        std::string::npos);
    EXPECT_EQ(debug_test_count(tail, "\"seq\":"), 2);
    // Unquoted, ping runs on the emulation thread and reports the ring's counts.
    const std::string ping =
        debug_test_roundtrip("{\"cmd\":ping,\"id\":6,\"token\":\"" + debug_test_token() + "\"}\n");
    EXPECT_NE(ping.find("\"dispatch_miss_total\":70000,\"dispatch_miss_unique\":1024,"), std::string::npos)
        << ping;
}

TEST_F(DispatchDiag, SegmentMissesListSummaryOrNewestTail) {
    EXPECT_EQ(debug_test_ask("\"cmd\":\"segment_misses\",\"id\":1"),
              "{\"id\":1,\"ok\":true,\"total\":3,\"unique\":2,\"summary\":["
              "{\"pc\":\"0x80010000\",\"home\":\"0x80020000\",\"count\":2,\"kind\":\"game\"},"
              "{\"pc\":\"0x80010010\",\"home\":\"0x80020000\",\"count\":1,\"kind\":\"bios\"}]}\n");
    EXPECT_EQ(debug_test_ask("\"cmd\":\"segment_misses\",\"id\":2,\"tail\":2"),
              "{\"id\":2,\"ok\":true,\"total\":3,\"unique\":2,\"tail\":2,\"entries\":["
              "{\"seq\":1,\"pc\":\"0x80010010\",\"home\":\"0x80020000\",\"ra\":\"0x80030001\",\"sp\":"
              "\"0x801FFF00\","
              "\"frame\":8,\"kind\":\"bios\"},"
              "{\"seq\":2,\"pc\":\"0x80010020\",\"home\":\"0x80020000\",\"ra\":\"0x80030002\",\"sp\":"
              "\"0x801FFF00\","
              "\"frame\":9,\"kind\":\"game\"}]}\n");
    // A tail larger than the ring's content is cut to the 3 misses there are.
    EXPECT_NE(debug_test_ask("\"cmd\":\"segment_misses\",\"id\":3,\"tail\":99999").find("\"tail\":3,"),
              std::string::npos);
}

// The summary lists and resets the counts gathered so far, then rebuilds the
// table from the records the ring still holds.
TEST_F(DispatchDiag, SummariesReportCountsAndRebuild) {
    debug_test_on_emu([] {
        for (int i = 0; i < 3; ++i) psx_unknown_dispatch_record(0x80030000, 0x30000, 0, 0, 0);
        psx_unknown_dispatch_record(0x80040000, 0x40000, 0, 0, 0);
    });
    const char* counts =
        "\"summary\":[{\"phys\":\"0x00030000\",\"count\":3},{\"phys\":\"0x00040000\",\"count\":1}]}\n";
    const std::string first = debug_test_ask("\"cmd\":\"unknown_dispatch_log\",\"id\":6");
    EXPECT_NE(first.find(std::string("\"total\":4,\"unique\":2,") + counts), std::string::npos) << first;
    // The same question is asked again because the first answer resets the counts: the second can
    // only match if they were rebuilt from the ring, neither lost nor doubled.
    const std::string second = debug_test_ask("\"cmd\":\"unknown_dispatch_log\",\"id\":7");
    EXPECT_NE(second.find(std::string("\"total\":4,\"unique\":2,") + counts), std::string::npos) << second;
}

}  // namespace
