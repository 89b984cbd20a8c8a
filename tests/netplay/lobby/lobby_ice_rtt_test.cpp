// The waiting room's ICE latency measurement over in-memory ICE agents: when
// it runs, what it is fed, and which paths it reports to the server.
#include "netplay/lobby/lobby_ice_rtt.h"

#include "fakes/net/fake_ice_agent.h"
#include "lobby_fixture.h"
#include "netplay/lobby/lobby_signal.h"

#include <string>

using nlohmann::json;

namespace {

json rtt_member(int slot, const char* id) { return {{"slot", slot}, {"player_id", id}}; }

// The cases share one lobby record, g_lc, and one hand-moved clock. A case enters a room with
// join(), fills in credentials, then calls lobby_ice_rtt_step() in place of a frame and looks at
// the queue, the fake agent and the log.
class LobbyIceRtt : public LobbyRecordTest {
  protected:
    void SetUp() override {
        LobbyRecordTest::SetUp();
        g_lobby_test_ms = 50000;
        lobby_set_mono_clock(lobby_test_clock);
    }
    // The measurement is closed here as well as the record reset, so an agent opened by one case
    // is not still open in the next.
    void TearDown() override {
        lobby_ice_rtt_close();
        lobby_set_mono_clock(nullptr);
        LobbyRecordTest::TearDown();
    }
    // Guest "g" in a room of `slots`.
    static void join(const json& slots) {
        reset();
        fake_connected();
        std::strcpy(g_lc.player_id, "g");
        dispatch({{"op", "joined"}, {"lobby_id", "L1"}, {"host_player_id", "h"}, {"max_slots", 4}, {"slots", slots}});
        // Throws away whatever joining queued, so that later counts, such as the single
        // credentials request, cover only what the steps queue.
        queued();
    }
    // Fills the record as if the server had just answered: the lifetime of 86400 seconds, one day,
    // counts from turn_received_at.
    static void credentials() {
        g_lc.turn = PsxLobbyTurnCredentials{};
        g_lc.turn.valid = 1;
        std::strcpy(g_lc.turn.stun_host, "127.0.0.1");
        std::strcpy(g_lc.turn.turn_host, "127.0.0.1");
        std::strcpy(g_lc.turn.username, "u-g");
        std::strcpy(g_lc.turn.password, "turn-secret-pw");
        g_lc.turn.ttl_secs = 86400;
        g_lc.turn_received_at = lobby_wall_secs();
    }
    // Empties the whole queue, not only the path reports, so each call sees just what was queued
    // since the last one and messages with another op are lost.
    static std::vector<std::string> reports() {
        std::vector<std::string> out;
        for (const json& m : queued())
            if (m["op"] == "path_report") out.push_back(m["path"]);
        return out;
    }
};

TEST_F(LobbyIceRtt, TwoPlayerRoomsReportTheirPath) {
    join(json::array({rtt_member(0, "h"), rtt_member(1, "g")}));
    lobby_ice_rtt_step();
    lobby_ice_rtt_step();
    EXPECT_EQ(lobby_ice_rtt_open(), 0) << "no credentials";
    const std::vector<json> asked = queued();
    ASSERT_EQ(asked.size(), 1u) << "asked once until the answer";
    EXPECT_EQ(asked[0]["op"], "get_turn_credentials");

    credentials();
    testing::internal::CaptureStderr();
    lobby_ice_rtt_step();
    ASSERT_EQ(lobby_ice_rtt_open(), 1);
    EXPECT_EQ(g_lc.signals_accepted, 1);
    DNetIceAgent* agent = fake_ice_last_agent();
    ASSERT_NE(agent, nullptr);
    // The dispatch only stores the signal in the record; the next step moves it to the agent,
    // which is why signal_count is 0 afterwards.
    dispatch({{"op", "signal"}, {"from_player_id", "h"}, {"type", 3}, {"text", "a=candidate:1"}});
    lobby_ice_rtt_step();
    EXPECT_EQ(fake_ice_pushed_signals(agent), 1) << "the room's signal goes to the agent";
    EXPECT_EQ(g_lc.signal_count, 0);

    fake_ice_set_state(agent, DNET_ICE_CONNECTED);
    fake_ice_set_selected(agent, "srflx");
    lobby_ice_rtt_step();
    lobby_ice_rtt_step();
    EXPECT_EQ(reports(), std::vector<std::string>{"direct"}) << "once while the path stays";
    // The clock goes from 50000 to 60000 while the path stays srflx, so elapsed time alone brings
    // the second report.
    g_lobby_test_ms += 10000;
    lobby_ice_rtt_step();
    EXPECT_EQ(reports(), std::vector<std::string>{"direct"}) << "again after 10 s";
    // The clock stands still here, so the change from srflx to relay alone causes the report.
    fake_ice_set_selected(agent, "relay");
    lobby_ice_rtt_step();
    EXPECT_EQ(reports(), std::vector<std::string>{"relay"}) << "at once when the path changes";
    const std::string log = testing::internal::GetCapturedStderr();
    EXPECT_NE(log.find("psx_lobby: ICE RTT probe start (controlling=0 force_relay=0)\n"), std::string::npos) << log;
    EXPECT_NE(log.find("psx_lobby: ICE RTT state=connected path=srflx rtt=-1\n"), std::string::npos) << log;
    EXPECT_NE(log.find("psx_lobby: path_report relay (telemetry)\n"), std::string::npos);
    EXPECT_EQ(log.find("turn-secret-pw"), std::string::npos);
}

// Three members: the measurement runs towards the first other member but
// reports no path; it closes when the room relays through the host over ICE
// or a launch is pending, and starts over for another peer.
TEST_F(LobbyIceRtt, LargerRoomsMeasureWithoutReporting) {
    join(json::array({rtt_member(0, "h"), rtt_member(1, "g"), rtt_member(2, "x")}));
    credentials();
    lobby_ice_rtt_step();
    ASSERT_EQ(lobby_ice_rtt_open(), 1);
    DNetIceAgent* agent = fake_ice_last_agent();
    fake_ice_set_state(agent, DNET_ICE_CONNECTED);
    fake_ice_set_selected(agent, "host");
    lobby_ice_rtt_step();
    EXPECT_TRUE(reports().empty());

    // The host leaves the list, which makes "x" the first other member and so the new peer.
    dispatch({{"op", "lobby_update"}, {"slots", json::array({rtt_member(1, "g"), rtt_member(2, "x")})}});
    // Arrives before the step that replaces the agent, so it is still waiting in the record when
    // the swap happens and must not reach the new agent.
    dispatch({{"op", "signal"}, {"from_player_id", "x"}, {"type", 3}, {"text", "stale"}});
    lobby_ice_rtt_step();
    EXPECT_EQ(dnet_ice_agent_state(fake_ice_last_agent()), DNET_ICE_GATHERING) << "a new peer, a new agent";
    EXPECT_EQ(fake_ice_pushed_signals(fake_ice_last_agent()), 0) << "the old peer's signals are dropped";

    g_lc.caps.present = 1;
    g_lc.caps.relay_host = 1;
    g_lc.caps.relay_via_ice = 1;
    lobby_ice_rtt_step();
    EXPECT_EQ(lobby_ice_rtt_open(), 0) << "the host's ICE hub measures instead";
    EXPECT_EQ(g_lc.signals_accepted, 0);
    // relay_host stays 1, so relaying through the host without ICE does not keep the measurement
    // closed.
    g_lc.caps.relay_via_ice = 0;
    lobby_ice_rtt_step();
    EXPECT_EQ(lobby_ice_rtt_open(), 1);
    g_lc.launch_pending = 1;
    lobby_ice_rtt_step();
    EXPECT_EQ(lobby_ice_rtt_open(), 0);
}

}  // namespace
