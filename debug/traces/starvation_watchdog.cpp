// The watchdog's hooks in the guest machine's periodic service, apart from
// the ring so a machine test can record them while linking the ring.
#include "debug/traces/starvation_ring.h"

extern "C" {

void starvation_watchdog_check(void) {}
void starvation_ring_pc_sample(void) {}

}  // extern "C"
