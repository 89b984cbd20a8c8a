/*
 * Opens a TCP connection, plain or wrapped in TLS through OpenSSL, behind one handle whose send
 * and receive calls choose their path by whether ssl is set. Connecting resolves the host and
 * tries its addresses in turn until one completes, handshake included. A new stream is blocking
 * with timeouts, which suits dnet_stream_send_all and dnet_stream_recv; after
 * dnet_stream_set_nonblocking the try_ calls fit, as they tell "not now" apart from failure. The
 * handle owns the socket and the TLS objects until dnet_stream_close frees them together.
 */
#include "net/lobby/dnet_stream.h"

#include <arpa/inet.h>
#include <errno.h>
#include <fcntl.h>
#include <netdb.h>
#include <poll.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/time.h>
#include <time.h>
#include <unistd.h>

#include <openssl/err.h>
#include <openssl/ssl.h>
#include <openssl/x509v3.h>

#include <cstdio>
#include <cstring>
#include <new>

struct DNetStream {
    // Closed by release itself, since SSL_set_fd does not hand the descriptor's ownership to
    // OpenSSL.
    int fd = -1;
    SSL_CTX* ctx = nullptr;
    SSL* ssl = nullptr;
};

namespace {

void set_timeouts(int fd, int timeout_ms) {
    // Limits each single blocking call, not a whole transfer. 2500 ms becomes 2 s and 500000
    // microseconds.
    timeval tv{timeout_ms / 1000, static_cast<suseconds_t>((timeout_ms % 1000) * 1000)};
    setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &tv, sizeof tv);
    setsockopt(fd, SOL_SOCKET, SO_SNDTIMEO, &tv, sizeof tv);
}

// A connect bounded by timeout_ms; the socket is left blocking.
bool connect_bounded(int fd, const sockaddr* addr, socklen_t len, int timeout_ms) {
    const int flags = fcntl(fd, F_GETFL, 0);
    if (flags < 0 || fcntl(fd, F_SETFL, flags | O_NONBLOCK) != 0) return false;
    int rc = connect(fd, addr, len);
    if (rc != 0 && errno == EINPROGRESS) {
        pollfd p{fd, POLLOUT, 0};
        do {
            rc = poll(&p, 1, timeout_ms);
        } while (rc < 0 && errno == EINTR);
        // Poll reports only that the attempt has ended; SO_ERROR tells whether it succeeded. A
        // poll result of 0 is the timeout and counts as failure.
        int err = 0;
        socklen_t elen = sizeof err;
        rc = (rc == 1 && getsockopt(fd, SOL_SOCKET, SO_ERROR, &err, &elen) == 0 && err == 0) ? 0 : -1;
    }
    return rc == 0 && fcntl(fd, F_SETFL, flags) == 0;
}

// OpenSSL writes with write(2): a peer that has gone would raise SIGPIPE.
// Keep it pending-and-discarded in this thread only.
struct SigpipeBlock {
    sigset_t old{};
    bool was_pending = false;
    SigpipeBlock() {
        sigset_t pipe;
        sigemptyset(&pipe);
        sigaddset(&pipe, SIGPIPE);
        sigset_t pending;
        sigpending(&pending);
        // A SIGPIPE that was pending before the guard is not ours to consume, so the destructor
        // must know of it.
        was_pending = sigismember(&pending, SIGPIPE) == 1;
        pthread_sigmask(SIG_BLOCK, &pipe, &old);
    }
    ~SigpipeBlock() {
        if (!was_pending) {
            sigset_t pipe;
            sigemptyset(&pipe);
            sigaddset(&pipe, SIGPIPE);
            const timespec zero{0, 0};
            // Takes the signal while it is still blocked; restoring the mask first would deliver
            // it. The zero timeout makes this a check without waiting.
            while (sigtimedwait(&pipe, nullptr, &zero) > 0) {
            }
        }
        pthread_sigmask(SIG_SETMASK, &old, nullptr);
    }
};

