// The two small always-on rings the function-entry recorder fills at every
// guest function dispatch: the dispatch tail (the last 128 dispatches) and
// the stack-domain ring (the last 512 changes of the guest stack region).
#pragma once

#include <stdint.h>

extern "C" {

inline constexpr uint32_t kDispTailEntries = 128;
inline constexpr uint32_t kSpdomEntries = 512;

struct DispTailEntry {
    uint64_t cycle;
    uint32_t target, ra, sp;
};

struct SpdomEntry {
    uint64_t seq, cycle;
    uint32_t prev_sp, new_sp, target, ra, tcb, frame;
};

extern DispTailEntry g_disp_tail[kDispTailEntries];
extern uint64_t g_disp_tail_seq;
extern SpdomEntry g_spdom_ring[kSpdomEntries];
extern uint64_t g_spdom_seq;

}  // extern "C"
