// The host's LAN beacon: published only for a private bind while the room
// waits, closed by a launch; everyone else listens.
#include "netplay/lobby/lobby_lan.h"

#include "lobby_fixture.h"
#include "net/dnet_os.h"
#include "net/lobby/dnet_lan_beacon.h"
#include "netplay/lobby/lobby_list_rtt.h"
#include "netplay/lobby/lobby_room.h"

#include <chrono>
#include <string>
#include <thread>

// Each case starts from a fresh record. The log line and the publishing flag must agree, and only
// the cases that publish go on to the launch and host checks.
TEST_F(LobbyRecordTest, TheHostPublishesAPrivateBindOnTheLan) {
    struct Case {
        const char* bind;
        bool published;
    };
    // A bind is published when its address is private and its port is not zero. The any-address, a
    // public address, a missing port and port 0 are all turned away.
    const Case cases[] = {
        {"192.168.1.5:7777", true}, {"10.0.0.9:7000", true},      {"0.0.0.0:7777", false},
        {"203.0.113.5:7777", false}, {"192.168.1.5", false},      {"192.168.1.5:0", false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.bind);
        reset();
        fake_connected();
        std::strcpy(g_lc.player_id, "h");
        std::strcpy(g_lc.bind_endpoint, c.bind);
        testing::internal::CaptureStderr();
        // The "created" message starts the beacon by itself, before any step, so stderr is
        // captured around this call alone.
        dispatch({{"op", "created"}, {"lobby_id", "L1"}, {"max_slots", 2}});
        const std::string log = testing::internal::GetCapturedStderr();
        EXPECT_EQ(lobby_lan_beacon_publishing(), c.published ? 1 : 0);
        const std::string line = std::string("psx_lobby: LAN beacon publish L1 \xE2\x86\x92 ") + c.bind + "\n";
        EXPECT_EQ(log.find(line) != std::string::npos, c.published) << log;
        if (!c.published) continue;
        lobby_lan_beacon_step();
        EXPECT_EQ(lobby_lan_beacon_publishing(), 1) << "ticked while the room waits";
        // The step reads the record anew each time. Changing launch_pending or is_host is
        // therefore enough to close or reopen the beacon, with no further message.
        g_lc.launch_pending = 1;
        lobby_lan_beacon_step();
        EXPECT_EQ(lobby_lan_beacon_publishing(), 0) << "a launch closes it";
        g_lc.launch_pending = 0;
        lobby_lan_beacon_step();
        EXPECT_EQ(lobby_lan_beacon_publishing(), 1) << "back in the waiting room it publishes again";
        g_lc.is_host = 0;
        lobby_lan_beacon_step();
        EXPECT_EQ(lobby_lan_beacon_publishing(), 0) << "only a host publishes";
    }
    reset();
}

// A client outside a room listens: news from the LAN starts a latency
// measurement of the listed rooms that have none; without news nothing runs.
TEST_F(LobbyRecordTest, ListenersMeasureListedRoomsWhenTheLanHasNews) {
    reset();
    fake_connected();
    psx_lobby_set_game_identity("Racer", "1.0");
    dispatch({{"op", "lobby_list"},
              {"lobbies", nlohmann::json::array({{{"lobby_id", "L7"},
                                                  {"game_name", "Racer"},
                                                  {"host_endpoint", "127.0.0.1:47671"}}})}});
    // The listed endpoint has a port, so the list message can start a measurement of its own.
    // Closing it first means that a later run can only come from the beacon's news.
    lobby_list_rtt_close();
    ASSERT_NE(lobby_lan_listener(), nullptr);
    lobby_lan_beacon_step();
    EXPECT_EQ(lobby_list_rtt_running(), 0) << "no news";

    // The announcement carries the id and game of the listed room, but a different endpoint.
    DNetLanRoom room{};
    std::strcpy(room.name, "L7");
    std::strcpy(room.endpoint, "10.1.2.3:7000");
    std::strcpy(room.game, "Racer");
    char text[512];
    const int n = dnet_lan_beacon_format_announce(&room, text, sizeof text);
    ASSERT_GT(n, 0);
    DNetSocket s = dnet_os_socket_create_dgram();
    DNetSockAddr to{};
    ASSERT_EQ(dnet_os_resolve_sockaddr("127.0.0.1", DNET_LAN_BEACON_PORT, &to), 0);
    ASSERT_EQ(dnet_os_sendto(s, text, n, &to), n);
    dnet_os_socket_destroy(&s);
    // Loopback delivery is not immediate, so the step is retried up to 200 times, 2 ms apart, and
    // the loop ends as soon as a measurement runs.
    for (int i = 0; i < 200 && !lobby_list_rtt_running(); ++i) {
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
        lobby_lan_beacon_step();
    }
    EXPECT_EQ(lobby_list_rtt_running(), 1);
    EXPECT_EQ(lobby_lan_beacon_publishing(), 0);
    lobby_list_rtt_close();
}
