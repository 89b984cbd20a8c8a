// Real ICE agents (libnice) on 127.0.0.1: the direct path, the TURN relay
// through coturn started by the test, teardown, and peer sessions over ICE.
#include "net/connect/ice_backend.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstring>
#include <string>
#include <thread>

#include "net/connect/ice_test_support.h"
#include "net/dnet_ice.h"
#include "net/dnet_session.h"
#include "net/dnet_session_fixture.h"
#include "net/dnet_session_internal.h"

namespace {

// The agent is given the address of to_other as its callback argument, so a Peer must stay where
// it is while its agent lives.
struct Peer {
    IceMailbox to_other;  // what this agent emits, on its way to the other side
    DNetIceAgent* agent = nullptr;
};

// Without a server the TURN fields stay zeroed and password is not used. With one, the user "u"
// matches the account IceTurnServer creates, and the password must be the one that server was
// started with.
DNetIceConfig loopback_config(bool controlling, const IceTurnServer* turn = nullptr, bool force_relay = false,
                              const char* password = "p") {
    DNetIceConfig c{};
    c.bind_address = "127.0.0.1";
    c.controlling = controlling;
    c.force_relay = force_relay;
    if (turn) {
        c.turn_host = "127.0.0.1";
        c.turn_port = static_cast<uint16_t>(turn->port);
        c.turn_username = "u";
        c.turn_password = password;
    }
    return c;
}

// Owns two agents and carries signals between them on the test thread. Call create() first, then
// connect(); after that step() must keep running for polling and signalling to go on.
struct AgentPair {
    Peer a, b;
    void create(const DNetIceConfig& ca, const DNetIceConfig& cb) {
        a.agent = dnet_ice_agent_create(&ca, &IceMailbox::emit, &a.to_other);
        b.agent = dnet_ice_agent_create(&cb, &IceMailbox::emit, &b.to_other);
    }
    // Both agents are polled before the mailboxes are emptied, so what a poll emits reaches the
    // other side in the same step. A signal emitted during delivery lands in the fresh queue and
    // waits for the next step.
    void step() {
        dnet_ice_agent_poll(a.agent);
        dnet_ice_agent_poll(b.agent);
        a.to_other.deliver([&](const DNetIceSignal* s) { dnet_ice_agent_push_signal(b.agent, s); });
        b.to_other.deliver([&](const DNetIceSignal* s) { dnet_ice_agent_push_signal(a.agent, s); });
    }
    bool both(int state) {
        return dnet_ice_agent_state(a.agent) == state && dnet_ice_agent_state(b.agent) == state;
    }
    // Fails at once if an agent was not created or refuses to gather. Otherwise it steps the pair
    // for up to 30 s, until both agents report completion at the same moment.
    bool connect() {
        if (!a.agent || !b.agent) return false;
        if (dnet_ice_agent_start_gathering(a.agent) != 0 || dnet_ice_agent_start_gathering(b.agent) != 0)
            return false;
        return ice_wait_until([&] { return both(DNET_ICE_COMPLETED); }, 30000, [&] { step(); });
    }
    ~AgentPair() {
        dnet_ice_agent_destroy(a.agent);
        dnet_ice_agent_destroy(b.agent);
    }
};

// Sends `text` from one agent until the other has received it.
bool deliver_datagram(AgentPair& p, DNetIceAgent* from, DNetIceAgent* to, const char* text) {
    bool got = false;
    ice_wait_until([&] { return got; }, 10000, [&] {
        p.step();
        // The text is sent again on every round because a datagram may be lost, so the receiver
        // can get it several times. Copies left over from one call may still arrive during a later
        // one.
        dnet_ice_agent_send(from, reinterpret_cast<const uint8_t*>(text), static_cast<int>(std::strlen(text)));
        uint8_t buf[64];
        int len = 0;
        // Drains all that is waiting and remembers a match, so a different datagram after it does
        // not undo the result. The last byte of buf is kept for the terminator.
        while (dnet_ice_agent_recv(to, buf, sizeof buf - 1, &len) == 0) {
            buf[len] = 0;
            got = got || std::strcmp(reinterpret_cast<char*>(buf), text) == 0;
        }
    });
    return got;
}

// Gives the type of the selected candidate, such as "host" or "relay"; the null buffers with size
// 0 leave out the addresses.
std::string path_of(DNetIceAgent* a) {
    char type[16];
    dnet_ice_agent_selected_info(a, type, sizeof type, nullptr, 0, nullptr, 0);
    return type;
}

TEST(DnetIceNice, TwoAgentsConnectDirectlyOnLoopback) {
    AgentPair p;
    p.create(loopback_config(true), loopback_config(false));
    ASSERT_TRUE(p.connect()) << dnet_ice_agent_state(p.a.agent) << " " << dnet_ice_agent_state(p.b.agent);
    EXPECT_TRUE(deliver_datagram(p, p.a.agent, p.b.agent, "DNET HELLO"));
    EXPECT_TRUE(deliver_datagram(p, p.b.agent, p.a.agent, "DNET HELLO"));
    EXPECT_EQ(path_of(p.a.agent), "host");
    EXPECT_EQ(path_of(p.b.agent), "host");
    char local[256], remote[256];
    dnet_ice_agent_selected_info(p.a.agent, nullptr, 0, local, sizeof local, remote, sizeof remote);
    EXPECT_EQ(std::string(local).rfind("127.0.0.1:", 0), 0u) << local;
    EXPECT_EQ(std::string(remote).rfind("127.0.0.1:", 0), 0u) << remote;
}

TEST(DnetIceNice, ForcedRelayGoesThroughTurnAndNeverPrintsThePassword) {
    IceTurnServer turn("turn-secret-42");
    ASSERT_TRUE(turn.running) << "coturn did not start";
    // Capturing starts only once coturn is up and ends after the inner block has destroyed the
    // agents, so it covers their whole life, teardown included.
    testing::internal::CaptureStderr();
    testing::internal::CaptureStdout();
    bool connected = false, a_got = false;
    std::string pa, pb;
    {
        AgentPair p;
        p.create(loopback_config(true, &turn, true, "turn-secret-42"),
                 loopback_config(false, &turn, true, "turn-secret-42"));
        connected = p.connect();
        if (connected) {
            a_got = deliver_datagram(p, p.b.agent, p.a.agent, "DNET HELLO");
            pa = path_of(p.a.agent);
            pb = path_of(p.b.agent);
        }
    }
    // The captures are collected before the first ASSERT that follows, because a failed ASSERT
    // leaves the function and would keep the output captured.
    const std::string out = testing::internal::GetCapturedStdout();
    const std::string err = testing::internal::GetCapturedStderr();
    ASSERT_TRUE(connected) << err;
    EXPECT_TRUE(a_got);
    EXPECT_EQ(pa, "relay");
    EXPECT_EQ(pb, "relay");
    // Shows that the agents' log really was captured; without this the password checks below would
    // also pass on empty text.
    EXPECT_NE(err.find("dnet_ice: selected candidates"), std::string::npos);
    EXPECT_EQ(err.find("turn-secret-42"), std::string::npos);
    EXPECT_EQ(out.find("turn-secret-42"), std::string::npos);
}

// Counts every backend callback, to see none arrive after destroy.
std::atomic<int> g_callbacks{0};
// The agent's own callbacks, to which the counting ones forward. Each create overwrites this
// single copy, so it serves both agents only as long as they pass the same table; the user pointer
// tells them apart.
DNetIceBackendCallbacks g_inner;
void count_state(int s, void* u) { ++g_callbacks, g_inner.on_state(s, u); }
void count_cand(const char* l, void* u) { ++g_callbacks, g_inner.on_candidate(l, u); }
void count_done(void* u) { ++g_callbacks, g_inner.on_gathering_done(u); }
void count_data(const uint8_t* d, int n, void* u) { ++g_callbacks, g_inner.on_datagram(d, n, u); }
// Stands in for the real create: it keeps the caller's callbacks, then creates a libnice backend
// with the counting table. That table is static, so it outlives this call.
DNetIceBackend* count_create(const DNetIceBackendConfig* c, const DNetIceBackendCallbacks* cb, void* user) {
    g_inner = *cb;
    static const DNetIceBackendCallbacks counting = {count_state, count_cand, count_done, count_data};
    return dnet_ice_backend_nice()->create(c, &counting, user);
}

TEST(DnetIceNice, NoCallbackRunsAfterDestroy) {
    // A copy of the real table with only create replaced, so all other operations remain
    // libnice's. It is declared before p and therefore still exists when p destroys its remaining
    // agent.
    DNetIceBackendOps ops = *dnet_ice_backend_nice();
    ops.create = count_create;
    dnet_ice_set_backend(&ops);
    AgentPair p;
    p.create(loopback_config(true), loopback_config(false));
    // The override is needed only while the agents are created. Removing it before the first
    // ASSERT means a failure here can't leave it in place for later tests.
    dnet_ice_set_backend(nullptr);
    ASSERT_TRUE(p.connect());
    ASSERT_TRUE(deliver_datagram(p, p.a.agent, p.b.agent, "DNET HELLO"));
    dnet_ice_agent_destroy(p.b.agent);
    // Cleared so that the destructor of p does not destroy the same agent twice.
    p.b.agent = nullptr;
    // Read after destroy has returned. The counter covers both agents, so during the roughly 200
    // ms of sending below the surviving one must stay quiet as well.
    const int frozen = g_callbacks.load();
    const uint8_t hello[] = "DNET HELLO";
    for (int i = 0; i < 100; ++i) {
        dnet_ice_agent_send(p.a.agent, hello, sizeof hello);
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    EXPECT_EQ(g_callbacks.load(), frozen);
}

// Peer sessions over real agents, the lobby's part played by the test.
struct IceSessionPeer {
    // Kept as the first member: create() passes the address of the whole peer as the one user
    // pointer, and DnetPlayer's callbacks receive it just as on_signal does.
    DnetPlayer player;
    IceMailbox to_other;
    // Goes through IceMailbox::emit, so the lobby's change of signal type and any filter apply to
    // session signals too.
    static void on_signal(const DNetIceSignal* s, void* user) {
        IceMailbox::emit(s, &static_cast<IceSessionPeer*>(user)->to_other);
    }
    bool create(uint8_t slot) {
        DNetSessionCallbacks cb{};
        cb.sample_local = &DnetPlayer::sample;
        cb.publish = &DnetPlayer::publish;
        cb.on_signal = on_signal;
        cb.user = this;
        player.seat = slot;
        player.session = dnet_session_create(&(config = dnet_test_config(2, slot)), &cb);
        return player.session != nullptr;
    }
    DNetSessionConfig config{};
    ~IceSessionPeer() { dnet_session_destroy(player.session); }
};

// One round for both sides: each session is pumped and advances at most one tick, and only if it
// is running and the tick was admitted. Signals cross over afterwards, so those emitted in this
// round arrive in it.
void pump_sessions(IceSessionPeer& h, IceSessionPeer& g) {
    for (IceSessionPeer* p : {&h, &g}) {
        DNetSession* s = p->player.session;
        dnet_session_pump(s);
        if (dnet_session_is_running(s) && dnet_session_try_admit(s, dnet_session_sim_tick(s)))
            dnet_session_advance(s);
    }
    h.to_other.deliver([&](const DNetIceSignal* s) { dnet_session_push_signal(g.player.session, s); });
    g.to_other.deliver([&](const DNetIceSignal* s) { dnet_session_push_signal(h.player.session, s); });
}

TEST(DnetIceNice, SessionPairRunsOverIce) {
    IceSessionPeer host, guest;
    ASSERT_TRUE(host.create(0));
    ASSERT_TRUE(guest.create(1));
    DNetIceConfig hc = loopback_config(true), gc = loopback_config(false);
    ASSERT_EQ(dnet_session_start_ice(host.player.session, &hc), 0);
    ASSERT_EQ(dnet_session_start_ice(guest.player.session, &gc), 0);
    ASSERT_TRUE(ice_wait_until(
        [&] { return host.player.rows.size() >= 30 && guest.player.rows.size() >= 30; }, 60000,
        [&] { pump_sessions(host, guest); }));
    // The sides may have run on by different amounts, so only the first 30 rows, which both are
    // known to have, are compared.
    for (uint32_t t = 0; t < 30; ++t) EXPECT_EQ(host.player.rows[t], guest.player.rows[t]) << t;
    DNetSessionStats st;
    dnet_session_get_stats(host.player.session, &st);
    EXPECT_STREQ(st.path, "host");
}

TEST(DnetIceNice, StalledFirstAttemptFallsBackToTheRelay) {
    IceTurnServer turn("relay-pw-77");
    ASSERT_TRUE(turn.running) << "coturn did not start";
    IceSessionPeer host, guest;
    ASSERT_TRUE(host.create(0));
    ASSERT_TRUE(guest.create(1));
    // The first attempt gets no remote candidates at all.
    auto first_attempt_blind = [&](DNetIceSignal& s) {
        // Once either side has fallen back, everything passes, so the second attempt gets its
        // candidates. The flag is read from the session's internals on each signal.
        if (dnet_ice_agent_relay_fallback_done(host.player.session->ice_agent) ||
            dnet_ice_agent_relay_fallback_done(guest.player.session->ice_agent))
            return true;
        // The filter sees types as delivered, so an emitted 3 arrives here as 4 and is dropped
        // whole. Other signals stay, without their candidate lines.
        if (s.type == 4) return false;
        std::string kept, text = s.text;
        // Copies the text line by line, leaving out those with "candidate:". A last line without a
        // newline is handled by taking the final character as its end: "ab\ncandidate:1\ncd"
        // becomes "ab\ncd".
        for (size_t at = 0; at < text.size();) {
            size_t nl = text.find('\n', at);
            if (nl == std::string::npos) nl = text.size() - 1;
            const std::string line = text.substr(at, nl + 1 - at);
            if (line.find("candidate:") == std::string::npos) kept += line;
            at = nl + 1;
        }
        std::snprintf(s.text, sizeof s.text, "%s", kept.c_str());
        return true;
    };
    host.to_other.filter = first_attempt_blind;
    guest.to_other.filter = first_attempt_blind;
    // force_relay is false on both sides, so a relay path at the end comes from the fallback and
    // not from the configuration.
    DNetIceConfig hc = loopback_config(true, &turn, false, "relay-pw-77");
    DNetIceConfig gc = loopback_config(false, &turn, false, "relay-pw-77");
    testing::internal::CaptureStderr();
    ASSERT_EQ(dnet_session_start_ice(host.player.session, &hc), 0);
    ASSERT_EQ(dnet_session_start_ice(guest.player.session, &gc), 0);
    // The limit has to cover the 5 s stall of the first attempt, the restart and 30 ticks of play.
    const bool ran = ice_wait_until(
        [&] { return host.player.rows.size() >= 30 && guest.player.rows.size() >= 30; }, 90000,
        [&] { pump_sessions(host, guest); });
    const std::string err = testing::internal::GetCapturedStderr();
    ASSERT_TRUE(ran) << err;
    EXPECT_NE(err.find("dnet_ice: TURN fallback after host/STUN stall (5000ms) \u2014 restarting force_relay\n"),
              std::string::npos)
        << err;
    DNetSessionStats st;
    dnet_session_get_stats(host.player.session, &st);
    EXPECT_STREQ(st.path, "relay");
    dnet_session_get_stats(guest.player.session, &st);
    EXPECT_STREQ(st.path, "relay");
    EXPECT_EQ(err.find("relay-pw-77"), std::string::npos);
}

}  // namespace
