/*
 * Checks the replies of the function-trace commands, most of them character for character, and the
 * readers for the guest's return address and stack pointer. The fixture starts the debug server,
 * command text goes in through debug_test_ask, and direct calls run through debug_test_on_emu. No
 * test fills the entry or exit ring, so the totals stay zero and the state that moves between
 * commands is the address filter and the registered CPU.
 */
#include "debug/server/debug_fn_trace.h"
#include "debug/server/debug_server.h"
#include "debug/server/debug_server_neighbours.h"
#include "runtime/include/cpu_state.h"
#include "tests/debug/server/debug_test_client.h"

#include <gtest/gtest.h>
#include <cstdio>
#include <cstdlib>
#include <string>

namespace {

class FnTrace : public ::testing::Test {
  protected:
    void SetUp() override { debug_test_start_server(); }
};

// The server allocated the rings when it started; nothing records into them.
TEST_F(FnTrace, AllocatedRingsAnswerEmptyWindows) {
    // With nothing recorded, seq_lo comes back as asked (5) but seq_hi 0x10 is cut to 0. Counts of
    // 0 and 1000 both give an empty list, not an error.
    const struct {
        const char* ask;
        const char* reply;
    } cases[] = {
        {"\"cmd\":\"fn_entry_dump\",\"id\":1,\"seq_lo\":\"5\",\"seq_hi\":\"0x10\",\"count\":0",
         "{\"id\":1,\"ok\":true,\"total\":0,\"oldest\":0,\"seq_lo\":5,\"seq_hi\":0,\"entries\":[],"
         "\"emitted\":0}\n"},
        {"\"cmd\":\"fn_exit_dump\",\"id\":2",
         "{\"id\":2,\"ok\":true,\"total\":0,\"oldest\":0,\"seq_lo\":0,\"seq_hi\":0,\"entries\":[],"
         "\"emitted\":0}\n"},
        {"\"cmd\":\"fn_entry_tail\",\"id\":3,\"count\":1000",
         "{\"id\":3,\"ok\":true,\"total\":0,\"entries\":[],\"emitted\":0}\n"},
        {"\"cmd\":\"fn_entry_tail\",\"id\":4,\"count\":0",
         "{\"id\":4,\"ok\":true,\"total\":0,\"entries\":[],\"emitted\":0}\n"},
    };
    for (const auto& c : cases) EXPECT_EQ(debug_test_ask(c.ask), c.reply) << c.ask;

    // The freeze dump receives an empty list from the allocated, empty ring.
    EXPECT_EQ(debug_test_exported([](FILE* f) {
                  debug_server_freeze_dump_fn_entry_json(f, 65536);
                  // A null stream must be accepted and add nothing: the exported text stays the
                  // single [] of the call before it.
                  debug_server_freeze_dump_fn_entry_json(nullptr, 65536);
              }),
              "[]");
}

// The steps build on each other, so their order matters: each reply shows the filter left by the
// commands before it.
TEST_F(FnTrace, FilterSwitchesAndStatsReportIt) {
    EXPECT_EQ(
        debug_test_ask("\"cmd\":\"fn_stats\",\"id\":1"),
        "{\"id\":1,\"ok\":true,\"entry_total\":0,\"exit_total\":0,\"stack_top\":0,\"unmatched_returns\":0,"
        "\"stack_overflows\":0,\"tail_calls\":0,\"entry_capacity\":262144,\"exit_capacity\":262144,"
        "\"filter_lo\":\"0x00000000\",\"filter_hi\":\"0xFFFFFFFF\",\"active\":0,\"direct_seen\":0,"
        "\"direct_no_cpu\":0,\"direct_filtered\":0}\n");
    // Giving one bound keeps the other and switches the filter to active.
    EXPECT_EQ(debug_test_ask("\"cmd\":\"fn_filter\",\"id\":2,\"lo\":\"0x80010000\""),
              "{\"id\":2,\"ok\":true,\"lo\":\"0x80010000\",\"hi\":\"0xFFFFFFFF\",\"active\":1}\n");
    // The address is read as hexadecimal even without the 0x prefix.
    EXPECT_EQ(debug_test_ask("\"cmd\":\"fn_filter\",\"id\":3,\"hi\":\"80020000\""),
              "{\"id\":3,\"ok\":true,\"lo\":\"0x80010000\",\"hi\":\"0x80020000\",\"active\":1}\n");
    EXPECT_NE(debug_test_ask("\"cmd\":\"fn_stats\",\"id\":4")
                  .find("\"filter_lo\":\"0x80010000\",\"filter_hi\":\"0x80020000\",\"active\":1,"),
              std::string::npos);
    EXPECT_EQ(debug_test_ask("\"cmd\":\"fn_disable\",\"id\":5"), "{\"id\":5,\"ok\":true,\"active\":0}\n");
    EXPECT_EQ(debug_test_ask("\"cmd\":\"fn_clear\",\"id\":6"), "{\"id\":6,\"ok\":true}\n");
    // This runs after fn_disable: the last entry address is noted even while the filter is
    // inactive.
    debug_test_on_emu([] { debug_server_log_call_entry_fn(0x80012340); });
    EXPECT_EQ(g_psx_last_fn_entry, 0x80012340u);
}

TEST_F(FnTrace, GuestRaAndSpComeFromTheRegisteredCpu) {
    // Static, because the server keeps a pointer to it and the lambda below uses it without a
    // capture.
    static CPUState cpu{};
    cpu.gpr[29] = 0x801FFF00;
    cpu.gpr[31] = 0x80012008;
    debug_test_on_emu([] {
        // Has to come before the registration: without a CPU the reader answers 0 instead of
        // following a null pointer.
        EXPECT_EQ(debug_guest_ra(), 0u);
        debug_server_set_cpu(&cpu);
        EXPECT_EQ(debug_guest_ra(), 0x80012008u);
        EXPECT_EQ(debug_guest_sp(), 0x801FFF00u);
    });
}

}  // namespace
