// The host's LAN beacon: published only for a private bind while the room
// waits, closed by a launch.
#include "netplay/lobby/lobby_lan.h"

#include "lobby_fixture.h"

#include <string>

TEST_F(LobbyRecordTest, TheHostPublishesAPrivateBindOnTheLan) {
    struct Case {
        const char* bind;
        bool published;
    };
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
        dispatch({{"op", "created"}, {"lobby_id", "L1"}, {"max_slots", 2}});
        const std::string log = testing::internal::GetCapturedStderr();
        EXPECT_EQ(lobby_lan_beacon_publishing(), c.published ? 1 : 0);
        const std::string line = std::string("psx_lobby: LAN beacon publish L1 \xE2\x86\x92 ") + c.bind + "\n";
        EXPECT_EQ(log.find(line) != std::string::npos, c.published) << log;
        if (!c.published) continue;
        lobby_lan_beacon_step();
        EXPECT_EQ(lobby_lan_beacon_publishing(), 1) << "ticked while the room waits";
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
