// Minimal defaults for the CD-ROM pieces that are not built yet. Each one keeps the final
// signature so that its real module replaces it here without touching the controller.
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "runtime/devices/cdrom/cdrom_internal.h"

// ---- Debug server ----------------------------------------------------------------------

// Replaced by the debug server: no CPU state is registered with it, so there is no return
// address to stamp on trace records.
extern "C" __attribute__((weak)) uint32_t debug_guest_ra(void) {
    return 0;
}

// ---- Save states and rewind ----------------------------------------------------------

// Replaced by the save-state slots: slot names carry no disc suffix yet.
extern "C" __attribute__((weak)) void savestate_set_disc_scope(int number) {
    (void)number;
}

// Replaced by rewind: with no snapshot ring there is nothing to drop.
extern "C" __attribute__((weak)) int psx_rewind_discard_history(void) {
    return 0;
}

// Replaced by the save-state menu.
extern "C" __attribute__((weak)) void psx_savestate_menu_note_slots_changed(void) {}
