/*
 * Drives the I/O access trace through its text commands and compares mostly whole JSON replies, so
 * field order, spacing and line breaks are part of what is fixed. The fixture starts the server
 * before each test, and the expected slot numbers rest on that: arming begins at slot 2 because
 * two ranges are present after start-up. Hook calls are handed to debug_test_on_emu, while
 * questions go through debug_test_ask.
 */
#include "debug/server/debug_io_trace.h"
#include "tests/debug/server/debug_test_client.h"

#include <gtest/gtest.h>
#include <string>

namespace {

class IoTrace : public ::testing::Test {
  protected:
    void SetUp() override { debug_test_start_server(); }
};

TEST_F(IoTrace, FreshServerHoldsTheTwoStartUpRangesAndEmptyRings) {
    EXPECT_EQ(debug_test_ask("\"cmd\":\"rtrace_stats\",\"id\":1"),
              "{\"id\":1,\"ok\":true,\"total\":0,\"capacity\":262144,\"oldest_seq\":0,\"newest_seq\":0,"
              "\"ranges\":2}\n");
    EXPECT_EQ(debug_test_ask("\"cmd\":\"rtrace_ranges\",\"id\":2"),
              "{\"id\":2,\"ok\":true,\"count\":2,\"ranges\":[\n"
              "{\"slot\":0,\"lo\":\"0x1F801800\",\"hi\":\"0x1F801804\"}\n,\n"
              "{\"slot\":1,\"lo\":\"0x1F801070\",\"hi\":\"0x1F801078\"}\n]}\n");
    // Count, newest and addr change nothing while a ring is empty: even a count equal to the
    // capacity of 262144 gives an empty list with emitted 0.
    const struct {
        const char* ask;
        const char* reply;
    } cases[] = {
        {"\"cmd\":\"rtrace_dump\",\"id\":3",
         "{\"id\":3,\"ok\":true,\"total\":0,\"available\":0,\"entries\":[],\"emitted\":0}\n"},
        {"\"cmd\":\"mmio_dump\",\"id\":4,\"count\":0,\"newest\":1,\"addr\":\"1F801070\"",
         "{\"id\":4,\"ok\":true,\"total\":0,\"available\":0,\"entries\":[],\"emitted\":0}\n"},
        {"\"cmd\":\"mmio_dump\",\"id\":5,\"count\":262144",
         "{\"id\":5,\"ok\":true,\"total\":0,\"available\":0,\"entries\":[],\"emitted\":0}\n"},
        {"\"cmd\":\"rtrace_clear\",\"id\":6", "{\"id\":6,\"ok\":true}\n"},
        {"\"cmd\":\"mmio_clear\",\"id\":7", "{\"id\":7,\"ok\":true}\n"},
    };
    for (const auto& c : cases) EXPECT_EQ(debug_test_ask(c.ask), c.reply) << c.ask;
    // The I/O paths' hooks record nothing.
    debug_test_on_emu([] {
        debug_server_trace_mmio_read(0x1F801070, 1, 4);
        debug_server_trace_mmio_write(0x1F801070, 1, 4);
    });
    EXPECT_NE(debug_test_ask("\"cmd\":\"rtrace_stats\",\"id\":8").find("\"total\":0,"), std::string::npos);
}

TEST_F(IoTrace, ArmsFillEightSlotsStoringPhysicalBoundsAsGiven) {
    EXPECT_EQ(debug_test_ask("\"cmd\":\"rtrace_arm\",\"id\":1,\"hi\":\"10\""),
              "{\"id\":1,\"ok\":false,\"error\":\"missing lo\"}\n");
    EXPECT_EQ(debug_test_ask("\"cmd\":\"rtrace_arm\",\"id\":2,\"lo\":\"10\""),
              "{\"id\":2,\"ok\":false,\"error\":\"missing hi\"}\n");
    // The top address bit is dropped, so 0x9F801040 is stored as 0x1F801040. The bounds are
    // neither compared nor swapped: hi ends up below lo here and the arm still succeeds.
    EXPECT_EQ(debug_test_ask("\"cmd\":\"rtrace_arm\",\"id\":3,\"lo\":\"0x9F801040\",\"hi\":\"0x9F801030\""),
              "{\"id\":3,\"ok\":true,\"slot\":2,\"lo\":\"0x1F801040\",\"hi\":\"0x1F801030\"}\n");
    for (int slot = 3; slot < 8; ++slot) {
        // A bare number is read as decimal and a string as hexadecimal, so 4096 becomes 0x00001000
        // and "2000" becomes 0x00002000. These five equal requests take slots 3 to 7, since
        // duplicates are not merged.
        const std::string r = debug_test_ask("\"cmd\":\"rtrace_arm\",\"id\":4,\"lo\":4096,\"hi\":\"2000\"");
        EXPECT_EQ(r, "{\"id\":4,\"ok\":true,\"slot\":" + std::to_string(slot) +
                         ",\"lo\":\"0x00001000\",\"hi\":\"0x00002000\"}\n");
    }
    EXPECT_EQ(debug_test_ask("\"cmd\":\"rtrace_arm\",\"id\":5,\"lo\":\"1\",\"hi\":\"2\""),
              "{\"id\":5,\"ok\":false,\"error\":\"max ranges reached\"}\n");
    // A full list refuses before it looks at the arguments.
    EXPECT_EQ(debug_test_ask("\"cmd\":\"rtrace_arm\",\"id\":6"),
              "{\"id\":6,\"ok\":false,\"error\":\"max ranges reached\"}\n");
    const std::string ranges = debug_test_ask("\"cmd\":\"rtrace_ranges\",\"id\":7");
    // Two start-up ranges, the reversed one and five duplicates make eight; the refused arms added
    // nothing.
    EXPECT_EQ(debug_test_count(ranges, "{\"slot\":"), 8);
    EXPECT_NE(ranges.find("{\"slot\":2,\"lo\":\"0x1F801040\",\"hi\":\"0x1F801030\"}"), std::string::npos);
}

}  // namespace
