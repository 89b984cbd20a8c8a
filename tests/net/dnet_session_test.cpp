/*
 * Tests sessions over UDP on loopback, from the handshake through lock-step play to disconnection.
 * Some tests join two real sessions, while others put a hand-driven peer on one end to send chosen
 * datagrams and read the replies. Timeouts follow the test clock, but waiting for datagrams to
 * arrive takes real time, so helpers poll up to a limit. The ports are fixed and one serves two
 * tests, so a session has to be destroyed before the next test binds its port.
 */
#include "net/dnet_session.h"

#include <cstdlib>
#include <string>

#include <gtest/gtest.h>

#include "net/dnet_session_fixture.h"

namespace {

// Each test calls start() with its own configs; TearDown then destroys both sessions, so the tests
// do not.
struct TwoSessions : testing::Test {
    DnetTestClock clock;
    DnetPlayer host, guest;
    // A host that knows its guest's address sends its HELLO before the
    // guest's READY can start the match.
    void start(DNetSessionConfig hc, DNetSessionConfig gc, const std::string& host_peer = "") {
        ASSERT_NE(dnet_test_session(&host, hc), nullptr);
        ASSERT_NE(dnet_test_session(&guest, gc), nullptr);
        // With an empty peer address the host waits to be dialled. The guest always dials the
        // host.
        ASSERT_EQ(dnet_session_start_lan(host.session, dnet_loopback(7901).c_str(), host_peer.c_str()), 0);
        ASSERT_EQ(dnet_session_start_lan(guest.session, dnet_loopback(7902).c_str(), dnet_loopback(7901).c_str()), 0);
    }
    void TearDown() override {
        dnet_session_destroy(host.session);
        dnet_session_destroy(guest.session);
    }
};

TEST_F(TwoSessions, HandshakeThenLockStepWithIdenticalRows) {
    // The delays differ, 3 on the host and 5 on the guest, so that the check below can tell whose
    // value was kept.
    start(dnet_test_config(2, 0), dnet_test_config(2, 1, 5), dnet_loopback(7902));
    EXPECT_EQ(dnet_session_state(host.session), DNET_SESSION_HANDSHAKE);
    // Holding admission back lets the test see both sessions running while still at tick 0.
    host.admit = guest.admit = false;
    ASSERT_TRUE(dnet_run(clock, {&host, &guest}, [&] {
        return dnet_session_is_running(host.session) && dnet_session_is_running(guest.session);
    }));
    EXPECT_EQ(dnet_session_sim_tick(host.session), 0u);
    EXPECT_EQ(dnet_session_sim_tick(guest.session), 0u);
    EXPECT_EQ(dnet_session_committed_delay(guest.session), 3) << "the guest adopts the host's delay";

    host.admit = guest.admit = true;
    ASSERT_TRUE(dnet_run(clock, {&host, &guest}, [&] { return host.rows.size() >= 120 && guest.rows.size() >= 120; }));
    // The size condition above matters here: rows[t] creates a zero entry for a missing tick, and
    // two missing ticks would compare equal.
    for (uint32_t t = 0; t < 120; ++t) ASSERT_EQ(host.rows[t], guest.rows[t]) << t;
    DNetSessionStats st;
    dnet_session_get_stats(guest.session, &st);
    EXPECT_STREQ(st.path, "lan");
    EXPECT_GE(st.admitted_ticks, 120u);
    EXPECT_EQ(st.rx_dropped_auth, 0u);
    EXPECT_GE(st.rx_age_ms[0], 0);
    // Index 1 is the guest's own seat, which has no receive age; index 0 is the host it has heard
    // from.
    EXPECT_EQ(st.rx_age_ms[1], -1);
    EXPECT_EQ(st.desync, 0u);
}

// The host waits to be dialled: the guest's wrongly tagged datagrams are
// answered with the host's own HELLO, at most one a second, so the guest
// learns of the other key too, and nothing links.
TEST_F(TwoSessions, DifferentMatchKeysNeverLinkAndBothSidesHearOfIt) {
    DNetSessionConfig gc = dnet_test_config(2, 1);
    // One flipped bit in a single key byte is enough to make every tag fail.
    gc.match_key[5] ^= 1;
    start(dnet_test_config(2, 0), gc);
    // 1,500 steps of 2 ms: three seconds of the test clock.
    EXPECT_FALSE(dnet_run(clock, {&host, &guest}, [&] { return dnet_session_state(host.session) != 1; }, 1500));
    // The run above has to use up all its steps: its condition is that the host leaves the
    // handshake.
    for (DnetPlayer* p : {&host, &guest}) {
        DNetSessionStats st;
        dnet_session_get_stats(p->session, &st);
        EXPECT_GT(st.rx_dropped_auth, 0u) << (p == &host ? "host" : "guest");
        EXPECT_EQ(st.rx_datagrams, 0u);
        EXPECT_EQ(dnet_session_state(p->session), DNET_SESSION_HANDSHAKE);
    }
    DNetSessionStats guest_st;
    dnet_session_get_stats(guest.session, &guest_st);
    // Answers at 0, 1, 2 and 3 seconds make at most four in the three-second run.
    EXPECT_LE(guest_st.rx_dropped_auth, 4u) << "one answer a second";
}

TEST(DnetSession, PlaintextNeedsConsentAndWarnsOnce) {
    DnetPlayer a, b;
    DNetSessionConfig c = dnet_test_config(2, 0);
    // The key bytes are still filled in; the flag alone decides that there is no key.
    c.has_match_key = 0;
    ASSERT_NE(dnet_test_session(&a, c), nullptr);
    // Creation accepts a config without a key, and the refusal comes at the start.
    EXPECT_EQ(dnet_session_start_lan(a.session, dnet_loopback(7905).c_str(), ""), -1);
    c.allow_plaintext = 1;
    ASSERT_NE(dnet_test_session(&b, c), nullptr);
    testing::internal::CaptureStderr();
    EXPECT_EQ(dnet_session_start_lan(b.session, dnet_loopback(7906).c_str(), ""), 0);
    // A second start on the same session also succeeds. Comparing the whole captured output with a
    // single line shows that the warning was not repeated.
    EXPECT_EQ(dnet_session_start_lan(b.session, dnet_loopback(7907).c_str(), ""), 0);
    const std::string err = testing::internal::GetCapturedStderr();
    const std::string line = "dnet: peer wire has no match key; datagrams are not authenticated\n";
    EXPECT_EQ(err, line);
    dnet_session_destroy(a.session);
    dnet_session_destroy(b.session);
}

TEST(DnetSession, CreateRefusesBadConfigs) {
    DnetPlayer p;
    DNetSessionCallbacks cb{};
    DNetSessionConfig c = dnet_test_config(2, 0);
    // A valid config is still refused when the callbacks are empty.
    EXPECT_EQ(dnet_session_create(&c, &cb), nullptr);
    struct Case {
        uint8_t seats, slot, relay;
    };
    // One seat is too few and nine are too many. With four seats, slot 5 is refused without a
    // relay slot, and slot 4 is refused when the relay slot is 2, which is itself a seat number.
    for (const Case& k : {Case{1, 0, 0}, Case{9, 0, 0}, Case{4, 5, 0}, Case{4, 4, 2}}) {
        c = dnet_test_config(k.seats, k.slot);
        c.relay_slot = k.relay;
        EXPECT_EQ(dnet_test_session(&p, c), nullptr) << int(k.seats) << " " << int(k.slot);
    }
    // The same slot 4 of four seats is accepted once the relay slot is 6, and the session is then
    // an observer.
    c = dnet_test_config(4, 4);
    c.relay_slot = 6;
    ASSERT_NE(dnet_test_session(&p, c), nullptr);
    EXPECT_TRUE(dnet_session_is_observer(p.session));
    dnet_session_destroy(p.session);
    EXPECT_STREQ(dnet_version_string(), "0.1.0");
}

// A hand-driven host in front of a guest session.
struct GuestWithRawHost : testing::Test {
    DnetTestClock clock;
    DnetPlayer guest;
    // Bound to port 7911 and aimed at the guest's 7912, as slot 0 of two seats.
    DnetRawPeer host{7911, 7912, 2, 0};
    DNetMsg m;
    void SetUp() override {
        // The guest's own delay of 5 differs from the 3 that the tests send, so an adopted value
        // shows.
        ASSERT_NE(dnet_test_session(&guest, dnet_test_config(2, 1, 5)), nullptr);
        ASSERT_EQ(dnet_session_start_lan(guest.session, dnet_loopback(7912).c_str(), dnet_loopback(7911).c_str()), 0);
    }
    void TearDown() override { dnet_session_destroy(guest.session); }
    // host.send adds a valid tag, so what the guest makes of the message depends on its fields
    // alone.
    void hello(uint8_t seats, uint8_t delay, uint8_t version) {
        host.send(dnet_proto_encode_hello(host.buf, 1200, host.key(), host.sid(), 0, seats, delay, version));
    }
    // Pumps until the guest has read everything the raw host sent.
    void settle(uint32_t datagrams) {
        DNetSessionStats st;
        // The argument is the total since the session started, not the number sent since the last
        // call: one test settles on 1, then 2, then 4. Dropped datagrams count too, so a test can
        // wait for ones that are refused.
        for (int i = 0; i < 2000; ++i) {
            dnet_session_wait_recv(guest.session, 1);
            dnet_session_pump(guest.session);
            dnet_session_get_stats(guest.session, &st);
            if (st.rx_datagrams + st.rx_dropped_auth + st.rx_dropped_malformed >= datagrams) return;
        }
        // FAIL returns from this helper only; the calling test carries on to its own checks.
        FAIL() << "the guest never read the datagrams";
    }
};

TEST_F(GuestWithRawHost, DelayIsAdoptedBeforeRunningOnly) {
    hello(2, 3, 2);
    settle(1);
    EXPECT_EQ(dnet_session_state(guest.session), DNET_SESSION_PEER_HEARD);
    EXPECT_EQ(dnet_session_committed_delay(guest.session), 3);
    // The START comes unasked, straight after the HELLO has been taken in.
    host.send(dnet_proto_encode_start(host.buf, 1200, host.key(), host.sid(), 0));
    settle(2);
    ASSERT_TRUE(dnet_session_is_running(guest.session));
    // With a delay of 3, ticks 0 to 2 have no sampled input. Their rows exist all the same, with
    // length 0, so play can begin.
    DNetInputEntry e;
    EXPECT_TRUE(dnet_session_peek_input(guest.session, 1, 2, &e)) << "ticks below the delay start empty";
    EXPECT_EQ(e.length, 0);

    dnet_session_set_sim_tick(guest.session, 1);
    testing::internal::CaptureStderr();
    hello(2, 5, 2);
    // A second late HELLO with yet another delay adds no line: the expected output holds only the
    // message for delay 5.
    hello(2, 6, 2);
    settle(4);
    EXPECT_EQ(testing::internal::GetCapturedStderr(),
              "dorvik-net: HELLO delay mismatch local=3 peer=5 after RUNNING \u2014 not adopting\n");
    EXPECT_EQ(dnet_session_committed_delay(guest.session), 3);
}

TEST_F(GuestWithRawHost, ForeignHellosNeverMoveTheState) {
    testing::internal::CaptureStderr();
    // A wrong seat count is refused without a message. The two wrong-version HELLOs after it share
    // one line.
    hello(3, 3, 2);
    hello(2, 3, 3);
    hello(2, 3, 3);
    settle(3);
    EXPECT_EQ(testing::internal::GetCapturedStderr(),
              "dorvik-net: peer slot 0 speaks wire version 3, this build 2 \u2014 not linking (update both to the "
              "same build)\n");
    EXPECT_EQ(dnet_session_state(guest.session), DNET_SESSION_HANDSHAKE);
}

TEST_F(GuestWithRawHost, TamperedDatagramsAreDroppedAndCounted) {
    // Another session id, a changed byte under a good-looking tag, another
    // key's tag, and one without any tag. Only the one that passes the
    // checks that need no key costs a tag computation.
    int n = dnet_proto_encode_hello(host.buf, 1200, host.key(), host.sid() + 1, 0, 2, 3, 2);
    // Sent the normal way, so its tag is valid and only the session id is wrong.
    host.send(n);
    n = dnet_proto_encode_hello(host.buf, 1200, host.key(), host.sid(), 0, 2, 3, 2);
    n = dnet_proto_tag_append(host.buf, n, sizeof host.buf, host.cfg.match_key);
    // Changed after tagging, so the tag no longer fits the bytes. From here on the test calls
    // dnet_os_sendto itself, because host.send would add a fresh tag.
    host.buf[12] ^= 1;
    DNetSockAddr to{};
    dnet_os_resolve_sockaddr("127.0.0.1", 7912, &to);
    dnet_os_sendto(host.sock, host.buf, n, &to);
    n = dnet_proto_encode_hello(host.buf, 1200, host.key(), host.sid(), 0, 2, 3, 2);
    uint8_t other[32] = {1};
    n = dnet_proto_tag_append(host.buf, n, sizeof host.buf, other);
    dnet_os_sendto(host.sock, host.buf, n, &to);
    n = dnet_proto_encode_hello(host.buf, 1200, host.key(), host.sid(), 0, 2, 3, 2);
    dnet_os_sendto(host.sock, host.buf, n, &to);
    settle(4);
    DNetSessionStats st;
    dnet_session_get_stats(guest.session, &st);
    EXPECT_EQ(st.rx_dropped_auth, 1u) << "another key's tag";
    // The foreign session id, the changed byte and the missing tag are all turned away before a
    // tag is computed, so none of them counts as an authentication failure.
    EXPECT_EQ(st.rx_dropped_malformed, 3u);
    EXPECT_EQ(st.rx_datagrams, 0u);
    EXPECT_EQ(dnet_session_state(guest.session), DNET_SESSION_HANDSHAKE);
    EXPECT_EQ(dnet_session_peer_disconnected(guest.session, 1000), 0);

    // What the session sends carries the tag under the match key.
    ASSERT_TRUE(host.next(&m));
    // host.next returns only messages whose tag verifies under the match key, so getting one at
    // all is the proof. The id is the one set by dnet_test_config.
    EXPECT_EQ(m.session_id, 1u);
}

// A flood of wrongly tagged datagrams from the peer's own address ahead of
// its HELLO is drained in one pump, which then reads the HELLO: the flood
// does not take the peer's datagrams' share of the pump.
TEST_F(GuestWithRawHost, AFloodOfBadTagsIsDrainedInOnePump) {
    constexpr int kFlood = 300;
    uint8_t other[32] = {7};
    DNetSockAddr to{};
    dnet_os_resolve_sockaddr("127.0.0.1", 7912, &to);
    // The whole flood is sent before the guest is pumped, so it is waiting in the guest's socket
    // when the pump begins.
    for (int i = 0; i < kFlood; ++i) {
        int n = dnet_proto_encode_hello(host.buf, 1200, host.key(), host.sid(), 0, 2, 3, 2);
        n = dnet_proto_tag_append(host.buf, n, sizeof host.buf, other);
        dnet_os_sendto(host.sock, host.buf, n, &to);
    }
    // Goes out last and from the same socket, so it has the flood's source address and stands
    // behind it in the queue.
    hello(2, 3, 2);
    ASSERT_EQ(dnet_session_wait_recv(guest.session, 1000), 1);
    dnet_session_pump(guest.session);
    DNetSessionStats st;
    dnet_session_get_stats(guest.session, &st);
    // The exact count shows that no datagram was lost on the way and none was left for a second
    // pump.
    EXPECT_EQ(st.rx_dropped_auth, static_cast<uint32_t>(kFlood));
    EXPECT_EQ(dnet_session_state(guest.session), DNET_SESSION_PEER_HEARD);
}

TEST(DnetSession, LateReadyMakesTheHostResendStart) {
    DnetTestClock clock;
    DnetPlayer hostp;
    ASSERT_NE(dnet_test_session(&hostp, dnet_test_config(2, 0)), nullptr);
    ASSERT_EQ(dnet_session_start_lan(hostp.session, dnet_loopback(7921).c_str(), ""), 0);
    DnetRawPeer guest(7922, 7921, 2, 1);
    DNetMsg m;
    // Sends a READY and pumps the host until it runs. On the second call the host is already
    // running, so the loop does one wait and one pump.
    auto ready = [&] {
        guest.send(dnet_proto_encode_ready(guest.buf, 1200, guest.key(), guest.sid(), 1));
        for (int i = 0; i < 2000; ++i) {
            dnet_session_wait_recv(hostp.session, 1);
            dnet_session_pump(hostp.session);
            DNetSessionStats st;
            dnet_session_get_stats(hostp.session, &st);
            if (st.rx_datagrams >= 1 && dnet_session_is_running(hostp.session)) break;
        }
    };
    ready();
    ASSERT_TRUE(dnet_session_is_running(hostp.session));
    // Draining also empties the socket, so a START found later can only answer the second READY.
    EXPECT_EQ(guest.drain(DNET_MSG_START).size(), 1u);
    ready();
    bool again = false;
    // Messages of other types are skipped, and each try waits up to 100 ms for the next one.
    for (int i = 0; i < 50 && !again; ++i) again = guest.next(&m, 100) && m.type == DNET_MSG_START;
    EXPECT_TRUE(again);
    dnet_session_destroy(hostp.session);
}

// An observer that reaches the host's relay hub after the START (its wire
// slot past the seats) gets the START on its READY too.
TEST(DnetSession, AnObserverLateToTheHubStillGetsTheStart) {
    DnetTestClock clock;
    DnetPlayer hostp;
    ASSERT_NE(dnet_test_session(&hostp, dnet_test_config(2, 0)), nullptr);
    ASSERT_EQ(dnet_session_start_lan_hub(hostp.session, dnet_loopback(7931).c_str()), 0);
    // The match has two seats, 0 and 1, so the observer's wire slot 2 is the first one past them.
    DnetRawPeer guest(7932, 7931, 2, 1), observer(7933, 7931, 2, 2);
    DNetMsg m;
    const auto ready_from = [&](DnetRawPeer& peer, uint8_t slot) {
        peer.send(dnet_proto_encode_ready(peer.buf, 1200, peer.key(), peer.sid(), slot));
        // Always runs all 200 rounds. The host is already running when the observer's READY
        // arrives, so its state could not tell when to stop.
        for (int i = 0; i < 200; ++i) {
            dnet_session_wait_recv(hostp.session, 1);
            dnet_session_pump(hostp.session);
        }
    };
    // The guest alone starts the match, which makes the observer late.
    ready_from(guest, 1);
    ASSERT_TRUE(dnet_session_is_running(hostp.session));
    ready_from(observer, 2);
    bool started = false;
    for (int i = 0; i < 50 && !started; ++i) started = observer.next(&m, 100) && m.type == DNET_MSG_START;
    EXPECT_TRUE(started);
    dnet_session_destroy(hostp.session);
}

TEST(DnetSession, NeverHeardPeersTimeOutOnlyWhileHandshakingOrRunning) {
    DnetTestClock clock;
    DnetPlayer idle, waiting;
    // This session is never started, so it is never counted as disconnected, however much time
    // passes.
    ASSERT_NE(dnet_test_session(&idle, dnet_test_config(2, 0)), nullptr);
    ASSERT_NE(dnet_test_session(&waiting, dnet_test_config(2, 0)), nullptr);
    ASSERT_EQ(dnet_session_start_lan(waiting.session, dnet_loopback(7931).c_str(), ""), 0);
    struct Case {
        uint64_t after_ms;
        uint32_t timeout;
        int state1, state0;
    };
    // Each pair sits on a limit: silence of exactly 90 seconds at timeout 1000, or 120 seconds at
    // timeout 2000, is still accepted, and one millisecond more is not. A timeout of 0 does not
    // give up even after 500 seconds.
    const Case cases[] = {{90000, 1000, 0, 0}, {90001, 1000, 1, 0}, {120000, 2000, 0, 0},
                          {120001, 2000, 1, 0}, {500000, 0, 0, 0}};
    const uint64_t created = clock.now;
    for (const Case& c : cases) {
        clock.now = created + c.after_ms;
        // The answer is worked out afresh on each call: after the 1 at 90001 ms, the longer
        // timeout gives 0 again at 120000 ms.
        EXPECT_EQ(dnet_session_peer_disconnected(waiting.session, c.timeout), c.state1) << c.after_ms;
        EXPECT_EQ(dnet_session_peer_disconnected(idle.session, c.timeout), c.state0) << c.after_ms;
    }
    EXPECT_EQ(dnet_session_peer_slot_disconnected(waiting.session, 0, 1000), 0) << "the local seat";
    dnet_session_destroy(idle.session);
    dnet_session_destroy(waiting.session);
}

TEST_F(TwoSessions, ByeMarksTheSeatGone) {
    start(dnet_test_config(2, 0), dnet_test_config(2, 1));
    ASSERT_TRUE(dnet_run(clock, {&host, &guest}, [&] { return dnet_session_is_running(guest.session) != 0; }));
    EXPECT_EQ(dnet_session_peer_disconnected(host.session, 1000), 0);
    ASSERT_EQ(dnet_session_send_bye(guest.session), 0);
    // Only the host is pumped from here on, since the guest has said all it needs to.
    ASSERT_TRUE(dnet_run(clock, {&host}, [&] { return dnet_session_peer_gone(host.session, 1) != 0; }));
    // The mask has one bit per seat, so seat 1 gives 2.
    EXPECT_EQ(dnet_session_peer_gone_mask(host.session), 2u);
    // With a timeout of 0 silence does not count, so this result comes from the BYE alone.
    EXPECT_EQ(dnet_session_peer_disconnected(host.session, 0), 1);
    EXPECT_EQ(dnet_session_disconnected_peers(host.session, 0), 2u);
}

}  // namespace
