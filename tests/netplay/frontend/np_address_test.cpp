#include "netplay/frontend/np_address.h"

#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <string>
#include <thread>

namespace {

bool netns_mode(const char* mode) {
    const char* m = std::getenv("QV_NETNS_MODE");
    return m && std::strcmp(m, mode) == 0;
}

// The public-address echo service's double: one connection on 127.0.0.1,
// answered with a scripted reply; the request it got is kept.
class EchoDouble {
  public:
    // `gate`, when given, is held by the test until the reply may go.
    explicit EchoDouble(std::string reply, std::mutex* gate = nullptr) : reply_(std::move(reply)) {
        gate_ = gate;
        fd_ = socket(AF_INET, SOCK_STREAM, 0);
        sockaddr_in a{};
        a.sin_family = AF_INET;
        a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        socklen_t len = sizeof a;
        if (bind(fd_, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0 || listen(fd_, 1) != 0 ||
            getsockname(fd_, reinterpret_cast<sockaddr*>(&a), &len) != 0)
            return;
        port_ = ntohs(a.sin_port);
        thread_ = std::thread([this] { serve(); });
    }
    ~EchoDouble() {
        if (thread_.joinable()) thread_.join();
        close(fd_);
    }
    std::string service() const { return "127.0.0.1:" + std::to_string(port_); }
    const std::string& request() {
        if (thread_.joinable()) thread_.join();
        return request_;
    }
    int accepted() const { return accepted_.load(); }

  private:
    void serve() {
        const int c = accept(fd_, nullptr, nullptr);
        if (c < 0) return;
        ++accepted_;
        char buf[1024];
        while (request_.find("\r\n\r\n") == std::string::npos) {
            const ssize_t n = recv(c, buf, sizeof buf, 0);
            if (n <= 0) break;
            request_.append(buf, static_cast<size_t>(n));
        }
        if (gate_) std::lock_guard<std::mutex> wait(*gate_);
        send(c, reply_.data(), reply_.size(), MSG_NOSIGNAL);
        close(c);
    }
    std::mutex* gate_ = nullptr;
    std::atomic<int> accepted_{0};
    int fd_ = -1;
    uint16_t port_ = 0;
    std::string reply_;
    std::string request_;
    std::thread thread_;
};

class NetplayAddress : public testing::Test {
  protected:
    void TearDown() override { ae_np_echo_service_set(nullptr); }
};

TEST(NetplayAddressReply, OnlyADottedAddressInTheBodyCounts) {
    struct Case {
        const char* reply;
        int32_t found;
        const char* address;
    } cases[] = {
        {"HTTP/1.1 200 OK\r\nContent-Length: 12\r\n\r\n203.0.113.7\n", 1, "203.0.113.7"},
        {"HTTP/1.1 200 OK\r\n\r\n{\"ip\":\"198.51.100.23\"}", 1, "198.51.100.23"},
        // Chunked: the chunk size is not an address.
        {"HTTP/1.1 200 OK\r\n\r\n10\r\n192.0.2.200\r\n0\r\n\r\n", 1, "192.0.2.200"},
        {"HTTP/1.1 200 OK\r\n\r\n256.1.1.1 1.2.3.4.5 1..2.3 10.0.0.9", 1, "10.0.0.9"},
        // No blank line: the status line's "1.1" is not an address.
        {"HTTP/1.1 200 OK\r\nContent-Length: 12", 0, ""},
        {"HTTP/1.1 200\r\n\r\n", 0, ""},
        {"HTTP/1.1 200\r\n\r\nHTTP/1.1 200", 0, ""},
        {"", 0, ""},
    };
    for (const Case& c : cases) {
        char out[64] = {};
        EXPECT_EQ(ae_np_echo_reply_address(c.reply, std::strlen(c.reply), out, sizeof out), c.found) << c.reply;
        EXPECT_STREQ(out, c.address) << c.reply;
    }
    char small[4] = {};
    EXPECT_EQ(ae_np_echo_reply_address(nullptr, 0, small, sizeof small), 0);
    EXPECT_EQ(ae_np_echo_reply_address("x", 1, nullptr, 0), 0);
}

TEST_F(NetplayAddress, PublicAddressFromTheEchoService) {
    EchoDouble echo("HTTP/1.1 200 OK\r\nContent-Type: text/plain\r\nContent-Length: 12\r\n\r\n203.0.113.45");
    char out[64] = {};
    ASSERT_EQ(ae_np_echo_lookup(echo.service().c_str(), out, sizeof out), 1);
    EXPECT_STREQ(out, "203.0.113.45");
    EXPECT_EQ(echo.request(),
              "GET / HTTP/1.1\r\nHost: 127.0.0.1\r\nUser-Agent: quelvaron-netplay/1.0\r\nConnection: close\r\n\r\n");
}

TEST_F(NetplayAddress, PublicAddressFailures) {
    char out[64] = {};
    {
        EchoDouble echo("HTTP/1.1 200 OK\r\nContent-Length: 0");
        EXPECT_EQ(ae_np_echo_lookup(echo.service().c_str(), out, sizeof out), 0);
    }
    {
        EchoDouble echo("");  // closes without a reply
        EXPECT_EQ(ae_np_echo_lookup(echo.service().c_str(), out, sizeof out), 0);
    }
    std::string closed;
    {
        EchoDouble gone("x");
        closed = gone.service();
        EXPECT_EQ(ae_np_echo_lookup(closed.c_str(), nullptr, 64), 0);  // nothing asked
        EXPECT_EQ(ae_np_echo_lookup(closed.c_str(), out, 0), 0);
        // A reply with no address in it.
        EXPECT_EQ(ae_np_echo_lookup(closed.c_str(), out, sizeof out), 0);
    }
    EXPECT_EQ(ae_np_echo_lookup(closed.c_str(), out, sizeof out), 0);  // nobody listens any more
    EXPECT_STREQ(out, "");
    EXPECT_EQ(ae_np_echo_lookup("no-port", out, sizeof out), 0);
}

// The launcher asks every frame: the first ask starts the lookup and every
// ask answers at once, "still asking" (-1) until the service answered, then
// the answer, which later asks keep without asking the service again.
TEST_F(NetplayAddress, TheFrameNeverWaitsForTheEchoService) {
    std::mutex held;
    held.lock();  // the service answers only once the test lets it
    EchoDouble echo("HTTP/1.1 200 OK\r\n\r\n198.51.100.9", &held);
    ae_np_echo_service_set(echo.service().c_str());
    char out[64] = {};
    for (int i = 0; i < 3; ++i) EXPECT_EQ(ae_np_external_ip(nullptr, out, sizeof out), -1);
    EXPECT_STREQ(out, "");
    held.unlock();
    int32_t got = -1;
    for (int i = 0; i < 1000 && got == -1; ++i) {
        got = ae_np_external_ip(nullptr, out, sizeof out);
        if (got == -1) usleep(5000);
    }
    EXPECT_EQ(got, 1);
    EXPECT_STREQ(out, "198.51.100.9");
    EXPECT_EQ(echo.accepted(), 1);
    EXPECT_EQ(ae_np_external_ip(nullptr, out, sizeof out), 1);
    EXPECT_EQ(ae_np_external_ip(nullptr, nullptr, 64), 0);

    // A service that gives no address answers 0 the same way.
    EchoDouble empty("HTTP/1.1 200 OK\r\nContent-Length: 0\r\n\r\n");
    ae_np_echo_service_set(empty.service().c_str());
    got = -1;
    for (int i = 0; i < 1000 && got == -1; ++i) {
        got = ae_np_external_ip(nullptr, out, sizeof out);
        if (got == -1) usleep(5000);
    }
    EXPECT_EQ(got, 0);
}

// Registered once more under run_isolated.sh's "veth" mode.
TEST(NetplayAddressVeth, LocalAddressesOfTheAdapters) {
    if (!netns_mode("veth")) GTEST_SKIP() << "needs run_isolated.sh veth";
    char ip[64] = {};
    ASSERT_EQ(ae_np_local_ip(nullptr, ip, sizeof ip), 1);
    EXPECT_STREQ(ip, "10.99.0.1");
    DorvikLauncherCNetplayLocalAddress a{};
    ASSERT_EQ(ae_np_local_address_get(nullptr, 0, &a), 1);
    EXPECT_STREQ(a.address, "10.99.0.1");
    EXPECT_STREQ(a.adapter, "qv0");
    std::memset(&a, 0x55, sizeof a);
    EXPECT_EQ(ae_np_local_address_get(nullptr, 1, &a), 0);  // the list's length
    EXPECT_EQ(a.address[0], 0);
    EXPECT_EQ(a.adapter[0], 0);
    EXPECT_EQ(ae_np_local_address_get(nullptr, -1, &a), 0);
    EXPECT_EQ(ae_np_local_address_get(nullptr, 0, nullptr), 0);
    EXPECT_EQ(ae_np_local_ip(nullptr, nullptr, 64), 0);
}

// Registered once more under run_isolated.sh's "lo" mode.
TEST(NetplayAddressLoopback, OnlyLoopbackIsUnavailable) {
    if (!netns_mode("lo")) GTEST_SKIP() << "needs run_isolated.sh lo";
    char ip[64] = {};
    EXPECT_EQ(ae_np_local_ip(nullptr, ip, sizeof ip), 0);
    EXPECT_STREQ(ip, "Unavailable");
    std::vector<DorvikLauncherCNetplayLocalAddress> list;
    ae_np_collect_local_addresses(&list);
    EXPECT_TRUE(list.empty());
    ae_np_collect_local_addresses(nullptr);
}

}  // namespace
