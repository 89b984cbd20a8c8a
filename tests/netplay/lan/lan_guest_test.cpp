/*
 * Runs the real guest calls for LAN rooms against a scripted UDP host on loopback and checks the
 * results through the g_lnch_ globals. FakeHost answers from its own thread, while the guest runs
 * on the test's thread and takes in later messages only when the test pumps. LanGuest tests the
 * join itself; JoinedGuest first joins in SetUp, then its tests push host messages with deliver,
 * which needs the address FakeHost noted from the JOIN. The last two tests go through the room
 * file instead, where seat, start and removal are read from disk.
 */
#include "netplay/lan/lan_guest.h"

#include <gtest/gtest.h>

#include <atomic>
#include <functional>
#include <memory>
#include <mutex>

#include "host/config_layer/host_config_state.h"
#include "lan_test_support.h"
#include "netplay/lobby/lobby_caps.h"
#include "netplay/frontend/np_callbacks.h"
#include "netplay/frontend/np_launch.h"
#include "netplay/frontend/np_room.h"

using namespace lan_test;

namespace {

// A host played by hand on 127.0.0.1: it answers PING with PONG and a JOIN
// with whatever `answer` gives (sent from `answer_from`, the host's own
// socket by default).
class FakeHost {
  public:
    // `answer` is called on the host's thread, so whatever it captures by reference must outlive
    // this object. `answer_from` is borrowed, not owned, and must outlive it too. The thread
    // starts in the body, once every member that run() touches has been initialized.
    explicit FakeHost(std::function<std::string(const std::string& join)> answer, Peer* answer_from = nullptr)
        : answer_(std::move(answer)), sock_("127.0.0.1"), answer_from_(answer_from) {
        thread_ = std::thread([this] { run(); });
    }
    ~FakeHost() {
        // The flag must be set before the join, or run() would never leave its loop. The thread
        // has to end here because it uses sock_ and mu_, and destroying a std::thread that is
        // still joinable terminates the process.
        stop_ = true;
        thread_.join();
    }
    Peer& sock() { return sock_; }
    // Where the last JOIN came from (the guest's socket).
    sockaddr_in guest() {
        // run() writes guest_ from the host's thread, so the copy is made under the lock.
        std::lock_guard<std::mutex> lock(mu_);
        return guest_;
    }
    std::string endpoint() const { return "127.0.0.1:" + std::to_string(sock_.port()); }

