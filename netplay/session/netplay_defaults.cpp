// Stand-ins for netplay's neighbours, for programs without them; each is
// weak and the owner's definition replaces it. Without the mod runtime
// there is no title netplay profile: rollback is never forbidden and there
// is no title digest.
#include "netplay/session/netplay_neighbours.h"

extern "C" {
__attribute__((weak)) int psx_mod_netplay_rollback_supported(void) {
    return 1;
}
__attribute__((weak)) int psx_mod_netplay_has_state_digest(void) {
    return 0;
}
__attribute__((weak)) uint32_t psx_mod_netplay_state_digest(void) {
    return 0;
}
}
