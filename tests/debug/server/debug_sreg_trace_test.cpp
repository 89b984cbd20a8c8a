/*
 * Checks the exact replies of the sreg_trace commands while the ring holds no entries: zero
 * totals, found false and an empty list. The test records nothing, so it relies on a process in
 * which the ring is still empty.
 */
#include "tests/debug/server/debug_test_client.h"

#include <gtest/gtest.h>
#include <string>

namespace {

TEST(SregTrace, EmptyRingAnswersEveryCommandInItsEmptyForm) {
    debug_test_start_server();
    // The two dumps differ in count (0 and 100000) and in their filters, written with and without
    // 0x, yet an empty ring gives both the same reply apart from the id.
    const struct {
        const char* ask;
        const char* reply;
    } cases[] = {
        {"\"cmd\":\"sreg_trace_stats\",\"id\":1",
         "{\"id\":1,\"ok\":true,\"total\":0,\"available\":0,\"capacity\":262144}\n"},
        {"\"cmd\":\"sreg_trace_find\",\"id\":2,\"window\":200,\"tcb\":\"80010000\"",
         "{\"id\":2,\"ok\":true,\"found\":false,\"total\":0,\"entries\":[]}\n"},
        {"\"cmd\":\"sreg_trace_dump\",\"id\":3,\"count\":0,\"newest\":1",
         "{\"id\":3,\"ok\":true,\"total\":0,\"available\":0,\"oldest_seq\":0,\"entries\":[],\"emitted\":0}"
         "\n"},
        {"\"cmd\":\"sreg_trace_dump\",\"id\":4,\"count\":100000,\"seq_lo\":\"0x40\",\"func_lo\":\"80010000\","
         "\"frame_hi\":\"010\"",
         "{\"id\":4,\"ok\":true,\"total\":0,\"available\":0,\"oldest_seq\":0,\"entries\":[],\"emitted\":0}"
         "\n"},
        {"\"cmd\":\"sreg_trace_clear\",\"id\":5", "{\"id\":5,\"ok\":true}\n"},
    };
    for (const auto& c : cases) EXPECT_EQ(debug_test_ask(c.ask), c.reply) << c.ask;
}

}  // namespace
