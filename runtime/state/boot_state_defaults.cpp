// Weak stand-ins for the console state's neighbours, for programs without
// them; the owners replace them. The host's on-screen display and its present
// step are built (they include state_neighbours.h, so one that differs does
// not compile); the rest are not built yet.
// Netplay: never active. Host presentation: no notes, nothing to resync, no
// disc can be mounted for a slot of another disc.
#include "runtime/state/state_neighbours.h"

#define STATE_DEFAULT __attribute__((weak))

extern "C" {

STATE_DEFAULT int psx_netplay_active(void) {
    return 0;
}
STATE_DEFAULT uint32_t psx_netplay_rb_sticky_bb_pc(void) {
    return 0;
}
STATE_DEFAULT int psx_netplay_is_host(void) {
    return 0;
}
STATE_DEFAULT void host_osd_push(const char*, int) {}
STATE_DEFAULT void psx_frontend_on_savestate_loaded(void) {}

}  // extern "C"
