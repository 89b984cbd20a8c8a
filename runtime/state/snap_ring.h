// Snapshot ring: serialised machine states indexed by the guest tick at which
// they were taken. Rollback netplay and rewind each keep one. The ring owns
// every blob it holds, evicts the oldest tick when full and captures into a
// spare buffer it swaps in, so a steady stream of captures allocates nothing.
#pragma once

#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

enum { kRbeSnapRingDefaultDepth = 40, kRbeSnapRingMaxDepth = 512 };

typedef struct RbeSnapEntry {
    int32_t valid;
    uint32_t tick;
    uint8_t* data;
    uint64_t size;
    uint64_t capacity;
} RbeSnapEntry;

typedef struct RbeSnapRing {
    RbeSnapEntry* entries;
    uint32_t depth;
    uint32_t count;
    int32_t next;
    RbeSnapEntry spare;
} RbeSnapRing;

typedef struct RbeSnapSaver {
    void* user;
    int (*save)(void* user, uint32_t tick, uint8_t** out_blob, uint64_t* out_size);
} RbeSnapSaver;

typedef struct RbeSnapLoader {
    void* user;
    void* reserved;
    int (*load)(void* user, uint32_t tick, const uint8_t* blob, uint64_t size);
} RbeSnapLoader;

// Writes a state into *buffer (capacity *capacity), replacing the buffer when
// it does not fit; nonzero on success with *out_size set.
typedef int (*RbeSnapCaptureFn)(void* user, uint32_t tick, uint8_t** buffer, uint64_t* capacity,
                                uint64_t* out_size);

RbeSnapRing* rbe_snap_ring_create(uint32_t depth);
void rbe_snap_ring_destroy(RbeSnapRing* ring);
void rbe_snap_ring_clear(RbeSnapRing* ring);
uint32_t rbe_snap_ring_depth(const RbeSnapRing* ring);
uint32_t rbe_snap_ring_count(const RbeSnapRing* ring);
int rbe_snap_ring_has(const RbeSnapRing* ring, uint32_t tick);
int rbe_snap_ring_store(RbeSnapRing* ring, uint32_t tick, uint8_t* blob, uint64_t size);
const uint8_t* rbe_snap_ring_peek(const RbeSnapRing* ring, uint32_t tick, uint64_t* out_size);
int rbe_snap_ring_save(RbeSnapRing* ring, uint32_t tick, const RbeSnapSaver* saver);
int rbe_snap_ring_capture(RbeSnapRing* ring, uint32_t tick, RbeSnapCaptureFn capture, void* user);
int rbe_snap_ring_load(const RbeSnapRing* ring, uint32_t tick, const RbeSnapLoader* loader);
int rbe_snap_ring_drop_tick(RbeSnapRing* ring, uint32_t tick);
uint32_t rbe_snap_ring_drop_after(RbeSnapRing* ring, uint32_t tick);
uint32_t rbe_snap_ring_oldest_tick(const RbeSnapRing* ring);
uint32_t rbe_snap_ring_newest_tick(const RbeSnapRing* ring);
int64_t rbe_mono_ms(void);

#ifdef __cplusplus
}
#endif
