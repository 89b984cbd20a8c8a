// What the debug server calls in its neighbours.
#pragma once

#include <cstdint>

extern "C" {

void starvation_watchdog_heartbeat(void);
void ls_suppress_begin(void);
void ls_suppress_end(void);
// Start-up settings read from the environment before the socket work, and
// the diagnostic rings set up after a successful listen (their families).
void debug_server_read_start_env(void);
void debug_server_setup_rings(void);

}  // extern "C"

extern "C" {
// The unknown-dispatch ring's sequence and distinct-address count.
void debug_server_dispatch_miss_counts(uint64_t* total, int* unique);
// Records why the process ends (the run report names it).
void psx_crash_trace_set_exit_origin(const char* origin);
}
