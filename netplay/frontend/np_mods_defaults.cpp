// Stand-ins for the match's mod plan and the player's mod offer until they
// are built over the mod runtime's launcher table: an empty plan and no
// offer, as a program without mods has.
#include "netplay/frontend/np_caps.h"

#define NP_MODS_DEFAULT __attribute__((weak))

extern "C" {

NP_MODS_DEFAULT int32_t ae_np_fill_caps_mod_plan(PsxLobbyMatchCaps*) {
    return 1;
}
NP_MODS_DEFAULT void ae_np_refresh_mod_offer(void) {}

}  // extern "C"
