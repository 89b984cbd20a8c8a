/*
 * Announces a room by UDP broadcast and collects the announcements of others, through one beacon
 * type opened either as publisher or as listener. A publisher holds one room, which the tick
 * formats and sends when due; a listener drains its socket, parses the datagrams and files the
 * rooms in a fixed table. Lookup, count and get read that table through one freshness filter, so
 * stale rooms vanish from the answers without being erased. There is no thread or lock here: the
 * caller must keep calling tick or pump, and must not use one beacon from two threads at once.
 */
#include "net/lobby/dnet_lan_beacon.h"

#include <cstdio>
#include <cstring>
#include <new>

namespace {

constexpr const char* kMagic = "DNETBC1";
// Longest datagram text that is parsed; buffers add one byte for the terminator.
constexpr int kReadMax = 511;
constexpr uint64_t kAnnounceEveryMs = 1000;
constexpr int kLines = 8;

struct HeardRoom {
    DNetLanRoom room;
    // Monotonic time of the latest announcement; it decides both freshness and which entry a full
    // table gives up.
    uint64_t heard_ms;
};

}  // namespace

struct DNetLanBeacon {
    DNetSocket sock = DNET_SOCKET_INVALID;
    uint16_t port = DNET_LAN_BEACON_PORT;
    bool publisher = false;
    // An empty name means there is nothing to announce, and ticks then send nothing.
    DNetLanRoom announced{};
    uint64_t next_send_ms = 0;
    HeardRoom rooms[DNET_LAN_BEACON_ROOMS]{};
    // Entries 0 to used - 1 are filled. The count never shrinks: old entries are overwritten, not
    // removed.
    int used = 0;
};

