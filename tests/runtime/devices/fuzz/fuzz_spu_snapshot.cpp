// The SPU snapshot validator on arbitrary bytes: validate and read must agree, an accepted
// snapshot must write back the bytes it loads again, and it must restore and render without
// touching memory outside the SPU.
#include <vector>

#include "runtime/devices/fuzz/fuzz_round_trip.h"
#include "runtime/devices/fuzz/fuzz_targets.h"
#include "runtime/devices/spu/spu.h"

extern "C" uint64_t psx_cycle_count;

int fuzz_spu_snapshot_one(const uint8_t* data, size_t size) {
    static const bool ready = (spu_init(), true);
    (void)ready;
    const bool valid = fuzz_section_round_trip(data, size, spu_snapshot_validate, spu_snapshot_read, [] {
        std::vector<uint8_t> out(spu_snapshot_bytes());
        spu_snapshot_write(out.data());
        return out;
    });
    if (valid) {
        psx_cycle_count += 768 * 64;
        spu_catch_up();
        std::vector<uint8_t> out(spu_snapshot_bytes());
        spu_snapshot_write(out.data());
    }
    return 0;
}

QUELVARON_FUZZ_ENTRY(fuzz_spu_snapshot_one)
