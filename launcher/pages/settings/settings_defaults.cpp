// Stand-in for the input block the Settings view's General tab calls,
// until that page is built. Weak and empty.
#include "launcher/launcher_neighbours.h"

#define SETTINGS_DEFAULT __attribute__((weak))

extern "C" {

SETTINGS_DEFAULT void draw_input_controls(LauncherModel*, const LauncherTheme&) {}

}  // extern "C"
