/*
 * Keeps up to depth blobs, at most one per tick, in a fixed array that is searched linearly. Both
 * ways in, handing over a finished blob or capturing into the spare buffer, use choose_slot to
 * find the entry and note_placed to move the starting point for the next one. count follows the
 * valid entries and has to change whenever an entry's valid flag does. Nothing here takes a lock,
 * so callers must not use one ring from two threads at once.
 */
#include "runtime/state/snap_ring.h"

#include <stdlib.h>
#include <string.h>

#include "net/dnet_os.h"

namespace {

// Clears the pointer and capacity along with the flag, so a second call on the same entry does no
// harm.
void free_entry(RbeSnapEntry* e) {
    free(e->data);
    *e = RbeSnapEntry{};
}

int find_tick(const RbeSnapRing* ring, uint32_t tick) {
    for (uint32_t i = 0; i < ring->depth; i++)
        if (ring->entries[i].valid && ring->entries[i].tick == tick) return (int)i;
    return -1;
}

// The entry a new state for this tick goes into: the one holding the tick,
// a free one from `next` on while the ring is not full, else the oldest
// (the highest index among equal oldest ticks). *fresh says the tick was new.
int choose_slot(const RbeSnapRing* ring, uint32_t tick, bool* fresh) {
    *fresh = false;
    if (!ring->entries || ring->depth == 0) return -1;
    int found = find_tick(ring, tick);
    if (found >= 0) return found;
    *fresh = true;
    // Drops can leave holes anywhere, so the search for a free entry starts at next and wraps
    // round the whole array.
    if (ring->count < ring->depth) {
        for (uint32_t k = 0; k < ring->depth; k++) {
            uint32_t i = ((uint32_t)ring->next + k) % ring->depth;
            if (!ring->entries[i].valid) return (int)i;
        }
    }
    // A full ring of depth 3 holding ticks 10, 11 and 12 gives up 10 when 13 arrives.
    int oldest = -1;
    for (uint32_t i = 0; i < ring->depth; i++) {
        const RbeSnapEntry& e = ring->entries[i];
        if (e.valid && (oldest < 0 || e.tick <= ring->entries[oldest].tick)) oldest = (int)i;
    }
    return oldest;
}

// Replacing the state of a tick already held leaves next alone; only a new tick moves it on, from
// the last index back to 0.
void note_placed(RbeSnapRing* ring, int index, bool fresh) {
    if (fresh) ring->next = (int32_t)(((uint32_t)index + 1) % ring->depth);
}

}  // namespace

