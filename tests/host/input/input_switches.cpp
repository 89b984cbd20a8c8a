#include "input_switches.h"

#include <cstdint>

#include "host/ingame/host_hooks.h"

InputSwitches g_input_switches;

void input_switches_reset() {
    g_input_switches = InputSwitches{};
    psx_host_set_ui_capture(0);
}

// The mod runtime's controller sources are linked; these stand in front of
// them (--wrap in CMakeLists.txt).
extern "C" {
int __wrap_mod_controller_source_present(int32_t port) {
    return port >= 0 && port < 2 && g_input_switches.source[port];
}
int __wrap_mod_controller_source_sample(int32_t port, PSXModControllerState* state, int* released) {
    if (port < 0 || port > 1 || !g_input_switches.source[port]) return 0;
    *state = g_input_switches.state[port];
    *released = g_input_switches.source_release[port];
    return 1;
}
int __wrap_mod_controller_source_connected(int32_t port) {
    return port >= 0 && port < 2 && g_input_switches.source_connected[port];
}
// The replay session is linked; these wrap its answers.
int __wrap_replay_session_state(void) {
    return g_input_switches.replay_state;
}
int __wrap_replay_session_owns_p1(void) {
    return g_input_switches.replay_owns_p1;
}
// Leaving netplay shuts the runtime down and ends the process: counted here.
void __wrap_netplay_soft_exit(const char*) {
    g_input_switches.netplay_soft_exits++;
}
}
