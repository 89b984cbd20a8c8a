// Stand-ins for the debug server's neighbours not built yet: no pad
// override, block-entry tracking, loader candidate-selection probe or
// backdrop stretch evaluation until their owners land; and, for programs
// linked without a netplay session, no session to report. Weak, so their
// owners replace them.
#include "debug/server/debug_overlay_cmds.h"
#include "debug/server/debug_server_neighbours.h"
#include "netplay/session/netplay_commit.h"
#include "netplay/session/netplay_diag.h"
#include "netplay/session/netplay_session.h"

#include <cstdio>
#include <ctime>

#define DEBUG_SERVER_DEFAULT __attribute__((weak))

extern "C" {

// Nothing records block entries yet.
DEBUG_SERVER_DEFAULT uint32_t g_psx_last_block = 0;

// No netplay session linked: the shape reads "off".
DEBUG_SERVER_DEFAULT int psx_netplay_rollback_mode(void) {
    return 0;
}
DEBUG_SERVER_DEFAULT uint32_t psx_netplay_resolved_through(void) {
    return 0;
}
DEBUG_SERVER_DEFAULT int32_t psx_netplay_diag_snapshot(char* buf, size_t size, int32_t* out_max_players,
                                                       int32_t* out_player_count) {
    if (buf && size) std::snprintf(buf, size, "off");
    if (out_max_players) *out_max_players = 0;
    if (out_player_count) *out_player_count = 0;
    return 0;
}

}  // extern "C"
