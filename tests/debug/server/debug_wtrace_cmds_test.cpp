/*
 * Checks the write trace commands: editing the list of watched ranges, the replies of rings that
 * hold nothing, and the behaviour when one ring cannot be allocated. The last case relies on a
 * replaced calloc that refuses one chosen pair of count and size. That pair must be set before the
 * server starts and cleared straight after, because the ring is allocated during start-up.
 */
#include "debug/server/debug_wtrace_cmds.h"
#include "tests/debug/server/debug_test_client.h"

#include <atomic>
#include <cstdio>
#include <gtest/gtest.h>
#include <string>

// One calloc size that fails while set; the rest go on to the allocator
// (the suite links with --wrap=calloc, so a sanitizer's allocator stays in
// charge of every block).
extern "C" void* __real_calloc(size_t count, size_t size);
namespace {
// Atomic because calloc can be called from several threads while a test changes these.
std::atomic<size_t> s_fail_count{0}, s_fail_size{0};
void fail_calloc_of(size_t count, size_t size) {
    // The size is stored before the count. A nonzero count is what makes the match possible, so a
    // calloc on another thread never meets the new count with the old size.
    s_fail_size = size;
    s_fail_count = count;
}
}  // namespace
extern "C" void* __wrap_calloc(size_t count, size_t size) {
    // The last condition matters while nothing is set: both values are then 0, and a calloc(0, 0)
    // would otherwise match and fail.
    if (count == s_fail_count && size == s_fail_size && count) return nullptr;
    return __real_calloc(count, size);
}

