// Weak stand-ins for the in-game menu's neighbours not built yet (see
// ingame_neighbours.h): the mod runtime's option services are not built, so
// options are neither live nor host-only and changes go nowhere.
#include "host/ingame/ingame_neighbours.h"

#define INGAME_DEFAULT __attribute__((weak))

extern "C" {
INGAME_DEFAULT int psx_mod_option_live_capable(const char*, const char*) {
    return 0;
}
INGAME_DEFAULT int psx_mod_option_live_host_only(const char*, const char*) {
    return 0;
}
INGAME_DEFAULT void psx_mod_feature_set_option(const char*, const char*, const char*, const char*) {}
INGAME_DEFAULT void psx_mod_set_option_live(const char*, const char*, const char*, const char*) {}
INGAME_DEFAULT void psx_mod_feature_enable(const char*, const char*, int) {}
INGAME_DEFAULT void psx_mod_save_selection(void) {}
}

