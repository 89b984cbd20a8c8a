// The SPU's two rings: disc audio coming in from the CD-ROM (8 seconds, so a read burst far ahead
// of the mixer loses nothing) and mixed frames going out to the host's audio pump. Neither blocks:
// a full ring drops its oldest frames and counts them, an empty one yields silence or nothing.
#include <algorithm>
#include <cstring>

#include "runtime/devices/pst_cursor.h"
#include "runtime/devices/spu/spu_internal.h"

int g_spu_cd_restored = 0;

namespace spu {

CdRing g_cd_ring;
OutRing g_out_ring;

namespace {

uint32_t cd_advance(uint32_t pos, uint32_t n) {
    pos += n;
    return pos >= kCdRingFrames ? pos - kCdRingFrames : pos;
}

// Frames as the snapshot stores them: left in the low half, right in the high half.
uint32_t pack_frame(const int16_t* frame) {
    return (uint16_t)frame[0] | (uint32_t)(uint16_t)frame[1] << 16;
}

void store_cd_frames(const int16_t* frames, uint32_t n) {
    CdRing& ring = g_cd_ring;
    uint32_t pos = ring.write_pos;
    while (n) {
        const uint32_t run = n < kCdRingFrames - pos ? n : kCdRingFrames - pos;
        std::memcpy(ring.frames[pos], frames, run * 4);
        frames += 2 * run;
        n -= run;
        pos = cd_advance(pos, run);
    }
    ring.write_pos = pos;
    ring.dirty = true;
}

// The fields of a CD-ring snapshot, checked without touching the ring.
bool cd_snapshot_count(const uint8_t* data, uint32_t length, uint32_t* count) {
    PstReader r = pst_reader(data, length);
    uint32_t n = 0;
    if (!data || length < 4 || !pst_r_u32(&r, &n)) return false;
    if (n > kCdRingFrames || length != 4 + 4ull * n) return false;
    *count = n;
    return true;
}

}  // namespace

bool cd_take(int16_t* left, int16_t* right) {
    CdRing& ring = g_cd_ring;
    if (!ring.count) return false;
    *left = ring.frames[ring.read_pos][0];
    *right = ring.frames[ring.read_pos][1];
    ring.read_pos = cd_advance(ring.read_pos, 1);
    ring.count--;
    return true;
}

// Frame i goes to the place after the newest, head + count; once the ring
// is full, the oldest frame makes room (the head moves on and the frame is
// dropped). The frames are copied in runs up to the ring's end, in order, so
// a batch longer than the ring leaves its last frames.
void out_append(const int16_t* frames, uint32_t count) {
    OutRing& ring = g_out_ring;
    uint32_t at = (ring.head + ring.count) & kOutRingMask;
    for (uint32_t done = 0; done < count;) {
        const uint32_t run = std::min(count - done, kOutRingFrames - at);
        std::memcpy(ring.frames[at], frames + 2 * (size_t)done, run * sizeof(ring.frames[0]));
        done += run;
        at = (at + run) & kOutRingMask;
    }
    const uint32_t room = kOutRingFrames - ring.count;
    if (count <= room) {
        ring.count += count;
        return;
    }
    const uint32_t dropped = count - room;
    ring.count = kOutRingFrames;
    ring.head = (uint32_t)((ring.head + (uint64_t)dropped) & kOutRingMask);
    ring.drops += dropped;
}

void rings_reset(void) {
    spu_cd_audio_reset();
    spu_output_flush();
}

}  // namespace spu

using namespace spu;

