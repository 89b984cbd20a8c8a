/*
 * Exercises the lobby client over real sockets against a fake lobby server that each case starts
 * on a local port, from URL parsing and the WebSocket upgrade to TLS, rooms, automatch and account
 * sign-in. The client keeps its state in one record per process, g_lc, with g_am for automatch,
 * and takes in server messages while psx_lobby_pump runs, so waits on client state go through
 * pump_until. The LobbyClient fixture permits plain ws for a case and waits out a connect that is
 * still running at the end. Cases that need a second player fork a child, which reaches the same
 * fake through its own connection and reports back by exit code.
 */
#include "net/lobby/dnet_account.h"
#include "fakes/net/fake_udp_echo.h"
#include "net/lobby/fake_lobby_http.h"
#include "netplay/fake_lobby/fake_lobby.h"
#include "netplay/lobby/lobby_automatch.h"
#include "netplay/lobby/lobby_bios.h"
#include "netplay/lobby/lobby_fixture.h"
#include "netplay/lobby/lobby_launch.h"
#include "netplay/lobby/lobby_room.h"

#include <sys/wait.h>

#include <csignal>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <functional>
#include <thread>

using nlohmann::json;

namespace {

// Polls a condition while driving the client. Progress needs the pump: a plain sleep here would
// leave arrived messages unread and queued texts unsent, and the condition would not come true.
bool pump_until(const std::function<bool()>& done, int timeout_ms = 10000) {
    const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeout_ms);
    while (!done()) {
        // The deadline is looked at after done() has failed, so a condition that came true in the
        // last pump still counts, however late it is. The steady clock keeps the limit independent
        // of changes to the wall clock.
        if (std::chrono::steady_clock::now() > end) return false;
        psx_lobby_pump();
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    return true;
}

// Pumps the client until the fake has received the nth `op`; its text or "".
std::string pumped_op(FakeLobby& f, const char* op, int nth = 1, int timeout_ms = 10000) {
    // The lambda assigns on each poll, so the text that ended the wait is the one returned, and a
    // timeout leaves it empty. Callers therefore test for emptiness and need no separate result
    // flag.
    std::string text;
    pump_until([&] { return !(text = f.wait_for_op(op, 0, nth)).empty(); }, timeout_ms);
    return text;
}

// The numeric address matters to several cases: the upgrade's Host header, the "could not connect"
// text and the certificate's name check are all compared against 127.0.0.1.
std::string url(const FakeLobby& f, bool tls = false) {
    return std::string(tls ? "wss" : "ws") + "://127.0.0.1:" + std::to_string(f.port()) + "/lobby";
}

// Shared set-up for the cases that open a connection. It starts from the base fixture's record and
// undoes its own process-wide settings, so that one case's permission or CA file does not carry
// over to the next.
class LobbyClient : public LobbyRecordTest {
  protected:
    void SetUp() override {
        LobbyRecordTest::SetUp();
        psx_lobby_set_allow_plaintext(1);
    }
    void TearDown() override {
        // The disconnect comes before the wait: it gives up the attempt, after which
        // psx_lobby_connecting() drops to 0 once the worker has been collected by the pump. The
        // base TearDown runs last, when this has settled.
        psx_lobby_disconnect();
        // Collect a worker the case left behind.
        pump_until([] { return !psx_lobby_connecting(); }, 10000);
        psx_lobby_set_allow_plaintext(0);
        // The TLS cases point this variable at a CA file of their own fake server. It is cleared
        // after the wait, because changing the environment while another thread reads it is a data
        // race.
        unsetenv("SSL_CERT_FILE");
        LobbyRecordTest::TearDown();
    }
    // Connects and waits for the welcome's answers.
    bool open(FakeLobby& f, bool tls = false) {
        // A result of 0 means that the attempt has started, not that it succeeded. The wait needs
        // both signs: ws_open comes with the accepted upgrade, and the player id comes later with
        // the welcome. The client's answers to the welcome may still be on their way when this
        // returns, so callers look for them with pumped_op.
        if (psx_lobby_connect(url(f, tls).c_str()) != 0) return false;
        return pump_until([] { return g_lc.ws_open && g_lc.player_id[0]; });
    }
};

// A URL without a scheme counts as TLS, and missing parts are filled in: "host" gives port 8765,
// path "/" and flag 1. A written scheme decides the flag, so ws gives 0 and wss gives 1, and a
// written port and path are taken over.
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
        // The flag starts at -1, a value the table does not hold, so a parser that left it
        // unwritten would fail the comparison.
        int port = 0, tls = -1;
        ASSERT_EQ(psx_lobby_parse_url(c.url, host, sizeof host, &port, path, sizeof path, &tls), 0) << c.url;
        EXPECT_STREQ(host, c.host) << c.url;
        EXPECT_EQ(port, c.port) << c.url;
        EXPECT_STREQ(path, c.path) << c.url;
        EXPECT_EQ(tls, c.tls) << c.url;
    }
    char host[128], path[128];
    int port = 0;
    // A port that is not a number fails the whole parse with -1; it is not replaced by the default
    // of 8765.
    EXPECT_EQ(psx_lobby_parse_url("ws://host:x/", host, sizeof host, &port, path, sizeof path, nullptr), -1);
}

