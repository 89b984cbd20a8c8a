/*
 * Checks the replies of the thread, restore and context trace commands against exact JSON text.
 * The first test covers traces that hold nothing, including odd arguments and the freeze dumps;
 * the second fills the fake context ring past its size and checks which records are listed. The
 * fixture starts the server before each test, and records are added through debug_test_on_emu.
 */
#include "debug/server/debug_thread_trace.h"
#include "tests/debug/server/debug_test_client.h"
#include "tests/fakes/debug/fake_debug_execution.h"

#include <gtest/gtest.h>
#include <cstdio>
#include <cstdlib>
#include <string>

namespace {

class ThreadTrace : public ::testing::Test {
  protected:
    void SetUp() override { debug_test_start_server(); }
};

// Counts that are too large or negative still give an ordinary empty reply. For
// restore_trace_window a negative byte_seq is answered as if it were missing.
TEST_F(ThreadTrace, EmptyTracesAnswerTheirEmptyForms) {
    const struct {
        const char* ask;
        const char* reply;
    } cases[] = {
        {"\"cmd\":\"thread_trace\",\"id\":1,\"count\":5000",
         "{\"id\":1,\"ok\":true,\"total\":0,\"available\":0,\"entries\":[],\"emitted\":0,\"oldest_seq\":0}"
         "\n"},
        {"\"cmd\":\"thread_trace\",\"id\":2,\"newest\":1,\"frame_hi\":\"0xFFFFFFFF\",\"tcb\":\"0x80100000\"",
         "{\"id\":2,\"ok\":true,\"total\":0,\"available\":0,\"entries\":[],\"emitted\":0,\"oldest_seq\":0}"
         "\n"},
        {"\"cmd\":\"restore_trace\",\"id\":3,\"count\":-5",
         "{\"id\":3,\"ok\":true,\"total\":0,\"available\":0,\"entries\":[]}\n"},
        {"\"cmd\":\"restore_trace_window\",\"id\":4,\"byte_seq\":3,\"before\":10,\"after\":-1",
         "{\"id\":4,\"ok\":true,\"total\":0,\"available\":0,\"byte_seq\":3,\"entries\":[],\"emitted\":0}\n"},
        {"\"cmd\":\"restore_trace_window\",\"id\":5",
         "{\"id\":5,\"ok\":false,\"error\":\"missing byte_seq\"}\n"},
        {"\"cmd\":\"restore_trace_window\",\"id\":6,\"byte_seq\":-2",
         "{\"id\":6,\"ok\":false,\"error\":\"missing byte_seq\"}\n"},
        {"\"cmd\":\"thread_trace_clear\",\"id\":7", "{\"id\":7,\"ok\":true}\n"},
        {"\"cmd\":\"restore_trace_clear\",\"id\":8", "{\"id\":8,\"ok\":true}\n"},
        {"\"cmd\":\"thread_ctx_ring\",\"id\":9",
         "{\"id\":9,\"ok\":true,\"total\":0,\"available\":0,\"entries\":[]}\n"},
    };
    for (const auto& c : cases) EXPECT_EQ(debug_test_ask(c.ask), c.reply) << c.ask;
    // The execution's hooks record nothing.
    debug_test_on_emu([] {
        debug_server_log_thread_event(8, nullptr, 0x80100000u, 0x80100100u, 0x80010000u);
        debug_server_log_restore_event(1, 0x80010000u, 2);
    });
    // The total is still 0 after both hooks were called with plausible values.
    EXPECT_NE(debug_test_ask("\"cmd\":\"thread_trace\",\"id\":10").find("\"total\":0,"), std::string::npos);

    // Each dump with a file writes an empty array, whatever its count. The call with a null file
    // must add nothing, so the text is exactly two arrays.
    EXPECT_EQ(debug_test_exported([](FILE* f) {
                  debug_server_freeze_dump_thread_trace_json(f, 65536);
                  debug_server_freeze_dump_restore_trace_json(f, 0);
                  debug_server_freeze_dump_restore_trace_json(nullptr, 5);
              }),
              "[][]");
}

TEST_F(ThreadTrace, ContextRingListsTheNewestRecordsOldestFirst) {
    // The ring keeps 256 of the 300 records. A count of 64 starts at 300 - 64 = 236, whose frame
    // is 118 and whose tcb ends in EC, which is 236 in hex.
    debug_test_on_emu([] { fake_thread_ctx_add(300); });
    const std::string r = debug_test_ask("\"cmd\":\"thread_ctx_ring\",\"id\":1,\"count\":64");
    EXPECT_EQ(
        r.rfind(
            "{\"id\":1,\"ok\":true,\"total\":300,\"available\":256,\"entries\":[{\"seq\":236,\"frame\":118,"
            "\"op\":\"save\",\"tcb\":\"0x801000EC\",\"resume_pc\":\"0x80010000\",\"sp\":\"0x801FFF00\","
            "\"ra\":\"0x80020000\",\"sr\":\"0x00000404\",\"epc\":\"0x80030000\"},{\"seq\":237,",
            0),
        0u);
    // The newest record, 299, is listed too, and its odd number goes with a restore where 236 was
    // a save.
    EXPECT_NE(r.find("{\"seq\":299,\"frame\":149,\"op\":\"restore\""), std::string::npos);
    EXPECT_EQ(debug_test_count(r, "{\"seq\":"), 64);
    // A count above the ring's size is cut to the 256 records available.
    EXPECT_EQ(
        debug_test_count(debug_test_ask("\"cmd\":\"thread_ctx_ring\",\"id\":2,\"count\":999"), "{\"seq\":"),
        256);
}

}  // namespace
