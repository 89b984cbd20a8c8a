/*
 * Wraps POSIX sockets, clocks, randomness, address parsing and environment numbers behind a small
 * C interface. Socket calls check the handle first and report failure as -1, with the system's
 * reason left in errno. A typical path parses host and port, resolves them to an IPv4 address,
 * then creates, configures and binds a UDP socket before receiving. The monotonic clock can be
 * replaced by a callback held in two atomics, which lets timed code run on a controlled clock.
 */
#include "net/dnet_os.h"

#include <arpa/inet.h>
#include <errno.h>
#include <fcntl.h>
#include <netdb.h>
#include <poll.h>
#include <sys/socket.h>
#include <time.h>
#include <unistd.h>

#include <atomic>
#include <cstdlib>
#include <cstring>

#include "platform/plat_crypto.h"

namespace {

std::atomic<uint64_t (*)(void*)> g_test_clock{nullptr};
std::atomic<void*> g_test_clock_user{nullptr};

// Meaningful only for a valid handle, so callers check validity first.
int fd_of(DNetSocket s) { return static_cast<int>(s); }

int set_int_option(DNetSocket s, int level, int name, int value) {
    if (!dnet_os_socket_valid(s)) return -1;
    return setsockopt(fd_of(s), level, name, &value, sizeof value);
}

// A whole decimal number of at most 65535; -1 otherwise.
int32_t parse_port(const char* p) {
    if (!*p) return -1;
    int32_t value = 0;
    for (; *p; ++p) {
        if (*p < '0' || *p > '9') return -1;
        value = value * 10 + (*p - '0');
        // Checking after each digit keeps the value small enough that the next multiplication
        // cannot overflow an int32. Leading zeros pass: "00080" gives 80.
        if (value > 65535) return -1;
    }
    return value;
}

}  // namespace

extern "C" {

// POSIX sockets need no start-up; kept so callers stay the same everywhere.
void dnet_os_startup(void) {}

int dnet_os_socket_valid(DNetSocket s) { return s != DNET_SOCKET_INVALID ? 1 : 0; }

DNetSocket dnet_os_socket_create_dgram(void) {
    dnet_os_startup();
    // Close-on-exec keeps the descriptor from leaking into programs this process starts.
    const int fd = socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, IPPROTO_UDP);
    return fd < 0 ? DNET_SOCKET_INVALID : static_cast<DNetSocket>(fd);
}

// Resets the caller's handle after closing, so a second call through the same variable does
// nothing and cannot close a descriptor number the system has since reused.
void dnet_os_socket_destroy(DNetSocket* s) {
    if (!s || !dnet_os_socket_valid(*s)) return;
    close(fd_of(*s));
    *s = DNET_SOCKET_INVALID;
}

int dnet_os_setsockopt_reuseaddr(DNetSocket s, int flag) {
    return set_int_option(s, SOL_SOCKET, SO_REUSEADDR, flag ? 1 : 0);
}

int dnet_os_setsockopt_broadcast(DNetSocket s, int flag) {
    return set_int_option(s, SOL_SOCKET, SO_BROADCAST, flag ? 1 : 0);
}

int dnet_os_setsockopt_recvbuf(DNetSocket s, int bytes) { return set_int_option(s, SOL_SOCKET, SO_RCVBUF, bytes); }

int dnet_os_bind(DNetSocket s, const DNetSockAddr* addr) {
    if (!dnet_os_socket_valid(s) || !addr) return -1;
    return bind(fd_of(s), reinterpret_cast<const sockaddr*>(addr), sizeof *addr) == 0 ? 0 : -1;
}

int dnet_os_set_nonblocking(DNetSocket s) {
    if (!dnet_os_socket_valid(s)) return -1;
    // The current flags are read first so that setting non-blocking mode preserves the others.
    const int flags = fcntl(fd_of(s), F_GETFL, 0);
    if (flags < 0) return -1;
    return fcntl(fd_of(s), F_SETFL, flags | O_NONBLOCK) == 0 ? 0 : -1;
}

// Returns the byte count, where 0 is a valid empty datagram. A datagram longer than `size` is cut
// to fit and the rest is lost. `would_block` separates "nothing waiting" from a real error; both
// return -1.
int dnet_os_recvfrom(DNetSocket s, void* buf, int size, DNetSockAddr* from, int* would_block) {
    if (would_block) *would_block = 0;
    if (!dnet_os_socket_valid(s) || !buf || size <= 0) return -1;
    DNetSockAddr addr{};
    socklen_t len = sizeof addr;
    const ssize_t n = recvfrom(fd_of(s), buf, static_cast<size_t>(size), 0, reinterpret_cast<sockaddr*>(&addr), &len);
    if (n < 0) {
        if (would_block && (errno == EAGAIN || errno == EWOULDBLOCK)) *would_block = 1;
        return -1;
    }
    if (from) *from = addr;
    return static_cast<int>(n);
}

int dnet_os_sendto(DNetSocket s, const void* data, int len, const DNetSockAddr* to) {
    if (!dnet_os_socket_valid(s) || !data || len < 0 || !to) return -1;
    // MSG_NOSIGNAL makes a broken connection come back as an error instead of raising SIGPIPE.
    const ssize_t n = sendto(fd_of(s), data, static_cast<size_t>(len), MSG_NOSIGNAL,
                             reinterpret_cast<const sockaddr*>(to), sizeof *to);
    return n < 0 ? -1 : static_cast<int>(n);
}

// Calendar time, which can jump when the system clock is adjusted; intervals and deadlines belong
// on the monotonic clock. The test clock does not affect it.
uint64_t dnet_os_wall_ms(void) {
    timespec ts{};
    clock_gettime(CLOCK_REALTIME, &ts);
    return static_cast<uint64_t>(ts.tv_sec) * 1000u + static_cast<uint64_t>(ts.tv_nsec) / 1000000u;
}

