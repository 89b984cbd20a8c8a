// The SPU snapshot validator on arbitrary bytes: validate and read must agree, and an accepted
// snapshot must restore and render without touching memory outside the SPU.
#include <cstdlib>
#include <vector>

#include "runtime/devices/fuzz/fuzz_targets.h"
#include "runtime/devices/spu/spu.h"

extern "C" uint64_t psx_cycle_count;

int fuzz_spu_snapshot_one(const uint8_t* data, size_t size) {
    static const bool ready = (spu_init(), true);
    (void)ready;
    const uint32_t length = uint32_t(size);
    const int valid = spu_snapshot_validate(data, length);
    if (spu_snapshot_read(data, length) != valid) std::abort();
    if (valid) {
        psx_cycle_count += 768 * 64;
        spu_catch_up();
        std::vector<uint8_t> out(spu_snapshot_bytes());
        spu_snapshot_write(out.data());
    }
    return 0;
}

QUELVARON_FUZZ_ENTRY(fuzz_spu_snapshot_one)
