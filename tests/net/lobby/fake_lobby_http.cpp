#include "net/lobby/fake_lobby_http.h"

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

EVP_PKEY* new_key() { return EVP_EC_gen("P-256"); }

bool add_ext(X509* cert, X509* issuer, int nid, const char* value) {
    X509V3_CTX ctx;
    X509V3_set_ctx_nodb(&ctx);
    X509V3_set_ctx(&ctx, issuer, cert, nullptr, nullptr, 0);
    X509_EXTENSION* ext = X509V3_EXT_conf_nid(nullptr, &ctx, nid, value);
    if (!ext) return false;
    const bool ok = X509_add_ext(cert, ext, -1) == 1;
    X509_EXTENSION_free(ext);
    return ok;
}

// A certificate for `key` signed by `issuer`/`issuer_key` (itself when null).
X509* make_cert(EVP_PKEY* key, const char* cn, X509* issuer, EVP_PKEY* issuer_key, const std::string& sans) {
    static long serial = 1;
    X509* x = X509_new();
    X509_set_version(x, 2);
    ASN1_INTEGER_set(X509_get_serialNumber(x), serial++);
    X509_gmtime_adj(X509_getm_notBefore(x), -3600);
    X509_gmtime_adj(X509_getm_notAfter(x), 86400);
    X509_set_pubkey(x, key);
    X509_NAME* name = X509_get_subject_name(x);
    X509_NAME_add_entry_by_txt(name, "CN", MBSTRING_ASC, reinterpret_cast<const unsigned char*>(cn), -1, -1, 0);
    X509* signer = issuer ? issuer : x;
    X509_set_issuer_name(x, X509_get_subject_name(signer));
    if (!issuer) {
        add_ext(x, x, NID_basic_constraints, "critical,CA:TRUE");
        add_ext(x, x, NID_key_usage, "critical,keyCertSign,cRLSign");
        add_ext(x, x, NID_subject_key_identifier, "hash");
    } else {
        add_ext(x, signer, NID_basic_constraints, "CA:FALSE");
        add_ext(x, signer, NID_subject_alt_name, sans.c_str());
        add_ext(x, signer, NID_ext_key_usage, "serverAuth");
    }
    X509_sign(x, issuer_key ? issuer_key : key, EVP_sha256());
    return x;
}

void write_pem(const std::string& path, X509* cert) {
    std::FILE* f = std::fopen(path.c_str(), "w");
    if (!f) return;
    PEM_write_X509(f, cert);
    std::fclose(f);
}

SSL_CTX* make_server_ctx(const FakeHttpTls& tls, const std::string& ca_path) {
    EVP_PKEY* ca_key = new_key();
    X509* ca = make_cert(ca_key, "Quelvaron Test CA", nullptr, nullptr, "");
    write_pem(ca_path, ca);
    EVP_PKEY* other_key = new_key();
    X509* other = make_cert(other_key, "Untrusted Test CA", nullptr, nullptr, "");
    EVP_PKEY* key = new_key();
    X509* cert = tls.untrusted_issuer ? make_cert(key, "lobby", other, other_key, tls.subject_alt_names)
                                      : make_cert(key, "lobby", ca, ca_key, tls.subject_alt_names);
    SSL_CTX* ctx = SSL_CTX_new(TLS_server_method());
    SSL_CTX_use_certificate(ctx, cert);
    SSL_CTX_use_PrivateKey(ctx, key);
    X509_free(cert);
    X509_free(ca);
    X509_free(other);
    EVP_PKEY_free(key);
    EVP_PKEY_free(ca_key);
    EVP_PKEY_free(other_key);
    return ctx;
}

struct Conn {
    int fd;
    SSL* ssl = nullptr;
    int read(char* buf, int n) { return ssl ? SSL_read(ssl, buf, n) : static_cast<int>(::recv(fd, buf, size_t(n), 0)); }
    void write(const std::string& s) {
        if (ssl)
            SSL_write(ssl, s.data(), static_cast<int>(s.size()));
        else
            ::send(fd, s.data(), s.size(), MSG_NOSIGNAL);
    }
};

std::string header_value(const std::string& head, const char* name) {
    const size_t at = head.find(name);
    if (at == std::string::npos) return "";
    const size_t start = at + std::strlen(name);
    return head.substr(start, head.find("\r\n", start) - start);
}

}  // namespace

FakeLobbyHttp::FakeLobbyHttp(Handler handler, uint16_t port, const FakeHttpTls* tls, const std::string& dir)
    : handler_(std::move(handler)) {
    if (tls) {
        ca_file_ = (dir.empty() ? std::string("/tmp") : dir) + "/fake_lobby_ca.pem";
        ssl_ctx_ = make_server_ctx(*tls, ca_file_);
    }
    listen_fd_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    int one = 1;
    setsockopt(listen_fd_, SOL_SOCKET, SO_REUSEADDR, &one, sizeof one);
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_port = htons(port);
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t len = sizeof addr;
    if (::bind(listen_fd_, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0 || ::listen(listen_fd_, 16) != 0 ||
        getsockname(listen_fd_, reinterpret_cast<sockaddr*>(&addr), &len) != 0) {
        ::close(listen_fd_);
        listen_fd_ = -1;
        return;
    }
    port_ = ntohs(addr.sin_port);
    thread_ = std::thread([this] { serve(); });
}

FakeLobbyHttp::~FakeLobbyHttp() {
    stop_ = true;
    if (thread_.joinable()) thread_.join();
    if (listen_fd_ >= 0) ::close(listen_fd_);
    if (ssl_ctx_) SSL_CTX_free(static_cast<SSL_CTX*>(ssl_ctx_));
}

void FakeLobbyHttp::serve() {
    while (!stop_) {
        pollfd p{listen_fd_, POLLIN, 0};
        if (poll(&p, 1, 20) != 1) continue;
        const int fd = ::accept4(listen_fd_, nullptr, nullptr, SOCK_CLOEXEC);
        if (fd < 0) continue;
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
            ERR_clear_error();
            return;
        }
    }
    std::string data;
    char buf[4096];
    size_t head_end = std::string::npos;
    size_t want = 0;
    for (;;) {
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
        req.path = data.substr(sp + 1, data.find(' ', sp + 1) - sp - 1);
        req.host_header = header_value(data, "Host: ");
        req.body = data.substr(head_end + 4);
        {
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
    return cv_.wait_for(lock, std::chrono::milliseconds(timeout_ms), [&] {
        size_t seen = 0;
        for (const FakeHttpRequest& r : requests_) seen += r.path == path;
        return seen >= n;
    });
}
