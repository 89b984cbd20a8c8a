// Signals and relay messages over the lobby connection, the ring of received
// signals, and the TURN credentials' lifetime.
#include "netplay/lobby/lobby_signal.h"

#include "lobby_fixture.h"

#include <string>

using nlohmann::json;

namespace {

// The clock is a plain function without an argument, so the time it returns has to live in a
// variable outside it.
int64_t g_fake_now;
int64_t fake_wall(void) { return g_fake_now; }

}  // namespace

class LobbySignal : public LobbyRecordTest {
  protected:
    // The wall clock is put back before the fixture's own teardown, so nothing after this test
    // reads the fake time.
    void TearDown() override {
        lobby_set_wall_clock(nullptr);
        LobbyRecordTest::TearDown();
    }
    static void enter_room() {
        fake_connected();
        std::strcpy(g_lc.player_id, "g");
        dispatch({{"op", "joined"},
                  {"lobby_id", "L1"},
                  {"host_player_id", "h"},
                  {"max_slots", 2},
                  {"slots", {{{"slot", 0}, {"player_id", "h"}}, {{"slot", 1}, {"player_id", "g"}}}}});
        // Leaves the queue empty, so that tests can count exactly what they send.
        queued();
    }
    // Delivers a signal as if the host had sent it. Whether it reaches the ring depends on its
    // type and on whether signals are being accepted.
    static void receive(int type, int flag, const std::string& text) {
        dispatch({{"op", "signal"}, {"from_player_id", "h"}, {"type", type}, {"flag", flag}, {"text", text}});
    }
};

TEST_F(LobbySignal, SignalsAreSentOnlyFromARoomWithTheirTextEscapedAndBounded) {
    EXPECT_EQ(psx_lobby_send_signal(3, 1, "cand"), -1) << "not connected";
    fake_connected();
    EXPECT_EQ(psx_lobby_send_signal(3, 1, "cand"), -1) << "not in a room";
    EXPECT_EQ(host_relay_send("{}"), -1);
    EXPECT_TRUE(queued().empty());

    enter_room();
    ASSERT_EQ(psx_lobby_send_signal(3, 1, "a=candidate \"x\""), 0);
    // The same message form is used for a single receiver. Only to_player_id differs, which the
    // general call leaves empty.
    ASSERT_EQ(send_signal_to("h", 131, 2, "offer"), 0);
    // 3,000 quotes escape to 6,000 bytes: cut to whole escapes within 4,095.
    ASSERT_EQ(psx_lobby_send_signal(1, 0, std::string(3000, '"').c_str()), 0);
    // A UTF-8 sequence that would straddle the bound is left out whole.
    ASSERT_EQ(psx_lobby_send_signal(1, 0, (std::string(4094, 'a') + "\xC3\xA9").c_str()), 0);
    ASSERT_EQ(g_lc.send_count, 4);
    // Compares the raw text, because parsing would hide the order of the fields and the escaping.
    // It has to come before queued, which empties the queue.
    EXPECT_STREQ(g_lc.send_queue[0], R"({"op":"signal","lobby_id":"L1","to_player_id":"","type":3,"flag":1,"text":"a=candidate \"x\""})");
    const std::vector<json> out = queued();
    EXPECT_EQ(out[1]["to_player_id"], "h");
    EXPECT_EQ(out[1]["type"], 131);
    // Each quote takes two bytes once escaped. 2,047 of them fill 4,094 bytes, and one more would
    // pass the bound of 4,095.
    EXPECT_EQ(out[2]["text"].get<std::string>(), std::string(2047, '"'));
    // The two-byte character would end at byte 4,096, so both of its bytes are left out and the
    // text stays valid UTF-8.
    EXPECT_EQ(out[3]["text"].get<std::string>(), std::string(4094, 'a'));

    // Without an open WebSocket the queue of 8 fills and further texts are lost.
    for (int i = 0; i < LOBBY_QUEUE_SLOTS; ++i) ASSERT_EQ(psx_lobby_send_signal(5, 0, ""), 0);
    // Unlike server chat, a signal that finds the queue full is reported to the caller with -1.
    EXPECT_EQ(psx_lobby_send_signal(5, 0, ""), -1);
    queued();

    // The relay's messages: up to 17,806 characters; null only flushes.
    EXPECT_EQ(host_relay_send(std::string(LOBBY_QUEUE_TEXT - 1, 'x').c_str()), 0);
    // A text of LOBBY_QUEUE_TEXT characters is refused, as the last byte of a queue entry is kept
    // for the terminator.
    EXPECT_EQ(host_relay_send(std::string(LOBBY_QUEUE_TEXT, 'x').c_str()), -1);
    EXPECT_EQ(host_relay_send(nullptr), 0);
    EXPECT_EQ(g_lc.send_count, 1);
    // Emptied by hand, because a run of x is not JSON and could not be read back through queued.
    g_lc.send_count = 0;
}

