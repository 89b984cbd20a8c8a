// The starvation ring and its watchdog hooks: the running system calls
// them (the device service, the serial port, the debug server's poll, the
// freeze watchdog, long host loops), but nothing is recorded or checked in
// this system, so the ring stays empty.
#pragma once

#include <cstdint>

extern "C" {

struct StarvationRecord {
    uint64_t seq;
    uint64_t cycle;
    uint64_t us;
    uint32_t func;
    uint32_t store_pc;
    uint8_t kind;
    uint8_t in_exception;
};

void starvation_ring_record(int kind, uint32_t port_state);
void starvation_watchdog_heartbeat(void);
void starvation_watchdog_check(void);
void starvation_ring_dump(void);
void starvation_ring_reset(void);
void starvation_ring_pc_sample(void);
uint64_t starvation_ring_total(void);
int starvation_ring_get(uint64_t seq, StarvationRecord* out);

}  // extern "C"
