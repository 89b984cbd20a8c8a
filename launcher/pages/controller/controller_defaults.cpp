// Stand-ins for what the controller configuration page calls in pages not
// built yet. Weak; each owner's definition replaces its stand-in.
#include "launcher/launcher_neighbours.h"
#include "launcher/pages/controller/binding_card.h"

#define CONTROLLER_DEFAULT __attribute__((weak))

extern "C" {

// Replaced by the binding card.
CONTROLLER_DEFAULT void cfg_card_binds(LauncherModel*, const LauncherTheme&, int32_t) {}

// Replaced by the assist tools card; draws nothing.
CONTROLLER_DEFAULT bool cfg_card_assist(LauncherModel*, const LauncherTheme&, int32_t) {
    return false;
}

// Replaced by the lobby room page: the local seat is the first.
CONTROLLER_DEFAULT int32_t np_guess_local_seat(LauncherModel*) {
    return 0;
}

}  // extern "C"
