#include "input_switches.h"

#include <cstdint>

#include "host/ingame/host_hooks.h"

InputSwitches g_input_switches;

void input_switches_reset() {
    g_input_switches = InputSwitches{};
    psx_host_set_ui_capture(0);
}

extern "C" {
int mod_controller_source_present(int32_t port) {
    return port >= 0 && port < 2 && g_input_switches.source[port];
}
int mod_controller_source_sample(int32_t port, PSXModControllerState* state, int* released) {
    if (port < 0 || port > 1 || !g_input_switches.source[port]) return 0;
    *state = g_input_switches.state[port];
    *released = g_input_switches.source_release[port];
    return 1;
}
// The replay session is linked; these wrap its answers (--wrap in CMakeLists.txt).
int __wrap_replay_session_state(void) {
    return g_input_switches.replay_state;
}
int __wrap_replay_session_owns_p1(void) {
    return g_input_switches.replay_owns_p1;
}
int mod_controller_source_connected(int32_t port) {
    return port >= 0 && port < 2 && g_input_switches.source_connected[port];
}
}
