// The host's LAN beacon publication; everyone else pumps the listener.
#include "netplay/lobby/lobby_lan.h"

#include "net/lobby/dnet_lan_beacon.h"
#include "netplay/lobby/lobby_list_rtt.h"
#include "netplay/lobby/lobby_state.h"

#include <cstdio>
#include <cstring>

namespace {

// Open while this client announces its room; null also tells the step to try publishing again.
DNetLanBeacon* s_publisher;

bool hosting_waiting_room(void) {
    // Without a lobby id there is no room to name in the beacon.
    return g_lc.in_lobby && g_lc.is_host && !g_lc.launch_pending && g_lc.join.lobby_id[0];
}

bool some_room_unmeasured(void) {
    for (int i = 0; i < g_lc.room_count; ++i)
        if (g_lc.rooms[i].latency_ms < 0) return true;
    return false;
}

}  // namespace

void lobby_lan_beacon_close_publisher(void) {
    if (s_publisher) dnet_lan_beacon_close(&s_publisher);
    s_publisher = nullptr;
}

int lobby_lan_beacon_publishing(void) { return s_publisher ? 1 : 0; }

void lobby_lan_beacon_publish_update(void) {
    // Leaves an open publisher alone; closing it after leaving the room or launching is the step's
    // work.
    if (!hosting_waiting_room()) return;
    const char* bind = g_lc.bind_endpoint;
    // A private IPv4 address with a port; an any-address or public bind is
    // not announced on the local network.
    if (!dnet_lan_endpoint_ok(bind) || std::strncmp(bind, "0.0.0.0:", 8) == 0) {
        lobby_lan_beacon_close_publisher();
        return;
    }
    // Opens on the first call and is reused afterwards. After a failure the publisher is null
    // again, so the host's next step retries.
    if (!s_publisher && dnet_lan_beacon_publish_open(&s_publisher, DNET_LAN_BEACON_PORT) != 0) {
        lobby_lan_beacon_close_publisher();
        return;
    }
    if (dnet_lan_beacon_publish_set(s_publisher, g_lc.join.lobby_id, bind, g_lc.game_name) != 0) {
        lobby_lan_beacon_close_publisher();
        return;
    }
    std::fprintf(stderr, "psx_lobby: LAN beacon publish %s \xE2\x86\x92 %s\n", g_lc.join.lobby_id, bind);
}

void lobby_lan_beacon_step(void) {
    if (g_lc.in_lobby && g_lc.is_host) {
        if (g_lc.launch_pending) {
            lobby_lan_beacon_close_publisher();
            return;
        }
        // The announced content is set only while no publisher is open. A later change of bind or
        // game name needs its own call to lobby_lan_beacon_publish_update.
        if (!s_publisher) lobby_lan_beacon_publish_update();
        if (s_publisher) dnet_lan_beacon_publish_tick(s_publisher);
        return;
    }
    // Reached by guests and by clients outside a room, so a former host stops announcing here.
    lobby_lan_beacon_close_publisher();
    DNetLanBeacon* listener = lobby_lan_listener();
    if (!listener || dnet_lan_beacon_listen_pump(listener) <= 0) return;
    // A running probe round is not restarted, and a list whose rooms all have a latency is left as
    // it is.
    if (g_lc.room_count > 0 && !lobby_list_rtt_running() && some_room_unmeasured()) lobby_list_rtt_start(0);
}