TEST_F(LobbySignal, ReceivedSignalsQueueWhileAcceptedOldestFirst) {
    enter_room();
    receive(3, 0, "dropped: not accepted");
    psx_lobby_set_ice_signal_accept(1);
    // Types 100 and 101 never enter the ring, even while signals are accepted.
    receive(100, 0, "dropped by type");
    receive(101, 0, "dropped by type");
    receive(3, 1, "first");
    receive(4, 0, "second");
    int32_t type = 0, flag = 0;
    // Room for three characters and the terminator. The cut-off rest of "first" is lost: the next
    // poll returns the following signal.
    char text[4];
    ASSERT_EQ(psx_lobby_poll_signal(&type, &flag, text, sizeof text), 1);
    EXPECT_EQ(type, 3);
    EXPECT_EQ(flag, 1);
    EXPECT_STREQ(text, "fir") << "cut to the buffer";
    ASSERT_EQ(psx_lobby_poll_signal(&type, &flag, text, sizeof text), 1);
    EXPECT_EQ(type, 4);
    EXPECT_EQ(psx_lobby_poll_signal(&type, &flag, text, sizeof text), 0);

    // A full ring drops its oldest; clearing empties it.
    for (int i = 0; i < LOBBY_SIGNALS + 2; ++i) receive(3, 0, std::to_string(i));
    char big[16];
    ASSERT_EQ(psx_lobby_poll_signal(&type, &flag, big, sizeof big), 1);
    // Signals 0 to LOBBY_SIGNALS + 1 were received, two more than fit. 0 and 1 were dropped, which
    // makes 2 the oldest.
    EXPECT_STREQ(big, "2");
    psx_lobby_clear_signals();
    EXPECT_EQ(psx_lobby_poll_signal(&type, &flag, big, sizeof big), 0);
    // With acceptance off again, new signals are dropped on arrival and not kept for later.
    psx_lobby_set_ice_signal_accept(0);
    receive(3, 0, "late");
    EXPECT_EQ(psx_lobby_poll_signal(&type, &flag, big, sizeof big), 0);
}

TEST_F(LobbySignal, TurnCredentialsAreRenewedAMinuteBeforeTheyRunOutAndDroppedAfter) {
    lobby_set_wall_clock(fake_wall);
    EXPECT_EQ(psx_lobby_request_turn_credentials(), -1) << "not connected";
    fake_connected();
    const int64_t t0 = 1'800'000'000;
    g_fake_now = t0;
    testing::internal::CaptureStderr();
    dispatch({{"op", "turn_credentials"},
              {"ok", true},
              {"turn_host", "turn.test"},
              {"username", "user-1"},
              {"password", "s3cret-pass"},
              {"ttl_secs", 86400}});
    const std::string log = testing::internal::GetCapturedStderr();
    EXPECT_EQ(log.find("s3cret-pass"), std::string::npos) << "the TURN password is never printed";
    struct Step {
        int64_t age;
        bool asks;   // a request goes out
        bool valid;  // the accessor still gives them
    };
    // With a lifetime of 86,400 seconds, renewal starts at 86,400 - 60 = 86,340. The old
    // credentials stay usable up to 86,399 and are gone at 86,400.
    const Step steps[] = {
        {0, false, true}, {86'339, false, true}, {86'340, true, true}, {86'399, true, true}, {86'400, true, false}};
    for (const Step& s : steps) {
        SCOPED_TRACE(s.age);
        g_fake_now = t0 + s.age;
        // No answer arrives inside this loop, so the flag is cleared by hand and each age decides
        // afresh whether to ask.
        g_lc.turn_requested = 0;
        // Returns 0 whether or not a request goes out, so only the queue shows which happened.
        ASSERT_EQ(psx_lobby_request_turn_credentials(), 0);
        const std::vector<json> out = queued();
        EXPECT_EQ(out.size(), s.asks ? 1u : 0u);
        if (s.asks) EXPECT_EQ(out[0].dump(), R"({"op":"get_turn_credentials"})");
        // Checked before the accessor is called, because the accessor drops expired credentials
        // and clears this flag with them.
        EXPECT_EQ(g_lc.turn_requested, s.asks ? 1 : 0);
        const PsxLobbyTurnCredentials* t = psx_lobby_turn_credentials();
        // The pointer is valid even when the credentials are not. Callers must look at the valid
        // field.
        ASSERT_NE(t, nullptr);
        EXPECT_EQ(t->valid, s.valid ? 1 : 0);
        if (!s.valid) {
            EXPECT_EQ(t->password[0], 0) << "dropped credentials are wiped";
            EXPECT_EQ(g_lc.turn_requested, 0);
        }
    }
    // A clock that went backwards drops them too.
    g_lc.turn.valid = 1;
    // The last step dropped the credentials, so they are marked valid again by hand. Received at
    // t0 and read at t0 - 1, they have an age of -1 second.
    g_lc.turn_received_at = t0;
    g_fake_now = t0 - 1;
    EXPECT_EQ(psx_lobby_turn_credentials()->valid, 0);
}

// Runs without the fixture, and its first two checks need preferences that nothing has changed
// yet.
TEST(LobbyPrefs, RelayPreferencesStartOnAndAreStored) {
    EXPECT_EQ(psx_lobby_relay_host_pref(), 1);
    EXPECT_EQ(psx_lobby_relay_via_ice_pref(), 1);
    // Any value other than zero is stored as 1, so 5 reads back as 1.
    psx_lobby_set_relay_host_pref(5);
    psx_lobby_set_relay_via_ice_pref(0);
    EXPECT_EQ(psx_lobby_relay_host_pref(), 1);
    EXPECT_EQ(psx_lobby_relay_via_ice_pref(), 0);
    // The two values are swapped, which shows that each preference is stored separately.
    psx_lobby_set_relay_host_pref(0);
    psx_lobby_set_relay_via_ice_pref(1);
    EXPECT_EQ(psx_lobby_relay_host_pref(), 0);
    EXPECT_EQ(psx_lobby_relay_via_ice_pref(), 1);
    // Switches the host preference back on, so both end as they began.
    psx_lobby_set_relay_host_pref(1);
}
