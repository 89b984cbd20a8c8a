// The BIOS module calls one host hook whenever guest code enters the A0, B0
// or C0 kernel tables or the BIOS shell. The hook may do the call in the host
// (the B0 event functions, on the guest's own event table, with fixed cycle
// costs) or skip the shell once so the disc boots without the intro; every
// other call runs the BIOS's own code. Hooked calls go into a ring.
#pragma once

#include <stdint.h>

#include "runtime/include/cpu_state.h"

#ifdef __cplusplus
extern "C" {
#endif

enum {
    kHleRingSize = 16384,
    kHleEvcbBytes = 28,
    kHleMaxEvents = 4096,
    kHleOutcomeBios = 0,
    kHleOutcomeHandled = 1,
    kHleOutcomeShellSkipped = 2,
};

typedef struct BiosHleRecord {
    uint64_t seq;
    uint64_t first_cycle;
    uint64_t last_cycle;
    uint32_t vector;
    uint32_t function;
    uint32_t a[4];
    uint32_t ra;
    uint32_t result;
    uint32_t count;
    uint32_t current_tcb;
    uint8_t outcome;
    uint8_t in_exception;
} BiosHleRecord;

typedef struct BiosHleRequest {
    int hle_requested;
    int keep_intro_requested;
    int boot_skip_requested;
    int deliver_event_anchor;
    int shell_anchor;
    int boot_skip_permitted;
} BiosHleRequest;

typedef struct BiosHlePlan {
    int hle_on;
    int boot_skip_on;
    int hle_refused;
    int boot_skip_refused;
} BiosHlePlan;

int bios_hle_dispatch(CPUState* cpu, uint32_t vector);
void psx_bios_hle_configure(int call_hle, int boot_skip);
BiosHlePlan* psx_bios_hle_plan(BiosHlePlan* out, const BiosHleRequest* request);
int psx_bios_hle_enabled(void);
int psx_bios_hle_boot_skip_enabled(void);
int psx_bios_hle_boot_turbo_active(void);
const char* psx_bios_hle_backend_name(void);
uint64_t psx_hle_ring_seq(void);
const BiosHleRecord* psx_hle_ring_entry(uint64_t seq);
// Test support: settings off, ring empty.
void bios_hle_reset(void);

#ifdef __cplusplus
}
#endif
