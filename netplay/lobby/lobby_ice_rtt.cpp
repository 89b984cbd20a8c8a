// The waiting room's ICE latency measurement.
#include "netplay/lobby/lobby_ice_rtt.h"

#include "net/connect/dnet_ice_rtt.h"
#include "net/connect/dnet_stun.h"
#include "net/dnet_addr.h"
#include "netplay/lobby/lobby_signal.h"
#include "netplay/lobby/lobby_state.h"

#include <cstdio>
#include <cstring>

namespace {

constexpr int kDefaultPort = 3478;
constexpr int64_t kStatusEveryMs = 3000;
constexpr int64_t kReportEveryMs = 10000;
// The signal type that carries a guest's measured latency to the room as decimal text, such as
// "42".
constexpr int32_t kLatencySignal = 102;

DNetIceRtt* s_rtt;
char s_peer[40];
int32_t s_force_relay;
int64_t s_last_log_ms;
char s_path_reported[16];
int64_t s_path_report_ms;
// No measured latency is negative, so the first one differs from this and is sent.
int32_t s_last_report = -1;

bool relayed_through_host_over_ice(void) {
    return g_lc.caps.present && g_lc.caps.relay_host && g_lc.caps.relay_via_ice;
}

bool wanted(void) {
    // Needs a second member to measure against, and gives way to a launch, to a room already on
    // ICE and to the host's ICE hub.
    return g_lc.in_lobby && g_lc.member_count >= 2 && !g_lc.launch_pending && !g_lc.room_ice &&
           !relayed_through_host_over_ice();
}

// The first other member (the first one at all without an own player id).
const char* peer_id(void) {
    for (int i = 0; i < g_lc.member_count; ++i) {
        const char* id = g_lc.members[i].player_id;
        if (id[0] && (!g_lc.player_id[0] || std::strcmp(id, g_lc.player_id) != 0)) return id;
    }
    return nullptr;
}

int port_or_default(int32_t port) { return port > 0 ? port : kDefaultPort; }

bool open_for(const char* peer, int32_t force_relay) {
    const PsxLobbyTurnCredentials& t = g_lc.turn;
    const bool turn = t.turn_host[0] && t.username[0] && t.password[0];
    // A forced relay without complete TURN credentials cannot connect, so nothing is opened and
    // the next step tries again.
    if (force_relay && !turn) return false;
    DNetExternalIpv4Config fallback{};
    dnet_external_ipv4_config_init(&fallback);
    DNetIpv4Candidate local[1] = {};
    const bool have_local = dnet_ipv4_enumerate(local, 1) > 0;
    DNetIceConfig c{};
    c.stun_host = t.stun_host[0] ? t.stun_host : fallback.host;
    // Host and port come from the same source: the library's default port goes with its default
    // host, and 3478 fills in for a server-given host without a port.
    c.stun_port = static_cast<uint16_t>(t.stun_host[0] ? port_or_default(t.stun_port) : fallback.port);
    if (turn) {
        c.turn_host = t.turn_host;
        c.turn_port = static_cast<uint16_t>(port_or_default(t.turn_port));
        c.turn_username = t.username;
        c.turn_password = t.password;
    }
    c.bind_address = have_local ? local[0].address : nullptr;
    // ICE wants one controlling side; the host takes that role and the guests the other.
    c.controlling = g_lc.is_host ? 1 : 0;
    c.force_relay = force_relay ? 1 : 0;
    if (dnet_ice_rtt_open(&s_rtt, &c, lobby_ice_rtt_emit, nullptr) != 0) {
        // Keeps s_rtt null after a failed open, since the step uses it to tell whether a
        // measurement runs.
        s_rtt = nullptr;
        return false;
    }
    // Peer and relay choice are remembered so that the step notices when either changes.
    lobby_copy(s_peer, sizeof s_peer, peer);
    s_force_relay = force_relay;
    std::fprintf(stderr, "psx_lobby: ICE RTT probe start (controlling=%d force_relay=%d)\n", c.controlling,
                 c.force_relay);
    return true;
}

void feed_signals(void) {
    DNetIceSignal s{};
    int32_t type = 0, flag = 0;
    // Empties the ring on each step, handing the signals to the agent in the order they are
    // polled.
    while (psx_lobby_poll_signal(&type, &flag, s.text, sizeof s.text)) {
        s.type = static_cast<uint32_t>(type);
        s.flag = static_cast<uint8_t>(flag);
        dnet_ice_rtt_push_signal(s_rtt, &s);
    }
}

void take_latency(void) {
    const int32_t ms = dnet_ice_rtt_ms(s_rtt);
    // Negative means that nothing has been measured yet.
    if (ms < 0) return;
    lobby_store_peer_latency(s_peer, ms);
    // The host only stores its value; a guest also sends it to the room, and only when it changed,
    // so a steady 42 ms goes out once.
    if (g_lc.is_host || ms == s_last_report) return;
    char text[16];
    std::snprintf(text, sizeof text, "%d", ms);
    psx_lobby_send_signal(kLatencySignal, 0, text);
    s_last_report = ms;
}

// What the server's telemetry calls the selected path, or null.
const char* path_kind(const char* path) {
    // The three ICE candidate types without a relay count as direct. Any other name, such as one
    // for a path not chosen yet, gives null and is not reported.
    if (!std::strcmp(path, "host") || !std::strcmp(path, "srflx") || !std::strcmp(path, "prflx")) return "direct";
    if (!std::strcmp(path, "relay")) return "relay";
    if (!std::strcmp(path, "failed")) return "fail";
    return nullptr;
}

void log_and_report(void) {
    char path[16];
    dnet_ice_rtt_selected_path(s_rtt, path, sizeof path);
    const int64_t now = lobby_mono_ms();
    // A last time of 0 means not logged yet, so the first status line comes at once and the next
    // after three seconds.
    if (s_last_log_ms == 0 || now - s_last_log_ms >= kStatusEveryMs) {
        std::fprintf(stderr, "psx_lobby: ICE RTT state=%s path=%s rtt=%d\n",
                     dnet_ice_state_name(dnet_ice_rtt_state(s_rtt)), path, dnet_ice_rtt_ms(s_rtt));
        s_last_log_ms = now;
    }
    // Telemetry speaks of two-player rooms only.
    const char* kind = g_lc.member_count == 2 ? path_kind(path) : nullptr;
    if (!kind) return;
    // A new kind is reported at once, an unchanged one again after 10 s: "direct" sent at 0 s is
    // held back at 4 s, but a switch to "relay" at 4 s goes out.
    if (std::strcmp(kind, s_path_reported) == 0 && now - s_path_report_ms < kReportEveryMs) return;
    char op[64];
    // kind is one of three fixed words, so it needs no JSON escaping.
    std::snprintf(op, sizeof op, "{\"op\":\"path_report\",\"path\":\"%s\"}", kind);
    lobby_queue_send(op);
    lobby_copy(s_path_reported, sizeof s_path_reported, kind);
    s_path_report_ms = now;
    std::fprintf(stderr, "psx_lobby: path_report %s (telemetry)\n", kind);
}

}  // namespace

