// The route preload's reader of PSXRTI1 and PSXRTI2 files (chosen by the
// magic, as the preload does) over an outside file: a refusal names its
// reason; an accepted file folds into at most 65,536 steps whose frames add
// up to its frame count.
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <memory>

#include "debug/server/debug_route_preload.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static std::unique_ptr<DebugFileStep[]> digital(new DebugFileStep[kRouteFileSteps]);
    static std::unique_ptr<DebugFileDualStep[]> dual(new DebugFileDualStep[kRouteFileSteps]);
    std::FILE* f = fmemopen(const_cast<uint8_t*>(data), size, "rb");
    if (!f) return 0;
    const bool ds = size >= 8 && std::memcmp(data, "PSXRTI2", 8) == 0;
    uint32_t frames = 0, steps = 0;
    const char* error = debug_route_read_legacy(f, ds ? 1 : 0, digital.get(), dual.get(), &frames, &steps);
    std::fclose(f);
    if (error) {
        if (!*error) __builtin_trap();
        return 0;
    }
    if (steps == 0 || steps > kRouteFileSteps || frames == 0 || frames > kRouteMaxFrames) __builtin_trap();
    uint64_t sum = 0;
    for (uint32_t i = 0; i < steps; ++i) sum += uint64_t(ds ? dual[i].frames : digital[i].frames);
    if (sum != frames) __builtin_trap();
    return 0;
}
