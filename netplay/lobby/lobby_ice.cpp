// The ICE hand-over and the host relay and hub objects of the lobby client.
#include "netplay/lobby/lobby_ice.h"

#include "net/connect/dnet_host_ice.h"
#include "net/connect/dnet_host_relay.h"
#include "netplay/lobby/lobby_signal.h"
#include "netplay/lobby/lobby_state.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>

// Owns the agents it lists until a take function passes them on or psx_lobby_ice_discard destroys
// them. Assigning an empty record frees nothing, so that is right only once the agents have gone
// elsewhere.
LobbyIceHandoverRecord g_il;

namespace {

constexpr int64_t kHandoverLifetimeMs = 60000;

char s_il_error[200];
// Both objects are created on first use. The relay outlives a disconnect, while the hub is
// destroyed by one and created again by the next drive step.
DNetHostRelay* s_host_relay;
DNetHostIce* s_host_ice;

// A launch refusal's own text names the real cause, so the general "nothing is pending" texts do
// not replace it.
void set_error_if_empty(const char* text) {
    if (!s_il_error[0]) lobby_copy(s_il_error, sizeof s_il_error, text);
}

constexpr int kDefaultStunPort = 3478;

// The port after the last ':' of the local bind (0 when missing or outside
// 1..65,535).
int bind_port(const char* bind) {
    const char* colon = std::strrchr(bind, ':');
    if (!colon || !colon[1]) return 0;
    char* end = nullptr;
    const long port = std::strtol(colon + 1, &end, 10);
    return *end || port < 1 || port > 65535 ? 0 : static_cast<int>(port);
}

// These two adapt the client's send functions to the callback shapes of the network library; the
// last argument is unused because the client's state is global.
int relay_send_json(const char* json, uint64_t) { return host_relay_send(json); }

void hub_send_signal(const char* player_id, uint32_t lobby_type, uint32_t attempt, const char* text, uint64_t) {
    host_ice_send_signal(player_id, static_cast<int32_t>(lobby_type), static_cast<int32_t>(attempt), text);
}

int own_seat(void) {
    // Without an own id the search would match a member whose id is empty too.
    if (!g_lc.player_id[0]) return -1;
    for (int i = 0; i < g_lc.member_count; ++i)
        if (std::strcmp(g_lc.members[i].player_id, g_lc.player_id) == 0) return g_lc.members[i].slot;
    return -1;
}

}  // namespace

void lobby_host_relay_input(bool connected, DNetHostRelayInput* in) {
    *in = DNetHostRelayInput{};
    const PsxLobbyMatchCaps& caps = g_lc.caps;
    // The relay needs relay_via_ice clear and the hub needs it set, so one set of caps never makes
    // both active. A pending launch stops either.
    bool enabled = connected && g_lc.in_lobby && caps.present && caps.relay_host && !caps.relay_via_ice &&
                   !g_lc.launch_pending && !g_lc.join.local_is_spectator;
    const int port = bind_port(g_lc.bind_endpoint);
    // A host needs a real local port to be reached on; a guest stays enabled with game_port 0.
    if (g_lc.is_host && port == 0) enabled = false;
    in->active = enabled ? 1 : 0;
    in->is_host = g_lc.is_host ? 1 : 0;
    in->game_port = static_cast<uint16_t>(port);
    // Borrowed from the join record, not copied here.
    in->host_endpoint = g_lc.join.host_endpoint;
    in->send = relay_send_json;
    in->router_allowed = 1;
}

void lobby_host_ice_input(bool connected, DNetHostIceInput* in, DNetHostIcePeer* peers) {
    *in = DNetHostIceInput{};
    const PsxLobbyMatchCaps& caps = g_lc.caps;
    const int seat = own_seat();
    // Needs an own seat as well, so a client not yet in the member list keeps the hub idle.
    bool active = connected && seat >= 0 && g_lc.in_lobby && !g_lc.launch_pending && !g_lc.room_ice &&
                  !g_lc.join.local_is_spectator && caps.present && caps.relay_host && caps.relay_via_ice;
    uint32_t count = 0;
    for (int i = 0; active && i < g_lc.member_count && count < LOBBY_ICE_HANDOVER_SEATS; ++i) {
        const PsxLobbyMember& m = g_lc.members[i];
        if (!m.player_id[0]) continue;
        // The host wants every playing member but itself; a guest wants the host alone.
        const bool wanted = g_lc.is_host ? !m.is_spectator && std::strcmp(m.player_id, g_lc.player_id) != 0
                                         : std::strcmp(m.player_id, g_lc.host_player_id) == 0;
        if (!wanted) continue;
        // A host without a seat ends the guest's search with count 0, which turns the hub off
        // below.
        if (!g_lc.is_host && m.slot < 0) break;
        peers[count++] = DNetHostIcePeer{m.player_id, m.slot};
        if (!g_lc.is_host) break;
    }
    // A guest without its host has nothing to connect to, whereas a host stays active with no
    // peers and waits for guests.
    if (!g_lc.is_host && count == 0) active = false;
    in->active = active ? 1 : 0;
    in->is_host = g_lc.is_host ? 1 : 0;
    // A seat of -1 becomes a huge unsigned value here, but active is 0 in that case.
    in->local_seat = static_cast<uint32_t>(seat);
    in->peers = peers;
    in->peer_count = active ? count : 0;
    const PsxLobbyTurnCredentials* t = psx_lobby_turn_credentials();
    // Without valid credentials that name a STUN host, both STUN fields keep the zeros set at the
    // top.
    if (t->valid && t->stun_host[0]) {
        in->stun_host = t->stun_host;
        in->stun_port = static_cast<uint16_t>(t->stun_port > 0 ? t->stun_port : kDefaultStunPort);
    }
    in->send_signal = hub_send_signal;
    in->send_json = relay_send_json;
}