// On failure ctx and ssl stay in the stream, where release finds and frees them.
bool start_tls(DNetStream* s, const char* host) {
    s->ctx = SSL_CTX_new(TLS_client_method());
    if (!s->ctx) return false;
    SSL_CTX_set_min_proto_version(s->ctx, TLS1_2_VERSION);
    // Makes the handshake itself fail when the server's certificate does not verify; a client's
    // default is to carry on.
    SSL_CTX_set_verify(s->ctx, SSL_VERIFY_PEER, nullptr);
#ifdef SSL_OP_IGNORE_UNEXPECTED_EOF
    // A reply ends when the server closes; some close without close_notify.
    SSL_CTX_set_options(s->ctx, SSL_OP_IGNORE_UNEXPECTED_EOF);
#endif
    if (SSL_CTX_set_default_verify_paths(s->ctx) != 1) return false;
    s->ssl = SSL_new(s->ctx);
    if (!s->ssl || SSL_set_fd(s->ssl, s->fd) != 1) return false;
    in6_addr ip6{};
    in_addr ip4{};
    // Certificates list IP addresses apart from DNS names, and the server name extension does not
    // take address literals. An address is therefore checked as an IP, while a name is both sent
    // to the server and matched against the certificate.
    const bool is_ip = inet_pton(AF_INET, host, &ip4) == 1 || inet_pton(AF_INET6, host, &ip6) == 1;
    if (is_ip) {
        if (X509_VERIFY_PARAM_set1_ip_asc(SSL_get0_param(s->ssl), host) != 1) return false;
    } else if (SSL_set_tlsext_host_name(s->ssl, host) != 1 || SSL_set1_host(s->ssl, host) != 1) {
        return false;
    }
    SigpipeBlock guard;
    const bool ok = SSL_connect(s->ssl) == 1 && SSL_get_verify_result(s->ssl) == X509_V_OK;
    // OpenSSL's error queue is kept per thread; leftovers could make SSL_get_error misjudge a
    // later call, even on another stream.
    ERR_clear_error();
    return ok;
}

// Accepts a stream abandoned at any stage of connecting, skipping what was never created. TLS goes
// first, because its shutdown still writes to the socket.
void release(DNetStream* s) {
    if (s->ssl) {
        SigpipeBlock guard;
        // Called once: it sends our closing alert without waiting for the peer's.
        SSL_shutdown(s->ssl);
        SSL_free(s->ssl);
    }
    if (s->ctx) SSL_CTX_free(s->ctx);
    if (s->fd >= 0) close(s->fd);
    ERR_clear_error();
    delete s;
}

}  // namespace

