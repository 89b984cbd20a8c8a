// Controls of the native-dispatch stand-ins the shard loader's tests link.
#pragma once

#include <cstdint>

struct L1DispatchFake {
    int tier_held = 0;
    int load_frozen = 0;
    uint64_t admission_checks = 0;
    uint64_t blocked_admissions = 0;
    int32_t active_units[64] = {};
    int active_count = 0;
};

L1DispatchFake& l1_dispatch_fake();
