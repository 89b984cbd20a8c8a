// The host's endpoint advertisement against a STUN server on loopback: what
// is advertised, what is kept, and that the pump never waits for the
// discovery.
#include "netplay/lobby/lobby_advert.h"

#include "fakes/net/fake_stun_server.h"
#include "fakes/net/fake_udp_responder.h"
#include "lobby_fixture.h"
#include "netplay/fake_lobby/fake_lobby.h"
#include "net/connect/dnet_stun.h"
#include "netplay/lobby/lobby_rtt.h"
#include "netplay/lobby/lobby_signal.h"

#include <unistd.h>

#include <chrono>
#include <functional>
#include <string>
#include <thread>
#include <vector>

using nlohmann::json;

namespace {

// Where each discovery attempt went; attempts meant for the library's
// default server are sent to `g_default_port` on loopback instead.
struct Attempt {
    bool default_server;
    std::string bind;
};
std::vector<Attempt> g_attempts;
uint16_t g_default_port;

int discover_on_loopback(const DNetExternalIpv4Config* config, const char* bind, char* out, int size) {
    DNetExternalIpv4Config defaults{};
    dnet_external_ipv4_config_init(&defaults);
    DNetExternalIpv4Config mine = *config;
    const bool def = std::strcmp(config->host, defaults.host) == 0;
    if (def) {
        mine.host = "127.0.0.1";
        mine.port = g_default_port;
    }
    g_attempts.push_back({def, bind});
    return dnet_external_udp_endpoint_discover(&mine, bind, out, size);
}

int advert_free_port() {
    uint16_t port = 0;
    ::close(fake_udp_loopback_socket(&port));
    return port;
}

bool advert_pump_until(const std::function<bool()>& done) {
    for (int i = 0; i < 5000 && !done(); ++i) {
        psx_lobby_pump();
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    return done();
}


class LobbyAdvert : public LobbyRecordTest {
  protected:
    void SetUp() override {
        LobbyRecordTest::SetUp();
        finish_worker();  // one an earlier room left running
        g_attempts.clear();
        lobby_set_stun_discover(discover_on_loopback);
    }
    void TearDown() override {
        finish_worker();
        lobby_set_stun_discover(nullptr);
        lobby_set_mono_clock(nullptr);
        LobbyRecordTest::TearDown();
    }
    // Lets a running discovery end so the next case starts clean.
    static void finish_worker() {
        for (int i = 0; i < 2000 && lobby_host_adv_busy(); ++i)
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        lobby_host_adv_step();
    }
    // A host of room L1 binding `bind`, told `host_endpoint` by the server,
    // holding credentials that name `stun_port` on loopback (0: none).
    static void create(const std::string& bind, const char* host_endpoint, uint16_t stun_port) {
        reset();
        fake_connected();
        std::strcpy(g_lc.player_id, "h");
        lobby_copy(g_lc.bind_endpoint, sizeof g_lc.bind_endpoint, bind.c_str());
        if (stun_port) {
            g_lc.turn.valid = 1;
            std::strcpy(g_lc.turn.stun_host, "127.0.0.1");
            g_lc.turn.stun_port = stun_port;
            std::strcpy(g_lc.turn.turn_host, "127.0.0.1");
            std::strcpy(g_lc.turn.username, "user");
            std::strcpy(g_lc.turn.password, "turn-secret-pw");
            g_lc.turn.ttl_secs = 86400;
            g_lc.turn_received_at = lobby_wall_secs();
        }
        dispatch({{"op", "created"}, {"lobby_id", "L1"}, {"host_endpoint", host_endpoint}, {"max_slots", 2}});
        queued();
    }
    // Steps until the advertisement is done; what it queued.
    static std::vector<json> run() {
        for (int i = 0; i < 4000 && g_lc.host_adv_state == 1; ++i) {
            lobby_host_adv_step();
            std::this_thread::sleep_for(std::chrono::milliseconds(2));
        }
        return queued();
    }
    static std::string advertised(const std::vector<json>& sent) {
        for (const json& m : sent)
            if (m["op"] == "set_host_endpoint") return m["host_endpoint"];
        return "";
    }
};

TEST_F(LobbyAdvert, APublicMappingIsAdvertisedAtTheFirstAttempt) {
    FakeStunServer stun("203.0.113.5");
    const int port = advert_free_port();
    const std::string bind = "127.0.0.1:" + std::to_string(port);
    create(bind, "198.51.100.20:7000", stun.port());
    testing::internal::CaptureStderr();
    const std::vector<json> sent = run();
    const std::string log = testing::internal::GetCapturedStderr();
    const std::string mapped = "203.0.113.5:" + std::to_string(port);
    EXPECT_EQ(advertised(sent), mapped) << "the mapping of the game's own port";
    EXPECT_STREQ(g_lc.join.host_endpoint, mapped.c_str());
    EXPECT_EQ(g_lc.host_adv_state, 2);
    ASSERT_EQ(g_attempts.size(), 1u);
    EXPECT_FALSE(g_attempts[0].default_server) << "the room's STUN server first";
    EXPECT_EQ(g_attempts[0].bind, bind);
    EXPECT_NE(log.find("psx_lobby: advertised host_endpoint=" + mapped + " (LAN via local beacon)\n"),
              std::string::npos)
        << log;
    EXPECT_NE(log.find("psx_lobby: STUN discovery took "), std::string::npos) << "the worker's time is logged";
    EXPECT_EQ(log.find("turn-secret-pw"), std::string::npos);
}

// A private mapping is no public endpoint: four attempts, the room's server
// twice then the default, the game's endpoint then the any-address form;
// the server's endpoint (or none) is kept.
TEST_F(LobbyAdvert, PrivateMappingsExhaustTheAttemptsAndKeepTheServersEndpoint) {
    FakeStunServer room("10.0.0.9");
    FakeStunServer fallback("10.0.0.9");
    g_default_port = fallback.port();
    const int port = advert_free_port();
    const std::string bind = "127.0.0.1:" + std::to_string(port);
    const std::string any = "0.0.0.0:" + std::to_string(port);
    struct Case {
        const char* given;
        const char* sent;
        const char* tail;
    };
    const Case cases[] = {
        {"198.51.100.20:7000", "198.51.100.20:7000", "keeping 198.51.100.20:7000\n"},
        {"192.168.1.5:7000", "192.168.1.5:7000", "keeping 192.168.1.5:7000 (use LAN beacon for local list RTT)\n"},
        {"", "", "keeping (none) (use LAN beacon for local list RTT)\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.given);
        g_attempts.clear();
        create(bind, c.given, room.port());
        testing::internal::CaptureStderr();
        const std::vector<json> sent = run();
        const std::string log = testing::internal::GetCapturedStderr();
        ASSERT_EQ(g_attempts.size(), 4u);
        const Attempt expected[] = {{false, bind}, {false, any}, {true, bind}, {true, any}};
        for (int i = 0; i < 4; ++i) {
            EXPECT_EQ(g_attempts[i].default_server, expected[i].default_server) << i;
            EXPECT_EQ(g_attempts[i].bind, expected[i].bind) << i;
        }
        const std::string room_line = "psx_lobby: STUN mapped private 10.0.0.9:" + std::to_string(port) +
                                      " (bind=" + bind + " stun=127.0.0.1) \xE2\x80\x94 retrying\n";
        const std::string default_line = "psx_lobby: STUN mapped private 10.0.0.9:" + std::to_string(port) +
                                         " (bind=" + any + " stun=(default)) \xE2\x80\x94 retrying\n";
        EXPECT_NE(log.find(room_line), std::string::npos) << log;
        EXPECT_NE(log.find(default_line), std::string::npos) << log;
        EXPECT_NE(log.find(std::string("psx_lobby: STUN advertise failed (-1) \xE2\x80\x94 ") + c.tail),
                  std::string::npos)
            << log;
        EXPECT_EQ(advertised(sent), c.sent);
        EXPECT_STREQ(g_lc.join.host_endpoint, c.given);
        EXPECT_EQ(g_lc.host_adv_state, 2);
    }
}

// Loopback rooms keep their endpoint; without credentials the step waits
// for the 500-ms deadline; relayed rooms and rooms without a bind send
// nothing; a discovery that outlives its room is dropped.
TEST_F(LobbyAdvert, WhenNoDiscoveryRuns) {
    FakeStunServer stun("203.0.113.5");
    g_default_port = stun.port();
    const std::string bind = "127.0.0.1:" + std::to_string(advert_free_port());

    create(bind, "127.0.0.1:7000", stun.port());
    EXPECT_EQ(advertised(run()), "127.0.0.1:7000");
    EXPECT_TRUE(g_attempts.empty()) << "a loopback endpoint is kept without STUN";

    g_lobby_test_ms = 1000;
    lobby_set_mono_clock(lobby_test_clock);
    create(bind, "198.51.100.20:7000", 0);
    lobby_host_adv_step();
    EXPECT_EQ(lobby_host_adv_busy(), 0) << "no credentials: waits for the deadline";
    g_lobby_test_ms += 500;
    stun.hold();  // keeps the worker waiting until it has been seen running
    lobby_host_adv_step();
    EXPECT_EQ(lobby_host_adv_busy(), 1);
    stun.release();
    finish_worker();
    EXPECT_EQ(g_lc.host_adv_state, 2);
    lobby_set_mono_clock(nullptr);
    g_attempts.clear();

    create(bind, "203.0.113.9:9000", stun.port());
    std::strcpy(g_lc.join.guest_endpoint, "203.0.113.9:9000");
    lobby_host_adv_step();
    EXPECT_EQ(g_lc.host_adv_state, 2) << "the server relays the match";
    create("", "198.51.100.20:7000", stun.port());
    lobby_host_adv_step();
    EXPECT_EQ(g_lc.host_adv_state, 2) << "no local bind";
    EXPECT_TRUE(queued().empty());
    EXPECT_TRUE(g_attempts.empty());

    stun.hold();
    create(bind, "198.51.100.20:7000", stun.port());
    lobby_host_adv_step();
    ASSERT_EQ(lobby_host_adv_busy(), 1);
    dispatch({{"op", "left"}});
    stun.release();
    finish_worker();
    EXPECT_EQ(g_lc.host_adv_state, 0);
    EXPECT_TRUE(queued().empty()) << "the room is gone";
}

// A host on the fake lobby: while the worker waits for the STUN server,
// every pump returns and the waiting-room probe stays closed (the worker
// holds the game's port); the answer is advertised by a later pump.
TEST_F(LobbyAdvert, ThePumpGoesOnWhileTheDiscoveryWaits) {
    FakeStunServer stun("203.0.113.5");
    stun.hold();
    FakeLobby lobby;
    psx_lobby_set_allow_plaintext(1);
    psx_lobby_set_game_identity("Racer", "1.0");
    const std::string url = "ws://127.0.0.1:" + std::to_string(lobby.port()) + "/lobby";
    ASSERT_EQ(psx_lobby_connect(url.c_str()), 0);
    ASSERT_TRUE(advert_pump_until([] { return g_lc.ws_open && psx_lobby_turn_credentials()->valid; }));
    g_lc.turn.stun_port = stun.port();
    // As if the lobby were reached over the LAN: the room's endpoint then is
    // no loopback one, and the public address is looked for.
    std::snprintf(g_lc.local_addr, sizeof g_lc.local_addr, "%s", "192.0.2.7");
    const int port = advert_free_port();
    const std::string bind = "0.0.0.0:" + std::to_string(port);
    ASSERT_EQ(psx_lobby_create("Den", "Racer", "1.0", "", bind.c_str(), nullptr), 0);
    ASSERT_TRUE(advert_pump_until([] { return lobby_host_adv_busy() != 0; }));
    for (int i = 0; i < 20; ++i) {
        psx_lobby_pump();
        EXPECT_EQ(g_lc.host_adv_state, 1);
        EXPECT_EQ(lobby_rtt_open(), 0);
    }
    EXPECT_TRUE(lobby.wait_for_op("set_host_endpoint", 0).empty());
    stun.release();
    std::string text;
    ASSERT_TRUE(advert_pump_until([&] { return !(text = lobby.wait_for_op("set_host_endpoint", 0)).empty(); }));
    EXPECT_EQ(json::parse(text)["host_endpoint"], "203.0.113.5:" + std::to_string(port));
    EXPECT_EQ(lobby_rtt_open(), 1) << "the probe is back once the discovery ended";
    psx_lobby_disconnect();
    psx_lobby_set_allow_plaintext(0);
}

}  // namespace
