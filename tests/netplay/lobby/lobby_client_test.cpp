#include "netplay/fake_lobby/fake_lobby.h"
#include "netplay/lobby/lobby_fixture.h"
#include "netplay/lobby/lobby_room.h"

#include <chrono>
#include <cstdlib>
#include <functional>
#include <thread>

using nlohmann::json;

namespace {

bool pump_until(const std::function<bool()>& done, int timeout_ms = 10000) {
    const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeout_ms);
    while (!done()) {
        if (std::chrono::steady_clock::now() > end) return false;
        psx_lobby_pump();
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    return true;
}

// Pumps the client until the fake has received the nth `op`; its text or "".
std::string pumped_op(FakeLobby& f, const char* op, int nth = 1, int timeout_ms = 10000) {
    std::string text;
    pump_until([&] { return !(text = f.wait_for_op(op, 0, nth)).empty(); }, timeout_ms);
    return text;
}

std::string url(const FakeLobby& f, bool tls = false) {
    return std::string(tls ? "wss" : "ws") + "://127.0.0.1:" + std::to_string(f.port()) + "/lobby";
}

class LobbyClient : public LobbyRecordTest {
  protected:
    void SetUp() override {
        LobbyRecordTest::SetUp();
        psx_lobby_set_allow_plaintext(1);
    }
    void TearDown() override {
        psx_lobby_disconnect();
        // Collect a worker the case left behind.
        pump_until([] { return !psx_lobby_connecting(); }, 10000);
        psx_lobby_set_allow_plaintext(0);
        unsetenv("SSL_CERT_FILE");
        LobbyRecordTest::TearDown();
    }
    // Connects and waits for the welcome's answers.
    bool open(FakeLobby& f, bool tls = false) {
        if (psx_lobby_connect(url(f, tls).c_str()) != 0) return false;
        return pump_until([] { return g_lc.ws_open && g_lc.player_id[0]; });
    }
};

TEST(LobbyUrl, PartsOfTheLobbyUrl) {
    const struct {
        const char* url;
        const char* host;
        int port;
        const char* path;
        int tls;
    } cases[] = {
        {"ws://host:9000/lobby", "host", 9000, "/lobby", 0},
        {"host", "host", 8765, "/", 1},
        {"[::1]:9000", "[::1]:9000", 8765, "/", 1},
        {"wss://127.0.0.1:4433/lobby", "127.0.0.1", 4433, "/lobby", 1},
    };
    for (const auto& c : cases) {
        char host[128], path[128];
        int port = 0, tls = -1;
        ASSERT_EQ(psx_lobby_parse_url(c.url, host, sizeof host, &port, path, sizeof path, &tls), 0) << c.url;
        EXPECT_STREQ(host, c.host) << c.url;
        EXPECT_EQ(port, c.port) << c.url;
        EXPECT_STREQ(path, c.path) << c.url;
        EXPECT_EQ(tls, c.tls) << c.url;
    }
    char host[128], path[128];
    int port = 0;
    EXPECT_EQ(psx_lobby_parse_url("ws://host:x/", host, sizeof host, &port, path, sizeof path, nullptr), -1);
}

TEST_F(LobbyClient, PlainWsNeedsTheSettingAndWarnsOnce) {
    FakeLobby lobby;
    ASSERT_TRUE(lobby.ok());
    psx_lobby_set_allow_plaintext(0);
    testing::internal::CaptureStderr();
    EXPECT_EQ(psx_lobby_connect(url(lobby).c_str()), -1);
    EXPECT_EQ(psx_lobby_connecting(), 0);
    psx_lobby_set_allow_plaintext(1);
    EXPECT_EQ(psx_lobby_connect(url(lobby).c_str()), 0);
    EXPECT_EQ(psx_lobby_connect(url(lobby).c_str()), 0) << "a second connect changes nothing";
    ASSERT_TRUE(pump_until([] { return g_lc.ws_open != 0; }));
    const std::string err = testing::internal::GetCapturedStderr();
    EXPECT_EQ(lobby.clients(), 1);
    size_t warnings = 0;
    for (size_t at = err.find("not encrypted"); at != std::string::npos; at = err.find("not encrypted", at + 1))
        ++warnings;
    EXPECT_EQ(warnings, 1u);
}

TEST_F(LobbyClient, WelcomeBringsHelloListAndTurnRequestAsMaskedJson) {
    FakeLobby lobby;
    psx_lobby_set_display_name("Ann");
    psx_lobby_set_game_identity("Racer", "1.0");
    testing::internal::CaptureStderr();
    ASSERT_TRUE(open(lobby));
    const json hello = json::parse(pumped_op(lobby, "hello"));
    EXPECT_EQ(hello, (json{{"op", "hello"}, {"display_name", "Ann"}, {"game_name", "Racer"}}));
    EXPECT_FALSE(pumped_op(lobby, "list").empty());
    EXPECT_FALSE(pumped_op(lobby, "get_turn_credentials").empty());
    ASSERT_TRUE(pump_until([] { return g_lc.turn.valid != 0; }));
    EXPECT_STREQ(psx_lobby_player_id(), "p1");
    ASSERT_TRUE(pump_until([] { return psx_lobby_online_count() == 1; }));

    ASSERT_EQ(psx_lobby_create("Room", "Racer", "1.0", "room-secret", "", nullptr), 0);
    ASSERT_TRUE(pump_until([] { return psx_lobby_in_lobby() != 0; }));
    const std::string err = testing::internal::GetCapturedStderr();
    EXPECT_EQ(lobby.protocol_errors(), 0);
    for (const char* secret : {"turn-secret-pw", "room-secret"}) EXPECT_EQ(err.find(secret), std::string::npos);
    EXPECT_NE(lobby.upgrade_request(0).find("GET /lobby HTTP/1.1\r\nHost: 127.0.0.1:"), std::string::npos);
}

TEST_F(LobbyClient, TextsQueuedBeforeTheUpgradeLeaveInOrderAfterIt) {
    FakeLobby lobby;
    lobby.set_fault(FakeLobbyFault::DelayedAnswer);
    ASSERT_EQ(psx_lobby_connect(url(lobby).c_str()), 0);
    ASSERT_TRUE(pump_until([] { return psx_lobby_connected() != 0; }));
    EXPECT_EQ(g_lc.ws_open, 0);
    for (int i = 0; i < 9; ++i) psx_lobby_send_server_chat(std::to_string(i).c_str());
    EXPECT_EQ(g_lc.send_count, 8) << "the ninth is dropped";
    lobby.release_answer();
    ASSERT_FALSE(pumped_op(lobby, "server_chat", 8).empty());
    ASSERT_TRUE(pump_until([] { return g_lc.player_id[0] != 0; }));
    const auto msgs = lobby.messages();
    ASSERT_GE(msgs.size(), 8u);
    for (int i = 0; i < 8; ++i) EXPECT_EQ(json::parse(msgs[size_t(i)].text)["text"], std::to_string(i));
    EXPECT_TRUE(pumped_op(lobby, "server_chat", 9, 300).empty());
}

TEST_F(LobbyClient, BadUpgradeAnswersDisconnect) {
    for (const auto fault : {FakeLobbyFault::Non101, FakeLobbyFault::NoUpgradeHeader, FakeLobbyFault::BadAccept,
                             FakeLobbyFault::HugeHeaders}) {
        FakeLobby lobby;
        lobby.set_fault(fault);
        ASSERT_EQ(psx_lobby_connect(url(lobby).c_str()), 0);
        // The answer may be read in the pump that takes the connection over.
        ASSERT_TRUE(pump_until([&] { return lobby.clients() == 1 && !psx_lobby_connecting() && !psx_lobby_connected(); }))
            << int(fault);
        EXPECT_EQ(g_lc.ws_open, 0);
        EXPECT_TRUE(lobby.messages().empty()) << int(fault);
    }
}

TEST_F(LobbyClient, StreamsInPiecesOrTogetherAreFramedAlike) {
    for (const auto fault :
         {FakeLobbyFault::SplitWrites, FakeLobbyFault::AnswerWithFrame, FakeLobbyFault::CoalescedFrames}) {
        FakeLobby lobby;
        lobby.set_fault(fault);
        ASSERT_TRUE(open(lobby)) << int(fault);
        EXPECT_FALSE(pumped_op(lobby, "hello").empty()) << int(fault);
        psx_lobby_disconnect();
    }
}

TEST_F(LobbyClient, CloseFrameDisconnectsAndKeepsTheIdentity) {
    FakeLobby lobby;
    psx_lobby_set_display_name("Ann");
    psx_lobby_set_game_identity("Racer", "2.0");
    const std::string fp(64, 'e');
    psx_lobby_set_disc_fp(fp.c_str());
    ASSERT_TRUE(open(lobby));
    lobby.send_raw(0, FakeLobby::frame(0x9, "ping") + FakeLobby::frame(0x8, ""));
    ASSERT_TRUE(pump_until([] { return psx_lobby_connected() == 0; }));
    EXPECT_STREQ(psx_lobby_display_name(), "Ann");
    EXPECT_STREQ(g_lc.game_name, "Racer");
    EXPECT_STREQ(psx_lobby_game_version(), "2.0");
    EXPECT_EQ(std::string(psx_lobby_disc_fp()), fp);
    EXPECT_STREQ(psx_lobby_player_id(), "");
    EXPECT_STREQ(g_lc.url_host, "");
}

TEST_F(LobbyClient, BrokenServerFramesDisconnect) {
    const std::string masked = std::string("\x81\x82\x01\x02\x03\x04", 6) + "hi";
    const std::string len64 = std::string("\x81\x7f\0\0\0\0\0\0\0\x02", 10) + "hi";
    const std::string big_ping = std::string("\x89\x7e\x00\x80", 4) + std::string(128, 'p');
    for (const std::string& bad : {masked, len64, big_ping}) {
        FakeLobby lobby;
        ASSERT_TRUE(open(lobby));
        lobby.send_raw(0, bad);
        ASSERT_TRUE(pump_until([] { return psx_lobby_connected() == 0; }));
    }
}

TEST_F(LobbyClient, OversizeTextIsDroppedAndTheStreamGoesOn) {
    FakeLobby lobby;
    ASSERT_TRUE(open(lobby));
    json chat{{"op", "server_chat"}, {"text", "x"}, {"pad", std::string(17807, 'p')}};
    std::string big = chat.dump();
    big.resize(17807);
    lobby.send_text(0, big);
    lobby.send_text(0, json{{"op", "server_chat"}, {"text", "after"}}.dump());
    ASSERT_TRUE(pump_until([] { return psx_lobby_server_chat_count() == 1; }));
    PsxLobbyChatLine line{};
    psx_lobby_server_chat_get(0, &line);
    EXPECT_STREQ(line.text, "after");
    EXPECT_EQ(psx_lobby_connected(), 1);
}

TEST_F(LobbyClient, AFullSocketKeepsTheStreamWhole) {
    for (const bool tls : {false, true}) {
        FakeHttpTls cert;
        FakeLobby lobby(tls ? &cert : nullptr, ::testing::TempDir());
        if (tls) setenv("SSL_CERT_FILE", lobby.ca_file().c_str(), 1);
        lobby.set_fault(FakeLobbyFault::StallReads);
        ASSERT_TRUE(open(lobby, tls));
        // Texts go out until the socket and the client's buffers are full.
        int sent = 0;
        for (int round = 0; round < 4000; ++round) {
            const std::string text =
                json{{"op", "server_chat"}, {"text", std::to_string(sent) + std::string(16000, 'x')}}.dump();
            if (lobby_send(text.c_str()) != 0) break;
            ++sent;
            psx_lobby_pump();
        }
        ASSERT_EQ(psx_lobby_connected(), 1) << tls;
        ASSERT_GT(g_lc.out_len, 0u) << "the socket never filled";
        lobby.resume_reads();
        ASSERT_FALSE(pumped_op(lobby, "server_chat", sent, 20000).empty()) << tls;
        int n = 0;
        for (const auto& m : lobby.messages()) {
            if (m.op != "server_chat") continue;
            const std::string t = json::parse(m.text)["text"];
            EXPECT_EQ(t.substr(0, t.size() - 16000), std::to_string(n++));
        }
        EXPECT_EQ(n, sent);
        EXPECT_EQ(lobby.protocol_errors(), 0);
        psx_lobby_disconnect();
    }
}

TEST_F(LobbyClient, DisconnectDuringTheConnectReturnsAtOnce) {
    FakeLobby lobby;
    ASSERT_EQ(psx_lobby_connect(url(lobby).c_str()), 0);
    psx_lobby_disconnect();
    EXPECT_EQ(psx_lobby_connected(), 0);
    ASSERT_TRUE(pump_until([] { return psx_lobby_connecting() == 0; }));
    EXPECT_EQ(psx_lobby_connected(), 0) << "the late socket is refused";
    // A fresh attempt uses a fresh key.
    ASSERT_TRUE(open(lobby));
    const auto key = [&](int i) {
        const std::string r = lobby.upgrade_request(i);
        const size_t at = r.find("Sec-WebSocket-Key: ");
        return at == std::string::npos ? std::string() : r.substr(at + 19, 24);
    };
    const int n = lobby.clients();
    ASSERT_GE(n, 1);
    if (n >= 2) {
        EXPECT_NE(key(0), key(1));
    }
}

TEST_F(LobbyClient, TlsVerifiesTheServerAndItsName) {
    FakeHttpTls good;
    FakeLobby lobby(&good, ::testing::TempDir());
    setenv("SSL_CERT_FILE", lobby.ca_file().c_str(), 1);
    ASSERT_TRUE(open(lobby, true));
    EXPECT_FALSE(pumped_op(lobby, "hello").empty());
    psx_lobby_disconnect();

    FakeHttpTls other_name;
    other_name.subject_alt_names = "DNS:lobby.example.org";
    FakeHttpTls untrusted;
    untrusted.untrusted_issuer = true;
    for (const FakeHttpTls* tls : {&other_name, &untrusted}) {
        FakeLobby bad(tls, ::testing::TempDir());
        setenv("SSL_CERT_FILE", bad.ca_file().c_str(), 1);
        testing::internal::CaptureStderr();
        ASSERT_EQ(psx_lobby_connect(url(bad, true).c_str()), 0);
        ASSERT_TRUE(pump_until([] { return psx_lobby_connecting() == 0; }));
        const std::string err = testing::internal::GetCapturedStderr();
        EXPECT_EQ(psx_lobby_connected(), 0);
        EXPECT_NE(err.find("psx_lobby: could not connect to 127.0.0.1:"), std::string::npos);
        EXPECT_TRUE(bad.messages().empty());
    }
}

TEST_F(LobbyClient, RoomLifeAgainstTheFakeLobby) {
    FakeLobby lobby;
    psx_lobby_set_game_identity("Racer", "1.0");
    const std::string room = lobby.host_room("Racer", "open-sesame");
    ASSERT_TRUE(open(lobby));
    ASSERT_EQ(psx_lobby_join(room.c_str(), "wrong", nullptr), 0);
    ASSERT_TRUE(pump_until([] { return std::strcmp(psx_lobby_join_info()->last_error, "bad_password") == 0; }));
    EXPECT_EQ(psx_lobby_join_info()->joined, 0);

    ASSERT_EQ(psx_lobby_join(room.c_str(), "open-sesame", nullptr), 0);
    ASSERT_TRUE(pump_until([] { return psx_lobby_in_lobby() && psx_lobby_member_count() == 2; }));
    EXPECT_EQ(psx_lobby_is_host(), 0);
    EXPECT_STREQ(psx_lobby_host_player_id(), "px");
    EXPECT_EQ(psx_lobby_join_info()->local_slot, 1);

    ASSERT_EQ(psx_lobby_send_chat("hello room"), 0);
    ASSERT_TRUE(pump_until([] { return psx_lobby_chat_count() == 1; }));
    PsxLobbyChatLine line{};
    psx_lobby_chat_get(0, &line);
    EXPECT_STREQ(line.text, "hello room");
    EXPECT_EQ(line.mine, 1);

    psx_lobby_match_caps()->input_delay = 3;
    EXPECT_EQ(psx_lobby_leave(), 0);
    EXPECT_FALSE(pumped_op(lobby, "leave").empty());
    const PsxLobbyMatchCaps* caps = psx_lobby_match_caps();
    EXPECT_EQ(caps->input_delay, 6);
    EXPECT_EQ(caps->aspect_num, 4);
    EXPECT_EQ(caps->input_prediction, 10);
    EXPECT_EQ(caps->guest_memcard, 1);

    ASSERT_EQ(psx_lobby_create("Mine", "Racer", "1.0", "", "", nullptr), 0);
    ASSERT_TRUE(pump_until([] { return psx_lobby_is_host() != 0; }));
    PsxLobbyMatchCaps mine;
    psx_lobby_match_caps_reset(&mine);
    mine.present = 1;
    mine.input_delay = 9;
    ASSERT_EQ(psx_lobby_set_match_caps(&mine), 0);
    const json sent = json::parse(pumped_op(lobby, "set_match_caps"));
    EXPECT_EQ(sent["match_caps"]["input_delay"], 9);
    EXPECT_EQ(lobby.protocol_errors(), 0);
}

}  // namespace
