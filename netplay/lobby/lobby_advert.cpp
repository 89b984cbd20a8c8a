// The host-endpoint advertisement: STUN discovery on a worker, the result
// taken and sent by the pump.
#include "netplay/lobby/lobby_advert.h"

#include "net/connect/dnet_stun.h"
#include "netplay/lobby/lobby_endpoint.h"
#include "netplay/lobby/lobby_json.h"
#include "netplay/lobby/lobby_lan.h"
#include "netplay/lobby/lobby_rtt.h"
#include "netplay/lobby/lobby_signal.h"
#include "netplay/lobby/lobby_state.h"

#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <thread>

namespace {

constexpr int kAttempts = 4;
constexpr int kDefaultGamePort = 7777;
constexpr int kDefaultStunPort = 3478;

// One discovery: its inputs, copied when it starts (the record may change
// while the worker runs), and what the worker found.
struct AdvJob {
    uint32_t gen;
    LobbyStunDiscoverFn discover;
    char lobby_id[40];
    char bind[64];
    char any[32];
    char stun_host[128];
    int stun_port;
    char mapped[64];
    int last_code;
    int attempts;
    char lines[kAttempts][320];
    int line_count;
    int64_t elapsed_ms;
};

AdvJob s_job;
std::atomic<int> s_running{0};
std::atomic<int> s_done{0};
uint32_t s_gen = 1;
LobbyStunDiscoverFn s_discover = dnet_external_udp_endpoint_discover;

bool loopback_endpoint(const char* e) {
    return std::strncmp(e, "127.", 4) == 0 || std::strncmp(e, "::1:", 4) == 0 || std::strcmp(e, "::1") == 0 ||
           std::strncmp(e, "localhost:", 10) == 0 || std::strcmp(e, "localhost") == 0;
}

int bind_port_or_default(const char* bind) {
    const char* colon = std::strrchr(bind, ':');
    if (!colon || !colon[1]) return kDefaultGamePort;
    char* end = nullptr;
    const long port = std::strtol(colon + 1, &end, 10);
    return *end || port < 1 || port > 65535 ? kDefaultGamePort : static_cast<int>(port);
}

// Attempts 1 and 2 ask the room's STUN server (when the credentials name
// one), 3 and 4 the library's default; 1 and 3 bind the game's endpoint,
// 2 and 4 the any-address form of its port.
void run_job(void) {
    AdvJob& j = s_job;
    const auto start = std::chrono::steady_clock::now();
    for (int attempt = 1; attempt <= kAttempts; ++attempt) {
        DNetExternalIpv4Config config{};
        dnet_external_ipv4_config_init(&config);
        const bool room_server = attempt <= 2 && j.stun_host[0];
        if (room_server) {
            config.host = j.stun_host;
            config.port = static_cast<uint16_t>(j.stun_port);
        }
        const char* bind = (attempt == 1 || attempt == 3) && j.bind[0] ? j.bind : j.any;
        char out[64] = "";
        j.last_code = j.discover(&config, bind, out, sizeof out);
        j.attempts = attempt;
        if (j.last_code == 0 && endpoint_is_public_ipv4(out)) {
            lobby_copy(j.mapped, sizeof j.mapped, out);
            break;
        }
        if (j.last_code == 0)
            std::snprintf(j.lines[j.line_count++], sizeof j.lines[0],
                          "psx_lobby: STUN mapped private %s (bind=%s stun=%s) \xE2\x80\x94 retrying\n", out, bind,
                          room_server ? j.stun_host : "(default)");
    }
    j.elapsed_ms =
        std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - start).count();
    s_done.store(1, std::memory_order_release);
    s_running.store(0, std::memory_order_release);
}