  private:
    void run() {
        char buf[4096];
        while (!stop_) {
            sockaddr_in from{};
            socklen_t len = sizeof from;
            // One byte is held back for the terminator: at most 4095 bytes arrive, so buf[n] is at
            // worst the last element, buf[4095].
            const ssize_t n = recvfrom(sock_.fd, buf, sizeof buf - 1, 0, reinterpret_cast<sockaddr*>(&from), &len);
            // A failed receive only leads back to the loop condition, which is where stop_ gets
            // noticed.
            if (n < 0) continue;
            buf[n] = 0;
            const std::string text(buf, static_cast<size_t>(n));
            if (text.rfind("VELK1 PING", 0) == 0) {
                sock_.send(from, "VELK1 PONG\n");
            } else if (text.rfind("VELK3 JOIN\n", 0) == 0) {
                {
                    // The sender is stored before the reply goes out, so a guest whose join has
                    // succeeded can already be reached through guest(). The inner block releases
                    // the lock before the callback and the send.
                    std::lock_guard<std::mutex> lock(mu_);
                    guest_ = from;
                }
                const std::string reply = answer_(text);
                // An empty reply sends nothing, which is how a test plays a silent host.
                if (!reply.empty()) (answer_from_ ? *answer_from_ : sock_).send(from, reply);
            }
        }
    }
    std::function<std::string(const std::string&)> answer_;
    Peer sock_;
    Peer* answer_from_;
    std::mutex mu_;
    sockaddr_in guest_{};
    std::atomic<bool> stop_{false};
    std::thread thread_;
};

// An UPDATE with id-host in the first seat and `my_id` in the second. A joining guest that finds
// its own id there is seated; any other id makes the join fail with -1.
std::string update_with(const std::string& my_id) {
    return "VELK3 UPDATE\n2\n0\n0\n1\nid-host\nHost\n" + my_id + "\nGuest\n";
}

class LanGuest : public LanFolderTest {
  protected:
    void SetUp() override {
        LanFolderTest::SetUp();
        me_ = ae_np_lan_local_player_id();
    }
    std::string me_;
};

// Only a bad password gives -2. Other refusals give -1, as does an UPDATE that seats somebody
// else, and no answer gives -3. Each failure must also leave the guest unjoined with its socket
// closed, so the next case starts from the same state.
TEST_F(LanGuest, JoinResultsFollowTheHostsAnswer) {
    struct Case {
        const char* name;
        std::string answer;
        int32_t result;
    };
    const Case cases[] = {
        {"wrong password", "VELK1 ERR\nbad_password\n", -2},
        {"full room", "VELK1 ERR\nfull\n", -1},
        {"another build", "VELK1 ERR\nversion_mismatch\n", -1},
        {"seated elsewhere", update_with("id-someone-else"), -1},
        {"silent host", "", -3},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        FakeHost host([&c](const std::string&) { return c.answer; });
        EXPECT_EQ(ae_np_lan_join(host.endpoint().c_str(), "pw", nullptr), c.result);
        EXPECT_EQ(g_lnch_joined_lan, 0);
        EXPECT_FALSE(ae_np_lan_udp_is_open());
    }
    // Checked after the loop, so the text set by the version_mismatch case has to outlast the two
    // cases that follow it. A new case that sets last_error belongs before that one.
    EXPECT_STREQ(psx_lobby_join_info()->last_error,
                 "That room runs another build of the game. Both players need the same release.");
    const int free = free_port();
    EXPECT_EQ(ae_np_lan_join(("127.0.0.1:" + std::to_string(free)).c_str(), "", nullptr), -3) << "nobody there";
}

TEST_F(LanGuest, AnswersFromAnotherAddressThanTheHostsAreIgnored) {
    // Declared before the host because the host's thread sends through it until the host is
    // destroyed. The UPDATE it sends would seat the guest; only the source address is wrong, so
    // the join ends as if nobody had answered.
    Peer impostor("127.0.0.3");
    const std::string mine = me_;
    FakeHost host([mine](const std::string&) { return update_with(mine); }, &impostor);
    EXPECT_EQ(ae_np_lan_join(host.endpoint().c_str(), "pw", nullptr), -3);
}

class JoinedGuest : public LanGuest {
  protected:
    void SetUp() override {
        LanGuest::SetUp();
        const std::string mine = me_;
        // Only the JOIN that seats the guest is answered: the guest sends
        // one every 400 ms while it stays, and an answer to a later one
        // would put this room back over what a test delivered.
        host_ = std::make_unique<FakeHost>([mine, answered = false](const std::string&) mutable {
            if (answered) return std::string();
            answered = true;
            return update_with(mine);
        });
        // A fatal failure in SetUp skips the test body, so the tests below can rely on seat 1 in a
        // remote room.
        ASSERT_EQ(ae_np_lan_join(host_->endpoint().c_str(), "pw", nullptr), 0);
        ASSERT_EQ(g_lnch_lan_my_slot, 1);
        ASSERT_EQ(g_lnch_remote_lan, 1);
    }
    void TearDown() override {
        host_.reset();
        LanGuest::TearDown();
    }
    // `text` to the guest from `from`, then the guest pumps a while.
    void deliver(Peer& from, const std::string& text) {
        // The wait is a fixed ten rounds of at least 3 ms each, since several tests expect a
        // message to change nothing and so have no condition to wait for.
        from.send(host_->guest(), text);
        for (int i = 0; i < 10; ++i) {
            ae_np_lan_pump();
            std::this_thread::sleep_for(std::chrono::milliseconds(3));
        }
    }
    std::unique_ptr<FakeHost> host_;
};

TEST_F(JoinedGuest, OnlyTheHostEndpointSpeaksForTheRoom) {
    // Each of the three messages would show if it were accepted: START sets `started`, UPDATE puts
    // id-other in seat 1, and KICK ends the membership.
    Peer stranger("127.0.0.3");
    deliver(stranger, "VELK1 START\n42\n6\n10\n1\nopenbios\n0\n\n");
    deliver(stranger, "VELK3 UPDATE\n2\n0\n0\n1\nid-host\nHost\nid-other\nOther\n");
    deliver(stranger, "VELK1 KICK\n");
    EXPECT_EQ(g_lnch_joined_lan, 1);
    EXPECT_FALSE(g_lnch_remote_lan_state.started);
    EXPECT_EQ(g_lnch_remote_lan_state.seat_ids[1], me_);
    EXPECT_EQ(ae_np_launch_pending(nullptr), 0);
}

TEST_F(JoinedGuest, StartFromTheHostLaunchesWithTheRoomKey) {
    const std::string key(64, 'e');
    // Line 5 empty: the match boots OpenBIOS.
    deliver(host_->sock(), "VELK1 START\n42\n8\n5\n0\n\n1\n\n" + key + "\n");
    EXPECT_TRUE(g_lnch_remote_lan_state.started);
    EXPECT_STREQ(g_lnch_session_bios, "openbios");
    EXPECT_EQ(g_lnch_session_bios_crc, 0u);
    EXPECT_EQ(g_lnch_lan_guest_memcard_active, 1);
    ASSERT_EQ(ae_np_launch_pending(nullptr), 1);
    const DorvikLauncherCNetplayLaunch& r = g_lnch_pending_direct_launch;
    // Port 0 lets the system pick the guest's port; the guest dials the host's endpoint, so its
    // own need not be known beforehand.
    EXPECT_STREQ(r.bind, "0.0.0.0:0");
    EXPECT_EQ(std::string(r.peer), host_->endpoint());
    EXPECT_EQ(r.session_id, 42u);
    EXPECT_EQ(r.local_slot, 1);
    EXPECT_EQ(r.input_delay, 8);
    EXPECT_EQ(r.input_prediction, 5);
    EXPECT_EQ(r.rollback, 0);
    uint8_t got[32], want[32];
    // The 64 hex digits become 32 bytes, here 0xee throughout.
    ASSERT_EQ(ae_np_launch_match_key(got, sizeof got), 1);
    ASSERT_TRUE(ae_np_lan_key_bytes(key, want));
    EXPECT_EQ(std::memcmp(got, want, 32), 0);
}

TEST_F(JoinedGuest, ANegotiatedStartSplitsTheCapabilitiesFromTheKey) {
    const int32_t saved = g_netplay_content_negotiation;
    g_netplay_content_negotiation = 1;
    PsxLobbyMatchCaps caps{};
    caps.present = 1;
    caps.input_delay = 4;
    caps.input_prediction = 8;
    // Differs on purpose from the scph1001 in the START below, so the check on g_lnch_session_bios
    // shows which of the two wins.
    std::snprintf(caps.session_bios, sizeof caps.session_bios, "%s", "openbios");
    char text[8192];
    ASSERT_EQ(psx_lobby_encode_match_caps(text, sizeof text, &caps), 1);
    const std::string key(64, 'b');
    // The encoded capabilities fill the line before the key. The key ends the message without a
    // newline and must still be read whole.
    deliver(host_->sock(), std::string("VELK6 START\n77\n4\n8\n1\nscph1001\n0\n") + text + "\n" + key);
    EXPECT_EQ(g_lnch_remote_lan_state.match_caps_text, text);
    EXPECT_EQ(g_lnch_remote_lan_state.match_key, key);
    EXPECT_EQ(g_lnch_lan_start_plan_session, 77u);
    EXPECT_STREQ(g_lnch_session_bios, "openbios") << "the capabilities name the session BIOS";
    EXPECT_EQ(ae_np_launch_pending(nullptr), 1);
    g_netplay_content_negotiation = saved;
}

TEST_F(JoinedGuest, RicherUpdatesCarryTheOffersAndAMissingSeatEndsTheMembership) {
    // The 3 is the session id, and the 0 after it turns memcard_allow off. Each seat then gives
    // its id, its name and seven offer numbers.
    deliver(host_->sock(), "VELK5 UPDATE\n2\n0\n0\n3\n0\nid-host\nHost\n1\n0\n1\n1\n1\n1\n0\n" + me_ +
                               "\nGuest\n1\n1\n1\n0\n0\n0\n0\n");
    EXPECT_EQ(g_lnch_lan_guest_memcard_allow, 0);
    EXPECT_EQ(g_lnch_lan_slot_bios[0].can_scph1001, 1);
    EXPECT_EQ(g_lnch_lan_slot_memcard[0].has_card, 1);
    EXPECT_EQ(g_lnch_remote_lan_state.session_id, 3u);
    // Cut short: the room copy stays as it was.
    deliver(host_->sock(), "VELK4 UPDATE\n2\n0\n0\n9\nid-host\nHost\n1\n");
    // A partly applied message would show here as session 9.
    EXPECT_EQ(g_lnch_remote_lan_state.session_id, 3u);
    // What the host writes, the guest reads: seat 0's offers as sent.
    AeLanLobbyState sent;
    sent.max_players = 2;
    sent.session_id = 5;
    sent.seat_names = {"Host", "Guest"};
    sent.seat_ids = {"id-host", me_};
    for (const int generation : {4, 5}) {
        SCOPED_TRACE(generation);
        for (int i = 0; i < kLanSeats; ++i) ae_np_lan_clear_slot_bios(i);
        ae_np_lan_store_slot_bios(0, 0, 0, 1, 0);
        char text[2304];
        ASSERT_GT(ae_np_lan_format_update(generation, text, sizeof text, sent), 0);
        // Host and guest share these globals in one process. Clearing seat 0 after formatting
        // means the offers checked below can only have come from the delivered text.
        ae_np_lan_clear_slot_bios(0);
        deliver(host_->sock(), text);
        EXPECT_EQ(g_lnch_remote_lan_state.session_id, 5u);
        EXPECT_EQ(g_lnch_lan_slot_bios[0].known, 1);
        EXPECT_EQ(g_lnch_lan_slot_bios[0].can_scph1001, 1);
        EXPECT_EQ(g_lnch_lan_slot_bios[0].prefer_openbios, 0);
    }
    // A well-formed UPDATE without this guest's id works as a removal: joined flag, seat and
    // socket all go.
    deliver(host_->sock(), update_with("id-someone-else"));
    EXPECT_EQ(g_lnch_joined_lan, 0);
    EXPECT_EQ(g_lnch_lan_my_slot, -1);
    EXPECT_FALSE(ae_np_lan_udp_is_open());
}

// A guest started from the same folder as the host joins through the room
// file and learns the start from it.
TEST_F(LanGuest, SameMachineGuestSitsLaunchesAndLeavesThroughTheFile) {
    // Never answers a JOIN, so the successful join below cannot have come over the network.
    FakeHost host([](const std::string&) { return std::string(); });
    const std::string endpoint = host.endpoint();
    AeLanLobbyState room;
    room.room_name = "Den";
    room.game_name = "Lan Game";
    room.host_endpoint = endpoint;
    room.seat_names[0] = "Host";
    room.seat_ids[0] = "id-host";
    room.match_key = std::string(64, 'd');
    ASSERT_TRUE(ae_np_write_lan_state(room));

    ASSERT_EQ(ae_np_join(nullptr, ("lan:" + endpoint).c_str(), "", nullptr), 0);
    EXPECT_EQ(g_lnch_joined_lan, 1);
    EXPECT_EQ(g_lnch_remote_lan, 0);
    // Read back so that `room` holds the seat the guest took; the later writes would otherwise
    // drop it from the file.
    ASSERT_TRUE(ae_np_read_lan_state(&room));
    EXPECT_EQ(room.seat_ids[1], me_);
    EXPECT_EQ(ae_np_launch_pending(nullptr), 0);

    // The host starts: the file says so, with the start's fields.
    room.started = 1;
    room.session_id = 99;
    // The same fields as in a START message after its session id, beginning with input delay 7.
    room.start_text = "7\n9\n1\nopenbios\n0\n";
    ASSERT_TRUE(ae_np_write_lan_state(room));
    ASSERT_EQ(ae_np_launch_pending(nullptr), 1);
    EXPECT_EQ(g_lnch_pending_direct_launch.session_id, 99u);
    EXPECT_EQ(std::string(g_lnch_pending_direct_launch.peer), endpoint);
    EXPECT_EQ(g_lnch_pending_direct_launch.input_delay, 7);
    uint8_t got[32];
    ASSERT_EQ(ae_np_launch_match_key(got, sizeof got), 1);
    EXPECT_EQ(got[0], 0xdd);

    // The seat gone from the file: the guest is out of the room.
    ae_np_clear_launch_pending(nullptr);
    room.seat_names[1].clear();
    room.seat_ids[1].clear();
    ASSERT_TRUE(ae_np_write_lan_state(room));
    // No message or pump comes in between: this call itself has to find the seat missing and end
    // the membership.
    EXPECT_EQ(g_lnch_netplay_callbacks.in_lobby(nullptr), 0);
    EXPECT_EQ(g_lnch_joined_lan, 0);
}

TEST_F(LanGuest, TheFileRoomIsListedAndRoomsNotHeardForEightSecondsGo) {
    write_text(ae_np_lan_file(), "Den\nLan Game\n127.0.0.1:7777\nH\n\n0\n0\n\n1\n2\nH\n\nid\n\n");
    ae_np_lan_file_promote_without_rtt();
    ASSERT_EQ(ae_np_lan_room_count(), 1);
    DorvikLauncherCNetplayLobby entry{};
    ASSERT_EQ(ae_np_lan_room_get(0, &entry), 1);
    EXPECT_STREQ(entry.id, "lan:127.0.0.1:7777");
    EXPECT_STREQ(entry.name, "LAN - Den");
    EXPECT_EQ(entry.latency_ms, -1);
    // One millisecond past the eight-second limit. The file goes as well, since it would otherwise
    // still offer the same room for listing.
    g_lnch_lan_discovered[0].last_seen_ms = ae_np_lan_now_ms() - 8001;
    std::filesystem::remove(ae_np_lan_file());
    EXPECT_EQ(ae_np_lan_room_count(), 0);
}

}  // namespace
