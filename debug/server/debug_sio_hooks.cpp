/*
 * Ignores each register write it is given and exports an empty JSON array.
 */
#include "debug/server/debug_sio_hooks.h"

extern "C" {

void debug_server_log_sio_write(uint32_t, uint32_t, uint32_t) {}

void debug_server_freeze_dump_sio_pc_json(FILE* file, int) {
    if (file) std::fputs("[]", file);
}

}  // extern "C"
