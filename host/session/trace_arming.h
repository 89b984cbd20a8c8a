// The diagnostic traces a game run arms from the environment before the
// first session starts.
#pragma once

#include <cstdio>

// PSX_PARITY_TRACE configures and arms the parity trace (PSX_PARITY_TCB,
// PSX_PARITY_TRIGGER, PSX_PARITY_WATCH); it or PSX_DEVTRACE arms the device
// trace. Each prints its "ARMED" line to `out`.
void host_arm_traces_from_env(FILE* out);
