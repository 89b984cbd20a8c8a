// The waiting room's UDP latency probe.
#include "netplay/lobby/lobby_rtt.h"

#include "net/lobby/dnet_rtt_probe.h"
#include "netplay/lobby/lobby_endpoint.h"
#include "netplay/lobby/lobby_ice_rtt.h"
#include "netplay/lobby/lobby_signal.h"
#include "netplay/lobby/lobby_state.h"

#include <cstdio>
#include <cstring>

namespace {

constexpr int64_t kPingEveryMs = 2500;
// Carries a guest's measured round trip to the room, as decimal text in milliseconds.
constexpr int32_t kLatencySignal = 102;

DNetRttProbe* s_probe;
int64_t s_next_ping_ms;
// The endpoint the open probe has accepted. It is compared on each pass so that the probe is given
// a peer only when the endpoint changes.
char s_peer[64];

// Evaluated again on each pass: a pending launch, a switch to ICE or the server's input relay
// closes an open probe at the next lobby_rtt_ensure.
bool wanted(void) { return g_lc.in_lobby && !g_lc.launch_pending && !g_lc.room_ice && !using_server_input_relay(); }

// The endpoint to ping: the join record's peer, else a guest's host.
const char* peer_endpoint(void) {
    const PsxLobbyJoinInfo& j = g_lc.join;
    if (j.peer_endpoint[0] && !endpoint_port_is_zero(j.peer_endpoint)) return j.peer_endpoint;
    if (!g_lc.is_host && j.host_endpoint[0] && !endpoint_port_is_zero(j.host_endpoint)) return j.host_endpoint;
    return nullptr;
}

// The first member other than the local player.
const char* other_member(void) {
    for (int i = 0; i < g_lc.member_count; ++i) {
        const char* id = g_lc.members[i].player_id;
        if (id[0] && std::strcmp(id, g_lc.player_id) != 0) return id;
    }
    return nullptr;
}

}  // namespace

int lobby_rtt_open(void) { return s_probe ? 1 : 0; }

// May be called with no probe open. Clearing s_peer matters: with the old text left in place, a
// newly opened probe would look as if it already had its peer and would never be given one.
void lobby_rtt_close(void) {
    if (s_probe) dnet_rtt_probe_close(&s_probe);
    s_probe = nullptr;
    s_next_ping_ms = 0;
    s_peer[0] = 0;
}

void lobby_rtt_ensure(void) {
    if (!wanted()) {
        lobby_rtt_close();
        return;
    }
    if (!s_probe) {
        // The player's own bind endpoint is used by a host, or by a guest when max_slots is below
        // 3. A guest in a 4-slot room passes null instead.
        const bool own_bind = g_lc.bind_endpoint[0] && (g_lc.is_host || g_lc.join.max_slots < 3);
        // A failed open is tried again by the next pump.
        if (dnet_rtt_probe_open(&s_probe, own_bind ? g_lc.bind_endpoint : nullptr) != 0) {
            s_probe = nullptr;
            return;
        }
    }
    const char* peer = peer_endpoint();
    // s_peer is updated only after the probe took the endpoint, so a refused one is tried again on
    // the next pass.
    if (peer && std::strcmp(peer, s_peer) != 0 && dnet_rtt_probe_set_peer(s_probe, peer) == 0)
        lobby_copy(s_peer, sizeof s_peer, peer);
}

void lobby_rtt_step(void) {
    lobby_rtt_ensure();
    if (!s_probe) return;
    uint32_t rtt = 0;
    // At most 16 answers are read per step, so a burst of packets cannot hold up the main thread.
    for (int reads = 0; reads < 16 && dnet_rtt_probe_pump(s_probe, &rtt) == 1; ++reads) {
        const char* member = other_member();
        lobby_store_peer_latency(member, static_cast<int>(rtt));
        if (!g_lc.is_host) {
            char text[16];
            std::snprintf(text, sizeof text, "%u", rtt);
            psx_lobby_send_signal(kLatencySignal, 0, text);
        }
    }
    const int64_t now = lobby_mono_ms();
    // Closing sets the due time to 0, so a new probe pings as soon as its peer is known. The next
    // time counts from now, not from the missed one: a step at 10,040 for a ping due at 10,000
    // sets 12,540, and a long pause causes no burst.
    if (now >= s_next_ping_ms && dnet_rtt_probe_peer_known(s_probe)) {
        dnet_rtt_probe_ping(s_probe);
        s_next_ping_ms = now + kPingEveryMs;
    }
}

extern "C" {

// room_ice has to be cleared because wanted() refuses the UDP probe while it is set. Nothing is
// opened here; the next lobby_rtt_step does that.
void psx_lobby_resume_waiting_room_rtt(void) {
    g_lc.room_ice = 0;
    lobby_ice_rtt_close();
    lobby_rtt_close();
}

}  // extern "C"
