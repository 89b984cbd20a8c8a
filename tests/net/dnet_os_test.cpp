/*
 * Covers the platform layer in the order a caller would use it: parsing an address text, resolving
 * it to a socket address, then binding, sending and receiving on real UDP sockets. Random bytes
 * and the monotonic clock are checked beside them. Failures are plain return codes, mostly -1, so
 * the tests also pass null pointers and short buffers to pin those codes down.
 */
#include "net/dnet_os.h"

#include <arpa/inet.h>

#include <cstring>
#include <string>

#include <gtest/gtest.h>

#include "net/dnet_test_clock.h"

namespace {

TEST(DnetOs, ParsesHostPortTexts) {
    struct Case {
        const char* text;
        int rc;
        const char* host;
        uint16_t port;
    };
    const Case cases[] = {
        {":7777", 0, "0.0.0.0", 7777},        {"10.0.0.2:9000", 0, "10.0.0.2", 9000},
        {"10.0.0.2:", -1, "", 0},             {"10.0.0.2", -1, "", 0},
        {"h:65536", -1, "", 0},               {"h:77x", -1, "", 0},
        {"h:0", 0, "h", 0},                   {"[::1]:80", 0, "[::1]", 80},
        {"a:b:65535", 0, "a:b", 65535},       {"h:-1", -1, "", 0},
    };
    for (const Case& c : cases) {
        char host[32] = "unchanged";
        // Starts at 1 so that the "h:0" case proves that a zero port was really written.
        uint16_t port = 1;
        EXPECT_EQ(dnet_os_parse_hostport(c.text, host, sizeof host, &port), c.rc) << c.text;
        if (c.rc == 0) {
            EXPECT_STREQ(host, c.host) << c.text;
            EXPECT_EQ(port, c.port) << c.text;
        }
    }
    uint16_t port = 0;
    EXPECT_EQ(dnet_os_parse_hostport(nullptr, nullptr, 0, &port), -1);
    EXPECT_EQ(dnet_os_parse_hostport("a:1", nullptr, 0, nullptr), -1);
    // The host output is optional, while a null port pointer is refused.
    EXPECT_EQ(dnet_os_parse_hostport("anyhost:12", nullptr, 0, &port), 0);
    EXPECT_EQ(port, 12);
}

TEST(DnetOs, HostPartMustBeShorterThanItsBuffer) {
    char host[8];
    uint16_t port = 0;
    // Eight characters need nine bytes with the terminator; seven fill the buffer exactly.
    EXPECT_EQ(dnet_os_parse_hostport("abcdefgh:1", host, sizeof host, &port), -1);
    EXPECT_EQ(dnet_os_parse_hostport("abcdefg:1", host, sizeof host, &port), 0);
    EXPECT_STREQ(host, "abcdefg");
}

TEST(DnetOs, ResolvesAnyAndDottedAddressesWithoutLookup) {
    for (const char* any : {static_cast<const char*>(nullptr), "", "0.0.0.0"}) {
        DNetSockAddr a{};
        ASSERT_EQ(dnet_os_resolve_sockaddr(any, 7777, &a), 0);
        EXPECT_EQ(a.sin_family, AF_INET);
        EXPECT_EQ(ntohs(a.sin_port), 7777);
        EXPECT_EQ(a.sin_addr.s_addr, htonl(INADDR_ANY));
    }
    DNetSockAddr a{};
    ASSERT_EQ(dnet_os_resolve_sockaddr("192.168.1.5", 53, &a), 0);
    EXPECT_EQ(ntohl(a.sin_addr.s_addr), 0xC0A80105u);
    EXPECT_EQ(dnet_os_resolve_sockaddr("x", 1, nullptr), -1);
}

TEST(DnetOs, RandomBytesAndTestClock) {
    EXPECT_EQ(dnet_os_random_bytes(nullptr, 0), 0);
    EXPECT_EQ(dnet_os_random_bytes(nullptr, 4), -1);
    uint8_t buf[64] = {};
    ASSERT_EQ(dnet_os_random_bytes(buf, sizeof buf), 0);
    // The chance that 64 random bytes are all zero is 1 in 2^512, so this does not fail by luck.
    EXPECT_NE(std::string(reinterpret_cast<char*>(buf), sizeof buf), std::string(sizeof buf, '\0'));
    {
        DnetTestClock clock;
        clock.now = 123456;
        EXPECT_EQ(dnet_os_monotonic_ms(), 123456u);
    }
    // The fixed time ends with the clock object's scope, and readings come from the system again.
    EXPECT_NE(dnet_os_monotonic_ms(), 123456u);
}

// Loopback only; the suite runs in a network namespace of its own.
TEST(DnetOs, UdpSocketRoundTripOnLoopback) {
    DNetSocket a = dnet_os_socket_create_dgram();
    DNetSocket b = dnet_os_socket_create_dgram();
    ASSERT_TRUE(dnet_os_socket_valid(a) && dnet_os_socket_valid(b));
    DNetSockAddr addr{};
    // Port 0 lets the system choose a free port. The getsockname call below writes that port into
    // addr, which then serves as the destination for the send.
    ASSERT_EQ(dnet_os_resolve_sockaddr("127.0.0.1", 0, &addr), 0);
    ASSERT_EQ(dnet_os_bind(b, &addr), 0);
    ASSERT_EQ(dnet_os_set_nonblocking(b), 0);
    socklen_t len = sizeof addr;
    ASSERT_EQ(getsockname(static_cast<int>(b), reinterpret_cast<sockaddr*>(&addr), &len), 0);

    char buf[64];
    int would_block = 0;
    // An empty non-blocking socket returns -1 like an error, and would_block is what tells them
    // apart.
    EXPECT_EQ(dnet_os_recvfrom(b, buf, sizeof buf, nullptr, &would_block), -1);
    EXPECT_EQ(would_block, 1);
    EXPECT_EQ(dnet_os_poll_recv(b, 0), 0);

    ASSERT_EQ(dnet_os_sendto(a, "hello", 5, &addr), 5);
    EXPECT_EQ(dnet_os_poll_recv(b, 10000), 1);
    DNetSockAddr from{};
    EXPECT_EQ(dnet_os_recvfrom(b, buf, sizeof buf, &from, &would_block), 5);
    EXPECT_EQ(would_block, 0);
    EXPECT_EQ(std::memcmp(buf, "hello", 5), 0);
    EXPECT_EQ(ntohl(from.sin_addr.s_addr), 0x7F000001u);

    dnet_os_socket_destroy(&a);
    dnet_os_socket_destroy(&b);
    // Destroy resets the caller's handle, so destroying it a second time does nothing.
    EXPECT_EQ(a, DNET_SOCKET_INVALID);
    dnet_os_socket_destroy(&a);
    dnet_os_socket_destroy(nullptr);
    EXPECT_EQ(dnet_os_poll_recv(a, 0), -1);
}

}  // namespace
