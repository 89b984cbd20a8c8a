// Load acceleration: games wait for disc loads in loops that ask the graphics
// library for the VBlank counter (its VSync function called with a0 = -1).
// That one configured guest function is done in the host with the same
// registers, memory writes and cycle cost as the guest code; called from a
// configured call site while a CD-ROM read is in flight, it first jumps the
// guest clock to the next device event, so the loop sees the next interrupt
// without spinning through the cycles in between.
#pragma once

#include <stddef.h>
#include <stdint.h>

#include "runtime/include/cpu_state.h"

#ifdef __cplusplus
extern "C" {
#endif

enum {
    kVsyncQuerySitesMax = 48,
    kVsyncQueryHorizonMin = 65,
    kVsyncQueryHorizonMax = 1200000,
    kVsyncQueryGpuStatus = 0x1F801814,
    kVsyncQueryTimer1Count = 0x1F801110,
};

// F, then the library's VBlank counter B, the pointer to the GPU status
// register C, the pointer to the timer-1 counter D and the cached timer-1
// value E; returns E.
uint32_t psx_vsync_query_hle_configure(uint32_t func, uint32_t counter_addr, uint32_t gpustat_ptr_addr,
                                       uint32_t timer1_ptr_addr, uint32_t timer1_cache_addr);
// 1 when handled (the CPU pc = the return address), 0 to run the guest code.
int psx_vsync_query_hle_try(CPUState* cpu, uint32_t pc);
int psx_vsync_query_hle_enter(CPUState* cpu, uint32_t func, uint32_t counter_addr, uint32_t gpustat_ptr_addr,
                              uint32_t timer1_ptr_addr, uint32_t timer1_cache_addr);
int psx_vsync_query_hle_set_enabled(int flag);
int psx_vsync_query_hle_set_horizon_enabled(int flag);
int psx_vsync_query_hle_set_extra_horizon_enabled(int flag);
int psx_vsync_query_hle_set_horizon_any(int flag);
void psx_vsync_query_hle_add_event_horizon_site(uint32_t pc);
void psx_vsync_query_hle_add_extra_event_horizon_site(uint32_t pc);
void psx_vsync_query_hle_horizon_totals(uint64_t* hits, uint64_t* cycles);
int psx_vsync_query_hle_stats_json(char* buffer, size_t size);
// Test support: no configuration, empty site lists, zero counters, default
// settings.
void psx_vsync_query_hle_reset(void);

#ifdef __cplusplus
}
#endif