// Makes three connect calls: one refused while plain ws is off, one that starts the attempt, and
// one repeated while that attempt is under way. The fixture has already switched the setting on,
// so the case first switches it off.
TEST_F(LobbyClient, PlainWsNeedsTheSettingAndWarnsOnce) {
    FakeLobby lobby;
    ASSERT_TRUE(lobby.ok());
    psx_lobby_set_allow_plaintext(0);
    testing::internal::CaptureStderr();
    EXPECT_EQ(psx_lobby_connect(url(lobby).c_str()), -1);
    // The refusal happens inside the call. No attempt is left running that could finish later and
    // open the connection after all.
    EXPECT_EQ(psx_lobby_connecting(), 0);
    psx_lobby_set_allow_plaintext(1);
    EXPECT_EQ(psx_lobby_connect(url(lobby).c_str()), 0);
    EXPECT_EQ(psx_lobby_connect(url(lobby).c_str()), 0) << "a second connect changes nothing";
    ASSERT_TRUE(pump_until([] { return g_lc.ws_open != 0; }));
    const std::string err = testing::internal::GetCapturedStderr();
    // One client at the fake shows that the repeated connect opened no second socket, even though
    // it also returned 0.
    EXPECT_EQ(lobby.clients(), 1);
    size_t warnings = 0;
    // Counts occurrences by searching again from one past the last hit. The single hit covers all
    // three connect calls, so the repeated call prints no second warning.
    for (size_t at = err.find("not encrypted"); at != std::string::npos; at = err.find("not encrypted", at + 1))
        ++warnings;
    EXPECT_EQ(warnings, 1u);
}

// Follows one connection from the welcome to a created room, and checks that the secrets handled
// on the way stay out of the log. The capture starts before the connect so that it covers all of
// it.
TEST_F(LobbyClient, WelcomeBringsHelloListAndTurnRequestAsMaskedJson) {
    FakeLobby lobby;
    psx_lobby_set_display_name("Ann");
    psx_lobby_set_game_identity("Racer", "1.0");
    testing::internal::CaptureStderr();
    ASSERT_TRUE(open(lobby));
    const json hello = json::parse(pumped_op(lobby, "hello"));
    // The whole object is compared, so an extra key fails too. Signed out there is no "session",
    // and the game version is absent because it travels in the list request.
    EXPECT_EQ(hello, (json{{"op", "hello"}, {"display_name", "Ann"}, {"game_name", "Racer"}}));
    EXPECT_FALSE(pumped_op(lobby, "list").empty());
    EXPECT_FALSE(pumped_op(lobby, "get_turn_credentials").empty());
    // The credentials must have been taken in before the log is read. Otherwise the search for the
    // TURN password would pass just because the password had not arrived yet. The same goes for
    // the room created below with its own password.
    ASSERT_TRUE(pump_until([] { return g_lc.turn.valid != 0; }));
    EXPECT_STREQ(psx_lobby_player_id(), "p1");
    ASSERT_TRUE(pump_until([] { return psx_lobby_online_count() == 1; }));

    ASSERT_EQ(psx_lobby_create("Room", "Racer", "1.0", "room-secret", "", nullptr), 0);
    ASSERT_TRUE(pump_until([] { return psx_lobby_in_lobby() != 0; }));
    const std::string err = testing::internal::GetCapturedStderr();
    EXPECT_EQ(lobby.protocol_errors(), 0);
    for (const char* secret : {"turn-secret-pw", "room-secret"}) EXPECT_EQ(err.find(secret), std::string::npos);
    // The request line must be followed directly by the Host header, with the path from the URL
    // and the port after the address.
    EXPECT_NE(lobby.upgrade_request(0).find("GET /lobby HTTP/1.1\r\nHost: 127.0.0.1:"), std::string::npos);
}

// The fake accepts the TCP connection but holds back its HTTP answer. That gives the state in
// which psx_lobby_connected() is 1 while ws_open is still 0, when texts can be queued but not
// sent.
TEST_F(LobbyClient, TextsQueuedBeforeTheUpgradeLeaveInOrderAfterIt) {
    FakeLobby lobby;
    lobby.set_fault(FakeLobbyFault::DelayedAnswer);
    ASSERT_EQ(psx_lobby_connect(url(lobby).c_str()), 0);
    ASSERT_TRUE(pump_until([] { return psx_lobby_connected() != 0; }));
    EXPECT_EQ(g_lc.ws_open, 0);
    // Sends "0" to "8". The queue holds eight texts, so "0" to "7" stay and "8" is dropped; a full
    // queue turns away the newest text and keeps the older ones.
    for (int i = 0; i < 9; ++i) psx_lobby_send_server_chat(std::to_string(i).c_str());
    EXPECT_EQ(g_lc.send_count, 8) << "the ninth is dropped";
    lobby.release_answer();
    ASSERT_FALSE(pumped_op(lobby, "server_chat", 8).empty());
    ASSERT_TRUE(pump_until([] { return g_lc.player_id[0] != 0; }));
    // The chats are looked up by position, which also checks that they leave ahead of hello:
    // message 0 must be "0" and message 7 must be "7". The client's answers to the welcome can
    // only follow them.
    const auto msgs = lobby.messages();
    ASSERT_GE(msgs.size(), 8u);
    for (int i = 0; i < 8; ++i) EXPECT_EQ(json::parse(msgs[size_t(i)].text)["text"], std::to_string(i));
    // Nothing may arrive here, so a passing run spends the whole 300 ms. The short limit keeps
    // that cost down while still giving a wrongly kept ninth text time to show up.
    EXPECT_TRUE(pumped_op(lobby, "server_chat", 9, 300).empty());
}

