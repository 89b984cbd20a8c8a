/*
 * Drives the commands for savestates, status reports, mods, launch timings, resident packs and
 * frame history through the real server, with fake services behind them. A test sets fields of the
 * shared FakeStateServices, sends a command through debug_test_ask, then checks the reply and
 * often what the fake recorded. Work on the frame history goes through debug_test_on_emu so that
 * it runs between polls. The fake is reset for each test, while the server and its history last as
 * long as the process.
 */
#include "debug/server/debug_frame_history.h"
#include "debug/server/debug_server.h"
#include "host/launch/launch_timing.h"
#include "runtime/include/cpu_state.h"
#include "tests/debug/server/debug_test_client.h"
#include "tests/fakes/debug/fake_debug_server_host.h"
#include "tests/fakes/debug/fake_debug_state_services.h"

#include <cstring>
#include <gtest/gtest.h>
#include <string>
#include <vector>

extern "C" uint64_t s_frame_count;

namespace {

// Builds the complete refusal line, line feed included, for exact comparison. The text goes in
// unescaped, so it must not contain quotes or backslashes.
std::string state_error(int id, const std::string& text) {
    return "{\"id\":" + std::to_string(id) + ",\"ok\":false,\"error\":\"" + text + "\"}\n";
}

// Gives each test a fake with default fields and empty request logs. The server start has an
// effect only the first time.
class StateCmds : public ::testing::Test {
protected:
    void SetUp() override {
        debug_test_start_server();
        fake_state_services() = FakeStateServices{};
    }
};

TEST_F(StateCmds, SavestateValidatesThenQueuesThroughTheRightService) {
    const char* lle = "savestate request refused (LLE run cannot load states; check slot / configuration / netplay host)";
    // The cases follow the order of the checks: slot present, slot in 0..11, op present, op
    // spelled exactly in lower case, then the service. A netplay guest is refused even though the
    // service would accept.
    const struct {
        const char* args;
        int netplay;
        int host;
        int accept;
        std::string reply;
    } cases[] = {
        {"\"op\":\"save\"", 0, 0, 1, state_error(1, "missing slot")},
        {"\"slot\":12,\"op\":\"save\"", 0, 0, 1, state_error(1, "slot 12 out of range (0..11)")},
        {"\"slot\":3", 0, 0, 1, state_error(1, "missing op")},
        {"\"slot\":3,\"op\":\"Save\"", 0, 0, 1, state_error(1, "op must be save|load")},
        {"\"slot\":3,\"op\":\"load\"", 0, 0, 0, state_error(1, lle)},
        {"\"slot\":3,\"op\":\"load\"", 1, 0, 1, state_error(1, "savestate refused (netplay guest; host-only)")},
    };
    // The fields are overwritten for each case but the request log is not cleared, so after the
    // loop it covers all the cases together.
    for (const auto& c : cases) {
        FakeStateServices& s = fake_state_services();
        s.netplay_active = c.netplay;
        s.netplay_host = c.host;
        s.request_result = c.accept;
        EXPECT_EQ(debug_test_ask(std::string("\"cmd\":\"savestate\",\"id\":1,") + c.args), c.reply) << c.args;
    }
    // Only the refused LLE load reached the service.
    EXPECT_EQ(fake_state_services().requests, std::vector<std::string>{"load 3"});

    // Clears the logged "load 3" and the settings left by the last case, which would still make
    // this a netplay guest.
    fake_state_services() = FakeStateServices{};
    EXPECT_EQ(debug_test_ask("\"cmd\":\"savestate\",\"id\":2,\"slot\":11,\"op\":\"save\""),
              "{\"id\":2,\"ok\":true,\"op\":\"save\",\"slot\":11}\n");
    // With netplay active and this side the host, the request goes to the netplay service, logged
    // as "np_load" instead of "load". Slots 11 and 0 are the two ends of the valid range.
    fake_state_services().netplay_active = 1;
    fake_state_services().netplay_host = 1;
    EXPECT_EQ(debug_test_ask("\"cmd\":\"savestate\",\"id\":3,\"slot\":0,\"op\":\"load\""),
              "{\"id\":3,\"ok\":true,\"op\":\"load\",\"slot\":0}\n");
    EXPECT_EQ(fake_state_services().requests, (std::vector<std::string>{"save 11", "np_load 0"}));
}

TEST_F(StateCmds, StatusRepliesSpliceTheirServices) {
    // These replies are compared whole, so the order of the fields and the closing line feeds
    // count as well; rewind_status ends in two.
    EXPECT_EQ(debug_test_ask("\"cmd\":\"savestate_status\",\"id\":1"),
              "{\"id\":1,\"ok\":true,\"generation\":1,\"pending\":0}\n");
    EXPECT_EQ(debug_test_ask("\"cmd\":\"snapshot_status\",\"id\":2"),
              "{\"id\":2,\"ok\":true,\"callback_active\":false,\"host_call_depth\":2,\"site\":3,"
              "\"pc\":\"0x80012340\",\"safe\":true}\n");
    EXPECT_EQ(debug_test_ask("\"cmd\":\"rewind_status\",\"id\":3"),
              "{\"id\":3,\"ok\":true,\"enabled\":true,\"open\":false,\"title_blocked\":false,\"snaps\":7}\n\n");
    EXPECT_EQ(debug_test_ask("\"cmd\":\"netplay_status\",\"id\":4"),
              "{\"id\":4,\"ok\":true,\"active\":0,\"host\":0,\"rollback\":1,\"architecture\":\"p2p\","
              "\"max_players\":2,\"players\":2,\"tick\":120,\"resolved_through\":118,\"stall\":\"waiting peer\","
              "\"remote_lead\":-1,\"desync\":0,\"desync_tick\":0,\"local_hash\":0,\"remote_hash\":0}\n");
    EXPECT_EQ(debug_test_ask("\"cmd\":\"game_options\",\"id\":5"), "{\"id\":5,\"ok\":true,\"go\":{\"fields\":0}}\n");
    // Without a sub field the query defaults to "stats"; the next request passes its own.
    EXPECT_EQ(debug_test_ask("\"cmd\":\"xlate\",\"id\":6"), "{\"id\":6,\"ok\":true,\"xlate\":{\"q\":\"stats\"}}\n");
    EXPECT_EQ(debug_test_ask("\"cmd\":\"xlate\",\"id\":7,\"sub\":\"todo\""),
              "{\"id\":7,\"ok\":true,\"xlate\":{\"q\":\"todo\"}}\n");
}

TEST_F(StateCmds, ModCountersListAtMost128CleanNames) {
    FakeStateServices& s = fake_state_services();
    // The quote, the backslash and the control byte must vanish from the name. What remains is
    // also shortened: "abc" and 91 of the 200 n's, 94 characters in all.
    s.counter_names.push_back("a\"b\\c\x01" + std::string(200, 'n'));
    // Together with the long name this makes 130 counters, two more than are listed. The last one
    // shown is c127 with count 128, and c128 and c129 are left out.
    for (int i = 1; i < 130; ++i) s.counter_names.push_back("c" + std::to_string(i));
    // Reported as the service gives it, not worked out from the two names that were cut.
    s.counter_overflow = 9;
    const std::string reply = debug_test_ask("\"cmd\":\"mod_counters\",\"id\":1");
    EXPECT_EQ(debug_test_count(reply, "{\"name\":"), 128);
    EXPECT_NE(reply.find("{\"name\":\"abc" + std::string(91, 'n') + "\",\"count\":1,\"last_frame\":0},"),
              std::string::npos);
    EXPECT_NE(reply.find("{\"name\":\"c127\",\"count\":128,\"last_frame\":1270}],\"overflow\":9}\n"), std::string::npos);
    EXPECT_EQ(reply.find("c128"), std::string::npos);
}

TEST_F(StateCmds, ModCommandRepliesAreEscaped) {
    EXPECT_EQ(debug_test_ask("\"cmd\":\"mod_cmd\",\"id\":1"), state_error(1, "name required"));
    EXPECT_EQ(debug_test_ask("\"cmd\":\"mod_cmd\",\"id\":2,\"name\":\"nope\""), state_error(2, "unknown mod command"));
    // Covers each treatment of a special character: the line feed, quotes and backslash come back
    // escaped, while the tab is dropped, leaving "end" right after the backslash.
    fake_state_services().mod_reply = "line 1\nsaid \"hi\"\\\tend";
    fake_state_services().mod_result = 4;
    EXPECT_EQ(debug_test_ask("\"cmd\":\"mod_cmd\",\"id\":3,\"name\":\"echo\",\"args\":\"x y\""),
              "{\"id\":3,\"ok\":true,\"result\":4,\"reply\":\"line 1\\nsaid \\\"hi\\\"\\\\end\"}\n\n");
    EXPECT_EQ(fake_state_services().mod_last_args, "x y");
    // rfind with position 0 can match only at the start, so this is a prefix test.
    EXPECT_EQ(debug_test_ask("\"cmd\":\"mod_cmd\",\"id\":4,\"name\":\"echo\"").rfind("{\"id\":4,\"ok\":true", 0), 0u);
    // Leaving out args must pass an empty string, not the "x y" of the previous command.
    EXPECT_EQ(fake_state_services().mod_last_args, "");
}

TEST_F(StateCmds, LaunchTimingsListTheNewestOldestFirstWithEscapedLabels) {
    using namespace QuelvaronV4;
    // A scope ends with each pass, so three entries are in the ring before the first request. Only
    // the last has the disc hash stage and a quote in its package name, which makes the newest
    // entry easy to tell apart.
    for (int i = 0; i < 3; ++i) {
        HostLaunchTimingScope scope(i == 2 ? HostLaunchStage::DiscHash : HostLaunchStage::Commit,
                                    i == 2 ? "pk\"g" : "p", "f", host_launch_timing_ring());
        scope.set_ok(true);
    }
    // A count of 0 still returns one entry, the newest, while total keeps reporting 3.
    const std::string one = debug_test_ask("\"cmd\":\"host_launch_timings\",\"id\":1,\"count\":0");
    EXPECT_EQ(debug_test_count(one, "{\"seq\":"), 1);
    EXPECT_NE(one.find("\"stage\":\"disc_hash\""), std::string::npos);
    EXPECT_NE(one.find("\"ok\":1,\"package\":\"pk\\\"g\",\"feature\":\"f\",\"labels_truncated\":0}]}\n"),
              std::string::npos);
    EXPECT_EQ(one.rfind("{\"id\":1,\"ok\":true,\"clock\":\"steady_us\",\"nested_durations_overlap\":true,"
                        "\"capacity\":256,\"total\":3,\"overwritten\":0,\"entries\":[",
                        0),
              0u);
    const std::string all = debug_test_ask("\"cmd\":\"host_launch_timings\",\"id\":2");
    EXPECT_EQ(debug_test_count(all, "{\"seq\":"), 3);
    // The older commit entries come first. Were no commit entry present, find would return npos,
    // the largest value, and the check would fail.
    EXPECT_LT(all.find("\"stage\":\"commit\""), all.find("\"stage\":\"disc_hash\""));
}

TEST_F(StateCmds, ResidentStatusGrowsItsBufferUpTo4MiB) {
    FakeStateServices& s = fake_state_services();
    // 5004 characters with the brackets and quotes: too long for the first buffer of 4096 bytes,
    // short enough for the second of 16384.
    s.resident_status = "[\"" + std::string(5000, 'r') + "\"]";
    EXPECT_EQ(debug_test_ask("\"cmd\":\"resident_status\",\"id\":1"),
              "{\"id\":1,\"ok\":true,\"packs\":" + s.resident_status + "}\n");
    EXPECT_EQ(s.resident_sizes, (std::vector<uint32_t>{4096, 16384}));

    s.resident_sizes.clear();
    s.resident_status.assign(4u << 20, 'x');  // needs one byte more than the last try
    EXPECT_EQ(debug_test_ask("\"cmd\":\"resident_status\",\"id\":2"), state_error(2, "resident status too large"));
    // The size grows fourfold from 4096 and stops at 4194304, after which the command gives up
    // with an error.
    EXPECT_EQ(s.resident_sizes, (std::vector<uint32_t>{4096, 16384, 65536, 262144, 1048576, 4194304}));
}

TEST_F(StateCmds, ResidentEventsSpliceTheReportAndOpenTheWindow) {
    // A count of 0 is an error here, whereas host_launch_timings raises it to 1.
    EXPECT_EQ(debug_test_ask("\"cmd\":\"resident_events\",\"id\":1,\"count\":0"), state_error(1, "count must be positive"));
    // A negative start becomes 0. An absent frame_hi leaves the window open up to 2^64 - 1, and an
    // absent count becomes 4096.
    EXPECT_EQ(debug_test_ask("\"cmd\":\"resident_events\",\"id\":2,\"frame_lo\":-5"),
              "{\"id\":2,\"ok\":true,\"first\":0,\"last\":18446744073709551615,\"max\":4096,\"entries\":[]}\n");
    EXPECT_EQ(debug_test_ask("\"cmd\":\"resident_events\",\"id\":3,\"frame_lo\":7,\"frame_hi\":9,\"count\":2"),
              "{\"id\":3,\"ok\":true,\"first\":7,\"last\":9,\"max\":2,\"entries\":[]}\n");
}

// Kept at namespace scope because the server receives its address and the detached emulation
// thread goes on running after the test body returns.
CPUState g_history_cpu{};

TEST_F(StateCmds, HistoryAndSnapshotSlots) {
    // The history is set up on the polling thread, so no command is handled halfway through. The
    // frame counter goes back to 0 because the checks below name frames 0 and 1.
    debug_test_on_emu([] {
        debug_server_set_cpu(&g_history_cpu);
        s_frame_count = 0;
        frame_history_setup();
    });
    // An empty history also reports oldest and newest as 0, so only count tells it apart from one
    // that holds just frame 0.
    EXPECT_EQ(debug_test_ask("\"cmd\":\"history\",\"id\":1"),
              "{\"id\":1,\"ok\":true,\"count\":0,\"oldest\":0,\"newest\":0}\n");
    EXPECT_EQ(debug_test_ask("\"cmd\":\"first_failure\",\"id\":2"),
              "{\"id\":2,\"ok\":true,\"frame\":-1,\"message\":\"no failures found\"}\n");
    EXPECT_EQ(debug_test_ask("\"cmd\":\"set_snapshot\",\"id\":3,\"slot\":4,\"addr\":\"100\""),
              state_error(3, "invalid slot (0-3)"));
    EXPECT_EQ(debug_test_ask("\"cmd\":\"set_snapshot\",\"id\":3,\"slot\":1"), state_error(3, "missing addr"));
    EXPECT_EQ(debug_test_ask("\"cmd\":\"set_snapshot\",\"id\":4,\"slot\":1,\"addr\":\"0x80000200\""),
              "{\"id\":4,\"ok\":true,\"slot\":1,\"addr\":\"0x80000200\"}\n");
    uint8_t* ram = fake_guest_ram();
    // Each byte holds its own offset in the region, so the hex shows where a read began:
    // 0x80000204 with length 2 gives 0405. The bytes must be written before recording, which
    // stores them with the frame.
    for (int i = 0; i < 128; ++i) ram[0x200 + i] = static_cast<uint8_t>(i);
    debug_test_on_emu([] {
        debug_server_record_frame();
        debug_server_record_frame();
    });
    EXPECT_EQ(debug_test_ask("\"cmd\":\"history\",\"id\":5"),
              "{\"id\":5,\"ok\":true,\"count\":2,\"oldest\":0,\"newest\":1}\n");

    // The address works without 0x, and a length of 500 is cut to the 128 bytes kept per slot.
    const std::string all = debug_test_ask("\"cmd\":\"read_frame_ram\",\"id\":6,\"frame\":1,\"addr\":\"80000200\",\"len\":500");
    EXPECT_NE(all.find("\"addr\":\"0x80000200\",\"len\":128,\"hex\":\"000102"), std::string::npos);
    EXPECT_NE(all.find("7e7f\"}\n"), std::string::npos);
    EXPECT_EQ(debug_test_ask("\"cmd\":\"read_frame_ram\",\"id\":7,\"frame\":0,\"addr\":\"0x80000204\",\"len\":2"),
              "{\"id\":7,\"ok\":true,\"frame\":0,\"addr\":\"0x80000204\",\"len\":2,\"hex\":\"0405\"}\n");
    // The two last cases sit on the region's edges: 0x1FF is one byte before it, and two bytes
    // from 0x27F run one past it. Such a span is refused, not shortened.
    const struct {
        const char* args;
        const char* error;
    } refused[] = {
        {"\"addr\":\"0x80000200\"", "missing frame"},
        {"\"frame\":1", "missing addr"},
        {"\"frame\":2,\"addr\":\"0x80000200\"", "frame not in buffer"},
        {"\"frame\":1,\"addr\":\"0x800001FF\"", "address not in any snapshot region for this frame"},
        {"\"frame\":1,\"addr\":\"0x8000027F\",\"len\":2", "address not in any snapshot region for this frame"},
    };
    for (const auto& r : refused)
        EXPECT_EQ(debug_test_ask(std::string("\"cmd\":\"read_frame_ram\",\"id\":8,") + r.args), state_error(8, r.error))
            << r.args;

    // Address 0 switches the slot off, which the next reply shows as active 0.
    EXPECT_EQ(debug_test_ask("\"cmd\":\"set_snapshot\",\"id\":9,\"slot\":1,\"addr\":\"0\""),
              "{\"id\":9,\"ok\":true,\"slot\":1,\"addr\":\"0x00000000\"}\n");
    EXPECT_EQ(debug_test_ask("\"cmd\":\"get_snapshots\",\"id\":10"),
              "{\"id\":10,\"ok\":true,\"snapshots\":[{\"slot\":0,\"addr\":\"0x00000000\",\"active\":0},{\"slot\":1,"
              "\"addr\":\"0x00000000\",\"active\":0},{\"slot\":2,\"addr\":\"0x00000000\",\"active\":0},{\"slot\":3,"
              "\"addr\":\"0x00000000\",\"active\":0}]}\n");
    // Frames recorded before the change keep their own addresses.
    EXPECT_EQ(debug_test_ask("\"cmd\":\"read_frame_ram\",\"id\":11,\"frame\":1,\"addr\":\"0x80000210\""),
              "{\"id\":11,\"ok\":true,\"frame\":1,\"addr\":\"0x80000210\",\"len\":1,\"hex\":\"10\"}\n");
}

}  // namespace
