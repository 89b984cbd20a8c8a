/*
 * Turns each pushed frame into a small RGB565 image in the next slot of a fixed circle, and
 * expands a slot back to RGB888 when asked. Both push functions validate their input, then claim a
 * slot through take_slot, which stamps it with the frame number and a running sequence number;
 * once the circle is full, the oldest slot is overwritten. Lookups scan the slot table, so they
 * still work while pushes are frozen. Nothing here locks, so callers must keep pushes, reads and
 * resets from overlapping.
 */
#include "runtime/frame/present_image_ring.h"

#include <algorithm>
#include <cstddef>
#include <cstdlib>

namespace {
constexpr int32_t kSlots = 600, kRows = 120, kMaxW = 720;
constexpr size_t kSlotPixels = static_cast<size_t>(kMaxW) * kRows;

// px points into the shared store and is not owned by the slot. Rows are packed at width, not at
// kMaxW, so width is needed to address any pixel.
struct Slot {
    int32_t frame, seq;
    uint16_t width;
    uint8_t filled;
    uint16_t* px;
};

Slot s_slots[kSlots];
uint16_t* s_store = nullptr;
uint32_t s_write = 0;
// s_enabled is -1 until the environment has been read, then 0 or 1.
int32_t s_seq = 0, s_frozen = 0, s_enabled = -1;

bool ready() {
    if (s_enabled < 0) {
        const char* v = std::getenv("PSX_PRESENT_IMAGE_RING");
        s_enabled = v && v[0] == '0' ? 0 : 1;
    }
    if (s_enabled && !s_store) {
        // One block serves all slots: 720 x 120 pixels x 600 slots x 2 bytes = 103,680,000 bytes.
        // A failed allocation switches the ring off until the next reset, so it is not retried on
        // each frame.
        s_store = static_cast<uint16_t*>(std::calloc(kSlotPixels * kSlots, sizeof(uint16_t)));
        if (!s_store) {
            s_enabled = 0;
            return false;
        }
        for (int32_t i = 0; i < kSlots; ++i) s_slots[i].px = s_store + kSlotPixels * i;
    }
    return s_enabled == 1;
}

// The slot counts as filled from here on, before its pixels are written, so callers must reject
// bad input first. A frozen ring returns null without using up a slot or a sequence number.
Slot* take_slot(int32_t frame, int32_t width) {
    if (s_frozen || !ready()) return nullptr;
    Slot* s = &s_slots[s_write];
    s_write = (s_write + 1) % kSlots;
    s->frame = frame;
    // Numbers start at 1, which lets present_image_ring_sequence_span treat a maximum of 0 as an
    // empty ring.
    s->seq = ++s_seq;
    s->width = static_cast<uint16_t>(width);
    s->filled = 1;
    return s;
}

uint16_t rgb565(uint32_t r, uint32_t g, uint32_t b) {
    return static_cast<uint16_t>(((r >> 3) << 11) | ((g >> 2) << 5) | (b >> 3));
}

int to_rgb(const Slot& s, uint8_t** pixels, int32_t* width, int32_t* height) {
    const size_t n = static_cast<size_t>(s.width) * kRows;
    uint8_t* out = static_cast<uint8_t*>(std::malloc(n * 3));
    if (!out) return 0;
    for (size_t i = 0; i < n; ++i) {
        const uint16_t v = s.px[i];
        // The casts drop the higher fields and the low bits stay zero. For example, (255, 128, 64)
        // is stored as 64520 and comes back as (248, 128, 64).
        out[i * 3] = static_cast<uint8_t>((v >> 11) << 3);
        out[i * 3 + 1] = static_cast<uint8_t>((v >> 5) << 2);
        out[i * 3 + 2] = static_cast<uint8_t>(v << 3);
    }
    *pixels = out;
    if (width) *width = s.width;
    if (height) *height = kRows;
    return 1;
}
}  // namespace

void present_image_ring_reset(void) {
    std::free(s_store);
    s_store = nullptr;
    // Also clears the px pointers into the freed store; ready() sets them again after the next
    // allocation.
    for (Slot& s : s_slots) s = Slot{};
    s_write = 0;
    s_seq = s_frozen = 0;
    s_enabled = -1;
}

bool present_image_ring_allocated(void) {
    return s_store != nullptr;
}

