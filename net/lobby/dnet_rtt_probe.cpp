/*
 * Sends timestamped pings over UDP and turns the echoed timestamps into round-trip times, while
 * answering the pings of others on the same socket. A ping carries the sender's own monotonic
 * clock and the answer repeats it, so two machines' clocks are never compared and no list of
 * outstanding pings is kept. Pumping does the receiving: it reads datagrams, answers pings within
 * the rate limits and stops at the first usable answer. The order is to open, set a peer or wait
 * until one pings, ping, and then pump repeatedly.
 */
#include "net/lobby/dnet_rtt_probe.h"

#include <cinttypes>
#include <cstdio>
#include <cstring>
#include <new>

#include "net/dnet_os.h"

namespace {

constexpr const char* kMagic = "DNETDJ1";
constexpr int kReadMax = 256;
// A ping whose third line is longer than this gets no answer.
constexpr size_t kEchoMax = 240;
constexpr uint64_t kRateWindowMs = 1000;
constexpr int kRateSources = 128;

// Answers sent to one source address within the current one-second window.
struct RateSlot {
    // In network byte order and without the port, so all sockets behind one address share one
    // allowance.
    uint32_t address;
    uint64_t window_ms;
    int answers;
};

}  // namespace

struct DNetRttProbe {
    DNetSocket sock = DNET_SOCKET_INVALID;
    DNetSockAddr peer{};
    // Set by dnet_rtt_probe_set_peer or by the first ping received; later pings do not replace a
    // known peer.
    bool peer_known = false;
    RateSlot sources[kRateSources]{};
    int sources_used = 0;
    uint64_t total_window_ms = 0;
    int total_answers = 0;
};

namespace {

// A window opened at 5000 covers 5000 to 5999. A start later than now counts as outside, which
// also keeps the subtraction from wrapping.
bool in_window(uint64_t start, uint64_t now) { return now >= start && now - start < kRateWindowMs; }

// Returns the slot of this address, made if needed, or null when none can be freed. A slot found
// may belong to an expired window; may_answer restarts it.
RateSlot* rate_slot(DNetRttProbe* p, uint32_t address, uint64_t now) {
    for (int i = 0; i < p->sources_used; ++i)
        if (p->sources[i].address == address) return &p->sources[i];
    int slot = p->sources_used < kRateSources ? p->sources_used++ : -1;
    if (slot < 0) {
        slot = 0;
        for (int i = 1; i < kRateSources; ++i)
            if (p->sources[i].window_ms < p->sources[slot].window_ms) slot = i;
        // Every slot busy within this second: treat the newcomer as spent, so
        // a flood of spoofed sources cannot reset each other's windows.
        if (in_window(p->sources[slot].window_ms, now)) return nullptr;
    }
    p->sources[slot] = RateSlot{address, now, 0};
    return &p->sources[slot];
}

// True when one more answer to `from` fits both limits (and counts it).
bool may_answer(DNetRttProbe* p, const DNetSockAddr& from) {
    const uint64_t now = dnet_os_monotonic_ms();
    if (!in_window(p->total_window_ms, now)) {
        p->total_window_ms = now;
        p->total_answers = 0;
    }
    // Tested before the slot lookup, so that newcomers take no table entries once the overall
    // allowance is spent.
    if (p->total_answers >= DNET_RTT_ANSWERS_TOTAL) return false;
    RateSlot* s = rate_slot(p, from.sin_addr.s_addr, now);
    if (!s) return false;
    if (!in_window(s->window_ms, now)) {
        s->window_ms = now;
        s->answers = 0;
    }
    if (s->answers >= DNET_RTT_ANSWERS_PER_SOURCE) return false;
    // Both counters rise only after both limits have passed, so a refused ping uses up neither
    // allowance.
    ++s->answers;
    ++p->total_answers;
    return true;
}

// Splits at '\n' into up to three lines, trailing CR/LF removed; the count.
int split_lines(char* text, const char* lines[3]) {
    // Entries of lines beyond the returned count stay unset, so the caller must check the count
    // before reading them.
    int count = 0;
    char* p = text;
    while (p && count < 3) {
        char* nl = std::strchr(p, '\n');
        if (nl) *nl = 0;
        size_t n = std::strlen(p);
        while (n && (p[n - 1] == '\r' || p[n - 1] == '\n')) p[--n] = 0;
        lines[count++] = p;
        // A newline at the very end opens no further line: "DNETDJ1\nPING\n" gives two lines, and
        // such a ping is answered with "0" as its echo.
        p = nl && nl[1] ? nl + 1 : nullptr;
    }
    return count;
}

bool parse_u64(const char* s, uint64_t* out) {
    if (*s < '0' || *s > '9') return false;
    uint64_t v = 0;
    for (; *s >= '0' && *s <= '9'; ++s) {
        const uint64_t d = static_cast<uint64_t>(*s - '0');
        // Tested before the multiplication, because unsigned overflow would wrap unnoticed; v * 10
        // + d fits exactly when v is not above this quotient.
        if (v > (UINT64_MAX - d) / 10) return false;
        v = v * 10 + d;
    }
    *out = v;
    // Trailing text makes the parse fail after out has been written, so callers must ignore the
    // value on false.
    return *s == 0;
}

// The echo is sent back as text and never parsed, so the pinger may put anything on that line. The
// longest answer is 8 + 5 + 240 + 1 = 254 bytes, which still fits one read of kReadMax.
void answer_ping(DNetRttProbe* p, const char* echo, const DNetSockAddr& from) {
    if (std::strlen(echo) > kEchoMax) return;
    if (!may_answer(p, from)) return;
    char text[kReadMax + 32];
    const int n = std::snprintf(text, sizeof text, "%s\nPONG\n%s\n", kMagic, echo);
    if (n > 0 && static_cast<size_t>(n) < sizeof text) dnet_os_sendto(p->sock, text, n, &from);
}

// 1 when the datagram yielded an RTT, else 0.
int handle_datagram(DNetRttProbe* p, char* text, const DNetSockAddr& from, uint32_t* rtt_ms, uint64_t* echoed_ms) {
    const char* lines[3];
    const int count = split_lines(text, lines);
    if (count < 2 || std::strcmp(lines[0], kMagic) != 0) return 0;
    if (std::strcmp(lines[1], "PING") == 0) {
        answer_ping(p, count > 2 ? lines[2] : "0", from);
        // Lets a probe opened without a peer ping back whoever reached it first. This happens even
        // when the limits refused the answer.
        if (!p->peer_known) {
            p->peer = from;
            p->peer_known = true;
        }
        return 0;
    }
    if (std::strcmp(lines[1], "PONG") != 0) return 0;
    uint64_t echoed = 0;
    if (count < 3 || !parse_u64(lines[2], &echoed)) return 0;
    // Written before the round trip is judged, so it can change although 0 is returned.
    if (echoed_ms) *echoed_ms = echoed;
    const uint64_t now = dnet_os_monotonic_ms();
    // An echo ahead of this clock would make the subtraction wrap to a huge value.
    if (!rtt_ms || now < echoed) return 0;
    // Limited before it is narrowed to 32 bits: 70000 ms is reported as 60000.
    const uint64_t rtt = now - echoed;
    *rtt_ms = static_cast<uint32_t>(rtt < DNET_RTT_MAX_MS ? rtt : DNET_RTT_MAX_MS);
    return 1;
}

}  // namespace

