// The agent's own logic over a scripted backend: forced relay, restarts,
// signalling order, the receive ring and the selected-path report.
#include "net/dnet_ice.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <thread>
#include <vector>

#include "net/connect/ice_backend.h"

namespace {

// Records what the agent asks of one backend and holds the answers it gets back. The agent handles
// it as an opaque DNetIceBackend pointer, while a test reaches the same object through
// g_script.created.
struct ScriptedBackend {
    DNetIceBackendConfig config{};
    std::string turn_password;
    // Keeping the agent's callbacks and their user pointer lets a test play the library's part: it
    // calls on_candidate, on_datagram or on_state itself, from whichever thread it wants to
    // exercise.
    DNetIceBackendCallbacks cb{};
    void* user = nullptr;
    int gathers = 0;
    std::string local_sdp = "v=0\r\na=ice-ufrag:x\r\n";
    std::vector<std::string> remote_descriptions, remote_candidates;
    std::string selected_local, selected_remote;
};

// The backend operations are plain functions with no test context at creation, so their shared
// record is global. The pointers in created are not owned here: s_destroy deletes the objects.
struct Script {
    std::vector<ScriptedBackend*> created;
    int destroyed = 0;
    // Copied into a backend when it is created, so a test must set it before make(). A backend
    // made by a later restart gets the same text.
    std::string next_sdp = "v=0\r\na=ice-ufrag:x\r\n";
} g_script;

ScriptedBackend* sb(DNetIceBackend* b) { return reinterpret_cast<ScriptedBackend*>(b); }

DNetIceBackend* s_create(const DNetIceBackendConfig* c, const DNetIceBackendCallbacks* cb, void* user) {
    auto* b = new ScriptedBackend;
    // A shallow copy: stun_host and any other pointers in it still refer to the caller's strings.
    // What a test reads through them depends on that storage outliving the create call.
    b->config = *c;
    b->cb = *cb;
    b->user = user;
    b->local_sdp = g_script.next_sdp;
    g_script.created.push_back(b);
    return reinterpret_cast<DNetIceBackend*>(b);
}
void s_destroy(DNetIceBackend* b) {
    ++g_script.destroyed;
    // The slot is cleared rather than erased, so created.size() keeps counting creations after a
    // restart and back() stays the newest one. The loop variable is a reference to the pointer
    // because a copy would leave the slot dangling after the delete.
    for (auto*& p : g_script.created)
        if (p == sb(b)) p = nullptr;
    delete sb(b);
}
// The comma expression counts the call and then yields 0 for success. The count belongs to one
// backend, so it starts again from zero after a restart.
int s_gather(DNetIceBackend* b) { return ++sb(b)->gathers, 0; }
int s_local(DNetIceBackend* b, char* out, int size) {
    std::snprintf(out, static_cast<size_t>(size), "%s", sb(b)->local_sdp.c_str());
    return 0;
}
int s_remote_desc(DNetIceBackend* b, const char* sdp) { return sb(b)->remote_descriptions.push_back(sdp), 0; }
int s_remote_cand(DNetIceBackend* b, const char* line) { return sb(b)->remote_candidates.push_back(line), 0; }
void s_remote_done(DNetIceBackend*) {}
// Claims that the full length was sent, so a refusal seen by a test comes from the agent's own
// state check and not from the backend.
int s_send(DNetIceBackend*, const uint8_t*, int length) { return length; }
// An empty selected_local means that no pair has been chosen yet. The failure code then has to
// lead the agent to report the path as "unknown" with empty addresses.
int s_selected(DNetIceBackend* b, char* l, int ls, char* r, int rs) {
    if (sb(b)->selected_local.empty()) return -1;
    std::snprintf(l, static_cast<size_t>(ls), "%s", sb(b)->selected_local.c_str());
    std::snprintf(r, static_cast<size_t>(rs), "%s", sb(b)->selected_remote.c_str());
    return 0;
}
int s_addresses(DNetIceBackend* b, char* l, int ls, char* r, int rs) {
    if (sb(b)->selected_local.empty()) return -1;
    std::snprintf(l, static_cast<size_t>(ls), "10.0.0.1:5000");
    std::snprintf(r, static_cast<size_t>(rs), "203.0.113.9:6000");
    return 0;
}

// The initialisers are positional, so their order has to follow the member order of
// DNetIceBackendOps.
const DNetIceBackendOps kScripted = {s_create,      s_destroy,     s_gather,      s_local,
                                     s_remote_desc, s_remote_cand, s_remote_done, s_send, s_selected, s_addresses};

// Collects what the agent emits. Signals are stored by value, and threads runs parallel to
// signals, so index i in both describes the same emission.
struct Emitted {
    std::vector<DNetIceSignal> signals;
    std::vector<std::thread::id> threads;
    // Null until make() has its agent back, so anything emitted during creation skips the state
    // query in emit.
    DNetIceAgent* agent = nullptr;
    static void emit(const DNetIceSignal* s, void* user) {
        auto* e = static_cast<Emitted*>(user);
        e->signals.push_back(*s);
        e->threads.push_back(std::this_thread::get_id());
        // Would deadlock if the agent emitted while holding its lock.
        if (e->agent) (void)dnet_ice_agent_state(e->agent);
    }
};

// Builds a signal the way the other side would send it. The type numbers follow from their use in
// these tests: 1 is our description, 2 the peer's, 3 our candidate, 4 the peer's, 5 the end of our
// gathering and 6 a role message, which carries its value in flag.
DNetIceSignal signal(uint32_t type, const char* text, uint8_t flag = 0) {
    DNetIceSignal s{};
    s.type = type;
    s.flag = flag;
    std::snprintf(s.text, sizeof s.text, "%s", text);
    return s;
}

// Owns one agent at a time. A test that needs another destroys the first and calls make() again,
// which overwrites the pointer; otherwise it must set agent to null, or TearDown would destroy it
// a second time.
class DnetIceAgentTest : public ::testing::Test {
protected:
    void SetUp() override {
        g_script = Script{};
        dnet_ice_set_backend(&kScripted);
    }
    void TearDown() override {
        // The agent goes first, while the scripted table is still installed, and its backend is
        // freed through s_destroy.
        dnet_ice_agent_destroy(agent);
        dnet_ice_set_backend(nullptr);
    }
    // The configuration is a local, but its strings are literals and outlive it. Relay can be
    // forced with or without a TURN server, so tests choose the two separately.
    DNetIceAgent* make(bool controlling, bool force_relay, bool turn) {
        DNetIceConfig c{};
        c.stun_host = "stun.test";
        c.controlling = controlling;
        c.force_relay = force_relay;
        if (turn) {
            c.turn_host = "127.0.0.1";
            c.turn_username = "u";
            c.turn_password = "secret-pass";
        }
        agent = dnet_ice_agent_create(&c, &Emitted::emit, &out);
        out.agent = agent;
        return agent;
    }
    ScriptedBackend* backend() { return g_script.created.back(); }
    DNetIceAgent* agent = nullptr;
    Emitted out;
};

TEST_F(DnetIceAgentTest, ForcedRelaySignalsAndAcceptsOnlyRelayCandidates) {
    // Mixes the forms the filter has to recognise: candidate lines with and without "a=", indented
    // by spaces or a tab, plus an empty line and a last line without an ending. The host and srflx
    // lines must go; the rest stays in order with its indentation, CRLF becomes LF and "a=end"
    // gains a newline.
    g_script.next_sdp =
        "v=0\r\na=candidate:1 1 UDP 2015 10.0.0.1 5000 typ host\r\n"
        "  candidate:2 1 UDP 1000 203.0.113.7 6000 typ relay raddr 0.0.0.0 rport 0\r\n"
        "\tcandidate:3 1 UDP 1500 198.51.100.2 7000 typ srflx\r\n\r\na=end";
    testing::internal::CaptureStderr();
    ASSERT_NE(make(true, true, true), nullptr);
    const std::string log = testing::internal::GetCapturedStderr();
    EXPECT_NE(log.find("dnet_ice: force_relay \u2014 strip non-relay"), std::string::npos);
    EXPECT_EQ(log.find("secret-pass"), std::string::npos);
    // make() does set a STUN host, so null here shows that the agent withholds it from the backend
    // once relay is forced.
    EXPECT_EQ(backend()->config.stun_host, nullptr);
    EXPECT_EQ(backend()->config.force_relay, 1);
    EXPECT_STREQ(backend()->config.turn_password, "secret-pass");

    ASSERT_EQ(dnet_ice_agent_start_gathering(agent), 0);
    ASSERT_EQ(out.signals.size(), 1u);
    EXPECT_EQ(out.signals[0].type, 1u);
    EXPECT_STREQ(out.signals[0].text,
                 "v=0\n  candidate:2 1 UDP 1000 203.0.113.7 6000 typ relay raddr 0.0.0.0 rport 0\n\na=end\n");

    // Local candidates: only relay ones are signalled.
    backend()->cb.on_candidate("a=candidate:1 1 UDP 2015 10.0.0.1 5000 typ host", backend()->user);
    backend()->cb.on_candidate("a=candidate:2 1 UDP 1000 203.0.113.7 6000 typ relay", backend()->user);
    // Candidates reported by the backend wait in a queue until the owner polls, unlike the
    // description, which start_gathering emitted directly.
    dnet_ice_agent_poll(agent);
    ASSERT_EQ(out.signals.size(), 2u);
    EXPECT_STREQ(out.signals[1].text, "a=candidate:2 1 UDP 1000 203.0.113.7 6000 typ relay");

    DNetIceSignal host = signal(4, "a=candidate:1 1 UDP 2015 192.168.1.2 5000 typ host");
    DNetIceSignal relay = signal(4, "candidate:2 1 UDP 1000 203.0.113.8 6000 typ relay");
    // The same filter applies inbound: the host candidate is dropped, while the relay one passes
    // unchanged although it lacks the "a=" prefix.
    dnet_ice_agent_push_signal(agent, &host);
    dnet_ice_agent_push_signal(agent, &relay);
    ASSERT_EQ(backend()->remote_candidates.size(), 1u);
    EXPECT_EQ(backend()->remote_candidates[0], relay.text);
    EXPECT_EQ(dnet_ice_agent_remote_only_private(agent), 0);
}

TEST_F(DnetIceAgentTest, PeerRestartAdoptsForcedRelayWhenTurnIsConfigured) {
    ASSERT_NE(make(true, false, true), nullptr);
    ASSERT_EQ(dnet_ice_agent_start_gathering(agent), 0);
    DNetIceSignal d1 = signal(2, "v=0\na=ice-ufrag:peer1\n");
    dnet_ice_agent_push_signal(agent, &d1);
    EXPECT_EQ(g_script.created.size(), 1u);
    EXPECT_EQ(dnet_ice_agent_relay_fallback_done(agent), 0);

    testing::internal::CaptureStderr();
    DNetIceSignal d2 = signal(2, "v=0\na=ice-ufrag:peer2\na=candidate:1 1 UDP 1 10.0.0.2 1 typ host\n");
    // The changed ice-ufrag, peer1 to peer2, marks this as a restart rather than a repeated
    // description. The agent replaces its backend, and the new one receives only the second
    // description, with the host candidate line already stripped.
    dnet_ice_agent_push_signal(agent, &d2);
    const std::string log = testing::internal::GetCapturedStderr();
    EXPECT_NE(log.find("dnet_ice: peer ICE restart \u2014 adopting force_relay\n"), std::string::npos);
    ASSERT_EQ(g_script.created.size(), 2u);
    EXPECT_EQ(g_script.destroyed, 1);
    EXPECT_EQ(backend()->config.force_relay, 1);
    ASSERT_EQ(backend()->remote_descriptions.size(), 1u);
    EXPECT_EQ(backend()->remote_descriptions[0], "v=0\na=ice-ufrag:peer2\n");
    EXPECT_EQ(dnet_ice_agent_is_force_relay(agent), 1);
    EXPECT_EQ(dnet_ice_agent_relay_fallback_done(agent), 1);
    // The fallback is spent: a restart of our own is refused.
    EXPECT_EQ(dnet_ice_agent_restart_force_relay(agent), -1);
}

TEST_F(DnetIceAgentTest, RestartIntoForcedRelayOnlyOnceAndOnlyWithTurn) {
    ASSERT_NE(make(true, false, false), nullptr);
    EXPECT_EQ(dnet_ice_agent_restart_force_relay(agent), -1);
    dnet_ice_agent_destroy(agent);

    ASSERT_NE(make(true, false, true), nullptr);
    ASSERT_EQ(dnet_ice_agent_start_gathering(agent), 0);
    dnet_ice_agent_freeze(agent);
    testing::internal::CaptureStderr();
    EXPECT_EQ(dnet_ice_agent_restart_force_relay(agent), 0);
    const std::string log = testing::internal::GetCapturedStderr();
    EXPECT_NE(log.find("dnet_ice: auto TURN fallback"), std::string::npos);
    EXPECT_EQ(dnet_ice_agent_is_frozen(agent), 0);
    // A count of 1 belongs to the replacement backend, because the first backend's count went away
    // with it.
    EXPECT_EQ(backend()->gathers, 1);  // the controlling side gathers again at once
    EXPECT_EQ(out.signals.back().type, 1u);
    EXPECT_EQ(dnet_ice_agent_restart_force_relay(agent), -1);
}

TEST_F(DnetIceAgentTest, NonControllingWaitsForThePeersDescriptionOrRole) {
    ASSERT_NE(make(false, false, false), nullptr);
    ASSERT_EQ(dnet_ice_agent_start_gathering(agent), 0);
    dnet_ice_agent_poll(agent);
    EXPECT_TRUE(out.signals.empty());
    EXPECT_EQ(backend()->gathers, 0);
    DNetIceSignal d = signal(2, "v=0\n");
    dnet_ice_agent_push_signal(agent, &d);
    ASSERT_EQ(out.signals.size(), 1u);
    EXPECT_EQ(out.signals[0].type, 1u);
    EXPECT_EQ(backend()->gathers, 1);
    dnet_ice_agent_destroy(agent);

    // Drops the old signals together with the pointer to the destroyed agent, which emit would
    // otherwise query.
    out = Emitted{};
    ASSERT_NE(make(false, false, false), nullptr);
    ASSERT_EQ(dnet_ice_agent_start_gathering(agent), 0);
    DNetIceSignal role = signal(6, "", 1);
    // A role message with flag 1 is enough to release the delayed gathering, with no description
    // from the peer.
    dnet_ice_agent_push_signal(agent, &role);
    ASSERT_EQ(out.signals.size(), 1u);
    EXPECT_EQ(backend()->gathers, 1);
}

TEST_F(DnetIceAgentTest, SignalsGoOutOnTheOwnersThreadInQueueOrder) {
    ASSERT_NE(make(true, false, false), nullptr);
    ASSERT_EQ(dnet_ice_agent_start_gathering(agent), 0);
    ScriptedBackend* b = backend();
    std::thread library([b] {
        for (int i = 0; i < 40; ++i) {
            const std::string line = "a=candidate:" + std::to_string(i) + " 1 UDP 1 10.0.0.1 5000 typ host";
            b->cb.on_candidate(line.c_str(), b->user);
        }
        b->cb.on_gathering_done(b->user);
    });
    // Joining before the poll means all callbacks have finished, so the expected order does not
    // depend on timing.
    library.join();
    dnet_ice_agent_poll(agent);
    // The description, then the newest 32 of 40 candidates, then the end of gathering.
    ASSERT_EQ(out.signals.size(), 34u);
    EXPECT_EQ(out.signals[1].type, 3u);
    EXPECT_STREQ(out.signals[1].text, "a=candidate:8 1 UDP 1 10.0.0.1 5000 typ host");
    EXPECT_EQ(out.signals[33].type, 5u);
    for (size_t i = 0; i < out.signals.size(); ++i) {
        EXPECT_EQ(out.signals[i].reserved, 255);
        EXPECT_EQ(out.signals[i].flag, 0);
        EXPECT_EQ(out.threads[i], std::this_thread::get_id());
    }
}

TEST_F(DnetIceAgentTest, ReceiveRingKeepsTheNewest256AndCutsLongReads) {
    ASSERT_NE(make(true, false, false), nullptr);
    ScriptedBackend* b = backend();
    uint8_t buf[3000] = {};
    EXPECT_EQ(dnet_ice_agent_send(agent, buf, 10), -1);  // not connected yet
    std::thread library([b, &buf] {
        for (int i = 0; i < 300; ++i) {
            // The index is stored high byte first, so 299 becomes 1, 43 and the reading loop can
            // rebuild it as 1 * 256 + 43.
            uint8_t d[4] = {static_cast<uint8_t>(i >> 8), static_cast<uint8_t>(i), 0, 0};
            b->cb.on_datagram(d, 4, b->user);
        }
        // Neither the 3000-byte nor the empty datagram takes a slot: the drop count stays at 300 -
        // 256 = 44, and the reads below find nothing after datagram 299.
        b->cb.on_datagram(buf, 3000, b->user);
        b->cb.on_datagram(buf, 0, b->user);
        b->cb.on_state(4, b->user);
    });
    library.join();
    EXPECT_EQ(dnet_ice_agent_recv_drops(agent), 44u);
    EXPECT_EQ(dnet_ice_agent_send(agent, buf, 10), 10);
    uint8_t got[16];
    int len = 0;
    for (int i = 44; i < 300; ++i) {
        ASSERT_EQ(dnet_ice_agent_recv(agent, got, sizeof got, &len), 0);
        ASSERT_EQ(len, 4);
        ASSERT_EQ(got[0] * 256 + got[1], i);
    }
    EXPECT_EQ(dnet_ice_agent_recv(agent, got, sizeof got, &len), -1);

    std::vector<uint8_t> big(1500, 0x5A);
    b->cb.on_datagram(big.data(), 1500, b->user);
    std::vector<uint8_t> small(1000);
    uint64_t at = 0;
    // The read is cut to the 1000 bytes offered and the other 500 are discarded with the datagram,
    // so the next read finds the ring empty.
    ASSERT_EQ(dnet_ice_agent_recv_at(agent, small.data(), 1000, &len, &at), 0);
    EXPECT_EQ(len, 1000);
    EXPECT_GT(at, 0u);
    EXPECT_EQ(dnet_ice_agent_recv(agent, got, sizeof got, &len), -1);
}

TEST_F(DnetIceAgentTest, RemoteCandidatesFromPrivateAddressesOnly) {
    struct Case {
        std::vector<const char*> addresses;
        int only_private;
    };
    const Case cases[] = {
        {{}, 0},
        {{"192.168.1.5", "10.1.2.3"}, 1},
        {{"192.168.1.5", "100.64.0.1"}, 0},
        {{"172.16.0.1", "172.31.255.255", "169.254.1.1", "127.0.0.1"}, 1},
        {{"172.32.0.1"}, 0},
        {{"fe80::1"}, 1},
        {{"256.1.1.1"}, 1},
    };
    for (const Case& c : cases) {
        ASSERT_NE(make(true, false, false), nullptr);
        for (const char* addr : c.addresses) {
            const std::string line = std::string("a=candidate:1 1 UDP 2015 ") + addr + " 5000 typ host";
            DNetIceSignal s = signal(4, line.c_str());
            dnet_ice_agent_push_signal(agent, &s);
        }
        EXPECT_EQ(dnet_ice_agent_remote_only_private(agent), c.only_private)
            << (c.addresses.empty() ? "none" : c.addresses.back());
        dnet_ice_agent_destroy(agent);
        // The last round leaves no agent, so TearDown must find null here.
        agent = nullptr;
    }
}

TEST_F(DnetIceAgentTest, SelectedPathType) {
    struct Case {
        const char* local;
        const char* remote;
        const char* path;
    };
    // A relay candidate decides the type, and otherwise a reflexive one on either side does: host
    // with srflx gives "srflx". The last row has a remote line without a type, and the local srflx
    // still counts.
    const Case cases[] = {
        {"", "", "unknown"},
        {"a=candidate:1 1 UDP 1 203.0.113.7 6000 typ relay", "a=candidate:1 1 UDP 1 10.0.0.2 5000 typ host", "relay"},
        {"a=candidate:1 1 UDP 1 10.0.0.1 5000 typ host", "a=candidate:1 1 UDP 1 198.51.100.2 7000 typ srflx",
         "srflx"},
        {"a=candidate:1 1 UDP 1 10.0.0.1 5000 typ host", "a=candidate:1 1 UDP 1 10.0.0.2 5000 typ prflx", "prflx"},
        {"a=candidate:1 1 UDP 1 10.0.0.1 5000 typ srflx", "a=candidate:1 1 UDP 1 10.0.0.2 5000", "srflx"},
    };
    ASSERT_NE(make(true, false, false), nullptr);
    for (const Case& c : cases) {
        backend()->selected_local = c.local;
        backend()->selected_remote = c.remote;
        // Starting from "x" shows that the call really writes empty strings when there is no pair,
        // rather than leaving the buffers alone.
        char type[16] = "x", local[64] = "x", remote[64] = "x";
        dnet_ice_agent_selected_info(agent, type, sizeof type, local, sizeof local, remote, sizeof remote);
        EXPECT_STREQ(type, c.path) << c.local;
        EXPECT_STREQ(local, *c.local ? "10.0.0.1:5000" : "");
        EXPECT_STREQ(remote, *c.local ? "203.0.113.9:6000" : "");
    }
    char type[16] = "x";
    // Without an agent the type is empty, not "unknown", and null outputs of size 0 are accepted.
    dnet_ice_agent_selected_info(nullptr, type, sizeof type, nullptr, 0, nullptr, 0);
    EXPECT_STREQ(type, "");
}

TEST_F(DnetIceAgentTest, FrozenAgentIgnoresRemoteSignals) {
    ASSERT_NE(make(true, false, false), nullptr);
    dnet_ice_agent_freeze(agent);
    DNetIceSignal d = signal(2, "v=0\n");
    DNetIceSignal c = signal(4, "a=candidate:1 1 UDP 1 10.0.0.2 5000 typ host");
    // Freezing comes before both signals, so neither the description nor the candidate may reach
    // the backend.
    dnet_ice_agent_push_signal(agent, &d);
    dnet_ice_agent_push_signal(agent, &c);
    EXPECT_TRUE(backend()->remote_descriptions.empty());
    EXPECT_TRUE(backend()->remote_candidates.empty());
    EXPECT_STREQ(dnet_ice_state_name(4), "completed");
    EXPECT_STREQ(dnet_ice_state_name(9), "unknown");
}

}  // namespace
