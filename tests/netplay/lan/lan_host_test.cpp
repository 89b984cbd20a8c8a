#include "netplay/lan/lan_host.h"

#include <gtest/gtest.h>

#include <chrono>
#include <thread>

#include "lan_test_support.h"
#include "netplay/frontend/np_launch.h"
#include "netplay/frontend/np_lan.h"
#include "netplay/frontend/np_room.h"

using namespace lan_test;

namespace {

// The port bound by this test as the match's session would (-1 when taken).
int hold_udp_port(int port) {
    const int fd = socket(AF_INET, SOCK_DGRAM, 0);
    const sockaddr_in a = addr("0.0.0.0", port);
    const int r = bind(fd, reinterpret_cast<const sockaddr*>(&a), sizeof a);
    close(fd);
    return r == 0 ? port : -1;
}

const auto kPump = [] { ae_np_lan_pump(); };

class LanHost : public LanFolderTest {
  protected:
    void SetUp() override {
        LanFolderTest::SetUp();
        port_ = free_port();
        endpoint_ = "127.0.0.1:" + std::to_string(port_);
        ASSERT_EQ(ae_np_lan_create("Den", endpoint_.c_str(), "pw", nullptr, 0), 0);
        host_ = addr("127.0.0.1", port_);
    }
    AeLanLobbyState room() const {
        AeLanLobbyState r;
        EXPECT_TRUE(ae_np_read_lan_state(&r));
        return r;
    }
    void seats(int n) {
        AeLanLobbyState r = room();
        r.max_players = n;
        ASSERT_TRUE(ae_np_write_lan_state(r));
    }
    // A guest's JOIN and the host's first UPDATE back (empty when none).
    std::string join(const Peer& p, const std::string& id, const std::string& name, const std::string& pw = "pw") {
        p.send(host_, join_text(id, name, pw));
        return p.wait_for("VELK", kPump);
    }