uint64_t dnet_os_monotonic_ms(void) {
    // The acquire load pairs with the release store in the setter, so a thread that sees a newly
    // installed callback also sees the user pointer stored before it.
    if (uint64_t (*fn)(void*) = g_test_clock.load(std::memory_order_acquire)) return fn(g_test_clock_user.load());
    timespec ts{};
    clock_gettime(CLOCK_MONOTONIC, &ts);
    return static_cast<uint64_t>(ts.tv_sec) * 1000u + static_cast<uint64_t>(ts.tv_nsec) / 1000000u;
}

// A null `fn` restores the system clock. Only the monotonic reading is replaced; sleeping and
// polling still take real time.
void dnet_os_set_test_clock(uint64_t (*fn)(void* user), void* user) {
    g_test_clock_user.store(user);
    g_test_clock.store(fn, std::memory_order_release);
}

void dnet_os_sleep_micros(uint32_t micros) {
    if (micros == 0) return;
    // Splits into seconds and nanoseconds, as the nanosecond field must stay below one second:
    // 1500000 becomes 1 s and 500000000 ns.
    timespec req{static_cast<time_t>(micros / 1000000u), static_cast<long>(micros % 1000000u) * 1000L};
    // An interrupted relative sleep writes the remaining time back into `req`, so the loop
    // continues with what is left instead of starting over.
    while (clock_nanosleep(CLOCK_MONOTONIC, 0, &req, &req) == EINTR) {
    }
}

int dnet_os_poll_recv(DNetSocket s, int timeout_ms) {
    if (!dnet_os_socket_valid(s)) return -1;
    pollfd p{fd_of(s), POLLIN, 0};
    // A negative timeout would make poll wait indefinitely, so it is turned into an immediate
    // check.
    const int r = poll(&p, 1, timeout_ms < 0 ? 0 : timeout_ms);
    if (r < 0) return -1;
    if (r == 0) return 0;
    // Hang-up and error count as ready, so the caller goes on to receive and learns the cause
    // there.
    return (p.revents & (POLLIN | POLLHUP | POLLERR)) ? 1 : 0;
}

// Read it straight after the failing call, since later library calls may overwrite errno. Failures
// caught by argument checks here do not set it.
int dnet_os_last_error(void) { return errno; }

int dnet_os_random_bytes(void* buf, size_t len) {
    if (len == 0) return 0;
    if (!buf) return -1;
    return plat_random_bytes(buf, len) ? 0 : -1;
}

int dnet_os_parse_hostport(const char* text, char* host, size_t host_size, uint16_t* port) {
    if (!text || !port) return -1;
    const char* colon = std::strrchr(text, ':');
    if (!colon) return -1;
    const size_t host_len = static_cast<size_t>(colon - text);
    const char* digits = colon + 1;
    const int32_t value = parse_port(digits);
    if (value < 0) return -1;
    if (host && host_size) {
        if (host_len >= host_size) return -1;
        // An empty host, as in ":7000", means all interfaces and is written out as the wildcard
        // address.
        if (host_len == 0) {
            if (host_size < sizeof "0.0.0.0") return -1;
            std::memcpy(host, "0.0.0.0", sizeof "0.0.0.0");
        } else {
            std::memcpy(host, text, host_len);
            host[host_len] = 0;
        }
    }
    *port = static_cast<uint16_t>(value);
    return 0;
}

int dnet_os_resolve_sockaddr(const char* host, uint16_t port, DNetSockAddr* out) {
    if (!out) return -1;
    std::memset(out, 0, sizeof *out);
    out->sin_family = AF_INET;
    out->sin_port = htons(port);
    if (!host || !*host || std::strcmp(host, "0.0.0.0") == 0) {
        out->sin_addr.s_addr = htonl(INADDR_ANY);
        return 0;
    }
    // A numeric address is finished here, without a name lookup that could block.
    if (inet_pton(AF_INET, host, &out->sin_addr) == 1) return 0;
    dnet_os_startup();
    addrinfo hints{};
    hints.ai_family = AF_INET;
    hints.ai_socktype = SOCK_DGRAM;
    hints.ai_protocol = IPPROTO_UDP;
    char service[8];
    // Passing the port as the service makes the lookup fill it into its results, so copying a
    // whole result over `out` keeps the port.
    snprintf(service, sizeof service, "%u", static_cast<unsigned>(port));
    addrinfo* list = nullptr;
    if (getaddrinfo(host, service, &hints, &list) != 0) return -1;
    int rc = -1;
    for (addrinfo* it = list; it; it = it->ai_next) {
        if (it->ai_family == AF_INET && it->ai_addrlen >= sizeof(DNetSockAddr)) {
            std::memcpy(out, it->ai_addr, sizeof *out);
            rc = 0;
            break;
        }
    }
    freeaddrinfo(list);
    return rc;
}

uint64_t dnet_os_env_decimal(const char* name, uint64_t lo, uint64_t hi, uint64_t fallback) {
    const char* v = std::getenv(name);
    if (!v || !*v) return fallback;
    uint64_t n = 0;
    for (const char* p = v; *p; ++p) {
        if (*p < '0' || *p > '9') return fallback;
        n = n * 10 + static_cast<uint64_t>(*p - '0');
        // Tested per digit so that, with a 32-bit `hi`, the 64-bit accumulator cannot wrap however
        // long the text is. Signs, spaces and suffixes such as "50ms" also give the fallback,
        // which is itself not range-checked.
        if (n > hi) return fallback;
    }
    return n < lo ? fallback : n;
}

}  // extern "C"
