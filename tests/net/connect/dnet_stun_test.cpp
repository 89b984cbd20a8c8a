// STUN Binding responses built by hand, and discovery against a responder
// on 127.0.0.1 that answers, answers wrongly or stays silent.
#include "net/connect/dnet_stun.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <string>
#include <thread>
#include <vector>

#include "net/dnet_os.h"

namespace {

// Transaction ID the parser tests expect. The responder further down copies the ID of each request
// instead.
const uint8_t kTx[12] = {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12};

using Bytes = std::vector<uint8_t>;

// Appends in network byte order, as STUN wants for its 16-bit fields.
void put16(Bytes& b, uint16_t v) {
    b.push_back(static_cast<uint8_t>(v >> 8));
    b.push_back(static_cast<uint8_t>(v));
}

// Builds the 20-byte STUN header with a length of 0. The real length is known only once the
// attributes are in, so `finish` has to run after them.
Bytes header(const uint8_t tx[12], uint16_t type = 0x0101, uint32_t cookie = 0x2112A442u) {
    Bytes b;
    put16(b, type);
    put16(b, 0);
    for (int i = 3; i >= 0; --i) b.push_back(static_cast<uint8_t>(cookie >> (8 * i)));
    b.insert(b.end(), tx, tx + 12);
    return b;
}

// The length field counts what follows the 20-byte header. One attribute with an 8-byte value
// gives 4 + 8 = 12.
void finish(Bytes& b) {
    const size_t n = b.size() - 20;
    b[2] = static_cast<uint8_t>(n >> 8);
    b[3] = static_cast<uint8_t>(n);
}

// The length field holds the size without padding, while the value is filled up to a multiple of
// 4: "srv" has length 3 and takes 4 bytes. Testing the size of the whole buffer works because the
// header's 20 bytes are a multiple of 4 themselves.
void attr(Bytes& b, uint16_t type, const Bytes& value) {
    put16(b, type);
    put16(b, static_cast<uint16_t>(value.size()));
    b.insert(b.end(), value.begin(), value.end());
    while (b.size() % 4) b.push_back(0);
}

// 203.0.113.45:40000 as XOR-MAPPED-ADDRESS, worked out by hand:
// port 0x9C40 ^ 0x2112 = 0xBD52, address 0xCB00712D ^ 0x2112A442 = 0xEA12D56F.
const Bytes kXor203 = {0, 1, 0xBD, 0x52, 0xEA, 0x12, 0xD5, 0x6F};
// 198.51.100.7:1234 as MAPPED-ADDRESS.
const Bytes kPlain198 = {0, 1, 0x04, 0xD2, 198, 51, 100, 7};

// Encodes any address and port, in host order, as an XOR-MAPPED-ADDRESS value. The port is masked
// with the upper 16 bits of the cookie, the address with all 32.
Bytes xor_value(uint32_t addr, uint16_t port) {
    port ^= 0x2112;
    addr ^= 0x2112A442u;
    return {0, 1, static_cast<uint8_t>(port >> 8), static_cast<uint8_t>(port), static_cast<uint8_t>(addr >> 24),
            static_cast<uint8_t>(addr >> 16), static_cast<uint8_t>(addr >> 8), static_cast<uint8_t>(addr)};
}

// Header, attributes in the given order, then the length. The malformed cases below start from
// such a valid response and change single bytes.
Bytes response(const std::vector<std::pair<uint16_t, Bytes>>& attrs, const uint8_t tx[12] = kTx) {
    Bytes b = header(tx);
    for (const auto& a : attrs) attr(b, a.first, a.second);
    finish(b);
    return b;
}

TEST(DnetStunParse, ResponsesBuiltByHand) {
    const uint8_t other_tx[12] = {9, 9, 9, 9, 9, 9, 9, 9, 9, 9, 9, 9};
    Bytes bad_len = response({{0x0020, kXor203}});
    // Byte 3 is the low byte of the message length: it now says 16 while only 12 bytes follow.
    bad_len[3] += 4;  // attribute length beyond the datagram
    Bytes odd_len = response({{0x0020, kXor203}});
    // 12 - 2 = 10, which is no multiple of 4.
    odd_len[3] -= 2;
    Bytes overrun = response({{0x0020, kXor203}});
    // Bytes 20 and 21 hold the attribute's type, 22 and 23 its length. The length becomes 12 with
    // only 8 bytes left.
    overrun[23] = 12;  // value length past the end
    Bytes truncated_attr = header(kTx);
    put16(truncated_attr, 0x8022);
    put16(truncated_attr, 0);
    finish(truncated_attr);
    // Cuts the attribute header in half. The message length is set to 2 to agree with the
    // datagram, so that the cut header is what remains to be noticed.
    truncated_attr.resize(22);
    truncated_attr[3] = 2;
    // `result` is 0 for a usable address, 1 for a response to another transaction and -1 for
    // anything malformed or unusable. Address and port are in host order and are compared only
    // when the result is 0.
    struct Case {
        const char* name;
        Bytes data;
        int result;
        uint32_t addr;
        uint16_t port;
    };
    // An XOR-mapped address wins over a plain one in either order, and among equals the later
    // wins. Port 0, 0.x.x.x, multicast and broadcast are refused even in a well-formed message,
    // since no peer could be reached there.
    const std::vector<Case> cases = {
        {"xor only", response({{0x0020, kXor203}}), 0, 0xCB00712D, 40000},
        {"mapped only", response({{0x0001, kPlain198}}), 0, 0xC6336407, 1234},
        {"both, mapped first", response({{0x0001, kPlain198}, {0x0020, kXor203}}), 0, 0xCB00712D, 40000},
        {"both, xor first", response({{0x0020, kXor203}, {0x0001, kPlain198}}), 0, 0xCB00712D, 40000},
        {"unknown attributes skipped", response({{0x8022, {'s', 'r', 'v'}}, {0x0020, kXor203}}), 0, 0xCB00712D,
         40000},
        {"later value replaces", response({{0x0020, xor_value(0x01020304, 9)}, {0x0020, kXor203}}), 0, 0xCB00712D,
         40000},
        {"other transaction", response({{0x0020, kXor203}}, other_tx), 1, 0, 0},
        {"xor port 0", response({{0x0020, xor_value(0xCB00712D, 0)}}), -1, 0, 0},
        {"xor 0.x.x.x", response({{0x0020, xor_value(0x00010203, 5)}}), -1, 0, 0},
        {"xor 224.0.0.1", response({{0x0020, xor_value(0xE0000001, 5)}}), -1, 0, 0},
        {"mapped 255.255.255.255", response({{0x0001, {0, 1, 0, 5, 255, 255, 255, 255}}}), -1, 0, 0},
        {"family IPv6", response({{0x0020, {0, 2, 0xBD, 0x52, 0xEA, 0x12, 0xD5, 0x6F}}}), -1, 0, 0},
        {"reserved byte set", response({{0x0001, {1, 1, 0x04, 0xD2, 198, 51, 100, 7}}}), -1, 0, 0},
        {"value length 12", response({{0x0020, Bytes(12, 1)}}), -1, 0, 0},
        {"no attributes", response({}), -1, 0, 0},
        {"no address attribute", response({{0x8022, {'x'}}}), -1, 0, 0},
        {"attribute length not the rest", bad_len, -1, 0, 0},
        {"attribute length not a multiple of 4", odd_len, -1, 0, 0},
        {"value past the end", overrun, -1, 0, 0},
        {"attribute header cut", truncated_attr, -1, 0, 0},
        {"request type", [] { Bytes b = response({{0x0020, kXor203}}); b[0] = 0; return b; }(), -1, 0, 0},
        {"wrong cookie", [] { Bytes b = response({{0x0020, kXor203}}); b[4] = 0; return b; }(), -1, 0, 0},
        {"19 bytes", Bytes(19, 0), -1, 0, 0},
    };
    for (const Case& c : cases) {
        uint32_t addr = 0;
        uint16_t port = 0;
        EXPECT_EQ(dnet_stun_parse_binding_response_ex(c.data.data(), static_cast<int>(c.data.size()), kTx, &addr,
                                                      &port),
                  c.result)
            << c.name;
        if (c.result == 0) {
            EXPECT_EQ(addr, c.addr) << c.name;
            EXPECT_EQ(port, c.port) << c.name;
            uint32_t again = 0;
            // The variant without a port has to agree with the full one on every accepted message.
            EXPECT_EQ(dnet_stun_parse_binding_response(c.data.data(), static_cast<int>(c.data.size()), kTx, &again),
                      0);
            EXPECT_EQ(again, c.addr);
        }
    }
    uint32_t addr = 0;
    const Bytes ok = response({{0x0020, kXor203}});
    // Data, transaction ID and address are required: each call leaves out one of them, and null
    // gives -1.
    EXPECT_EQ(dnet_stun_parse_binding_response_ex(nullptr, 32, kTx, &addr, nullptr), -1);
    EXPECT_EQ(dnet_stun_parse_binding_response_ex(ok.data(), 32, nullptr, &addr, nullptr), -1);
    EXPECT_EQ(dnet_stun_parse_binding_response_ex(ok.data(), 32, kTx, nullptr, nullptr), -1);
}

enum class Mode { Answer, OtherTransaction, Malformed, Silent };

// A STUN server on 127.0.0.1 that records when requests arrive.
struct Responder {
    DNetSocket sock = DNET_SOCKET_INVALID;
    uint16_t port = 0;
    Mode mode;
    std::atomic<bool> stop{false};
    std::atomic<int> requests{0};
    std::thread th;
    explicit Responder(Mode m) : mode(m) {
        sock = dnet_os_socket_create_dgram();
        DNetSockAddr a{};
        dnet_os_resolve_sockaddr("127.0.0.1", 0, &a);
        dnet_os_bind(sock, &a);
        socklen_t len = sizeof a;
        getsockname(static_cast<int>(sock), reinterpret_cast<sockaddr*>(&a), &len);
        port = ntohs(a.sin_port);
        dnet_os_set_nonblocking(sock);
        // Started last, because the thread uses the socket at once and the tests read `port`
        // without a lock.
        th = std::thread([this] { run(); });
    }
    ~Responder() {
        // The order matters: the thread must have ended before its socket is closed. It polls for
        // 20 ms at a time, so the join takes little longer than that.
        stop = true;
        th.join();
        dnet_os_socket_destroy(&sock);
    }
    void run() {
        while (!stop) {
            if (dnet_os_poll_recv(sock, 20) != 1) continue;
            uint8_t buf[64];
            DNetSockAddr from{};
            int wb = 0;
            const int n = dnet_os_recvfrom(sock, buf, sizeof buf, &from, &wb);
            // A Binding request without attributes is exactly the 20-byte header; other datagrams
            // are neither counted nor answered.
            if (n != 20) continue;
            // Counted before the mode is looked at, so Silent records its requests too. The
            // counter is atomic because the test reads it from its own thread.
            ++requests;
            uint8_t tx[12];
            std::memcpy(tx, buf + 8, 12);
            Bytes reply;
            if (mode == Mode::Answer) reply = response({{0x0020, kXor203}}, tx);
            if (mode == Mode::OtherTransaction) {
                // One inverted byte is enough to make the ID a foreign one.
                tx[0] ^= 0xFF;
                reply = response({{0x0020, kXor203}}, tx);
            }
            if (mode == Mode::Malformed) reply = response({{0x0020, xor_value(0xE0000001, 5)}}, tx);
            // Silent leaves `reply` empty, and nothing is sent.
            if (!reply.empty()) dnet_os_sendto(sock, reply.data(), static_cast<int>(reply.size()), &from);
        }
    }
    DNetExternalIpv4Config config(int32_t timeout = 750) const { return {"127.0.0.1", port, timeout}; }
};

TEST(DnetStunDiscover, ReadsThePublicAddressAndEndpoint) {
    Responder r(Mode::Answer);
    DNetExternalIpv4Config c = r.config();
    char out[64];
    EXPECT_EQ(dnet_external_ipv4_discover(&c, out, sizeof out), 0);
    EXPECT_STREQ(out, "203.0.113.45");
    // The bound variant needs a definite local port, so 0 is refused, and the address left in
    // `out` by the call before is wiped.
    EXPECT_EQ(dnet_external_udp_endpoint_discover(&c, "127.0.0.1:0", out, sizeof out), -1);
    EXPECT_STREQ(out, "");
    // A free local port for the bound variant.
    DNetSocket probe = dnet_os_socket_create_dgram();
    DNetSockAddr a{};
    dnet_os_resolve_sockaddr("127.0.0.1", 0, &a);
    dnet_os_bind(probe, &a);
    socklen_t len = sizeof a;
    getsockname(static_cast<int>(probe), reinterpret_cast<sockaddr*>(&a), &len);
    // The discovery binds this port itself, so the socket that found it has to be closed first.
    dnet_os_socket_destroy(&probe);
    const std::string bind = "127.0.0.1:" + std::to_string(ntohs(a.sin_port));
    EXPECT_EQ(dnet_external_udp_endpoint_discover(&c, bind.c_str(), out, sizeof out), 0);
    EXPECT_STREQ(out, "203.0.113.45:40000");

    char small[8] = "junk";
    EXPECT_EQ(dnet_external_ipv4_discover(&c, small, sizeof small), -1);
    EXPECT_STREQ(small, "");
    EXPECT_EQ(dnet_external_ipv4_discover(&c, nullptr, 16), -1);
    EXPECT_EQ(dnet_external_udp_endpoint_discover(&c, "", out, sizeof out), -1);
    EXPECT_EQ(dnet_external_udp_endpoint_discover(&c, "no-port", out, sizeof out), -1);
}

TEST(DnetStunDiscover, UnusableAnswersTimeOut) {
    // A reply to another transaction counts as no reply, so it ends with -4 just as silence does.
    // A malformed reply to our own request gives -5, which tells the two apart.
    const struct {
        Mode mode;
        int result;
    } cases[] = {{Mode::OtherTransaction, -4}, {Mode::Malformed, -5}, {Mode::Silent, -4}};
    for (const auto& c : cases) {
        Responder r(c.mode);
        DNetExternalIpv4Config cfg = r.config();
        char out[32] = "x";
        EXPECT_EQ(dnet_external_ipv4_discover(&cfg, out, sizeof out), c.result) << static_cast<int>(c.mode);
        EXPECT_STREQ(out, "");
    }
}

// The number of retransmissions follows the time between sends, which a
// busy machine stretches at will: the discovering thread runs on a clock of
// its own that a wait for a reply moves on by the whole wait (the socket is
// still polled, without waiting).
thread_local bool t_virtual_time = false;
// Milliseconds of the virtual clock. The wrapper below moves it only on a thread that has set
// `t_virtual_time`.
uint64_t s_virtual_ms = 0;

uint64_t virtual_clock(void*) {
    return s_virtual_ms;
}

}  // namespace

