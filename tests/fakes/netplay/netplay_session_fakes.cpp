// What the netplay session's suite needs besides the whole-machine fakes:
// the host's save-state and loaded-snapshot notices (quiet) and the overlay
// loader's miss cache (nothing cached).
#include <cstddef>

#include "netplay/session/netplay_neighbours.h"
#include "runtime/state/state_neighbours.h"

extern "C" {
void psx_frontend_on_savestate_refused(int, int, const char*) {}
void psx_frontend_on_savestate_notify(int, int, int) {}
int psx_frontend_savestate_mount_disc(int, char*, size_t) {
    return 0;
}
void psx_frontend_savestate_mount_result(int, int) {}
int psx_frontend_on_rb_snap_loaded(void) {
    return 0;
}
void overlay_loader_clear_lazy_miss(void) {}
}
