/*
 * Exercises the round-trip probe over real UDP sockets on loopback. A Probe is the side under
 * test, and a Raw socket plays the far end with hand-written text. Pumping the probe handles what
 * is queued on its socket, so a test sends first, then pumps, then reads the answers. Where ages
 * or rate windows matter, a DnetTestClock stands still until the test moves it. Probes bind the
 * fixed port 40100 by default, so each test needs that port to itself.
 */
#include "net/lobby/dnet_rtt_probe.h"

#include <atomic>
#include <cstring>
#include <string>
#include <thread>

#include <gtest/gtest.h>

#include "net/dnet_os.h"
#include "net/dnet_test_clock.h"

namespace {

// Must stay equal to the port in Probe's default bind text, or Raw sends to a port where no probe
// listens.
constexpr uint16_t kProbePort = 40100;

// A plain UDP socket playing the far end.
struct Raw {
    DNetSocket s = DNET_SOCKET_INVALID;
    // Port 0 lets the system pick a free port. The host matters because it becomes the source
    // address that the probe sees, which the rate limit test varies.
    explicit Raw(const char* host = "127.0.0.1", uint16_t port = 0) {
        s = dnet_os_socket_create_dgram();
        DNetSockAddr a{};
        dnet_os_resolve_sockaddr(host, port, &a);
        EXPECT_EQ(dnet_os_bind(s, &a), 0);
    }
    ~Raw() { dnet_os_socket_destroy(&s); }
    // A failed ASSERT leaves only this function; the calling test carries on.
    void send(const std::string& text, uint16_t port = kProbePort) const {
        DNetSockAddr to{};
        dnet_os_resolve_sockaddr("127.0.0.1", port, &to);
        ASSERT_EQ(dnet_os_sendto(s, text.data(), int(text.size()), &to), int(text.size()));
    }
    // The next datagram within a short wait, or "<none>". Loopback delivers
    // during the sender's call, so an answer is queued before pump returns.
    std::string next() const {
        if (dnet_os_poll_recv(s, 200) != 1) return "<none>";
        char buf[512];
        const int n = dnet_os_recvfrom(s, buf, sizeof buf, nullptr, nullptr);
        return n < 0 ? "<error>" : std::string(buf, size_t(n));
    }
    // Counts until 200 ms pass without a datagram, so every call costs at least that long.
    int drain() const {
        int n = 0;
        while (next() != "<none>") ++n;
        return n;
    }
};

struct Probe {
    DNetRttProbe* p = nullptr;
    explicit Probe(const char* bind = "127.0.0.1:40100") { EXPECT_EQ(dnet_rtt_probe_open(&p, bind), 0); }
    ~Probe() { dnet_rtt_probe_close(&p); }
};

TEST(DnetRttProbe, AnswersPingsAndLearnsItsPeer) {
    Probe probe;
    Raw far;
    EXPECT_EQ(dnet_rtt_probe_peer_known(probe.p), 0);
    EXPECT_EQ(dnet_rtt_probe_ping(probe.p), -1);  // no peer yet

    // A ping echoing 250 characters is not answered but still teaches the peer.
    far.send("DNETDJ1\nPING\n" + std::string(250, '7') + "\n");
    EXPECT_EQ(dnet_rtt_probe_pump(probe.p, nullptr), 0);
    EXPECT_EQ(far.next(), "<none>");
    EXPECT_EQ(dnet_rtt_probe_peer_known(probe.p), 1);

    // Only the first two are answered: a missing number is echoed as 0, and CR LF input gets a
    // plain LF reply. Another header, an unknown verb and a bare header are ignored. The pump
    // still returns 0, because that result reports PONGs, not answered pings.
    far.send("DNETDJ1\nPING\n");
    far.send("DNETDJ1\r\nPING\r\n123\r\n");
    far.send("DNETDJ2\nPING\n5\n");
    far.send("DNETDJ1\nHELLO\n5\n");
    far.send("DNETDJ1");
    EXPECT_EQ(dnet_rtt_probe_pump(probe.p, nullptr), 0);
    EXPECT_EQ(far.next(), "DNETDJ1\nPONG\n0\n");
    EXPECT_EQ(far.next(), "DNETDJ1\nPONG\n123\n");
    EXPECT_EQ(far.next(), "<none>");

    // The learned peer is pinged with the sender's clock.
    DnetTestClock clock;
    clock.now = 4242;
    uint64_t sent = 0;
    ASSERT_EQ(dnet_rtt_probe_ping_ts(probe.p, &sent), 0);
    EXPECT_EQ(sent, 4242u);
    EXPECT_EQ(far.next(), "DNETDJ1\nPING\n4242\n");
}

TEST(DnetRttProbe, PongGivesTheRoundTripCappedAndNeverFromTheFuture) {
    DnetTestClock clock;
    clock.now = 100000;
    Probe probe;
    Raw far;
    // 77 is a marker: a PONG stamped 100001 at time 100000 lies 1 ms ahead, so it must leave rtt
    // alone. The echoed stamp is handed out all the same.
    uint32_t rtt = 77;
    uint64_t echoed = 0;
    far.send("DNETDJ1\nPONG\n100001\n");
    EXPECT_EQ(dnet_rtt_probe_pump_ex(probe.p, &rtt, &echoed), 0);
    EXPECT_EQ(echoed, 100001u);
    EXPECT_EQ(rtt, 77u);

    far.send("DNETDJ1\nPONG\n10000\n");  // 90 s old
    far.send("DNETDJ1\nPONG\n99960\n");
    // The pump stops at the first usable PONG, here 100000 - 10000 = 90000 ms, which is capped to
    // 60000. The next call finds 100000 - 99960 = 40.
    EXPECT_EQ(dnet_rtt_probe_pump(probe.p, &rtt), 1);
    EXPECT_EQ(rtt, 60000u);
    // The second PONG waited for the next call.
    EXPECT_EQ(dnet_rtt_probe_pump_ex(probe.p, &rtt, &echoed), 1);
    EXPECT_EQ(rtt, 40u);
    EXPECT_EQ(echoed, 99960u);
    far.send("DNETDJ1\nPONG\n12x\n");
    EXPECT_EQ(dnet_rtt_probe_pump(probe.p, &rtt), 0);
}

TEST(DnetRttProbe, PeerTextsAndBindTexts) {
    Probe probe;
    EXPECT_EQ(dnet_rtt_probe_set_peer(probe.p, "127.0.0.1:9"), 0);
    EXPECT_EQ(dnet_rtt_probe_peer_known(probe.p), 1);
    // A refused text does not keep the old peer: after this failure none is known.
    EXPECT_EQ(dnet_rtt_probe_set_peer(probe.p, "127.0.0.1:0"), -1);
    EXPECT_EQ(dnet_rtt_probe_peer_known(probe.p), 0);
    EXPECT_EQ(dnet_rtt_probe_set_peer(probe.p, "127.0.0.1"), -1);
    EXPECT_EQ(dnet_rtt_probe_set_peer(probe.p, "127.0.0.1:9"), 0);
    EXPECT_EQ(dnet_rtt_probe_set_peer(probe.p, ""), 0);
    EXPECT_EQ(dnet_rtt_probe_peer_known(probe.p), 0);

    DNetRttProbe* other = nullptr;
    // A probe needs a definite port, so 0 is refused and the pointer stays null. The host may be
    // left out, as the next open shows; it uses 40101 because this test's probe already holds
    // 40100.
    EXPECT_EQ(dnet_rtt_probe_open(&other, "127.0.0.1:0"), -1);
    EXPECT_EQ(other, nullptr);
    EXPECT_EQ(dnet_rtt_probe_open(&other, ":40101"), 0);
    dnet_rtt_probe_close(&other);
    EXPECT_EQ(dnet_rtt_probe_pump(nullptr, nullptr), -1);
}

TEST(DnetRttProbe, OnceMeasuresAgainstALiveProbe) {
    Probe server;
    std::atomic<bool> stop{false};
    // dnet_rtt_probe_once blocks this thread until an answer or the timeout, so the server has to
    // be pumped from another one. No test clock is installed here.
    std::thread pumper([&] {
        while (!stop.load()) {
            dnet_rtt_probe_pump(server.p, nullptr);
            dnet_os_sleep_micros(1000);
        }
    });
    // Starts above the 5000 limit, so a call that never wrote the result would fail the check
    // below.
    uint32_t rtt = 99999;
    EXPECT_EQ(dnet_rtt_probe_once("127.0.0.1:40100", 5000, &rtt), 1);
    EXPECT_LE(rtt, 5000u);
    // The flag must be set before the join or the join never returns, and the join must come
    // before server is closed at the end of the scope. The checks above are EXPECTs because a
    // fatal one would return past the join, and destroying a running std::thread ends the process.
    stop = true;
    pumper.join();
    // Nobody answers on another port.
    EXPECT_EQ(dnet_rtt_probe_once("127.0.0.1:40109", 0, &rtt), 0);
    EXPECT_EQ(dnet_rtt_probe_once("127.0.0.1:0", 10, &rtt), 0);
}

TEST(DnetRttProbe, AnswersAreRateLimitedPerSourceAndOverall) {
    DnetTestClock clock;
    Probe probe;
    Raw far;
    // With the clock standing still all 50 pings fall into one window, and one source gets 10
    // answers from it.
    for (int i = 0; i < 50; ++i) far.send("DNETDJ1\nPING\n" + std::to_string(i) + "\n");
    EXPECT_EQ(dnet_rtt_probe_pump(probe.p, nullptr), 0);
    EXPECT_EQ(far.drain(), 10);

    // A new second: answers again.
    clock.now += 1000;
    far.send("DNETDJ1\nPING\n1\n");
    EXPECT_EQ(dnet_rtt_probe_pump(probe.p, nullptr), 0);
    EXPECT_EQ(far.drain(), 1);

    // Twelve sources of ten pings each within one second: 100 answers in all.
    clock.now += 1000;
    int answered = 0;
    for (int src = 2; src < 14; ++src) {
        const std::string host = "127.0.0." + std::to_string(src);
        Raw s(host.c_str());
        for (int i = 0; i < 10; ++i) s.send("DNETDJ1\nPING\n1\n");
        // Pumped and drained inside the loop, while the source's socket is still open to receive
        // its answers. No source goes over its own limit of 10, so the cut from 120 pings to 100
        // answers comes from the overall limit.
        EXPECT_EQ(dnet_rtt_probe_pump(probe.p, nullptr), 0);
        answered += s.drain();
    }
    EXPECT_EQ(answered, 100);
}

}  // namespace
