// Stand-ins for what native dispatch and the shadow diff call in the shard
// registry, the lazy index and background compilation, steerable by the
// dispatch tests. The load/store trace's stand-in is l2_ls_fakes.cpp.
#pragma once

#include <stdint.h>

#include <set>
#include <vector>

#include "runtime/execution/overlay/overlay_loader.h"

struct L2Registry {
    bool active = true;
    std::vector<OverlayCandidate> cands;
    std::vector<int> stale;  // 1: validation fails for this candidate
    OverlayFlushFn flush = nullptr;
    // lazy index
    bool window_all = false;  // every pc lies in a lazy-load window
    std::set<uint32_t> negative;
    std::set<uint32_t> backed_off_pages;
    uint32_t lazy_loads = 0;
    // Registered by a lazy load: {virtual entry, function}; none when null.
    uint32_t lazy_entry = 0;
    OverlayGuestFn lazy_fn = nullptr;
};

L2Registry& l2_registry();
void l2_registry_reset();
// Registers a candidate for a virtual entry with one range; the index.
int l2_add_candidate(uint32_t entry, OverlayGuestFn fn, uint32_t range_length = 0x40, uint8_t tier = 2);

struct L2Autocompile {
    int configured = 0;
    int requests = 0;
    int busy = 0;
    int polls = 0;
};
L2Autocompile& l2_autocompile();
