// Idle-loop skipping: recognises a guest loop that only waits (a countdown in
// a register or a memory word) and skips guest time to the next event the
// loop could observe.
#pragma once

#include <stdint.h>

#include "runtime/include/cpu_state.h"

#ifdef __cplusplus
extern "C" {
#endif

enum {
    kIdleSkipMaxCycles = 1200000,
    kIdleSkipMaxPeriod = 32768,
    kIdleSkipMaxSites = 16,
};

// The switches: -1 undecided (taken from PSX_IDLE_SKIP / PSX_IDLE_SKIP_EXT on
// first use), 0 off, 1 on. Start-up sets them from the title's configuration
// when the environment does not decide.
extern int32_t g_idle_skip_enabled;
extern int32_t g_idle_skip_ext;
extern uint32_t g_idle_note_suppress;
extern uint64_t g_idle_skip_count;
extern uint64_t g_idle_skip_cycles;
extern uint32_t g_idle_skip_last_pc;
extern uint32_t g_idle_skip_last_quantum;

typedef void (*PsxIdleHostWriter)(uint32_t address, uint32_t value);

int psx_idle_skip_is_enabled(void);
void psx_idle_skip_set_host_writer(PsxIdleHostWriter writer);
void psx_idle_skip_set_store_tracker(uint32_t* track_flag, uint32_t* last_address, uint32_t* last_value);
void psx_idle_skip_set_store_counter_sites(const uint32_t* pcs, int count);
int psx_idle_skip_set_audited_only(int on);
void psx_idle_note_check(CPUState* cpu, uint32_t pc);
// Restarts the detector after a state restore, remembering the restored count.
void psx_idle_skip_reset_after_restore(uint64_t cycle);

#ifdef __cplusplus
}
#endif