    int port_ = 0;
    std::string endpoint_;
    sockaddr_in host_{};
};

TEST_F(LanHost, SeatsJoinersUnderUniqueNamesAndRefusesWhatDoesNotFit) {
    seats(5);
    Peer a("127.0.0.2"), b("127.0.0.3"), c("127.0.0.4"), d("127.0.0.5"), e("127.0.0.6");
    EXPECT_EQ(join(a, "id-a", "X").rfind("VELK", 0), 0u);
    join(b, "id-b", "X");
    join(c, "id-c", "X");
    join(d, "id-d", "");
    AeLanLobbyState r = room();
    EXPECT_EQ(r.seat_names[1], "X");
    EXPECT_EQ(r.seat_names[2], "X (2)");
    EXPECT_EQ(r.seat_names[3], "X (3)");
    EXPECT_EQ(r.seat_names[4], "Player");
    EXPECT_EQ(g_lnch_lan_chat_count, 4);
    EXPECT_STREQ(g_lnch_lan_chat[1].text, "X (2) has joined.");

    // A repeat keeps the seat and announces nobody.
    join(a, "id-a", "X");
    EXPECT_EQ(room().seat_ids[1], "id-a");
    EXPECT_EQ(g_lnch_lan_chat_count, 4);

    EXPECT_EQ(join(e, "id-e", "Late"), "VELK1 ERR\nfull\n");
    EXPECT_EQ(join(e, ae_np_lan_local_player_id(), "Host twin"), "VELK1 ERR\nfull\n");
    EXPECT_EQ(join(e, "id-e", "Late", "guess"), "VELK1 ERR\nbad_password\n");
    EXPECT_EQ(ae_np_lan_find_slot_by_id(room(), "id-e"), -1);
}

TEST_F(LanHost, RefusesAForeignBuildAndEveryFirstGenerationJoin) {
    Peer g("127.0.0.2");
    const std::string other_game = "VELK3 JOIN\nid\nG\npw\nopenbios\n1\n0\n0\n0\n\n" +
                                   std::string(psx_lobby_game_version()) + "\nAnother Game\n";
    g.send(host_, other_game);
    EXPECT_EQ(g.wait_for("VELK", kPump), "VELK1 ERR\ngame_mismatch\n");
    g.send(host_, "VELK1 JOIN\nG\npw\n");
    const std::string old = g.wait_for("VELK", kPump);
    EXPECT_TRUE(old == "VELK1 ERR\nversion_mismatch\n" || old == "VELK1 ERR\ngame_mismatch\n") << old;
    EXPECT_EQ(ae_np_lan_taken_seats(room()), 1);
}

// A seated guest's id is known to every guest (UPDATE carries it): only
// the guest's own address may act for it.
TEST_F(LanHost, MessagesCarryingASeatedIdFromAnotherAddressAreDropped) {
    Peer g("127.0.0.2"), stranger("127.0.0.3");
    join(g, "id-g", "G");
    ASSERT_EQ(ae_np_lan_find_slot_by_id(room(), "id-g"), 1);
    const int chat_before = g_lnch_lan_chat_count;
    const AeLanSlotMemcard card_before = g_lnch_lan_slot_memcard[1];
    for (const char* forged : {"VELK5 SEATMOVE\nid-g\n0\n", "VELK5 SWAPANS\nid-g\nid-x\n1\n",
                               "VELK5 CHATREQ\nid-g\nforged words\n", "VELK5 MEMCARD\nid-g\n0\n0\n",
                               "VELK3 LEAVE\nid-g\n", "VELK3 LEAVE\n\n", "VELK1 LEAVE\nG\n"}) {
        SCOPED_TRACE(forged);
        stranger.send(host_, forged);
        stranger.drain(kPump, 60);
        EXPECT_EQ(room().seat_ids[1], "id-g");
        EXPECT_EQ(g_lnch_lan_swap.pending, 0);
        EXPECT_EQ(g_lnch_lan_chat_count, chat_before);
        EXPECT_EQ(g_lnch_lan_slot_memcard[1].has_card, card_before.has_card);
    }
    // Nor does a JOIN with that id move the seat's address.
    stranger.send(host_, join_text("id-g", "G", "pw"));
    stranger.drain(kPump, 60);
    sockaddr_in peer{};
    ASSERT_TRUE(ae_np_lan_peer_of(1, &peer));
    EXPECT_TRUE(ae_np_lan_same_addr(peer, g.self));

    // The guest itself is heard: its chat line, then its id-less leave.
    g.send(host_, "VELK5 CHATREQ\nid-g\nhello\n");
    EXPECT_EQ(g.wait_for("VELK5 CHAT\nid-g", kPump), "VELK5 CHAT\nid-g\nG\nhello\n");
    g.send(host_, "VELK3 LEAVE\n\n");
    g.drain(kPump, 60);
    EXPECT_TRUE(room().seat_names[1].empty());
    EXPECT_STREQ(g_lnch_lan_chat[g_lnch_lan_chat_count - 1].text, "G has left.");
}

TEST_F(LanHost, SeatMoveTakesAnEmptySeatAsksTheHostOrForwardsToTheOccupant) {
    seats(4);
    Peer a("127.0.0.2"), b("127.0.0.3");
    join(a, "id-a", "A");
    join(b, "id-b", "B");
    a.send(host_, "VELK5 SEATMOVE\nid-a\n3\n");
    a.drain(kPump, 60);
    EXPECT_EQ(ae_np_lan_find_slot_by_id(room(), "id-a"), 3);

    a.send(host_, "VELK5 SEATMOVE\nid-a\n0\n");
    a.drain(kPump, 60);
    EXPECT_EQ(g_lnch_lan_swap.pending, 1);
    EXPECT_STREQ(g_lnch_lan_swap.requester_id, "id-a");
    EXPECT_EQ(g_lnch_lan_swap.requester_seat, 3);

    a.send(host_, "VELK5 SEATMOVE\nid-a\n2\n");
    EXPECT_EQ(b.wait_for("VELK5 SWAPASK\n", kPump), "VELK5 SWAPASK\nid-a\nA\n3\n");

    // The host accepts the question it holds: the two swap.
    EXPECT_EQ(ae_np_lan_seat_swap_respond(1), 0);
    EXPECT_EQ(a.wait_for("VELK5 SWAPRES\n", kPump), "VELK5 SWAPRES\n1\n");
    EXPECT_EQ(room().host_slot, 3);
    EXPECT_EQ(ae_np_lan_find_slot_by_id(room(), "id-a"), 0);
}

TEST_F(LanHost, KickFreesAnOccupiedSeatOnly) {
    Peer g("127.0.0.2");
    EXPECT_EQ(ae_np_lan_kick(1), -1);
    EXPECT_EQ(ae_np_lan_kick(0), -1);  // the host's own seat
    join(g, "id-g", "G");
    EXPECT_EQ(ae_np_lan_kick(1), 0);
    EXPECT_EQ(g.wait_for("VELK1 KICK\n", kPump), "VELK1 KICK\n");
    EXPECT_TRUE(room().seat_names[1].empty());
    EXPECT_STREQ(g_lnch_lan_chat[g_lnch_lan_chat_count - 1].text, "G was kicked.");
}

TEST_F(LanHost, SwapCarriesTheOffersAlongAndMoveLeavesThemWithTheSeat) {
    seats(3);
    Peer g("127.0.0.2");
    join(g, "id-g", "G");
    ASSERT_EQ(g_lnch_lan_slot_memcard[1].known, 1);
    ASSERT_TRUE(ae_np_lan_swap_seats(1, 2));
    EXPECT_EQ(g_lnch_lan_slot_memcard[2].known, 1);
    EXPECT_EQ(g_lnch_lan_slot_bios[2].known, 1);
    EXPECT_EQ(g_lnch_lan_slot_memcard[1].known, 0);
    EXPECT_TRUE(ae_np_lan_peer_of(2, nullptr));

    EXPECT_EQ(ae_np_lan_move(2, 1), 0);
    EXPECT_EQ(ae_np_lan_find_slot_by_id(room(), "id-g"), 1);
    EXPECT_EQ(g_lnch_lan_slot_memcard[2].known, 1) << "records stay until the guest's next JOIN";
    EXPECT_EQ(g_lnch_lan_slot_memcard[1].known, 0);
    EXPECT_TRUE(ae_np_lan_peer_of(1, nullptr));
}

TEST_F(LanHost, TheSixtyFifthChatLineDropsTheOldest) {
    for (int i = 0; i < 65; ++i) ae_np_lan_chat_push("id", "N", ("line " + std::to_string(i)).c_str(), 0);
    EXPECT_EQ(g_lnch_lan_chat_count, 64);
    EXPECT_EQ(g_lnch_lan_chat_seq_base, 1);
    DorvikLauncherCNetplayChatMessage first{};
    ASSERT_EQ(ae_np_lan_chat_get(0, &first), 1);
    EXPECT_STREQ(first.text, "line 1");
    EXPECT_EQ(first.sequence, 1);
}

TEST_F(LanHost, StartNeedsTwoPlayersAndHandsTheGuestARandomSessionAndTheRoomKey) {
    EXPECT_EQ(ae_np_lan_start(nullptr), -1);
    Peer g("127.0.0.2");
    join(g, "id-g", "G");
    ASSERT_EQ(ae_np_lan_start(nullptr), 0);
    const std::string start = g.wait_for("VELK1 START\n", kPump);
    const AeLanLobbyState r = room();
    ASSERT_EQ(r.match_key.size(), 64u);
    EXPECT_TRUE(r.started);
    EXPECT_NE(r.session_id, 0u);
    EXPECT_EQ(start, "VELK1 START\n" + std::to_string(r.session_id) + "\n" + r.start_text + "\n" + r.match_key + "\n");

    // A JOIN repeated after the start keeps the match started.
    g.send(host_, join_text("id-g", "G", "pw"));
    g.drain(kPump, 60);
    EXPECT_TRUE(room().started);

    // The host's launch: its own port, nobody to dial, the room's key.
    ASSERT_EQ(ae_np_launch_pending(nullptr), 1);
    EXPECT_EQ(std::string(g_lnch_pending_direct_launch.bind), "0.0.0.0:" + std::to_string(port_));
    EXPECT_STREQ(g_lnch_pending_direct_launch.peer, "");
    EXPECT_EQ(g_lnch_pending_direct_launch.session_id, r.session_id);
    ae_np_lan_pump();
    EXPECT_FALSE(ae_np_lan_udp_is_open()) << "the session binds this port next";
    EXPECT_NE(hold_udp_port(port_), -1);
    uint8_t key[32], expect[32];
    ASSERT_EQ(ae_np_launch_match_key(key, sizeof key), 1);
    ASSERT_TRUE(ae_np_lan_key_bytes(r.match_key, expect));
    EXPECT_EQ(std::memcmp(key, expect, 32), 0);

    // The next match gets a session id of its own.
    ae_np_prepare_lobby_rematch();
    join(g, "id-g", "G");
    ASSERT_EQ(ae_np_lan_start(nullptr), 0);
    EXPECT_NE(room().session_id, r.session_id);
}

// A guest that goes silent (killed, its network gone) loses its seat once
// the liveness limit has passed; a guest on this computer, seated through
// the room file, is never heard and keeps its seat. Back from a match, PLAY
// waits until the remote guest has rejoined.
TEST_F(LanHost, SilentRemoteGuestsLoseTheirSeatAndPlayWaitsForTheirReturn) {
    seats(3);
    Peer g("127.0.0.2");
    join(g, "id-g", "G");
    AeLanLobbyState r = room();
    r.seat_names[2] = "Local";
    r.seat_ids[2] = "id-local";
    ASSERT_TRUE(ae_np_write_lan_state(r));
    DorvikLauncherCNetplayMember mb{};
    ASSERT_EQ(ae_np_lan_member_get(1, &mb), 1);
    EXPECT_EQ(mb.ready, 1) << "heard: shown connected";

    ae_np_prepare_lobby_rematch();  // the socket reopens: nobody heard yet
    EXPECT_EQ(ae_np_lan_seat_heard(1), 0);
    EXPECT_EQ(ae_np_lan_seat_heard(2), 1);
    EXPECT_EQ(ae_np_lan_start(nullptr), -1) << "G would never get the START";
    join(g, "id-g", "G");
    EXPECT_EQ(ae_np_lan_seat_heard(1), 1);
    ae_np_prepare_lobby_rematch();

    // G stays silent past the limit (1,500 ms); the pump frees its seat.
    const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(5);
    while (!room().seat_names[1].empty() && std::chrono::steady_clock::now() < until) {
        ae_np_lan_pump();
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    r = room();
    EXPECT_EQ(r.seat_names[1], "");
    EXPECT_EQ(r.seat_names[2], "Local");
    EXPECT_STREQ(g_lnch_lan_chat[g_lnch_lan_chat_count - 1].text, "G has left.");
    // Back again, G takes a seat as any joiner does.
    join(g, "id-g", "G");
    EXPECT_EQ(ae_np_lan_find_slot_by_id(room(), "id-g"), 1);
}

TEST_F(LanHost, LeavingKicksTheGuestsAndRemovesTheRoomFile) {
    Peer g("127.0.0.2");
    join(g, "id-g", "G");
    ASSERT_TRUE(std::filesystem::exists(ae_np_lan_file()));
    ae_np_lan_leave_room();
    EXPECT_EQ(g.wait_for("VELK1 KICK\n", [] {}), "VELK1 KICK\n");
    EXPECT_FALSE(std::filesystem::exists(ae_np_lan_file()));
    EXPECT_EQ(g_lnch_hosting_lan, 0);
}

}  // namespace
