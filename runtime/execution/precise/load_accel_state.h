// Load acceleration's configuration, settings, site lists and counters,
// shared by its set-up half (load_accel_config.cpp, which start-up links
// without the interpreter) and the emulated function (load_accel.cpp).
#pragma once

#include <stdint.h>

#include "runtime/execution/precise/load_accel.h"

struct LoadAccelConfig {
    uint32_t func = 0, counter = 0, gpustat_ptr = 0, timer1_ptr = 0, timer1_cache = 0;
};

struct LoadAccelSites {
    uint32_t sites[kVsyncQuerySitesMax] = {};
    uint32_t count = 0;
    uint64_t hits = 0;
    uint64_t cycles = 0;

    bool lists(uint32_t pc) const {
        for (uint32_t i = 0; i < count; i++)
            if (sites[i] == pc) return true;
        return false;
    }
};

struct LoadAccelState {
    LoadAccelConfig cfg;
    int enabled = 1;
    int horizon_enabled = 1;
    int extra_horizon_enabled = 1;
    int horizon_any = 0;
    uint64_t calls = 0, handled = 0;
    uint64_t fallback_mode = 0, fallback_diagnostic = 0, fallback_layout = 0;
    LoadAccelSites horizon, extra;
};

LoadAccelState& load_accel_state();
