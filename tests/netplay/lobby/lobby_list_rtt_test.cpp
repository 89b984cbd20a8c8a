// Latency to the listed rooms, measured against round-trip probes on
// loopback that answer or stay silent.
#include "netplay/lobby/lobby_list_rtt.h"

#include "lobby_fixture.h"
#include "net/dnet_os.h"
#include "net/lobby/dnet_rtt_probe.h"
#include "netplay/lobby/lobby_room.h"
#include "netplay/lobby/lobby_signal.h"

#include <chrono>
#include <string>
#include <thread>

using nlohmann::json;

namespace {

uint64_t list_frozen_clock(void*) { return 777000; }

json list_room(const char* id, const std::string& host_endpoint) {
    return {{"lobby_id", id}, {"name", id}, {"game_name", "Racer"}, {"host_endpoint", host_endpoint}};
}

class LobbyListRtt : public LobbyRecordTest {
  protected:
    void SetUp() override {
        LobbyRecordTest::SetUp();
        g_lobby_test_ms = 1000;
        lobby_set_mono_clock(lobby_test_clock);
        psx_lobby_set_game_identity("Racer", "1.0");
        fake_connected();
    }
    void TearDown() override {
        lobby_list_rtt_close();
        dnet_os_set_test_clock(nullptr, nullptr);
        lobby_set_mono_clock(nullptr);
        LobbyRecordTest::TearDown();
    }
    static int latency(int index) {
        PsxLobbyListEntry e{};
        return psx_lobby_list_get(index, &e) ? e.latency_ms : -2;
    }
};

// Pings sent in the same millisecond carry the same token: each answer
// still goes to the room it came from, the first answer wins, and rooms
// that never answer keep no latency once the 1,500 ms are over.
TEST_F(LobbyListRtt, EachRoomTakesItsOwnFirstAnswer) {
    DNetRttProbe* answering = nullptr;
    DNetRttProbe* silent = nullptr;
    ASSERT_EQ(dnet_rtt_probe_open(&answering, "127.0.0.1:47661"), 0);
    ASSERT_EQ(dnet_rtt_probe_open(&silent, "127.0.0.1:47662"), 0);
    dnet_os_set_test_clock(list_frozen_clock, nullptr);
    dispatch({{"op", "lobby_list"},
              {"lobbies", json::array({list_room("Quiet", "127.0.0.1:47662"), list_room("Near", "127.0.0.1:47661"),
                                       list_room("Portless", "127.0.0.1")})}});
    ASSERT_EQ(lobby_list_rtt_running(), 1);
    EXPECT_EQ(lobby_list_rtt_pending(), 2) << "one ping per room endpoint with a port";
    for (int i = 0; i < 200 && latency(1) < 0; ++i) {
        uint32_t ignored = 0;
        dnet_rtt_probe_pump(answering, &ignored);  // answers the ping
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
        lobby_list_rtt_step();
    }
    EXPECT_EQ(latency(1), 0) << "the answering room, on the frozen clock";
    EXPECT_EQ(latency(0), -1) << "not the silent room pinged first with the same token";
    EXPECT_EQ(lobby_list_rtt_pending(), 1);
    g_lobby_test_ms += 1499;
    lobby_list_rtt_step();
    EXPECT_EQ(lobby_list_rtt_running(), 1);
    g_lobby_test_ms += 1;
    lobby_list_rtt_step();
    EXPECT_EQ(lobby_list_rtt_running(), 0) << "the deadline ends it";
    EXPECT_EQ(latency(0), -1);

    // A new list keeps measured latencies and measures only the others; a
    // refresh measures every room anew.
    dispatch({{"op", "lobby_list"},
              {"lobbies", json::array({list_room("Quiet", "127.0.0.1:47662"), list_room("Near", "127.0.0.1:47661")})}});
    EXPECT_EQ(latency(1), 0);
    EXPECT_EQ(lobby_list_rtt_pending(), 1);
    psx_lobby_request_list();
    queued();
    dispatch({{"op", "lobby_list"},
              {"lobbies", json::array({list_room("Quiet", "127.0.0.1:47662"), list_room("Near", "127.0.0.1:47661")})}});
    EXPECT_EQ(latency(1), -1);
    EXPECT_EQ(lobby_list_rtt_pending(), 2);
    dnet_rtt_probe_close(&answering);
    dnet_rtt_probe_close(&silent);
}

}  // namespace
