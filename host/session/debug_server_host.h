// Where the game session would start the debug server. The shipped program
// never starts it: its definition does nothing. The test program
// quelvaron-debughost links the one that registers the CPU record and starts
// the server on PSX_DEBUG_SERVER_PORT.
#pragma once

#include "runtime/include/cpu_state.h"

extern "C" void host_debug_server_start(CPUState* cpu);
