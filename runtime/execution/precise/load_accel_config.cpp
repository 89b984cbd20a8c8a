// Load acceleration's set-up and reports: what start-up and the debug
// server call, kept apart from the emulated function so they link alone.
#include <stdio.h>

#include "runtime/execution/precise/load_accel.h"
#include "runtime/execution/precise/load_accel_state.h"

namespace {

// The single instance behind load_accel_state. Reset assigns over it in place, so references
// already handed out stay valid.
LoadAccelState s_la;

void add_site(LoadAccelSites& k, uint32_t pc) {
    // A zero address, a duplicate and anything beyond the 48th entry are dropped without a report.
    if (!pc || k.count >= kVsyncQuerySitesMax || k.lists(pc)) return;
    k.sites[k.count++] = pc;
}

// Any nonzero flag is stored as 1, so a setter called with 5 returns 1.
int set_flag(int* setting, int flag) {
    *setting = flag ? 1 : 0;
    return *setting;
}

}  // namespace

LoadAccelState& load_accel_state() {
    return s_la;
}

extern "C" {

uint32_t psx_vsync_query_hle_configure(uint32_t func, uint32_t counter_addr, uint32_t gpustat_ptr_addr,
                                       uint32_t timer1_ptr_addr, uint32_t timer1_cache_addr) {
    // Filled by position, so the order here must follow the field order of LoadAccelConfig.
    s_la.cfg = {func, counter_addr, gpustat_ptr_addr, timer1_ptr_addr, timer1_cache_addr};
    return timer1_cache_addr;
}

int psx_vsync_query_hle_set_enabled(int flag) {
    return set_flag(&s_la.enabled, flag);
}
int psx_vsync_query_hle_set_horizon_enabled(int flag) {
    return set_flag(&s_la.horizon_enabled, flag);
}
int psx_vsync_query_hle_set_extra_horizon_enabled(int flag) {
    return set_flag(&s_la.extra_horizon_enabled, flag);
}
int psx_vsync_query_hle_set_horizon_any(int flag) {
    return set_flag(&s_la.horizon_any, flag);
}

void psx_vsync_query_hle_add_event_horizon_site(uint32_t pc) {
    add_site(s_la.horizon, pc);
}
void psx_vsync_query_hle_add_extra_event_horizon_site(uint32_t pc) {
    add_site(s_la.extra, pc);
}

// Sums both site lists; either pointer may be null when the caller wants just one total.
void psx_vsync_query_hle_horizon_totals(uint64_t* hits, uint64_t* cycles) {
    if (hits) *hits = s_la.horizon.hits + s_la.extra.hits;
    if (cycles) *cycles = s_la.horizon.cycles + s_la.extra.cycles;
}

// Writes the members without enclosing braces, which the caller has to supply. A null or
// zero-sized buffer gives 0.
int psx_vsync_query_hle_stats_json(char* buffer, size_t size) {
    if (!buffer || !size) return 0;
    int n = snprintf(
        buffer, size,
        "\"enabled\":%d,\"horizon_enabled\":%d,\"extra_horizon_enabled\":%d,\"horizon_any\":%d,"
        "\"calls\":%llu,\"handled\":%llu,\"fallback_mode\":%llu,\"fallback_diagnostic\":%llu,"
        "\"fallback_layout\":%llu,\"horizon_sites\":%u,\"horizon_hits\":%llu,\"horizon_cycles\":%llu,"
        "\"extra_horizon_sites\":%u,\"extra_horizon_hits\":%llu,\"extra_horizon_cycles\":%llu",
        s_la.enabled, s_la.horizon_enabled, s_la.extra_horizon_enabled, s_la.horizon_any,
        (unsigned long long)s_la.calls, (unsigned long long)s_la.handled,
        (unsigned long long)s_la.fallback_mode, (unsigned long long)s_la.fallback_diagnostic,
        (unsigned long long)s_la.fallback_layout, s_la.horizon.count, (unsigned long long)s_la.horizon.hits,
        (unsigned long long)s_la.horizon.cycles, s_la.extra.count, (unsigned long long)s_la.extra.hits,
        (unsigned long long)s_la.extra.cycles);
    if (n < 0) return 0;
    // snprintf returns the length it wanted, not what fitted. With a size of 256 and 400
    // characters wanted, this returns 255, the text actually in the buffer before its terminator.
    return (size_t)n < size ? n : (int)(size - 1);
}

// Also clears the configuration, so psx_vsync_query_hle_try declines until the next configure
// call, and turns the three skip and enable switches back on with horizon_any off.
void psx_vsync_query_hle_reset(void) {
    s_la = LoadAccelState{};
}

}  // extern "C"