extern "C" {

// Depth 0 becomes 40 and anything above 512 becomes 512. calloc leaves every entry invalid with a
// null buffer, which the later free calls rely on. Returns null if either allocation fails.
RbeSnapRing* rbe_snap_ring_create(uint32_t depth) {
    if (depth == 0) depth = kRbeSnapRingDefaultDepth;
    if (depth > kRbeSnapRingMaxDepth) depth = kRbeSnapRingMaxDepth;
    RbeSnapRing* ring = (RbeSnapRing*)calloc(1, sizeof(RbeSnapRing));
    if (!ring) return nullptr;
    ring->entries = (RbeSnapEntry*)calloc(depth, sizeof(RbeSnapEntry));
    if (!ring->entries) {
        free(ring);
        return nullptr;
    }
    ring->depth = depth;
    return ring;
}

// Releases the spare as well, but keeps the array and its depth, so the ring can be filled again.
void rbe_snap_ring_clear(RbeSnapRing* ring) {
    if (!ring) return;
    for (uint32_t i = 0; i < ring->depth; i++) free_entry(&ring->entries[i]);
    free_entry(&ring->spare);
    ring->count = 0;
    ring->next = 0;
}

void rbe_snap_ring_destroy(RbeSnapRing* ring) {
    if (!ring) return;
    rbe_snap_ring_clear(ring);
    free(ring->entries);
    free(ring);
}

uint32_t rbe_snap_ring_depth(const RbeSnapRing* ring) {
    return ring ? ring->depth : 0;
}

uint32_t rbe_snap_ring_count(const RbeSnapRing* ring) {
    return ring ? ring->count : 0;
}

int rbe_snap_ring_has(const RbeSnapRing* ring, uint32_t tick) {
    return ring && ring->entries && find_tick(ring, tick) >= 0;
}

// The blob must come from malloc, as the ring frees it. It is freed here too when no entry can be
// chosen, but stays the caller's when the ring is null or the size is 0.
int rbe_snap_ring_store(RbeSnapRing* ring, uint32_t tick, uint8_t* blob, uint64_t size) {
    if (!ring || !blob || size == 0) return 0;
    bool fresh = false;
    int i = choose_slot(ring, tick, &fresh);
    if (i < 0) {
        free(blob);
        return 0;
    }
    RbeSnapEntry* e = &ring->entries[i];
    // Counts only an entry that was empty; an overwrite or an eviction leaves the number as it
    // was.
    if (!e->valid) ring->count++;
    free(e->data);
    *e = RbeSnapEntry{1, tick, blob, size, size};
    note_placed(ring, i, fresh);
    return 1;
}

// The pointer is lent and holds only until that entry is replaced, dropped or cleared. An unknown
// tick gives null and size 0.
const uint8_t* rbe_snap_ring_peek(const RbeSnapRing* ring, uint32_t tick, uint64_t* out_size) {
    if (out_size) *out_size = 0;
    if (!ring || !ring->entries) return nullptr;
    int i = find_tick(ring, tick);
    if (i < 0) return nullptr;
    if (out_size) *out_size = ring->entries[i].size;
    return ring->entries[i].data;
}

int rbe_snap_ring_save(RbeSnapRing* ring, uint32_t tick, const RbeSnapSaver* saver) {
    if (!ring || !saver || !saver->save) return 0;
    uint8_t* blob = nullptr;
    uint64_t size = 0;
    if (!saver->save(saver->user, tick, &blob, &size)) return 0;
    // A saver that reports success without data counts as failed, and the ring stays unchanged.
    if (!blob || size == 0) {
        free(blob);
        return 0;
    }
    return rbe_snap_ring_store(ring, tick, blob, size);
}

// The state is captured into the spare before an entry is chosen, so a failed capture evicts
// nothing.
int rbe_snap_ring_capture(RbeSnapRing* ring, uint32_t tick, RbeSnapCaptureFn capture, void* user) {
    if (!ring || !capture) return 0;
    RbeSnapEntry* spare = &ring->spare;
    uint64_t size = 0;
    if (!capture(user, tick, &spare->data, &spare->capacity, &size)) {
        spare->size = 0;
        // The callback may have replaced the buffer before it failed. What is left is kept for the
        // next try, with a capacity of 0 if there is no buffer.
        if (!spare->data) spare->capacity = 0;
        return 0;
    }
    if (!spare->data || size == 0 || size > spare->capacity) {
        spare->size = 0;
        return 0;
    }
    bool fresh = false;
    int i = choose_slot(ring, tick, &fresh);
    if (i < 0) {
        spare->size = 0;
        return 0;
    }
    RbeSnapEntry* slot = &ring->entries[i];
    if (!slot->valid) ring->count++;
    // The entry's old buffer becomes the next spare. At depth 2, captures 1 and 2 fill empty
    // entries and leave the spare null; capture 3 evicts tick 1 and takes over its buffer, which
    // capture 4 can then write into.
    uint8_t* old_data = slot->data;
    uint64_t old_capacity = slot->capacity;
    uint32_t old_tick = slot->tick;
    *slot = RbeSnapEntry{1, tick, spare->data, size, spare->capacity};
    *spare = RbeSnapEntry{0, old_tick, old_data, 0, old_capacity};
    note_placed(ring, i, fresh);
    return 1;
}

// Lends the stored blob to the loader and returns the loader's own result. The entry stays in the
// ring.
int rbe_snap_ring_load(const RbeSnapRing* ring, uint32_t tick, const RbeSnapLoader* loader) {
    if (!ring || !ring->entries || !loader || !loader->load) return 0;
    int i = find_tick(ring, tick);
    if (i < 0 || !ring->entries[i].data || ring->entries[i].size == 0) return 0;
    return loader->load(loader->user, tick, ring->entries[i].data, ring->entries[i].size);
}

int rbe_snap_ring_drop_tick(RbeSnapRing* ring, uint32_t tick) {
    if (!ring || !ring->entries) return 0;
    int i = find_tick(ring, tick);
    if (i < 0) return 0;
    // next is not moved back; choose_slot finds the hole when it comes round to it.
    free_entry(&ring->entries[i]);
    if (ring->count > 0) ring->count--;
    return 1;
}

// Drops ticks strictly above the given one: with 10, 11 and 12 held, dropping after 11 removes 12
// and returns 1. Ticks are compared as plain unsigned numbers, without allowance for wrapping.
uint32_t rbe_snap_ring_drop_after(RbeSnapRing* ring, uint32_t tick) {
    if (!ring || !ring->entries) return 0;
    uint32_t dropped = 0;
    for (uint32_t i = 0; i < ring->depth; i++) {
        RbeSnapEntry* e = &ring->entries[i];
        if (!e->valid || e->tick <= tick) continue;
        free_entry(e);
        if (ring->count > 0) ring->count--;
        dropped++;
    }
    return dropped;
}

// Returns 0 for an empty ring as well as for a stored tick 0, so ask rbe_snap_ring_count to tell
// them apart.
uint32_t rbe_snap_ring_oldest_tick(const RbeSnapRing* ring) {
    if (!ring || !ring->entries) return 0;
    bool any = false;
    uint32_t best = 0;
    for (uint32_t i = 0; i < ring->depth; i++) {
        const RbeSnapEntry& e = ring->entries[i];
        if (e.valid && (!any || e.tick < best)) best = e.tick, any = true;
    }
    return best;
}

uint32_t rbe_snap_ring_newest_tick(const RbeSnapRing* ring) {
    if (!ring || !ring->entries) return 0;
    uint32_t best = 0;
    for (uint32_t i = 0; i < ring->depth; i++)
        if (ring->entries[i].valid && ring->entries[i].tick > best) best = ring->entries[i].tick;
    return best;
}

// The network library's clock, so that a test clock set there drives the
// rollback scheduler and the netplay alike.
int64_t rbe_mono_ms(void) { return (int64_t)dnet_os_monotonic_ms(); }

}  // extern "C"