extern "C" {

int dnet_stream_connect(const char* host, uint16_t port, int use_tls, int timeout_ms, DNetStream** out) {
    if (!out) return DNET_STREAM_LOOKUP_FAILED;
    *out = nullptr;
    if (!host || !*host || port == 0) return DNET_STREAM_LOOKUP_FAILED;
    char name[256];
    const size_t n = std::strlen(host);
    if (n >= sizeof name) return DNET_STREAM_LOOKUP_FAILED;
    // Strips the brackets of an IPv6 literal, which neither getaddrinfo nor inet_pton accepts:
    // "[::1]" has n = 5, and the three bytes "::1" are copied.
    if (host[0] == '[' && n > 2 && host[n - 1] == ']') {
        std::memcpy(name, host + 1, n - 2);
        name[n - 2] = 0;
    } else {
        std::memcpy(name, host, n + 1);
    }
    addrinfo hints{};
    hints.ai_family = AF_UNSPEC;
    hints.ai_socktype = SOCK_STREAM;
    char service[8];
    std::snprintf(service, sizeof service, "%u", static_cast<unsigned>(port));
    addrinfo* list = nullptr;
    if (getaddrinfo(name, service, &hints, &list) != 0) return DNET_STREAM_LOOKUP_FAILED;
    // Never zero or negative: a negative timeout makes poll wait without end, and a zero timeval
    // switches the socket timeouts off.
    const int wait_ms = timeout_ms > 0 ? timeout_ms : 1;
    // Every address gets the full wait again, so a name with several addresses can take longer
    // than timeout_ms in all.
    for (addrinfo* it = list; it; it = it->ai_next) {
        DNetStream* s = new (std::nothrow) DNetStream();
        if (!s) break;
        s->fd = socket(it->ai_family, it->ai_socktype | SOCK_CLOEXEC, it->ai_protocol);
        if (s->fd >= 0 && connect_bounded(s->fd, it->ai_addr, it->ai_addrlen, wait_ms)) {
            // Set before the handshake, so that its reads and writes are limited too.
            set_timeouts(s->fd, wait_ms);
            if (!use_tls || start_tls(s, name)) {
                freeaddrinfo(list);
                *out = s;
                return 0;
            }
        }
        release(s);
    }
    freeaddrinfo(list);
    return DNET_STREAM_CONNECT_FAILED;
}

// Returns 0 once all bytes are handed over. After -1 some of them may already have gone out, so
// the caller cannot resume. On a nonblocking stream a full socket also ends in -1.
int dnet_stream_send_all(DNetStream* s, const void* data, size_t size) {
    if (!s) return -1;
    const auto* p = static_cast<const char*>(data);
    while (size > 0) {
        ssize_t n;
        if (s->ssl) {
            SigpipeBlock guard;
            // SSL_write takes an int length, so larger data goes out in pieces of 1 GiB.
            const int chunk = size > (1u << 30) ? (1 << 30) : static_cast<int>(size);
            n = SSL_write(s->ssl, p, chunk);
            if (n <= 0) n = -1;
        } else {
            n = send(s->fd, p, size, MSG_NOSIGNAL);
            if (n < 0 && errno == EINTR) continue;
        }
        if (n <= 0) return -1;
        p += n;
        size -= static_cast<size_t>(n);
    }
    return 0;
}

// May return fewer bytes than asked for. 0 means that the peer has ended the stream; a timeout
// gives -1 like other failures.
int dnet_stream_recv(DNetStream* s, void* buf, size_t size) {
    if (!s || !buf || size == 0) return -1;
    const int want = size > (1u << 30) ? (1 << 30) : static_cast<int>(size);
    if (s->ssl) {
        const int n = SSL_read(s->ssl, buf, want);
        if (n > 0) return n;
        const int err = SSL_get_error(s->ssl, n);
        ERR_clear_error();
        return err == SSL_ERROR_ZERO_RETURN ? 0 : -1;
    }
    for (;;) {
        const ssize_t n = recv(s->fd, buf, static_cast<size_t>(want), 0);
        if (n < 0 && errno == EINTR) continue;
        return n < 0 ? -1 : static_cast<int>(n);
    }
}

void dnet_stream_close(DNetStream** s) {
    if (!s || !*s) return;
    release(*s);
    *s = nullptr;
}

}  // extern "C"

