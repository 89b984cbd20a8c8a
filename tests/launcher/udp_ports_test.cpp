// UDP port probing with a recording probe, and once against a real socket
// held on 127.0.0.1.
#include "launcher/platform/udp_ports.h"

#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <string>
#include <vector>

namespace {

// The probe is a plain function pointer and cannot carry state, so the ports it is asked about are
// recorded here in order.
std::vector<uint16_t> s_tried;
bool refuse_all(uint16_t port) {
    s_tried.push_back(port);
    return false;
}
bool free_from_7790(uint16_t port) {
    s_tried.push_back(port);
    return port >= 7790;
}

class UdpPorts : public ::testing::Test {
protected:
    void SetUp() override { s_tried.clear(); }
    // A null probe brings back the real one, which AHeldPortIsNotAvailable depends on.
    void TearDown() override { launcher_udp_set_probe_for_test(nullptr); }
};

}  // namespace

// From 65530 only six of the 32 requested ports exist, and the search must stop there instead of
// wrapping round to 0. A start and count of 0 fall back to 7777 and 32 attempts.
TEST_F(UdpPorts, SearchesStopAtTheEndOfThePortRange) {
    launcher_udp_set_probe_for_test(refuse_all);
    EXPECT_EQ(launcher_udp_find_free_port(65530, 32), -1);
    EXPECT_EQ(s_tried, (std::vector<uint16_t>{65530, 65531, 65532, 65533, 65534, 65535}));
    s_tried.clear();
    EXPECT_EQ(launcher_udp_find_free_port(0, 0), -1);
    ASSERT_EQ(s_tried.size(), 32u);
    EXPECT_EQ(s_tried.front(), 7777);
    EXPECT_EQ(launcher_udp_port_available(0), 0);
    EXPECT_EQ(launcher_udp_port_available(65536), 0);
}

TEST_F(UdpPorts, GuestBindTakesTheFirstFreePortOf7778To7809) {
    char buf[32];
    launcher_udp_set_probe_for_test(free_from_7790);
    ASSERT_EQ(launcher_udp_prepare_guest_bind(buf, sizeof buf), 0);
    EXPECT_STREQ(buf, "0.0.0.0:7790");
    EXPECT_EQ(launcher_udp_prepare_guest_bind(buf, 15), -1);
    EXPECT_EQ(launcher_udp_prepare_guest_bind(nullptr, 32), -1);
    launcher_udp_set_probe_for_test(refuse_all);
    s_tried.clear();
    EXPECT_EQ(launcher_udp_prepare_guest_bind(buf, sizeof buf), -1);
    EXPECT_EQ(s_tried.back(), 7809);
}

TEST_F(UdpPorts, AHeldPortIsNotAvailable) {
    const int fd = socket(AF_INET, SOCK_DGRAM, 0);
    ASSERT_GE(fd, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    // The port is left at 0, so the system picks a free one and getsockname has to be asked which.
    // The socket stays open during the check, since closing it would release the port.
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    ASSERT_EQ(bind(fd, reinterpret_cast<sockaddr*>(&a), sizeof a), 0);
    socklen_t len = sizeof a;
    ASSERT_EQ(getsockname(fd, reinterpret_cast<sockaddr*>(&a), &len), 0);
    const int32_t held = ntohs(a.sin_port);
    EXPECT_EQ(launcher_udp_port_available(held), 0);
    close(fd);
}

// The port follows the last colon, which keeps IPv6 text working. A missing, zero or too large
// number gives 7777, while characters after leading digits are ignored.
TEST(LauncherEndpoint, PortOfAnEndpointText) {
    const struct {
        const char* text;
        int32_t port;
    } cases[] = {{"host:9000", 9000}, {"[::1]:9000", 9000}, {":0", 7777},     {":70000", 7777},
                 {"host", 7777},      {"host:", 7777},      {nullptr, 7777},  {"", 7777},
                 {"h:65535", 65535},  {"h:12a", 12}};
    for (const auto& c : cases) EXPECT_EQ(launcher_endpoint_port(c.text), c.port) << (c.text ? c.text : "null");
}

TEST(LauncherEndpoint, SetPortRewritesTheHostPart) {
    const struct {
        const char* text;
        size_t size;
        int32_t port;
        int32_t result;
        const char* want;
    } cases[] = {
        {":7777", 32, 7800, 0, "0.0.0.0:7800"},   {"lanhost", 32, 7800, 0, "lanhost:7800"},
        {"a:b:1", 32, 2, 0, "a:b:2"},             {"host:1", 32, 0, -1, "host:1"},
        {"host:1", 32, 65536, -1, "host:1"},      {"host:1", 3, 5, -1, "host:1"},
        {"longhost:1", 12, 65535, -1, "longhost:1"},
    };
    for (const auto& c : cases) {
        char buf[80];
        std::snprintf(buf, sizeof buf, "%s", c.text);
        EXPECT_EQ(launcher_endpoint_set_port(buf, c.size, c.port), c.result) << c.text;
        EXPECT_STREQ(buf, c.want) << c.text;
    }
    EXPECT_EQ(launcher_endpoint_set_port(nullptr, 32, 7800), -1);
}