namespace {

class WriteTrace : public ::testing::Test {
  protected:
    void SetUp() override { debug_test_start_server(); }
};

TEST_F(WriteTrace, RangeListFromTheStartUpDefaultsToItsSixtyFourSlots) {
    // The list begins with 22 ranges, in slots 0 to 21, so the next one armed gets slot 22. Its
    // address 0x80010000 is stored without the top bits, as 0x00010000.
    const std::string ranges = debug_test_cmd(1, "wtrace_ranges");
    EXPECT_EQ(ranges.rfind("{\"id\":1,\"ok\":true,\"count\":22,\"ranges\":[{\"slot\":0,\"lo\":\"0x00079EB0\","
                           "\"hi\":\"0x00079EC0\"},",
                           0),
              0u);
    EXPECT_NE(ranges.find(",{\"slot\":21,\"lo\":\"0x00007260\",\"hi\":\"0x00007270\"}]}\n"),
              std::string::npos);
    EXPECT_EQ(debug_test_cmd(2, "wtrace_arm", ",\"lo\":\"0x80010000\",\"hi\":\"0x80010004\""),
              "{\"id\":2,\"ok\":true,\"slot\":22,\"lo\":\"0x00010000\",\"hi\":\"0x00010004\"}\n");
    // 22 ranges, the one just armed and these 41 make 64, which fills the list. The next arm must
    // fail.
    for (int i = 0; i < 41; ++i)
        ASSERT_NE(debug_test_cmd(3, "wtrace_add", ",\"lo\":\"10\",\"hi\":\"8\"").find("\"ok\":true"),
                  std::string::npos);
    // Position 8 is right after {"id":4, so the refusal is the field that follows the id.
    EXPECT_EQ(debug_test_cmd(4, "wtrace_arm", ",\"lo\":\"10\",\"hi\":\"20\"").find("\"ok\":false"), 8u);
    EXPECT_NE(debug_test_cmd(5, "wtrace_stats").find("\"ranges\":64}"), std::string::npos);
    // Removing a slot moves the later ones down.
    EXPECT_EQ(debug_test_cmd(6, "wtrace_del", ",\"slot\":0"), "{\"id\":6,\"ok\":true}\n");
    // This range was in slot 1 before the removal.
    EXPECT_NE(debug_test_cmd(7, "wtrace_ranges").find("{\"slot\":0,\"lo\":\"0x00079DF0\""),
              std::string::npos);
    // 63 ranges are left in slots 0 to 62, so 63 is one past the end.
    EXPECT_EQ(debug_test_cmd(8, "wtrace_disarm", ",\"slot\":63"),
              "{\"id\":8,\"ok\":false,\"error\":\"invalid slot\"}\n");
    // One range replaces the list; equal bounds empty it.
    EXPECT_EQ(debug_test_cmd(9, "wtrace_range", ",\"lo\":\"100\",\"hi\":\"100\""),
              "{\"id\":9,\"ok\":true,\"lo\":\"0x00000100\",\"hi\":\"0x00000100\"}\n");
    EXPECT_EQ(debug_test_cmd(10, "wtrace_ranges"), "{\"id\":10,\"ok\":true,\"count\":0,\"ranges\":[]}\n");
    // Slot 22 was valid earlier, but the list is now empty.
    EXPECT_EQ(debug_test_cmd(11, "wtrace_disarm", ",\"slot\":22"),
              "{\"id\":11,\"ok\":false,\"error\":\"invalid slot\"}\n");
    EXPECT_EQ(debug_test_cmd(12, "wtrace_range", ",\"lo\":\"100\""),
              "{\"id\":12,\"ok\":false,\"error\":\"missing hi\"}\n");
    EXPECT_EQ(debug_test_cmd(13, "wtrace_arm", ",\"hi\":\"100\""),
              "{\"id\":13,\"ok\":false,\"error\":\"missing lo\"}\n");
}

TEST_F(WriteTrace, EmptyRingsAnswerTheirEmptyForms) {
    // The 22 ranges in the first reply are the start-up list, so this test needs a server whose
    // list has not been edited. In wtrace_dump the lower pc bound is masked like an address, and a
    // missing upper bound reads 0xFFFFFFFF. Zero, negative and oversized counts still give the
    // ordinary empty reply.
    const struct {
        const char* cmd;
        const char* args;
        const char* reply;
    } cases[] = {
        {"wtrace_stats", "",
         "{\"id\":1,\"ok\":true,\"total\":0,\"capacity\":262144,\"oldest_seq\":0,\"newest_seq\":0,\"ranges\":"
         "22}\n"},
        {"wtrace_all_stats", "",
         "{\"id\":1,\"ok\":true,\"total\":0,\"capacity\":4194304,\"oldest_seq\":0,\"newest_seq\":0}\n"},
        {"wtrace_trans_stats", "",
         "{\"id\":1,\"ok\":true,\"total\":0,\"capacity\":1048576,\"oldest_seq\":0,\"newest_seq\":0,"
         "\"ranges\":1,"
         "\"env_ranges\":0,\"env_error\":\"\"}\n"},
        {"wtrace_boot_stats", "",
         "{\"id\":1,\"ok\":true,\"total\":0,\"stored\":0,\"capacity\":262144,\"newest_seq\":0,\"ranges\":1,"
         "\"full\":false,\"env_ranges\":0,\"env_error\":\"\"}\n"},
        {"wtrace_dump", ",\"pc_lo\":\"80010000\",\"count\":0",
         "{\"id\":1,\"ok\":true,\"total\":0,\"available\":0,\"pc_lo\":\"0x00010000\",\"pc_hi\":"
         "\"0xFFFFFFFF\","
         "\"entries\":[],\"emitted\":0}\n"},
        {"wtrace_boot_dump", ",\"count\":-4,\"newest\":1",
         "{\"id\":1,\"ok\":true,\"total\":0,\"stored\":0,\"entries\":[],\"emitted\":0}\n"},
        {"wtrace_boot_summary", ",\"max_addrs\":0",
         "{\"id\":1,\"ok\":true,\"total\":0,\"stored\":0,\"distinct\":0,\"overflow\":false,\"entries\":[]}"
         "\n"},
        {"wtrace_all_dump", ",\"count\":99999",
         "{\"id\":1,\"ok\":true,\"total\":0,\"available\":0,\"entries\":[],\"emitted\":0}\n"},
        {"wtrace_trans_dump", ",\"seq_lo\":\"0x10\"",
         "{\"id\":1,\"ok\":true,\"total\":0,\"available\":0,\"entries\":[],\"emitted\":0}\n"},
        {"wtrace_reset", "", "{\"id\":1,\"ok\":true}\n"},
        {"wtrace_boot_reset", "", "{\"id\":1,\"ok\":true}\n"},
        {"wtrace_all_reset", "", "{\"id\":1,\"ok\":true}\n"},
        {"wtrace_trans_reset", "", "{\"id\":1,\"ok\":true}\n"},
    };
    for (const auto& c : cases) EXPECT_EQ(debug_test_cmd(1, c.cmd, c.args), c.reply) << c.cmd;
    // The write check runs with no write to report, so the all-writes total must stay at 0.
    debug_test_on_emu([] { debug_server_trace_write_check(); });
    EXPECT_NE(debug_test_cmd(2, "wtrace_all_stats").find("\"total\":0,"), std::string::npos);

    // Two empty arrays for the two calls with a file; the null file adds nothing.
    EXPECT_EQ(debug_test_exported([](FILE* f) {
                  debug_server_freeze_dump_wtrace_all_json(f, 262144);
                  debug_server_freeze_dump_wtrace_json(f, 65536);
                  debug_server_freeze_dump_wtrace_json(nullptr, 65536);
              }),
              "[][]");
}

// A plain TEST, not the fixture, whose SetUp would start the server before the failure is set.
TEST(WriteTraceAllocation, ARingThatCouldNotBeHadAnswersNotInitialized) {
    // The all-writes ring (4,194,304 records) cannot be had at start-up.
    fail_calloc_of(kWtraceAllRing, sizeof(WriteAllRecord));
    debug_test_start_server();
    // Lifted at once, so later allocations of that shape succeed.
    fail_calloc_of(0, 0);
    // Just the dump reports the absent ring as an error. The statistics still answer with the
    // nominal capacity and a total of 0, and the reset still succeeds.
    EXPECT_EQ(debug_test_cmd(1, "wtrace_all_dump"),
              "{\"id\":1,\"ok\":false,\"error\":\"wtrace_all not initialized\"}\n");
    EXPECT_EQ(debug_test_cmd(2, "wtrace_all_stats"),
              "{\"id\":2,\"ok\":true,\"total\":0,\"capacity\":4194304,\"oldest_seq\":0,\"newest_seq\":0}\n");
    EXPECT_EQ(debug_test_cmd(3, "wtrace_all_reset"), "{\"id\":3,\"ok\":true}\n");
    // The freeze dump of the absent ring is an empty array, which keeps the output valid JSON.
    EXPECT_EQ(debug_test_exported([](FILE* f) { debug_server_freeze_dump_wtrace_all_json(f, 262144); }),
              "[]");
    // The other rings were had.
    EXPECT_NE(debug_test_cmd(4, "wtrace_dump").find("\"ok\":true"), std::string::npos);
}

}  // namespace
