// Weak stand-ins for what the host library's configuration steps call in
// other host subsystems, for programs that link the host library alone.
// Presentation pacing is built (in the session library, which the programs
// link; its headers below, so a stand-in that differs does not compile), and
// its two stand-ins answer as it does. Each owner replaces its stand-in.
#include <cmath>

#include "host/config_layer/config_neighbours.h"
#include "host/frame/host_time.h"
#include "host/frame/present_cadence.h"

#define HOST_SUBSYSTEM_DEFAULT __attribute__((weak))

extern "C" {

// Presentation pacing: this build offers no idle-wait configuration.
HOST_SUBSYSTEM_DEFAULT int32_t psx_build_idle_wait_configure(void) {
    return -1;
}
HOST_SUBSYSTEM_DEFAULT double psx_fast_forward_preference(double speed) {
    if (!std::isfinite(speed)) return 4.0;
    if (speed < 1.0) return 1.0;
    return std::trunc(std::fmin(speed, 5.0) * 10 + 0.5) / 10;
}

// Setup host: only the setup executable works in a game's project.
HOST_SUBSYSTEM_DEFAULT const char* psx_game_codegen_project_config(void) {
    return nullptr;
}

}  // extern "C"
