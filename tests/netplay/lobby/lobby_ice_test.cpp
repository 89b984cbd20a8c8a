// The ICE hand-over a launch through the host over ICE prepares: what the
// session takes, what a refused launch leaves, and the discard of an
// untaken hand-over.
#include "netplay/lobby/lobby_ice.h"

#include "lobby_fixture.h"
#include "net/connect/dnet_host_ice.h"
#include "net/connect/dnet_host_relay.h"
#include "netplay/lobby/lobby_launch.h"
#include "netplay/lobby/lobby_signal.h"

#include <string>

using nlohmann::json;

namespace {

// A recognisable 64-character match key, so the refusal log can be searched to show that the key
// is not printed.
const std::string kIceKey(64, 'a');

int64_t g_fake_ms;
int64_t fake_mono(void) { return g_fake_ms; }

// Stand-in agent addresses: handed out by the take functions, never destroyed.
DNetIceAgent* fake_agent(int n) { return reinterpret_cast<DNetIceAgent*>(static_cast<uintptr_t>(0x1000 + n)); }

// Fills g_il as a host launch would leave it. Entry i gets seat i + 1, as the host has seat 0:
// with three guests, entry 2 holds seat 3, id "g3" and the address 0x1002. The number of guests
// must not exceed the size of entries.
void hold_host_handover(int guests) {
    g_il = LobbyIceHandoverRecord{};
    g_il.valid = 1;
    g_il.host_side = 1;
    g_il.count = guests;
    for (int i = 0; i < guests; ++i) {
        g_il.entries[i].seat = i + 1;
        std::snprintf(g_il.entries[i].player_id, sizeof g_il.entries[i].player_id, "g%d", i + 1);
        g_il.entries[i].agent = fake_agent(i);
    }
}

}  // namespace

class LobbyIce : public LobbyRecordTest {
  protected:
    void TearDown() override {
        g_il = LobbyIceHandoverRecord{};  // the stand-in agents are not destroyed
        lobby_set_mono_clock(nullptr);
        LobbyRecordTest::TearDown();
    }
};

TEST_F(LobbyIce, TheHostTakesEveryAgentOnlyWhenAllFit) {
    PsxLobbyIceHandover out[8] = {};
    // A null array, a capacity of 0 and an empty record each give -1, so a caller can tell failure
    // from a count of seats.
    EXPECT_EQ(psx_lobby_ice_take_hub(nullptr, 8), -1);
    EXPECT_EQ(psx_lobby_ice_take_hub(out, 0), -1);
    EXPECT_EQ(psx_lobby_ice_take_hub(out, 8), -1);
    EXPECT_STREQ(psx_lobby_ice_launch_error(), "no ICE hub handover is pending");

    hold_host_handover(3);
    EXPECT_EQ(psx_lobby_ice_take_guest_agent(), nullptr) << "a host hand-over is no guest's";
    EXPECT_STREQ(psx_lobby_ice_launch_error(), "no ICE hub handover is pending") << "the first text stays";
    // Two places for three agents takes none of them, so the caller can try again with a larger
    // array. Unlike the text for a missing hand-over, this one replaces the text already held.
    EXPECT_EQ(psx_lobby_ice_take_hub(out, 2), -1);
    EXPECT_STREQ(psx_lobby_ice_launch_error(), "output array too small for 3 seats");
    EXPECT_EQ(g_il.valid, 1) << "the hand-over is kept";
    EXPECT_EQ(g_il.count, 3);
    ASSERT_EQ(psx_lobby_ice_take_hub(out, 8), 3);
    EXPECT_EQ(out[2].seat, 3);
    EXPECT_STREQ(out[2].player_id, "g3");
    EXPECT_EQ(out[2].agent, fake_agent(2));
    EXPECT_EQ(g_il.valid, 0) << "the agents now belong to the session";
    EXPECT_EQ(psx_lobby_ice_take_hub(out, 8), -1);
}

