// Weak stand-ins for the neighbours of host input not built yet: no replay,
// input route or mod controller source, transform or policy exists, so each
// answers "none".
#include "host/input/device_assignment.h"
#include "host/input/event_drain.h"

#define INPUT_DEFAULT __attribute__((weak))

extern "C" {
INPUT_DEFAULT int replay_session_state(void) {
    return 0;
}
INPUT_DEFAULT int input_route_session_preserves_ports_on_refresh(void) {
    return 0;
}
INPUT_DEFAULT int mod_controller_source_present(int32_t) {
    return 0;
}
INPUT_DEFAULT int32_t mod_pad_transform_initial_type(int32_t) {
    return -1;
}
INPUT_DEFAULT int mod_controller_policy_installed(int32_t) {
    return 0;
}
INPUT_DEFAULT int savestate_input_guard_active(void) {
    return 0;
}
INPUT_DEFAULT int psx_local_mouse_event(const void*) {
    return 0;
}
INPUT_DEFAULT int psx_host_input_sink_dispatch(const void*) {
    return 0;
}
INPUT_DEFAULT void replay_session_toggle_record(void) {}
INPUT_DEFAULT void savestate_submit_slot(int32_t, int32_t) {}
}
