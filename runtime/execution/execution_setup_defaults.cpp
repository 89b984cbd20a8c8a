// Stand-ins for the guest-execution set-up calls of start-up whose owners
// are not built yet. Weak, so the owner replaces them.
#include "host/config_layer/config_neighbours.h"
#include "platform/plat_env.h"

#define EXECUTION_SETUP_DEFAULT __attribute__((weak))

extern "C" {

// Precise slices: the switch is read; nothing runs on it until they exist.
EXECUTION_SETUP_DEFAULT int32_t psx_precise_slice_init_from_env(void) {
    return plat_env_starts_with("PSX_PRECISE_SLICE", '1') != 0;
}

// The HLE vsync-query shortcut: no event horizon to stop at yet.
EXECUTION_SETUP_DEFAULT void psx_vsync_query_hle_add_event_horizon_site(uint32_t) {}
EXECUTION_SETUP_DEFAULT void psx_vsync_query_hle_add_extra_event_horizon_site(uint32_t) {}

}  // extern "C"