TEST_F(LobbyIce, TheGuestTakesItsAgentOnce) {
    // The text for a missing hand-over does not replace an earlier one, as the host's case shows,
    // so the record must be empty before this text can be expected.
    lobby_ice_clear_error();
    EXPECT_EQ(psx_lobby_ice_take_guest_agent(), nullptr);
    EXPECT_STREQ(psx_lobby_ice_launch_error(), "no ICE guest handover is pending");
    // host_side is left unset, which makes this a guest's hand-over. Taking the agent uses it up,
    // so the second call returns null.
    g_il.valid = 1;
    g_il.guest_agent = fake_agent(7);
    EXPECT_EQ(psx_lobby_ice_take_guest_agent(), fake_agent(7));
    EXPECT_EQ(psx_lobby_ice_take_guest_agent(), nullptr);
}

TEST_F(LobbyIce, AnUntakenHandoverIsDiscardedAMinuteAfterItsLaunch) {
    lobby_set_mono_clock(fake_mono);
    g_fake_ms = 500'000;
    hold_host_handover(0);  // no agents to destroy
    g_il.count = 0;
    // The age counts from this time: at 560,000 it is exactly 60,000 ms and the hand-over stays,
    // at 560,001 it is 60,001 ms and the pump discards it.
    g_il.time_ms = 500'000;
    lobby_ice_set_error("kept text");
    g_fake_ms = 560'000;
    psx_lobby_pump();
    EXPECT_EQ(g_il.valid, 1) << "60,000 ms is not yet more than a minute";
    g_fake_ms = 560'001;
    psx_lobby_pump();
    EXPECT_EQ(g_il.valid, 0);
    EXPECT_STREQ(psx_lobby_ice_launch_error(), "kept text") << "a discard keeps the text";
}

TEST_F(LobbyIce, StatusWithoutRelayOrHubIsOff) {
    DNetHostIceStatus ice{};
    // A value other than 0 shows that the call clears the caller's struct even when it returns 0.
    ice.mode = 7;
    EXPECT_EQ(psx_lobby_host_ice_status(&ice), 0);
    EXPECT_EQ(ice.mode, 0u);
    DNetHostRelayStatus relay{};
    EXPECT_EQ(psx_lobby_host_relay_status(&relay), 0);
    psx_lobby_host_relay_release_port();  // nothing to release
    EXPECT_EQ(psx_lobby_ice_available(), 1);
    // lobby_host_ice() creates the hub when there is none, while lobby_host_ice_if_running() only
    // looks it up. The check after the disconnect needs the second, since the first would build a
    // new hub.
    ASSERT_NE(lobby_host_ice(), nullptr);
    EXPECT_EQ(psx_lobby_host_ice_status(&ice), 0) << "a hub that was never updated runs no role";
    psx_lobby_disconnect();
    EXPECT_EQ(lobby_host_ice_if_running(), nullptr) << "a disconnect destroys the hub";
}

