// The serial-port snapshot validator on arbitrary bytes: validate and read must agree, an accepted
// snapshot must write back the bytes it loads again, and it must restore and take bytes without
// touching memory outside the port.
#include <vector>

#include "runtime/devices/fuzz/fuzz_round_trip.h"
#include "runtime/devices/fuzz/fuzz_targets.h"
#include "runtime/devices/sio/sio.h"
#include "runtime/devices/sio/sio_snapshot.h"

int fuzz_sio_snapshot_one(const uint8_t* data, size_t size) {
    static const bool ready = (sio_init(), true);
    (void)ready;
    const bool valid = fuzz_section_round_trip(data, size, sio_snapshot_validate, sio_snapshot_read, [] {
        std::vector<uint8_t> out(sio_snapshot_bytes());
        sio_snapshot_write(out.data());
        return out;
    });
    if (valid) {
        for (uint8_t byte : {0x01, 0x42, 0x00, 0x81, 0x52}) {
            sio_write(0x1F801040, byte);
            sio_advance(2000);
            (void)sio_read(0x1F801040);
        }
        std::vector<uint8_t> out(sio_snapshot_bytes());
        sio_snapshot_write(out.data());
    }
    return 0;
}

QUELVARON_FUZZ_ENTRY(fuzz_sio_snapshot_one)
