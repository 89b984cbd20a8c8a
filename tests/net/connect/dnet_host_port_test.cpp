// The host port against a scripted home router in the "router" namespace:
// UPnP mapping, NAT-PMP, the fall-backs between them, unmapping on leave,
// and answers that do not come from the router itself being ignored.
#include "net/connect/dnet_host_port.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <string>

#include "net/connect/fake_router.h"
#include "net/dnet_os.h"
#include "net/dnet_test_clock.h"

namespace {

class DnetHostPortRouter : public ::testing::Test {
protected:
    void SetUp() override {
        if (!std::getenv("QV_NETNS_ROUTER_PID")) GTEST_SKIP() << "runs in run_isolated.sh router mode";
        unsetenv("DNET_HOST_RELAY_NO_ROUTER");
        unsetenv("DNET_HOST_RELAY_ENDPOINT");
    }
    void TearDown() override { dnet_host_port_release(&hp); }
    // Pumps until the opening is done (or at the given step), moving the
    // test clock `step_ms` per pump; bounded.
    DNetHostPortStatus pump_until(const char* step, uint64_t step_ms = 0) {
        DNetHostPortStatus st{};
        for (int i = 0; i < 3000; ++i) {
            dnet_host_port_pump(hp);
            dnet_host_port_status(hp, &st);
            if (st.done || (step && std::strcmp(st.step, step) == 0)) break;
            dnet_os_sleep_micros(2000);
            clock.now += step_ms;
        }
        return st;
    }
    DnetTestClock clock;
    DNetHostPort* hp = nullptr;
};

TEST_F(DnetHostPortRouter, UpnpMapsThePortWithTheNewestServiceAndUnmapsOnLeave) {
    for (bool v2_first : {false, true}) {
        FakeRouter router;
        router.description = igd_description(v2_first);
        ASSERT_TRUE(router.start());
        ASSERT_EQ(dnet_host_port_open(&hp, 7777, "127.0.0.1:9", 1), 0);
        const DNetHostPortStatus st = pump_until(nullptr);
        EXPECT_STREQ(st.method, "upnp");
        EXPECT_STREQ(st.endpoint, "203.0.113.45:7777");
        EXPECT_STREQ(st.message, "Your router forwards UDP port 7777 (UPnP).");
        {
            std::lock_guard<std::mutex> g(router.m);
            ASSERT_EQ(router.soap_actions.size(), 2u);
            EXPECT_EQ(router.soap_actions[0], "AddPortMapping");
            EXPECT_EQ(router.soap_actions[1], "GetExternalIPAddress");
            EXPECT_EQ(router.soap_paths[0], "/igd/ctl/IPConn2");  // relative to the description's folder
            EXPECT_NE(router.soap_bodies[0].find(
                          "<NewRemoteHost></NewRemoteHost><NewExternalPort>7777</NewExternalPort>"
                          "<NewProtocol>UDP</NewProtocol><NewInternalPort>7777</NewInternalPort>"
                          "<NewInternalClient>10.77.1.1</NewInternalClient><NewEnabled>1</NewEnabled>"
                          "<NewPortMappingDescription>Kaplo netplay host</NewPortMappingDescription>"
                          "<NewLeaseDuration>7200</NewLeaseDuration>"),
                      std::string::npos)
                << router.soap_bodies[0];
            EXPECT_NE(router.soap_bodies[0].find("xmlns:u=\"urn:schemas-upnp-org:service:WANIPConnection:2\""),
                      std::string::npos);
        }
        dnet_host_port_unmap_release(&hp);
        EXPECT_EQ(hp, nullptr);
        const std::vector<std::string> actions = router.actions();
        ASSERT_EQ(actions.size(), 3u);
        EXPECT_EQ(actions[2], "DeletePortMapping");
    }
}

TEST_F(DnetHostPortRouter, ZeroExternalAddressFallsToNatPmpWhichAdvertisesItsMappedPort) {
    FakeRouter router;
    router.description = igd_description(true, "/ctl/IPConn", "/ctl/IPConn2");
    router.external_ip = "0.0.0.0";
    router.pmp_mapped_port = 40000;
    ASSERT_TRUE(router.start());
    ASSERT_EQ(dnet_host_port_open(&hp, 7777, "127.0.0.1:9", 1), 0);
    const DNetHostPortStatus st = pump_until(nullptr);
    EXPECT_STREQ(st.method, "nat-pmp");
    EXPECT_STREQ(st.endpoint, "203.0.113.45:40000");
    EXPECT_STREQ(st.message, "Your router forwards UDP port 40000 (NAT-PMP).");
    {
        std::lock_guard<std::mutex> g(router.m);
        EXPECT_EQ(router.soap_paths[0], "/ctl/IPConn2");
        ASSERT_EQ(router.pmp_requests.size(), 2u);
        const std::vector<uint8_t> want = {0, 1, 0, 0, 0x1E, 0x61, 0x1E, 0x61, 0, 0, 0x1C, 0x20};
        EXPECT_EQ(router.pmp_requests[1], want);
    }
    // The UPnP mapping added before is not the one removed: NAT-PMP's is.
    dnet_host_port_unmap_release(&hp);
    for (int i = 0; i < 200 && router.pmp_count() < 3; ++i) dnet_os_sleep_micros(5000);
    std::lock_guard<std::mutex> g(router.m);
    ASSERT_EQ(router.pmp_requests.size(), 3u);
    const std::vector<uint8_t> remove = {0, 1, 0, 0, 0x9C, 0x40, 0, 0, 0, 0, 0, 0};
    EXPECT_EQ(router.pmp_requests[2], remove);
}

TEST_F(DnetHostPortRouter, NatPmpRefusalGoesToStunAtOnce) {
    FakeRouter router;
    router.ssdp_answers = false;
    router.pmp_result = 2;
    ASSERT_TRUE(router.start());
    ASSERT_EQ(dnet_host_port_open(&hp, 7777, "127.0.0.1:9", 1), 0);
    EXPECT_STREQ(pump_until("nat-pmp", 100).step, "nat-pmp");  // SSDP waited out (2.5 s of test clock)
    const uint64_t entered = clock.now;
    const DNetHostPortStatus st = pump_until("stun");
    EXPECT_STREQ(st.step, "stun");
    EXPECT_EQ(clock.now, entered);  // not by the 800 ms deadline
    EXPECT_GE(router.searches(), 2);
}

TEST_F(DnetHostPortRouter, AnswersFromElsewhereAreIgnored) {
    FakeRouter router;
    router.location = "http://10.77.1.99:5000/igd/desc.xml";  // names another host
    router.description = igd_description(true);
    router.pmp_from_other_port = true;                        // not from the gateway's port 5351
    ASSERT_TRUE(router.start());
    ASSERT_EQ(dnet_host_port_open(&hp, 7777, "127.0.0.1:9", 1), 0);
    const DNetHostPortStatus st = pump_until("stun", 50);
    EXPECT_STREQ(st.step, "stun");
    EXPECT_STREQ(st.endpoint, "");
    std::lock_guard<std::mutex> g(router.m);
    EXPECT_GE(router.ssdp_searches, 2);
    EXPECT_EQ(router.gets, 0);
    EXPECT_EQ(router.pmp_requests.size(), 1u);  // the address answer was not taken
}

}  // namespace
