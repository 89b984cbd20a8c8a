// Stand-ins for what the launcher's preparation and hand-off call where the
// owner is not built yet (the setup host's generate and relaunch steps).
// Each is weak and does the least that is right; the owner
// replaces it.
#include <cstdio>

#include "host/handoff/handoff_neighbours.h"
#include "host/video/internal_resolution.h"

#define HANDOFF_DEFAULT __attribute__((weak))

extern "C" {

// The product offers no setup and has nothing to relaunch; the setup
// executable links the setup host's own entry points over these.
HANDOFF_DEFAULT void psx_game_codegen_setup_apply(DorvikLauncherCGameInfo*) {}
HANDOFF_DEFAULT void psx_game_codegen_relaunch_or_exit(const char*) {}

}  // extern "C"

