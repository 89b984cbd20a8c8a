/*
 * Checks the LAN lobby's text messages as plain strings: what the formatters write from a room and
 * the launcher's settings, and what the parsers make of short, odd or cut input. The cases open no
 * socket; the parsers get the body after the "VELKn ..." line, and a made-up sender address where
 * one is needed. They are plain TESTs without a fixture, so the settings and the BIOS token they
 * change are process-wide and are put back by hand.
 */
#include "netplay/lan/lan_proto.h"

#include <gtest/gtest.h>

#include "lan_test_support.h"

using namespace lan_test;

namespace {

// The expected text shows each replacement: empty room and game names become "LAN Lobby" and
// "PSX", session 0 goes out as 1, delay 25 is cut to 20 and prediction 1 is raised to 2.
TEST(LanProto, BeaconFillsEmptyNamesAndClampsTheSettings) {
    AeLanLobbyState r;
    r.host_endpoint = "0.0.0.0:7800";
    r.seat_names[0] = "H";
    r.session_id = 0;
    g_lnch_lobby_input_delay = 25;
    g_lnch_lobby_input_prediction = 1;
    g_lnch_rollback = 1;
    char out[768];
    ae_np_lan_format_beacon(out, sizeof out, r);
    EXPECT_STREQ(out, "VELK1 BEACON\nLAN Lobby\nPSX\n0.0.0.0:7800\n1\n2\n0\n1\n20\n2\n1\n");
    // The START case below expects 6 and 10 in its text, so these must be put back. Only EXPECTs
    // come before, so a failed check still gets here.
    g_lnch_lobby_input_delay = 6;
    g_lnch_lobby_input_prediction = 10;
}

TEST(LanProto, BeaconNeedsSixLinesAndTakesTheSendersAddress) {
    const sockaddr_in from = addr("10.99.0.1", 40000);
    HostLanRoom room;
    ASSERT_TRUE(ae_np_lan_parse_beacon("Den\nG\n0.0.0.0:7800\n1\n9\n1\n", from, &room));
    EXPECT_EQ(room.endpoint, "10.99.0.1:7800");
    EXPECT_EQ(room.status[kLanRoomSeats], 8);
    EXPECT_EQ(room.status[kLanRoomLocked], 1);
    // The text ends after the locked line, so session, delay, prediction and rollback take their
    // defaults.
    EXPECT_EQ(room.settings[kLanRoomSession], 1);
    EXPECT_EQ(room.settings[kLanRoomDelay], 6);
    EXPECT_EQ(room.settings[kLanRoomPrediction], 10);
    EXPECT_EQ(room.settings[kLanRoomRollback], 1);
    EXPECT_FALSE(ae_np_lan_parse_beacon("Den\nG\n0.0.0.0:7800\n1\n2\n", from, &room));
    // An endpoint without a port gets 7777, and the last line counts without a line break: delay
    // 30 is read and cut to 20.
    ASSERT_TRUE(ae_np_lan_parse_beacon("Den\nG\nnoport\n1\n2\n0\n7\n30", from, &room));
    EXPECT_EQ(room.endpoint, "10.99.0.1:7777");
    EXPECT_EQ(room.settings[kLanRoomSession], 7);
    EXPECT_EQ(room.settings[kLanRoomDelay], 20);
}

TEST(LanProto, UpdateOfGenerationThreeRoundTripsAndACutOneFails) {
    AeLanLobbyState r;
    r.max_players = 3;
    r.host_slot = 1;
    r.started = 1;
    r.session_id = 77;
    r.seat_names = {"A", "B", "C"};
    r.seat_ids = {"ia", "ib", "ic"};
    char text[1536];
    const int n = ae_np_lan_format_update(3, text, sizeof text, r);
    ASSERT_GT(n, 0);
    ASSERT_EQ(std::strncmp(text, "VELK3 UPDATE\n", 13), 0);
    AeLanLobbyState back;
    // The 13 skipped characters are the "VELK3 UPDATE" line with its line break.
    ASSERT_EQ(ae_np_lan_parse_velk3_update(text + 13, &back), 0);
    EXPECT_EQ(back.max_players, 3);
    EXPECT_EQ(back.host_slot, 1);
    EXPECT_TRUE(back.started);
    EXPECT_EQ(back.session_id, 77u);
    EXPECT_EQ(back.seat_ids, r.seat_ids);
    EXPECT_EQ(back.seat_names, r.seat_names);
    // No host name was set in `r`; it follows from host slot 1, whose seat is "B".
    EXPECT_EQ(back.host_name, "B");

    char cut[] = "3\n1\n0\n0\nia\nA\nib";  // stops after the second seat's id line
    EXPECT_EQ(ae_np_lan_parse_velk3_update(cut, &back), -1);
    // Three of the four lines that come before the seats.
    char no_header[] = "3\n1\n0";
    EXPECT_EQ(ae_np_lan_parse_velk3_update(no_header, &back), -1);
    // Generation two has one name line per seat and no ids.
    char names_only[] = "2\n0\n0\n4\nA\nB";
    ASSERT_EQ(ae_np_lan_parse_velk2_update(names_only, &back), 0);
    EXPECT_EQ(back.seat_names[1], "B");
}

TEST(LanProto, IdentitiesAgreeAfterTrimmingAndEmptyGamesNeverAgree) {
    struct Case {
        const char* mine;
        const char* theirs;
        int version_ok;
        int game_ok;
    };
    // "dev", empty and null versions agree with one another, but a real version such as "1.2" does
    // not agree with an empty one. Two empty games still fail.
    const Case cases[] = {
        {"dev", "", 1, 0},         {"", "", 1, 0},         {"1.2", "", 0, 0},
        {" 1.2\t", "1.2", 1, 1},   {"Game", "Game ", 1, 1}, {"Game", "Gamer", 0, 0},
        {nullptr, "dev", 1, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.mine ? c.mine : "(null)") + " / " + c.theirs);
        EXPECT_EQ(netplay_lan_version_ok(c.mine, c.theirs), c.version_ok);
        EXPECT_EQ(netplay_lan_game_ok(c.mine, c.theirs), c.game_ok);
    }
    // The identity lines of a JOIN (after its password line): control bytes
    // show as "?", the game keeps UTF-8.
    char out[64];
    // The literal is split after \x01 because a hex escape takes every hex digit that follows;
    // joined, it would read as the single byte 0x12.
    netplay_lan_join_version("openbios\n1\n0\n0\n0\n\nv\x01" "2\nSp\xC3\xA9l\x7f\n", out, sizeof out);
    EXPECT_STREQ(out, "v?2");
    netplay_lan_join_game("openbios\n1\n0\n0\n0\n\nv2\nSp\xC3\xA9l\x7f\n", out, sizeof out);
    EXPECT_STREQ(out, "Sp\xC3\xA9l?");
    // A text that ends before the game line gives an empty string, not an error.
    netplay_lan_join_game("Player\n", out, sizeof out);
    EXPECT_STREQ(out, "");
}

