// The means sample one pixel in eight (every second row, every fourth
// pixel): enough to see a flash, cheap enough for every frame.
#include "host/menu/flash_guard.h"

#include <cstdlib>
#include <cstring>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace {

// Measured in byte levels of a channel's mean, out of 255.
constexpr int32_t kDefaultLimit = 12;
// Counted in frames, about 0.7 seconds at 60 frames a second.
constexpr int32_t kFlashHold = 44;

struct Means {
    int32_t m[3];
};

// The grid starts at the top left pixel, so even a 1x1 frame yields one sample. Sums are 64-bit
// and the means are rounded down.
Means sampled_means(const uint8_t* pixels, int width, int height, size_t stride) {
    uint64_t sum[3] = {0, 0, 0};
    uint64_t n = 0;
    for (int y = 0; y < height; y += 2) {
        const uint8_t* row = pixels + static_cast<size_t>(y) * stride;
        for (int x = 0; x < width; x += 4) {
            const uint8_t* p = row + static_cast<size_t>(x) * 4;
            sum[0] += p[0];
            sum[1] += p[1];
            sum[2] += p[2];
            ++n;
        }
    }
    if (n == 0) n = 1;
    return Means{{static_cast<int32_t>(sum[0] / n), static_cast<int32_t>(sum[1] / n),
                  static_cast<int32_t>(sum[2] / n)}};
}

void copy_frame(DorvikFlashGuard* g, const uint8_t* pixels, int width, int height, size_t stride) {
    const size_t row_bytes = static_cast<size_t>(width) * 4;
    for (int y = 0; y < height; ++y) {
        std::memcpy(g->prev + static_cast<size_t>(y) * width, pixels + static_cast<size_t>(y) * stride, row_bytes);
    }
}

// Example: previous 0, input 100 and gain 30 give 3000 >> 8 = 11. Downward from 200 to 100 it is
// -3000 >> 8 = -12, so 188. With gain at most 255 the result lies between the two inputs and needs
// no clamp.
uint32_t soften_pixel(uint32_t in, uint32_t prev, int32_t gain) {
    uint32_t out = in & 0xFF000000u;
    for (int c = 0; c < 3; ++c) {
        const int32_t i = static_cast<int32_t>((in >> (8 * c)) & 0xFF);
        const int32_t p = static_cast<int32_t>((prev >> (8 * c)) & 0xFF);
        const int32_t v = p + (((i - p) * gain) >> 8);
        out |= static_cast<uint32_t>(v) << (8 * c);
    }
    return out;
}

// Every pixel and its copy become prev + ((in - prev) * gain) >> 8 per
// channel (arithmetic shift), keeping the input's byte 3.
void soften_row(uint32_t* row, uint32_t* prev, int width, int32_t gain) {
    int x = 0;
#if defined(__SSE2__)
    // (d << 7) * (gain << 1) >> 16 == (d * gain) >> 8, rounded down like the shift.
    const __m128i g2 = _mm_set1_epi16(static_cast<int16_t>(gain * 2));
    const __m128i zero = _mm_setzero_si128();
    const __m128i alpha = _mm_set1_epi32(static_cast<int>(0xFF000000u));
    for (; x + 4 <= width; x += 4) {
        const __m128i in = _mm_loadu_si128(reinterpret_cast<const __m128i*>(row + x));
        const __m128i pv = _mm_loadu_si128(reinterpret_cast<const __m128i*>(prev + x));
        auto half = [&](__m128i a, __m128i b) {
            // The difference lies in -255..255, so shifting it by 7 reaches at most 32640 either
            // way and still fits a signed 16-bit lane.
            const __m128i d = _mm_sub_epi16(a, b);
            return _mm_add_epi16(b, _mm_mulhi_epi16(_mm_slli_epi16(d, 7), g2));
        };
        const __m128i lo = half(_mm_unpacklo_epi8(in, zero), _mm_unpacklo_epi8(pv, zero));
        const __m128i hi = half(_mm_unpackhi_epi8(in, zero), _mm_unpackhi_epi8(pv, zero));
        const __m128i mixed = _mm_packus_epi16(lo, hi);
        const __m128i out = _mm_or_si128(_mm_andnot_si128(alpha, mixed), _mm_and_si128(alpha, in));
        _mm_storeu_si128(reinterpret_cast<__m128i*>(row + x), out);
        _mm_storeu_si128(reinterpret_cast<__m128i*>(prev + x), out);
    }
#endif
    // Takes the last one to three pixels, or the whole row without SSE2, with the same rounding as
    // the vector path.
    for (; x < width; ++x) {
        row[x] = soften_pixel(row[x], prev[x], gain);
        prev[x] = row[x];
    }
}

int32_t abs32(int32_t v) {
    return v < 0 ? -v : v;
}

// Follows the raw input's jumps from frame to frame. Black to white sets direction +1; white back
// to black is the opposite sign, so it counts a flash and arms the hold.
void note_direction(DorvikFlashGuard* g, const int32_t (&d)[3]) {
    const int32_t q = d[0] + d[1] + d[2];
    int32_t m = 0;
    for (int32_t v : d) m = abs32(v) > m ? abs32(v) : m;
    if (m > g->max_delta) g->max_delta = m;
    // Small changes, and colour shifts whose channel deltas cancel out, only run the hold down.
    // The direction is kept, so a reversal is still noticed after quiet frames between the two
    // jumps.
    if (q == 0 || m < g->limit) {
        if (g->hold > 0) --g->hold;
        return;
    }
    const int32_t s = q > 0 ? 1 : -1;
    if (g->direction != 0 && g->direction != s) {
        // Reversals while the hold runs arm it again without counting, so one long strobe adds a
        // single flash.
        if (g->hold == 0) ++g->flashes;
        g->hold = kFlashHold;
    } else if (g->hold > 0) {
        --g->hold;
    }
    g->direction = s;
}