// A launch through the host over ICE takes the hub's completed agents; any
// member without one refuses it, holding nothing.
TEST_F(LobbyIce, RelayOverIceLaunchesRefuseWhileAMemberHasNoAgent) {
    // One refused launch: host picks which side this client plays, hub whether a hub exists
    // beforehand, and text is the reason expected both in the log and from
    // psx_lobby_ice_launch_error().
    struct Case {
        const char* name;
        bool host;
        bool hub;
        json spectators;
        json slots;
        const char* text;
    };
    const json host = {{"slot", 0}, {"player_id", "h"}, {"display_name", "Hana"}};
    const json guest = {{"slot", 1}, {"player_id", "g"}, {"display_name", ""}};
    const json spectator = {{"slot", 64}, {"player_id", "s"}, {"display_name", "Sam"}};
    // Some cases meet more than one reason, which fixes the order of the checks: the spectator's
    // room has no guest seated either, yet the spectator is named. A member is named by display
    // name, or by id when that is empty, as for "g".
    const Case cases[] = {
        {"no hub", true, false, json::array(), json::array({host, guest}),
         "no ICE agents exist (this build cannot run ICE, or the room was was not seated)"},
        {"a spectator", true, true, json::array({spectator}), json::array({host}),
         "\"Sam\" is a spectator; spectators are not on the ICE host-relay path"},
        {"a guest not connected, named by id", true, true, json::array(), json::array({host, guest}),
         "\"g\" (seat 1) is not connected over ICE"},
        {"nobody seated", true, true, json::array(), json::array({host}), "no guest is seated"},
        {"the guest's side", false, true, json::array(), json::array({host, guest}),
         "this client is not connected to the host over ICE"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        reset();
        fake_connected();
        g_lc.url_tls = 1;
        std::strcpy(g_lc.player_id, c.host ? "h" : "g");
        std::strcpy(g_lc.bind_endpoint, "192.168.1.5:7000");
        // The hub must be created after reset(), because the disconnect in there destroys it.
        if (c.hub) ASSERT_NE(lobby_host_ice(), nullptr);
        dispatch({{"op", c.host ? "created" : "joined"},
                  {"lobby_id", "L1"},
                  {"host_player_id", "h"},
                  {"max_slots", 2},
                  {"slots", c.slots},
                  {"spectators", c.spectators}});
        // Starts with signals not accepted, so the 0 checked after the launch shows that the
        // refusal did not switch them on.
        psx_lobby_set_ice_signal_accept(0);
        testing::internal::CaptureStderr();
        dispatch({{"op", "launch"},
                  {"transport", "host"},
                  {"relay_via", "ice"},
                  {"host_endpoint", "198.51.100.7:7000"},
                  {"guest_endpoint", "198.51.100.8:7001"},
                  {"match_key", kIceKey},
                  {"slots", c.slots},
                  {"spectators", c.spectators}});
        const std::string log = testing::internal::GetCapturedStderr();
        EXPECT_NE(log.find(std::string("psx_lobby: launch refused - ") + c.text + "\n"), std::string::npos) << log;
        EXPECT_EQ(log.find(kIceKey), std::string::npos);
        // All five cases share this one error code; only the launch text tells the reasons apart.
        EXPECT_STREQ(psx_lobby_join_info()->last_error, "ice_not_connected");
        EXPECT_STREQ(psx_lobby_ice_launch_error(), c.text);
        EXPECT_EQ(psx_lobby_launch_pending(), 0);
        EXPECT_EQ(g_lc.room_ice, 0) << "the waiting room stays as it was";
        EXPECT_EQ(g_lc.signals_accepted, 0);
        EXPECT_EQ(g_il.valid, 0);
        EXPECT_EQ(g_il.count, 0) << "no agents held";
        EXPECT_EQ(g_il.guest_agent, nullptr);
    }
}

// What the pump hands the host relay and the host ICE hub each frame.
TEST_F(LobbyIce, TheRelayAndTheHubRunOnlyInRoomsRelayedThroughTheHost) {
    const json slots = json::array({{{"slot", 0}, {"player_id", "h"}}, {{"slot", 1}, {"player_id", "g"}}});
    const json spectators = json::array({{{"slot", 64}, {"player_id", "s"}}});
    // Starts each part from a cleared record, in a room with host "h", guest "g" and a spectator.
    // The capabilities are set after the room is entered and name a relay through the host without
    // ICE; a part that wants the hub sets relay_via_ice itself.
    auto enter = [&](bool host, const char* bind) {
        reset();
        fake_connected();
        std::strcpy(g_lc.player_id, host ? "h" : "g");
        std::strcpy(g_lc.bind_endpoint, bind);
        dispatch({{"op", host ? "created" : "joined"},
                  {"lobby_id", "L1"},
                  {"host_player_id", "h"},
                  {"host_endpoint", "198.51.100.7:7000"},
                  {"max_slots", 2},
                  {"slots", slots},
                  {"spectators", spectators}});
        g_lc.caps.present = 1;
        g_lc.caps.relay_host = 1;
    };
    DNetHostRelayInput relay;
    enter(true, "192.168.1.5:7000");
    lobby_host_relay_input(true, &relay);
    EXPECT_EQ(relay.active, 1u);
    EXPECT_EQ(relay.is_host, 1u);
    EXPECT_EQ(relay.game_port, 7000);
    EXPECT_STREQ(relay.host_endpoint, "198.51.100.7:7000");
    EXPECT_EQ(relay.send("{\"op\":\"x\"}", 0), 0) << "the relay's messages go to the server";
    EXPECT_EQ(g_lc.send_count, 1);
    lobby_host_relay_input(false, &relay);
    EXPECT_EQ(relay.active, 0u) << "no connection";
    g_lc.launch_pending = 1;
    lobby_host_relay_input(true, &relay);
    EXPECT_EQ(relay.active, 0u) << "a launch is pending";
    g_lc.launch_pending = 0;
    g_lc.caps.relay_via_ice = 1;
    lobby_host_relay_input(true, &relay);
    EXPECT_EQ(relay.active, 0u) << "the hub relays instead";
    enter(true, "192.168.1.5");
    lobby_host_relay_input(true, &relay);
    EXPECT_EQ(relay.active, 0u) << "a host bind without a port";
    enter(false, "192.168.1.6");
    lobby_host_relay_input(true, &relay);
    EXPECT_EQ(relay.active, 1u) << "a guest probes the host without a port of its own";
    EXPECT_EQ(relay.game_port, 0);

    DNetHostIceInput ice;
    // The caller brings the storage for the peers, so the array has to stay alive while ice.peers
    // is read.
    DNetHostIcePeer peers[LOBBY_ICE_HANDOVER_SEATS];
    enter(true, "192.168.1.5:7000");
    lobby_host_ice_input(true, &ice, peers);
    EXPECT_EQ(ice.active, 0u) << "the room relays without ICE";
    g_lc.caps.relay_via_ice = 1;
    g_lc.turn = PsxLobbyTurnCredentials{};
    g_lc.turn.valid = 1;
    g_lc.turn.ttl_secs = 86400;
    g_lc.turn_received_at = lobby_wall_secs();
    std::strcpy(g_lc.turn.stun_host, "stun.test");
    lobby_host_ice_input(true, &ice, peers);
    ASSERT_EQ(ice.active, 1u);
    EXPECT_EQ(ice.local_seat, 0u);
    // Of the three members in seats 0, 1 and 64, only seat 1 becomes a peer of the host.
    ASSERT_EQ(ice.peer_count, 1u) << "the guest; neither the host itself nor the spectator";
    EXPECT_STREQ(ice.peers[0].player_id, "g");
    EXPECT_EQ(ice.peers[0].seat, 1);
    EXPECT_STREQ(ice.stun_host, "stun.test");
    // The credentials name no port, so the standard STUN port 3478 is filled in.
    EXPECT_EQ(ice.stun_port, 3478);
    g_lc.room_ice = 1;
    lobby_host_ice_input(true, &ice, peers);
    EXPECT_EQ(ice.active, 0u) << "a launch took the room";

    // Entering again clears room_ice and the credentials set for the host, so the guest's hub is
    // active but has no STUN host. Its only peer is the host.
    enter(false, "192.168.1.6:7001");
    g_lc.caps.relay_via_ice = 1;
    lobby_host_ice_input(true, &ice, peers);
    ASSERT_EQ(ice.active, 1u);
    EXPECT_EQ(ice.local_seat, 1u);
    ASSERT_EQ(ice.peer_count, 1u);
    EXPECT_STREQ(ice.peers[0].player_id, "h");
    EXPECT_EQ(ice.stun_host, nullptr) << "no credentials: the library's default server";
    // An empty id matches no slot, so there is no local seat to give the hub, although the room
    // and its capabilities are unchanged.
    g_lc.player_id[0] = 0;
    lobby_host_ice_input(true, &ice, peers);
    EXPECT_EQ(ice.active, 0u) << "no seat of our own";
}