// Each fault spoils the server's answer to the upgrade in another way, and the client must drop
// the connection without sending a text. The wait also asks for one client at the fake, so an
// attempt that never got there does not pass as a refused answer.
TEST_F(LobbyClient, BadUpgradeAnswersDisconnect) {
    for (const auto fault : {FakeLobbyFault::Non101, FakeLobbyFault::NoUpgradeHeader, FakeLobbyFault::BadAccept,
                             FakeLobbyFault::HugeHeaders}) {
        FakeLobby lobby;
        lobby.set_fault(fault);
        // The call still returns 0, because the bad answer can be seen only after the TCP
        // connection stands.
        ASSERT_EQ(psx_lobby_connect(url(lobby).c_str()), 0);
        // The answer may be read in the pump that takes the connection over.
        ASSERT_TRUE(pump_until([&] { return lobby.clients() == 1 && !psx_lobby_connecting() && !psx_lobby_connected(); }))
            << int(fault);
        EXPECT_EQ(g_lc.ws_open, 0);
        EXPECT_TRUE(lobby.messages().empty()) << int(fault);
    }
}

// TCP keeps no message borders: one read may end in the middle of the answer or of a frame, or
// bring several pieces at once. The client must reach the welcome and send its hello in each case.
TEST_F(LobbyClient, StreamsInPiecesOrTogetherAreFramedAlike) {
    for (const auto fault :
         {FakeLobbyFault::SplitWrites, FakeLobbyFault::AnswerWithFrame, FakeLobbyFault::CoalescedFrames}) {
        FakeLobby lobby;
        lobby.set_fault(fault);
        ASSERT_TRUE(open(lobby)) << int(fault);
        EXPECT_FALSE(pumped_op(lobby, "hello").empty()) << int(fault);
        // Needed before the next round. A connect while a connection is in use changes nothing, so
        // the next fake would wait for a client that never comes.
        psx_lobby_disconnect();
    }
}

// Separates what the program set from what the connection brought. Name, game, version and disc
// fingerprint outlive a disconnect and can be used for the next connect; the player id and the
// URL's host are cleared.
TEST_F(LobbyClient, CloseFrameDisconnectsAndKeepsTheIdentity) {
    FakeLobby lobby;
    psx_lobby_set_display_name("Ann");
    psx_lobby_set_game_identity("Racer", "2.0");
    const std::string fp(64, 'e');
    psx_lobby_set_disc_fp(fp.c_str());
    ASSERT_TRUE(open(lobby));
    // Opcode 0x9 is a ping and 0x8 a close. Both go out in one write, so the client may have to go
    // past the ping to find the close in the same read.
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
    // 0x81 is a final text frame. In 0x82 the top bit announces a mask and the rest a length of 2,
    // so four key bytes follow. In WebSocket only the client masks, so a masked frame from the
    // server breaks the protocol.
    const std::string masked = std::string("\x81\x82\x01\x02\x03\x04", 6) + "hi";
    // Length code 0x7f announces an eight-byte length, used here for just 2 bytes, although the
    // protocol demands the shortest form. The explicit count of 10 is needed because the literal
    // holds zero bytes, at which the one-argument string constructor would stop.
    const std::string len64 = std::string("\x81\x7f\0\0\0\0\0\0\0\x02", 10) + "hi";
    // A ping of 128 bytes: 0x7e announces a two-byte length, and 0x0080 is 128. Control frames may
    // carry at most 125 bytes.
    const std::string big_ping = std::string("\x89\x7e\x00\x80", 4) + std::string(128, 'p');
    for (const std::string& bad : {masked, len64, big_ping}) {
        FakeLobby lobby;
        ASSERT_TRUE(open(lobby));
        lobby.send_raw(0, bad);
        ASSERT_TRUE(pump_until([] { return psx_lobby_connected() == 0; }));
    }
}

// Sends one text that is too long and one normal text behind it. The client has to skip exactly
// the bytes of the first, or it would look for the next frame header in the middle of the padding.
TEST_F(LobbyClient, OversizeTextIsDroppedAndTheStreamGoesOn) {
    FakeLobby lobby;
    ASSERT_TRUE(open(lobby));
    json chat{{"op", "server_chat"}, {"text", "x"}, {"pad", std::string(17807, 'p')}};
    std::string big = chat.dump();
    // The padding alone has 17807 characters, so the dumped object is longer, and the resize cuts
    // its tail to reach exactly this size.
    big.resize(17807);
    lobby.send_text(0, big);
    lobby.send_text(0, json{{"op", "server_chat"}, {"text", "after"}}.dump());
    // One line with the text "after" shows that the long message left nothing behind and that the
    // following frame was still found.
    ASSERT_TRUE(pump_until([] { return psx_lobby_server_chat_count() == 1; }));
    PsxLobbyChatLine line{};
    psx_lobby_server_chat_get(0, &line);
    EXPECT_STREQ(line.text, "after");
    EXPECT_EQ(psx_lobby_connected(), 1);
}

