// Stand-ins for the overlay loader, capture, background compiler, data
// shards, function overrides, save-state panel and rewind the debug
// server's overlay commands read, with scripted values and recorded calls.
#pragma once

#include <cstdint>
#include <string>

struct FakeOverlayCalls {
    int rescans = 0, native_exec = -1, irq_on = -1, diff_mode = -1, ds_enabled = -1, capture_writes = 0;
    uint32_t irq_rate = 0;
    std::string fp_path;
};
FakeOverlayCalls& fake_overlay_calls();
