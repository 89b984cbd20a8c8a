// The ICE hand-over and the host relay and hub objects of the lobby client.
#include "netplay/lobby/lobby_ice.h"

#include "net/connect/dnet_host_ice.h"
#include "net/connect/dnet_host_relay.h"
#include "netplay/lobby/lobby_state.h"

#include <cstdio>
#include <cstring>

LobbyIceHandoverRecord g_il;

namespace {

constexpr int64_t kHandoverLifetimeMs = 60000;

char s_il_error[200];
DNetHostRelay* s_host_relay;
DNetHostIce* s_host_ice;

void set_error_if_empty(const char* text) {
    if (!s_il_error[0]) lobby_copy(s_il_error, sizeof s_il_error, text);
}

}  // namespace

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
        if (capacity < g_il.count) {
            char text[sizeof s_il_error];
            std::snprintf(text, sizeof text, "output array too small for %d seats", g_il.count);
            lobby_ice_set_error(text);
            return -1;
        }
        const int n = g_il.count;
        std::memcpy(out, g_il.entries, sizeof(PsxLobbyIceHandover) * static_cast<size_t>(n));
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
    if (s_host_relay) dnet_host_relay_release_port(s_host_relay);
}

}  // extern "C"
