// The launch message into a pending launch: session bind and peer, relay
// endpoints, transports, the match key, and the refusals with their codes.
#include "netplay/lobby/lobby_launch.h"
#include "netplay/lobby/lobby_ice.h"

#include "lobby_fixture.h"
#include "platform/plat_env.h"

#include <cstdlib>

#include <cstring>
#include <string>

using nlohmann::json;

namespace {

// 64 hex digits make 32 key bytes. The last digits are upper case, so decoding has to take both
// cases.
const std::string kKey = "00112233445566778899aabbccddeeff00112233445566778899AABBCCDDEEFF";

struct LaunchCase {
    const char* name;
    bool host;
    int seats;
    const char* peer_addr;  // the WebSocket peer
    const char* url_host;
    // A null value here removes the field from the base message, while an empty string stays in it
    // as an empty value.
    json launch;  // merged over the base launch message
    const char* error;  // join record's last error after it ("" when pending)
    // bind and peer are null in the refused cases, where they are never compared.
    const char* bind;
    const char* peer;
    const char* log;  // a line the launch prints ("" for none checked)
};

json seat(int slot, const char* id) { return {{"slot", slot}, {"player_id", id}, {"display_name", id}}; }

}  // namespace

// Puts the global record into a seated room, so that a test only has to send the launch message.
class LobbyLaunch : public LobbyRecordTest {
  protected:
    // A room of `seats` seats with host "h" and guest "g", seen from one of them.
    static void enter(bool host, int seats) {
        // The player id and bind endpoint are in place before the message arrives. The bind shows
        // up again as session_bind in the two-seat launches that use no relay.
        std::strcpy(g_lc.player_id, host ? "h" : "g");
        std::strcpy(g_lc.bind_endpoint, host ? "192.168.1.5:7000" : "192.168.1.6:7001");
        dispatch({{"op", host ? "created" : "joined"},
                  {"lobby_id", "L1"},
                  {"host_player_id", "h"},
                  {"max_slots", seats},
                  {"player_count", seats},
                  {"slots", {seat(0, "h"), seat(1, "g")}}});
    }
};

