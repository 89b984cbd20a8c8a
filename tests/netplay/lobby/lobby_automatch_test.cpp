// Automatch on the client's record: the queue's local rules, the latency
// probe against a UDP echo on loopback, and the server's offers and
// cancellations.
#include "netplay/lobby/lobby_automatch.h"

#include "fakes/net/fake_udp_echo.h"
#include "lobby_fixture.h"
#include "netplay/lobby/lobby_room.h"
#include "netplay/lobby/lobby_signal.h"

#include <chrono>
#include <string>
#include <thread>

using nlohmann::json;

namespace {


// Puts the lobby on a hand-driven clock, so deadlines and latencies come out exact: the real
// sleeps in the tests let the echo's thread work but do not move g_lobby_test_ms. SetUp also names
// the game and fakes the connection; a test that wants another state writes to g_lc or g_am
// directly.
class LobbyAutomatch : public LobbyRecordTest {
  protected:
    void SetUp() override {
        LobbyRecordTest::SetUp();
        // Starts well above 0 because probe_sent_ms uses 0 for no probe in flight.
        g_lobby_test_ms = 100000;
        lobby_set_mono_clock(lobby_test_clock);
        psx_lobby_set_game_identity("Racer", "1.0");
        fake_connected();
    }
    void TearDown() override {
        lobby_set_mono_clock(nullptr);
        LobbyRecordTest::TearDown();
    }
    // Builds the server's answer with n usable rulesets, r1 to rn, behind one entry with an empty
    // id that the client has to skip; rulesets(9) therefore carries ten entries. The probe block
    // is added only when an endpoint is given.
    static json rulesets(int n, const std::string& probe = "") {
        json list = json::array({{{"id", ""}, {"label", "no id"}}});
        for (int i = 1; i <= n; ++i) list.push_back({{"id", "r" + std::to_string(i)}, {"label", "Duel"}});
        json m{{"op", "automatch_rulesets_ok"}, {"rulesets", list}};
        if (!probe.empty()) m["probe"] = {{"endpoint", probe}, {"magic", 0x4B4D4150}, {"type", 200}};
        return m;
    }
    // Steps the probe until the echo answered and the answer was read.
    static void step_after_answer(FakeUdpEcho& echo, int answers) {
        // Gives up after about 800 ms without failing, so an absent answer shows in the caller's
        // expectations.
        for (int i = 0; i < 400 && echo.answered() < answers; ++i)
            std::this_thread::sleep_for(std::chrono::milliseconds(2));
        // The count tells that the echo answered, not that the datagram can already be read on the
        // client's socket. The pause covers that gap, as the single step below does not retry.
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
        lobby_automatch_probe_step();
    }
};

TEST_F(LobbyAutomatch, QueueingFollowsItsLocalRules) {
    EXPECT_EQ(psx_lobby_automatch_queue("", 0, ""), -1) << "no queue named and none known";
    EXPECT_EQ(psx_lobby_automatch_request_rulesets(), 0);
    EXPECT_EQ(psx_lobby_automatch_request_rulesets(), 0);
    // The second call reports success but adds no message. Reading the list also empties it, so
    // later checks see just what was sent since.
    EXPECT_EQ(queued().size(), 1u) << "one request until the answer";
    testing::internal::CaptureStderr();
    dispatch(rulesets(9));
    EXPECT_EQ(psx_lobby_automatch_ruleset_count(), 8) << "nine offered, eight kept, the empty id skipped";
    PsxLobbyRuleset first{};
    ASSERT_EQ(psx_lobby_automatch_ruleset_get(0, &first), 1);
    EXPECT_STREQ(first.id, "r1");
    EXPECT_EQ(first.max_slots, 2);
    EXPECT_EQ(psx_lobby_automatch_available(), 1);

    g_lc.disc_fp[0] = 0;
    // 63 characters are one short of a full fingerprint. The refusal is local: state and error
    // text change, but no message goes out, as the single message counted after the next attempt
    // proves.
    std::strcpy(g_lc.disc_fp, std::string(63, 'a').c_str());
    EXPECT_EQ(psx_lobby_automatch_queue(nullptr, 0, ""), -1);
    EXPECT_EQ(psx_lobby_automatch_state(), LOBBY_AM_FAILED);
    EXPECT_STREQ(psx_lobby_automatch_error(), "this build cannot fingerprint its disc, so it cannot queue");

    std::strcpy(g_lc.disc_fp, std::string(64, 'b').c_str());
    // A null id picks the first known ruleset, hence r1 in the op. The exemption text splits at
    // semicolons and newlines, and the trailing semicolon adds no empty fourth entry.
    EXPECT_EQ(psx_lobby_automatch_queue(nullptr, 1, "speedo;hud\nmusic;"), 0) << "a failure does not block queueing";
    EXPECT_STREQ(psx_lobby_automatch_error(), "");
    EXPECT_EQ(psx_lobby_automatch_queue(nullptr, 1, ""), -1) << "the first is not answered yet";
    const std::vector<json> sent = queued();
    ASSERT_EQ(sent.size(), 1u);
    const json& q = sent[0];
    EXPECT_EQ(q["op"], "automatch_queue");
    EXPECT_EQ(q["titles"], json::array({{{"game_name", "Racer"},
                                         {"game_version", "1.0"},
                                         {"disc_fp", std::string(64, 'b')},
                                         {"ruleset_id", "r1"},
                                         {"max_slots", 2}}}));
    EXPECT_EQ(q["mods_enabled"], true);
    EXPECT_EQ(q["mod_exempt"], json::array({"speedo", "hud", "music"}));
    EXPECT_FALSE(q.contains("rtt_ms")) << "no latency measured yet";

    dispatch({{"op", "automatch_queued"}, {"ticket_id", "t1"}, {"titles", json::array({{{"pool", 7}}})}});
    EXPECT_EQ(psx_lobby_automatch_state(), LOBBY_AM_QUEUED);
    EXPECT_EQ(psx_lobby_automatch_pool(), 7);
    EXPECT_EQ(psx_lobby_automatch_queue("r2", 0, ""), -1) << "already queued";
    dispatch({{"op", "automatch_status"}, {"queued_secs", 12}});
    EXPECT_EQ(psx_lobby_automatch_queued_secs(), 12);
    EXPECT_EQ(psx_lobby_automatch_pool(), 7) << "no titles: the pool stays";

    // Leaves the queue first: a queued client is refused anyway, so the exemption limit could not
    // be told apart from that.
    dispatch({{"op", "automatch_cancelled"}, {"reason", "cancelled"}});
    EXPECT_EQ(psx_lobby_automatch_state(), LOBBY_AM_IDLE);
    std::string many;
    // Eighty names make 1,110 characters. The request is refused as a whole instead of going out
    // with a shortened list.
    for (int i = 0; i < 80; ++i) many += "exempt-mod-" + std::to_string(i) + ";";
    EXPECT_EQ(psx_lobby_automatch_queue("r2", 0, many.c_str()), -1);
    EXPECT_STREQ(psx_lobby_automatch_error(), "too many mod exemptions to declare");
    const std::string log = testing::internal::GetCapturedStderr();
    EXPECT_NE(log.find("psx_lobby: automatch 8 ruleset(s) for \"Racer\"\n"), std::string::npos) << log;
    EXPECT_NE(log.find("psx_lobby: automatch failed: this build cannot fingerprint its disc, so it cannot queue\n"),
              std::string::npos);
    EXPECT_TRUE(queued().empty());

    g_lc.connected = 0;
    EXPECT_EQ(psx_lobby_automatch_queue("r2", 0, ""), -1) << "not connected";
    EXPECT_EQ(psx_lobby_automatch_request_rulesets(), -1);
    EXPECT_EQ(psx_lobby_automatch_cancel(), -1);
}

// The probe carries magic, type and a nonce from the clock; only a reply of
// 10 bytes or more echoing the nonce counts, read within 2,000 ms.
TEST_F(LobbyAutomatch, TheProbeTakesOnlyItsOwnTimelyReply) {
    FakeUdpEcho echo;
    const std::string probe = "127.0.0.1:" + std::to_string(echo.port());
    // The nonce derives from this time, so a fixed value makes it predictable. The clock then
    // stands still until the timeout part, which gives the probes sent up to there the same nonce.
    g_lobby_test_ms = 123457;
    dispatch(rulesets(1, probe));
    ASSERT_NE(g_am.probe_sent_ms, 0u) << "rulesets with no latency send the probe";
    const uint32_t nonce = static_cast<uint32_t>(123457u * 0x9E3779B1u) ^ 0x9E3779B9u;
    EXPECT_EQ(g_am.probe_nonce, nonce);
    for (int i = 0; i < 400 && echo.answered() < 1; ++i) std::this_thread::sleep_for(std::chrono::milliseconds(2));

    struct Case {
        FakeUdpEcho::Mode mode;
        const char* name;
    };
    // The first reply is one byte below the minimum, the second fails on its nonce. Either is
    // dropped without ending the probe, so a stray datagram neither passes as a measurement nor
    // uses up the attempt.
    for (const Case& c : {Case{FakeUdpEcho::Short, "9 bytes"}, Case{FakeUdpEcho::OtherNonce, "another nonce"}}) {
        SCOPED_TRACE(c.name);
        echo.set_mode(c.mode);
        // With the send time cleared the client sees no probe in flight, so the next rulesets
        // answer sends a new one.
        g_am.probe_sent_ms = 0;
        dispatch(rulesets(1, probe));
        step_after_answer(echo, echo.answered() + 1);
        EXPECT_EQ(g_am.latency_ms, -1);
        EXPECT_NE(g_am.probe_sent_ms, 0u) << "still waiting";
    }
    const std::vector<uint8_t> d = echo.last();
    ASSERT_EQ(d.size(), 14u);
    // 0x4B4D4150 goes out lowest byte first as 50 41 4D 4B, the type 200 fills byte 4, and the
    // nonce starts at byte 6 after a zero byte.
    const uint8_t expected[14] = {0x50, 0x41, 0x4D, 0x4B, 200, 0,
                                  static_cast<uint8_t>(nonce), static_cast<uint8_t>(nonce >> 8),
                                  static_cast<uint8_t>(nonce >> 16), static_cast<uint8_t>(nonce >> 24), 0, 0, 0, 0};
    EXPECT_EQ(d, std::vector<uint8_t>(expected, expected + 14)) << "magic, type, nonce, zeros; little-endian";

    // Timed out with nothing to read: a reply that comes later is not taken.
    echo.set_mode(FakeUdpEcho::Echo);
    // The echo holds its answer back, so the step after the clock jump finds nothing to read.
    echo.hold();
    g_am.probe_sent_ms = 0;
    dispatch(rulesets(1, probe));
    g_lobby_test_ms += 2001;
    testing::internal::CaptureStderr();
    lobby_automatch_probe_step();
    EXPECT_EQ(g_am.probe_sent_ms, 0u);
    // Read while the echo still holds, so the released answer is number before + 1 and the one to
    // the next probe is before + 2.
    const int before = echo.answered();
    echo.release();
    step_after_answer(echo, before + 1);
    EXPECT_EQ(g_am.latency_ms, -1);

    // Read late by the pump: taken, clamped to 2,000 ms, and reported while queued.
    std::strcpy(g_lc.disc_fp, std::string(64, 'c').c_str());
    // Another probe is in flight by the time the client is queued, since there is still no
    // latency; the send time checked below shows it.
    ASSERT_EQ(psx_lobby_automatch_queue(nullptr, 0, ""), 0);
    dispatch({{"op", "automatch_queued"}, {"ticket_id", "t1"}});
    queued();
    ASSERT_NE(g_am.probe_sent_ms, 0u);
    // The answer has to be there before the step runs: the step then meets a reply and an expired
    // window together, and the reply wins. With nothing to read, 2,001 ms were enough to end the
    // earlier probe.
    for (int i = 0; i < 400 && echo.answered() < before + 2; ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    // The raw latency would be 2,500 ms; it is both stored and reported as 2,000.
    g_lobby_test_ms += 2500;
    step_after_answer(echo, before + 2);
    EXPECT_EQ(g_am.latency_ms, 2000);
    const std::vector<json> sent = queued();
    ASSERT_EQ(sent.size(), 1u);
    EXPECT_EQ(sent[0], (json{{"op", "automatch_rtt"}, {"rtt_ms", 2000}}));
    const std::string log = testing::internal::GetCapturedStderr();
    EXPECT_NE(log.find("psx_lobby: automatch probe timed out (127.0.0.1:" + std::to_string(echo.port()) +
                       ") -- queueing without a latency estimate\n"),
              std::string::npos)
        << log;
    EXPECT_NE(log.find("psx_lobby: automatch probe " + probe + " rtt=2000 ms\n"), std::string::npos) << log;
}

// A probe host the lobby names is looked up off the caller's thread: the
// answer that brought it returns at once, and the pump sends the probe once
// the address is known.
TEST_F(LobbyAutomatch, ANamedProbeHostIsLookedUpWhileThePumpRuns) {
    FakeUdpEcho echo;
    dispatch(rulesets(1, "localhost:" + std::to_string(echo.port())));
    EXPECT_EQ(g_am.probe_sent_ms, 0u) << "no probe before the lookup answered";
    // Allows about 4 seconds of real time for the lookup. The step belongs inside the loop because
    // it is what picks up the address and sends.
    for (int i = 0; i < 2000 && !g_am.probe_sent_ms; ++i) {
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
        lobby_automatch_probe_step();
    }
    ASSERT_NE(g_am.probe_sent_ms, 0u) << "the pump sent the probe";
    // The clock has not moved since the probe left, so the latency is exactly 30 ms.
    g_lobby_test_ms += 30;
    step_after_answer(echo, 1);
    EXPECT_EQ(g_am.latency_ms, 30);
}

TEST_F(LobbyAutomatch, OffersAndCancellations) {
    // Forces the queued state before delivering an offer, so a case can start from whatever state
    // the one before it left behind.
    auto found = [](int accept_secs) {
        g_am.state = LOBBY_AM_QUEUED;
        dispatch({{"op", "automatch_found"},
                  {"match_id", "m1"},
                  {"opponent", {{"handle", "Rival"}, {"country", "NL"}, {"ruleset_id", "r1"}}},
                  {"est_rtt_ms", 40},
                  {"accept_secs", accept_secs}});
    };
    testing::internal::CaptureStderr();
    found(-5);
    PsxLobbyAutomatchFound f{};
    ASSERT_EQ(psx_lobby_automatch_found_get(&f), 1);
    EXPECT_EQ(f.accept_secs, 0) << "a negative answer time is a deadline of now";
    EXPECT_STREQ(f.handle, "Rival");
    EXPECT_STREQ(f.ruleset_id, "r1");
    EXPECT_EQ(f.est_rtt_ms, 40);
    found(15);
    // 15,000 less 1,500 leaves 13,500 ms, which is rounded up to 14 seconds.
    g_lobby_test_ms += 1500;
    ASSERT_EQ(psx_lobby_automatch_found_get(&f), 1);
    EXPECT_EQ(f.accept_secs, 14) << "a started second counts whole";

    ASSERT_EQ(psx_lobby_automatch_accept(1), 0);
    EXPECT_EQ(psx_lobby_automatch_state(), LOBBY_AM_ACCEPTED);
    EXPECT_EQ(queued().at(0), (json{{"op", "automatch_accept"}, {"match_id", "m1"}, {"accept", true}}));
    EXPECT_EQ(psx_lobby_automatch_found_get(&f), 0) << "only while the offer waits";
    EXPECT_EQ(psx_lobby_automatch_accept(1), -1);
    found(15);
    // Declining goes idle at once, without waiting for the server's answer.
    ASSERT_EQ(psx_lobby_automatch_accept(0), 0);
    EXPECT_EQ(psx_lobby_automatch_state(), LOBBY_AM_IDLE);
    queued();

    struct Case {
        json message;
        int state;
        const char* error;
    };
    // The cooldown text applies to a decline, not to the player's own cancellation, though both
    // messages carry 30 seconds. A missing queued or accept field counts as true: the bare requeue
    // puts the client back in the queue, and the bare accept_ok leaves the offer accepted.
    const Case cases[] = {
        {{{"op", "automatch_cancelled"}, {"reason", "declined"}, {"cooldown_secs", 30}}, LOBBY_AM_FAILED,
         "30 Second Cooldown For Declining"},
        {{{"op", "automatch_cancelled"}, {"reason", "timeout"}}, LOBBY_AM_FAILED,
         "The offer lapsed before you answered"},
        {{{"op", "automatch_cancelled"}, {"reason", "cancelled"}, {"cooldown_secs", 30}}, LOBBY_AM_IDLE, ""},
        {{{"op", "automatch_requeue"}, {"queued", false}}, LOBBY_AM_FAILED,
         "The server is out of rooms -- try again shortly"},
        {{{"op", "automatch_requeue"}}, LOBBY_AM_QUEUED, ""},
        {{{"op", "automatch_accept_ok"}, {"accept", false}}, LOBBY_AM_IDLE, ""},
        {{{"op", "automatch_accept_ok"}}, LOBBY_AM_ACCEPTED, ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.message.dump());
        found(15);
        // Cleared by hand, because an error left by the case before would spoil the cases that
        // expect an empty text.
        g_am.error[0] = 0;
        dispatch(c.message);
        EXPECT_EQ(psx_lobby_automatch_state(), c.state);
        EXPECT_STREQ(psx_lobby_automatch_error(), c.error);
        EXPECT_EQ(g_am.queue_pending, 0);
    }
    const std::string log = testing::internal::GetCapturedStderr();
    EXPECT_NE(log.find("psx_lobby: automatch found opponent=\"Rival\" est_rtt=40 ms, 0 s to answer\n"),
              std::string::npos)
        << log;
    EXPECT_NE(log.find("psx_lobby: automatch failed: 30 Second Cooldown For Declining\n"), std::string::npos);
    EXPECT_NE(log.find("psx_lobby: automatch re-queued (the offer lapsed)\n"), std::string::npos);
}

}  // namespace
