/*
 * Checks how room operations turn into queued messages and how server messages change the room
 * state. All tests work on the one global lobby record: dispatch feeds it a message as if from the
 * server, and queued returns the waiting outgoing messages and empties the queue. Operations that
 * send need fake_connected first, and those inside a room also need a "created" or "joined"
 * message. Calls to queued without a use of the result clear earlier messages, so that the next
 * check sees only its own.
 */
#include "netplay/lobby/lobby_fixture.h"
#include "netplay/lobby/lobby_room.h"

using nlohmann::json;

namespace {

using LobbyRoom = LobbyRecordTest;

TEST_F(LobbyRoom, MaxSlotsAndDiscFingerprintAreHeldToTheirForms) {
    // Values outside 2 to 8 are moved to the nearer bound, not refused: 1 is stored as 2 and 12 as
    // 8.
    const struct {
        int in, stored;
    } slots[] = {{1, 2}, {2, 2}, {5, 5}, {8, 8}, {12, 8}};
    for (const auto& c : slots) {
        psx_lobby_set_max_slots(c.in);
        EXPECT_EQ(psx_lobby_max_slots(), c.stored) << c.in;
    }
    psx_lobby_set_max_slots(2);

    // A fingerprint is exactly 64 hex digits and is stored in lower case.
    const std::string upper = std::string(32, 'A') + std::string(32, '9');
    psx_lobby_set_disc_fp(upper.c_str());
    EXPECT_EQ(std::string(psx_lobby_disc_fp()), std::string(32, 'a') + std::string(32, '9'));
    for (const std::string& bad : {std::string(63, 'a'), std::string(65, 'a'), std::string(63, 'a') + "g", std::string()}) {
        // A good value goes in before each bad one. The empty result then proves that a bad value
        // clears the old fingerprint instead of leaving it in place.
        psx_lobby_set_disc_fp(upper.c_str());
        psx_lobby_set_disc_fp(bad.c_str());
        EXPECT_STREQ(psx_lobby_disc_fp(), "") << bad;
    }
}

TEST_F(LobbyRoom, SlotsAndMovesFollowTheSeatAndSpectatorRanges) {
    // Seats are 0 to 7 and spectators 64 to 67, so spectator 3 has slot 64 + 3 = 67. The numbers
    // between the two ranges are not valid slots.
    EXPECT_EQ(psx_lobby_spectator_slot(0), 64);
    EXPECT_EQ(psx_lobby_spectator_slot(3), 67);
    EXPECT_EQ(psx_lobby_spectator_slot(4), -1);
    for (int s : {0, 7, 64, 67}) EXPECT_EQ(psx_lobby_seat_valid(s), 1) << s;
    for (int s : {-1, 8, 63, 68}) EXPECT_EQ(psx_lobby_seat_valid(s), 0) << s;

    EXPECT_EQ(psx_lobby_move_member(64, 2), -1) << "not connected";
    fake_connected();
    dispatch({{"op", "created"}, {"lobby_id", "L1"}});
    queued();
    // A move to the same slot is refused for players and spectators alike, and slot 9 lies between
    // the ranges.
    EXPECT_EQ(psx_lobby_move_member(3, 3), -1);
    EXPECT_EQ(psx_lobby_move_member(64, 64), -1);
    EXPECT_EQ(psx_lobby_move_member(9, 2), -1);
    EXPECT_EQ(psx_lobby_move_member(64, 2), 0);
    EXPECT_EQ(psx_lobby_kick(8), -1);
    EXPECT_EQ(psx_lobby_kick(1), 0);
    // Refused calls queue nothing, so the six calls above leave two messages.
    const auto q = queued();
    ASSERT_EQ(q.size(), 2u);
    EXPECT_EQ(q[0], (json{{"op", "move"}, {"from_slot", 64}, {"to_slot", 2}}));
    EXPECT_EQ(q[1], (json{{"op", "kick"}, {"slot", 1}}));
}

TEST_F(LobbyRoom, SeatSwapWaitsForItsAnswer) {
    fake_connected();
    dispatch({{"op", "joined"}, {"lobby_id", "L1"}});
    EXPECT_EQ(psx_lobby_seat_swap_request(1), 0);
    EXPECT_EQ(psx_lobby_seat_swap_request(0), -1) << "the first still waits";
    // Clearing only removes a settled answer. While the request waits the state stays 1; after the
    // acceptance it is 2 and can be cleared to 0.
    psx_lobby_seat_swap_clear();
    EXPECT_EQ(psx_lobby_seat_swap_outgoing(), 1);
    dispatch({{"op", "seat_swap_result"}, {"accept", true}});
    EXPECT_EQ(psx_lobby_seat_swap_outgoing(), 2);
    psx_lobby_seat_swap_clear();
    EXPECT_EQ(psx_lobby_seat_swap_outgoing(), 0);

    EXPECT_EQ(psx_lobby_seat_swap_respond(1), -1) << "nothing asked";
    dispatch({{"op", "seat_swap_ask"}, {"asker_player_id", "p9"}, {"asker_name", "Nine"}});
    char name[64];
    // Starts at 0, so that the -1 for an ask that names no slot is known to have been written by
    // the call.
    int slot = 0;
    ASSERT_EQ(psx_lobby_seat_swap_incoming(name, sizeof name, &slot), 1);
    EXPECT_STREQ(name, "Nine");
    EXPECT_EQ(slot, -1);
    queued();
    EXPECT_EQ(psx_lobby_seat_swap_respond(0), 0);
    EXPECT_EQ(queued()[0], (json{{"op", "seat_swap_answer"}, {"accept", false}, {"asker_player_id", "p9"}}));
}

TEST_F(LobbyRoom, AllReadyNeedsARoomWithTwoPlayers) {
    // The server's all_ready flag is not enough by itself: the player count must reach two as
    // well.
    dispatch({{"op", "lobby_update"}, {"all_ready", true}});
    EXPECT_EQ(psx_lobby_all_ready(), 0) << "one player";
    dispatch({{"op", "lobby_update"}, {"all_ready", true}, {"player_count", 2}});
    EXPECT_EQ(psx_lobby_all_ready(), 1);
    psx_lobby_leave();
    EXPECT_EQ(psx_lobby_all_ready(), 0);
}

TEST_F(LobbyRoom, OpsRefuseWithoutAConnectionAndFullQueues) {
    EXPECT_EQ(psx_lobby_create("r", "g", "1", "", "", nullptr), -1);
    EXPECT_EQ(psx_lobby_join("L1", "", ""), -1);
    EXPECT_EQ(psx_lobby_send_server_chat("hi"), -1);
    EXPECT_EQ(psx_lobby_set_blocks("a"), -1);
    fake_connected();
    EXPECT_EQ(psx_lobby_send_chat("hi"), -1) << "not in a room";
    // No socket is open to drain the queue, so these messages fill it exactly.
    for (int i = 0; i < LOBBY_QUEUE_SLOTS; ++i) ASSERT_EQ(psx_lobby_send_server_chat("hi"), 0);
    EXPECT_EQ(psx_lobby_create("r", "g", "1", "", "", nullptr), -1) << "full queue";
    EXPECT_EQ(psx_lobby_send_server_chat("dropped"), 0) << "chat drops its message but reports success";
    EXPECT_EQ(g_lc.send_count, LOBBY_QUEUE_SLOTS);
}

TEST_F(LobbyRoom, CreateAndJoinCarryIdentityOfferAndEscapedBlocks) {
    fake_connected();
    psx_lobby_set_display_name("Ann \"A\"");
    queued();
    PsxLobbyMatchCaps caps;
    psx_lobby_match_caps_reset(&caps);
    caps.present = 1;
    caps.input_delay = 2;
    // Empty name, version and bind are replaced by defaults in the message, and the match caps
    // passed in also become the client's own.
    ASSERT_EQ(psx_lobby_create("", "Racer", "", "pw", "", &caps), 0);
    auto q = queued();
    ASSERT_EQ(q.size(), 1u);
    EXPECT_EQ(q[0]["name"], "Lobby");
    EXPECT_EQ(q[0]["game_version"], "0.1.0");
    EXPECT_EQ(q[0]["host_bind"], "0.0.0.0:7777");
    EXPECT_EQ(q[0]["display_name"], "Ann \"A\"");
    EXPECT_EQ(q[0]["match_caps"]["input_delay"], 2);
    EXPECT_EQ(psx_lobby_match_caps()->input_delay, 2);

    PsxLobbyModOffer offer{};
    offer.present = 1;
    offer.count = 1;
    std::snprintf(offer.pkgs[0].id, sizeof offer.pkgs[0].id, "hud");
    psx_lobby_set_mod_offer(&offer);
    ASSERT_EQ(psx_lobby_join("L1", "pw", nullptr), 0);
    q = queued();
    EXPECT_EQ(q[0]["guest_bind"], "0.0.0.0:7778");
    EXPECT_EQ(q[0]["mod_offer"]["pkgs"][0]["id"], "hud");
    // Passing null withdraws the offer again.
    psx_lobby_set_mod_offer(nullptr);

    // The list is split at semicolons. The empty entry and the one of 40 characters are left out,
    // while quotes and backslashes arrive unchanged.
    ASSERT_EQ(psx_lobby_set_blocks((std::string("a\"b;;") + std::string(40, 'x') + ";c\\d").c_str()), 0);
    q = queued();
    EXPECT_EQ(q[0]["accounts"], (json{"a\"b", "c\\d"}));
}

}  // namespace