// Every case replays the same base launch with its own changes over a fresh room, then takes
// either the refusal checks or the session checks.
TEST_F(LobbyLaunch, LaunchMessagesBecomeSessionsOrRefusals) {
    const LaunchCase cases[] = {
        {"guest of two seats binds locally and reaches the host", false, 2, "203.0.113.1", "lobby.test", json::object(),
         "", "192.168.1.6:7001", "198.51.100.7:7000", ""},
        {"guest of four seats binds any", false, 4, "203.0.113.1", "lobby.test", json::object(), "", "0.0.0.0:0",
         "198.51.100.7:7000", ""},
        {"host of two seats reaches the guest", true, 2, "203.0.113.1", "lobby.test", json::object(), "",
         "192.168.1.5:7000", "198.51.100.8:7001", ""},
        // Spectators watch through the host: it waits to be dialled, by the
        // guest and by them.
        {"host of a watched match is dialled", true, 2, "203.0.113.1", "lobby.test", {{"spectator_count", 1}}, "",
         "192.168.1.5:7000", "", ""},
        {"guest of a watched match reaches the host", false, 2, "203.0.113.1", "lobby.test",
         {{"spectator_count", 2}}, "", "192.168.1.6:7001", "198.51.100.7:7000", ""},
        {"no key", false, 2, "203.0.113.1", "lobby.test", {{"match_key", nullptr}}, "missing_match_key", nullptr,
         nullptr, ""},
        {"a short key is no key", false, 2, "203.0.113.1", "lobby.test", {{"match_key", kKey.substr(1)}},
         "missing_match_key", nullptr, nullptr, ""},
        {"ice_p2p without the server relay", false, 2, "203.0.113.1", "lobby.test", {{"transport", "ice_p2p"}},
         "sfu_required", nullptr, nullptr,
         "psx_lobby: launch transport=ice_p2p refused \xE2\x80\x94 online lobbies require SFU (\xC2\xA7"
         "108; upgrade lobby server)\n"},
        {"guest without a host endpoint", false, 2, "203.0.113.1", "lobby.test", {{"host_endpoint", ""}},
         "missing_endpoints", nullptr, nullptr, ""},
        {"ice transport", false, 2, "203.0.113.1", "lobby.test", {{"transport", "ice"}, {"host_endpoint", ""}}, "",
         "192.168.1.6:7001", "", "psx_lobby: launch transport=ice (peer-to-peer, signalled over the lobby)\n"},
        {"public relay behind a private WebSocket peer", false, 2, "192.168.0.2", "lobby.test",
         {{"relay_endpoint", "203.0.113.9:9000"}, {"transport", "ice_p2p"}}, "", "0.0.0.0:0", "192.168.0.2:9000",
         "psx_lobby: relay_endpoint 203.0.113.9:9000 \xE2\x86\x92 192.168.0.2:9000 (WS peer/host)\n"},
        {"loopback relay of a named server", false, 2, "198.51.100.1", "lobby.test",
         {{"relay_endpoint", "127.0.0.1:9000"}}, "", "0.0.0.0:0", "lobby.test:9000",
         "psx_lobby: relay_endpoint 127.0.0.1:9000 \xE2\x86\x92 lobby.test:9000 (WS peer/host)\n"},
        {"relay port 0 is ignored", false, 2, "192.168.0.2", "lobby.test", {{"relay_endpoint", "203.0.113.9:0"}}, "",
         "192.168.1.6:7001", "198.51.100.7:7000", ""},
        {"relay through the host over ICE without agents", true, 2, "203.0.113.1", "lobby.test",
         {{"transport", "host"}, {"relay_via", "ice"}}, "ice_not_connected", nullptr, nullptr,
         "psx_lobby: launch refused - no ICE agents exist (this build cannot run ICE, or the room was was not "
         "seated)\n"},
    };
    for (const LaunchCase& c : cases) {
        SCOPED_TRACE(c.name);
        reset();
        enter(c.host, c.seats);
        std::strcpy(g_lc.peer_addr, c.peer_addr);
        std::strcpy(g_lc.url_host, c.url_host);
        // Marks the lobby connection as encrypted. A keyed launch over a plain one prints a
        // warning, which has its own test below.
        g_lc.url_tls = 1;
        g_lc.caps.present = 1;
        g_lc.caps.force_input_relay = 1;
        json launch = {{"op", "launch"},
                       {"host_endpoint", "198.51.100.7:7000"},
                       {"guest_endpoint", "198.51.100.8:7001"},
                       {"match_key", kKey}};
        // Lays the case's fields over the base message. {"match_key", nullptr} takes the key out,
        // and {"host_endpoint", ""} keeps the field but empties it.
        for (const auto& [k, v] : c.launch.items()) {
            if (v.is_null())
                launch.erase(k);
            else
                launch[k] = v;
        }
        // A count of three tells the two outcomes apart: an accepted launch empties the ring to 0
        // and begins accepting signals, while a refused one leaves the 3 as it was.
        g_lc.signal_count = 3;
        testing::internal::CaptureStderr();
        dispatch(launch);
        const std::string log = testing::internal::GetCapturedStderr();
        // Looking for the first 16 digits also catches a key that was printed only in part. This
        // holds for refused launches as well as accepted ones.
        EXPECT_EQ(log.find(kKey.substr(0, 16)), std::string::npos) << "the key is never printed";
        if (c.log[0]) EXPECT_NE(log.find(c.log), std::string::npos) << log;
        const PsxLobbyJoinInfo& j = *psx_lobby_join_info();
        EXPECT_STREQ(j.last_error, c.error);
        EXPECT_TRUE(psx_lobby_in_lobby()) << "the room stays";
        uint8_t key[LOBBY_MATCH_KEY_BYTES];
        // A refusal sets the error code and leaves the room, but neither a pending launch nor a
        // readable key may remain.
        if (c.error[0]) {
            EXPECT_EQ(psx_lobby_launch_pending(), 0);
            EXPECT_EQ(psx_lobby_launch_match_key(key, sizeof key), 0) << "a refused launch holds no key";
            EXPECT_EQ(g_lc.signal_count, 3);
            continue;
        }
        EXPECT_EQ(psx_lobby_launch_pending(), 1);
        EXPECT_STREQ(j.session_bind, c.bind);
        EXPECT_STREQ(j.peer_endpoint, c.peer);
        // The flag is expected on both sides of a watched match, for the guest as much as for the
        // host, although only the host's peer endpoint becomes empty.
        EXPECT_EQ(j.host_carries_watchers, c.launch.contains("spectator_count") ? 1 : 0);
        EXPECT_EQ(g_lc.signal_count, 0);
        EXPECT_EQ(g_lc.signals_accepted, 1);
        EXPECT_EQ(g_lc.host_adv_state, 0);
        // This has to be an ASSERT, because the key bytes below are only filled in when the call
        // returns 1.
        ASSERT_EQ(psx_lobby_launch_match_key(key, sizeof key), 1);
        // Byte 1 comes from the second pair of digits, "11", and byte 31 from the last pair, the
        // upper-case "FF".
        EXPECT_EQ(key[1], 0x11);
        EXPECT_EQ(key[31], 0xFF);
    }
    // Relies on the last case of the table being the refused relay over ICE, whose reason is still
    // readable after the loop. Keep that case last, or move this check along with it.
    EXPECT_STREQ(psx_lobby_ice_launch_error(),
                 "no ICE agents exist (this build cannot run ICE, or the room was was not seated)");
    psx_lobby_leave();
    uint8_t key[LOBBY_MATCH_KEY_BYTES];
    reset();
    EXPECT_EQ(psx_lobby_launch_match_key(key, sizeof key), 0);
}

