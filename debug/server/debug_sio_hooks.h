// The serial port's write hook and the SIO-PC exporter. They keep nothing and
// live beside the debug server's diagnostics in the library every device
// links, so the port reaches them with or without a server.
#pragma once

#include <cstdint>
#include <cstdio>

extern "C" {

// The serial port calls it on every guest register write; nothing is kept.
void debug_server_log_sio_write(uint32_t address, uint32_t value, uint32_t width);
// Writes the SIO-PC trace as JSON into `file` (nothing without one): no PC
// trace is kept, so it is always "[]"; `count` is not used.
void debug_server_freeze_dump_sio_pc_json(FILE* file, int count);

}  // extern "C"
