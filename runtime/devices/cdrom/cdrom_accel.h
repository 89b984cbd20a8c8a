// CD-ROM load acceleration: the instant-mode budget, warm routes, read bursts, the boost after
// a state load, and resident reads that complete or feed a read from memory.
#pragma once

#include <cstdint>

extern "C" {

// One run of stored data sectors. Ticks are host milliseconds; rate is the warm route's or the
// instant budget, divisor 0 while a warm route is followed.
struct CdromBurstRecord {
    uint32_t first_frame;
    uint32_t last_frame;
    uint64_t first_tick;
    uint64_t last_tick;
    uint32_t sectors;
    uint32_t rate;
    uint32_t divisor;
};

// Sectors per guest frame in instant mode, clamped to 1..4,096; answers 1.
int cdrom_set_instant_rate(int sectors_per_frame);
int cdrom_get_instant_rate(void);

// Adds a route: Setloc to `arm_lba`, then to entries[0], entries[1], ... in order. Refused (no
// change) for 0 or more than 64 entries, a null array, a negative arm block or a 17th route.
// Routes are emptied by cdrom_init, so they are registered after it.
void cdrom_register_warm_route(int32_t arm_lba, const int32_t* entries, int32_t count, int32_t rate);
// Answers the stored flag; turning routes off also disarms them.
int cdrom_warm_route_set_enabled(int enabled);

// Copies up to `capacity` burst records, newest first; answers the number copied.
int cdrom_get_bursts(CdromBurstRecord* out, int capacity);
int cdrom_get_burst_total(void);

// After every state or rewind load: caps the drive's pending delays for 180 VBlanks.
void cdrom_accelerate_after_savestate(void);
// Once per VBlank from the host.
void cdrom_savestate_boost_vblank(void);
int cdrom_savestate_cd_wait_active(void);
int cdrom_savestate_boost_vblanks_remaining(void);

// Completes a pending double-speed ReadN of `count` sectors at `first` from memory once the
// disc's own last sector equals `last_data` (2,048 bytes); `copy` stores the data into guest
// memory and answers non-zero. Answers 1 when the read was taken over.
int cdrom_resident_complete_read(uint32_t first, uint32_t count, const uint8_t* last_data,
                                 int (*copy)(void* context), void* context);
// Delivers `data` (2,048 bytes) as the next sector of a pending double-speed ReadN at `block`
// once it equals the disc's own sector; answers 1 when delivered.
int cdrom_resident_feed_sector(uint32_t block, const uint8_t* data);

}  // extern "C"