// The guest leaving right after the start: its room update names no
// endpoints, and the host's pending launch still reaches the guest's.
TEST_F(LobbyLaunch, RoomUpdatesWithoutEndpointsKeepThePendingLaunchsPeer) {
    // As host of two seats, the record takes the guest's endpoint as its peer once the launch
    // arrives.
    enter(true, 2);
    g_lc.url_tls = 1;
    g_lc.caps.present = 1;
    dispatch({{"op", "launch"},
              {"host_endpoint", "198.51.100.7:7000"},
              {"guest_endpoint", "198.51.100.8:7001"},
              {"player_count", 2},
              {"match_key", kKey}});
    ASSERT_EQ(psx_lobby_launch_pending(), 1);
    // Neither endpoint field is present here. A missing field means no change, so the peer
    // survives even though the guest's seat and the second player are gone.
    dispatch({{"op", "lobby_update"}, {"host_player_id", "h"}, {"player_count", 1}, {"slots", {seat(0, "h")}}});
    // The reference stays bound to the live record, so the checks after the next message see its
    // new values without fetching it again.
    const PsxLobbyJoinInfo& j = *psx_lobby_join_info();
    EXPECT_EQ(psx_lobby_launch_pending(), 1);
    EXPECT_STREQ(j.host_endpoint, "198.51.100.7:7000");
    EXPECT_STREQ(j.session_bind, "192.168.1.5:7000");
    EXPECT_STREQ(j.peer_endpoint, "198.51.100.8:7001");

    // Here the field is present but empty, which does replace the stored endpoint. The peer is
    // worked out again from it and becomes empty too.
    dispatch({{"op", "lobby_update"}, {"guest_endpoint", ""}});
    EXPECT_STREQ(j.guest_endpoint, "") << "a named endpoint is taken as it stands";
    EXPECT_STREQ(j.peer_endpoint, "");
}

TEST(LobbyEndpoints, PublicIpv4AndZeroPorts) {
    const struct {
        const char* endpoint;
        int is_public;
    } cases[] = {
        {"203.0.113.5:7777", 1}, {"172.20.1.1:7777", 0}, {"172.32.1.1:7777", 1}, {"169.254.3.3:7777", 0},
        {"0.0.0.0:7777", 0},     {"224.0.0.1:7777", 0},  {"1.2.3.4:0", 0},       {"1.2.3.4:65536", 0},
        {"1.2.3.4.5:7777", 0},   {"1.2.3.4", 0},         {"10.0.0.9:7777", 0},   {"127.0.0.1:7777", 0},
        {"192.168.1.5:7777", 0}, {"256.1.1.1:7777", 0},
    };
    for (const auto& c : cases) EXPECT_EQ(endpoint_is_public_ipv4(c.endpoint), c.is_public) << c.endpoint;
    // A missing port and an empty one count as zero, just like a written 0.
    EXPECT_EQ(endpoint_port_is_zero("1.2.3.4"), 1);
    EXPECT_EQ(endpoint_port_is_zero("1.2.3.4:"), 1);
    EXPECT_EQ(endpoint_port_is_zero("1.2.3.4:0"), 1);
    // The colons inside the brackets belong to the IPv6 address. The port is the 9 after them.
    EXPECT_EQ(endpoint_port_is_zero("[::1]:9"), 0);
}

