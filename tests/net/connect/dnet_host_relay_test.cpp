// The host port and the relay on 127.0.0.1: STUN over the game socket
// against a responder, the test overrides, a busy port, the probe and its
// rate limit, and the lobby messages of both roles. The clock is driven by
// hand where intervals matter.
#include "net/connect/dnet_host_relay.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <string>
#include <vector>

#include "net/dnet_os.h"
#include "net/dnet_test_clock.h"

namespace {

// Plain UDP peer for the tests. The constructor binds it, with port 0 letting the system choose,
// and the destructor closes it, so the port stays taken as long as the object lives.
struct Udp {
    DNetSocket s = DNET_SOCKET_INVALID;
    uint16_t port = 0;
    explicit Udp(uint16_t want = 0, const char* host = "127.0.0.1") {
        s = dnet_os_socket_create_dgram();
        DNetSockAddr a{};
        dnet_os_resolve_sockaddr(host, want, &a);
        dnet_os_bind(s, &a);
        // After a bind to port 0 only the socket knows its real port, so it is read back here; the
        // tests build their endpoint strings from it.
        socklen_t len = sizeof a;
        getsockname(static_cast<int>(s), reinterpret_cast<sockaddr*>(&a), &len);
        port = ntohs(a.sin_port);
        dnet_os_set_nonblocking(s);
    }
    ~Udp() { dnet_os_socket_destroy(&s); }
    void send_to(uint16_t to_port, const std::string& data) {
        DNetSockAddr to{};
        dnet_os_resolve_sockaddr("127.0.0.1", to_port, &to);
        dnet_os_sendto(s, data.data(), static_cast<int>(data.size()), &to);
    }
    // Every datagram that arrives within `ms` (bounded waits, for loaded machines).
    std::vector<std::string> receive(int ms = 300, DNetSockAddr* from = nullptr) {
        std::vector<std::string> got;
        // The first wait lasts up to `ms`, each later one 50 ms. Silence therefore costs the full
        // `ms`, while a burst ends 50 ms after its last datagram. `from` ends up with the sender
        // of the last one.
        while (dnet_os_poll_recv(s, ms) == 1) {
            char buf[2048];
            DNetSockAddr f{};
            int wb = 0;
            const int n = dnet_os_recvfrom(s, buf, sizeof buf, &f, &wb);
            if (n < 0) break;
            got.emplace_back(buf, static_cast<size_t>(n));
            if (from) *from = f;
            ms = 50;
        }
        return got;
    }
};

// Sets a variable for one scope. The destructor removes it and does not restore an earlier value.
// Only the name's pointer is kept, so it must outlive the guard, as the literals used here do.
struct EnvGuard {
    explicit EnvGuard(const char* name, const char* value) : name_(name) { setenv(name, value, 1); }
    ~EnvGuard() { unsetenv(name_); }
    const char* name_;
};

// STUN answer mapping 203.0.113.45:40000 for the request in `req`.
std::string stun_answer(const std::string& req) {
    // Header of a Binding success response: type 0x0101, length 12 for the single attribute, then
    // the magic cookie. The cast on 0xA4 is needed because 164 does not fit a signed char and
    // braces refuse to narrow it.
    std::string r = {0x01, 0x01, 0x00, 0x0C, 0x21, 0x12, static_cast<char>(0xA4), 0x42};
    // Bytes 8 to 19 of a request are its transaction ID. The answer has to repeat them, or the
    // client takes it for a reply to some other request.
    r += req.substr(8, 12);
    // XOR-MAPPED-ADDRESS with an 8-byte value: family 1 (IPv4), port 40000 ^ 0x2112 = 0xBD52, then
    // the address XORed with the cookie. With its 4-byte attribute header this makes 12 bytes, so
    // the whole answer is 8 + 12 + 12 = 32 bytes.
    const unsigned char attr[12] = {0x00, 0x20, 0x00, 0x08, 0, 1, 0xBD, 0x52, 0xEA, 0x12, 0xD5, 0x6F};
    r.append(reinterpret_cast<const char*>(attr), 12);
    return r;
}

// Stands in for the lobby connection. `send` gets the object back through the integer `user`, and
// each failure used up from `fail_next` returns -1 without recording the text, so `texts` holds
// accepted messages only.
struct Sent {
    std::vector<std::string> texts;
    int fail_next = 0;
    static int send(const char* json, uint64_t user) {
        auto* s = reinterpret_cast<Sent*>(user);
        if (s->fail_next > 0) {
            --s->fail_next;
            return -1;
        }
        s->texts.emplace_back(json);
        return 0;
    }
};

// Input of an active host with the router step allowed. The address of `sent` travels as an
// integer, so that object has to live as long as updates are made with this input.
DNetHostRelayInput host_input(Sent* sent, const std::string& stun, uint16_t port = 0) {
    DNetHostRelayInput in{};
    in.active = 1;
    in.is_host = 1;
    in.game_port = port;
    in.stun_server = stun.c_str();
    in.send = &Sent::send;
    in.user = reinterpret_cast<uint64_t>(sent);
    in.router_allowed = 1;
    return in;
}

TEST(DnetHostRelay, NoRouterRunsStunOverTheGameSocketAndAnnouncesOnce) {
    EnvGuard no_router("DNET_HOST_RELAY_NO_ROUTER", "1");
    Udp stun;
    const std::string server = "127.0.0.1:" + std::to_string(stun.port);
    Sent sent;
    // The relay's first announcement is refused, so the test passes only if a later update sends
    // it again.
    sent.fail_next = 1;
    DNetHostRelay* r = dnet_host_relay_create();
    const DNetHostRelayInput in = host_input(&sent, server);
    dnet_host_relay_update(r, &in);
    DNetHostRelayStatus st;
    dnet_host_relay_status(r, &st);
    EXPECT_EQ(st.role, 1u);
    EXPECT_STREQ(st.port.step, "stun");  // no SSDP or NAT-PMP step first
    EXPECT_EQ(st.port.port, 7777);       // port 0 takes the first of 7777..7808
    DNetSockAddr from{};
    // Waits up to 2 s of real time for the first request and keeps its source address, which shows
    // the socket the request left from and is where the answer goes.
    const std::vector<std::string> reqs = stun.receive(2000, &from);
    ASSERT_FALSE(reqs.empty());
    EXPECT_EQ(ntohs(from.sin_port), 7777);  // sent from the game socket itself
    dnet_os_sendto(stun.s, stun_answer(reqs[0]).data(), 32, &from);
    // No test clock is installed here, so real time passes: at most 200 rounds of 5 ms. The
    // updates have to read the STUN answer, try the send that fails and then repeat it.
    for (int i = 0; i < 200 && sent.texts.empty(); ++i) {
        dnet_os_sleep_micros(5000);
        dnet_host_relay_update(r, &in);
    }
    ASSERT_EQ(sent.texts.size(), 1u);  // the first send failed and was repeated
    EXPECT_EQ(sent.texts[0], "{\"op\":\"set_host_endpoint\",\"host_endpoint\":\"203.0.113.45:40000\"}");
    dnet_host_relay_status(r, &st);
    EXPECT_STREQ(st.port.method, "stun");
    EXPECT_STREQ(st.port.step, "done");
    EXPECT_STREQ(st.advertised_endpoint, "203.0.113.45:40000");
    EXPECT_STREQ(st.port.message,
                 "No UPnP or NAT-PMP router answered. Players reach you only if UDP port 7777 is forwarded to this "
                 "machine; otherwise the lobby server relays the match.");
    // Once the endpoint has been accepted, further updates with the same input must stay quiet.
    for (int i = 0; i < 5; ++i) dnet_host_relay_update(r, &in);
    EXPECT_EQ(sent.texts.size(), 1u);
    dnet_host_relay_destroy(&r);
    EXPECT_EQ(r, nullptr);
}

TEST(DnetHostRelay, SilentStunServerEndsWithoutAnEndpoint) {
    EnvGuard no_router("DNET_HOST_RELAY_NO_ROUTER", "1");
    DnetTestClock clock;
    Udp stun;
    const std::string server = "127.0.0.1:" + std::to_string(stun.port);
    Sent sent;
    DNetHostRelay* r = dnet_host_relay_create();
    const DNetHostRelayInput in = host_input(&sent, server);
    // Eight updates, 500 ms apart on the test clock, run from 0 to 3500 ms after the start. That
    // is enough for every retransmission and the final time-out without any real waiting.
    for (int i = 0; i < 8; ++i) {
        dnet_host_relay_update(r, &in);
        clock.now += 500;
    }
    DNetHostRelayStatus st;
    dnet_host_relay_status(r, &st);
    // `done` means the search has ended, not that it found something: the endpoint is empty here
    // and nothing goes to the lobby.
    EXPECT_EQ(st.port.done, 1u);
    EXPECT_STREQ(st.port.endpoint, "");
    EXPECT_STREQ(st.port.message,
                 "Could not find a public address for this machine: the lobby server will relay the match.");
    // The responder never read its socket during the loop, so the requests queued up there and can
    // be counted afterwards: three sends in all.
    EXPECT_EQ(stun.receive(300).size(), 3u);
    EXPECT_TRUE(sent.texts.empty());
    dnet_host_relay_destroy(&r);
}

TEST(DnetHostRelay, EnvironmentEndpointAndBusyPort) {
    DnetTestClock clock;
    Sent sent;
    {
        // The guard lives in its own block so that the override is gone before the busy-port part,
        // which would otherwise advertise this endpoint too.
        EnvGuard endpoint("DNET_HOST_RELAY_ENDPOINT", "198.51.100.4:7000");
        DNetHostRelay* r = dnet_host_relay_create();
        const DNetHostRelayInput in = host_input(&sent, "127.0.0.1:9");
        dnet_host_relay_update(r, &in);
        DNetHostRelayStatus st;
        dnet_host_relay_status(r, &st);
        EXPECT_STREQ(st.port.method, "env");
        EXPECT_STREQ(st.port.message, "Advertising DNET_HOST_RELAY_ENDPOINT (test override).");
        // With the override a single update is enough to announce, as there is no answer to wait
        // for.
        ASSERT_EQ(sent.texts.size(), 1u);
        EXPECT_EQ(sent.texts[0], "{\"op\":\"set_host_endpoint\",\"host_endpoint\":\"198.51.100.4:7000\"}");
        dnet_host_relay_destroy(&r);
    }
    EnvGuard no_router("DNET_HOST_RELAY_NO_ROUTER", "1");
    // Bound to all addresses rather than loopback, so the port is taken whichever local address
    // the host port asks for.
    Udp busy(0, "0.0.0.0");
    DNetHostRelay* r = dnet_host_relay_create();
    DNetHostRelayInput in = host_input(&sent, "127.0.0.1:9", busy.port);
    dnet_host_relay_update(r, &in);
    DNetHostRelayStatus st;
    dnet_host_relay_status(r, &st);
    EXPECT_EQ(std::string(st.port.message), "UDP port " + std::to_string(busy.port) + " is in use; retrying.");
    // Port 0 in the status means that no socket is bound yet.
    EXPECT_EQ(st.port.port, 0);
    // Frees the port, so from here on only the retry interval keeps the relay from binding it.
    dnet_os_socket_destroy(&busy.s);
    clock.now += 4999;
    dnet_host_relay_update(r, &in);
    dnet_host_relay_status(r, &st);
    EXPECT_EQ(st.port.port, 0);  // not before 5000 ms
    // 4999 + 1 = 5000 ms since the failed bind: the retry is due exactly at the interval, not
    // after it.
    clock.now += 1;
    dnet_host_relay_update(r, &in);
    dnet_host_relay_status(r, &st);
    EXPECT_EQ(st.port.port, busy.port);
    dnet_host_relay_destroy(&r);
}

TEST(DnetHostPort, AnswersProbesWithinTheRateLimit) {
    EnvGuard endpoint("DNET_HOST_RELAY_ENDPOINT", "198.51.100.4:7000");
    DNetHostPort* hp = nullptr;
    ASSERT_EQ(dnet_host_port_open(&hp, 0, nullptr, 0), 0);
    DNetHostPortStatus st;
    dnet_host_port_status(hp, &st);
    Udp guest;
    guest.send_to(st.port, "KAPLO_HOSTPROBE1 42");
    // The prefix with its blank has 17 characters, and 17 + 283 = 300. Of these four datagrams
    // only the first is a valid probe; the others are too long, empty after the blank, or carry
    // another prefix.
    guest.send_to(st.port, "KAPLO_HOSTPROBE1 " + std::string(283, 'x'));  // 300 bytes
    guest.send_to(st.port, "KAPLO_HOSTPROBE1 ");                          // nothing after the blank
    guest.send_to(st.port, "KAPLO_HOSTPROBE2 42");
    dnet_os_poll_recv(guest.s, 0);
    // Gives the datagrams time to reach the socket, since the port is pumped only once before the
    // answers are collected.
    dnet_os_sleep_micros(20000);
    dnet_host_port_pump(hp);
    std::vector<std::string> got = guest.receive();
    ASSERT_EQ(got.size(), 1u);
    // The answer is the prefix with _ACK, followed by the probe's own text, which lets a guest
    // match it to what it sent.
    EXPECT_EQ(got[0], "KAPLO_HOSTPROBE1_ACK 42");

    // 50 probes from one source within one second: 10 answers.
    DnetTestClock clock;
    // Five batches of ten, with the clock moved 100 ms after each. All pumps fall within 400 ms,
    // so the limit's one-second window cannot start afresh in between.
    for (int i = 0; i < 50; ++i) {
        guest.send_to(st.port, "KAPLO_HOSTPROBE1 " + std::to_string(i));
        if (i % 10 == 9) {
            dnet_os_sleep_micros(20000);
            dnet_host_port_pump(hp);
            clock.now += 100;
        }
    }
    EXPECT_EQ(guest.receive().size(), 10u);
    dnet_host_port_status(hp, &st);
    // One answer from the first round and ten from the burst; probes dropped by the limit are not
    // counted.
    EXPECT_EQ(st.probes_answered, 11u);
    dnet_host_port_release(&hp);
}

TEST(DnetHostRelay, GuestProbesReportsAndProbesAgain) {
    DnetTestClock clock;
    Udp silent;
    const std::string endpoint = "127.0.0.1:" + std::to_string(silent.port);
    Sent sent;
    DNetHostRelay* r = dnet_host_relay_create();
    // Zero initialisation leaves `is_host` at 0, which makes this relay a guest.
    DNetHostRelayInput in{};
    in.active = 1;
    in.host_endpoint = endpoint.c_str();
    in.send = &Sent::send;
    in.user = reinterpret_cast<uint64_t>(&sent);
    // The probe opens at the first update and sends from the next one: 6
    // sends 400 ms apart, then one more interval, "fail" 2.4 s after the first.
    for (int t = 0; t <= 3000 && sent.texts.empty(); t += 100) {
        dnet_host_relay_update(r, &in);
        // The clock stands still once the report is out, so `clock.now` is the exact time of the
        // report and can be checked below.
        if (sent.texts.empty()) clock.now += 100;
    }
    ASSERT_EQ(sent.texts.size(), 1u);
    EXPECT_EQ(sent.texts[0], "{\"op\":\"path_report\",\"path\":\"fail\"}");
    // The test clock starts at 1000. One step of 100 ms passes before the first send, then six
    // intervals of 400 ms make 2400.
    EXPECT_EQ(clock.now, 1000u + 100u + 2400u);
    EXPECT_EQ(silent.receive().size(), 6u);
    DNetHostRelayStatus st;
    dnet_host_relay_status(r, &st);
    EXPECT_STREQ(st.path, "fail");
    EXPECT_EQ(st.reports, 1u);
    EXPECT_EQ(st.probing, 0u);

    clock.now += 19999;
    dnet_host_relay_update(r, &in);
    dnet_host_relay_status(r, &st);
    EXPECT_EQ(st.probing, 0u);
    // 19999 + 1 = 20000 ms after the failure a new probe opens, although the endpoint has not
    // changed.
    clock.now += 1;
    dnet_host_relay_update(r, &in);
    dnet_host_relay_status(r, &st);
    EXPECT_EQ(st.probing, 1u);  // 20 s after "fail"

    // A reachable host: a host port answering probes on another endpoint,
    // taken up at once although a probe is open.
    EnvGuard env("DNET_HOST_RELAY_ENDPOINT", "198.51.100.4:7000");
    DNetHostPort* hp = nullptr;
    ASSERT_EQ(dnet_host_port_open(&hp, 0, nullptr, 0), 0);
    DNetHostPortStatus hs;
    dnet_host_port_status(hp, &hs);
    const std::string reachable = "127.0.0.1:" + std::to_string(hs.port);
    // A different endpoint in the input replaces the open probe. The input holds only a pointer,
    // so `reachable` has to stay alive during the loop.
    in.host_endpoint = reachable.c_str();
    // Relay and host port are pumped in turn, with 2 ms between them for loopback delivery. The
    // clock moves 400 ms only every 20 rounds, so a lost probe is sent again but an answer has
    // some 80 ms of real time to arrive before that.
    for (int i = 0; i < 400 && sent.texts.size() < 2; ++i) {
        dnet_host_relay_update(r, &in);
        dnet_os_sleep_micros(2000);
        dnet_host_port_pump(hp);
        dnet_os_sleep_micros(2000);
        if (i % 20 == 19) clock.now += 400;
    }
    ASSERT_EQ(sent.texts.size(), 2u);
    EXPECT_EQ(sent.texts[1], "{\"op\":\"path_report\",\"path\":\"direct\"}");
    dnet_host_relay_status(r, &st);
    EXPECT_STREQ(st.probed_endpoint, reachable.c_str());
    EXPECT_STREQ(st.path, "direct");
    // Clearing the path empties the reported result only; the relay itself stays in use until it
    // is destroyed below.
    dnet_host_relay_path_cleared(r);
    dnet_host_relay_status(r, &st);
    EXPECT_STREQ(st.path, "");
    dnet_host_port_release(&hp);
    dnet_host_relay_destroy(&r);
}

}  // namespace
