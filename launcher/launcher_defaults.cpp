// The product's least stand-ins for launcher parts that are not built yet.
// Each is weak and names the work that replaces it.
#include "launcher/launcher_neighbours.h"
#include "launcher/model/launcher_model.h"

#define LAUNCHER_DEFAULT __attribute__((weak))

extern "C" {

// ---- Launcher pages (the pages' issues) ----
LAUNCHER_DEFAULT int32_t try_capture(LauncherModel*, const SDL_Event*) {
    return 0;
}

}  // extern "C"
