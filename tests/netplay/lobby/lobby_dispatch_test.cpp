/*
 * Feeds server messages straight into the lobby client's handler, with no socket, and checks what
 * they leave in g_lc and g_am and which requests they queue. dispatch takes a JSON object,
 * handle_server_json takes raw text, and queued returns the texts waiting to be sent. The messages
 * of a case build on each other: a welcome gives the player id that later messages are compared
 * with, and created or joined opens the room that later errors and updates act on. The title's
 * netplay profile is supplied here as well, so a case can choose one.
 */
#include "host/config_layer/config_neighbours.h"
#include "netplay/lobby/lobby_automatch.h"
#include "netplay/lobby/lobby_fixture.h"
#include "netplay/lobby/lobby_room.h"

#include <chrono>

using nlohmann::json;

namespace {
// Points to a profile that the test owns. A case that uses a local object must set this back to
// null before it ends, or the next lookup reads a dead object.
const PSXModNetplayProfile* g_test_profile = nullptr;
}

// The title's netplay profile as a test registers it (none by default).
extern "C" const PSXModNetplayProfile* psx_mod_netplay_profile(void) { return g_test_profile; }

namespace {

using LobbyDispatch = LobbyRecordTest;

// Builds an entry as it stands in "slots" and "spectators". The display name is the id with an "n"
// in front, so the two cannot be mixed up unnoticed.
json seat(int slot, const std::string& id, bool ready = false) {
    return json{{"slot", slot}, {"player_id", id}, {"display_name", "n" + id}, {"ready", ready}};
}

// The three requests must be queued in this order even when the welcome brings no player id. The
// id then stays empty and does not hold anything back.
TEST_F(LobbyDispatch, WelcomeQueuesHelloListAndTurnRequest) {
    fake_connected();
    psx_lobby_set_game_identity("Racer", "1.0");
    dispatch({{"op", "welcome"}});  // no player_id
    const auto q = queued();
    ASSERT_EQ(q.size(), 3u);
    EXPECT_EQ(q[0]["op"], "hello");
    EXPECT_FALSE(q[0].contains("session")) << "signed out";
    // The list request names both game and version, so the server can filter as well; the hello
    // does not carry the version.
    EXPECT_EQ(q[1], (json{{"op", "list"}, {"game_name", "Racer"}, {"game_version", "1.0"}}));
    EXPECT_EQ(q[2], (json{{"op", "get_turn_credentials"}}));
    EXPECT_EQ(g_lc.turn_requested, 1);
    EXPECT_STREQ(psx_lobby_player_id(), "");
}

TEST_F(LobbyDispatch, MalformedAndUnknownMessagesChangeNothing) {
    fake_connected();
    // Covers empty and cut-off text, JSON that is no object, an op that is no string, and fields
    // of the wrong type. "welcomex" shows that the op is compared whole: a match on the beginning
    // would queue the answers to a welcome.
    for (const char* text : {"", "{", "[1,2]", "{\"op\":5}", "{\"op\":\"welcomex\"}", "\"welcome\"",
                             "{\"op\":\"lobby_list\",\"lobbies\":{\"a\":1}}", "{\"op\":\"chat\",\"text\":7}"})
        handle_server_json(text);
    EXPECT_EQ(g_lc.send_count, 0) << g_lc.send_queue[0];
    EXPECT_EQ(psx_lobby_list_count(), 0);
    EXPECT_EQ(psx_lobby_chat_count(), 0);
}

// Rooms "a", "c" and "e" pass. "b" is another game and "d" another version, while "c" names no
// version, is taken as "dev" and is listed beside any version.
TEST_F(LobbyDispatch, LobbyListFiltersByGameAndVersion) {
    psx_lobby_set_game_identity("Racer", "1.0");
    json lobbies = json::array({
        {{"lobby_id", "a"}, {"game_name", "Racer"}, {"game_version", "1.0"}},
        {{"lobby_id", "b"}, {"game_name", "Other"}, {"game_version", "1.0"}},
        {{"lobby_id", "c"}, {"game_name", "Racer"}},
        {{"lobby_id", "d"}, {"game_name", "Racer"}, {"game_version", "2.0"}},
        {{"lobby_id", "e"}, {"game_name", "Racer"}, {"game_version", "1.0"}, {"lan_endpoints", {"", "10.0.0.2:1", 5}}},
    });
    dispatch({{"op", "lobby_list"}, {"lobbies", lobbies}});
    ASSERT_EQ(psx_lobby_list_count(), 3);
    PsxLobbyListEntry e{};
    psx_lobby_list_get(1, &e);
    EXPECT_STREQ(e.lobby_id, "c");
    EXPECT_STREQ(e.game_version, "dev");
    // Fields the server left out get defaults: two seats, and a latency of -1, which means not
    // measured yet.
    EXPECT_EQ(e.max_slots, 2);
    EXPECT_EQ(e.latency_ms, -1);
    psx_lobby_list_get(2, &e);
    // The empty entry and the number 5 are skipped, and the one good address moves up to index 0.
    EXPECT_EQ(e.lan_endpoint_count, 1);
    EXPECT_STREQ(e.lan_endpoints[0], "10.0.0.2:1");

    psx_lobby_set_game_identity("Racer", "dev");
    dispatch({{"op", "lobby_list"}, {"lobbies", lobbies}});
    // Now "d" is listed too, but "b" stays out: the dev version lifts the version filter and not
    // the one for the game.
    EXPECT_EQ(psx_lobby_list_count(), 4) << "a dev build lists every version";
}

TEST_F(LobbyDispatch, ListsAreCappedAndKeepMeasuredLatencies) {
    json lobbies = json::array(), players = json::array();
    // Sends 40 rooms and 70 players against limits of 32 and 64, so both lists have to be cut. The
    // first player has no name and must not use up a place.
    for (int i = 0; i < 40; ++i) lobbies.push_back({{"lobby_id", "r" + std::to_string(i)}, {"host_endpoint", "h"}});
    for (int i = 0; i < 70; ++i) players.push_back({{"display_name", i == 0 ? "" : "p" + std::to_string(i)}});
    dispatch({{"op", "lobby_list"}, {"lobbies", lobbies}, {"players", players}});
    EXPECT_EQ(psx_lobby_list_count(), 32);
    EXPECT_EQ(psx_lobby_online_count(), 64);
    PsxLobbyOnlinePlayer p{};
    // Without the nameless entry, index 0 holds "p1" and index 63 therefore "p64". "p65" to "p69"
    // no longer fit.
    psx_lobby_online_get(63, &p);
    EXPECT_STREQ(p.display_name, "p64") << "the nameless one is skipped, the 65th kept out";

    g_lc.rooms[3].latency_ms = 42;
    // The same rooms arrive again, and the 42 measured for the room at index 3 is carried over
    // into the new list. This message has no "players", which empties the online list and does not
    // keep the old one.
    dispatch({{"op", "lobby_list"}, {"lobbies", lobbies}});
    EXPECT_EQ(g_lc.rooms[3].latency_ms, 42);
    EXPECT_EQ(psx_lobby_online_count(), 0);
    g_lc.list_refresh = 1;
    dispatch({{"op", "lobby_list"}, {"lobbies", lobbies}});
    EXPECT_EQ(g_lc.rooms[3].latency_ms, -1) << "a refresh measures anew";
}

TEST_F(LobbyDispatch, ChatRingsKeepTheLast64AndMarkSystemAndOwnLines) {
    dispatch({{"op", "welcome"}, {"player_id", "me"}});
    // The line claims to be from "me", but the system mark wins: it is not the player's own line,
    // and its message id is dropped.
    dispatch({{"op", "chat"}, {"text", "notice"}, {"system", true}, {"mid", "m0"}, {"from_player_id", "me"}});
    PsxLobbyChatLine line{};
    ASSERT_EQ(psx_lobby_chat_get(0, &line), 1);
    EXPECT_EQ(line.system, 1);
    EXPECT_EQ(line.mine, 0);
    EXPECT_STREQ(line.mid, "");
    // With the notice before them these are 65 lines for a ring of 64. The notice falls out, and
    // index 0 is now "t1".
    for (int i = 1; i <= 64; ++i)
        dispatch({{"op", "chat"}, {"text", "t" + std::to_string(i)}, {"from_player_id", i == 64 ? "me" : "x"},
                  {"mid", "m" + std::to_string(i)}});
    ASSERT_EQ(psx_lobby_chat_count(), 64);
    psx_lobby_chat_get(0, &line);
    EXPECT_STREQ(line.text, "t1") << "the 65th line replaced the first";
    psx_lobby_chat_get(63, &line);
    EXPECT_STREQ(line.text, "t64");
    EXPECT_EQ(line.mine, 1);
    // The sequence counts the lines received and not those kept, so the last one is number 65
    // although 64 remain.
    EXPECT_EQ(line.sequence, 65);
    // An empty text adds no line, so the count below is 1. The next text is cut from 300 to 255
    // characters.
    dispatch({{"op", "server_chat"}, {"text", ""}});
    dispatch({{"op", "server_chat"}, {"text", std::string(300, 'w')}, {"from", "x"}});
    ASSERT_EQ(psx_lobby_server_chat_count(), 1);
    psx_lobby_server_chat_get(0, &line);
    EXPECT_EQ(std::strlen(line.text), 255u);
}

TEST_F(LobbyDispatch, LatencyReportsKeepTheLargestAndHostIceNeedsASeat) {
    dispatch({{"op", "joined"}, {"slots", {seat(0, "h"), seat(1, "g")}}, {"spectators", {seat(65, "s")}}});
    // Reports a latency as the server passes it on: type 102, with the milliseconds as text.
    const auto report = [](const char* from, const std::string& ms) {
        dispatch({{"op", "signal"}, {"type", 102}, {"from_player_id", from}, {"text", ms}});
    };
    report("g", "60000");
    EXPECT_EQ(psx_lobby_member_latency_ms(1), 60000);
    // 60000 is the largest value taken, so 60001 is ignored and does not replace it. The 12 is
    // valid but smaller than the value already kept, and so changes nothing either.
    report("g", "60001");
    report("g", "12");
    EXPECT_EQ(psx_lobby_member_latency_ms(1), 60000);
    // Members are found by player id, so a spectator in slot 65 has a latency of its own just like
    // a seated player.
    report("s", "30");
    EXPECT_EQ(psx_lobby_member_latency_ms(65), 30);
    report("nobody", "30");

    testing::internal::CaptureStderr();
    // "s" is in the room but only as a spectator, so its signal is refused with a message. "g"
    // holds a seat, and its signal leaves no such line.
    dispatch({{"op", "signal"}, {"type", 131}, {"from_player_id", "s"}});
    dispatch({{"op", "signal"}, {"type", 133}, {"from_player_id", "g"}});
    const std::string err = testing::internal::GetCapturedStderr();
    EXPECT_NE(err.find("psx_lobby: host-ice signal from \"s\" refused (not a seated player)"), std::string::npos);
    EXPECT_EQ(err.find("\"g\" refused"), std::string::npos);

    g_lc.signals_accepted = 1;
    // Sends "0" to "32", which is 33 signals for a ring of 32. The "0" is overwritten, so the head
    // now stands at "1".
    for (int i = 0; i < 33; ++i) dispatch({{"op", "signal"}, {"type", 7}, {"text", std::to_string(i)}});
    EXPECT_EQ(g_lc.signal_count, 32);
    EXPECT_STREQ(g_lc.signals[g_lc.signal_head].text, "1") << "a full ring drops its oldest";
}

TEST_F(LobbyDispatch, ErrorsClearJoinedOutsideARoomAndOnlyJoinErrorsInside) {
    // There is no room yet, so any error means that the attempt to enter one has failed, and
    // joined is cleared.
    g_lc.join.joined = 1;
    dispatch({{"op", "error"}, {"code", "not_host"}});
    EXPECT_EQ(g_lc.join.joined, 0);
    EXPECT_STREQ(g_lc.join.last_error, "not_host");

    dispatch({{"op", "created"}, {"lobby_id", "L1"}});
    // Inside a room the code decides. This one concerns the start of a match and leaves the player
    // in; need_mods below belongs to joining and clears joined.
    dispatch({{"op", "error"}, {"code", "not_all_ready"}});
    EXPECT_EQ(g_lc.join.joined, 1);
    const std::string fp(64, 'c');
    dispatch({{"op", "error"},
              {"code", "need_mods"},
              {"can_transfer", true},
              {"need_mods", {{{"id", "hud"}, {"size", 5}}, {{"id", "wide"}}}}});
    EXPECT_EQ(g_lc.join.joined, 0);
    ASSERT_EQ(psx_lobby_need_mods_count(), 2);
    PsxLobbyModPkg p{};
    psx_lobby_need_mods_get(0, &p);
    EXPECT_STREQ(p.id, "hud");
    // The id holds a space and is not valid. The two entries of the earlier message must not
    // survive it, or the player would be shown mods from another refusal.
    dispatch({{"op", "error"}, {"code", "need_mods"}, {"need_mods", {{{"id", "bad id"}}}}});
    EXPECT_EQ(psx_lobby_need_mods_count(), 0) << "a malformed list is empty";
}

// Starts as host of a room without seat data, is then replaced by a full update, and ends with a
// kick. The welcome comes first because the client finds its own seat by this player id.
TEST_F(LobbyDispatch, RoomMessagesFillMembersAndLeavingResetsTheRoom) {
    dispatch({{"op", "welcome"}, {"player_id", "me"}});
    dispatch({{"op", "created"}, {"lobby_id", "L1"}});
    ASSERT_EQ(psx_lobby_member_count(), 1) << "a created room without seats holds its host";
    EXPECT_EQ(psx_lobby_is_host(), 1);
    EXPECT_STREQ(psx_lobby_host_player_id(), "me");

    json slots = json::array();
    json big = seat(1, "me", true);
    // JSON objects here keep their keys sorted, so "zz_padding" is written last. When the entry is
    // cut to the length the client handles, player_id, ready and slot stand before the cut and are
    // still read.
    big["zz_padding"] = std::string(800, 'p');
    slots.push_back(seat(0, "h"));
    slots.push_back(big);
    json spectators = json::array();
    // Two seats and twelve spectators make 14 members, of which 12 are kept. The seats are taken
    // first, so the cut falls on the last spectators.
    for (int i = 0; i < 12; ++i) spectators.push_back(seat(64 + i, "s" + std::to_string(i)));
    dispatch({{"op", "lobby_update"},
              {"host_player_id", "h"},
              {"player_count", 2},
              {"all_ready", true},
              {"slots", slots},
              {"spectators", spectators},
              {"match_caps", {{"input_delay", 3}}}});
    // The update names "h" as host and overrides what "created" had set for this client.
    EXPECT_EQ(psx_lobby_is_host(), 0);
    EXPECT_EQ(psx_lobby_member_count(), 12) << "a 13th member is ignored";
    PsxLobbyMember m{};
    psx_lobby_member_get(1, &m);
    EXPECT_STREQ(m.player_id, "me") << "the over-long seat keeps its first keys";
    EXPECT_EQ(psx_lobby_local_ready(), 1);
    EXPECT_EQ(psx_lobby_all_ready(), 1);
    EXPECT_EQ(psx_lobby_match_caps()->input_delay, 3);

    dispatch({{"op", "kicked"}});
    EXPECT_EQ(psx_lobby_in_lobby(), 0);
    EXPECT_EQ(psx_lobby_member_count(), 0);
    EXPECT_STREQ(psx_lobby_join_info()->lobby_id, "");
    const PsxLobbyMatchCaps* caps = psx_lobby_match_caps();
    // Back to the defaults: the input delay of 3 from the update is 6 again, so one room's
    // settings do not reach the next.
    EXPECT_EQ(caps->present, 0);
    EXPECT_EQ(caps->aspect_num, 4);
    EXPECT_EQ(caps->input_delay, 6);
    EXPECT_EQ(caps->input_prediction, 10);
    EXPECT_EQ(caps->guest_memcard, 1);
}

TEST_F(LobbyDispatch, TurnCredentialsNeedEveryFieldAndTheLogKeepsThePassword) {
    testing::internal::CaptureStderr();
    // The password is missing here, so the answer is not used even though it says "ok". The log
    // names the incomplete fields.
    dispatch({{"op", "turn_credentials"}, {"ok", true}, {"turn_host", "t"}, {"username", "u"}});
    EXPECT_EQ(g_lc.turn.valid, 0);
    dispatch({{"op", "turn_credentials"}, {"ok", true}, {"turn_host", "t"}, {"username", "u"}, {"password", "s3cr3t"}});
    const std::string err = testing::internal::GetCapturedStderr();
    EXPECT_EQ(g_lc.turn.valid, 1);
    // The message gave neither port nor lifetime, so these are the client's defaults. The missing
    // STUN host is printed as "(none)".
    EXPECT_EQ(g_lc.turn.stun_port, 3478);
    EXPECT_EQ(g_lc.turn.ttl_secs, 86400);
    EXPECT_NE(err.find("turn_credentials ok but incomplete fields"), std::string::npos);
    EXPECT_NE(err.find("stun=(none):3478 turn=t:3478 user=u ttl=86400s"), std::string::npos);
    EXPECT_EQ(err.find("s3cr3t"), std::string::npos);
}

}  // namespace

