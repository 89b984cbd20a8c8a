// The CD-ROM snapshot validator on arbitrary bytes: validate and read must agree, an accepted
// snapshot must write back the bytes it loads again, and it must restore and run without touching
// memory outside the drive.
#include <vector>

#include "runtime/devices/cdrom/cdrom.h"
#include "runtime/devices/fuzz/fuzz_round_trip.h"
#include "runtime/devices/fuzz/fuzz_targets.h"

int fuzz_cdrom_snapshot_one(const uint8_t* data, size_t size) {
    static const bool ready = (cdrom_init(nullptr), true);
    (void)ready;
    const bool valid = fuzz_section_round_trip(data, size, cdrom_snapshot_validate, cdrom_snapshot_read, [] {
        std::vector<uint8_t> out(cdrom_snapshot_bytes());
        cdrom_snapshot_write(out.data());
        return out;
    });
    if (valid) cdrom_advance(100000);
    return 0;
}

QUELVARON_FUZZ_ENTRY(fuzz_cdrom_snapshot_one)
