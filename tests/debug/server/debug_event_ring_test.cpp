/*
 * Records events on the emulation thread and checks how the ring shows them in tail replies and
 * dump files. An event takes its cycle, program counters and execution mode from machine state at
 * the moment of recording, so the fakes and globals are set before each call. Sequence numbers
 * keep counting when old entries are overwritten, which lets the tests work out which events must
 * remain. Each test clears the ring before it records.
 */
#include "debug/server/debug_event_ring.h"
#include "tests/debug/server/debug_test_client.h"
#include "tests/fakes/debug/fake_debug_server_host.h"

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <gtest/gtest.h>
#include <sstream>
#include <string>
#include <unistd.h>

extern "C" {
// Copied into every event as "pc"; the variable below it supplies "func".
extern uint32_t g_debug_last_store_pc;
extern uint32_t g_debug_current_func_addr;
}

namespace {

// Clearing first makes the total equal to count and the sequence numbers run from 0 to count - 1.
void record_on_emu(int count) {
    debug_test_on_emu([count] {
        event_ring_clear();
        for (int i = 0; i < count; i++) event_ring_record(kEventIrqDeliver, i & 0xFF);
    });
}

// A file that cannot be opened yields an empty string, which the callers' checks then report.
std::string read_text_file(const std::string& path) {
    std::ifstream in(path);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}

TEST(EventRing, EventsCarryTheMachineStateAndNamedKindsAndModes) {
    debug_test_start_server();
    debug_test_on_emu([] {
        event_ring_clear();
        fake_guest_set_cycle(123456);
        g_debug_last_store_pc = 0x80012340;
        g_debug_current_func_addr = 0x80010000;
        fake_set_interp_active(0);
        fake_set_exec_phase(0, 0);
        // The detail keeps only its low eight bits: 0x1FF is reported as 255. The aux value keeps
        // its upper bits.
        EXPECT_EQ(event_ring_record_aux(kEventDmaKick, 0x1FF, 0xCAFE), kEventModeStatic);
        fake_set_interp_active(1);
        EXPECT_EQ(event_ring_record(kEventDequeue, 3), kEventModeInterp);
        // The interpreter flag is still 1 here, so this event shows that a running native overlay
        // takes precedence over it when the mode is chosen.
        fake_set_exec_phase(0, 0x80100000);
        // 42 is not a named kind; it is still recorded and appears as "NONE".
        EXPECT_EQ(event_ring_record(42, 0), kEventModeNativeOverlay);
        fake_set_exec_phase(0, 0);
        fake_set_interp_active(0);
    });
    const std::string reply = debug_test_ask(R"({"id":3,"cmd":"event_ring_tail","n":3)");
    EXPECT_NE(reply.find(R"({"id":3,"ok":true,"ring":{"total":3,"events":[{"seq":0,"cycle":123456,)"
                         R"("kind":"DMA_KICK","mode":"STATIC","pc":"0x80012340","func":"0x80010000","ovl":"0x00000000",)"
                         R"("istat":"0x00000001","imask":"0x0000000D","detail":255,"aux":"0x0000CAFE"})"),
              std::string::npos)
        << reply;
    EXPECT_NE(reply.find(R"("kind":"DEQ","mode":"INTERP")"), std::string::npos) << reply;
    EXPECT_NE(reply.find(R"("kind":"NONE","mode":"NATIVE_OVERLAY","pc":"0x80012340","func":"0x80010000","ovl":"0x80100000")"),
              std::string::npos)
        << reply;
}

TEST(EventRing, TailClampsItsCountAndClearEmptiesTheRing) {
    debug_test_start_server();
    record_on_emu(5000);
    struct Case {
        const char* args;
        // The tail size is held between 1 and 4000 and is 64 when not given. All 5000 events are
        // still in the ring, so 4000 is a limit of the reply; in each case the newest event, 4999,
        // must be included.
        int events;
    } cases[] = {{R"(,"n":0)", 1}, {"", 64}, {R"(,"n":5000)", 4000}};
    for (const Case& c : cases) {
        const std::string reply = debug_test_ask(std::string(R"({"id":1,"cmd":"event_ring_tail")") + c.args);
        EXPECT_NE(reply.find(R"("total":5000)"), std::string::npos) << c.args;
        EXPECT_EQ(debug_test_count(reply, R"("seq":)"), c.events) << c.args;
        EXPECT_NE(reply.find(R"("seq":4999,)"), std::string::npos) << c.args;
    }
    EXPECT_EQ(debug_test_ask(R"({"id":2,"cmd":"event_ring_clear")"), "{\"id\":2,\"ok\":true,\"cleared\":true}\n");
    EXPECT_EQ(debug_test_ask(R"({"id":4,"cmd":"event_ring_tail")"),
              "{\"id\":4,\"ok\":true,\"ring\":{\"total\":0,\"events\":[]}}\n");
}

TEST(EventRing, DumpWritesTheNewestFullRingOldestFirst) {
    debug_test_start_server();
    record_on_emu(70000);
    const std::string path = "event_ring_test_dump.json";
    const std::string reply = debug_test_ask(R"({"id":5,"cmd":"event_ring_dump","path":")" + path + "\"");
    EXPECT_EQ(reply, "{\"id\":5,\"ok\":true,\"file\":\"" + path + "\",\"entries\":65536}\n");
    const std::string text = read_text_file(path);
    // Removed before the checks, so a failing one leaves no file behind.
    std::remove(path.c_str());
    EXPECT_EQ(debug_test_count(text, R"("seq":)"), kEventRingEntries);
    // With 70000 events and 65536 places the oldest survivor is 70000 - 65536 = 4464.
    EXPECT_EQ(text.rfind("[{\"seq\":4464,", 0), 0u);
    EXPECT_NE(text.find("{\"seq\":69999,"), std::string::npos);
    // Stops the test on a short text, where size() - 4 would wrap around and substr would throw.
    ASSERT_GE(text.size(), 4u);
    EXPECT_EQ(text.substr(text.size() - 4), "}\n]\n");
}

TEST(EventRing, DumpRefusesMissingFoldersAndEscapingPaths) {
    debug_test_start_server();
    record_on_emu(3);
    EXPECT_EQ(debug_test_ask(R"({"id":6,"cmd":"event_ring_dump","path":"no_such_folder/ring.json")"),
              "{\"id\":6,\"ok\":false,\"error\":\"event_ring file open failed\"}\n");
    // The refused dump must not have created the folder on its way.
    EXPECT_NE(access("no_such_folder", F_OK), 0);
    for (const char* bad : {"/tmp/event_ring.json", "../event_ring.json"}) {
        EXPECT_EQ(debug_test_ask(std::string(R"({"id":7,"cmd":"event_ring_dump","path":")") + bad + "\""),
                  "{\"id\":7,\"ok\":false,\"error\":\"path not allowed\"}\n")
            << bad;
    }
    EXPECT_EQ(event_ring_dump_stream(nullptr), -1);
}

}  // namespace