extern "C" {

// Without an address the probe binds to all interfaces on a port the system picks; a given address
// must carry a nonzero port.
int dnet_rtt_probe_open(DNetRttProbe** holder, const char* bind_hostport) {
    if (!holder) return -1;
    *holder = nullptr;
    char host[128] = "0.0.0.0";
    uint16_t port = 0;
    if (bind_hostport) {
        if (dnet_os_parse_hostport(bind_hostport, host, sizeof host, &port) != 0 || port == 0) return -1;
    }
    DNetSockAddr addr{};
    if (dnet_os_resolve_sockaddr(host, port, &addr) != 0) return -1;
    DNetRttProbe* p = new (std::nothrow) DNetRttProbe();
    if (!p) return -1;
    p->sock = dnet_os_socket_create_dgram();
    if (!dnet_os_socket_valid(p->sock) || dnet_os_setsockopt_reuseaddr(p->sock, 1) != 0 ||
        dnet_os_set_nonblocking(p->sock) != 0 || dnet_os_bind(p->sock, &addr) != 0) {
        dnet_os_socket_destroy(&p->sock);
        delete p;
        return -1;
    }
    *holder = p;
    return 0;
}

int dnet_rtt_probe_set_peer(DNetRttProbe* p, const char* hostport) {
    if (!p) return -1;
    // The former peer is dropped first, so a failed call leaves none. Null or empty text is the
    // way to clear the peer and counts as success.
    p->peer_known = false;
    p->peer = DNetSockAddr{};
    if (!hostport || !*hostport) return 0;
    char host[128];
    uint16_t port = 0;
    DNetSockAddr addr{};
    if (dnet_os_parse_hostport(hostport, host, sizeof host, &port) != 0 || port == 0 ||
        dnet_os_resolve_sockaddr(host, port, &addr) != 0)
        return -1;
    p->peer = addr;
    p->peer_known = true;
    return 0;
}

int dnet_rtt_probe_peer_known(DNetRttProbe* p) { return p && p->peer_known ? 1 : 0; }

int dnet_rtt_probe_ping_ts(DNetRttProbe* p, uint64_t* sent_ms) {
    if (!p || !p->peer_known || !dnet_os_socket_valid(p->sock)) return -1;
    const uint64_t now = dnet_os_monotonic_ms();
    char text[64];
    const int n = std::snprintf(text, sizeof text, "%s\nPING\n%" PRIu64 "\n", kMagic, now);
    if (dnet_os_sendto(p->sock, text, n, &p->peer) != n) return -1;
    // The same number that went out in the ping, so the caller can match it with the echoed_ms of
    // a later pump.
    if (sent_ms) *sent_ms = now;
    return 0;
}

int dnet_rtt_probe_ping(DNetRttProbe* p) { return dnet_rtt_probe_ping_ts(p, nullptr); }

// Returns 1 for one measured answer, 0 when the socket is empty and -1 on failure. It stops at the
// first answer, so call it until it no longer returns 1 to collect several.
int dnet_rtt_probe_pump_from(DNetRttProbe* p, uint32_t* rtt_ms, uint64_t* echoed_ms, char* from_text,
                             size_t from_size) {
    if (!p || !dnet_os_socket_valid(p->sock)) return -1;
    for (;;) {
        char text[kReadMax + 1];
        DNetSockAddr from{};
        int would_block = 0;
        const int n = dnet_os_recvfrom(p->sock, text, kReadMax, &from, &would_block);
        if (n < 0) return would_block ? 0 : -1;
        if (n == 0) continue;
        text[n] = 0;
        if (!handle_datagram(p, text, from, rtt_ms, echoed_ms)) continue;
        if (from_text && from_size) {
            // In host order the first octet is on top: 0xC0A80105 prints as 192.168.1.5.
            const uint32_t a = ntohl(from.sin_addr.s_addr);
            std::snprintf(from_text, from_size, "%u.%u.%u.%u:%u", a >> 24, (a >> 16) & 255, (a >> 8) & 255, a & 255,
                          static_cast<unsigned>(ntohs(from.sin_port)));
        }
        return 1;
    }
}

int dnet_rtt_probe_pump_ex(DNetRttProbe* p, uint32_t* rtt_ms, uint64_t* echoed_ms) {
    return dnet_rtt_probe_pump_from(p, rtt_ms, echoed_ms, nullptr, 0);
}

int dnet_rtt_probe_pump(DNetRttProbe* p, uint32_t* rtt_ms) { return dnet_rtt_probe_pump_ex(p, rtt_ms, nullptr); }

// Blocks the caller for up to about timeout_ms. Only one ping is sent, so a lost datagram costs
// the whole wait and yields 0.
int dnet_rtt_probe_once(const char* peer_hostport, int timeout_ms, uint32_t* rtt_ms) {
    DNetRttProbe* p = nullptr;
    if (dnet_rtt_probe_open(&p, nullptr) != 0) return 0;
    int result = 0;
    // Setting an empty peer succeeds without making one known, hence the extra test.
    if (dnet_rtt_probe_set_peer(p, peer_hostport) == 0 && p->peer_known && dnet_rtt_probe_ping(p) == 0) {
        const uint64_t wait = timeout_ms > 0 ? static_cast<uint64_t>(timeout_ms) : 1;
        const uint64_t start = dnet_os_monotonic_ms();
        for (;;) {
            uint32_t rtt = 0;
            const int r = dnet_rtt_probe_pump(p, &rtt);
            if (r == 1) {
                if (rtt_ms) *rtt_ms = rtt;
                result = 1;
                break;
            }
            const uint64_t now = dnet_os_monotonic_ms();
            if (r < 0 || now - start >= wait) break;
            const uint64_t left = wait - (now - start);
            // Asks for waits of at most 5 ms, and less near the deadline: with 3 ms left it asks
            // for 3.
            dnet_os_poll_recv(p->sock, static_cast<int>(left < 5 ? left : 5));
        }
    }
    dnet_rtt_probe_close(&p);
    return result;
}

void dnet_rtt_probe_close(DNetRttProbe** holder) {
    if (!holder || !*holder) return;
    dnet_os_socket_destroy(&(*holder)->sock);
    delete *holder;
    *holder = nullptr;
}

}  // extern "C"