TEST(LanProto, EndpointsSplitAtTheLastColon) {
    char host[64];
    // Without a colon the call fails and also empties `host`, while the port lookup falls back to
    // 7777, as it does for port 0.
    EXPECT_FALSE(ae_np_lan_endpoint_host("10.0.0.1", host));
    EXPECT_STREQ(host, "");
    EXPECT_EQ(ae_np_lan_endpoint_port("10.0.0.1"), 7777);
    EXPECT_EQ(ae_np_lan_endpoint_port("10.0.0.1:0"), 7777);
    EXPECT_EQ(ae_np_lan_endpoint_port("10.0.0.1:7800"), 7800);
    EXPECT_TRUE(ae_np_lan_endpoint_host("10.0.0.1:7800", host));
    EXPECT_STREQ(host, "10.0.0.1");
    sockaddr_in a{};
    ASSERT_EQ(netplay_hostport_addr(":7000", &a), 0);
    EXPECT_EQ(a.sin_addr.s_addr, htonl(INADDR_ANY));
    EXPECT_EQ(ntohs(a.sin_port), 7000);
    // Here a bad port is an error and not a default: trailing letters and numbers above 65535 both
    // give -1.
    EXPECT_EQ(netplay_hostport_addr("1.2.3.4:70a", &a), -1);
    EXPECT_EQ(netplay_hostport_addr("1.2.3.4:70000", &a), -1);
}

TEST(LanProto, StartCarriesTheKeyLastAndTheCapabilitiesUnterminated) {
    AeLanLobbyState r;
    r.session_id = 9;
    r.match_key = std::string(64, 'c');
    r.match_caps_text = "{\"v\":1}";
    ae_np_set_session_bios_token("openbios", 0);
    g_lnch_lan_guest_memcard_active = 0;
    // The VELK1 form leaves the capabilities line empty even though the room has a text, and ends
    // with a line break. The VELK6 form carries the text and ends right at the key's last
    // character.
    EXPECT_EQ(ae_np_lan_format_start(r, false),
              "VELK1 START\n9\n6\n10\n1\nopenbios\n0\n\n" + std::string(64, 'c') + "\n");
    EXPECT_EQ(ae_np_lan_format_start(r, true),
              "VELK6 START\n9\n6\n10\n1\nopenbios\n0\n{\"v\":1}\n" + std::string(64, 'c'));
    ae_np_set_session_bios_token("", 0);
}

}  // namespace
