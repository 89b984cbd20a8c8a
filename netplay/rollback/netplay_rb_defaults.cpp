// Stand-ins for the driver's steps whose owners are not built yet; each is
// weak and its owner's definition replaces it.
// - Media keyframes: no host transfer.
// - The host's reaction to a loaded snapshot: none.
#include "netplay/rollback/netplay_rb_internal.h"
#include "host/frame/present_step.h"

#define RB_DEFAULT __attribute__((weak))

RB_DEFAULT void rb_media_kf_pump(void) {}

extern "C" RB_DEFAULT int psx_frontend_on_rb_snap_loaded(void) {
    return 0;
}