namespace {

// Copies at most N - 1 bytes and terminates the result; a null source gives an empty string. N
// comes from the array type, so the target must be a real array, not a pointer.
template <size_t N>
void cut_copy(char (&dst)[N], const char* src) {
    size_t n = 0;
    if (src)
        while (n + 1 < N && src[n]) ++n;
    if (n) std::memcpy(dst, src, n);
    dst[n] = 0;
}

// Reads a run of decimal digits (at most `max`); false when none or larger.
bool read_number(const char*& p, uint32_t max, uint32_t* out) {
    if (*p < '0' || *p > '9') return false;
    uint32_t v = 0;
    while (*p >= '0' && *p <= '9') {
        v = v * 10 + static_cast<uint32_t>(*p - '0');
        // Testing after each digit keeps v from wrapping: with max 255, "256" fails at its third
        // digit, however many more follow.
        if (v > max) return false;
        ++p;
    }
    *out = v;
    return true;
}

bool private_ipv4(const uint32_t o[4]) {
    if (o[0] == 10) return true;
    if (o[0] == 172 && o[1] >= 16 && o[1] <= 31) return true;
    return o[0] == 192 && o[1] == 168;
}

bool room_valid(const DNetLanRoom& r) { return r.name[0] && dnet_lan_endpoint_ok(r.endpoint); }

// Carriage returns and line feeds would break the line-based datagram.
template <size_t N>
void blank_line_ends(char (&dst)[N], const char* src) {
    cut_copy(dst, src);
    for (char* p = dst; *p; ++p)
        if (*p == '\r' || *p == '\n') *p = ' ';
}

// Address reuse has to be set before the bind to have an effect on it. Callers get no separate
// error code; they test whether the returned handle is valid, so this relies on the destroy call
// invalidating s.
DNetSocket open_broadcast_socket(bool reuse, uint16_t bind_port) {
    DNetSocket s = dnet_os_socket_create_dgram();
    if (!dnet_os_socket_valid(s)) return s;
    DNetSockAddr any{};
    const bool ok = (!reuse || dnet_os_setsockopt_reuseaddr(s, 1) == 0) && dnet_os_setsockopt_broadcast(s, 1) == 0 &&
                    dnet_os_set_nonblocking(s) == 0 && dnet_os_resolve_sockaddr("0.0.0.0", bind_port, &any) == 0 &&
                    dnet_os_bind(s, &any) == 0;
    if (!ok) dnet_os_socket_destroy(&s);
    return s;
}

int open_beacon(DNetLanBeacon** holder, uint16_t port, bool publisher) {
    if (!holder) return -1;
    *holder = nullptr;
    DNetLanBeacon* b = new (std::nothrow) DNetLanBeacon();
    if (!b) return -1;
    b->port = port ? port : DNET_LAN_BEACON_PORT;
    b->publisher = publisher;
    // A publisher binds to port 0 and lets the system pick its source port, since b->port is only
    // its destination. A listener must own the beacon port itself.
    b->sock = publisher ? open_broadcast_socket(false, 0) : open_broadcast_socket(true, b->port);
    if (!dnet_os_socket_valid(b->sock)) {
        delete b;
        return -1;
    }
    *holder = b;
    return 0;
}

bool fresh(const HeardRoom& h, uint64_t now) {
    // The first test keeps the unsigned subtraction from wrapping when the stored time is ahead of
    // now. A room heard at 10000 is still listed at 15000 and gone at 15001.
    return now < h.heard_ms || now - h.heard_ms <= DNET_LAN_BEACON_FRESH_MS;
}

// Splits `text` in place at '\n' into at most kLines lines, each stripped of
// trailing carriage returns; missing lines are empty.
void split_lines(char* text, const char* lines[kLines]) {
    for (int i = 0; i < kLines; ++i) lines[i] = "";
    char* p = text;
    // An empty line keeps its place, so a room without a tag still has its note in lines[6] and
    // its counts in lines[7].
    for (int i = 0; i < kLines && p; ++i) {
        char* nl = std::strchr(p, '\n');
        if (nl) *nl = 0;
        size_t n = std::strlen(p);
        while (n && (p[n - 1] == '\r' || p[n - 1] == '\n')) p[--n] = 0;
        lines[i] = p;
        p = nl ? nl + 1 : nullptr;
    }
}

void read_counts(const char* line, DNetLanRoom* r) {
    int pw = 0, players = 0, max = 0, started = 0, end = -1;
    // The %n position is not part of sscanf's result; it shows where the fourth number stopped, so
    // that trailing text can be refused. A line ending in "started=0x" leaves all four counts
    // untouched, yet the room itself is still accepted.
    if (std::sscanf(line, "pw=%d players=%d max=%d started=%d%n", &pw, &players, &max, &started, &end) == 4 &&
        end >= 0 && line[end] == 0) {
        r->pw = pw ? 1 : 0;
        r->players = players;
        r->max = max;
        r->started = started ? 1 : 0;
    }
}

// Keeps one entry per name: a repeated announcement replaces the former record, endpoint included.
void store_room(DNetLanBeacon* b, const DNetLanRoom& r, uint64_t now) {
    int slot = -1;
    for (int i = 0; i < b->used && slot < 0; ++i)
        if (std::strcmp(b->rooms[i].room.name, r.name) == 0) slot = i;
    if (slot < 0 && b->used < DNET_LAN_BEACON_ROOMS) slot = b->used++;
    if (slot < 0) {
        // The table is full of other names, so the entry heard longest ago gives way.
        slot = 0;
        for (int i = 1; i < b->used; ++i)
            if (b->rooms[i].heard_ms < b->rooms[slot].heard_ms) slot = i;
    }
    b->rooms[slot].room = r;
    b->rooms[slot].heard_ms = now;
}

// Common path of pump and inject; returns 1 when a room was stored. Magic, verb, name and endpoint
// are required, while game, tag, note and counts may be missing and then stay empty or zero.
int accept_datagram(DNetLanBeacon* b, const void* bytes, int length) {
    if (!b || b->publisher || !bytes || length <= 0) return 0;
    char text[kReadMax + 1];
    const size_t n = static_cast<size_t>(length < kReadMax ? length : kReadMax);
    // Copied because split_lines writes terminators into its text, while the input is const and
    // need not be terminated.
    std::memcpy(text, bytes, n);
    text[n] = 0;
    const char* lines[kLines];
    split_lines(text, lines);
    if (std::strcmp(lines[0], kMagic) != 0 || std::strcmp(lines[1], "ANNOUNCE") != 0) return 0;
    if (!lines[2][0] || !lines[3][0] || !dnet_lan_endpoint_ok(lines[3])) return 0;
    DNetLanRoom r{};
    cut_copy(r.name, lines[2]);
    cut_copy(r.endpoint, lines[3]);
    cut_copy(r.game, lines[4]);
    cut_copy(r.tag, lines[5]);
    cut_copy(r.note, lines[6]);
    read_counts(lines[7], &r);
    store_room(b, r, dnet_os_monotonic_ms());
    return 1;
}

// The index-th room heard recently, or null.
const HeardRoom* fresh_room(const DNetLanBeacon* b, int index) {
    if (!b || b->publisher || index < 0) return nullptr;
    const uint64_t now = dnet_os_monotonic_ms();
    for (int i = 0; i < b->used; ++i) {
        if (!fresh(b->rooms[i], now)) continue;
        // The index counts fresh entries only: if entry 0 is stale, index 0 yields entry 1. The
        // pointer leads into the table, so its contents may change with the next stored room.
        if (index-- == 0) return &b->rooms[i];
    }
    return nullptr;
}

}  // namespace

