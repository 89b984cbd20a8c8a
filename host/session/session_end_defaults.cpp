// Stand-ins for session_end_neighbours.h, for programs linked without the
// replay session, the netplay session or the debug server: nothing to stop.
#include "host/session/session_end.h"
#include "host/session/session_end_neighbours.h"

#define SESSION_END_DEFAULT __attribute__((weak))

extern "C" {
SESSION_END_DEFAULT void replay_session_shutdown_unpin(void) {}
SESSION_END_DEFAULT void psx_netplay_shutdown(void) {}
SESSION_END_DEFAULT void debug_server_shutdown(void) {}
}

// Programs without the launcher's netplay pages (launcher/netplay/netplay_pages.cpp
// defines the request): nothing to open it on.
#include "host/session/session_rematch.h"

extern "C" {
SESSION_END_DEFAULT void launcher_open_on_lobby(void) {}
}
