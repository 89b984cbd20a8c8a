/*
 * Checks the IPv4 candidate ranking, the rewriting of an endpoint's port and the search for a free
 * UDP port. The ranking tests feed hand-made lists from ranked() to the normalizer and compare its
 * output as text through listed(), so they do not depend on the machine's interfaces. The port
 * test binds real sockets and needs the default range to be free at the start. The last test reads
 * the real interfaces and skips itself unless QV_NETNS_MODE is "lan".
 */
#include "net/dnet_addr.h"

#include <arpa/inet.h>
#include <sys/socket.h>

#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "net/dnet_os.h"

namespace {

DNetIpv4Ranked ranked(const char* dotted, const char* name) {
    DNetIpv4Ranked r{};
    in_addr a{};
    inet_pton(AF_INET, dotted, &a);
    r.address = ntohl(a.s_addr);
    std::snprintf(r.interface_name, sizeof r.interface_name, "%s", name);
    return r;
}

uint32_t host_order(const char* dotted) { return ranked(dotted, "").address; }

std::vector<std::string> listed(const DNetIpv4Candidate* out, int n) {
    std::vector<std::string> v;
    for (int i = 0; i < n; ++i) v.push_back(std::string(out[i].address) + "@" + out[i].interface_name);
    return v;
}

TEST(DnetAddr, RanksPreferredThenClassThenAddress) {
    DNetIpv4Ranked list[] = {ranked("127.0.0.1", "lo"), ranked("169.254.3.4", "ll"), ranked("192.168.1.5", "eth"),
                             ranked("100.70.0.9", "cg"), ranked("0.1.2.3", "zero"), ranked("224.0.0.1", "mc")};
    DNetIpv4Candidate out[8];
    ASSERT_EQ(dnet_ipv4_normalize_candidates(list, 6, host_order("192.168.1.5"), out, 8), 4);
    EXPECT_EQ(listed(out, 4), (std::vector<std::string>{"192.168.1.5@eth", "100.70.0.9@cg", "169.254.3.4@ll",
                                                        "127.0.0.1@lo"}));

    DNetIpv4Ranked same_class[] = {ranked("192.168.1.5", "b"), ranked("10.1.1.1", "a"), ranked("8.8.4.4", "pub")};
    ASSERT_EQ(dnet_ipv4_normalize_candidates(same_class, 3, 0, out, 8), 3);
    EXPECT_EQ(listed(out, 3), (std::vector<std::string>{"10.1.1.1@a", "192.168.1.5@b", "8.8.4.4@pub"}));
}

TEST(DnetAddr, DeduplicatesAndCountsBeyondCapacity) {
    // Of two entries with the same address one remains, here eth0 although wlan0 was listed first.
    // An empty interface name is replaced by a placeholder.
    DNetIpv4Ranked twice[] = {ranked("10.0.0.7", "wlan0"), ranked("10.0.0.7", "eth0"), ranked("10.0.0.8", "")};
    DNetIpv4Candidate out[4];
    ASSERT_EQ(dnet_ipv4_normalize_candidates(twice, 3, 0, out, 4), 2);
    EXPECT_EQ(listed(out, 2), (std::vector<std::string>{"10.0.0.7@eth0", "10.0.0.8@Unnamed interface"}));

    DNetIpv4Ranked five[] = {ranked("10.0.0.1", "a"), ranked("10.0.0.2", "a"), ranked("10.0.0.3", "a"),
                             ranked("10.0.0.4", "a"), ranked("10.0.0.5", "a")};
    // The array has three slots but the call is told of two. The result is still the full count of
    // 5, and the marker in the third slot shows that nothing was written past the capacity.
    DNetIpv4Candidate two[3] = {};
    std::strcpy(two[2].address, "untouched");
    EXPECT_EQ(dnet_ipv4_normalize_candidates(five, 5, 0, two, 2), 5);
    EXPECT_STREQ(two[1].address, "10.0.0.2");
    EXPECT_STREQ(two[2].address, "untouched");

    EXPECT_EQ(dnet_ipv4_normalize_candidates(nullptr, 1, 0, out, 4), -1);
    EXPECT_EQ(dnet_ipv4_normalize_candidates(five, 5, 0, nullptr, 1), -1);
    // A null output is accepted when the capacity is 0, which makes the call a plain count.
    EXPECT_EQ(dnet_ipv4_normalize_candidates(five, 5, 0, nullptr, 0), 5);
    EXPECT_EQ(dnet_ipv4_enumerate(nullptr, 1), -1);
}

TEST(DnetAddr, RewritesTheEndpointPort) {
    struct Case {
        const char* before;
        size_t size;
        int port;
        int rc;
        const char* after;
    };
    const Case cases[] = {
        {"myhost", 64, 9000, 0, "myhost:9000"},
        {":7777", 64, 9000, 0, "0.0.0.0:9000"},
        {"", 64, 9000, 0, "0.0.0.0:9000"},
        {"10.0.0.2:1234", 64, 9000, 0, "10.0.0.2:9000"},
        {"10.0.0.2:bad", 64, 9000, 0, "10.0.0.2:9000"},
        {"192.168.1.5", 14, 1, 0, "192.168.1.5:1"},
        {"192.168.1.5", 14, 9000, -1, "192.168.1.5"},
        {"h", 64, 0, -1, "h"},
        {"h", 3, 1, -1, "h"},
    };
    for (const Case& c : cases) {
        char buf[64];
        std::strcpy(buf, c.before);
        EXPECT_EQ(dnet_endpoint_set_port(buf, c.size, c.port), c.rc) << c.before << " " << c.port;
        EXPECT_STREQ(buf, c.after) << c.before << " " << c.port;
    }
}

// The suite runs in a network namespace of its own: every port is free until
// the test takes it.
TEST(DnetAddr, FindsTheFirstFreeUdpPortOfTheDefaultRange) {
    EXPECT_EQ(dnet_udp_port_available(0), 0);
    EXPECT_EQ(dnet_udp_port_available(65536), 0);
    EXPECT_EQ(dnet_udp_find_free_port(0, 0), 7777);
    std::vector<DNetSocket> held;
    // Takes the 31 ports from 7777 to 7807. The default search must then go on to 7808, while a
    // search limited to those 31 finds nothing.
    for (int port = 7777; port <= 7807; ++port) {
        DNetSocket s = dnet_os_socket_create_dgram();
        DNetSockAddr a{};
        dnet_os_resolve_sockaddr(nullptr, static_cast<uint16_t>(port), &a);
        ASSERT_EQ(dnet_os_bind(s, &a), 0) << port;
        held.push_back(s);
    }
    EXPECT_EQ(dnet_udp_port_available(7777), 0);
    EXPECT_EQ(dnet_udp_find_free_port(0, 0), 7808);
    EXPECT_EQ(dnet_udp_find_free_port(7777, 31), -1);
    // The count reaches past the highest port number, yet 65535 itself must still be found.
    EXPECT_EQ(dnet_udp_find_free_port(65535, 10), 65535);
    for (DNetSocket& s : held) dnet_os_socket_destroy(&s);
}

// Registered once more under run_isolated.sh's "lan" mode.
TEST(DnetAddrLan, EnumeratesTheLanAddressFirst) {
    const char* mode = std::getenv("QV_NETNS_MODE");
    if (!mode || std::strcmp(mode, "lan") != 0) GTEST_SKIP() << "needs run_isolated.sh lan";
    DNetIpv4Candidate out[8];
    const int n = dnet_ipv4_enumerate(out, 8);
    ASSERT_EQ(n, 3);
    EXPECT_STREQ(out[0].address, "10.77.0.1");
    EXPECT_STREQ(out[1].address, "10.77.0.2");
    EXPECT_STREQ(out[2].address, "127.0.0.1");
    EXPECT_STREQ(out[0].interface_name, "lo");
}

}  // namespace