namespace {

// A title profile's version replaces the configured one; a profile without a
// version is a development build that lists every room.
TEST_F(LobbyDispatch, TitleProfileVersionDecidesListsAndRequests) {
    // Zero-initialised, so just the version is set. The client holds no copy of it: the later
    // change to null takes effect with the next request.
    PSXModNetplayProfile profile{};
    profile.version = "2.3";
    g_test_profile = &profile;
    psx_lobby_set_game_identity("Racer", "1.0");
    fake_connected();
    const json lobbies = json::array({
        {{"lobby_id", "old"}, {"game_name", "Racer"}, {"game_version", "1.0"}},
        {{"lobby_id", "new"}, {"game_name", "Racer"}, {"game_version", "2.3"}},
        {{"lobby_id", "any"}, {"game_name", "Racer"}},
    });
    psx_lobby_request_list();
    auto q = queued();
    ASSERT_EQ(q.size(), 1u);
    EXPECT_EQ(q[0], (json{{"op", "list"}, {"game_name", "Racer"}, {"game_version", "2.3"}}));
    dispatch({{"op", "lobby_list"}, {"lobbies", lobbies}});
    // "new" matches 2.3 and "any" has no version, while "old" matches the configured 1.0, which no
    // longer counts.
    ASSERT_EQ(psx_lobby_list_count(), 2);
    PsxLobbyListEntry e{};
    psx_lobby_list_get(0, &e);
    EXPECT_STREQ(e.lobby_id, "new");

    profile.version = nullptr;
    psx_lobby_request_list();
    // queued() empties the queue as it returns it, so one text here is the new request alone and
    // not the first one again.
    q = queued();
    ASSERT_EQ(q.size(), 1u);
    // With a null version the key is left out altogether. The configured 1.0 does not step in, and
    // the next list shows all three rooms.
    EXPECT_EQ(q[0], (json{{"op", "list"}, {"game_name", "Racer"}}));
    dispatch({{"op", "lobby_list"}, {"lobbies", lobbies}});
    EXPECT_EQ(psx_lobby_list_count(), 3);

    // Brings back the configured version for the last check, and also drops the pointer before the
    // local profile goes out of scope.
    g_test_profile = nullptr;
    psx_lobby_request_list();
    EXPECT_EQ(queued().at(0)["game_version"], "1.0") << "without a profile the configured version";
}

// While an automatch is under way its codes end it with the player's text and
// leave the room record alone; other codes, or any code without an
// automatch, are room errors.
TEST_F(LobbyDispatch, AutomatchErrorsEndTheQueueWithTheirTexts) {
    const struct {
        int32_t state;
        // Set while a queue request has been sent but not confirmed. With it the idle state also
        // counts as an automatch under way, so queue_full ends it; without it the same state
        // leaves already_in_lobby to the room.
        int32_t pending;
        const char* code;
        // Goes into the cooldown text when it is above zero: 30 gives "30 Second Cooldown For
        // Declining", and 0 leaves the number out.
        int32_t retry;
        const char* text;  // "" : handled as a room error
    } cases[] = {
        {LOBBY_AM_QUEUED, 0, "already_in_lobby", 0, "Leave the room first"},
        {LOBBY_AM_FOUND, 0, "cooldown", 30, "30 Second Cooldown For Declining"},
        {LOBBY_AM_ACCEPTED, 0, "cooldown", 0, "Cooldown For Declining"},
        {LOBBY_AM_IDLE, 1, "queue_full", 0, "The queue is full -- try again shortly"},
        {LOBBY_AM_QUEUED, 0, "need_disc_fp", 0, "The server needs a disc fingerprint this build did not send"},
        {LOBBY_AM_QUEUED, 0, "bad_password", 0, ""},
        {LOBBY_AM_IDLE, 0, "already_in_lobby", 0, ""},
        {LOBBY_AM_FAILED, 0, "queue_full", 0, ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.code);
        // State, pending flag and error text are set anew for each row, because a row that ends
        // the automatch leaves failed behind, in which queue_full would count as a room error.
        g_am.state = c.state;
        g_am.queue_pending = c.pending;
        g_am.error[0] = 0;
        // Set with no room id in the record, so a room error must clear it and an automatch error
        // must not. That is how the two paths are told apart below.
        g_lc.join.joined = 1;
        testing::internal::CaptureStderr();
        dispatch({{"op", "error"}, {"code", c.code}, {"retry_secs", c.retry}});
        const std::string log = testing::internal::GetCapturedStderr();
        // The code is recorded on both paths; they differ in joined, the automatch state and the
        // text for the player.
        EXPECT_STREQ(g_lc.join.last_error, c.code);
        EXPECT_STREQ(psx_lobby_automatch_error(), c.text);
        if (c.text[0]) {
            EXPECT_EQ(psx_lobby_automatch_state(), LOBBY_AM_FAILED);
            EXPECT_EQ(g_am.queue_pending, 0);
            EXPECT_EQ(g_lc.join.joined, 1) << "the room record is not touched";
            EXPECT_EQ(log, std::string("psx_lobby: automatch failed: ") + c.text + "\n");
        } else {
            // A code such as bad_password does not belong to automatch. The queue goes on even
            // though the error itself is handled.
            EXPECT_EQ(psx_lobby_automatch_state(), c.state);
            EXPECT_EQ(g_lc.join.joined, 0) << "a room error outside a room";
        }
    }
}

TEST_F(LobbyDispatch, RoomsEnteredFromAnOfferAreAutomatchRooms) {
    dispatch({{"op", "welcome"}, {"player_id", "me"}});
    // The mark depends on the automatch state at the moment of the join. Entering the room sets
    // the state back to idle, so the mark has to be taken before that.
    g_am.state = LOBBY_AM_FOUND;
    dispatch({{"op", "joined"}, {"lobby_id", "A1"}});
    EXPECT_EQ(psx_lobby_automatch_room(), 1);
    EXPECT_EQ(psx_lobby_in_automatch_without_host(), 1) << "a rematch goes back to automatch";
    EXPECT_EQ(psx_lobby_automatch_state(), LOBBY_AM_IDLE);
    dispatch({{"op", "kicked"}});
    EXPECT_EQ(psx_lobby_automatch_room(), 0);
    EXPECT_EQ(psx_lobby_in_automatch_without_host(), 0);

    // The same message with the state idle gives an ordinary room, which shows that the mark did
    // not outlast the kick.
    dispatch({{"op", "joined"}, {"lobby_id", "L2"}});
    EXPECT_EQ(psx_lobby_automatch_room(), 0) << "a room chosen from the list";
    g_am.state = LOBBY_AM_QUEUED;
    g_am.latency_ms = 40;
    // A welcome means a new connection, where the server knows nothing of the old queue. The state
    // goes back to idle, and the 40 measured before is dropped.
    dispatch({{"op", "welcome"}, {"player_id", "me"}});
    EXPECT_EQ(psx_lobby_automatch_state(), LOBBY_AM_IDLE);
    EXPECT_EQ(g_am.latency_ms, -1) << "a new connection measures again";
}

TEST_F(LobbyDispatch, CreatedArmsTheHostEndpointAdvertisementAndLeavingStopsIt) {
    dispatch({{"op", "welcome"}, {"player_id", "me"}});
    // Taken before the message on the same steady clock in milliseconds. The deadline must then
    // lie at least 500 ms after it, and the wide upper limit of a minute keeps a slow machine from
    // failing the test.
    const int64_t before = std::chrono::duration_cast<std::chrono::milliseconds>(
                               std::chrono::steady_clock::now().time_since_epoch())
                               .count();
    dispatch({{"op", "created"}, {"lobby_id", "L1"}});
    EXPECT_EQ(g_lc.host_adv_state, 1);
    EXPECT_GE(g_lc.host_adv_deadline_ms, before + 500);
    EXPECT_LT(g_lc.host_adv_deadline_ms, before + 60000);
    dispatch({{"op", "left"}});
    EXPECT_EQ(g_lc.host_adv_state, 0);
    EXPECT_EQ(g_lc.host_adv_deadline_ms, 0);
    // Arms it a second time, so that the disconnect has something to stop. Otherwise the state
    // would be 0 already from leaving the first room.
    dispatch({{"op", "created"}, {"lobby_id", "L2"}});
    psx_lobby_disconnect();
    EXPECT_EQ(g_lc.host_adv_state, 0) << "a disconnect resets it";
}

}  // namespace
