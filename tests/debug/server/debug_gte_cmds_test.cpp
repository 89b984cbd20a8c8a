/*
 * Checks how the debug server reports the GTE registers and wraps the text that the GTE module
 * supplies for its rings. Register values come from a CPU registered by the test, and ring
 * contents from fake_gte_script, which sets the total, the entry text and the emitted count that
 * the next commands return.
 */
#include "debug/server/debug_server.h"
#include "runtime/include/cpu_state.h"
#include "tests/debug/server/debug_test_client.h"
#include "tests/fakes/debug/fake_debug_machine_diag.h"

#include <gtest/gtest.h>
#include <string>

namespace {

CPUState g_gte_cpu{};

class GteDiag : public ::testing::Test {
  protected:
    void SetUp() override {
        debug_test_start_server();
        // Clears the script before each test, so entries set by FilledRingsKeepTheirEnvelopes
        // cannot leak into the empty-ring test, whatever the order.
        fake_gte_script(0, "", 0);
    }
};

TEST_F(GteDiag, StateNeedsTheCpuAndListsBothRegisterFiles) {
    // Asked before the registration below, since the error appears only while no CPU is set.
    EXPECT_EQ(debug_test_ask("\"cmd\":\"gte_state\",\"id\":1"),
              "{\"id\":1,\"ok\":false,\"error\":\"no cpu\"}\n");
    // The two register files get different leading digits, so the counts of 32 further down show
    // that neither file is short or mixed with the other. Control register 31 becomes 0xC000001F.
    for (uint32_t i = 0; i < 32; ++i) {
        g_gte_cpu.gte_ctrl[i] = 0xC0000000u + i;
        g_gte_cpu.gte_data[i] = 0xD0000000u + i;
    }
    debug_test_on_emu([] { debug_server_set_cpu(&g_gte_cpu); });
    const std::string r = debug_test_ask("\"cmd\":\"gte_state\",\"id\":2");
    EXPECT_EQ(r.rfind("{\"id\":2,\"ok\":true,\"gte_exec\":0,\"gte_ctrl\":[\"0xC0000000\",\"0xC0000001\",", 0),
              0u);
    EXPECT_NE(r.find("\"0xC000001F\"],\"gte_data\":[\"0xD0000000\","), std::string::npos);
    EXPECT_NE(r.find("\"0xD000001F\"]}\n"), std::string::npos);
    EXPECT_EQ(debug_test_count(r, "\"0xC0"), 32);
    EXPECT_EQ(debug_test_count(r, "\"0xD0"), 32);
    // Unregistered again so that later tests do not start with this CPU.
    debug_test_on_emu([] { debug_server_set_cpu(nullptr); });
}

// The module as shipped keeps no rings: every dump is empty, whatever asked.
TEST_F(GteDiag, RingCommandsAnswerEmptyEnvelopes) {
    // A negative offset becomes 0, but 12 is echoed even though nothing is stored there. Counts of
    // 0 and -1 are accepted too.
    const struct {
        const char* ask;
        const char* reply;
    } cases[] = {
        {"\"cmd\":\"gte_ring_dump\",\"id\":3,\"count\":99999,\"newest\":0,\"frame\":5,\"render\":7",
         "{\"id\":3,\"ok\":true,\"total\":0,\"emitted\":0,\"entries\":[]}\n"},
        {"\"cmd\":\"gte_intpl_dump\",\"id\":4,\"offset\":-5",
         "{\"id\":4,\"ok\":true,\"total\":0,\"emitted\":0,\"offset\":0,\"entries\":[]}\n"},
        {"\"cmd\":\"gte_intpl_dump\",\"id\":5,\"offset\":12,\"count\":0",
         "{\"id\":5,\"ok\":true,\"total\":0,\"emitted\":0,\"offset\":12,\"entries\":[]}\n"},
        {"\"cmd\":\"gte_latch_dump\",\"id\":6,\"count\":-1",
         "{\"id\":6,\"ok\":true,\"latch_total\":0,\"emitted\":0,\"entries\":[]}\n"},
        {"\"cmd\":\"gte_frame_stats\",\"id\":7,\"frames\":100000",
         "{\"id\":7,\"ok\":true,\"emitted\":0,\"frames\":[]}\n"},
    };
    for (const auto& c : cases) EXPECT_EQ(debug_test_ask(c.ask), c.reply) << c.ask;
}

// A module that fills its rings keeps the envelopes: totals, counts and text
// pass through unchanged.
TEST_F(GteDiag, FilledRingsKeepTheirEnvelopes) {
    // The total of 7 and the emitted 2 differ on purpose, so a reply that mixed up the two would
    // fail.
    fake_gte_script(7, "{\"sxy\":1},{\"sxy\":2}", 2);
    EXPECT_EQ(debug_test_ask("\"cmd\":\"gte_ring_dump\",\"id\":8"),
              "{\"id\":8,\"ok\":true,\"total\":7,\"emitted\":2,\"entries\":[{\"sxy\":1},{\"sxy\":2}]}\n");
    // This envelope carries no total and lists its entries under frames.
    EXPECT_EQ(debug_test_ask("\"cmd\":\"gte_frame_stats\",\"id\":9,\"frames\":1"),
              "{\"id\":9,\"ok\":true,\"emitted\":2,\"frames\":[{\"sxy\":1},{\"sxy\":2}]}\n");
}

}  // namespace