extern "C" {

int dnet_stream_set_nonblocking(DNetStream* s) {
    if (!s || s->fd < 0) return -1;
    // A write that met a full socket is retried with the same bytes at the
    // front of a buffer that may have grown since.
    if (s->ssl) SSL_set_mode(s->ssl, SSL_MODE_ENABLE_PARTIAL_WRITE | SSL_MODE_ACCEPT_MOVING_WRITE_BUFFER);
    const int flags = fcntl(s->fd, F_GETFL, 0);
    return flags >= 0 && fcntl(s->fd, F_SETFL, flags | O_NONBLOCK) == 0 ? 0 : -1;
}

// May take only part of the data and returns how much. After DNET_STREAM_WOULD_BLOCK over TLS the
// next call must begin with the same bytes.
int dnet_stream_try_send(DNetStream* s, const void* data, size_t size) {
    if (!s || !data || size == 0) return -1;
    const int want = size > (1u << 30) ? (1 << 30) : static_cast<int>(size);
    if (s->ssl) {
        SigpipeBlock guard;
        const int n = SSL_write(s->ssl, data, want);
        if (n > 0) return n;
        const int err = SSL_get_error(s->ssl, n);
        ERR_clear_error();
        // TLS may have to read before it can write, so either direction counts as "try again".
        return err == SSL_ERROR_WANT_WRITE || err == SSL_ERROR_WANT_READ ? DNET_STREAM_WOULD_BLOCK : -1;
    }
    for (;;) {
        const ssize_t n = send(s->fd, data, static_cast<size_t>(want), MSG_NOSIGNAL);
        if (n > 0) return static_cast<int>(n);
        if (n < 0 && errno == EINTR) continue;
        return n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK) ? DNET_STREAM_WOULD_BLOCK : -1;
    }
}

// 0 means the peer has ended the stream, unlike DNET_STREAM_WOULD_BLOCK. Over TLS, decrypted bytes
// can wait inside OpenSSL while the socket looks empty, so read until it would block before
// polling the socket.
int dnet_stream_try_recv(DNetStream* s, void* buf, size_t size) {
    if (!s || !buf || size == 0) return -1;
    const int want = size > (1u << 30) ? (1 << 30) : static_cast<int>(size);
    if (s->ssl) {
        const int n = SSL_read(s->ssl, buf, want);
        if (n > 0) return n;
        const int err = SSL_get_error(s->ssl, n);
        ERR_clear_error();
        if (err == SSL_ERROR_WANT_READ || err == SSL_ERROR_WANT_WRITE) return DNET_STREAM_WOULD_BLOCK;
        return err == SSL_ERROR_ZERO_RETURN ? 0 : -1;
    }
    for (;;) {
        const ssize_t n = recv(s->fd, buf, static_cast<size_t>(want), 0);
        if (n >= 0) return static_cast<int>(n);
        if (errno == EINTR) continue;
        return errno == EAGAIN || errno == EWOULDBLOCK ? DNET_STREAM_WOULD_BLOCK : -1;
    }
}

namespace {

void address_text(const sockaddr_storage& ss, char* out, size_t size) {
    char text[INET6_ADDRSTRLEN] = {};
    // Anything but AF_INET is read as IPv6 here; inet_ntop then refuses families it does not know,
    // and out is left as it was.
    const void* addr = ss.ss_family == AF_INET ? static_cast<const void*>(&reinterpret_cast<const sockaddr_in*>(&ss)->sin_addr)
                                               : static_cast<const void*>(&reinterpret_cast<const sockaddr_in6*>(&ss)->sin6_addr);
    if (!inet_ntop(ss.ss_family, addr, text, sizeof text)) return;
    std::snprintf(out, size, "%s", text);
}

// One end's address of the connection: `which` is getpeername or getsockname.
void socket_address(const DNetStream* s, int (*which)(int, sockaddr*, socklen_t*), char* out, size_t size) {
    if (!out || size == 0) return;
    // Emptied first, so each failure below leaves an empty string.
    out[0] = 0;
    if (!s || s->fd < 0) return;
    // Large enough for an IPv4 or an IPv6 address, as the family is not known until the call
    // returns.
    sockaddr_storage ss{};
    socklen_t len = sizeof ss;
    if (which(s->fd, reinterpret_cast<sockaddr*>(&ss), &len) != 0) return;
    address_text(ss, out, size);
}

}  // namespace

void dnet_stream_peer_addr(const DNetStream* s, char* out, size_t size) {
    socket_address(s, getpeername, out, size);
}

void dnet_stream_local_addr(const DNetStream* s, char* out, size_t size) {
    socket_address(s, getsockname, out, size);
}

}  // extern "C"