// Fills the connection while the server does not read, then lets it drain, over plain ws and over
// TLS. Texts that were accepted must arrive complete, once and in order, even where a write took
// only part of a frame.
TEST_F(LobbyClient, AFullSocketKeepsTheStreamWhole) {
    for (const bool tls : {false, true}) {
        FakeHttpTls cert;
        // Declared ahead of the fake that gets a pointer to it, so the certificate data is
        // destroyed after its user. A null pointer gives a fake that speaks plain ws.
        FakeLobby lobby(tls ? &cert : nullptr, ::testing::TempDir());
        if (tls) setenv("SSL_CERT_FILE", lobby.ca_file().c_str(), 1);
        lobby.set_fault(FakeLobbyFault::StallReads);
        ASSERT_TRUE(open(lobby, tls));
        // Texts go out until the socket and the client's buffers are full.
        int sent = 0;
        for (int round = 0; round < 4000; ++round) {
            // Each text is its running number followed by exactly 16000 letters. The size fills
            // the buffers quickly, and the fixed tail lets the check below cut the number out
            // again.
            const std::string text =
                json{{"op", "server_chat"}, {"text", std::to_string(sent) + std::string(16000, 'x')}}.dump();
            // A refused text is not counted, so sent holds just the texts the client took on. The
            // 4000 rounds are a limit of about 64 MB for the case that the socket never fills.
            if (lobby_send(text.c_str()) != 0) break;
            ++sent;
            psx_lobby_pump();
        }
        ASSERT_EQ(psx_lobby_connected(), 1) << tls;
        // Bytes still waiting in the client's own buffer prove that the socket was full. Without
        // this the case could pass without having reached the state it is about.
        ASSERT_GT(g_lc.out_len, 0u) << "the socket never filled";
        lobby.resume_reads();
        ASSERT_FALSE(pumped_op(lobby, "server_chat", sent, 20000).empty()) << tls;
        int n = 0;
        for (const auto& m : lobby.messages()) {
            // The fake also records the client's answers to the welcome, which have no place in
            // the numbering.
            if (m.op != "server_chat") continue;
            const std::string t = json::parse(m.text)["text"];
            // With the 16000 letters cut off, the text "12xxx..." leaves "12". Since n rises by
            // one per chat, a lost, doubled or swapped text breaks the comparison from there on.
            EXPECT_EQ(t.substr(0, t.size() - 16000), std::to_string(n++));
        }
        EXPECT_EQ(n, sent);
        EXPECT_EQ(lobby.protocol_errors(), 0);
        psx_lobby_disconnect();
    }
}

// Gives up an attempt right after it started. The disconnect does not wait for the worker, so the
// attempt may still succeed in the background, and its socket must then not become the client's
// connection.
TEST_F(LobbyClient, DisconnectDuringTheConnectReturnsAtOnce) {
    FakeLobby lobby;
    ASSERT_EQ(psx_lobby_connect(url(lobby).c_str()), 0);
    psx_lobby_disconnect();
    EXPECT_EQ(psx_lobby_connected(), 0);
    // The pump collects the worker here. A second connect before that point would find an attempt
    // still under way.
    ASSERT_TRUE(pump_until([] { return psx_lobby_connecting() == 0; }));
    EXPECT_EQ(psx_lobby_connected(), 0) << "the late socket is refused";
    // A fresh attempt uses a fresh key.
    ASSERT_TRUE(open(lobby));
    const auto key = [&](int i) {
        const std::string r = lobby.upgrade_request(i);
        const size_t at = r.find("Sec-WebSocket-Key: ");
        // The header name with its colon and space is 19 characters long, and the key is 16 bytes
        // in base64, which makes 24 characters. A request without the header gives an empty
        // string.
        return at == std::string::npos ? std::string() : r.substr(at + 19, 24);
    };
    const int n = lobby.clients();
    ASSERT_GE(n, 1);
    // The first attempt may have been given up before the fake saw it. Then there is one client
    // and no second key to compare, so the check runs only when both attempts arrived.
    if (n >= 2) {
        EXPECT_NE(key(0), key(1));
    }
}

// A server is accepted when its certificate chains to the CA file in SSL_CERT_FILE and fits the
// address in the URL. The first part shows the accepted case, the loop one failure of the name and
// one of the issuer.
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
        // Each round points the variable at that server's own CA file. Left at the previous
        // server's file, the wrong name would not be the reason for the refusal.
        setenv("SSL_CERT_FILE", bad.ca_file().c_str(), 1);
        testing::internal::CaptureStderr();
        ASSERT_EQ(psx_lobby_connect(url(bad, true).c_str()), 0);
        // The certificate is checked while the client still counts as connecting. The failure
        // therefore shows as the end of the attempt, with the message on stderr, and the client
        // does not become connected in between. The capture must stay open until this point.
        ASSERT_TRUE(pump_until([] { return psx_lobby_connecting() == 0; }));
        const std::string err = testing::internal::GetCapturedStderr();
        EXPECT_EQ(psx_lobby_connected(), 0);
        EXPECT_NE(err.find("psx_lobby: could not connect to 127.0.0.1:"), std::string::npos);
        // A refused server must not have received a single text, not even the hello.
        EXPECT_TRUE(bad.messages().empty());
    }
}

// Walks one client through a room held by the fake: a refused join, a join, chat, leaving, then
// hosting a room of its own.
TEST_F(LobbyClient, RoomLifeAgainstTheFakeLobby) {
    FakeLobby lobby;
    psx_lobby_set_game_identity("Racer", "1.0");
    const std::string room = lobby.host_room("Racer", "open-sesame");
    ASSERT_TRUE(open(lobby));
    // The join returns 0 because the request went out. The refusal comes back later as an error
    // code in the join record, and joined must stay 0.
    ASSERT_EQ(psx_lobby_join(room.c_str(), "wrong", nullptr), 0);
    ASSERT_TRUE(pump_until([] { return std::strcmp(psx_lobby_join_info()->last_error, "bad_password") == 0; }));
    EXPECT_EQ(psx_lobby_join_info()->joined, 0);

    ASSERT_EQ(psx_lobby_join(room.c_str(), "open-sesame", nullptr), 0);
    ASSERT_TRUE(pump_until([] { return psx_lobby_in_lobby() && psx_lobby_member_count() == 2; }));
    EXPECT_EQ(psx_lobby_is_host(), 0);
    // "px" is the player the fake put in the room as its host. It holds the first seat, so this
    // client gets slot 1.
    EXPECT_STREQ(psx_lobby_host_player_id(), "px");
    EXPECT_EQ(psx_lobby_join_info()->local_slot, 1);

    ASSERT_EQ(psx_lobby_send_chat("hello room"), 0);
    ASSERT_TRUE(pump_until([] { return psx_lobby_chat_count() == 1; }));
    PsxLobbyChatLine line{};
    psx_lobby_chat_get(0, &line);
    EXPECT_STREQ(line.text, "hello room");
    EXPECT_EQ(line.mine, 1);

    // The call returns a pointer to the client's own record, so this changes the caps in place.
    // The 3 differs from the default of 6 and makes the reset on leaving visible below.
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
    // The struct is declared without initial values, so the reset has to fill it before single
    // fields are changed. The caps are set once this client is host, which the wait above makes
    // sure of.
    psx_lobby_match_caps_reset(&mine);
    mine.present = 1;
    mine.input_delay = 9;
    ASSERT_EQ(psx_lobby_set_match_caps(&mine), 0);
    const json sent = json::parse(pumped_op(lobby, "set_match_caps"));
    EXPECT_EQ(sent["match_caps"]["input_delay"], 9);
    EXPECT_EQ(lobby.protocol_errors(), 0);
}

