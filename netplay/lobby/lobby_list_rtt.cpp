// The room list's latency measurement.
#include "netplay/lobby/lobby_list_rtt.h"

#include "net/dnet_addr.h"
#include "net/lobby/dnet_lan_beacon.h"
#include "net/lobby/dnet_rtt_probe.h"
#include "netplay/lobby/lobby_endpoint.h"
#include "netplay/lobby/lobby_signal.h"
#include "netplay/lobby/lobby_state.h"

#include <cstring>

namespace {

// With up to five candidates per room, 160 entries cover 32 rooms whose lists are full. Once the
// table is full, later rooms in the list get no ping in this measurement.
constexpr int kMaxPending = 160;
constexpr int kCandidates = 5;
constexpr int64_t kDeadlineMs = 1500;
constexpr int kLocalAddresses = 16;
constexpr int kLocalNetworks = 8;

// An entry is switched off through active rather than removed, so entries keep their place until
// lobby_list_rtt_close() sets the count to zero. room is an index into g_lc.rooms, not a lobby id.
struct PendingPing {
    int32_t active;
    uint64_t token;  // the ping's send time, which the answer echoes
    int32_t room;
    char peer[64];
};

DNetRttProbe* s_probe;
PendingPing s_pending[kMaxPending];
int s_pending_count;
int64_t s_deadline_ms;
int s_running;
DNetLanBeacon* s_listener;

// The candidate endpoints of one room, each once.
struct Candidates {
    char list[kCandidates][64];
    int count;
    void add(const char* e) {
        // An endpoint over 63 characters is refused rather than cut, because a shortened one could
        // name a different address or port.
        if (count >= kCandidates || !e || !e[0] || std::strlen(e) > 63) return;
        for (int i = 0; i < count; ++i)
            if (std::strcmp(list[i], e) == 0) return;
        lobby_copy(list[count++], sizeof list[0], e);
    }
};

// "a.b.c." of this computer's private IPv4 addresses.
struct LocalNets {
    char prefix[kLocalNetworks][16];
    int count;
};

// The /24 prefix of a dotted address ("a.b.c."), or false.
bool prefix24(const char* address, char* out, size_t size) {
    const char* p = address;
    for (int dots = 0; *p && dots < 3; ++p)
        if (*p == '.') ++dots;
    const size_t n = static_cast<size_t>(p - address);
    if (n == 0 || n >= size || p[-1] != '.') return false;
    std::memcpy(out, address, n);
    out[n] = 0;
    return true;
}

LocalNets local_private_nets(void) {
    LocalNets nets{};
    DNetIpv4Candidate local[kLocalAddresses];
    const int n = dnet_ipv4_enumerate(local, kLocalAddresses);
    for (int i = 0; i < n && i < kLocalAddresses && nets.count < kLocalNetworks; ++i) {
        char with_port[32];
        lobby_copy(with_port, sizeof with_port, local[i].address);
        // The LAN check is given endpoints with a port, so the bare address gets a placeholder
        // one. The prefix is then taken from the address without it.
        std::strncat(with_port, ":1", sizeof with_port - std::strlen(with_port) - 1);
        if (dnet_lan_endpoint_ok(with_port) && prefix24(local[i].address, nets.prefix[nets.count], 16)) ++nets.count;
    }
    return nets;
}

bool on_local_net(const char* endpoint, const LocalNets& nets) {
    for (int i = 0; i < nets.count; ++i)
        if (std::strncmp(endpoint, nets.prefix[i], std::strlen(nets.prefix[i])) == 0) return true;
    return false;
}

// The order is a priority: add() ignores whatever comes after the fifth distinct endpoint.
Candidates room_candidates(const PsxLobbyListEntry& room, DNetLanBeacon* listener, const LocalNets& nets) {
    Candidates c{};
    char heard[64] = "";
    if (listener && dnet_lan_beacon_lookup(listener, room.lobby_id, heard, sizeof heard) == 1 &&
        !endpoint_port_is_zero(heard))
        c.add(heard);
    for (int pass = 0; pass < 2; ++pass) {
        for (int i = 0; i < room.lan_endpoint_count && i < 4; ++i) {
            const char* e = room.lan_endpoints[i];
            if (!dnet_lan_endpoint_ok(e)) continue;
            // First the endpoints on this computer's networks (all of them
            // when it has no private address), then the rest.
            const bool near = nets.count == 0 || on_local_net(e, nets);
            // Pass 0 adds the near endpoints and pass 1 the others. With no local networks known,
            // pass 0 adds them all and pass 1 finds nothing left.
            if (near == (pass == 0)) c.add(e);
        }
    }
    if (!endpoint_port_is_zero(room.host_endpoint)) c.add(room.host_endpoint);
    return c;
}

// The first answer settles a room. Switching off its other pings lets the measurement end early
// and makes their late answers find no entry in match().
void retire_room(int room) {
    for (int i = 0; i < s_pending_count; ++i)
        if (s_pending[i].room == room) s_pending[i].active = 0;
}

bool any_pending(void) {
    for (int i = 0; i < s_pending_count; ++i)
        if (s_pending[i].active) return true;
    return false;
}

// The ping an answer belongs to: same token and source, else the first with
// the token.
PendingPing* match(uint64_t token, const char* from) {
    // Pings sent at the same clock reading share a token, so the source address tells them apart.
    // The fallback covers an answer whose source text differs from the endpoint that was pinged.
    PendingPing* first = nullptr;
    for (int i = 0; i < s_pending_count; ++i) {
        PendingPing& p = s_pending[i];
        if (!p.active || p.token != token) continue;
        if (std::strcmp(p.peer, from) == 0) return &p;
        if (!first) first = &p;
    }
    return first;
}

}  // namespace

