// STUN Binding discovery (RFC 5389 message format, IPv4 only).
#include "net/connect/dnet_stun.h"

#include <cstdio>
#include <cstring>

#include "net/dnet_os.h"

#ifndef DNET_STUN_DEFAULT_HOST
// Used when the caller gives no config or no host; a build can define its own value first.
#define DNET_STUN_DEFAULT_HOST "stun.l.google.com"
#endif

namespace {

constexpr uint16_t kDefaultPort = 19302;
constexpr int32_t kDefaultTimeout = 750;
constexpr int32_t kMaxTimeout = 1000;
constexpr int kRecvMax = 2048;

// Reads byte by byte, so neither the host's byte order nor the alignment of the packet data
// matters.
uint16_t be16(const uint8_t* p) { return static_cast<uint16_t>(p[0] << 8 | p[1]); }
uint32_t be32(const uint8_t* p) {
    return static_cast<uint32_t>(p[0]) << 24 | static_cast<uint32_t>(p[1]) << 16 |
           static_cast<uint32_t>(p[2]) << 8 | p[3];
}

// One address attribute's value; false when malformed.
bool read_address(const uint8_t* v, uint16_t len, bool xored, uint32_t* addr, uint16_t* port) {
    // Only the IPv4 form passes: a zero byte, family 1, two port bytes and four address bytes.
    if (len != 8 || v[0] != 0 || v[1] != 0x01) return false;
    uint16_t p = be16(v + 2);
    uint32_t a = be32(v + 4);
    // The xored form hides the port under the top half of the magic and the address under all of
    // it. Port bytes E2 42 become 0xE242 ^ 0x2112 = 0xC350, which is 50000.
    if (xored) {
        p ^= static_cast<uint16_t>(DNET_STUN_MAGIC >> 16);
        a ^= DNET_STUN_MAGIC;
    }
    // First octets 0 and 224 and up cannot be a host's public address, and port 0 is no endpoint.
    const uint32_t first = a >> 24;
    if (first < 1 || first > 223 || p == 0) return false;
    *addr = a;
    *port = p;
    return true;
}

// The values in force for one discovery. The host pointer is borrowed from the config or is the
// default text, so the config must outlive the call.
struct Discovery {
    const char* host;
    uint16_t port;
    int32_t timeout;
};

// Fills each unset field on its own: a timeout of 5000 becomes 1000, and 0 or a negative one stays
// at 750.
Discovery settings(const DNetExternalIpv4Config* c) {
    Discovery d{DNET_STUN_DEFAULT_HOST, kDefaultPort, kDefaultTimeout};
    if (!c) return d;
    if (c->host && *c->host) d.host = c->host;
    if (c->port) d.port = c->port;
    if (c->timeout_ms > 0) d.timeout = c->timeout_ms > kMaxTimeout ? kMaxTimeout : c->timeout_ms;
    return d;
}

// Returns 0 and hands the socket to the caller, who must destroy it. On an error `out` is not
// written and a socket already created is destroyed here.
int open_socket(const char* local_bind, DNetSocket* out) {
    DNetSockAddr bind_addr{};
    if (local_bind) {
        char host[256];
        uint16_t port = 0;
        if (dnet_os_parse_hostport(local_bind, host, sizeof host, &port) != 0 || port == 0) return -1;
        if (dnet_os_resolve_sockaddr(host, port, &bind_addr) != 0) return -2;
    } else {
        dnet_os_resolve_sockaddr(nullptr, 0, &bind_addr);
    }
    DNetSocket s = dnet_os_socket_create_dgram();
    if (!dnet_os_socket_valid(s)) return -3;
    dnet_os_setsockopt_reuseaddr(s, 1);
    // Nonblocking, so that a receive after a poll that proves empty reports would_block instead of
    // hanging past the time-out.
    if (dnet_os_set_nonblocking(s) != 0) {
        dnet_os_socket_destroy(&s);
        return -3;
    }
    if (dnet_os_bind(s, &bind_addr) != 0) {
        dnet_os_socket_destroy(&s);
        return -7;
    }
    *out = s;
    return 0;
}

// Both sides are in network order, so they compare without conversion.
bool same_endpoint(const DNetSockAddr& a, const DNetSockAddr& b) {
    return a.sin_addr.s_addr == b.sin_addr.s_addr && a.sin_port == b.sin_port;
}

// Sends the same request again with growing waits until an answer parses or the time runs out.
// With a timeout of 750 and no answer it goes out at about 0 and 250 ms; with 1000, at about 0,
// 250 and 750 ms.
int exchange(DNetSocket s, const DNetSockAddr& server, const uint8_t request[20], int32_t timeout, uint32_t* addr,
             uint16_t* port) {
    const uint8_t* txid = request + 8;
    const uint64_t start = dnet_os_monotonic_ms();
    int32_t interval = 250;
    bool malformed = false;
    // Time left, stopped at 0 so that an overrun does not wrap or turn into a negative wait.
    auto left = [&] {
        const uint64_t spent = dnet_os_monotonic_ms() - start;
        return spent >= static_cast<uint64_t>(timeout) ? 0 : static_cast<int32_t>(timeout - spent);
    };
    while (left() > 0) {
        if (dnet_os_sendto(s, request, 20, &server) != 20) return -3;
        int32_t wait = interval < left() ? interval : left();
        for (;;) {
            const int ready = dnet_os_poll_recv(s, wait);
            if (ready < 0) return -3;
            uint8_t buf[kRecvMax];
            DNetSockAddr from{};
            int would_block = 0;
            const int n = ready ? dnet_os_recvfrom(s, buf, sizeof buf, &from, &would_block) : -1;
            // Nothing came within the wait, or the poll woke for no datagram: lengthen the
            // interval and leave the inner loop to send again.
            if (!ready || (n < 0 && would_block)) {
                interval = interval < timeout / 2 ? interval * 2 : timeout;
                break;
            }
            if (n < 0) return -3;
            // Datagrams from any other address or port are ignored without being parsed.
            if (same_endpoint(from, server)) {
                const int parsed = dnet_stun_parse_binding_response_ex(buf, n, txid, addr, port);
                if (parsed == 0) return 0;
                // A bad answer does not end the exchange, because a good one may still follow; it
                // only turns the final error from -4 into -5. A result of 1, another transaction,
                // leaves no mark.
                if (parsed < 0) malformed = true;
                wait = interval;
            }
            // Another sender's datagram keeps the same wait; neither outlasts the time-out.
            if (left() == 0) break;
            if (wait > left()) wait = left();
        }
    }
    return malformed ? -5 : -4;
}

int discover(const DNetExternalIpv4Config* config, const char* local_bind, uint32_t* addr, uint16_t* port) {
    *port = 0;
    const Discovery d = settings(config);
    // The bind text is checked before the server name is resolved, so a bad one gives -1 without a
    // lookup.
    if (local_bind) {
        char host[256];
        uint16_t p = 0;
        if (dnet_os_parse_hostport(local_bind, host, sizeof host, &p) != 0 || p == 0) return -1;
    }
    DNetSockAddr server{};
    if (dnet_os_resolve_sockaddr(d.host, d.port, &server) != 0) return -2;
    // A Binding request: type 0x0001, attribute length 0 and the magic cookie. The last 12 bytes
    // are the transaction id filled in next.
    uint8_t request[20] = {0x00, 0x01, 0x00, 0x00, 0x21, 0x12, 0xA4, 0x42};
    // The parser accepts only an answer that repeats this id, so it has to be unpredictable and
    // new for each discovery.
    if (dnet_os_random_bytes(request + 8, 12) != 0) return -6;
    DNetSocket s = DNET_SOCKET_INVALID;
    const int opened = open_socket(local_bind, &s);
    if (opened != 0) return opened;
    const int result = exchange(s, server, request, d.timeout, addr, port);
    dnet_os_socket_destroy(&s);
    return result;
}

// All or nothing: text that does not fit with its terminator leaves `out` as it was, which for
// both callers is empty.
bool put_text(char* out, int size, const char* text) {
    if (static_cast<int>(std::strlen(text)) >= size) return false;
    std::snprintf(out, static_cast<size_t>(size), "%s", text);
    return true;
}

}  // namespace

