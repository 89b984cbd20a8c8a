// The CD-audio input ring, its snapshot, and the host output ring.
#include "spu_test_support.h"

namespace spu_test {
namespace {

using SpuRings = SpuTest;

// Frame i as (low 16 bits, high 16 bits) so every frame of a long push is distinct.
std::vector<int16_t> numbered_frames(uint32_t first, uint32_t count) {
    // Samples are interleaved, left then right. Frame 1000009 (0xF4249) is stored as left 0x4249
    // and right 0x000F, so reading its four bytes as one little-endian word gives the number back.
    std::vector<int16_t> frames(2 * (size_t)count);
    for (uint32_t i = 0; i < count; i++) {
        frames[2 * i] = (int16_t)(uint16_t)(first + i);
        frames[2 * i + 1] = (int16_t)(uint16_t)((first + i) >> 16);
    }
    return frames;
}

uint32_t le32(const uint8_t* p) {
    // The top byte is widened to unsigned before the shift, because a value of 0x80 or more
    // shifted by 24 would not fit in an int.
    return p[0] | p[1] << 8 | p[2] << 16 | (uint32_t)p[3] << 24;
}

std::vector<uint8_t> cd_snapshot() {
    std::vector<uint8_t> bytes(spu_cd_snapshot_bytes());
    EXPECT_EQ(spu_cd_snapshot_write(bytes.data()), bytes.size());
    return bytes;
}

// One push larger than the whole ring loses its oldest frame, number 0, and counts it as overflow.
TEST_F(SpuRings, CdPushBeyondTheRingKeepsTheNewestFrames) {
    const std::vector<int16_t> frames = numbered_frames(0, spu::kCdRingFrames + 1);
    spu_cd_audio_push(frames.data(), (int32_t)spu::kCdRingFrames + 1);
    EXPECT_EQ(spu::g_cd_ring.count, spu::kCdRingFrames);
    EXPECT_EQ(spu::g_cd_ring.overflow, 1u);
    // The mixer's first frame is the second one pushed.
    write(kCtrl, kEnable);
    run_frames(1);
    // Frame 1 was stored as left 1 and right 0. The mixed frame leaves the CD input in sound RAM,
    // left at 0x000 and right at 0x400, so these halfwords show which frame was taken.
    EXPECT_EQ(ram_half(0x000), 1);
    EXPECT_EQ(ram_half(0x400), 0);
}

TEST_F(SpuRings, CdPushIntoAFullerRingDropsTheOldest) {
    const std::vector<int16_t> first = numbered_frames(0, spu::kCdRingFrames - 5);
    spu_cd_audio_push(first.data(), (int32_t)(first.size() / 2));
    const std::vector<int16_t> more = numbered_frames(1000000, 10);
    spu_cd_audio_push(more.data(), 10);
    EXPECT_EQ(spu::g_cd_ring.count, spu::kCdRingFrames);
    EXPECT_EQ(spu::g_cd_ring.overflow, 5u);
    // pushed counts each frame offered, including those later dropped: (ring - 5) + 10 = ring + 5,
    // of which 5 overflowed.
    EXPECT_EQ(spu::g_cd_ring.pushed, (uint64_t)spu::kCdRingFrames + 5);
    // Oldest first across the wrap: frames 5.. of the first push, then the ten new ones.
    const std::vector<uint8_t> snap = cd_snapshot();
    // A snapshot is a 4-byte frame count followed by 4 bytes per queued frame, so the oldest frame
    // sits at offset 4 and the newest in the last four bytes.
    ASSERT_EQ(snap.size(), 4u + 4 * spu::kCdRingFrames);
    EXPECT_EQ(le32(snap.data()), spu::kCdRingFrames);
    EXPECT_EQ(le32(snap.data() + 4), 5u);
    const uint8_t* last = snap.data() + snap.size() - 4;
    EXPECT_EQ((uint16_t)le32(last) | (le32(last) >> 16) << 16, 1000009u);
}

// A null pointer, a zero count and a negative count each leave both counters alone. The pushed
// counter matters because a push is what arms underflow counting.
TEST_F(SpuRings, IgnoresEmptyPushes) {
    const int16_t frame[2] = {1, 2};
    spu_cd_audio_push(nullptr, 5);
    spu_cd_audio_push(frame, 0);
    spu_cd_audio_push(frame, -3);
    EXPECT_EQ(spu::g_cd_ring.count, 0u);
    EXPECT_EQ(spu::g_cd_ring.pushed, 0u);
}

TEST_F(SpuRings, UnderflowCountsOnlyAfterAPushSinceReset) {
    write(kCtrl, kEnable | spu::kCtrlCdEnable);
    run_frames(10);
    EXPECT_EQ(spu::g_cd_ring.underflow, 0u);
    const int16_t frames[6] = {1, 1, 2, 2, 3, 3};
    spu_cd_audio_push(frames, 3);
    run_frames(10);
    // Three frames were queued and ten were mixed, so seven found the ring empty. The reset below
    // clears the counter and also disarms it, and ten more empty frames count nothing.
    EXPECT_EQ(spu::g_cd_ring.underflow, 7u);
    spu_cd_audio_reset();
    EXPECT_EQ(spu::g_cd_ring.underflow, 0u);
    EXPECT_EQ(spu::g_cd_ring.pushed, 0u);
    run_frames(10);
    EXPECT_EQ(spu::g_cd_ring.underflow, 0u);
}

TEST_F(SpuRings, CdSnapshotRoundTripsAndRefusesBadShapes) {
    const std::vector<uint8_t> empty = cd_snapshot();
    // An empty ring still produces the 4-byte count, and reading that back is a valid restore.
    EXPECT_EQ(empty, std::vector<uint8_t>(4, 0));
    EXPECT_EQ(spu_cd_snapshot_read(empty.data(), 4), 1);
    EXPECT_EQ(spu::g_cd_ring.count, 0u);

    const std::vector<int16_t> frames = {100, -100, 200, -200, 300, -300};
    spu_cd_audio_push(frames.data(), 3);
    int16_t l = 0;
    int16_t r = 0;
    spu::cd_take(&l, &r);  // the snapshot starts at the oldest queued frame
    std::vector<uint8_t> snap = cd_snapshot();
    // Three frames were pushed and one taken, leaving two: 4 + 2 * 4 = 12 bytes.
    ASSERT_EQ(snap.size(), 12u);

    struct Case {
        const char* name;
        std::vector<uint8_t> data;
        bool valid;
    };
    std::vector<uint8_t> too_long = snap;
    too_long.push_back(0);
    std::vector<uint8_t> huge = {0x21, 0x62, 0x05, 0x00};  // 352,801 frames
    const Case cases[] = {
        {"snapshot", snap, true},
        {"one byte more", too_long, false},
        {"short", std::vector<uint8_t>(snap.begin(), snap.end() - 1), false},
        {"no count", {0, 0, 0}, false},
        {"count above the ring", huge, false},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(spu_cd_snapshot_validate(c.data.data(), (uint32_t)c.data.size()), c.valid ? 1 : 0)
            << c.name;
    }
    // The length would be right for two frames, so it is the null pointer alone that is refused.
    EXPECT_EQ(spu_cd_snapshot_validate(nullptr, 12), 0);

    spu_cd_audio_reset();
    // Cleared by hand so that the refused read can be seen to leave it at 0 and the accepted read
    // to set it to 1.
    g_spu_cd_restored = 0;
    EXPECT_EQ(spu_cd_snapshot_read(too_long.data(), (uint32_t)too_long.size()), 0);
    EXPECT_EQ(g_spu_cd_restored, 0);
    EXPECT_EQ(spu_cd_snapshot_read(snap.data(), (uint32_t)snap.size()), 1);
    EXPECT_EQ(g_spu_cd_restored, 1);
    EXPECT_EQ(spu::g_cd_ring.count, 2u);
    // The restored frames are laid out from slot 0, although the ring they were saved from had
    // already advanced its read position. Only the queue order survives, not the old positions.
    EXPECT_EQ(spu::g_cd_ring.read_pos, 0u);
    EXPECT_EQ(spu::g_cd_ring.write_pos, 2u);
    EXPECT_EQ(cd_snapshot(), snap);
    ASSERT_TRUE(spu::cd_take(&l, &r));
    EXPECT_EQ(l, 200);
    EXPECT_EQ(r, -200);
}

TEST_F(SpuRings, FullOutputRingOverwritesTheOldest) {
    // Drops are compared as a difference, so the test does not depend on the counter starting at
    // 0.
    const uint64_t drops = spu_output_overflow_drops();
    const std::vector<int16_t> frames = numbered_frames(0, spu::kOutRingFrames + 10);
    spu::out_append(frames.data(), spu::kOutRingFrames + 10);
    EXPECT_EQ(spu_output_available(), spu::kOutRingFrames);
    EXPECT_EQ(spu_output_overflow_drops() - drops, 10u);
    int16_t first[2] = {};
    ASSERT_EQ(spu_output_pop(first, 1), 1u);
    EXPECT_EQ(first[0], 10);  // the 11th appended
    std::vector<int16_t> rest(2 * spu::kOutRingFrames);
    ASSERT_EQ(spu_output_pop(rest.data(), spu::kOutRingFrames), spu::kOutRingFrames - 1);
    // After one pop, ring - 1 frames remain, so the last has index ring - 2. It carries number
    // ring + 9, of which the left sample holds only the low 16 bits, hence the casts.
    EXPECT_EQ((uint16_t)rest[2 * (spu::kOutRingFrames - 2)], (uint16_t)(spu::kOutRingFrames + 9));
}

TEST_F(SpuRings, DropAndPopTakeAtMostWhatIsWaiting) {
    const std::vector<int16_t> frames = numbered_frames(0, 8);
    spu::out_append(frames.data(), 3);
    const uint32_t head = spu::g_out_ring.head;
    // Asking for 5 with 3 waiting moves head by 3. Moving it by the full request would put it past
    // the written frames.
    spu_output_drop(5);
    EXPECT_EQ(spu_output_available(), 0u);
    EXPECT_EQ(spu::g_out_ring.head, head + 3);

    // Offset 6 in samples is frame 3, so frames 3 and 4 are queued. The null and zero-length pops
    // must not consume them, which the later pop of exactly 2 confirms.
    spu::out_append(frames.data() + 6, 2);
    int16_t out[16] = {};
    EXPECT_EQ(spu_output_pop(nullptr, 4), 0u);
    EXPECT_EQ(spu_output_pop(out, 0), 0u);
    EXPECT_EQ(spu_output_pop(out, 8), 2u);
    EXPECT_EQ(out[0], 3);
    EXPECT_EQ(out[2], 4);
    EXPECT_EQ(spu_output_pop(out, 8), 0u);

    spu::out_append(frames.data(), 4);
    spu_output_flush();
    EXPECT_EQ(spu_output_available(), 0u);
    // A flush rewinds head to 0, whereas a drop leaves it advanced by the frames dropped.
    EXPECT_EQ(spu::g_out_ring.head, 0u);
}

}  // namespace
}  // namespace spu_test