DNetLanBeacon* lobby_lan_listener(void) {
    if (!s_listener && dnet_lan_beacon_listen_open(&s_listener, DNET_LAN_BEACON_PORT) != 0) s_listener = nullptr;
    return s_listener;
}

int lobby_list_rtt_running(void) { return s_running; }

int lobby_list_rtt_pending(void) {
    int n = 0;
    for (int i = 0; i < s_pending_count; ++i) n += s_pending[i].active ? 1 : 0;
    return n;
}

void lobby_list_rtt_close(void) {
    if (s_probe) dnet_rtt_probe_close(&s_probe);
    s_probe = nullptr;
    s_pending_count = 0;
    s_running = 0;
    s_deadline_ms = 0;
}

void lobby_list_rtt_start(int mode) {
    lobby_list_rtt_close();
    if (g_lc.room_count <= 0) return;
    DNetLanBeacon* listener = lobby_lan_listener();
    if (listener) dnet_lan_beacon_listen_pump(listener);
    if (dnet_rtt_probe_open(&s_probe, nullptr) != 0) {
        s_probe = nullptr;
        return;
    }
    const LocalNets nets = local_private_nets();
    for (int r = 0; r < g_lc.room_count && r < LOBBY_MAX_ROOMS; ++r) {
        PsxLobbyListEntry& room = g_lc.rooms[r];
        // -1 marks a room without a latency. Mode 1 resets each room to it, since
        // lobby_list_rtt_step() stores a result only over a negative value.
        if (mode == 1) room.latency_ms = -1;
        else if (room.latency_ms != -1) continue;
        const Candidates c = room_candidates(room, listener, nets);
        for (int i = 0; i < c.count && s_pending_count < kMaxPending; ++i) {
            uint64_t sent = 0;
            // One probe serves every ping, so it must be aimed at the peer before each send. A
            // failure of either call uses up no entry, and the next candidate is tried.
            if (dnet_rtt_probe_set_peer(s_probe, c.list[i]) != 0 || dnet_rtt_probe_ping_ts(s_probe, &sent) != 0)
                continue;
            PendingPing& p = s_pending[s_pending_count++];
            p.active = 1;
            p.token = sent;
            p.room = r;
            lobby_copy(p.peer, sizeof p.peer, c.list[i]);
        }
    }
    if (s_pending_count == 0) {
        lobby_list_rtt_close();
        return;
    }
    s_running = 1;
    // One deadline covers the whole batch and starts after the last ping went out.
    s_deadline_ms = lobby_mono_ms() + kDeadlineMs;
}

void lobby_list_rtt_step(void) {
    if (!s_running) return;
    // Every ping answers at most once; the bound only guards against a flood.
    for (int reads = 0; reads < 2 * kMaxPending; ++reads) {
        uint32_t rtt = 0;
        uint64_t echoed = 0;
        char from[64] = "";
        if (dnet_rtt_probe_pump_from(s_probe, &rtt, &echoed, from, sizeof from) != 1) break;
        PendingPing* p = match(echoed, from);
        // An answer with an unknown token or for a settled room is skipped, and reading goes on.
        if (!p) continue;
        const int room = p->room;
        // The index is checked against the current room count before the write, and a latency that
        // is already there is kept.
        if (room < g_lc.room_count && g_lc.rooms[room].latency_ms < 0)
            g_lc.rooms[room].latency_ms = static_cast<int32_t>(rtt);
        retire_room(room);
    }
    // The deadline is tested after reading, so answers already waiting when it passes still count.
    // Rooms that gave none keep -1.
    if (!any_pending() || lobby_mono_ms() >= s_deadline_ms) lobby_list_rtt_close();
}
