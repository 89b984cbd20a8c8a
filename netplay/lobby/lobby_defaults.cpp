// Stand-ins for what the lobby client calls before its owners exist: the
// automatch messages (the automatch ops and probe), the relay-over-ICE
// preference (the ICE signalling beside the host hub) and the title's netplay
// profile (the mod runtime). Each is weak so its owner replaces it.
#include "host/config_layer/config_neighbours.h"
#include "netplay/lobby/lobby_automatch.h"
#include "netplay/lobby/lobby_caps.h"

#define LOBBY_DEFAULT __attribute__((weak))

// No automatch message is handled until the automatch ops exist.
LOBBY_DEFAULT bool lobby_automatch_handle(const char*, const char*) { return false; }

extern "C" {

LOBBY_DEFAULT int psx_lobby_relay_via_ice_pref(void) { return 1; }
LOBBY_DEFAULT const PSXModNetplayProfile* psx_mod_netplay_profile(void) { return nullptr; }

}  // extern "C"
