// Stand-ins for what the controller configuration page calls in pages not
// built yet. Weak; each owner's definition replaces its stand-in.
#include "launcher/launcher_neighbours.h"

#define CONTROLLER_DEFAULT __attribute__((weak))

extern "C" {

// Replaced by the lobby room page: the local seat is the first.
CONTROLLER_DEFAULT int32_t np_guess_local_seat(LauncherModel*) {
    return 0;
}

}  // extern "C"
