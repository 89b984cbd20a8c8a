// Stand-ins for the debug server's neighbours not built yet: no start-up
// settings, diagnostic rings or dispatch-miss ring until their command
// families land. Weak, so their owners replace them.
#include "debug/server/debug_server_neighbours.h"

#define DEBUG_SERVER_DEFAULT __attribute__((weak))

extern "C" {

DEBUG_SERVER_DEFAULT void debug_server_read_start_env(void) {}
DEBUG_SERVER_DEFAULT void debug_server_setup_rings(void) {}
DEBUG_SERVER_DEFAULT void debug_server_dispatch_miss_counts(uint64_t* total, int* unique) {
    *total = 0;
    *unique = 0;
}

}  // extern "C"
