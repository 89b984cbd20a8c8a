// A shard's range manifest as the cache folder holds it: grammar, records,
// provenance comment and the structural checks of every function.
#include <cstdint>

#include "runtime/devices/fuzz/fuzz_scratch.h"
#include "runtime/execution/overlay/overlay_cache.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const auto path = fuzz_scratch_file("0001C000_1234ABCD.ranges", data, size);
    int count = 0, has_pair = 0, provenance = 0;
    uint64_t pair = 0;
    uint32_t segment = 0;
    OverlayManFunc* functions =
        parse_manifest(path.c_str(), &count, &pair, &has_pair, &provenance, &segment);
    if (!functions) return 0;
    for (int i = 0; i < count; ++i) (void)man_structurally_valid(&functions[i]);
    overlay_manifest_free(functions);
    return 0;
}
