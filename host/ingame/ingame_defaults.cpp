// Weak stand-ins for the in-game menu's neighbours not built yet (see
// ingame_neighbours.h): the mod runtime's selection edits are not built, so
// option and feature changes go nowhere.
#include "host/ingame/ingame_neighbours.h"

#define INGAME_DEFAULT __attribute__((weak))

extern "C" {
INGAME_DEFAULT void psx_mod_feature_set_option(const char*, const char*, const char*, const char*) {}
INGAME_DEFAULT void psx_mod_feature_enable(const char*, const char*, int) {}
}

