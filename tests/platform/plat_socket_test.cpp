// The UDP bind probe against a held port is exercised through the
// launcher's port probing (tests/launcher/udp_ports_test.cpp).
#include "platform/plat_socket.h"

#include <gtest/gtest.h>

TEST(PlatSocket, StartsOnceAndBindsAFreePort) {
    const int32_t first = plat_net_startup();
    EXPECT_TRUE(first == 0 || first == 1);
    EXPECT_EQ(plat_net_startup(), 1);
    EXPECT_TRUE(plat_udp_port_bindable(0)) << "port 0 takes any free port";
}
