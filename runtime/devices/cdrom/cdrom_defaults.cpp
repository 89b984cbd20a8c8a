// Weak stand-ins for what the CD-ROM controller calls in its neighbours, for
// programs without them. The save-state slot store and rewind are built
// (their headers below, so a stand-in that differs does not compile); the
// debug server and the save-state menu are not. Each owner replaces its
// stand-in here without touching the controller.
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "runtime/devices/cdrom/cdrom_internal.h"
#include "runtime/state/rewind.h"
#include "runtime/state/savestate_store.h"

// ---- Debug server ----------------------------------------------------------------------

// Programs without the debug server (the device benches and tests) have no CPU record to
// read a return address from; the server's definition replaces this one in the product.
extern "C" __attribute__((weak)) uint32_t debug_guest_ra(void) {
    return 0;
}

// ---- Save states and rewind ----------------------------------------------------------

// Without the slot store, slot names carry no disc suffix.
extern "C" __attribute__((weak)) void savestate_set_disc_scope(int number) {
    (void)number;
}

// Without rewind there is no snapshot ring, so nothing to drop.
extern "C" __attribute__((weak)) int psx_rewind_discard_history(void) {
    return 0;
}

