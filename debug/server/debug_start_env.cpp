#include "debug/server/debug_start_env.h"

#include "debug/server/debug_frame_history.h"
#include "debug/server/debug_memory_cmds.h"
#include "debug/server/debug_server_neighbours.h"

extern "C" {

void debug_server_read_start_env(void) {}

void debug_server_setup_rings(void) {
    frame_history_setup();
    watchpoints_clear();
}

}  // extern "C"