int lobby_ice_rtt_open(void) { return s_rtt ? 1 : 0; }

void lobby_ice_rtt_close(void) {
    if (s_rtt) dnet_ice_rtt_close(&s_rtt);
    s_rtt = nullptr;
    s_peer[0] = 0;
    s_force_relay = 0;
    s_last_log_ms = 0;
    s_path_reported[0] = 0;
    s_path_report_ms = 0;
    // Signals stay accepted while a launch or a room on ICE needs them, so a launch must set those
    // flags before it closes the measurement.
    if (!g_lc.launch_pending && !g_lc.room_ice) g_lc.signals_accepted = 0;
}

void lobby_ice_rtt_step(void) {
    if (!wanted()) {
        if (s_rtt) lobby_ice_rtt_close();
        return;
    }
    if (!psx_lobby_turn_credentials()->valid) {
        // Returns until credentials arrive; the requested flag keeps each pump from asking again.
        if (!g_lc.turn_requested) psx_lobby_request_turn_credentials();
        return;
    }
    const int32_t force_relay = g_lc.caps.present ? g_lc.caps.force_turn : 0;
    const char* peer = peer_id();
    if (!peer) {
        if (s_rtt) lobby_ice_rtt_close();
        return;
    }
    // Acceptance comes on before the agent opens, so answers from the peer are not turned away.
    psx_lobby_set_ice_signal_accept(1);
    if (s_rtt && (std::strcmp(peer, s_peer) != 0 || force_relay != s_force_relay)) {
        lobby_ice_rtt_close();
        // Signals still queued belong to the old agent and would confuse the new one. Closing also
        // switched acceptance off, so it is turned on again.
        psx_lobby_clear_signals();
        psx_lobby_set_ice_signal_accept(1);
    }
    if (!s_rtt && !open_for(peer, force_relay)) return;
    // Signals go in before the pump so that this step already acts on them, and the results are
    // read after it.
    feed_signals();
    dnet_ice_rtt_pump(s_rtt);
    take_latency();
    log_and_report();
}
