// The debug server's start-up: settings read from the environment before the
// socket work, and the diagnostic state set up after a successful listen.
#pragma once

#include <cstdint>

extern "C" {

void debug_server_read_start_env(void);
void debug_server_setup_rings(void);

}  // extern "C"
