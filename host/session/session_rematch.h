// The netplay rematch loop: after a match from the lobby returns to it, the
// session is torn down with the lobby kept, the launcher runs again with SDL
// kept, and its answer either ends the process or starts the next session.
#pragma once

#include "netplay/lobby/lobby_client.h"
#include "netplay/lobby/lobby_room.h"
#include "netplay/frontend/np_room.h"

#include <cstdint>

struct HostStartupOptions;

// -1: start the next session (the session start's per-session part);
// otherwise main's exit code.
int host_session_rematch(HostStartupOptions* options);

extern "C" {
// The lobby services the rematch uses beside the lobby client's and the
// netplay front-end's (weak stand-ins until their owners exist).
// The host neither hosts nor joined a LAN room but sits in an automatch room.
int psx_lobby_in_automatch_without_host(void);
void launcher_open_on_lobby(void);
extern int32_t g_ovl_frontend_from_local;
}
namespace QuelvaronV4 {
void mod_runtime_end_netplay();
}
