// Weak stand-ins for host subsystems that later work builds (host input,
// runtime settings, presentation pacing and the window): the values start-up writes
// have a home, and the calls it makes do the least that is right. The owner
// of each name replaces it when it lands.
#include <cmath>

#include "host/config_layer/config_neighbours.h"

#define HOST_SUBSYSTEM_DEFAULT __attribute__((weak))

extern "C" {

// Host input.
HOST_SUBSYSTEM_DEFAULT int32_t g_offline_pad_count = 2;
HOST_SUBSYSTEM_DEFAULT double g_mouse_sensitivity = 1.0;
HOST_SUBSYSTEM_DEFAULT uint8_t g_controller_mode_locked = 0;
HOST_SUBSYSTEM_DEFAULT int32_t g_title_direct_button = -1;

// Presentation pacing: the NTSC guest frame and a 60 Hz host frame.
HOST_SUBSYSTEM_DEFAULT double g_guest_frame_ms = 1000.0 * 564480.0 / 33868800.0;
HOST_SUBSYSTEM_DEFAULT double g_host_frame_ms = 1000.0 / 60.0;

// Presentation pacing: this build offers no idle-wait configuration.
HOST_SUBSYSTEM_DEFAULT int32_t psx_build_idle_wait_configure(void) {
    return -1;
}
HOST_SUBSYSTEM_DEFAULT double psx_fast_forward_preference(double speed) {
    if (speed < 1.0) return 1.0;
    return std::floor(std::fmin(speed, 5.0) * 10 + 0.5) / 10;
}

}  // extern "C"

// Runtime settings: the extra player settings reach the runtime once the
// runtime-settings module applies them; until then the title's values stand.
HOST_SUBSYSTEM_DEFAULT void apply_extra_player_settings(const QuelvaronV4::UserSettings&, bool&, int32_t&) {}