// Builds a launch record up piece by piece. Ingest needs the player first, then the seat, then the
// launch, and each missing piece gives its own message.
TEST_F(LobbyLaunch, LaunchRecordsRebuildTheRoomAndTheLaunch) {
    // handoff_seat holds a complete "joined" message, which goes through the same handling as one
    // from the server.
    json record = {{"handoff_lobby_url", "wss://lobby.test:8443/ws"},
                   {"handoff_server_ip", "203.0.113.1"},
                   {"handoff_seat",
                    {{"op", "joined"},
                     {"lobby_id", "L1"},
                     {"host_player_id", "h"},
                     {"slots", {seat(0, "h"), seat(1, "g")}}}}};
    char err[128] = "x";
    EXPECT_EQ(psx_lobby_ingest_record(record.dump().c_str(), err, sizeof err), -1);
    EXPECT_STREQ(err, "the launch record names no player");
    EXPECT_FALSE(psx_lobby_in_lobby()) << "nothing dispatched";

    // With the player named, the room is replayed before the missing launch is noticed. The failed
    // call does not undo that, so a caller that gets -1 may still be in a room.
    record["handoff_player_id"] = "g";
    EXPECT_EQ(psx_lobby_ingest_record(record.dump().c_str(), err, sizeof err), -1);
    EXPECT_STREQ(err, "the launch record has no launch");
    EXPECT_TRUE(psx_lobby_in_lobby()) << "the room was replayed first";
    // The URL is split into its host and port, and handoff_server_ip becomes the peer address, so
    // the relay rules have the same values to work with as on a live connection.
    EXPECT_STREQ(psx_lobby_url_host(), "lobby.test");
    EXPECT_EQ(psx_lobby_url_port(), 8443);
    EXPECT_STREQ(psx_lobby_peer_addr(), "203.0.113.1");

    // The refusal code of the launch is appended to the text, so the message differs with the
    // cause.
    record["handoff_launch"] = {{"op", "launch"}, {"host_endpoint", "198.51.100.7:7000"}};
    EXPECT_EQ(psx_lobby_ingest_record(record.dump().c_str(), err, sizeof err), -1);
    EXPECT_STREQ(err, "the match could not be joined: missing_match_key");
    EXPECT_EQ(psx_lobby_handoff_active(), 0);

    // The record is ingested again over the room left by the earlier attempts, and this does not
    // stop it from succeeding.
    record["handoff_launch"]["match_key"] = kKey;
    ASSERT_EQ(psx_lobby_ingest_record(record.dump().c_str(), err, sizeof err), 0) << err;
    // Success clears the buffer, which still held the message of the last failure.
    EXPECT_STREQ(err, "");
    EXPECT_EQ(psx_lobby_handoff_active(), 1);
    EXPECT_STREQ(psx_lobby_join_info()->peer_endpoint, "198.51.100.7:7000");

    // Replaying the room alone needs the seat but no launch. A null record is refused with -1 as
    // well.
    record.erase("handoff_seat");
    EXPECT_EQ(psx_lobby_replay_room(record.dump().c_str(), err, sizeof err), -1);
    EXPECT_STREQ(err, "the launch record has no seat");
    EXPECT_EQ(psx_lobby_replay_room(nullptr, err, sizeof err), -1);
}

// Without a key the match runs only on the untagged wire the player allowed;
// a key over a plain lobby connection says, in one line, that it only keeps
// off-path senders out.
TEST_F(LobbyLaunch, TheUntaggedWireAdmitsALaunchWithoutKey) {
    // Environment values are cached, so the cache is reset after the variable is set and again
    // after it is removed. Both are undone before the first check, so a failure cannot leave the
    // setting on for later tests.
    setenv("PSX_NET_WIRE_PLAINTEXT", "1", 1);
    plat_env_reset_cache();
    enter(false, 2);
    dispatch({{"op", "launch"}, {"host_endpoint", "198.51.100.7:7000"}});
    unsetenv("PSX_NET_WIRE_PLAINTEXT");
    plat_env_reset_cache();
    // A pending launch does not imply a key. Callers have to look at the result of
    // psx_lobby_launch_match_key as well.
    EXPECT_EQ(psx_lobby_launch_pending(), 1);
    uint8_t key[LOBBY_MATCH_KEY_BYTES];
    EXPECT_EQ(psx_lobby_launch_match_key(key, sizeof key), 0);

    reset();
    enter(false, 2);
    // Zero stands for a plain lobby connection. The launch does carry a key this time, and the
    // warning is about how the key travelled.
    g_lc.url_tls = 0;
    testing::internal::CaptureStderr();
    dispatch({{"op", "launch"}, {"host_endpoint", "198.51.100.7:7000"}, {"match_key", kKey}});
    const std::string log = testing::internal::GetCapturedStderr();
    const std::string warning = "the match key only keeps off-path senders out";
    // This is an ASSERT because the next check starts its search one character past this hit and
    // needs the hit to exist.
    ASSERT_NE(log.find(warning), std::string::npos) << log;
    EXPECT_EQ(log.find(warning, log.find(warning) + 1), std::string::npos) << "one warning";
    EXPECT_EQ(log.find(kKey.substr(0, 16)), std::string::npos);
}