extern "C" {

int present_image_ring_thumb_w(int32_t width, int32_t height) {
    if (width <= 0 || height <= 0) return 0;
    // Keeps the aspect ratio, rounded to nearest: 640x480 gives (76800 + 240) / 480 = 160. The
    // 64-bit product cannot overflow.
    const int64_t w = (static_cast<int64_t>(width) * kRows + height / 2) / height;
    return static_cast<int>(std::clamp<int64_t>(w, 1, kMaxW));
}

int present_image_ring_accepting(void) {
    // Asking may itself allocate the store, through ready(), unless the ring is frozen.
    return !s_frozen && ready() ? 1 : 0;
}

void present_image_ring_push(int32_t frame, const uint8_t* pixels, int32_t width, int32_t stride, int32_t flip) {
    // The width limit protects the neighbouring slot, which a wider image would overrun.
    if (!pixels || width < 1 || width > kMaxW) return;
    Slot* s = take_slot(frame, width);
    if (!s) return;
    for (int32_t y = 0; y < kRows; ++y) {
        const uint8_t* row = pixels + static_cast<ptrdiff_t>(flip ? kRows - 1 - y : y) * stride;
        for (int32_t x = 0; x < width; ++x)
            s->px[y * width + x] = rgb565(row[x * 4], row[x * 4 + 1], row[x * 4 + 2]);
    }
}

void present_image_ring_push_argb(int32_t frame, const uint32_t* pixels, int32_t width, int32_t height,
                                  int32_t stride) {
    if (!pixels || width <= 0 || height <= 0) return;
    const int32_t tw = present_image_ring_thumb_w(width, height);
    Slot* s = take_slot(frame, tw);
    if (!s) return;
    for (int32_t y = 0; y < kRows; ++y) {
        const int64_t y0 = static_cast<int64_t>(y) * height / kRows;
        const int64_t y1 = std::min<int64_t>(std::max(static_cast<int64_t>(y + 1) * height / kRows, y0 + 1), height);
        for (int32_t x = 0; x < tw; ++x) {
            const int64_t x0 = static_cast<int64_t>(x) * width / tw;
            const int64_t x1 = std::min<int64_t>(std::max(static_cast<int64_t>(x + 1) * width / tw, x0 + 1), width);
            uint64_t r = 0, g = 0, b = 0, n = 0;
            for (int64_t sy = y0; sy < y1; ++sy) {
                for (int64_t sx = x0; sx < x1; ++sx) {
                    const uint32_t p = pixels[sy * stride + sx];
                    r += (p >> 16) & 0xFF;
                    g += (p >> 8) & 0xFF;
                    b += p & 0xFF;
                    ++n;
                }
            }
            if (n == 0) n = 1;
            s->px[y * tw + x] = static_cast<uint16_t>(((r / n / 8) << 11) | ((g / n / 4) << 5) | ((b / n) >> 3));
        }
    }
}

int present_image_ring_set_frozen(int32_t frozen) {
    s_frozen = frozen != 0;
    return s_frozen;
}

int present_image_ring_frozen(void) {
    return s_frozen;
}

void present_image_ring_span(uint32_t* min_frame, uint32_t* max_frame, int32_t* count) {
    uint32_t mn = UINT32_MAX, mx = 0;
    int32_t n = 0;
    for (const Slot& s : s_slots) {
        if (!s.filled) continue;
        mn = std::min(mn, static_cast<uint32_t>(s.frame));
        mx = std::max(mx, static_cast<uint32_t>(s.frame));
        ++n;
    }
    // Avoids reporting UINT32_MAX as the minimum of an empty ring.
    if (min_frame) *min_frame = n ? mn : 0;
    if (max_frame) *max_frame = mx;
    if (count) *count = n;
}

void present_image_ring_sequence_span(int32_t* min_seq, int32_t* max_seq) {
    int32_t mn = INT32_MAX, mx = 0;
    for (const Slot& s : s_slots) {
        if (!s.filled) continue;
        mn = std::min(mn, s.seq);
        mx = std::max(mx, s.seq);
    }
    if (min_seq) *min_seq = mx ? mn : 0;
    if (max_seq) *max_seq = mx;
}

int present_image_ring_get_rgb(int32_t frame, uint8_t** pixels, int32_t* width, int32_t* height) {
    if (!pixels || !s_store) return 0;
    for (const Slot& s : s_slots)
        if (s.filled && s.frame == frame) return to_rgb(s, pixels, width, height);
    return 0;
}

int present_image_ring_get_sequence_rgb(int32_t sequence, uint8_t** pixels, int32_t* width, int32_t* height,
                                        int32_t* frame) {
    if (!pixels || !s_store) return 0;
    for (const Slot& s : s_slots) {
        if (!s.filled || s.seq != sequence) continue;
        if (frame) *frame = s.frame;
        return to_rgb(s, pixels, width, height);
    }
    return 0;
}

}  // extern "C"
