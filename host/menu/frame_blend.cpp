/*
 * Averages each frame with one remembered input frame, four pixels at a time with SSE2 and singly
 * otherwise. Both entry points check the arguments, fit the buffer to the frame size and then work
 * row by row in the caller's pixels. The history holds unblended input, so a picture never carries
 * traces of more than two frames. After creation, a reset or a size change the history is
 * unprimed, and only dorvik_frame_blend_apply can fill it again.
 */
#include "host/menu/frame_blend.h"

#include <cstdlib>
#include <cstring>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace {

// The rounded-down mean of each byte, with no carry between bytes.
uint32_t average(uint32_t a, uint32_t b) {
    // Shared bits plus half of the differing ones: for 5 and 8 that is 0 + (13 >> 1) = 6. The mask
    // removes the bit each byte's shift drops into the top of the byte below.
    return (a & b) + (((a ^ b) >> 1) & 0x7F7F7F7Fu);
}

// row = mean(row, prev); with `remember`, prev takes the row's old value.
void blend_row(uint32_t* row, uint32_t* prev, int width, bool remember) {
    int x = 0;
#if defined(__SSE2__)
    const __m128i low7 = _mm_set1_epi32(0x7F7F7F7F);
    for (; x + 4 <= width; x += 4) {
        const __m128i a = _mm_loadu_si128(reinterpret_cast<const __m128i*>(row + x));
        const __m128i b = _mm_loadu_si128(reinterpret_cast<const __m128i*>(prev + x));
        const __m128i half = _mm_and_si128(_mm_srli_epi32(_mm_xor_si128(a, b), 1), low7);
        _mm_storeu_si128(reinterpret_cast<__m128i*>(row + x), _mm_add_epi32(_mm_and_si128(a, b), half));
        // Stores the value loaded before the row was overwritten; taking the mean instead would
        // leave a fading trail of older frames.
        if (remember) _mm_storeu_si128(reinterpret_cast<__m128i*>(prev + x), a);
    }
#endif
    for (; x < width; ++x) {
        const uint32_t a = row[x];
        row[x] = average(a, prev[x]);
        if (remember) prev[x] = a;
    }
}

// The stride is in bytes and may include padding, but cannot be shorter than a row of pixels.
bool refused(const DorvikFrameBlend* b, const uint32_t* pixels, int width, int height, size_t stride) {
    return !b || !pixels || width <= 0 || height <= 0 || stride < static_cast<size_t>(width) * 4;
}

// Makes room for a frame of a new size and drops the history; false when
// the memory is not there.
bool fit(DorvikFrameBlend* b, int width, int height) {
    if (width == b->width && height == b->height && b->prev) return true;
    const size_t need = static_cast<size_t>(width) * static_cast<size_t>(height);
    if (b->capacity < need) {
        auto* grown = static_cast<uint32_t*>(std::malloc(need * sizeof(uint32_t)));
        // Size and buffer are untouched at this point, so the old history survives a failed
        // allocation.
        if (!grown) return false;
        std::free(b->prev);
        b->prev = grown;
        b->capacity = need;
    }
    b->width = width;
    b->height = height;
    // The rows are packed by width, so the old contents mean nothing at the new size.
    b->primed = 0;
    return true;
}

// Steps in bytes, because the stride need not equal the width; the remembered frame is packed and
// is indexed by width instead.
uint32_t* row_at(uint32_t* pixels, int y, size_t stride) {
    return reinterpret_cast<uint32_t*>(reinterpret_cast<uint8_t*>(pixels) + static_cast<size_t>(y) * stride);
}

}  // namespace

extern "C" {

DorvikFrameBlend* dorvik_frame_blend_create(void) {
    return static_cast<DorvikFrameBlend*>(std::calloc(1, sizeof(DorvikFrameBlend)));
}

void dorvik_frame_blend_destroy(DorvikFrameBlend* blend) {
    if (!blend) return;
    std::free(blend->prev);
    std::free(blend);
}

// Keeps the buffer, so the next frame of the same size is only copied, without an allocation.
void dorvik_frame_blend_reset(DorvikFrameBlend* blend) {
    if (blend) blend->primed = 0;
}

int dorvik_frame_blend_apply(DorvikFrameBlend* b, uint32_t* pixels, int width, int height, size_t stride) {
    if (refused(b, pixels, width, height, stride) || !fit(b, width, height)) return 0;
    if (!b->primed) {
        for (int y = 0; y < height; ++y) {
            std::memcpy(b->prev + static_cast<size_t>(y) * width, row_at(pixels, y, stride),
                        static_cast<size_t>(width) * 4);
        }
        b->primed = 1;
        return 0;
    }
    for (int y = 0; y < height; ++y) blend_row(row_at(pixels, y, stride), b->prev + static_cast<size_t>(y) * width, width, true);
    return 1;
}

int dorvik_frame_blend_apply_holding(DorvikFrameBlend* b, uint32_t* pixels, int width, int height, size_t stride) {
    if (refused(b, pixels, width, height, stride)) return 0;
    const bool same = width == b->width && height == b->height && b->prev;
    if (!same) {
        // The result does not matter here: either way there is no history to blend with. The
        // buffer is made ready but stays unprimed, so held frames pass unchanged until an ordinary
        // apply.
        fit(b, width, height);
        return 0;
    }
    if (!b->primed) return 0;
    for (int y = 0; y < height; ++y) blend_row(row_at(pixels, y, stride), b->prev + static_cast<size_t>(y) * width, width, false);
    return 1;
}

}  // extern "C"
