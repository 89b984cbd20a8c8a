// Decode command: run-length blocks, dequantisation, the two-pass integer IDCT, and
// mono or RGB output; with the start-up self-test that holds the fast paths to plain
// arithmetic. Every step is integer and bit-exact: games, save states and netplay
// digests all see these bytes.
#include <emmintrin.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>

#include "runtime/devices/mdec/mdec_internal.h"

namespace qmdec {

namespace {

// Indexed by output_depth: 64 samples take 32 bytes at 4 bits and 64 bytes at 8 bits.
constexpr uint32_t kMonoBytes[2] = {32, 64};
// 16 x 16 pixels at three bytes each, and below at two bytes each.
constexpr uint32_t kMacroblockBytes24 = 768;
constexpr uint32_t kMacroblockBytes15 = 512;

// ---- IDCT ----

// Rows 2p and 2p+1 of the transposed scale matrix, interleaved: lanes k = 0..3 (lo) and
// 4..7 (hi) of one multiply-add give sum over j in {2p, 2p+1} of x[j] x S(k, j).
struct IdctMatrix {
    __m128i lo[4];
    __m128i hi[4];
};
// Derived from mdec.scale by idct_prepare and stale once that table changes. The DC-only path
// reads mdec.scale directly and does not use it.
IdctMatrix s_matrix;

// Lets a pass skip its multiplications: eight zero inputs give zero sums, and both roundings turn
// 0 into 0.
inline bool row_is_zero(__m128i row) {
    return _mm_movemask_epi8(_mm_cmpeq_epi16(row, _mm_setzero_si128())) == 0xFFFF;
}

// Dot products of one row of 8 with every row of S, as two vectors of 4 wrapped sums.
inline void row_sums(__m128i row, __m128i& lo, __m128i& hi) {
    // Each shuffle repeats one pair of inputs, (x0, x1) up to (x6, x7), across the vector, so a
    // multiply-add pairs it with four rows of S at once.
    const __m128i p0 = _mm_shuffle_epi32(row, 0x00), p1 = _mm_shuffle_epi32(row, 0x55);
    const __m128i p2 = _mm_shuffle_epi32(row, 0xAA), p3 = _mm_shuffle_epi32(row, 0xFF);
    lo = _mm_add_epi32(_mm_add_epi32(_mm_madd_epi16(p0, s_matrix.lo[0]), _mm_madd_epi16(p1, s_matrix.lo[1])),
                       _mm_add_epi32(_mm_madd_epi16(p2, s_matrix.lo[2]), _mm_madd_epi16(p3, s_matrix.lo[3])));
    hi = _mm_add_epi32(_mm_add_epi32(_mm_madd_epi16(p0, s_matrix.hi[0]), _mm_madd_epi16(p1, s_matrix.hi[1])),
                       _mm_add_epi32(_mm_madd_epi16(p2, s_matrix.hi[2]), _mm_madd_epi16(p3, s_matrix.hi[3])));
}

// Pass 1 keeps bits 15..30 of (sum + 0x4000): (2 x sum + 0x8000) >> 16, low 16 bits.
inline __m128i first_pass_round(__m128i v) {
    // Doubling first leaves the wanted 16 bits at the top, so the shift sign-extends them and the
    // later pack cannot saturate. A sum of 0x4000 gives 1, 0x3FFF gives 0.
    v = _mm_add_epi32(_mm_slli_epi32(v, 1), _mm_set1_epi32(0x8000));
    return _mm_srai_epi32(v, 16);
}

// Pass 2 rounds, keeps 9 signed bits (a bright sum wraps dark, as on the console), then clamps.
inline __m128i second_pass_round(__m128i v) {
    // A rounded value of 255 stays; 256 becomes -256, which the caller's clamp turns into -128.
    v = _mm_srai_epi32(_mm_add_epi32(v, _mm_set1_epi32(0x4000)), 15);
    return _mm_srai_epi32(_mm_slli_epi32(v, 23), 23);
}

// Interleaves 16-, 32- and then 64-bit units, after which lane j of r[i] holds what was lane i of
// r[j].
inline void transpose8(__m128i r[8]) {
    const __m128i a0 = _mm_unpacklo_epi16(r[0], r[1]), a1 = _mm_unpackhi_epi16(r[0], r[1]);
    const __m128i a2 = _mm_unpacklo_epi16(r[2], r[3]), a3 = _mm_unpackhi_epi16(r[2], r[3]);
    const __m128i a4 = _mm_unpacklo_epi16(r[4], r[5]), a5 = _mm_unpackhi_epi16(r[4], r[5]);
    const __m128i a6 = _mm_unpacklo_epi16(r[6], r[7]), a7 = _mm_unpackhi_epi16(r[6], r[7]);
    const __m128i b0 = _mm_unpacklo_epi32(a0, a2), b1 = _mm_unpackhi_epi32(a0, a2);
    const __m128i b2 = _mm_unpacklo_epi32(a1, a3), b3 = _mm_unpackhi_epi32(a1, a3);
    const __m128i b4 = _mm_unpacklo_epi32(a4, a6), b5 = _mm_unpackhi_epi32(a4, a6);
    const __m128i b6 = _mm_unpacklo_epi32(a5, a7), b7 = _mm_unpackhi_epi32(a5, a7);
    r[0] = _mm_unpacklo_epi64(b0, b4);
    r[1] = _mm_unpackhi_epi64(b0, b4);
    r[2] = _mm_unpacklo_epi64(b1, b5);
    r[3] = _mm_unpackhi_epi64(b1, b5);
    r[4] = _mm_unpacklo_epi64(b2, b6);
    r[5] = _mm_unpackhi_epi64(b2, b6);
    r[6] = _mm_unpacklo_epi64(b3, b7);
    r[7] = _mm_unpackhi_epi64(b3, b7);
}

int16_t clamp8(int32_t v) {
    return int16_t(v < -128 ? -128 : v > 127 ? 127 : v);
}

// Low 9 bits as a signed value.
int32_t wrap9(int32_t v) {
    return int32_t(uint32_t(v) << 23) >> 23;
}

// Low 10 bits as a signed value: 0x1FF is 511, 0x200 is -512 and 0x3FF is -1.
int32_t sext10(uint16_t word) {
    return int32_t(uint32_t(word) << 22) >> 22;
}

int16_t clamp_coefficient(int32_t v) {
    return int16_t(std::clamp(v, -16384, 16383));
}

// Scaled by 16, then half a step towards zero: the rounding every sample depends on.
int32_t biased(int32_t v, int32_t c) {
    // The sign is taken from c and not from v, since the shift in ac_coefficient can bring a
    // positive product down to 0. With v = 24 and c > 0 the result is 384 - 8 = 376.
    return v * 16 + (c > 0 ? -8 : c < 0 ? 8 : 0);
}

// ---- Colour ----

// What one chroma pair adds to R, G and B; each pair serves four pixels.
struct Chroma {
    int32_t r, g, b;
};

Chroma chroma_terms(int32_t cr, int32_t cb) {
    // The masks clear low bits of each green product before the sum, so the terms cannot be merged
    // or reordered. For cr = 1, cb = 0: red is 487 >> 8 = 1, and green is (-184 + 128) >> 8 = -1.
    return Chroma{(cr * 359 + 128) >> 8, ((cb * -88 & ~31) + (cr * -183 & ~7) + 128) >> 8,
                  (cb * 454 + 128) >> 8};
}

// 0..255 per component: 9 signed bits kept, clamped, moved up by 128.
int32_t component(int32_t v) {
    // Wrapping comes before clamping: 100 + 170 = 270 wraps to -242, clamps to -128 and gives 0,
    // not 255.
    return clamp8(wrap9(v)) + 128;
}

uint32_t to5(int32_t u) {
    // Rounds to the nearest step of 8; the minimum is for 252 and above, where (252 + 4) >> 3
    // would be 32.
    return uint32_t(std::min(31, (u + 4) >> 3));
}

uint32_t flip15(PixelFormat format) {
    // 0x4210 is the top bit of each 5-bit component, so flipping it turns an unsigned component
    // into a signed one.
    return (format.bit15 ? 0x8000u : 0u) ^ (format.is_signed ? 0x4210u : 0u);
}

uint8_t* put15(uint8_t* out, int32_t y, Chroma c, uint32_t flip) {
    // Red takes the low five bits, then green, then blue. The flip is applied to the finished
    // pixel, so bit 15 can be set by the same operation.
    const uint32_t pixel =
        (to5(component(y + c.r)) | to5(component(y + c.g)) << 5 | to5(component(y + c.b)) << 10) ^ flip;
    out[0] = uint8_t(pixel);
    out[1] = uint8_t(pixel >> 8);
    return out + 2;
}

PixelFormat current_format() {
    return PixelFormat{mdec.output_depth, mdec.output_signed, mdec.output_bit15};
}

// ---- Fast-path table and allocation seam ----

void* libc_realloc(void* pointer, size_t bytes) {
    return std::realloc(pointer, bytes);
}

// grow_input and grow_output_to allocate through this pointer, so a test can make them fail.
ReallocFn s_realloc = libc_realloc;
const MdecKernels kProductionKernels = {idct_block_sse2, idct_block_dc_only, mdec_encode_row24_sse2};
// Decoding and self-test both call through this table, so the self-test checks the kernels that
// are really in use.
MdecKernels s_kernels = kProductionKernels;

// ---- Block decoding ----

// Position is the next input halfword; false when no block could be started.
bool decode_rle_block(int16_t* block, const uint8_t* quant_table, uint32_t& position, uint32_t end) {
    // Only non-zero runs are stored in the input, so the skipped positions must already be 0.
    memset(block, 0, 64 * sizeof(int16_t));
    const uint16_t* in = mdec.in_halfwords;
    uint16_t word = kEndOfBlock;
    while (position < end && (word = in[position]) == kEndOfBlock) position++;
    if (position >= end) return false;
    position++;
    mdec.decode_blocks++;
    const uint32_t q_scale = word >> 10;
    // The first word is the DC term: it uses the table entry alone, while its upper six bits scale
    // the AC entries that follow.
    block[0] = dc_coefficient(word, quant_table[0]);
    bool any_ac = false;
    uint32_t zz = 0;
    // Input that runs out after the DC word still gives a block: what was read is transformed and
    // true is returned.
    while (position < end) {
        word = in[position++];
        if (word == kEndOfBlock) break;
        // The upper six bits count skipped zeros. As the first AC word, 0x0805 skips 2, so zz
        // becomes 3 and the value 5 is scaled and stored at kZigzagToLinear[3] = 2.
        zz += (word >> 10) + 1;
        // A run past the last position ends the block, and the word that caused it stays consumed.
        if (zz > 63) break;
        const int16_t v = ac_coefficient(word, uint32_t(quant_table[zz]) * q_scale);
        block[kZigzagToLinear[zz]] = v;
        // Judged after scaling. The DC-only transform ignores the other 63 entries, so a non-zero
        // one must select the full transform.
        any_ac |= v != 0;
        // A full block ends here: an end code after it is left for the next block to skip.
        if (zz == 63) break;
    }
    (any_ac ? s_kernels.idct_full : s_kernels.idct_dc)(block);
    return true;
}

// Blocks come as Cr, Cb, then luma top left, top right, bottom left and bottom right. `out` needs
// room for the whole macroblock, 768 or 512 bytes.
void write_colour(uint8_t* out, const int16_t blocks[6][64]) {
    const int16_t* cr = blocks[0];
    const int16_t* cb = blocks[1];
    if (mdec.output_depth == kDepth24) {
        const uint8_t sign_mask = mdec.output_signed ? 128 : 0;
        for (int y = 0; y < 16; y++) {
            const int16_t* left = blocks[y < 8 ? 2 : 4] + (y % 8) * 8;
            const int16_t* right = blocks[y < 8 ? 3 : 5] + (y % 8) * 8;
            const int chroma = (y / 2) * 8;
            s_kernels.row24(left, cb + chroma, cr + chroma, sign_mask, out);
            // The right half takes chroma columns 4..7 and starts 8 pixels, or 24 bytes, into the
            // 48-byte line.
            s_kernels.row24(right, cb + chroma + 4, cr + chroma + 4, sign_mask, out + 24);
            out += 48;
        }
        return;
    }
    const uint32_t flip = flip15(current_format());
    for (int y = 0; y < 16; y++) {
        const int16_t* left = blocks[y < 8 ? 2 : 4] + (y % 8) * 8;
        const int16_t* right = blocks[y < 8 ? 3 : 5] + (y % 8) * 8;
        const int chroma = (y / 2) * 8;
        for (int cx = 0; cx < 8; cx++) {
            const Chroma c = chroma_terms(cr[chroma + cx], cb[chroma + cx]);
            // Chroma column cx covers pixels 2cx and 2cx + 1; from column 4 on they lie in the
            // right-hand luma block, so cx = 5 reads its samples 2 and 3.
            const int16_t* luma = cx < 4 ? left + 2 * cx : right + 2 * (cx - 4);
            out = put15(out, luma[0], c, flip);
            out = put15(out, luma[1], c, flip);
        }
    }
}

void decode_mono(uint32_t& position, uint32_t end) {
    alignas(16) int16_t block[64];
    const uint32_t unit = kMonoBytes[mdec.output_depth];
    while (decode_rle_block(block, mdec.quant_luma, position, end)) {
        // If the buffer cannot grow, this block's bytes are left out, but decoding goes on, so the
        // input position and the counters advance as usual.
        if (grow_output(unit)) {
            emit_mono_block(mdec.out_bytes + mdec.output_size, block, current_format());
            mdec.output_size += unit;
        }
        mdec.decode_macroblocks++;
        if (position >= end) break;
    }
    mdec.decode_stop_reason = 1;
}

void decode_colour(uint32_t& position, uint32_t end) {
    alignas(16) int16_t blocks[6][64];
    const uint32_t unit = mdec.output_depth == kDepth24 ? kMacroblockBytes24 : kMacroblockBytes15;
    // 1 means that the input ended on a macroblock boundary. Otherwise the reason is k + 2 for the
    // block that could not start: 2 for Cr, up to 7 for the last luma block.
    mdec.decode_stop_reason = 1;
    while (position < end) {
        for (uint32_t k = 0; k < 6; k++) {
            // A macroblock that stops short writes no output. Padding left after a whole
            // macroblock also ends here, with reason 2.
            if (!decode_rle_block(blocks[k], k < 2 ? mdec.quant_chroma : mdec.quant_luma, position, end)) {
                mdec.decode_stop_reason = k + 2;
                return;
            }
        }
        if (grow_output(unit)) {
            write_colour(mdec.out_bytes + mdec.output_size, blocks);
            mdec.output_size += unit;
        }
        mdec.decode_macroblocks++;
    }
}

// ---- Self-test ----

uint32_t lcg(uint32_t& x) {
    x = x * 1664525u + 1013904223u;
    return x;
}

// The two passes written out plainly, with the sums wrapped at 32 bits.
void reference_idct(int16_t* block) {
    const int16_t* s = mdec.scale;
    int16_t t[64];
    for (int i = 0; i < 8; i++) {
        for (int k = 0; k < 8; k++) {
            uint32_t sum = 0;
            for (int j = 0; j < 8; j++) sum += uint32_t(int32_t(block[i * 8 + j]) * s[k * 8 + j]);
            // Stored with the indices swapped, which does the work of transpose8 in the fast
            // version.
            t[k * 8 + i] = int16_t(uint16_t((2 * sum + 0x8000) >> 16));
        }
    }
    for (int r = 0; r < 8; r++) {
        for (int k = 0; k < 8; k++) {
            uint32_t sum = 0;
            for (int j = 0; j < 8; j++) sum += uint32_t(int32_t(t[r * 8 + j]) * s[k * 8 + j]);
            block[r * 8 + k] = clamp8(wrap9(int32_t(sum + 0x4000) >> 15));
        }
    }
}

[[noreturn]] void self_test_failed() {
    std::abort();
}

void self_test_idct() {
    // Entries run from -1024 to 1024 and the matrix is not symmetric, so a kernel that mixes up
    // rows and columns gives a different result.
    for (int k = 0; k < 8; k++)
        for (int j = 0; j < 8; j++) mdec.scale[k * 8 + j] = int16_t(256 * ((j - k + 9) % 9 - 4));
    // Needed after the fill above, or the full kernel would run with an older matrix than the
    // reference.
    idct_prepare();
    uint32_t x = 0xC0FFEE;
    alignas(16) int16_t fast[64];
    int16_t plain[64];
    for (int trial = 0; trial < 512; trial++) {
        for (int i = 0; i < 64; i++) {
            const int16_t v = int16_t(int32_t(lcg(x) >> 16) - 32768);
            // The first eight trials hold only a DC value, 0 to 700, to reach the DC-only kernel;
            // the rest are random 16-bit values.
            fast[i] = trial < 8 ? int16_t(i == 0 ? 100 * trial : 0) : v;
        }
        memcpy(plain, fast, sizeof plain);
        bool any_ac = false;
        for (int i = 1; i < 64; i++) any_ac |= fast[i] != 0;
        (any_ac ? s_kernels.idct_full : s_kernels.idct_dc)(fast);
        reference_idct(plain);
        if (memcmp(fast, plain, sizeof plain) != 0) self_test_failed();
    }
}

int16_t colour_sample(uint32_t& x) {
    return int16_t(int32_t(lcg(x) % 255) - 128);
}

// The plain side reads its format from `mdec`, so the caller has to set 24-bit depth and the sign
// before this runs.
void self_test_rows(uint32_t& x, int rows) {
    const uint8_t sign_mask = mdec.output_signed ? 128 : 0;
    for (int row = 0; row < rows; row++) {
        int16_t y[8], cr[4], cb[4];
        for (int16_t& v : y) v = colour_sample(x);
        for (int16_t& v : cr) v = colour_sample(x);
        for (int16_t& v : cb) v = colour_sample(x);
        uint8_t fast[24], plain[24];
        s_kernels.row24(y, cb, cr, sign_mask, fast);
        uint8_t* out = plain;
        for (int i = 0; i < 8; i++) out = emit_rgb_pixel(out, y[i], cr[i / 2], cb[i / 2]);
        if (memcmp(fast, plain, sizeof plain) != 0) self_test_failed();
    }
}

void self_test_colour() {
    // Removes the test matrix that self_test_idct left behind.
    memset(mdec.scale, 0, sizeof mdec.scale);
    mdec.output_depth = kDepth24;
    mdec.output_signed = 0;
    uint32_t x = 0xBADC0DEE;
    self_test_rows(x, 256);
    mdec.output_signed = 1;
    self_test_rows(x, 64);
}

}  // namespace

const uint8_t kCleanCoefficientOrder[64] = {0,  1,  8,  16, 9,  2,  3,  10, 17, 24, 32, 25, 18, 11, 4,  5,
                                            12, 19, 26, 33, 40, 48, 41, 34, 27, 20, 13, 6,  7,  14, 21, 28,
                                            35, 42, 49, 56, 57, 50, 43, 36, 29, 22, 15, 23, 30, 37, 44, 51,
                                            58, 59, 52, 45, 38, 31, 39, 46, 53, 60, 61, 54, 47, 55, 62, 63};

// The order above with row and column swapped: step 1 leads to entry 8 here and to entry 1 there.
// The IDCT kernels rely on this layout, so the two tables cannot be exchanged.
const uint8_t kZigzagToLinear[64] = {0,  8,  1,  2,  9,  16, 24, 17, 10, 3,  4,  11, 18, 25, 32, 40,
                                     33, 26, 19, 12, 5,  6,  13, 20, 27, 34, 41, 48, 56, 49, 42, 35,
                                     28, 21, 14, 7,  15, 22, 29, 36, 43, 50, 57, 58, 51, 44, 37, 30,
                                     23, 31, 38, 45, 52, 59, 60, 53, 46, 39, 47, 54, 61, 62, 55, 63};

int16_t dc_coefficient(uint16_t word, uint32_t q) {
    const int32_t c = sext10(word);
    // A zero quantiser bypasses the bias: c = 10 gives 320, while q = 2 gives 20 x 16 - 8 = 312.
    return clamp_coefficient(q == 0 ? c * 32 : biased(c * int32_t(q), c));
}

int16_t ac_coefficient(uint16_t word, uint32_t q) {
    const int32_t c = sext10(word);
    // `q` is the table entry times the block's scale. For c = 10 and q = 16, 160 >> 3 = 20, which
    // gives 312.
    return clamp_coefficient(q == 0 ? c * 32 : biased((c * int32_t(q)) >> 3, c));
}

// Has to run after a change to mdec.scale and before idct_block_sse2. execute_decode calls it for
// each command, so loading a table needs no call of its own.
void idct_prepare() {
    alignas(16) int16_t st[8][8];
    for (int j = 0; j < 8; j++)
        for (int k = 0; k < 8; k++) st[j][k] = mdec.scale[k * 8 + j];
    for (int p = 0; p < 4; p++) {
        const __m128i a = _mm_load_si128(reinterpret_cast<const __m128i*>(st[2 * p]));
        const __m128i b = _mm_load_si128(reinterpret_cast<const __m128i*>(st[2 * p + 1]));
        s_matrix.lo[p] = _mm_unpacklo_epi16(a, b);
        s_matrix.hi[p] = _mm_unpackhi_epi16(a, b);
    }
}

void idct_block_sse2(int16_t* block) {
    __m128i rows[8];
    for (int i = 0; i < 8; i++) {
        const __m128i row = _mm_loadu_si128(reinterpret_cast<const __m128i*>(block + i * 8));
        if (row_is_zero(row)) {
            rows[i] = _mm_setzero_si128();
            continue;
        }
        __m128i lo, hi;
        row_sums(row, lo, hi);
        rows[i] = _mm_packs_epi32(first_pass_round(lo), first_pass_round(hi));
    }
    // Pass 1 wrote its results down the columns; the second pass reads them as rows.
    transpose8(rows);
    const __m128i lo_clamp = _mm_set1_epi16(-128), hi_clamp = _mm_set1_epi16(127);
    for (int r = 0; r < 8; r++) {
        __m128i out = _mm_setzero_si128();
        if (!row_is_zero(rows[r])) {
            __m128i lo, hi;
            row_sums(rows[r], lo, hi);
            out = _mm_packs_epi32(second_pass_round(lo), second_pass_round(hi));
            // The pack leaves the 9-bit values, -256..255, unchanged; this is the step that limits
            // them to a sample's range.
            out = _mm_min_epi16(_mm_max_epi16(out, lo_clamp), hi_clamp);
        }
        _mm_storeu_si128(reinterpret_cast<__m128i*>(block + r * 8), out);
    }
}

// Valid only when entries 1..63 are zero. Each sum of the full transform then has a single
// product, so the first column of the scale matrix is enough and the result is the same.
void idct_block_dc_only(int16_t* block) {
    const int32_t d = block[0];
    const int16_t* s = mdec.scale;
    for (int r = 0; r < 8; r++) {
        // Keeps the low 16 bits as a signed value, as the first pass of the full transform does.
        const int32_t w = int16_t(uint16_t(uint32_t(d * s[r * 8] + 0x4000) >> 15));
        for (int k = 0; k < 8; k++) block[r * 8 + k] = clamp8(wrap9((w * s[k * 8] + 0x4000) >> 15));
    }
}

// Reads the same bits that take_command latches, for a caller that holds a command word and not
// the live state.
PixelFormat format_of_command(uint32_t command) {
    return PixelFormat{depth_of(command), uint8_t((command >> 26) & 1), uint8_t((command >> 25) & 1)};
}

uint8_t* emit_pixel(uint8_t* out, int32_t y, int32_t cr, int32_t cb, PixelFormat format) {
    const Chroma c = chroma_terms(cr, cb);
    if (format.depth == kDepth15) return put15(out, y, c, flip15(format));
    // Flipping the top bit turns 0..255 into a signed byte: 128, the middle, becomes 0.
    const uint8_t flip = format.is_signed ? 0x80 : 0;
    out[0] = uint8_t(component(y + c.r)) ^ flip;
    out[1] = uint8_t(component(y + c.g)) ^ flip;
    out[2] = uint8_t(component(y + c.b)) ^ flip;
    return out + 3;
}

uint8_t* emit_rgb_pixel(uint8_t* out, int32_t y, int32_t cr, int32_t cb) {
    return emit_pixel(out, y, cr, cb, current_format());
}

// Encodes 8 pixels from 8 luma and 4 samples of each chroma, writing exactly 24 bytes. Its results
// must equal emit_rgb_pixel bit for bit. Cb comes before Cr here, the reverse of emit_pixel.
void mdec_encode_row24_sse2(const int16_t* y_row, const int16_t* cb_row, const int16_t* cr_row,
                            uint8_t sign_mask, uint8_t* out) {
    const __m128i zero = _mm_setzero_si128();
    const __m128i one = _mm_set1_epi16(1);
    const __m128i cr = _mm_loadl_epi64(reinterpret_cast<const __m128i*>(cr_row));
    const __m128i cb = _mm_loadl_epi64(reinterpret_cast<const __m128i*>(cb_row));
    // (c, 1) pairs against (factor, 128): c x factor + 128 in 32 bits.
    const __m128i r32 =
        _mm_srai_epi32(_mm_madd_epi16(_mm_unpacklo_epi16(cr, one), _mm_set1_epi32(128 << 16 | 359)), 8);
    const __m128i b32 =
        _mm_srai_epi32(_mm_madd_epi16(_mm_unpacklo_epi16(cb, one), _mm_set1_epi32(128 << 16 | 454)), 8);
    // Both G products fit in 16 bits; their sum needs 32.
    const __m128i gb = _mm_and_si128(_mm_mullo_epi16(cb, _mm_set1_epi16(-88)), _mm_set1_epi16(~31));
    const __m128i gr = _mm_and_si128(_mm_mullo_epi16(cr, _mm_set1_epi16(-183)), _mm_set1_epi16(~7));
    // With cb and cr both -128 the products are 11264 and 23424; their sum, 34688, is past the
    // 16-bit limit of 32767.
    const __m128i g32 = _mm_srai_epi32(
        _mm_add_epi32(_mm_madd_epi16(_mm_unpacklo_epi16(gb, gr), _mm_set1_epi16(1)), _mm_set1_epi32(128)), 8);
    // Each chroma term serves two neighbouring pixels.
    const __m128i r16 = _mm_packs_epi32(r32, zero), g16 = _mm_packs_epi32(g32, zero),
                  b16 = _mm_packs_epi32(b32, zero);
    const __m128i y = _mm_loadu_si128(reinterpret_cast<const __m128i*>(y_row));
    // The packed samples are signed, and flipping the top bit adds 128. For signed output the mask
    // cancels the flip and the bytes stay as they are.
    const __m128i flip = _mm_set1_epi8(char(0x80 ^ sign_mask));
    __m128i c[3];
    const __m128i terms[3] = {r16, g16, b16};
    for (int i = 0; i < 3; i++) {
        __m128i v = _mm_add_epi16(y, _mm_unpacklo_epi16(terms[i], terms[i]));
        v = _mm_srai_epi16(_mm_slli_epi16(v, 7), 7);           // low 9 bits, signed
        c[i] = _mm_xor_si128(_mm_packs_epi16(v, zero), flip);  // clamp to -128..127
    }
    // R G B 0 per pixel, then three bytes each.
    const __m128i rg = _mm_unpacklo_epi8(c[0], c[1]);
    const __m128i b0 = _mm_unpacklo_epi8(c[2], zero);
    alignas(16) uint32_t px[8];
    _mm_store_si128(reinterpret_cast<__m128i*>(px), _mm_unpacklo_epi16(rg, b0));
    _mm_store_si128(reinterpret_cast<__m128i*>(px + 4), _mm_unpackhi_epi16(rg, b0));
    // Each four-byte copy spills a zero into the next pixel, which the next copy overwrites. The
    // last pixel copies three bytes, so nothing is written past byte 23.
    for (int i = 0; i < 7; i++) memcpy(out + 3 * i, &px[i], 4);
    memcpy(out + 21, &px[7], 3);
}

uint32_t emit_mono_block(uint8_t* out, const int16_t* samples, PixelFormat format) {
    if (format.depth == kDepth8) {
        // The sum is cut to a byte, so signed output keeps the two's complement form: -1 becomes
        // 0xFF, or 127 when unsigned.
        const uint8_t add = format.is_signed ? 0 : 128;
        for (int i = 0; i < 64; i++) out[i] = uint8_t(clamp8(samples[i]) + add);
        return 64;
    }
    // The top bit of both 4-bit samples, flipped for signed output.
    const uint8_t flip = format.is_signed ? 0x88 : 0;
    for (int n = 0; n < 32; n++) {
        // Adds 128 and rounds to steps of 16: -128 gives 0, 0 gives 8, and 127 gives 263 >> 4 =
        // 16, held to 15. The first sample of a pair takes the low four bits.
        const int lo = std::min(15, (clamp8(samples[2 * n]) + 136) >> 4);
        const int hi = std::min(15, (clamp8(samples[2 * n + 1]) + 136) >> 4);
        out[n] = uint8_t(lo | hi << 4) ^ flip;
    }
    return 32;
}

// Capacity counts halfwords and grows by doubling from 256, so a need of 300 gives 512. On failure
// the old buffer and its contents remain valid.
bool grow_input(uint32_t halfwords) {
    if (mdec.in_capacity >= halfwords) return true;
    uint64_t capacity = mdec.in_capacity ? mdec.in_capacity : 256;
    while (capacity < halfwords) capacity *= 2;
    void* grown = s_realloc(mdec.in_halfwords, size_t(capacity) * sizeof(uint16_t));
    if (!grown) return false;
    mdec.in_halfwords = static_cast<uint16_t*>(grown);
    mdec.in_capacity = uint32_t(capacity);
    return true;
}

bool grow_output_to(uint64_t bytes) {
    if (mdec.out_capacity >= bytes) return true;
    uint64_t capacity = mdec.out_capacity ? mdec.out_capacity : 4096;
    while (capacity < bytes) capacity *= 2;
    // out_capacity is 32 bits wide, so a larger size is refused before the buffer is touched.
    if (capacity > UINT32_MAX) return false;
    void* grown = s_realloc(mdec.out_bytes, size_t(capacity));
    if (!grown) return false;
    mdec.out_bytes = static_cast<uint8_t*>(grown);
    mdec.out_capacity = uint32_t(capacity);
    return true;
}

// Makes room but leaves output_size to the caller. The buffer may move, so out_bytes has to be
// read after this call; the 64-bit sum cannot wrap.
bool grow_output(uint32_t bytes) {
    return grow_output_to(uint64_t(mdec.output_size) + bytes);
}

void execute_decode() {
    g_mdec_decode_count++;
    mdec.decode_macroblocks = mdec.decode_blocks = mdec.decode_stop_reason = mdec.decode_input_pos = 0;
    // Output left unread from an earlier command is discarded here.
    mdec.output_size = mdec.output_pos = 0;
    mdec.decode_input_end = mdec.input_count;
    mdec.dma_out_words = mdec.dma_read_underflows = 0;
    // Rebuilt for each decode, so the matrix matches mdec.scale however that table was last
    // filled.
    idct_prepare();
    uint32_t position = 0;
    const uint32_t end = mdec.input_count;
    if (mdec.output_depth <= kDepth8) {
        if (end == 0) {
            mdec.decode_stop_reason = 1;
            return;
        }
        decode_mono(position, end);
        mdec.decode_input_pos = position;
        return;
    }
    decode_colour(position, end);
    mdec.decode_input_pos = position;
    // Stamped after the work, whether or not a whole macroblock came out; mono decodes return
    // earlier and leave it alone.
    mdec_last_color_decode_cycle = int64_t(psx_cycle_count);
}

// The colour test clears the matrix that the IDCT test fills, so the order matters. Depth and sign
// then go back to the values reset_registers gives them.
void run_self_test() {
    self_test_idct();
    self_test_colour();
    mdec.output_signed = 0;
    mdec.output_depth = kDepth15;
}

// Null restores the standard allocator. Existing buffers are kept, so a replacement must accept
// pointers that came from the previous one.
void mdec_test_set_realloc(ReallocFn fn) {
    s_realloc = fn ? fn : libc_realloc;
}

// The table is copied, so the caller's struct may go away after the call; null restores the
// production kernels.
void mdec_test_set_kernels(const MdecKernels* kernels) {
    s_kernels = kernels ? *kernels : kProductionKernels;
}

}  // namespace qmdec
