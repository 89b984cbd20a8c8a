/*
 * Serves scripted HTTP replies from one background thread. The constructor prepares TLS if asked,
 * opens the loopback socket and starts serve, which accepts a connection, lets handle deal with it
 * completely, and closes it. handle reads one request, records it, calls the test's handler and
 * writes the reply. The recorded list is shared with the test's thread through requests, count and
 * wait_for, all under mu_.
 */
#include "net/lobby/fake_lobby_http.h"

#include "net/lobby/fake_tls.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <openssl/err.h>
#include <openssl/evp.h>
#include <openssl/pem.h>
#include <openssl/ssl.h>
#include <openssl/x509v3.h>

#include <chrono>
#include <cstdio>
#include <cstring>

namespace {

// Lets handle read and write the same way with or without TLS. It owns nothing: handle frees ssl
// and serve closes fd.
struct Conn {
    int fd;
    SSL* ssl = nullptr;
    int read(char* buf, int n) { return ssl ? SSL_read(ssl, buf, n) : static_cast<int>(::recv(fd, buf, size_t(n), 0)); }
    // In plain mode MSG_NOSIGNAL keeps a client that has already hung up from killing the test
    // process with SIGPIPE.
    void write(const std::string& s) {
        if (ssl)
            SSL_write(ssl, s.data(), static_cast<int>(s.size()));
        else
            ::send(fd, s.data(), s.size(), MSG_NOSIGNAL);
    }
};

// `name` must include the colon and blank, as in "Host: ", and is matched case-sensitively. A
// missing Content-Length ends up as a body length of 0.
std::string header_value(const std::string& head, const char* name) {
    const size_t at = head.find(name);
    if (at == std::string::npos) return "";
    const size_t start = at + std::strlen(name);
    return head.substr(start, head.find("\r\n", start) - start);
}

}  // namespace

FakeLobbyHttp::FakeLobbyHttp(Handler handler, uint16_t port, const FakeHttpTls* tls, const std::string& dir)
    : handler_(std::move(handler)) {
    // The context must exist before the thread starts, because handle reads ssl_ctx_ without a
    // lock.
    if (tls) {
        ca_file_ = (dir.empty() ? std::string("/tmp") : dir) + "/fake_lobby_ca.pem";
        ssl_ctx_ = fake_tls_server_ctx(*tls, ca_file_);
    }
    listen_fd_ = fake_listen_loopback(port, &port_);
    if (listen_fd_ < 0) return;
    thread_ = std::thread([this] { serve(); });
}

FakeLobbyHttp::~FakeLobbyHttp() {
    stop_ = true;
    // Joined before the socket and the context are released, since the thread uses both until it
    // ends.
    if (thread_.joinable()) thread_.join();
    if (listen_fd_ >= 0) ::close(listen_fd_);
    if (ssl_ctx_) SSL_CTX_free(static_cast<SSL_CTX*>(ssl_ctx_));
}

void FakeLobbyHttp::serve() {
    while (!stop_) {
        pollfd p{listen_fd_, POLLIN, 0};
        // The 20 ms limit brings the loop back to stop_; a blocking accept could hold up the
        // destructor for good.
        if (poll(&p, 1, 20) != 1) continue;
        const int fd = ::accept4(listen_fd_, nullptr, nullptr, SOCK_CLOEXEC);
        if (fd < 0) continue;
        // One thread serves all clients, so a silent one may hold up a read for at most five
        // seconds.
        timeval tv{5, 0};
        setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &tv, sizeof tv);
        handle(fd);
        ::close(fd);
    }
}

void FakeLobbyHttp::handle(int fd) {
    Conn c{fd};
    if (ssl_ctx_) {
        c.ssl = SSL_new(static_cast<SSL_CTX*>(ssl_ctx_));
        SSL_set_fd(c.ssl, fd);
        if (SSL_accept(c.ssl) != 1) {
            SSL_free(c.ssl);
            // OpenSSL queues errors per thread; leftovers from a refused handshake could be blamed
            // on the next connection.
            ERR_clear_error();
            return;
        }
    }
    std::string data;
    char buf[4096];
    size_t head_end = std::string::npos;
    size_t want = 0;
    for (;;) {
        // A read can end anywhere, so the blank line is searched for after each one. If it starts
        // at 96 and Content-Length is 20, the request is complete at 96 + 4 + 20 = 120 bytes.
        if (head_end == std::string::npos && (head_end = data.find("\r\n\r\n")) != std::string::npos)
            want = head_end + 4 + std::strtoul(header_value(data, "Content-Length: ").c_str(), nullptr, 10);
        if (head_end != std::string::npos && data.size() >= want) break;
        const int n = c.read(buf, sizeof buf);
        if (n <= 0) break;
        data.append(buf, size_t(n));
    }
    if (head_end != std::string::npos) {
        FakeHttpRequest req;
        const size_t sp = data.find(' ');
        // Takes what lies between the first two blanks: "POST /x HTTP/1.1" gives "/x".
        req.path = data.substr(sp + 1, data.find(' ', sp + 1) - sp - 1);
        req.host_header = header_value(data, "Host: ");
        req.body = data.substr(head_end + 4);
        {
            // The lock is released before the handler runs, so a handler may call requests or
            // count without deadlock. Recording comes before the reply, so a client that has its
            // answer is already counted.
            std::lock_guard<std::mutex> lock(mu_);
            requests_.push_back(req);
        }
        cv_.notify_all();
        const FakeHttpReply reply = handler_(req);
        if (reply.has_raw) {
            c.write(reply.raw);
        } else if (!reply.drop) {
            char head[160];
            std::snprintf(head, sizeof head, "HTTP/1.1 %d X\r\nContent-Type: application/json\r\nContent-Length: %zu\r\n"
                          "Connection: close\r\n\r\n", reply.status, reply.body.size());
            c.write(head + reply.body);
        }
    }
    if (c.ssl) {
        SSL_shutdown(c.ssl);
        SSL_free(c.ssl);
        ERR_clear_error();
    }
}

std::vector<FakeHttpRequest> FakeLobbyHttp::requests() {
    std::lock_guard<std::mutex> lock(mu_);
    return requests_;
}

size_t FakeLobbyHttp::count(const std::string& path) {
    std::lock_guard<std::mutex> lock(mu_);
    size_t n = 0;
    for (const FakeHttpRequest& r : requests_) n += r.path == path;
    return n;
}

bool FakeLobbyHttp::wait_for(const std::string& path, size_t n, int timeout_ms) {
    std::unique_lock<std::mutex> lock(mu_);
    // Counts from the server's start, not from this call, so requests that came in earlier satisfy
    // it at once.
    return cv_.wait_for(lock, std::chrono::milliseconds(timeout_ms), [&] {
        size_t seen = 0;
        for (const FakeHttpRequest& r : requests_) seen += r.path == path;
        return seen >= n;
    });
}
