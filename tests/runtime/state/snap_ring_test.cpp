/*
 * Exercises a ring of snapshots keyed by tick: storing, evicting and dropping them, then filling
 * and reading them through callbacks. A stored buffer passes to the ring, which the fixture
 * destroys after each test. Some tests read the ring's entries, next and spare fields directly, so
 * they depend on its layout as well as on its functions.
 */
#include "runtime/state/snap_ring.h"

#include <gtest/gtest.h>
#include <stdlib.h>
#include <string.h>

namespace {

// Comes from malloc because the ring takes such buffers over, and a capture callback may release
// them with free.
uint8_t* blob(uint8_t fill, size_t size = 8) {
    uint8_t* b = (uint8_t*)malloc(size);
    memset(b, fill, size);
    return b;
}

struct RingTest : ::testing::Test {
    RbeSnapRing* ring = nullptr;
    void TearDown() override { rbe_snap_ring_destroy(ring); }
    // Fills each blob with the low byte of its tick, so a later peek shows whose data it is. A
    // failed assertion here leaves only this helper, not the calling test.
    void hold(std::initializer_list<uint32_t> ticks) {
        for (uint32_t t : ticks) ASSERT_EQ(rbe_snap_ring_store(ring, t, blob((uint8_t)t), 8), 1);
    }
};

TEST(SnapRingDepth, ZeroAndOversizedDepthsAreClamped) {
    // Depth 0 selects the default of 40 and 1000 is cut to 512, while 1 and 512 pass unchanged.
    struct {
        uint32_t asked, got;
    } cases[] = {{0, 40}, {1, 1}, {512, 512}, {1000, 512}};
    for (auto c : cases) {
        RbeSnapRing* r = rbe_snap_ring_create(c.asked);
        EXPECT_EQ(rbe_snap_ring_depth(r), c.got) << c.asked;
        rbe_snap_ring_destroy(r);
    }
    EXPECT_EQ(rbe_snap_ring_depth(nullptr), 0u);
    EXPECT_EQ(rbe_snap_ring_count(nullptr), 0u);
}

TEST_F(RingTest, StoringATickTwiceKeepsOneEntry) {
    ring = rbe_snap_ring_create(4);
    hold({5, 5});
    EXPECT_EQ(rbe_snap_ring_count(ring), 1u);
    uint64_t size = 0;
    EXPECT_EQ(rbe_snap_ring_peek(ring, 5, &size)[0], 5);
    EXPECT_EQ(size, 8u);
    EXPECT_EQ(rbe_snap_ring_peek(ring, 6, &size), nullptr);
    // A miss sets the size to 0 instead of leaving the 8 from the hit before.
    EXPECT_EQ(size, 0u);
    uint8_t* mine = blob(1);
    EXPECT_EQ(rbe_snap_ring_store(ring, 7, mine, 0), 0);  // stays the caller's
    free(mine);
}

TEST_F(RingTest, FullRingEvictsTheOldestAndMovesNext) {
    ring = rbe_snap_ring_create(3);
    hold({10, 11, 12});
    hold({13});
    EXPECT_FALSE(rbe_snap_ring_has(ring, 10));
    // Ticks 10, 11 and 12 fill entries 0 to 2 and next wraps to 0. Tick 13 then replaces entry 0,
    // which leaves next at 1 and tick 11 as the oldest.
    EXPECT_EQ(ring->entries[0].tick, 13u);
    EXPECT_EQ(ring->next, 1);
    EXPECT_EQ(rbe_snap_ring_oldest_tick(ring), 11u);
    EXPECT_EQ(rbe_snap_ring_newest_tick(ring), 13u);
}

TEST_F(RingTest, DropAfterKeepsTheOlderTicks) {
    ring = rbe_snap_ring_create(8);
    hold({10, 11, 12, 13});
    // The given tick itself stays; the result counts the dropped ones, here 12 and 13.
    EXPECT_EQ(rbe_snap_ring_drop_after(ring, 11), 2u);
    EXPECT_EQ(rbe_snap_ring_count(ring), 2u);
    EXPECT_TRUE(rbe_snap_ring_has(ring, 11));
    EXPECT_FALSE(rbe_snap_ring_has(ring, 12));
    EXPECT_EQ(rbe_snap_ring_drop_tick(ring, 10), 1);
    EXPECT_EQ(rbe_snap_ring_drop_tick(ring, 10), 0);
    EXPECT_EQ(rbe_snap_ring_count(ring), 1u);
}

TEST_F(RingTest, OldestAndNewestOfEmptyAndTickZero) {
    ring = rbe_snap_ring_create(4);
    EXPECT_EQ(rbe_snap_ring_oldest_tick(ring), 0u);
    EXPECT_EQ(rbe_snap_ring_newest_tick(ring), 0u);
    // An empty ring and one holding only tick 0 give the same answers, so only the count tells
    // them apart.
    hold({0});
    EXPECT_EQ(rbe_snap_ring_oldest_tick(ring), 0u);
    EXPECT_EQ(rbe_snap_ring_newest_tick(ring), 0u);
    // Clearing removes the entries but keeps the depth.
    rbe_snap_ring_clear(ring);
    EXPECT_EQ(rbe_snap_ring_count(ring), 0u);
    EXPECT_EQ(rbe_snap_ring_depth(ring), 4u);
}

// A capture writes into the spare buffer; the slot it replaces becomes the
// spare, so a full ring recycles buffers.
struct Writer {
    uint64_t size;
    int calls = 0;
    int allocations = 0;
};
// Replaces a buffer that is too small and reports the new pointer and capacity back, since the
// ring goes on using both.
int write_state(void* user, uint32_t tick, uint8_t** buffer, uint64_t* capacity, uint64_t* out_size) {
    Writer* w = (Writer*)user;
    w->calls++;
    if (*capacity < w->size) {
        // The old contents are about to be overwritten, so nothing is copied; free accepts null on
        // a first call.
        free(*buffer);
        *buffer = (uint8_t*)malloc(w->size);
        *capacity = w->size;
        w->allocations++;
    }
    memset(*buffer, (int)tick, w->size);
    *out_size = w->size;
    return 1;
}
// Reports success with one byte more than the buffer holds, such as 17 of 16, so the ring has to
// check the size itself.
int overreport(void*, uint32_t, uint8_t** buffer, uint64_t* capacity, uint64_t* out_size) {
    if (!*buffer) {
        *buffer = (uint8_t*)malloc(16);
        *capacity = 16;
    }
    *out_size = *capacity + 1;
    return 1;
}

TEST_F(RingTest, CapturesSwapBuffersAndStopAllocating) {
    ring = rbe_snap_ring_create(2);
    Writer w{64};
    // Ticks 1 and 2 each allocate and hand their buffer to an empty slot, leaving no spare. Tick 3
    // allocates once more and gets tick 1's buffer back as the spare; ticks 4 to 6 only swap.
    for (uint32_t t = 1; t <= 6; t++) ASSERT_EQ(rbe_snap_ring_capture(ring, t, write_state, &w), 1);
    EXPECT_EQ(w.allocations, 3);  // two slots and the spare, then only reuse
    EXPECT_EQ(rbe_snap_ring_count(ring), 2u);
    EXPECT_EQ(rbe_snap_ring_peek(ring, 6, nullptr)[0], 6);
    EXPECT_EQ(ring->spare.valid, 0);
    EXPECT_EQ(ring->spare.size, 0u);
}

TEST_F(RingTest, CaptureLargerThanItsBufferChangesNothing) {
    ring = rbe_snap_ring_create(2);
    hold({5});
    const uint8_t* held = rbe_snap_ring_peek(ring, 5, nullptr);
    EXPECT_EQ(rbe_snap_ring_capture(ring, 6, overreport, nullptr), 0);
    EXPECT_EQ(rbe_snap_ring_count(ring), 1u);
    // The same pointer as before shows that the refused capture did not touch the held entry.
    EXPECT_EQ(rbe_snap_ring_peek(ring, 5, nullptr), held);
    EXPECT_EQ(ring->spare.size, 0u);
}

// Packs its arguments into one number: tick 3, first byte 3 and size 4 give 3007.
int count_load(void* user, uint32_t tick, const uint8_t* b, uint64_t size) {
    *(uint64_t*)user = tick * 1000 + b[0] + size;
    // A value other than 0 or 1 shows that the ring passes the loader's own result through.
    return 7;
}
int save_one(void*, uint32_t tick, uint8_t** out, uint64_t* size) {
    *out = blob((uint8_t)tick, 4);
    *size = 4;
    return 1;
}

TEST_F(RingTest, SaverAndLoaderRecords) {
    ring = rbe_snap_ring_create(4);
    RbeSnapSaver saver{nullptr, save_one};
    ASSERT_EQ(rbe_snap_ring_save(ring, 3, &saver), 1);
    uint64_t seen = 0;
    RbeSnapLoader loader{&seen, nullptr, count_load};
    EXPECT_EQ(rbe_snap_ring_load(ring, 3, &loader), 7);
    EXPECT_EQ(seen, 3000u + 3 + 4);
    EXPECT_EQ(rbe_snap_ring_load(ring, 4, &loader), 0);
}

}  // namespace