extern "C" {

void dnet_external_ipv4_config_init(DNetExternalIpv4Config* config) {
    if (!config) return;
    config->host = DNET_STUN_DEFAULT_HOST;
    config->port = kDefaultPort;
    config->timeout_ms = kDefaultTimeout;
}

int dnet_stun_parse_binding_response_ex(const uint8_t* data, int length, const uint8_t txid[12], uint32_t* address,
                                        uint16_t* port) {
    // 0x0101 is a Binding success response; requests and error responses end here.
    if (!data || !txid || !address || length < 20 || be16(data) != 0x0101 || be32(data + 4) != DNET_STUN_MAGIC)
        return -1;
    // Decided from the header alone; the attributes of another transaction's response are not
    // looked at.
    if (std::memcmp(data + 8, txid, 12) != 0) return 1;
    const int attr_len = be16(data + 2);
    // The length field must match the bytes received exactly, so a cut packet or one with extra
    // bytes is refused.
    if (attr_len % 4 != 0 || attr_len != length - 20 || attr_len == 0) return -1;
    bool have_xor = false, have_plain = false;
    uint32_t xor_addr = 0, plain_addr = 0;
    uint16_t xor_port = 0, plain_port = 0;
    for (int pos = 20; pos < length;) {
        if (length - pos < 4) return -1;
        const uint16_t type = be16(data + pos);
        const uint16_t vlen = be16(data + pos + 2);
        // Values are padded to four bytes while the length field leaves the padding out: 5 takes
        // 8, 8 stays 8. Both must fit in what remains, which keeps each read inside the packet.
        const int padded = (vlen + 3) & ~3;
        const int room = length - pos - 4;
        if (vlen > room || padded > room) return -1;
        const uint8_t* v = data + pos + 4;
        // 0x0020 is XOR-MAPPED-ADDRESS, 0x0001 the plain MAPPED-ADDRESS. One malformed address
        // refuses the whole response, and a repeated attribute replaces the earlier one.
        if (type == 0x0020) {
            if (!read_address(v, vlen, true, &xor_addr, &xor_port)) return -1;
            have_xor = true;
        } else if (type == 0x0001) {
            if (!read_address(v, vlen, false, &plain_addr, &plain_port)) return -1;
            have_plain = true;
        }
        // Other attribute types are stepped over by their padded length.
        pos += 4 + padded;
    }
    // The xored address wins when both are present, since some NATs rewrite a plain address they
    // find in a payload.
    if (!have_xor && !have_plain) return -1;
    *address = have_xor ? xor_addr : plain_addr;
    if (port) *port = have_xor ? xor_port : plain_port;
    return 0;
}

int dnet_stun_parse_binding_response(const uint8_t* data, int length, const uint8_t txid[12], uint32_t* address) {
    return dnet_stun_parse_binding_response_ex(data, length, txid, address, nullptr);
}

int dnet_external_ipv4_discover(const DNetExternalIpv4Config* config, char* out, int out_size) {
    if (!out || out_size <= 0) return -1;
    // Emptied first, so each later failure leaves an empty text rather than old contents.
    out[0] = 0;
    uint32_t addr = 0;
    uint16_t port = 0;
    const int r = discover(config, nullptr, &addr, &port);
    if (r != 0) return r;
    char text[32];
    std::snprintf(text, sizeof text, "%u.%u.%u.%u", addr >> 24, (addr >> 16) & 255, (addr >> 8) & 255, addr & 255);
    return put_text(out, out_size, text) ? 0 : -1;
}

int dnet_external_udp_endpoint_discover(const DNetExternalIpv4Config* config, const char* local_bind, char* out,
                                        int out_size) {
    if (!out || out_size <= 0) return -1;
    out[0] = 0;
    // A null bind text would make discover use an unspecified local port, so it is refused here.
    if (!local_bind || !*local_bind) return -1;
    uint32_t addr = 0;
    uint16_t port = 0;
    const int r = discover(config, local_bind, &addr, &port);
    if (r != 0) return r;
    char text[40];
    std::snprintf(text, sizeof text, "%u.%u.%u.%u:%u", addr >> 24, (addr >> 16) & 255, (addr >> 8) & 255,
                  addr & 255, port);
    return put_text(out, out_size, text) ? 0 : -1;
}

}  // extern "C"