extern "C" {

void spu_cd_audio_push(const int16_t* frames, int32_t count) {
    if (!frames || count <= 0) return;
    spu_catch_up();
    CdRing& ring = g_cd_ring;
    uint32_t n = (uint32_t)count;
    if (n > kCdRingFrames) {
        const uint32_t skipped = n - kCdRingFrames;
        frames += 2 * (size_t)skipped;
        ring.overflow += skipped;
        n = kCdRingFrames;
    }
    if (ring.count + n > kCdRingFrames) {
        const uint32_t excess = ring.count + n - kCdRingFrames;
        ring.overflow += excess;
        ring.read_pos = cd_advance(ring.read_pos, excess);
        ring.count = kCdRingFrames;
    } else {
        ring.count += n;
    }
    store_cd_frames(frames, n);
    ring.pushed += n;
    audio_trace_pcm(1, frames, (int32_t)n);
    audio_trace_event(7, (uint32_t)psx_cycle_count, ring.count);
}

void spu_cd_audio_reset(void) {
    CdRing& ring = g_cd_ring;
    // Only frames ever stored need clearing; an untouched ring is already zero.
    if (ring.dirty) std::memset(ring.frames, 0, sizeof(ring.frames));
    ring.dirty = false;
    ring.read_pos = 0;
    ring.write_pos = 0;
    ring.count = 0;
    ring.pushed = 0;
    ring.overflow = 0;
    ring.underflow = 0;
}

uint32_t spu_cd_snapshot_bytes(void) {
    return 4 + 4 * g_cd_ring.count;
}

uint32_t spu_cd_snapshot_write(uint8_t* destination) {
    if (!destination) return 0;
    const CdRing& ring = g_cd_ring;
    PstWriter w = pst_writer(destination, spu_cd_snapshot_bytes());
    pst_w_u32(&w, ring.count);
    uint32_t pos = ring.read_pos;
    for (uint32_t i = 0; i < ring.count; i++) {
        pst_w_u32(&w, pack_frame(ring.frames[pos]));
        pos = cd_advance(pos, 1);
    }
    return w.count;
}

int spu_cd_snapshot_validate(const uint8_t* data, uint32_t length) {
    uint32_t count = 0;
    return cd_snapshot_count(data, length, &count) ? 1 : 0;
}

int spu_cd_snapshot_read(const uint8_t* data, uint32_t length) {
    uint32_t count = 0;
    if (!cd_snapshot_count(data, length, &count)) return 0;
    CdRing& ring = g_cd_ring;
    PstReader r = pst_reader(data + 4, length - 4);
    for (uint32_t i = 0; i < count; i++) {
        uint32_t packed = 0;
        pst_r_u32(&r, &packed);
        ring.frames[i][0] = (int16_t)(uint16_t)packed;
        ring.frames[i][1] = (int16_t)(uint16_t)(packed >> 16);
    }
    ring.read_pos = 0;
    ring.count = count;
    ring.write_pos = count % kCdRingFrames;
    ring.dirty = ring.dirty || count != 0;
    g_spu_cd_restored = 1;
    return 1;
}

uint32_t spu_output_available(void) {
    return g_out_ring.count;
}

uint32_t spu_output_pop(int16_t* destination, uint32_t count) {
    if (!destination || count == 0) return 0;
    OutRing& ring = g_out_ring;
    const uint32_t n = count < ring.count ? count : ring.count;
    for (uint32_t done = 0; done < n;) {
        const uint32_t run = std::min(n - done, kOutRingFrames - ring.head);
        std::memcpy(destination + 2 * (size_t)done, ring.frames[ring.head], run * sizeof(ring.frames[0]));
        done += run;
        ring.head = (ring.head + run) & kOutRingMask;
    }
    ring.count -= n;
    return n;
}

void spu_output_drop(uint32_t count) {
    OutRing& ring = g_out_ring;
    const uint32_t n = count < ring.count ? count : ring.count;
    ring.head = (ring.head + n) & kOutRingMask;
    ring.count -= n;
}

void spu_output_flush(void) {
    g_out_ring.head = 0;
    g_out_ring.count = 0;
}

uint64_t spu_output_overflow_drops(void) {
    return g_out_ring.drops;
}

}  // extern "C"