// An unusual text, so that finding it in the log can only mean that the password was printed.
constexpr const char* kRoomPassword = "open-sesame-4711";

// A second lobby client in a child process (the client's record is one per
// process). It forgets the parent's connection without closing it, runs
// `script` and exits with its result; wait_peer gives that result.
pid_t run_peer(const std::function<int()>& script) {
    // fork copies unwritten stdio buffers too, and the same text could then be written by both
    // processes.
    std::fflush(nullptr);
    const pid_t pid = ::fork();
    if (pid == 0) {
        // A normal disconnect would act on the socket the parent still uses, as both processes
        // hold it after the fork. The identity is kept, so the child starts with the parent's game
        // and name until it sets its own.
        lobby_client_reset_keep_identity();
        // Leaves without destructors or exit handlers. Returning instead would let the child run
        // the rest of the test case as a second test program.
        _exit(script());
    }
    return pid;
}

// Gives the script's own code, or 128 plus the signal number for a child that was killed: SIGKILL
// is 9 and gives 137. It blocks without pumping, so it belongs where the child no longer needs
// this client to act.
int wait_peer(pid_t pid) {
    int status = 0;
    if (::waitpid(pid, &status, 0) != pid) return -1;
    return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
}

// Finds a player by id, because moves and swaps change the seat during a test. -1 means that the
// player is not among the members, and no seat has that number.
int member_slot(const char* player_id) {
    PsxLobbyMember m{};
    for (int i = 0; i < psx_lobby_member_count(); ++i) {
        if (psx_lobby_member_get(i, &m) && std::strcmp(m.player_id, player_id) == 0) return m.slot;
    }
    return -1;
}

// Matches the owner as well as the text, so a client can tell its own line coming back from one
// the other player sent.
bool has_chat(const char* text, int mine) {
    PsxLobbyChatLine line{};
    for (int i = 0; i < psx_lobby_chat_count(); ++i) {
        if (psx_lobby_chat_get(i, &line) && std::strcmp(line.text, text) == 0 && line.mine == mine) return true;
    }
    return false;
}

// The guest's side of TwoClientsShareARoom; each step that does not come
// about ends the child with its own code.
int guest_script(const std::string& url) {
    // Replaces the name "Host" taken over from the parent. The game identity stays as it was,
    // which the room list needs, since it is filtered by game and version.
    psx_lobby_set_display_name("Guest");
    if (psx_lobby_connect(url.c_str()) != 0) return 10;
    if (!pump_until([] { return g_lc.ws_open && g_lc.player_id[0]; })) return 11;
    std::string room;
    int polls = 0;
    if (!pump_until([&] {
            PsxLobbyListEntry e{};
            if (psx_lobby_list_get(0, &e)) room = e.lobby_id;
            // Asks again on each 50th poll that still finds no room, so the script does not depend
            // on the one list the welcome brought.
            if (room.empty() && ++polls % 50 == 0) psx_lobby_request_list();
            return !room.empty();
        }))
        return 12;
    psx_lobby_join(room.c_str(), "not-it", "127.0.0.1:7001");
    if (!pump_until([] { return std::strcmp(psx_lobby_join_info()->last_error, "bad_password") == 0; })) return 13;
    if (psx_lobby_join_info()->joined) return 14;
    psx_lobby_join(room.c_str(), kRoomPassword, "127.0.0.1:7001");
    if (!pump_until([] { return psx_lobby_in_lobby() && psx_lobby_member_count() == 2; })) return 15;
    psx_lobby_send_chat("hi host");
    if (!pump_until([] { return has_chat("hi guest", 0) && has_chat("hi host", 1); })) return 16;
    // Written by hand as a type 102 signal, whose text is a latency in milliseconds. The host then
    // expects 45 for seat 1, so this has to go out while the guest still sits there.
    const json report{{"op", "signal"}, {"lobby_id", room}, {"to_player_id", ""}, {"type", 102}, {"flag", 0},
                      {"text", "45"}};
    lobby_send(report.dump().c_str());
    // From here the script and the host's test take turns, each waiting for the other's last step.
    // The guest goes from seat 1 to 3 by the host's move, to 2 by its own, and to 0 by the swap it
    // accepts.
    if (!pump_until([] { return psx_lobby_join_info()->local_slot == 3; })) return 17;
    psx_lobby_seat_move_self(2);
    if (!pump_until([] { return psx_lobby_join_info()->local_slot == 2; })) return 18;
    if (!pump_until([] { return psx_lobby_seat_swap_incoming(nullptr, 0, nullptr) != 0; })) return 19;
    psx_lobby_seat_swap_respond(1);
    if (!pump_until([] { return psx_lobby_join_info()->local_slot == 0; })) return 20;
    if (psx_lobby_set_ready(1) != 0) return 22;
    // A guest of a two-player room binds its own endpoint and reaches the host.
    if (!pump_until([] { return psx_lobby_launch_pending() != 0; })) return 23;
    // Compared by the addresses given at create and join. The guest sits in seat 0 by now, yet it
    // still binds 7001 and dials 7000, so the seat does not decide who hosts the session.
    if (std::strcmp(psx_lobby_join_info()->session_bind, "127.0.0.1:7001") != 0 ||
        std::strcmp(psx_lobby_join_info()->peer_endpoint, "127.0.0.1:7000") != 0)
        return 24;
    uint8_t key[LOBBY_MATCH_KEY_BYTES];
    if (psx_lobby_launch_match_key(key, sizeof key) != 1) return 25;
    if (!pump_until([] { return !psx_lobby_in_lobby(); })) return 21;  // kicked
    psx_lobby_disconnect();
    return 0;
}

