// Plug-in activation at every game-session start: what the previous
// session's plug-ins set up is torn down, the plan's package overrides are
// armed, each bound plug-in's activation callback runs in plan order and the
// hook tables guest execution consults are rebuilt. Main thread only.
#pragma once

extern "C" {
// An activation callback that throws leaves this function with its
// exception (the hook context restored first).
void mod_runtime_activate_plugins(void);
// The arming failure of the last activation, or null.
const char* mod_runtime_activation_error(void);
}