// Forgets the picture history but keeps the limit, the counters and the allocated buffer.
void clear_run(DorvikFlashGuard* g) {
    g->primed = 0;
    g->limited_run = 0;
    g->direction = 0;
    g->hold = 0;
}

}  // namespace

extern "C" {

DorvikFlashGuard* dorvik_flash_guard_create(void) {
    auto* g = static_cast<DorvikFlashGuard*>(std::calloc(1, sizeof(DorvikFlashGuard)));
    if (g) g->limit = kDefaultLimit;
    return g;
}

void dorvik_flash_guard_destroy(DorvikFlashGuard* guard) {
    if (!guard) return;
    std::free(guard->prev);
    std::free(guard);
}

void dorvik_flash_guard_set_limit(DorvikFlashGuard* guard, int limit) {
    if (guard) guard->limit = limit < 0 ? 0 : (limit > 255 ? 255 : limit);
}

int dorvik_flash_guard_get_limit(const DorvikFlashGuard* guard) {
    return guard ? guard->limit : 0;
}

void dorvik_flash_guard_reset(DorvikFlashGuard* guard) {
    if (guard) clear_run(guard);
}

int dorvik_flash_guard_apply(DorvikFlashGuard* g, uint8_t* pixels, int width, int height, size_t stride) {
    // A limit of 0 leaves here too, before the frame is counted or remembered.
    if (!g || !pixels || width <= 0 || height <= 0 || stride < static_cast<size_t>(width) * 4 || g->limit == 0) {
        return 0;
    }
    // Capacity is in pixels and never shrinks. A new shape drops the history even when it has the
    // same pixel count, because the packed rows no longer line up.
    if (width != g->width || height != g->height || !g->prev) {
        const size_t need = static_cast<size_t>(width) * static_cast<size_t>(height);
        if (g->capacity < need) {
            auto* grown = static_cast<uint32_t*>(std::malloc(need * sizeof(uint32_t)));
            // Returns with the old buffer and size still in place, so the next frame tries the
            // allocation again.
            if (!grown) return 0;
            std::free(g->prev);
            g->prev = grown;
            g->capacity = need;
        }
        g->width = width;
        g->height = height;
        clear_run(g);
    }
    ++g->frames;
    const Means in = sampled_means(pixels, width, height, stride);
    // The first frame has nothing to be compared with; it passes unchanged and becomes the
    // reference.
    if (!g->primed) {
        if (g->hold > 0) --g->hold;
        std::memcpy(g->source_mean, in.m, sizeof in.m);
        std::memcpy(g->shown_mean, in.m, sizeof in.m);
        copy_frame(g, pixels, width, height, stride);
        g->primed = 1;
        g->limited_run = 0;
        return 0;
    }
    const int32_t d[3] = {in.m[0] - g->source_mean[0], in.m[1] - g->source_mean[1], in.m[2] - g->source_mean[2]};
    // Must run before source_mean is overwritten, and before the decision below, so that a hold
    // armed by this frame already applies to it.
    note_direction(g, d);
    std::memcpy(g->source_mean, in.m, sizeof in.m);
    int32_t visible = 0;
    for (int c = 0; c < 3; ++c) {
        const int32_t v = abs32(in.m[c] - g->shown_mean[c]);
        if (v > visible) visible = v;
    }
    // Without a hold, limited_run lets two frames in a row be softened and the third through. With
    // one, softening goes on as long as the jump from the shown picture exceeds the limit.
    if (visible > g->limit && (g->limited_run <= 1 || g->hold > 0)) {
        // Scales the largest channel jump down to about the limit: limit 12 and a jump of 100 give
        // 3072 / 100 = 30, roughly 12% of the way. The cap of 255 keeps the doubled gain and the
        // result in range.
        int32_t gain = (g->limit * 256) / visible;
        gain = gain < 1 ? 1 : (gain > 255 ? 255 : gain);
        for (int y = 0; y < height; ++y) {
            soften_row(reinterpret_cast<uint32_t*>(pixels + static_cast<size_t>(y) * stride),
                       g->prev + static_cast<size_t>(y) * width, width, gain);
        }
        // Measured again from the softened pixels, since the next jump is judged against what was
        // really shown, while source_mean keeps following the raw input.
        const Means shown = sampled_means(pixels, width, height, stride);
        std::memcpy(g->shown_mean, shown.m, sizeof shown.m);
        ++g->limited_run;
        ++g->limited;
        return 1;
    }
    g->limited_run = 0;
    copy_frame(g, pixels, width, height, stride);
    std::memcpy(g->shown_mean, in.m, sizeof in.m);
    return 0;
}

// A null guard yields all zeros, so the caller's structure is filled either way.
void dorvik_flash_guard_get_stats(const DorvikFlashGuard* guard, DorvikFlashGuardStats* stats) {
    if (!stats) return;
    *stats = DorvikFlashGuardStats{};
    if (!guard) return;
    stats->frames = guard->frames;
    stats->limited = guard->limited;
    stats->flashes = guard->flashes;
    stats->max_delta = guard->max_delta;
    stats->holding = guard->hold > 0 ? 1 : 0;
}

}  // extern "C"