// Host and guest as two real clients: password, chat both ways, a latency
// signal, a move, a seat move, a seat swap, ready, the start with its launch
// messages, blocks and a chat report, then the kick. Neither the room
// password nor the TURN password is ever printed.
TEST_F(LobbyClient, TwoClientsShareARoom) {
    FakeLobby lobby;
    psx_lobby_set_game_identity("Racer", "1.0");
    psx_lobby_set_display_name("Host");
    // The child inherits the redirected stderr, so the log searched at the end holds the guest's
    // output too.
    testing::internal::CaptureStderr();
    ASSERT_TRUE(open(lobby));
    // Set before the room is created, since the steps below use seats 2 and 3.
    psx_lobby_set_max_slots(4);
    ASSERT_EQ(psx_lobby_create("Den", "Racer", "1.0", kRoomPassword, "127.0.0.1:7000", nullptr), 0);
    ASSERT_TRUE(pump_until([] { return psx_lobby_is_host() != 0; }));
    const std::string room = psx_lobby_join_info()->lobby_id;
    const pid_t guest = run_peer([&] { return guest_script(url(lobby)); });
    // On failure fork gives -1. Going on with that would be harmful, as kill with -1 signals every
    // process it may reach.
    ASSERT_GT(guest, 0);

    EXPECT_TRUE(pump_until([] { return psx_lobby_member_count() == 2; }));
    // Connection 0 at the fake is the host and 1 the guest. This wait does not pump the host,
    // which is fine because the refused join is between the guest and the server.
    EXPECT_NE(lobby.wait_for_sent(1, "error").find("bad_password"), std::string::npos);
    EXPECT_TRUE(pump_until([] { return has_chat("hi host", 0); }));
    EXPECT_EQ(psx_lobby_send_chat("hi guest"), 0);
    EXPECT_TRUE(pump_until([] { return psx_lobby_member_latency_ms(1) == 45; })) << "the guest's report";

    // The guest waits for the move to seat 3, then moves itself to seat 2.
    EXPECT_EQ(psx_lobby_move_member(1, 3), 0);
    EXPECT_TRUE(pump_until([] { return member_slot("p2") == 2; })) << "the move, then the guest's own";
    EXPECT_EQ(psx_lobby_seat_swap_request(2), 0);
    // The second request is refused in the call itself while the first is still open; nothing has
    // to come back from the server for that.
    EXPECT_EQ(psx_lobby_seat_swap_request(2), -1) << "one request at a time";
    EXPECT_TRUE(pump_until([] { return psx_lobby_seat_swap_outgoing() == 2; }));
    // The host goes from 0 to 2 and the guest from 2 to 0. Both are checked in one condition, so a
    // half-applied swap does not count.
    EXPECT_TRUE(pump_until([] { return psx_lobby_join_info()->local_slot == 2 && member_slot("p2") == 0; }));
    EXPECT_TRUE(pump_until([] { return g_lc.all_ready != 0; }));

    ASSERT_EQ(psx_lobby_request_start(nullptr), 0);
    // Parsing without exceptions turns the empty text of a timed-out wait into a value that is no
    // object. The branch below can then print what was exchanged and clean up.
    const json host_launch = json::parse(lobby.wait_for_sent(0, "launch"), nullptr, false);
    const json guest_launch = json::parse(lobby.wait_for_sent(1, "launch"), nullptr, false);
    if (!host_launch.is_object() || !guest_launch.is_object()) {
        for (const auto& m : lobby.messages()) std::printf("client %d: %s\n", m.client, m.text.c_str());
        for (const auto& t : lobby.sent(0)) std::printf("to host: %s\n", t.c_str());
        // The child would otherwise go on waiting for steps that no longer come. It is killed and
        // collected before FAIL leaves the function.
        kill(guest, SIGKILL);
        wait_peer(guest);
        FAIL() << "no launch";
    }
    EXPECT_EQ(host_launch["match_key"].get<std::string>().size(), 64u);
    EXPECT_EQ(host_launch["match_key"], guest_launch["match_key"]) << "one key per match";
    EXPECT_EQ(guest_launch["host_endpoint"], "127.0.0.1:7000");
    EXPECT_EQ(guest_launch["guest_endpoint"], "127.0.0.1:7001");
    EXPECT_EQ(guest_launch["player_count"], 2);
    EXPECT_EQ(guest_launch["local_slot"], 0);
    EXPECT_TRUE(pump_until([] { return psx_lobby_launch_pending() != 0; }));
    EXPECT_STREQ(psx_lobby_join_info()->session_bind, "127.0.0.1:7000");
    EXPECT_STREQ(psx_lobby_join_info()->peer_endpoint, "127.0.0.1:7001");
    uint8_t key[LOBBY_MATCH_KEY_BYTES];
    ASSERT_EQ(psx_lobby_launch_match_key(key, sizeof key), 1);
    char hex[3];
    // Two lower-case hex digits and the closing zero fill the three characters. They are compared
    // with the start of the key's text, which shows that the bytes were decoded from hex in the
    // right order.
    std::snprintf(hex, sizeof hex, "%02x", key[0]);
    EXPECT_EQ(host_launch["match_key"].get<std::string>().substr(0, 2), hex);
    const std::string match_key = host_launch["match_key"];

    ASSERT_EQ(psx_lobby_set_blocks("troll\"1;x"), 0);
    const json blocks = json::parse(pumped_op(lobby, "set_blocks"));
    // The input is split at the semicolon, and the quote inside the first name must be escaped in
    // the JSON to come back unchanged.
    EXPECT_EQ(blocks["accounts"], (json{"troll\"1", "x"}));
    const char* mids[] = {"m1"};
    // The caller gives message ids, their count, a reason and a note. The client adds the current
    // room's id and the scope itself, as checked below.
    ASSERT_EQ(psx_lobby_report_chat(mids, 1, "spam", "rude"), 0);
    const json report = json::parse(pumped_op(lobby, "chat_report"));
    EXPECT_EQ(report["reason"], "spam");
    EXPECT_EQ(report["mids"], (json{"m1"}));
    EXPECT_EQ(report["lobby"], room);
    EXPECT_EQ(report["scope"], "lobby");

    // Seat 0 belongs to the guest since the swap. The host kicks from seat 2, so being host does
    // not depend on the seat either.
    EXPECT_EQ(psx_lobby_kick(0), 0);
    EXPECT_EQ(wait_peer(guest), 0) << "the guest's script stopped at this step";
    EXPECT_TRUE(pump_until([] { return psx_lobby_member_count() == 1; }));
    const std::string log = testing::internal::GetCapturedStderr();
    EXPECT_EQ(log.find(kRoomPassword), std::string::npos);
    EXPECT_EQ(log.find("turn-secret-pw"), std::string::npos);
    // Searches for the first 16 digits alone, so a shortened print of the match key would be found
    // as well.
    EXPECT_EQ(log.find(match_key.substr(0, 16)), std::string::npos);
    EXPECT_EQ(lobby.protocol_errors(), 0);
}

