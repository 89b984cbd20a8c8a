// What the public-address lookup costs its worker against an echo service
// on loopback that answers at once, and what the slot costs the launcher
// frame that asks while a lookup of a service that never answers (the 3 s
// receive time-out) runs. The local address slot reads the adapter table on
// every call.
#include <arpa/inet.h>
#include <benchmark/benchmark.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <string>
#include <thread>

#include "netplay/frontend/np_address.h"

namespace {

class EchoService {
  public:
    explicit EchoService(bool answers) : answers_(answers) {
        fd_ = socket(AF_INET, SOCK_STREAM, 0);
        sockaddr_in a{};
        a.sin_family = AF_INET;
        a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        socklen_t len = sizeof a;
        bind(fd_, reinterpret_cast<sockaddr*>(&a), sizeof a);
        listen(fd_, 16);
        getsockname(fd_, reinterpret_cast<sockaddr*>(&a), &len);
        service_ = "127.0.0.1:" + std::to_string(ntohs(a.sin_port));
        thread_ = std::thread([this] { serve(); });
    }
    ~EchoService() {
        stop_ = true;
        shutdown(fd_, SHUT_RDWR);
        thread_.join();
        close(fd_);
    }
    const char* service() const { return service_.c_str(); }

  private:
    void serve() {
        static const char kReply[] = "HTTP/1.1 200 OK\r\nContent-Length: 12\r\n\r\n203.0.113.45";
        while (!stop_) {
            const int c = accept(fd_, nullptr, nullptr);
            if (c < 0) return;
            char buf[512];
            if (recv(c, buf, sizeof buf, 0) > 0 && answers_) send(c, kReply, sizeof kReply - 1, MSG_NOSIGNAL);
            if (!answers_) {
                while (!stop_ && recv(c, buf, sizeof buf, 0) > 0) {
                }
            }
            close(c);
        }
    }
    bool answers_;
    int fd_ = -1;
    std::string service_;
    std::atomic<bool> stop_{false};
    std::thread thread_;
};

void BM_EchoLookupAnswered(benchmark::State& state) {
    EchoService echo(true);
    char out[64];
    for (auto _ : state) benchmark::DoNotOptimize(ae_np_echo_lookup(echo.service(), out, sizeof out));
}
BENCHMARK(BM_EchoLookupAnswered)->Unit(benchmark::kMicrosecond);

void BM_ExternalIpSilent(benchmark::State& state) {
    EchoService echo(false);
    ae_np_echo_service_set(echo.service());
    char out[64];
    for (auto _ : state) benchmark::DoNotOptimize(ae_np_external_ip(nullptr, out, sizeof out));
    ae_np_echo_service_set(nullptr);
}
BENCHMARK(BM_ExternalIpSilent)->Unit(benchmark::kMicrosecond);

void BM_LocalIp(benchmark::State& state) {
    char out[64];
    for (auto _ : state) benchmark::DoNotOptimize(ae_np_local_ip(nullptr, out, sizeof out));
}
BENCHMARK(BM_LocalIp)->Unit(benchmark::kMicrosecond);

}  // namespace

BENCHMARK_MAIN();
