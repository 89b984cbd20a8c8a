/*
 * Checks how a transport learns its peer, how a hub learns and relays for several guests, and how
 * simulated latency holds datagrams back. The LAN tests use real UDP sockets on loopback, so they
 * wait with a bound for each datagram, and the ICE hub test uses in-memory queues. A hub does its
 * learning and relaying inside the receive call, so a test has to receive on the hub before it
 * looks at a guest's socket.
 */
#include "net/dnet_transport.h"

#include <arpa/inet.h>

#include <cstdlib>
#include <cstring>
#include <deque>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "net/dnet_test_clock.h"

namespace {

// The session id of the hub tests; SID + 1 serves as a foreign session.
constexpr uint32_t SID = 9;

// A plain UDP socket on 127.0.0.1:port playing a peer.
struct Peer {
    DNetSocket s = DNET_SOCKET_INVALID;
    DNetSockAddr addr{};
    explicit Peer(uint16_t port) {
        s = dnet_os_socket_create_dgram();
        dnet_os_resolve_sockaddr("127.0.0.1", port, &addr);
        // EXPECT and not ASSERT, because ASSERT returns from the function and cannot be used in a
        // constructor.
        EXPECT_EQ(dnet_os_bind(s, &addr), 0);
    }
    ~Peer() { dnet_os_socket_destroy(&s); }
    void send_to(uint16_t port, const uint8_t* d, int n) const {
        DNetSockAddr to{};
        dnet_os_resolve_sockaddr("127.0.0.1", port, &to);
        ASSERT_EQ(dnet_os_sendto(s, d, n, &to), n);
    }
    // Waits (bounded) for one datagram; its length or -1.
    int wait(uint8_t* buf, int cap, int timeout_ms = 5000) const {
        // Polls first, so that a missing datagram ends in -1 after the timeout.
        if (dnet_os_poll_recv(s, timeout_ms) != 1) return -1;
        return dnet_os_recvfrom(s, buf, cap, nullptr, nullptr);
    }
    // Looks at the socket for 50 ms. Datagrams that were already queued would count as noise, so a
    // test must read the expected ones with wait() first.
    bool quiet() const { return dnet_os_poll_recv(s, 50) == 0; }
};

// Receives from the transport until a datagram arrives (bounded).
int recv_one(DNetTransport* t, uint8_t* buf, int cap) {
    for (int i = 0; i < 5000; ++i) {
        const int n = dnet_transport_recv(t, buf, cap);
        // 0 means that nothing was delivered yet, also when a datagram was read and discarded, so
        // the loop goes on. A length or an error ends it at once. 5000 rounds of 1 ms give a limit
        // of about five seconds.
        if (n != 0) return n;
        dnet_os_poll_recv(t->socket, 1);
    }
    return 0;
}

TEST(DnetTransport, LearningPeerIsKeptOnceAccepted) {
    DNetTransport t;
    dnet_transport_init(&t);
    ASSERT_EQ(dnet_transport_start_lan(&t, "127.0.0.1:7801", ""), 0);
    Peer a(7802), b(7803);
    uint8_t buf[64];
    const uint8_t one[] = {1}, two[] = {2};
    // Before a peer is accepted any sender is delivered. b comes first and a second, so the
    // pending peer is a when it is accepted.
    b.send_to(7801, two, 1);
    ASSERT_EQ(recv_one(&t, buf, sizeof buf), 1);
    a.send_to(7801, one, 1);
    ASSERT_EQ(recv_one(&t, buf, sizeof buf), 1);
    EXPECT_EQ(buf[0], 1);
    ASSERT_TRUE(t.pending_valid);
    dnet_transport_accept_pending_peer(&t);
    ASSERT_TRUE(t.peer_set);
    // b sends before a, so receiving a's byte shows that b's was dropped and not merely late.
    b.send_to(7801, two, 1);
    a.send_to(7801, one, 1);
    ASSERT_EQ(recv_one(&t, buf, sizeof buf), 1);
    EXPECT_EQ(buf[0], 1) << "the other sender's datagram must be discarded";
    EXPECT_EQ(dnet_transport_send(&t, two, 1), 1);
    EXPECT_EQ(a.wait(buf, sizeof buf), 1);
    dnet_transport_shutdown(&t);
    EXPECT_EQ(dnet_transport_send(&t, two, 1), -1);
}

TEST(DnetTransport, StartRefusesBadTextsAndBusyPorts) {
    DNetTransport t, u;
    dnet_transport_init(&t);
    dnet_transport_init(&u);
    // The first address has no port and the second call names peer port 0. After both refusals the
    // transport must be as good as new: no mode, no open socket.
    EXPECT_EQ(dnet_transport_start_lan(&t, "127.0.0.1", ""), -1);
    EXPECT_EQ(dnet_transport_start_lan(&t, "127.0.0.1:7810", "127.0.0.1:0"), -1);
    EXPECT_EQ(t.mode, DNET_TRANSPORT_NONE);
    EXPECT_FALSE(dnet_os_socket_valid(t.socket));
    ASSERT_EQ(dnet_transport_start_lan(&t, "127.0.0.1:7810", "127.0.0.1:7811"), 0);
    // t still holds port 7810, so the hub cannot bind it.
    EXPECT_EQ(dnet_transport_start_lan_hub(&u, "127.0.0.1:7810"), -1);
    dnet_transport_shutdown(&t);
    EXPECT_EQ(dnet_transport_recv(&t, nullptr, 0), -1);
}

struct HubFixture : testing::Test {
    uint8_t key[DNET_MATCH_KEY_BYTES] = {7, 7, 7};
    DNetTransport hub;
    void SetUp() override {
        dnet_transport_init(&hub);
        // The key and session id are given before the start, so they are in place for the first
        // datagram read.
        dnet_transport_set_auth(&hub, DNET_PROTOCOL_KEY, SID, key);
        ASSERT_EQ(dnet_transport_start_lan_hub(&hub, "127.0.0.1:7820"), 0);
    }
    void TearDown() override { dnet_transport_shutdown(&hub); }
    // Appends the tag to the n bytes in `buf` and returns the new length. The buffer needs room
    // for DNET_PROTO_MAX_TAGGED bytes. Without `with_key` the fixture's own key is used.
    int tagged(uint8_t* buf, int n, const uint8_t* with_key = nullptr) {
        return dnet_proto_tag_append(buf, n, DNET_PROTO_MAX_TAGGED, with_key ? with_key : key);
    }
    void hub_gets(const Peer& from, const uint8_t* d, int n) {
        from.send_to(7820, d, n);
        uint8_t buf[DNET_PROTO_MAX_TAGGED];
        // The hub hands over each datagram in full, even one it refuses to relay, so the length
        // must be n in every case.
        ASSERT_EQ(recv_one(&hub, buf, sizeof buf), n);
    }
};

TEST_F(HubFixture, LearnsAndRelaysOnlyCheckedDatagrams) {
    Peer g1(7821), g2(7822), stranger(7823);
    uint8_t d[DNET_PROTO_MAX_TAGGED], got[DNET_PROTO_MAX_TAGGED];
    // `d` is passed as a pointer, and tagged() has filled the buffer before hub_gets runs, so the
    // order of the arguments does not matter.
    hub_gets(g1, d, tagged(d, dnet_proto_encode_ready(d, sizeof d, DNET_PROTOCOL_KEY, SID, 1)));
    hub_gets(g2, d, tagged(d, dnet_proto_encode_ready(d, sizeof d, DNET_PROTOCOL_KEY, SID, 2)));
    EXPECT_TRUE(hub.slot_known[1] && hub.slot_known[2]);
    // g1's own READY came when no other guest was known, so the first thing in g1's queue is g2's,
    // 34 bytes with its tag.
    EXPECT_EQ(g1.wait(got, sizeof got), 34) << "g2's READY is relayed to g1";

    // START and DELAY_SYNC are relayed but teach no address.
    const int start = tagged(d, dnet_proto_encode_start(d, sizeof d, DNET_PROTOCOL_KEY, SID, 0));
    hub_gets(stranger, d, start);
    EXPECT_EQ(g1.wait(got, sizeof got), start);
    EXPECT_EQ(g2.wait(got, sizeof got), start);
    EXPECT_FALSE(hub.slot_known[0]);

    // Too short, bad tag, another key or another session: delivered to the
    // session (which drops them) but neither learned nor relayed.
    const uint8_t other_key[DNET_MATCH_KEY_BYTES] = {8};
    const uint8_t short13[13] = {0x54, 0x45, 0x4E, 0x44, 2, 0, 9, 0, 0, 0, 3};
    hub_gets(stranger, short13, 13);
    // The refused messages name different seats, 3 for the bad tag, 4 for the other key and 5 for
    // the other session, so a failure in the loop below points to the check that let one through.
    int n = tagged(d, dnet_proto_encode_ready(d, sizeof d, DNET_PROTOCOL_KEY, SID, 3));
    // One flipped bit in the last byte spoils the tag and leaves the message itself intact.
    d[n - 1] ^= 1;
    hub_gets(stranger, d, n);
    hub_gets(stranger, d, tagged(d, dnet_proto_encode_ready(d, sizeof d, DNET_PROTOCOL_KEY, SID, 4), other_key));
    hub_gets(stranger, d, tagged(d, dnet_proto_encode_ready(d, sizeof d, DNET_PROTOCOL_KEY, SID + 1, 5)));
    for (int s = 3; s < 8; ++s) EXPECT_FALSE(hub.slot_known[s]) << s;
    EXPECT_TRUE(g1.quiet());
    EXPECT_TRUE(g2.quiet());
    // A known seat's address is not taken over by another sender.
    hub_gets(stranger, d, tagged(d, dnet_proto_encode_ready(d, sizeof d, DNET_PROTOCOL_KEY, SID, 1)));
    // sin_port is in network byte order, hence ntohs.
    EXPECT_EQ(ntohs(hub.slot_addr[1].sin_port), 7821);
    EXPECT_EQ(g2.wait(got, sizeof got), 34) << "the takeover attempt is still relayed";
    // g1 receives it as well, although the message names g1's own seat.
    EXPECT_EQ(g1.wait(got, sizeof got), 34);

    // After its BYE the seat's address may be learned again.
    hub_gets(g1, d, tagged(d, dnet_proto_encode_bye(d, sizeof d, DNET_PROTOCOL_KEY, SID, 1)));
    hub_gets(stranger, d, tagged(d, dnet_proto_encode_ready(d, sizeof d, DNET_PROTOCOL_KEY, SID, 1)));
    EXPECT_EQ(ntohs(hub.slot_addr[1].sin_port), 7823);

    // The hub's own sends reach every known guest.
    const uint8_t hello[] = {9};
    EXPECT_EQ(dnet_transport_send(&hub, hello, 1), 1);
    EXPECT_GT(stranger.wait(got, sizeof got), 0);
}

// In-memory agents for the ICE hub: each holds the datagrams it will deliver
// and records what the hub sends through it.
struct FakeAgent {
    std::deque<std::vector<uint8_t>> inbox;
    std::vector<std::vector<uint8_t>> sent;
};
int fake_send(void* ctx, const uint8_t* d, int n) {
    // Copies the bytes, because the hub may reuse its buffer for the next datagram.
    static_cast<FakeAgent*>(ctx)->sent.emplace_back(d, d + n);
    return n;
}
int fake_recv(void* ctx, uint8_t* buf, int cap, int* out) {
    auto* a = static_cast<FakeAgent*>(ctx);
    // -1 means an empty queue. Otherwise the result is 0 and the length goes to `out`, cut to
    // `cap`.
    if (a->inbox.empty()) return -1;
    const std::vector<uint8_t> d = a->inbox.front();
    a->inbox.pop_front();
    *out = std::min<int>(cap, static_cast<int>(d.size()));
    std::memcpy(buf, d.data(), static_cast<size_t>(*out));
    return 0;
}

TEST(DnetTransport, IceHubAlternatesFairlyAndRelays) {
    FakeAgent a2, a5;
    for (uint8_t i = 0; i < 3; ++i) {
        // The first byte names the agent and the position: 20, 21, 22 from a2 and 50, 51, 52 from
        // a5.
        a2.inbox.push_back(std::vector<uint8_t>(20, static_cast<uint8_t>(20 + i)));
        a5.inbox.push_back(std::vector<uint8_t>(20, static_cast<uint8_t>(50 + i)));
    }
    a2.inbox.push_front(std::vector<uint8_t>(13, 0));  // too short: skipped
    void* agents[8] = {nullptr, nullptr, &a2, nullptr, nullptr, &a5, nullptr, nullptr};
    DNetTransport t;
    dnet_transport_init(&t);
    // A hub without a single agent is refused.
    void* none[8] = {};
    EXPECT_EQ(dnet_transport_start_ice_hub(&t, fake_send, fake_recv, none), -1);
    ASSERT_EQ(dnet_transport_start_ice_hub(&t, fake_send, fake_recv, agents), 0);
    uint8_t buf[64];
    std::vector<int> order;
    // Ends at the first result that is not positive. The 13-byte datagram at the front must
    // therefore be passed over within one call, or the loop would stop before the first real one.
    for (int n; (n = dnet_transport_recv(&t, buf, sizeof buf)) > 0;) order.push_back(buf[0]);
    EXPECT_EQ(order, (std::vector<int>{20, 50, 21, 51, 22, 52}));
    // Each agent was sent just what the other delivered. Three and not four for a5 shows that the
    // short datagram was not relayed either.
    ASSERT_EQ(a5.sent.size(), 3u);
    EXPECT_EQ(a5.sent[0][0], 20);
    ASSERT_EQ(a2.sent.size(), 3u);
    EXPECT_EQ(a2.sent[2][0], 52);
    // The result is the length of the datagram, not the number of agents it went to.
    EXPECT_EQ(dnet_transport_send(&t, buf, 20), 20);
    EXPECT_EQ(a2.sent.size(), 4u);
    EXPECT_EQ(a5.sent.size(), 4u);
    dnet_transport_shutdown(&t);
}

TEST(DnetTransport, SimulatedLatencyHoldsReceivedDatagrams) {
    DnetTestClock clock;
    setenv("DNET_SIM_LATENCY_MS", "40", 1);
    DNetTransport t;
    dnet_transport_init(&t);
    ASSERT_EQ(dnet_transport_start_lan(&t, "127.0.0.1:7830", ""), 0);
    Peer p(7831);
    const uint8_t d[] = {42};
    p.send_to(7830, d, 1);
    // The test clock does not move the network, so this waits in real time until the datagram has
    // reached the socket.
    ASSERT_EQ(dnet_os_poll_recv(t.socket, 5000), 1);
    uint8_t buf[16];
    testing::internal::CaptureStderr();
    EXPECT_EQ(dnet_transport_recv(&t, buf, sizeof buf), 0) << "read and held at t";
    // The simulator announces itself during the first receive, so the variable stays set until
    // that call is done.
    unsetenv("DNET_SIM_LATENCY_MS");
    EXPECT_NE(testing::internal::GetCapturedStderr().find("*** LINK SIMULATOR ENGAGED *** +40ms recv delay"),
              std::string::npos);
    // The datagram was read at 1000. It is still held at 1039 and comes out at 1040, when the full
    // 40 ms have passed.
    clock.now += 39;
    EXPECT_EQ(dnet_transport_recv(&t, buf, sizeof buf), 0);
    clock.now += 1;
    EXPECT_EQ(dnet_transport_recv(&t, buf, sizeof buf), 1);
    EXPECT_EQ(buf[0], 42);
    EXPECT_TRUE(t.pending_valid) << "a held datagram still names its sender";
    testing::internal::CaptureStderr();
    dnet_transport_shutdown(&t);
    EXPECT_NE(testing::internal::GetCapturedStderr().find("link simulator released"), std::string::npos);
}

}  // namespace
