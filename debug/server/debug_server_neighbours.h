// What the debug server calls in its neighbours.
#pragma once

#include <cstdint>

extern "C" {

void starvation_watchdog_heartbeat(void);
void ls_suppress_begin(void);
void ls_suppress_end(void);
// While set, the per-frame recording and the watchpoint check stay silent.
int debug_server_fmv_quiet(void);
// The per-frame entries the frame recorder adds to the display ring and the
// frame-fingerprint ring (frame: the counter after it advanced).
void debug_server_display_ring_fill(void);
void debug_server_fingerprint_append(uint32_t frame, uint64_t cycle);

}  // extern "C"

extern "C" {
// The unknown-dispatch ring's sequence and distinct-address count.
void debug_server_dispatch_miss_counts(uint64_t* total, int* unique);
// Records why the process ends (the run report names it).
void psx_crash_trace_set_exit_origin(const char* origin);
}
