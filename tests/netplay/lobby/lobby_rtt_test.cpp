// The waiting room's UDP latency probe on loopback.
#include "netplay/lobby/lobby_rtt.h"

#include "lobby_fixture.h"
#include "net/lobby/dnet_rtt_probe.h"

#include <string>
#include <thread>

using nlohmann::json;

// The bind endpoint and the host's endpoint are both on loopback, so a test can play the host with
// a second probe.
class LobbyRtt : public LobbyRecordTest {
  protected:
    // A guest "g" of a 2-seat room whose host "h" is at host_endpoint.
    static void join(const char* host_endpoint, const char* guest_endpoint) {
        // A test may join more than once, and the reset keeps the earlier room out of the next
        // one.
        reset();
        fake_connected();
        std::strcpy(g_lc.player_id, "g");
        std::strcpy(g_lc.bind_endpoint, "127.0.0.1:47651");
        dispatch({{"op", "joined"},
                  {"lobby_id", "L1"},
                  {"host_player_id", "h"},
                  {"host_endpoint", host_endpoint},
                  {"guest_endpoint", guest_endpoint},
                  {"max_slots", 2},
                  {"slots", json::array({{{"slot", 0}, {"player_id", "h"}}, {{"slot", 1}, {"player_id", "g"}}})}});
        queued();
    }
};

TEST_F(LobbyRtt, AGuestMeasuresItsHostAndTellsTheRoom) {
    DNetRttProbe* host = nullptr;
    ASSERT_EQ(dnet_rtt_probe_open(&host, "127.0.0.1:47652"), 0);
    join("127.0.0.1:47652", "127.0.0.1:47651");
    // Both ends run on this thread: the guest's step sends a ping, the host's pump answers it, and
    // a later step reads the answer. The wait lasts at most 400 rounds of 5 ms, about two seconds.
    for (int i = 0; i < 400 && psx_lobby_member_latency_ms(0) < 0; ++i) {
        lobby_rtt_step();
        uint32_t ignored = 0;
        dnet_rtt_probe_pump(host, &ignored);  // answers the guest's ping
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    dnet_rtt_probe_close(&host);
    EXPECT_GE(psx_lobby_member_latency_ms(0), 0) << "the host's seat holds the latency";
    // Other messages may be queued too, so one match is enough. Its text must be the same number
    // that the seat holds.
    bool told = false;
    for (const json& m : queued())
        told |= m["op"] == "signal" && m["type"] == 102 && m["flag"] == 0 &&
                std::to_string(psx_lobby_member_latency_ms(0)) == m["text"].get<std::string>();
    EXPECT_TRUE(told) << "the guest reports the milliseconds as a latency signal";

    g_lc.launch_pending = 1;
    lobby_rtt_step();
    EXPECT_EQ(lobby_rtt_open(), 0) << "a pending launch closes it";
}

TEST_F(LobbyRtt, NoProbeRunsWhileTheServerRelaysTheMatch) {
    // The host and guest endpoints are the same address here, which is how a relayed room looks.
    // With two different ones the probe opens.
    join("203.0.113.9:9000", "203.0.113.9:9000");
    lobby_rtt_step();
    EXPECT_EQ(lobby_rtt_open(), 0);
    join("127.0.0.1:47652", "127.0.0.1:47651");
    lobby_rtt_step();
    EXPECT_EQ(lobby_rtt_open(), 1);
    psx_lobby_leave();
    EXPECT_EQ(lobby_rtt_open(), 0) << "leaving the room closes it";
    join("127.0.0.1:47652", "127.0.0.1:47651");
    lobby_rtt_step();
    // Being kicked closes the probe at once, without another step.
    dispatch({{"op", "kicked"}});
    EXPECT_EQ(lobby_rtt_open(), 0);
}
