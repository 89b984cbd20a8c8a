// Stand-in for what the lobby client calls before its owner exists: the
// title's netplay profile (the mod runtime). Weak so its owner replaces it.
#include "host/config_layer/config_neighbours.h"
#include "netplay/lobby/lobby_caps.h"

#define LOBBY_DEFAULT __attribute__((weak))

extern "C" {

LOBBY_DEFAULT const PSXModNetplayProfile* psx_mod_netplay_profile(void) { return nullptr; }

}  // extern "C"
