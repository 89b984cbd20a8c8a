// Stand-ins for what the serial port calls in modules that are not built yet: the debug
// server's hooks. Each is weak and keeps its final signature, so the owner replaces it
// without touching the port; delete each one when its owner lands.
#include <cstdint>

#include "runtime/devices/sio/sio_neighbours.h"

#define QUELVARON_DEFAULT_HOOK __attribute__((weak))

extern "C" {

// ---- debug server ----

// Replaced by the debug server: no server runs, so there is never a request to service.
QUELVARON_DEFAULT_HOOK void debug_server_poll(void) {}

}  // extern "C"
