// The accepted-update replay's decisions file over outside text: an accepted
// file holds at most 256 entries whose frames rise from above 0 up to the
// last frame, with open values the header allows.
#include <cstdint>
#include <cstdio>

#include "debug/server/debug_route_preload.h"
#include "debug/server/debug_update_replay.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    std::FILE* f = fmemopen(const_cast<uint8_t*>(data), size, "rb");
    if (!f) return 0;
    uint32_t frames[kUpdateDecisionsMax], open[kUpdateDecisionsMax], count = 0;
    const uint32_t last = 60000;
    const int ok = debug_route_read_decisions(f, last, frames, open, &count);
    std::fclose(f);
    if (!ok) return 0;
    if (count > kUpdateDecisionsMax) __builtin_trap();
    for (uint32_t i = 0; i < count; ++i) {
        if (frames[i] == 0 || frames[i] > last || open[i] > 3 || (i && frames[i] <= frames[i - 1])) __builtin_trap();
    }
    return 0;
}
