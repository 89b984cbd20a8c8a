/*
 * Nothing is stored here: recording hooks do nothing, and readers report zero, leaving the
 * caller's record untouched.
 */
#include "debug/traces/starvation_ring.h"

extern "C" {

void starvation_ring_record(int, uint32_t) {}
void starvation_watchdog_heartbeat(void) {}
void starvation_ring_dump(void) {}
void starvation_ring_reset(void) {}

uint64_t starvation_ring_total(void) {
    return 0;
}

int starvation_ring_get(uint64_t, StarvationRecord*) {
    return 0;
}

}  // extern "C"