void lobby_drive_host_relay(bool connected) {
    DNetHostRelay* relay = lobby_host_relay();
    if (!relay) return;
    DNetHostRelayInput in;
    // Filled in and passed on even when inactive: active = 0 is how the relay learns that it is no
    // longer wanted.
    lobby_host_relay_input(connected, &in);
    dnet_host_relay_update(relay, &in);
}

void lobby_drive_host_ice(bool connected) {
    DNetHostIce* hub = lobby_host_ice();
    if (!hub) return;
    // The pump's hub step is also what ages a hand-over nobody took.
    lobby_ice_expire(lobby_mono_ms());
    // The input points at this array, so it must outlive the update call; the ids inside point on
    // into the member list.
    DNetHostIcePeer peers[LOBBY_ICE_HANDOVER_SEATS];
    DNetHostIceInput in;
    lobby_host_ice_input(connected, &in, peers);
    dnet_host_ice_update(hub, &in);
}

void lobby_ice_set_error(const char* text) { lobby_copy(s_il_error, sizeof s_il_error, text); }

void lobby_ice_clear_error(void) { s_il_error[0] = 0; }

DNetHostRelay* lobby_host_relay(void) {
    if (!s_host_relay) s_host_relay = dnet_host_relay_create();
    return s_host_relay;
}

DNetHostIce* lobby_host_ice(void) {
    if (!s_host_ice) s_host_ice = dnet_host_ice_create();
    return s_host_ice;
}

DNetHostIce* lobby_host_ice_if_running(void) { return s_host_ice; }

void lobby_ice_expire(int64_t now_ms) {
    // An age of exactly 60,000 ms is kept and 60,001 ms is discarded.
    if (g_il.valid && now_ms - g_il.time_ms > kHandoverLifetimeMs) psx_lobby_ice_discard();
}

void lobby_ice_on_disconnect(void) {
    psx_lobby_ice_discard();
    if (s_host_ice) dnet_host_ice_destroy(&s_host_ice);
    s_host_ice = nullptr;
}

extern "C" {

int psx_lobby_ice_take_hub(PsxLobbyIceHandover* out, int capacity) {
    if (!out || capacity <= 0) return -1;
    if (g_il.valid && g_il.host_side) {
        // Too small an array leaves the hand-over untouched, so the caller can try again with more
        // room before it expires.
        if (capacity < g_il.count) {
            char text[sizeof s_il_error];
            std::snprintf(text, sizeof text, "output array too small for %d seats", g_il.count);
            lobby_ice_set_error(text);
            return -1;
        }
        const int n = g_il.count;
        std::memcpy(out, g_il.entries, sizeof(PsxLobbyIceHandover) * static_cast<size_t>(n));
        // Clears the record without destroying: the agents are the caller's now, and a later
        // discard must not reach them.
        g_il = LobbyIceHandoverRecord{};
        return n;
    }
    set_error_if_empty("no ICE hub handover is pending");
    return -1;
}

DNetIceAgent* psx_lobby_ice_take_guest_agent(void) {
    if (g_il.valid && !g_il.host_side && g_il.guest_agent) {
        DNetIceAgent* agent = g_il.guest_agent;
        g_il = LobbyIceHandoverRecord{};
        return agent;
    }
    set_error_if_empty("no ICE guest handover is pending");
    return nullptr;
}

void psx_lobby_ice_discard(void) {
    // Goes by count and not by valid, so a hand-over that failed halfway through filling is freed
    // as well. On an empty record nothing happens.
    for (int i = 0; i < g_il.count && i < LOBBY_ICE_HANDOVER_SEATS; ++i) psx_lobby_ice_destroy_agent(g_il.entries[i].agent);
    psx_lobby_ice_destroy_agent(g_il.guest_agent);
    g_il = LobbyIceHandoverRecord{};
}

void psx_lobby_ice_destroy_agent(DNetIceAgent* agent) {
    if (agent) dnet_host_ice_destroy_agent(agent);
}

const char* psx_lobby_ice_launch_error(void) { return s_il_error; }

int psx_lobby_ice_available(void) { return 1; }

int psx_lobby_host_ice_status(DNetHostIceStatus* out) {
    if (!out) return 0;
    *out = DNetHostIceStatus{};
    if (!s_host_ice) return 0;
    dnet_host_ice_status(s_host_ice, out);
    return out->mode != 0 ? 1 : 0;
}

int psx_lobby_host_relay_status(DNetHostRelayStatus* out) {
    if (!out) return 0;
    *out = DNetHostRelayStatus{};
    if (!s_host_relay) return 0;
    dnet_host_relay_status(s_host_relay, out);
    return out->role != 0 ? 1 : 0;
}

void psx_lobby_host_relay_release_port(void) {
    // Does not create a relay just to release a port it could not hold.
    if (s_host_relay) dnet_host_relay_release_port(s_host_relay);
}

}  // extern "C"