// Automatch between two real clients on the fake lobby, the latency probe
// (its host named, so looked up while the client pumps) answered by a UDP
// echo: rulesets, the probe's latency in the queue op, an offer the second
// player declines (its cooldown; the first is queued again), then both
// accept and share an automatch room.
TEST_F(LobbyClient, AutomatchPairsTwoClients) {
    FakeUdpEcho echo;
    FakeLobby lobby;
    FakeAutomatchScript script;
    script.probe_endpoint = "localhost:" + std::to_string(echo.port());
    // With two rulesets on offer, queueing without a name has a real choice to make, and the first
    // one must be taken.
    script.rulesets = 2;
    lobby.set_automatch(script);
    psx_lobby_set_game_identity("Racer", "1.0");
    psx_lobby_set_display_name("First");
    const std::string fp(64, 'a');
    psx_lobby_set_disc_fp(fp.c_str());
    ASSERT_TRUE(open(lobby));

    ASSERT_EQ(psx_lobby_automatch_request_rulesets(), 0);
    ASSERT_TRUE(pump_until([] { return psx_lobby_automatch_available() != 0; }));
    EXPECT_EQ(psx_lobby_automatch_ruleset_count(), 2);
    // The latency is -1 until the probe has been answered. Queueing earlier would send no measured
    // value to compare with rtt_ms.
    ASSERT_TRUE(pump_until([] { return g_am.latency_ms >= 0; })) << "the echo answers the probe";
    ASSERT_EQ(psx_lobby_automatch_queue(nullptr, 0, ""), 0);
    const json queued = json::parse(pumped_op(lobby, "automatch_queue"));
    EXPECT_EQ(queued["titles"][0]["ruleset_id"], "duel") << "the first queue";
    EXPECT_EQ(queued["titles"][0]["disc_fp"], fp);
    EXPECT_EQ(queued["rtt_ms"], g_am.latency_ms);
    ASSERT_TRUE(pump_until([] { return psx_lobby_automatch_state() == LOBBY_AM_QUEUED; }));
    EXPECT_EQ(psx_lobby_automatch_pool(), 1);

    // Runs in the child, where each failed step ends the script with its own code. Assertions
    // there would not be counted by the parent's test.
    const pid_t second = run_peer([&] {
        psx_lobby_set_display_name("Second");
        if (psx_lobby_connect(url(lobby).c_str()) != 0) return 10;
        if (!pump_until([] { return g_lc.ws_open && g_lc.player_id[0]; })) return 11;
        psx_lobby_automatch_request_rulesets();
        if (!pump_until([] { return psx_lobby_automatch_available() != 0; })) return 12;
        if (psx_lobby_automatch_queue("duel", 0, "") != 0) return 13;
        if (!pump_until([] { return psx_lobby_automatch_state() == LOBBY_AM_FOUND; })) return 14;
        // Declining puts the client back to idle at once. The server's cooldown error comes later
        // and turns that into failed, together with the text for the player.
        if (psx_lobby_automatch_accept(0) != 0 || psx_lobby_automatch_state() != LOBBY_AM_IDLE) return 15;
        if (!pump_until([] { return psx_lobby_automatch_state() == LOBBY_AM_FAILED; })) return 16;
        if (std::strcmp(psx_lobby_automatch_error(), "30 Second Cooldown For Declining") != 0) return 17;
        if (psx_lobby_automatch_queue("duel", 0, "") != 0) return 18;
        if (!pump_until([] { return psx_lobby_automatch_state() == LOBBY_AM_FOUND; })) return 19;
        if (psx_lobby_automatch_accept(1) != 0) return 20;
        if (!pump_until([] { return psx_lobby_in_lobby() && psx_lobby_member_count() == 2; })) return 21;
        if (psx_lobby_automatch_room() != 1) return 22;
        psx_lobby_send_chat("here");  // the host leaves once it reads this
        if (!pump_until([] { return !psx_lobby_in_lobby(); })) return 23;
        psx_lobby_disconnect();
        return 0;
    });
    ASSERT_GT(second, 0);

    ASSERT_TRUE(pump_until([] { return psx_lobby_automatch_state() == LOBBY_AM_FOUND; }));
    PsxLobbyAutomatchFound found{};
    ASSERT_EQ(psx_lobby_automatch_found_get(&found), 1);
    EXPECT_STREQ(found.handle, "Second");
    EXPECT_GT(found.accept_secs, 0);
    EXPECT_LE(found.accept_secs, 15);
    // The second player declines; the server offers a new match once it queues again.
    EXPECT_FALSE(lobby.wait_for_sent(0, "automatch_requeue").empty());
    const json again = json::parse(lobby.wait_for_sent(0, "automatch_found", 10000, 2));
    // The state alone is not enough, as it can still be "found" from the declined offer. Comparing
    // the match id makes sure that the accept below goes to the new match.
    ASSERT_TRUE(pump_until([&] { return psx_lobby_automatch_state() == LOBBY_AM_FOUND && again["match_id"] == std::string(g_am.match_id); }));
    ASSERT_EQ(psx_lobby_automatch_accept(1), 0);
    EXPECT_EQ(psx_lobby_automatch_state(), LOBBY_AM_ACCEPTED);
    EXPECT_TRUE(pump_until([] { return psx_lobby_in_lobby() && psx_lobby_member_count() == 2; }));
    EXPECT_EQ(psx_lobby_is_host(), 1) << "the first queued player hosts";
    EXPECT_EQ(psx_lobby_automatch_room(), 1);
    EXPECT_EQ(psx_lobby_automatch_state(), LOBBY_AM_IDLE);
    // Leaving waits for this line. If the host left earlier, the second client might never see two
    // members in the room and its script would stop there.
    EXPECT_TRUE(pump_until([] { return has_chat("here", 0); }));
    EXPECT_EQ(psx_lobby_leave(), 0);
    EXPECT_EQ(wait_peer(second), 0) << "the second client's script stopped at this step";
    EXPECT_EQ(lobby.protocol_errors(), 0);
}

