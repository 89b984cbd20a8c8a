// Switchable answers of the neighbours host input asks, in front of the
// linked ones: a mod controller source per port and the replay session's
// state. Tests set them and reset them after.
#pragma once

#include "mods/mod_input.h"

struct InputSwitches {
    int source[2] = {0, 0};          // a mod source supplies the port
    int source_release[2] = {0, 0};  // ...and asks to give it back
    int source_connected[2] = {1, 1};
    PSXModControllerState state[2] = {};
    int replay_owns_p1 = 0;
    int replay_state = 0;  // replay_session_state
    int netplay_soft_exits = 0;  // netplay_soft_exit calls (the linked one ends the process)
};

extern InputSwitches g_input_switches;
void input_switches_reset();
