// A scripted HTTP/1.1 server on 127.0.0.1 standing in for the lobby server's
// request endpoints, in plain or TLS mode. TLS mode makes a test CA and a
// server certificate with OpenSSL; point SSL_CERT_FILE at ca_file() to trust
// it. One request per connection, answered by the test's handler.
#pragma once

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "net/lobby/fake_tls.h"

struct FakeHttpRequest {
    std::string path;
    std::string host_header;
    std::string body;
};

struct FakeHttpReply {
    int status = 200;
    std::string body;
    // When set, sent as the whole reply instead (status and body unused).
    std::string raw;
    bool has_raw = false;
    // Close without answering.
    bool drop = false;
};


class FakeLobbyHttp {
  public:
    using Handler = std::function<FakeHttpReply(const FakeHttpRequest&)>;
    // port 0 picks a free one; tls null serves plain HTTP. The CA file goes
    // into `dir`.
    FakeLobbyHttp(Handler handler, uint16_t port = 0, const FakeHttpTls* tls = nullptr, const std::string& dir = "");
    ~FakeLobbyHttp();
    FakeLobbyHttp(const FakeLobbyHttp&) = delete;
    FakeLobbyHttp& operator=(const FakeLobbyHttp&) = delete;

    bool ok() const { return listen_fd_ >= 0; }
    uint16_t port() const { return port_; }
    const std::string& ca_file() const { return ca_file_; }
    std::vector<FakeHttpRequest> requests();
    size_t count(const std::string& path);
    // Waits (bounded) until `path` has been requested `n` times.
    bool wait_for(const std::string& path, size_t n, int timeout_ms = 20000);

  private:
    void serve();
    void handle(int fd);

    Handler handler_;
    int listen_fd_ = -1;
    uint16_t port_ = 0;
    void* ssl_ctx_ = nullptr;
    std::string ca_file_;
    std::atomic<bool> stop_{false};
    std::mutex mu_;
    std::condition_variable cv_;
    std::vector<FakeHttpRequest> requests_;
    std::thread thread_;
};