// Signed in to the account, hello carries the session token; the token never
// reaches the log.
TEST_F(LobbyClient, HelloCarriesTheSessionTokenWhichIsNeverPrinted) {
    constexpr const char* kToken = "sess-7f3a9c21-token";
    // mkdtemp writes the final name over the six X characters, so this has to be a writable array
    // and not a pointer to a literal.
    char tmpl[] = "/tmp/lobby_account_XXXXXX";
    ASSERT_NE(::mkdtemp(tmpl), nullptr);
    const std::string dir = tmpl;
    const std::string secret = dir + "/netplay_secret";
    // The temporary stream is destroyed at the end of the statement, which writes and closes the
    // file before the account code reads it.
    std::ofstream(secret) << "p1 stored-secret-value\n";
    // Answers the two steps of a sign-in, a challenge with its nonce and then the session with the
    // token. It has to live until the sign-in has finished.
    FakeLobbyHttp account([&](const FakeHttpRequest& r) {
        FakeHttpReply reply;
        if (r.path == "/auth/challenge") reply.body = R"({"nonce":"n-1"})";
        if (r.path == "/auth/session")
            reply.body = std::string(R"({"session":")") + kToken + R"(","handle":"Hero","discord_username":"hero#1"})";
        return reply;
    });
    dnet_account_reset_for_test();
    dnet_account_set_secret_path(secret.c_str());
    dnet_account_set_allow_plaintext(1);
    // The secret path and the permission for plain connections are set before this call. It is
    // given the lobby's ws URL, while the requests arrive under /auth on the same port.
    dnet_account_init(("ws://127.0.0.1:" + std::to_string(account.port()) + "/lobby").c_str());
    testing::internal::CaptureStderr();
    dnet_account_pump();
    // Waits up to 4000 times 5 ms, or 20 seconds. Nothing is pumped in this loop, so the sign-in
    // started by the one pump above has to finish by itself.
    for (int i = 0; i < 4000 && dnet_account_state() == DNET_ACCOUNT_WORKING; ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    EXPECT_EQ(dnet_account_state(), DNET_ACCOUNT_SIGNED_IN);

    FakeLobby lobby;
    psx_lobby_set_game_identity("Racer", "1.0");
    EXPECT_TRUE(open(lobby));
    const json hello = json::parse(pumped_op(lobby, "hello"));
    // The default of "" turns a missing token into a failed comparison instead of an exception.
    // That matters here because the clean-up below should still run, which is also why the checks
    // after the sign-in use EXPECT.
    EXPECT_EQ(hello.value("session", ""), kToken);
    psx_lobby_disconnect();
    const std::string log = testing::internal::GetCapturedStderr();
    EXPECT_EQ(log.find(kToken), std::string::npos) << log;
    EXPECT_EQ(log.find("stored-secret-value"), std::string::npos);
    // The signed-in state is global as well. Left in place, it would add a session to the hello of
    // later cases, which compare that message whole.
    dnet_account_reset_for_test();
    std::remove(secret.c_str());
    ::rmdir(dir.c_str());
}

}  // namespace
