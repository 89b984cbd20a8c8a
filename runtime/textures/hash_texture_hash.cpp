// Replacement hashes: XXH3-64 with seed 0 over VRAM words written low byte
// first, so a pack hashed on one host matches on any other.
#include <bit>
#include <cstring>

#define XXH_STATIC_LINKING_ONLY
#include <xxhash.h>

#include "runtime/textures/hash_texture_internal.h"

namespace {

// Feeds VRAM words to a streaming XXH3 state, as one run or row by row, and turns a draw query
// into the rectangle of words it samples. On a big-endian host the bytes are swapped through a
// stack buffer, 1024 words at a time, so no allocation is needed. Both hash functions answer 0 for
// input they refuse.
constexpr size_t kPieceWords = 1024;

// Feeds words to the digest in the byte order the names are defined in; on a
// little-endian host that is the words' own memory.
void feed_words(XXH3_state_t* state, const uint16_t* words, size_t count) {
    if constexpr (std::endian::native == std::endian::little) {
        XXH3_64bits_update(state, words, count * 2);
    } else {
        uint8_t bytes[kPieceWords * 2];
        while (count > 0) {
            const size_t n = count < kPieceWords ? count : kPieceWords;
            for (size_t i = 0; i < n; ++i) {
                bytes[2 * i] = static_cast<uint8_t>(words[i] & 0xFF);
                bytes[2 * i + 1] = static_cast<uint8_t>(words[i] >> 8);
            }
            XXH3_64bits_update(state, bytes, n * 2);
            words += n;
            count -= n;
        }
    }
}

}  // namespace

namespace hash_texture {

bool query_rect(const HdTextureDrawQuery* q, Rect& rect) {
    if (!q || !q->vram || q->vram_halfwords < kVramWords || q->mode > 2) return false;
    if (q->u_max < q->u_min || q->v_max < q->v_min) return false;
    // Page columns are multiples of 64 from 0 to 960, so a mode 0 page, 64 words wide, fits at
    // each of them; the wider modes need the next check.
    if ((q->page_x & ~0x3C0u) != 0 || (q->page_y != 0 && q->page_y != 256)) return false;
    if ((q->mode == 1 && q->page_x + 128u > kVramWidth) || (q->mode == 2 && q->page_x + 256u > kVramWidth)) {
        return false;
    }
    const uint32_t t = texels_per_word(q->mode);
    Rect r;
    r.x = q->page_x + q->u_min / t;
    r.y = q->page_y + q->v_min;
    // Both ends round down to words before subtracting, so partly sampled words count: in mode 0,
    // u 5 to 9 touches words 1 and 2, a width of 2.
    r.width = q->u_max / t + 1 - q->u_min / t;
    r.height = uint32_t{q->v_max} - q->v_min + 1;
    rect = r;
    return r.x + r.width <= kVramWidth && r.y + r.height <= kVramHeight;
}

}  // namespace hash_texture

using namespace hash_texture;

extern "C" uint64_t hash_texture_hash_words_le(const void* words, size_t count) {
    if (count > kVramWords) return 0;
    if (!words && count != 0) return 0;
    alignas(64) XXH3_state_t state;
    XXH3_64bits_reset(&state);
    // A count of zero is valid, even with a null pointer, and gives the digest of empty input.
    if (count != 0) feed_words(&state, static_cast<const uint16_t*>(words), count);
    return XXH3_64bits_digest(&state);
}

extern "C" uint64_t hash_texture_hash_rect(const uint16_t* vram, size_t vram_halfwords, uint16_t x, uint16_t y,
                                           uint16_t width, uint16_t height) {
    if (!vram || vram_halfwords < kVramWords || width == 0 || height == 0) return 0;
    if (uint32_t{x} + width > kVramWidth || uint32_t{y} + height > kVramHeight) return 0;
    alignas(64) XXH3_state_t state;
    XXH3_64bits_reset(&state);
    // Rows are streamed without the words between them, so the digest equals that of the same rows
    // packed end to end.
    for (uint32_t row = y; row < uint32_t{y} + height; ++row) {
        feed_words(&state, vram + size_t{row} * kVramWidth + x, width);
    }
    return XXH3_64bits_digest(&state);
}
