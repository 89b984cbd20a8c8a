/*
 * Runs sessions over fake ICE agents whose states, signals and candidates the tests set by hand. A
 * test starts a session, takes the agent pointers out of the session's internals, changes them
 * through the fake_ice_ calls and pumps, then checks the session's state and statistics. Signals
 * come back through a callback into one list shared by the tests, which is cleared before a signal
 * is queued. The relay tests also move the test clock and set environment variables to choose when
 * an agent restarts.
 */
#include <cstdlib>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "fakes/net/fake_ice_agent.h"
#include "net/dnet_ice.h"
#include "net/dnet_session.h"
#include "net/dnet_session_fixture.h"
#include "net/dnet_session_internal.h"

namespace {

std::vector<DNetIceSignal> g_signals;
// Stores a copy, so the text can be checked after the callback has returned.
void record_signal(const DNetIceSignal* s, void*) { g_signals.push_back(*s); }

// Like dnet_test_session, but with the signal callback wired up. Returns null when creation is
// refused, so callers assert on it.
DNetSession* ice_session(DnetPlayer* p, const DNetSessionConfig& c) {
    DNetSessionCallbacks cb{};
    cb.sample_local = &DnetPlayer::sample;
    cb.publish = &DnetPlayer::publish;
    cb.on_signal = record_signal;
    cb.user = p;
    p->seat = c.local_slot;
    p->session = dnet_session_create(&c, &cb);
    return p->session;
}

TEST(DnetSessionIce, TwoSessionsPlayOverPairedAgents) {
    DnetTestClock clock;
    DnetPlayer host, guest;
    ASSERT_NE(ice_session(&host, dnet_test_config(2, 0)), nullptr);
    ASSERT_NE(ice_session(&guest, dnet_test_config(2, 1)), nullptr);
    DNetIceConfig cfg{};
    // ICE needs one controlling and one controlled side, so the flag is flipped before the guest
    // starts.
    cfg.controlling = 1;
    ASSERT_EQ(dnet_session_start_ice(host.session, &cfg), 0);
    cfg.controlling = 0;
    ASSERT_EQ(dnet_session_start_ice(guest.session, &cfg), 0);
    DNetIceAgent* ha = host.session->ice_agent;
    DNetIceAgent* ga = guest.session->ice_agent;
    // Pairing has to wait until both starts are done, because the agents are taken from the
    // started sessions.
    fake_ice_pair(ha, ga);
    EXPECT_TRUE(fake_ice_gathering_started(ha));
    // Drops whatever was recorded during the start, so the count of 1 below covers the queued
    // signal alone.
    g_signals.clear();
    fake_ice_queue_signal(ha, 1, "v=0");
    dnet_session_pump(host.session);
    ASSERT_EQ(g_signals.size(), 1u);
    EXPECT_STREQ(g_signals[0].text, "v=0");
    EXPECT_EQ(dnet_session_state(host.session), DNET_SESSION_CONNECTING);
    DNetSessionStats st;
    dnet_session_get_stats(host.session, &st);
    EXPECT_STREQ(st.path, "pending");

    fake_ice_set_state(ha, DNET_ICE_COMPLETED);
    fake_ice_set_state(ga, DNET_ICE_COMPLETED);
    fake_ice_set_selected(ha, "srflx");
    ASSERT_TRUE(dnet_run(clock, {&host, &guest}, [&] { return host.rows.size() >= 60 && guest.rows.size() >= 60; }));
    // Each row is a checksum over the payloads of all seats, so equal rows mean both sides
    // published the same inputs.
    for (uint32_t t = 0; t < 60; ++t) ASSERT_EQ(host.rows[t], guest.rows[t]) << t;
    // The test never freezes the agent itself; the session did it along the way.
    EXPECT_TRUE(fake_ice_frozen(ha));
    dnet_session_get_stats(host.session, &st);
    EXPECT_STREQ(st.path, "srflx");
    EXPECT_EQ(st.ice_state, 4u);
    // Compared with a count taken here rather than with zero, so agents living elsewhere do not
    // matter. Each session takes its agent down with it.
    const int live = fake_ice_live_agents();
    dnet_session_destroy(host.session);
    dnet_session_destroy(guest.session);
    EXPECT_EQ(fake_ice_live_agents(), live - 2);
}

TEST(DnetSessionIce, HubStateIsTheLowestAgentOrFailed) {
    DnetTestClock clock;
    DnetPlayer host;
    ASSERT_NE(ice_session(&host, dnet_test_config(4, 0)), nullptr);
    DNetIceConfig cfg{};
    // The mask has one bit per slot: 0x1 names slot 0, while 0xA names slots 1 and 3 and leaves
    // slot 2 without an agent.
    EXPECT_EQ(dnet_session_start_ice_hub(host.session, &cfg, 0x1), -1) << "slot 0 is the host itself";
    ASSERT_EQ(dnet_session_start_ice_hub(host.session, &cfg, 0xA), 0);
    DNetIceAgent* a1 = host.session->hub_agents[1];
    DNetIceAgent* a3 = host.session->hub_agents[3];
    ASSERT_TRUE(a1 && a3);
    EXPECT_EQ(host.session->hub_agents[2], nullptr);
    g_signals.clear();
    fake_ice_queue_signal(a3, 3, "a=candidate:1 1 udp 1 10.0.0.3 9 typ host");
    fake_ice_set_state(a1, DNET_ICE_COMPLETED);
    dnet_session_pump(host.session);
    ASSERT_EQ(g_signals.size(), 1u);
    EXPECT_EQ(g_signals[0].reserved, 3) << "a hub agent's signal names its guest slot";
    // Agent 1 is complete but agent 3 is not, and the slower one decides.
    EXPECT_NE(dnet_session_ice_state(host.session), 4);
    EXPECT_EQ(dnet_session_state(host.session), DNET_SESSION_CONNECTING);
    fake_ice_set_state(a3, DNET_ICE_COMPLETED);
    // Read without a pump in between: the combined state follows the agents at once, while the
    // session's own state moves on only with the next pump.
    EXPECT_EQ(dnet_session_ice_state(host.session), 4);
    dnet_session_pump(host.session);
    EXPECT_EQ(dnet_session_state(host.session), DNET_SESSION_HANDSHAKE);
    fake_ice_set_state(a1, DNET_ICE_FAILED);
    // Agent 3 is still complete, yet one failed agent is enough to turn the result from 4 to 5.
    EXPECT_EQ(dnet_session_ice_state(host.session), 5);
    DNetSessionStats st;
    dnet_session_get_stats(host.session, &st);
    EXPECT_STREQ(st.path, "failed");
    DNetIceSignal sig{};
    EXPECT_EQ(dnet_session_push_signal_from(host.session, 3, &sig), 0);
    // Slot 2 has no agent to take the signal.
    EXPECT_EQ(dnet_session_push_signal_from(host.session, 2, &sig), -1);
    dnet_session_destroy(host.session);
}

// A guest with TURN credentials whose agent hangs in the connecting state. The tests move the
// clock to either side of the fallback times and read what the session prints.
struct RelayFallback : testing::Test {
    DnetTestClock clock;
    DnetPlayer guest;
    DNetIceAgent* agent = nullptr;
    uint64_t started = 0;
    void SetUp() override {
        ASSERT_NE(ice_session(&guest, dnet_test_config(2, 1)), nullptr);
        DNetIceConfig cfg{};
        // The .invalid domain is reserved and never resolves.
        cfg.turn_host = "turn.invalid";
        cfg.turn_username = "u";
        cfg.turn_password = "p";
        ASSERT_EQ(dnet_session_start_ice(guest.session, &cfg), 0);
        agent = guest.session->ice_agent;
        fake_ice_set_state(agent, DNET_ICE_CONNECTING);
        started = clock.now;
    }
    void TearDown() override {
        // Environment variables outlive a test, so both are removed here even if an assertion
        // ended the test early.
        for (const char* n : {"DNET_ICE_RELAY_FALLBACK_MS", "DNET_ICE_NO_RELAY_FALLBACK"}) unsetenv(n);
        dnet_session_destroy(guest.session);
    }
    // The time counts from the start of the agent, not from the previous call. An empty result
    // means that this pump printed nothing.
    std::string pump_at(uint64_t after_ms) {
        clock.now = started + after_ms;
        testing::internal::CaptureStderr();
        dnet_session_pump(guest.session);
        return testing::internal::GetCapturedStderr();
    }
};

TEST_F(RelayFallback, OutOfRangeStallTimeWaitsTheDefault) {
    setenv("DNET_ICE_RELAY_FALLBACK_MS", "1000", 1);
    // Had the 1000 ms been accepted, the fallback would already have fired by now.
    EXPECT_EQ(pump_at(4999), "");
    EXPECT_EQ(fake_ice_restarts(agent), 0);
    EXPECT_EQ(pump_at(5000), "dnet_ice: TURN fallback after host/STUN stall (5000ms) \u2014 restarting force_relay\n");
    EXPECT_EQ(fake_ice_restarts(agent), 1);
    // The restart also restarts the timer. The pump at 20000 is 15 seconds past it, well over the
    // stall time, and still does nothing.
    EXPECT_EQ(guest.session->ice_start_ms, started + 5000);
    EXPECT_EQ(pump_at(20000), "") << "a fallen-back agent never restarts again";
}

TEST_F(RelayFallback, PrivateOnlyRemotesFallBackEarlyUnlessForbidden) {
    fake_ice_set_remote_only_private(agent, 1);
    setenv("DNET_ICE_NO_RELAY_FALLBACK", "1", 1);
    // 2600 ms lies past the early limit of 2500 and short of the 5000 ms stall, so only the
    // private-remotes rule can apply. The second pump at the same time shows that the variable is
    // not remembered.
    EXPECT_EQ(pump_at(2600), "");
    unsetenv("DNET_ICE_NO_RELAY_FALLBACK");
    EXPECT_EQ(pump_at(2600),
              "dnet_ice: TURN fallback with RFC1918-only remotes so far \u2014 restarting force_relay so both sides can "
              "gather typ relay (early=2500ms stall=5000ms)\n");
    EXPECT_EQ(fake_ice_restarts(agent), 1);
}

TEST(DnetSessionIce, AdoptsOnlyCompletedAgents) {
    DnetTestClock clock;
    DnetPlayer guest;
    ASSERT_NE(ice_session(&guest, dnet_test_config(2, 1)), nullptr);
    DNetIceConfig cfg{};
    DNetIceAgent* lobby = dnet_ice_agent_create(&cfg, nullptr, nullptr);
    // A refused agent stays with the caller, who can offer it again once it has completed.
    EXPECT_EQ(dnet_session_adopt_ice_agent(guest.session, lobby), -1);
    fake_ice_set_state(lobby, DNET_ICE_COMPLETED);
    ASSERT_EQ(dnet_session_adopt_ice_agent(guest.session, lobby), 0);
    EXPECT_TRUE(fake_ice_frozen(lobby));
    dnet_session_pump(guest.session);
    EXPECT_EQ(dnet_session_state(guest.session), DNET_SESSION_HANDSHAKE);
    dnet_session_destroy(guest.session);  // destroys the adopted agent too
}

}  // namespace
