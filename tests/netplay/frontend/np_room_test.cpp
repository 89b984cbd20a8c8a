#include "netplay/frontend/np_room.h"

#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

#include "host/config_layer/host_config_state.h"
#include "net/lobby/dnet_account.h"
#include "net/lobby/fake_lobby_http.h"
#include "netplay/frontend/np_caps.h"
#include "netplay/lobby/lobby_client.h"
#include "netplay/lobby/lobby_bios.h"
#include "netplay/lobby/lobby_state.h"

namespace {

// A UDP socket holding a port on every address, as another program would.
int hold_port(int port) {
    const int fd = socket(AF_INET, SOCK_DGRAM, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_ANY);
    a.sin_port = htons(static_cast<uint16_t>(port));
    if (bind(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0) {
        close(fd);
        return -1;
    }
    return fd;
}

// `count` consecutive ports held from a base the system had free.
std::vector<int> hold_run(int count, int* base) {
    for (int attempt = 0; attempt < 20; ++attempt) {
        const int first = 20000 + (getpid() * 37 + attempt * 211) % 30000;
        std::vector<int> fds;
        for (int p = first; p < first + count; ++p) {
            const int fd = hold_port(p);
            if (fd < 0) break;
            fds.push_back(fd);
        }
        if (static_cast<int>(fds.size()) == count) {
            *base = first;
            return fds;
        }
        for (int fd : fds) close(fd);
    }
    return {};
}

class Rooms : public testing::Test {
  protected:
    void SetUp() override { std::memset(&g_lc, 0, sizeof g_lc); }
    void TearDown() override {
        std::memset(&g_lc, 0, sizeof g_lc);
        for (int fd : held_) close(fd);
        ae_np_set_session_bios_token("", 0);
    }
    std::vector<int> held_;
};

// A port another program holds moves the room to the next free one; with
// all 32 taken nothing is created.
TEST_F(Rooms, CreateSearchesAFreePort) {
    int base = 0;
    held_ = hold_run(1, &base);
    ASSERT_EQ(held_.size(), 1u);
    if (const int next = hold_port(base + 1); next >= 0) {
        close(next);
    } else {
        GTEST_SKIP() << "the port after the held one is taken";
    }
    char bind[96];
    std::snprintf(bind, sizeof bind, ":%d", base);
    EXPECT_NE(ae_np_create(nullptr, "room", bind, nullptr, nullptr, 0, 2), -4);
    EXPECT_EQ(std::string(bind), "0.0.0.0:" + std::to_string(base + 1));
    for (int fd : held_) close(fd);
    held_ = hold_run(32, &base);
    ASSERT_EQ(held_.size(), 32u);
    std::snprintf(bind, sizeof bind, "0.0.0.0:%d", base);
    const int32_t sent = g_lc.send_count;
    EXPECT_EQ(ae_np_create(nullptr, "room", bind, nullptr, nullptr, 0, 2), -4);
    EXPECT_EQ(std::string(bind), "0.0.0.0:" + std::to_string(base));
    EXPECT_EQ(g_lc.send_count, sent);
}

TEST_F(Rooms, JoinBindDefaults) {
    struct Case {
        const char* given;
        const char* want;
    } cases[] = {{"", "0.0.0.0:7778"},
                 {"10.0.0.2", "0.0.0.0:7778"},
                 {"10.0.0.2:", "0.0.0.0:7778"},
                 {"10.0.0.2:0", "0.0.0.0:7778"},
                 {"10.0.0.2:7790", "10.0.0.2:7790"}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.given);
        char bind[64];
        std::snprintf(bind, sizeof bind, "%s", c.given);
        ae_np_join(nullptr, "room-1", nullptr, bind);
        EXPECT_STREQ(bind, c.want);
    }
    EXPECT_EQ(ae_np_join(nullptr, "lan:", nullptr, nullptr), -1);
}

// Ready messages the lobby client queued (it is not connected), taken.
int take_ready_sends() {
    int n = 0;
    for (int i = 0; i < g_lc.send_count; ++i)
        n += std::strstr(g_lc.send_queue[i], "\"op\":\"set_ready\"") != nullptr ? 1 : 0;
    g_lc.send_count = 0;
    return n;
}

// In a room the pump sends ready again at once when an offer changes, and
// once a second while the player is not ready.
TEST_F(Rooms, PumpSendsReadyAgain) {
    g_lnch_lobby_url = "ws://127.0.0.1:1";  // no account server is reached
    g_lc.in_lobby = 1;
    const PsxLobbyMemcardOffer* mc = psx_lobby_memcard_offer();
    const PsxLobbyMemcardOffer flipped{1, 1, mc->present && mc->share ? 0 : 1};
    psx_lobby_set_memcard_offer(&flipped);
    ae_np_pump(nullptr);
    EXPECT_EQ(take_ready_sends(), 1);
    ae_np_pump(nullptr);
    EXPECT_EQ(take_ready_sends(), 0);
    const PsxLobbyMemcardOffer kept{1, 1, flipped.share ? 0 : 1};  // the player stops sharing
    psx_lobby_set_memcard_offer(&kept);
    ae_np_pump(nullptr);
    EXPECT_EQ(take_ready_sends(), 1);
    EXPECT_EQ(psx_lobby_bios_offer()->present, 1);  // rebuilt by the pump
    // A second later: again while not ready, never once ready.
    g_lc.local_ready = 1;
    std::this_thread::sleep_for(std::chrono::milliseconds(1050));
    ae_np_pump(nullptr);
    EXPECT_EQ(take_ready_sends(), 0);
    g_lc.local_ready = 0;
    ae_np_pump(nullptr);
    EXPECT_EQ(take_ready_sends(), 1);
    ae_np_pump(nullptr);
    EXPECT_EQ(take_ready_sends(), 0);
    // Outside a room nothing is sent.
    g_lc.in_lobby = 0;
    psx_lobby_set_memcard_offer(nullptr);
    ae_np_pump(nullptr);
    EXPECT_EQ(take_ready_sends(), 0);
    g_lnch_lobby_url.clear();
}

// A signed-in account's handle becomes the lobby's display name.
TEST_F(Rooms, PumpShowsTheAccountHandle) {
    FakeLobbyHttp server([](const FakeHttpRequest& r) {
        FakeHttpReply reply;
        if (r.path == "/auth/challenge") reply.body = R"({"nonce":"n1"})";
        if (r.path == "/auth/session") reply.body = R"({"session":"s1","handle":"Hero","discord_username":"hero"})";
        return reply;
    });
    ASSERT_TRUE(server.ok());
    dorvik_netplay_account_sync("ws://127.0.0.1:1");  // the first URL picks the secret beside the program
    dnet_account_reset_for_test();
    const std::string secret = testing::TempDir() + "np_room_netplay_secret";
    std::FILE* f = std::fopen(secret.c_str(), "wb");
    ASSERT_NE(f, nullptr);
    std::fputs("p1 stored-secret\n", f);
    std::fclose(f);
    dnet_account_set_secret_path(secret.c_str());
    // The sign-in may go in the clear because the lobby connection may.
    psx_lobby_set_allow_plaintext(1);
    g_lnch_lobby_url = "ws://127.0.0.1:" + std::to_string(server.port()) + "/lobby";
    psx_lobby_set_display_name("Player");
    for (int i = 0; i < 400 && std::strcmp(psx_lobby_display_name(), "Hero") != 0; ++i) {
        ae_np_pump(nullptr);
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    EXPECT_EQ(dnet_account_state(), 2);
    EXPECT_STREQ(psx_lobby_display_name(), "Hero");
    psx_lobby_set_allow_plaintext(0);
    dnet_account_reset_for_test();
    std::remove(secret.c_str());
    g_lnch_lobby_url.clear();
}

TEST_F(Rooms, LeaveClearsALanLaunch) {
    g_lnch_pending_direct_launch.valid = 1;
    ae_np_leave(nullptr);
    EXPECT_EQ(g_lnch_pending_direct_launch.valid, 0);
}

// The host's start: the seat-1 guest's card serves only when offered and
// shared; a BIOS nobody can share refuses the start with the reason as the
// last error and forgets the session BIOS.
TEST_F(Rooms, StartDecidesGuestCardAndBios) {
    g_lc.in_lobby = g_lc.is_host = 1;
    std::snprintf(g_lc.player_id, sizeof g_lc.player_id, "host");
    std::snprintf(g_lc.host_player_id, sizeof g_lc.host_player_id, "host");
    PsxLobbyMember& host = g_lc.members[g_lc.member_count++];
    host.slot = 0;
    std::snprintf(host.player_id, sizeof host.player_id, "host");
    PsxLobbyMember& guest = g_lc.members[g_lc.member_count++];
    guest.slot = 1;
    std::snprintf(guest.player_id, sizeof guest.player_id, "guest");
    guest.memcard_offer = {1, 1, 0};
    guest.bios_offer = {1, 0, 0, 0, 0};  // can boot neither BIOS
    ae_np_set_session_bios_token("openbios", 0);
    testing::internal::CaptureStdout();
    EXPECT_EQ(ae_np_request_start(nullptr, nullptr), -1);
    const std::string out = testing::internal::GetCapturedStdout();
    EXPECT_NE(out.find("quelvaron: lobby guest memcard (P2 card as slot 2) = off\n"), std::string::npos) << out;
    const size_t refused = out.find("quelvaron: lobby start refused: ");
    ASSERT_NE(refused, std::string::npos) << out;
    const std::string reason = out.substr(refused + 32, out.find('\n', refused) - refused - 32);
    EXPECT_FALSE(reason.empty());
    EXPECT_EQ(std::string(psx_lobby_join_info()->last_error), reason);
    EXPECT_STREQ(g_lnch_session_bios, "");

    // Shared card, a BIOS everybody boots: the start goes out.
    guest.memcard_offer = {1, 1, 1};
    guest.bios_offer = {1, 1, 0, 1, 0};
    testing::internal::CaptureStdout();
    ae_np_request_start(nullptr, nullptr);
    const std::string ok = testing::internal::GetCapturedStdout();
    EXPECT_NE(ok.find("quelvaron: lobby guest memcard (P2 card as slot 2) = on\n"), std::string::npos) << ok;
    EXPECT_NE(ok.find("quelvaron: lobby settled session BIOS = openbios\n"), std::string::npos) << ok;
    EXPECT_STREQ(g_lnch_session_bios, "openbios");
    // A guest cannot start.
    g_lc.is_host = 0;
    EXPECT_EQ(ae_np_request_start(nullptr, nullptr), -1);
}

}  // namespace