bool start_job(void) {
    const PsxLobbyTurnCredentials* t = psx_lobby_turn_credentials();
    AdvJob& j = s_job;
    j = AdvJob{};
    j.gen = s_gen;
    j.discover = s_discover;
    lobby_copy(j.lobby_id, sizeof j.lobby_id, g_lc.join.lobby_id);
    lobby_copy(j.bind, sizeof j.bind, g_lc.bind_endpoint);
    std::snprintf(j.any, sizeof j.any, "0.0.0.0:%d", bind_port_or_default(g_lc.bind_endpoint));
    if (t->valid && t->stun_host[0]) {
        lobby_copy(j.stun_host, sizeof j.stun_host, t->stun_host);
        j.stun_port = t->stun_port > 0 ? t->stun_port : kDefaultStunPort;
    }
    s_running.store(1, std::memory_order_release);
    try {
        std::thread(run_job).detach();
    } catch (...) {
        s_running.store(0);
        return false;
    }
    return true;
}

// The advertisement itself: the LAN beacon brought up to date, then the
// host endpoint sent to the server when there is one.
void advertise(void) {
    lobby_lan_beacon_publish_update();
    g_lc.host_adv_state = 2;
    const char* endpoint = g_lc.join.host_endpoint;
    if (!endpoint[0]) return;
    LobbyOut o = LobbyOut::object();
    o["op"] = "set_host_endpoint";
    o["host_endpoint"] = endpoint;
    lobby_send(lobby_json_dump(o).c_str());
    std::fprintf(stderr, "psx_lobby: advertised host_endpoint=%s (LAN via local beacon)\n", endpoint);
}

// A finished worker's result, applied when it still belongs to this room.
void finish(const AdvJob& j) {
    for (int i = 0; i < j.line_count; ++i) std::fputs(j.lines[i], stderr);
    std::fprintf(stderr, "psx_lobby: STUN discovery took %lld ms on its worker (%d attempt(s))\n",
                 static_cast<long long>(j.elapsed_ms), j.attempts);
    PsxLobbyJoinInfo& join = g_lc.join;
    if (j.mapped[0]) {
        lobby_copy(join.host_endpoint, sizeof join.host_endpoint, j.mapped);
    } else {
        const bool public_kept = endpoint_is_public_ipv4(join.host_endpoint) != 0;
        std::fprintf(stderr, "psx_lobby: STUN advertise failed (%d) \xE2\x80\x94 keeping %s%s\n",
                     j.last_code != 0 ? j.last_code : -1, join.host_endpoint[0] ? join.host_endpoint : "(none)",
                     public_kept ? "" : " (use LAN beacon for local list RTT)");
    }
    lobby_rtt_ensure();
    advertise();
}

}  // namespace

int lobby_host_adv_busy(void) { return s_running.load(std::memory_order_acquire); }

void lobby_host_adv_cancel(void) { ++s_gen; }

void lobby_set_stun_discover(LobbyStunDiscoverFn fn) { s_discover = fn ? fn : dnet_external_udp_endpoint_discover; }

void lobby_host_adv_step(void) {
    const bool finished = s_done.load(std::memory_order_acquire) != 0;
    if (finished) s_done.store(0);
    if (g_lc.host_adv_state != 1) return;
    if (!g_lc.is_host || !g_lc.in_lobby || g_lc.launch_pending) {
        g_lc.host_adv_state = 0;
        g_lc.host_adv_deadline_ms = 0;
        return;
    }
    if (finished && s_job.gen == s_gen && std::strcmp(s_job.lobby_id, g_lc.join.lobby_id) == 0) {
        finish(s_job);
        return;
    }
    if (lobby_host_adv_busy()) return;
    if (using_server_input_relay() || !g_lc.bind_endpoint[0]) {
        g_lc.host_adv_state = 2;
        return;
    }
    if (!psx_lobby_turn_credentials()->valid && lobby_mono_ms() < g_lc.host_adv_deadline_ms) return;
    if (loopback_endpoint(g_lc.join.host_endpoint)) {
        advertise();
        return;
    }
    // The worker binds the game's port: the waiting-room probe lets go of it.
    lobby_rtt_close();
    start_job();  // a thread that cannot start is tried again next pump
}