extern "C" {

int dnet_lan_endpoint_ok(const char* endpoint) {
    if (!endpoint) return 0;
    const char* colon = std::strchr(endpoint, ':');
    if (!colon || colon == endpoint || colon[1] == 0) return 0;
    const char* p = endpoint;
    uint32_t octet[4];
    for (int i = 0; i < 4; ++i) {
        // A dot is expected before the second, third and fourth octets; testing i first keeps p
        // still before the first.
        if (i && *p++ != '.') return 0;
        if (!read_number(p, 255, &octet[i])) return 0;
    }
    uint32_t port = 0;
    if (*p++ != ':' || !read_number(p, 65535, &port) || *p != 0 || port == 0) return 0;
    return private_ipv4(octet) ? 1 : 0;
}

int dnet_lan_beacon_publish_open(DNetLanBeacon** holder, uint16_t port) { return open_beacon(holder, port, true); }

int dnet_lan_beacon_listen_open(DNetLanBeacon** holder, uint16_t port) { return open_beacon(holder, port, false); }

// A null or invalid room clears the stored one and returns -1, so the publisher falls silent
// instead of announcing the former room.
int dnet_lan_beacon_publish_set_room(DNetLanBeacon* b, const DNetLanRoom* room) {
    if (!b || !b->publisher) return -1;
    if (!room) {
        b->announced = DNetLanRoom{};
        return -1;
    }
    DNetLanRoom r = *room;
    // The caller's record may lack terminators; keep every text inside its field.
    r.name[sizeof r.name - 1] = 0;
    r.endpoint[sizeof r.endpoint - 1] = 0;
    r.game[sizeof r.game - 1] = 0;
    r.tag[sizeof r.tag - 1] = 0;
    r.note[sizeof r.note - 1] = 0;
    if (!room_valid(r)) {
        b->announced = DNetLanRoom{};
        return -1;
    }
    b->announced = r;
    // Makes the next tick send at once. Calling this before every tick would therefore undo the
    // once-a-second pacing.
    b->next_send_ms = 0;
    return 0;
}

int dnet_lan_beacon_publish_set(DNetLanBeacon* b, const char* name, const char* endpoint, const char* game) {
    if (!b || !b->publisher) return -1;
    DNetLanRoom r{};
    cut_copy(r.name, name);
    cut_copy(r.endpoint, endpoint);
    cut_copy(r.game, game);
    return dnet_lan_beacon_publish_set_room(b, &r);
}

int dnet_lan_beacon_format_announce(const DNetLanRoom* room, char* buf, size_t size) {
    if (!room || !buf || size < 32) return -1;
    DNetLanRoom r{};
    blank_line_ends(r.name, room->name);
    // Needs no blanking, as room_valid refuses anything after the port, line ends included.
    cut_copy(r.endpoint, room->endpoint);
    blank_line_ends(r.game, room->game);
    blank_line_ends(r.tag, room->tag);
    blank_line_ends(r.note, room->note);
    if (!room_valid(r)) return -1;
    const int n = std::snprintf(buf, size, "%s\nANNOUNCE\n%s\n%s\n%s\n%s\n%s\npw=%d players=%d max=%d started=%d\n", kMagic,
                                r.name, r.endpoint, r.game, r.tag, r.note, room->pw ? 1 : 0, room->players, room->max,
                                room->started ? 1 : 0);
    // A text that does not fit is refused, not sent cut. The longest possible one has 332
    // characters, so the tick's 512-byte buffer holds any room.
    if (n < 0 || static_cast<size_t>(n) >= size) return -1;
    return n;
}

int dnet_lan_beacon_publish_tick(DNetLanBeacon* b) {
    if (!b || !b->publisher || !dnet_os_socket_valid(b->sock)) return -1;
    const uint64_t now = dnet_os_monotonic_ms();
    if (!b->announced.name[0] || now < b->next_send_ms) return 0;
    char text[512];
    const int n = dnet_lan_beacon_format_announce(&b->announced, text, sizeof text);
    if (n < 0) return -1;
    DNetSockAddr to{};
    if (dnet_os_resolve_sockaddr("255.255.255.255", b->port, &to) != 0) return -1;
    if (dnet_os_sendto(b->sock, text, n, &to) != n) return -1;
    // Moved on only after a complete send, so a failed tick is retried on the next call. Counting
    // from now means that late ticks cause no burst to catch up.
    b->next_send_ms = now + kAnnounceEveryMs;
    return 0;
}

int dnet_lan_beacon_listen_pump(DNetLanBeacon* b) {
    if (!b || b->publisher || !dnet_os_socket_valid(b->sock)) return 0;
    int accepted = 0;
    for (;;) {
        char buf[kReadMax + 1];
        int would_block = 0;
        const int n = dnet_os_recvfrom(b->sock, buf, sizeof buf, nullptr, &would_block);
        // An empty socket and a real error both end the drain here, and the count so far is
        // returned. It counts datagrams, so one room heard twice adds two.
        if (n < 0) break;
        accepted += accept_datagram(b, buf, n);
    }
    return accepted;
}

int dnet_lan_beacon_listen_inject(DNetLanBeacon* b, const void* bytes, int length) {
    return accept_datagram(b, bytes, length);
}

// On failure a usable out holds an empty string, never part of an endpoint. Stored names are at
// most 39 bytes, so a longer name never matches.
int dnet_lan_beacon_lookup(DNetLanBeacon* b, const char* name, char* out, size_t size) {
    if (out && size) out[0] = 0;
    if (!b || b->publisher || !name || !out || !size) return 0;
    for (int i = 0;; ++i) {
        const HeardRoom* h = fresh_room(b, i);
        if (!h) return 0;
        if (std::strcmp(h->room.name, name) != 0) continue;
        const size_t n = std::strlen(h->room.endpoint);
        if (n == 0 || n >= size) return 0;
        std::memcpy(out, h->room.endpoint, n + 1);
        return 1;
    }
}

int dnet_lan_beacon_count(DNetLanBeacon* b) {
    int n = 0;
    while (fresh_room(b, n)) ++n;
    return n;
}

// An index below an earlier count can still fail, because a room may have gone stale in between.
int dnet_lan_beacon_get(DNetLanBeacon* b, int index, DNetLanRoom* out) {
    const HeardRoom* h = fresh_room(b, index);
    if (!h || !out) return 0;
    *out = h->room;
    return 1;
}

void dnet_lan_beacon_close(DNetLanBeacon** holder) {
    if (!holder || !*holder) return;
    dnet_os_socket_destroy(&(*holder)->sock);
    delete *holder;
    *holder = nullptr;
}

}  // extern "C"
