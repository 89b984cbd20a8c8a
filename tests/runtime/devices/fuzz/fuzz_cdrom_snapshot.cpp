// The CD-ROM snapshot validator on arbitrary bytes: validate and read must agree, and an accepted
// snapshot must restore and write back without touching memory outside the drive.
#include <cstdlib>
#include <vector>

#include "runtime/devices/cdrom/cdrom.h"
#include "runtime/devices/fuzz/fuzz_targets.h"

int fuzz_cdrom_snapshot_one(const uint8_t* data, size_t size) {
    static const bool ready = (cdrom_init(nullptr), true);
    (void)ready;
    const uint32_t length = uint32_t(size);
    const int valid = cdrom_snapshot_validate(data, length);
    if (cdrom_snapshot_read(data, length) != valid) std::abort();
    if (valid) {
        std::vector<uint8_t> out(cdrom_snapshot_bytes());
        cdrom_snapshot_write(out.data());
        cdrom_advance(100000);
    }
    return 0;
}

QUELVARON_FUZZ_ENTRY(fuzz_cdrom_snapshot_one)