// These names belong to the linker's --wrap option: calls to dnet_os_poll_recv arrive at the
// __wrap_ function, and __real_ reaches the original. Both need C linkage and must stand outside
// the unnamed namespace, or the linker could not match them.
extern "C" int __real_dnet_os_poll_recv(DNetSocket s, int timeout_ms);
extern "C" int __wrap_dnet_os_poll_recv(DNetSocket s, int timeout_ms) {
    // The flag is per thread, so the responder goes on waiting in real time while the discovering
    // thread runs on the virtual clock.
    if (!t_virtual_time) return __real_dnet_os_poll_recv(s, timeout_ms);
    s_virtual_ms += timeout_ms > 0 ? static_cast<uint64_t>(timeout_ms) : 0;
    return __real_dnet_os_poll_recv(s, 0);
}

namespace {

// The time-out is held between 750 and 1000 ms: 5000 behaves like 1000, while -1 and 0 behave like
// 750.
TEST(DnetStunDiscover, RetransmitsWithinTheClampedTimeOut) {
    // 750 ms: sends at 0 and 250 ms; 1000 ms: at 0, 250 and 750 ms.
    const struct {
        int32_t timeout;
        int sends;
    } cases[] = {{750, 2}, {1000, 3}, {5000, 3}, {-1, 2}, {0, 2}};
    for (const auto& c : cases) {
        Responder r(Mode::Silent);
        DNetExternalIpv4Config cfg = r.config(c.timeout);
        char out[32];
        s_virtual_ms = 1000;
        dnet_os_set_test_clock(virtual_clock, nullptr);
        t_virtual_time = true;
        EXPECT_EQ(dnet_external_ipv4_discover(&cfg, out, sizeof out), -4);
        // Flag and clock are both reset before the next case, so that the responder's shutdown and
        // later tests run on real time.
        t_virtual_time = false;
        dnet_os_set_test_clock(nullptr, nullptr);
        // The virtual time that passed equals the time-out after clamping, so the discovery
        // neither gives up early nor waits longer.
        EXPECT_EQ(s_virtual_ms, 1000u + (c.timeout == 1000 || c.timeout == 5000 ? 1000 : 750)) << c.timeout;
        // The last request may still be on its way to the responder's thread.
        for (int i = 0; i < 200 && r.requests.load() < c.sends; ++i)
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        EXPECT_EQ(r.requests.load(), c.sends) << c.timeout;
    }
    DNetExternalIpv4Config defaults{};
    dnet_external_ipv4_config_init(&defaults);
    EXPECT_EQ(defaults.port, 19302);
    EXPECT_EQ(defaults.timeout_ms, 750);
    EXPECT_NE(defaults.host, nullptr);
}

TEST(DnetStunDiscover, BindWithPortZeroFailsBeforeSending) {
    Responder r(Mode::Answer);
    DNetExternalIpv4Config c = r.config();
    char out[32];
    // Port 0 and a port above 65535 are both rejected. The responder would answer any request, so
    // its count of 0 shows that the check comes before the first send.
    EXPECT_EQ(dnet_external_udp_endpoint_discover(&c, "127.0.0.1:0", out, sizeof out), -1);
    EXPECT_EQ(dnet_external_udp_endpoint_discover(&c, "127.0.0.1:99999", out, sizeof out), -1);
    EXPECT_EQ(r.requests.load(), 0);
    // The .invalid domain is reserved and never resolves, which gives the failed lookup its own
    // code, -2.
    DNetExternalIpv4Config nowhere = {"no-such-host.invalid", 3478, 750};
    EXPECT_EQ(dnet_external_ipv4_discover(&nowhere, out, sizeof out), -2);
}

}  // namespace
