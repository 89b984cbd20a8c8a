/*
 * Updates running CRC-32 and Adler-32 values, choosing an implementation for each call from the
 * buffer length, the CPU's features and a process-wide level. On x86-64 builds with GCC or Clang,
 * vector kernels consume the largest whole-block prefix and zlib finishes the remaining bytes;
 * other builds use zlib for everything. The CRC kernels take and return the raw, uninverted
 * register, so a kernel and zlib can follow one another on the same message. The kernels do not
 * check their own length limits: the update functions must round and test the length first.
 */
#include "runtime/devices/checksum.h"

#include <zlib.h>

#include <atomic>

#if defined(__x86_64__) && (defined(__GNUC__) || defined(__clang__))
#include <immintrin.h>
#define QV_CHECKSUM_X86 1
#endif

namespace {

// The largest prime below 65536, so both reduced Adler sums fit in 16 bits.
constexpr uint32_t kAdlerBase = 65521;
// The most bytes the 32-bit sums take before b may overflow (zlib's NMAX).
constexpr size_t kAdlerDeferral = 5552;

// Level 0 leaves everything to zlib, 1 allows the 128-bit kernels and 2 also the wider ones.
// Relaxed access is enough because the level publishes no other data.
std::atomic<int32_t> s_level{2};

// zlib inverts the CRC on entry and again on return. Inverting on both sides here cancels that, so
// this function maps raw register to raw register like the vector kernels.
uint32_t crc_zlib(uint32_t crc, const uint8_t* p, size_t n) {
    return ~static_cast<uint32_t>(crc32_z(~crc, p, n));
}

uint32_t adler_zlib(uint32_t adler, const uint8_t* p, size_t n) {
    return static_cast<uint32_t>(adler32_z(adler, p, n));
}

#ifdef QV_CHECKSUM_X86

// The carry-less multiply CRC folds the message forward in 128-bit lanes:
// a lane D bits before the data it is added to is multiplied by x^(D+32) and
// x^(D-32) modulo the polynomial, taken bit-reflected and shifted by one
// (QV_FOLD's low and high halves).
#define QV_FOLD(lo, hi) _mm_set_epi64x(hi, lo)

// SSE4.1 is needed besides the multiply because the final step extracts a 32-bit element. The
// static caches the answer after the first call.
bool cpu_has_clmul() {
    static const bool has = __builtin_cpu_supports("pclmul") && __builtin_cpu_supports("sse4.1");
    return has;
}

bool cpu_has_wide_clmul() {
    static const bool has = cpu_has_clmul() && __builtin_cpu_supports("avx512f") &&
                            __builtin_cpu_supports("avx512vl") && __builtin_cpu_supports("vpclmulqdq");
    return has;
}

bool cpu_has_ssse3() {
    static const bool has = __builtin_cpu_supports("ssse3");
    return has;
}

bool cpu_has_avx2() {
    static const bool has = __builtin_cpu_supports("avx2");
    return has;
}

// One 128-bit lane folded forward over the next 16 bytes: x * k (low and high
// halves apart) plus the data.
__attribute__((target("pclmul,sse4.1"))) inline __m128i fold(__m128i x, __m128i k, __m128i data) {
    // The low half holds the earlier bytes and so lies 64 bits farther from the end than the high
    // half; that is why the two halves need different constants. Selector 0x00 multiplies the low
    // halves, 0x11 the high ones.
    const __m128i lo = _mm_clmulepi64_si128(x, k, 0x00);
    const __m128i hi = _mm_clmulepi64_si128(x, k, 0x11);
    return _mm_xor_si128(_mm_xor_si128(lo, hi), data);
}

__attribute__((target("pclmul,sse4.1"))) inline __m128i load16(const uint8_t* p) {
    return _mm_loadu_si128(reinterpret_cast<const __m128i*>(p));
}

// The last whole 16-byte pieces folded into `x`, then 128 -> 64 -> 32 bits,
// the last step by Barrett reduction (the polynomial and its quotient).
__attribute__((target("pclmul,sse4.1"))) uint32_t crc_finish(__m128i x, const uint8_t* p, size_t n) {
    const __m128i k128 = QV_FOLD(0x01751997d0, 0x00ccaa009e);
    const __m128i k64 = _mm_set_epi64x(0, 0x0163cd6124);
    const __m128i poly = _mm_set_epi64x(0x01f7011641, 0x01db710641);
    const __m128i low32 = _mm_setr_epi32(~0, 0, ~0, 0);
    // Fewer than 16 leftover bytes would be silently ignored here, so callers must pass a multiple
    // of 16.
    for (; n >= 16; p += 16, n -= 16) x = fold(x, k128, load16(p));
    // Selector 0x10 multiplies the low half of x by the high constant, folding the earlier 64 bits
    // onto the later 64.
    x = _mm_xor_si128(_mm_srli_si128(x, 8), _mm_clmulepi64_si128(x, k128, 0x10));
    // The mask leaves just the lowest 32 bits to be multiplied; the rest moves down by 4 bytes to
    // meet the product.
    x = _mm_xor_si128(_mm_srli_si128(x, 4), _mm_clmulepi64_si128(_mm_and_si128(x, low32), k64, 0x00));
    // The first product uses the quotient in the high half of poly, the second the polynomial in
    // its low half. The xor then cancels the low 32 bits of x and leaves the remainder in element
    // 1, which is the one extracted.
    __m128i t = _mm_clmulepi64_si128(_mm_and_si128(x, low32), poly, 0x10);
    t = _mm_clmulepi64_si128(_mm_and_si128(t, low32), poly, 0x00);
    x = _mm_xor_si128(x, t);
    return static_cast<uint32_t>(_mm_extract_epi32(x, 1));
}

// n >= 64 and a multiple of 16: four lanes folded 64 bytes at a time, then
// folded into one.
__attribute__((target("pclmul,sse4.1"))) uint32_t crc_clmul(uint32_t crc, const uint8_t* p, size_t n) {
    // Four 16-byte lanes advance together, so each one moves 512 bits per round; the 128-bit
    // constants serve later, when neighbouring lanes are merged.
    const __m128i k512 = QV_FOLD(0x0154442bd4, 0x01c6e41596);
    const __m128i k128 = QV_FOLD(0x01751997d0, 0x00ccaa009e);
    // The incoming register is xored into the first four message bytes, which has the same effect
    // as having processed the earlier data. It must go into the first lane only.
    __m128i x1 = _mm_xor_si128(load16(p), _mm_cvtsi32_si128(static_cast<int>(crc)));
    __m128i x2 = load16(p + 16), x3 = load16(p + 32), x4 = load16(p + 48);
    // With n = 176, the first 64 bytes fill the lanes, one round takes another 64, and crc_finish
    // folds the last 48 as three pieces.
    for (p += 64, n -= 64; n >= 64; p += 64, n -= 64) {
        x1 = fold(x1, k512, load16(p));
        x2 = fold(x2, k512, load16(p + 16));
        x3 = fold(x3, k512, load16(p + 32));
        x4 = fold(x4, k512, load16(p + 48));
    }
    // Merging runs from the oldest lane to the newest, since each fold moves x1 forward by exactly
    // one lane.
    x1 = fold(x1, k128, x2);
    x1 = fold(x1, k128, x3);
    x1 = fold(x1, k128, x4);
    return crc_finish(x1, p, n);
}

// Serves CPUs that have the 256-bit carry-less multiply but lack the AVX-512 features the widest
// kernel needs.
bool cpu_has_ymm_clmul() {
    static const bool has = cpu_has_clmul() && __builtin_cpu_supports("avx2") && __builtin_cpu_supports("vpclmulqdq");
    return has;
}

#define QV_YMM_TARGET "avx2,vpclmulqdq,pclmul,sse4.1"

__attribute__((target(QV_YMM_TARGET))) inline __m256i fold_ymm(__m256i x, __m256i k, __m256i data) {
    const __m256i lo = _mm256_clmulepi64_epi128(x, k, 0x00);
    const __m256i hi = _mm256_clmulepi64_epi128(x, k, 0x11);
    return _mm256_xor_si256(_mm256_xor_si256(lo, hi), data);
}

__attribute__((target(QV_YMM_TARGET))) inline __m256i load32(const uint8_t* p) {
    return _mm256_loadu_si256(reinterpret_cast<const __m256i*>(p));
}

// n >= 128 and a multiple of 16: the folding in 256-bit registers (two
// lanes each), four of them 128 bytes at a time, then into one and its two
// lanes into one.
__attribute__((target(QV_YMM_TARGET))) uint32_t crc_ymm(uint32_t crc, const uint8_t* p, size_t n) {
    // Four registers of 256 bits give a stride of 1024 bits, while merging one register into the
    // next moves 256. Both lanes of a register travel the same distance, hence the repeated pairs.
    const __m256i k1024 = _mm256_set_epi64x(0x014a7fe880, 0x01e88ef372, 0x014a7fe880, 0x01e88ef372);
    const __m256i k256 = _mm256_set_epi64x(0x015a546366, 0x00f1da05aa, 0x015a546366, 0x00f1da05aa);
    // The zero-extending conversion matters: a plain cast leaves the upper lane undefined, and
    // that would be xored into the message.
    __m256i x0 = _mm256_xor_si256(load32(p), _mm256_zextsi128_si256(_mm_cvtsi32_si128(static_cast<int>(crc))));
    __m256i x1 = load32(p + 32), x2 = load32(p + 64), x3 = load32(p + 96);
    for (p += 128, n -= 128; n >= 128; p += 128, n -= 128) {
        x0 = fold_ymm(x0, k1024, load32(p));
        x1 = fold_ymm(x1, k1024, load32(p + 32));
        x2 = fold_ymm(x2, k1024, load32(p + 64));
        x3 = fold_ymm(x3, k1024, load32(p + 96));
    }
    x0 = fold_ymm(x0, k256, x1);
    x0 = fold_ymm(x0, k256, x2);
    x0 = fold_ymm(x0, k256, x3);
    // Leaves 0 or 16 bytes, which crc_finish takes after the two lanes are joined.
    for (; n >= 32; p += 32, n -= 32) x0 = fold_ymm(x0, k256, load32(p));
    // Lane 0 lies 128 bits before lane 1.
    const __m128i x =
        fold(_mm256_castsi256_si128(x0), QV_FOLD(0x01751997d0, 0x00ccaa009e), _mm256_extracti128_si256(x0, 1));
    return crc_finish(x, p, n);
}

#define QV_WIDE_TARGET "avx512f,avx512vl,vpclmulqdq,pclmul,sse4.1"

__attribute__((target(QV_WIDE_TARGET))) inline __m512i fold_wide(__m512i x, __m512i k, __m512i data) {
    const __m512i lo = _mm512_clmulepi64_epi128(x, k, 0x00);
    const __m512i hi = _mm512_clmulepi64_epi128(x, k, 0x11);
    return _mm512_ternarylogic_epi64(lo, hi, data, 0x96);  // three-way xor
}

// The same constant pair in all four lanes.
__attribute__((target(QV_WIDE_TARGET))) inline __m512i wide_fold(int64_t lo, int64_t hi) {
    // The intrinsic lists its elements from highest to lowest, so hi comes before lo to put lo in
    // the low half of each lane.
    return _mm512_set_epi64(hi, lo, hi, lo, hi, lo, hi, lo);
}

__attribute__((target(QV_WIDE_TARGET))) inline __m512i load64(const uint8_t* p) {
    return _mm512_loadu_si512(p);
}

// n >= 256 and a multiple of 16: the same folding in 512-bit registers, four
// of them 256 bytes at a time, then into one and its four lanes into one.
__attribute__((target(QV_WIDE_TARGET))) uint32_t crc_wide(uint32_t crc, const uint8_t* p, size_t n) {
    // The stride is four 512-bit registers, or 2048 bits; merging registers and the 64-byte loop
    // below both move 512 bits.
    const __m512i k2048 = wide_fold(0x011542778a, 0x01322d1430);
    const __m512i k512 = wide_fold(0x0154442bd4, 0x01c6e41596);
    __m512i x0 = _mm512_xor_si512(load64(p), _mm512_zextsi128_si512(_mm_cvtsi32_si128(static_cast<int>(crc))));
    __m512i x1 = load64(p + 64), x2 = load64(p + 128), x3 = load64(p + 192);
    for (p += 256, n -= 256; n >= 256; p += 256, n -= 256) {
        x0 = fold_wide(x0, k2048, load64(p));
        x1 = fold_wide(x1, k2048, load64(p + 64));
        x2 = fold_wide(x2, k2048, load64(p + 128));
        x3 = fold_wide(x3, k2048, load64(p + 192));
    }
    x0 = fold_wide(x0, k512, x1);
    x0 = fold_wide(x0, k512, x2);
    x0 = fold_wide(x0, k512, x3);
    // Leaves 0, 16, 32 or 48 bytes for crc_finish.
    for (; n >= 64; p += 64, n -= 64) x0 = fold_wide(x0, k512, load64(p));
    // Lanes 0-2 lie 384, 256 and 128 bits before lane 3.
    __m128i x = _mm512_maskz_extracti32x4_epi32(0xF, x0, 3);
    // Each earlier lane jumps straight to lane 3 with the constants for its own distance, and the
    // data argument of fold accumulates the result.
    x = fold(_mm512_maskz_extracti32x4_epi32(0xF, x0, 0), QV_FOLD(0x003db1ecdc, 0x0174359406), x);
    x = fold(_mm512_maskz_extracti32x4_epi32(0xF, x0, 1), QV_FOLD(0x00f1da05aa, 0x015a546366), x);
    x = fold(_mm512_maskz_extracti32x4_epi32(0xF, x0, 2), QV_FOLD(0x01751997d0, 0x00ccaa009e), x);
    return crc_finish(x, p, n);
}

__attribute__((target("ssse3"))) inline uint32_t lane_sum(__m128i v) {
    // Adds the upper two elements to the lower two, then the remaining neighbours, leaving the
    // total in element 0.
    v = _mm_add_epi32(v, _mm_shuffle_epi32(v, _MM_SHUFFLE(1, 0, 3, 2)));
    v = _mm_add_epi32(v, _mm_shuffle_epi32(v, _MM_SHUFFLE(2, 3, 0, 1)));
    return static_cast<uint32_t>(_mm_cvtsi128_si32(v));
}

// Adler-32 over whole 32-byte chunks (`chunks` of them); a and b are reduced
// once per 5,536 bytes. Within a run, b gains 32 x a for every chunk before
// the current one (kept in `prefix`) and each byte times its distance from
// the chunk's end (the taps).
__attribute__((target("ssse3"))) void adler_ssse3(uint32_t& a, uint32_t& b, const uint8_t* p, size_t chunks) {
    const __m128i tap1 = _mm_setr_epi8(32, 31, 30, 29, 28, 27, 26, 25, 24, 23, 22, 21, 20, 19, 18, 17);
    const __m128i tap2 = _mm_setr_epi8(16, 15, 14, 13, 12, 11, 10, 9, 8, 7, 6, 5, 4, 3, 2, 1);
    const __m128i zero = _mm_setzero_si128();
    const __m128i ones = _mm_set1_epi16(1);
    // 5552 / 32 gives 173 chunks, the longest run of whole chunks within the overflow limit.
    constexpr size_t kRun = kAdlerDeferral / 32;
    while (chunks > 0) {
        size_t run = chunks < kRun ? chunks : kRun;
        chunks -= run;
        // The starting a is added to b once per byte, that is 32 x a in each chunk. Seeding with a
        // x run lets the shift by 5 at the end of the run supply that factor of 32.
        __m128i prefix = _mm_cvtsi32_si128(static_cast<int>(a * run));
        __m128i vb = _mm_cvtsi32_si128(static_cast<int>(b));
        __m128i va = _mm_setzero_si128();
        do {
            const __m128i d1 = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p));
            const __m128i d2 = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p + 16));
            // This must come before va is updated, so that the current chunk is left out. With
            // chunk sums 10 and 20, prefix gains 0 and then 10, and b later receives 32 x 10 for
            // the first chunk's effect on the second.
            prefix = _mm_add_epi32(prefix, va);
            va = _mm_add_epi32(va, _mm_add_epi32(_mm_sad_epu8(d1, zero), _mm_sad_epu8(d2, zero)));
            // The multiply-add saturates at 16 bits, but the largest pair here is 255 x (32 + 31)
            // = 16065. The unsigned data must be the first operand and the signed taps the second.
            const __m128i m1 = _mm_madd_epi16(_mm_maddubs_epi16(d1, tap1), ones);
            const __m128i m2 = _mm_madd_epi16(_mm_maddubs_epi16(d2, tap2), ones);
            vb = _mm_add_epi32(vb, _mm_add_epi32(m1, m2));
            p += 32;
        } while (--run);
        vb = _mm_add_epi32(vb, _mm_slli_epi32(prefix, 5));
        // a joins its byte sum only here, because its contribution to b was already counted
        // through prefix.
        a = (a + lane_sum(va)) % kAdlerBase;
        b = lane_sum(vb) % kAdlerBase;
    }
}

// Overload for 256-bit vectors: the two 128-bit halves are added first, then reduced as in the
// narrower version.
__attribute__((target("avx2"))) inline uint32_t lane_sum(__m256i v) {
    __m128i s = _mm_add_epi32(_mm256_castsi256_si128(v), _mm256_extracti128_si256(v, 1));
    s = _mm_add_epi32(s, _mm_shuffle_epi32(s, _MM_SHUFFLE(1, 0, 3, 2)));
    s = _mm_add_epi32(s, _mm_shuffle_epi32(s, _MM_SHUFFLE(2, 3, 0, 1)));
    return static_cast<uint32_t>(_mm_cvtsi128_si32(s));
}

// The same over 64-byte chunks in 256-bit registers (5,504 bytes a run).
__attribute__((target("avx2"))) void adler_avx2(uint32_t& a, uint32_t& b, const uint8_t* p, size_t chunks) {
    const __m256i tap1 = _mm256_setr_epi8(64, 63, 62, 61, 60, 59, 58, 57, 56, 55, 54, 53, 52, 51, 50, 49, 48, 47, 46,
                                          45, 44, 43, 42, 41, 40, 39, 38, 37, 36, 35, 34, 33);
    const __m256i tap2 = _mm256_setr_epi8(32, 31, 30, 29, 28, 27, 26, 25, 24, 23, 22, 21, 20, 19, 18, 17, 16, 15, 14,
                                          13, 12, 11, 10, 9, 8, 7, 6, 5, 4, 3, 2, 1);
    const __m256i zero = _mm256_setzero_si256();
    const __m256i ones = _mm256_set1_epi16(1);
    // 5552 / 64 rounds down to 86 chunks.
    constexpr size_t kRun = kAdlerDeferral / 64;
    while (chunks > 0) {
        size_t run = chunks < kRun ? chunks : kRun;
        chunks -= run;
        __m256i prefix = _mm256_zextsi128_si256(_mm_cvtsi32_si128(static_cast<int>(a * run)));
        __m256i vb = _mm256_zextsi128_si256(_mm_cvtsi32_si128(static_cast<int>(b)));
        __m256i va = _mm256_setzero_si256();
        do {
            const __m256i d1 = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(p));
            const __m256i d2 = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(p + 32));
            prefix = _mm256_add_epi32(prefix, va);
            va = _mm256_add_epi32(va, _mm256_add_epi32(_mm256_sad_epu8(d1, zero), _mm256_sad_epu8(d2, zero)));
            // The largest pair is 255 x (64 + 63) = 32385, just under the signed 16-bit limit of
            // 32767. Taps for a longer chunk would saturate and corrupt b.
            const __m256i m1 = _mm256_madd_epi16(_mm256_maddubs_epi16(d1, tap1), ones);
            const __m256i m2 = _mm256_madd_epi16(_mm256_maddubs_epi16(d2, tap2), ones);
            vb = _mm256_add_epi32(vb, _mm256_add_epi32(m1, m2));
            p += 64;
        } while (--run);
        // The shift is 6 because each earlier byte counts once for all 64 bytes of a later chunk.
        vb = _mm256_add_epi32(vb, _mm256_slli_epi32(prefix, 6));
        a = (a + lane_sum(va)) % kAdlerBase;
        b = lane_sum(vb) % kAdlerBase;
    }
}

#endif  // QV_CHECKSUM_X86

}  // namespace

// Takes and returns the raw register without the usual inversions, so a message can be fed in
// pieces by passing each result to the next call. Null data leaves the value unchanged.
extern "C" uint32_t crc32_update(uint32_t crc, const void* data, size_t length) {
    const uint8_t* p = static_cast<const uint8_t*>(data);
    if (!p) return crc;
#ifdef QV_CHECKSUM_X86
    const int32_t level = s_level.load(std::memory_order_relaxed);
    if (length >= 64 && level >= 1 && cpu_has_clmul()) {
        // Rounds down to the multiple of 16 that the kernels require. A length of 200 gives 192
        // bytes, which is too short for the 512-bit kernel but enough for the 256-bit one, and
        // zlib gets the last 8.
        const size_t whole = length & ~size_t{15};
        if (whole >= 256 && level >= 2 && cpu_has_wide_clmul())
            crc = crc_wide(crc, p, whole);
        else if (whole >= 128 && level >= 2 && cpu_has_ymm_clmul())
            crc = crc_ymm(crc, p, whole);
        else
            crc = crc_clmul(crc, p, whole);
        p += whole;
        length -= whole;
    }
#endif
    return length ? crc_zlib(crc, p, length) : crc;
}

// Applies the standard all-ones start and final inversion around the raw update, so null or empty
// input yields 0.
extern "C" uint32_t crc32_compute(const void* data, size_t length) {
    return ~crc32_update(0xFFFFFFFFu, data, length);
}

// The state packs a in the low 16 bits and b in the high 16. A new checksum conventionally starts
// at 1, which the caller supplies; null data returns the state as it came.
extern "C" uint32_t adler32_update(uint32_t adler, const void* data, size_t length) {
    const uint8_t* p = static_cast<const uint8_t*>(data);
    if (!p) return adler;
#ifdef QV_CHECKSUM_X86
    const int32_t level = s_level.load(std::memory_order_relaxed);
    uint32_t a = adler & 0xFFFFu, b = adler >> 16;
    if (length >= 64 && level >= 2 && cpu_has_avx2()) {
        const size_t chunks = length / 64;
        adler_avx2(a, b, p, chunks);
        p += chunks * 64;
        length -= chunks * 64;
    }
    // Not an else branch: it also picks up what the 64-byte kernel left. For 100 bytes at level 2
    // with AVX2, 64 go there, 32 here and 4 to zlib.
    if (length >= 32 && level >= 1 && cpu_has_ssse3()) {
        const size_t chunks = length / 32;
        adler_ssse3(a, b, p, chunks);
        p += chunks * 32;
        length -= chunks * 32;
    }
    // Packs the sums again before zlib sees them; if no kernel ran, this restores the original
    // value.
    adler = (b << 16) | a;
#endif
    return length ? adler_zlib(adler, p, length) : adler;
}

// Out-of-range levels are clamped to 0 or 2. The previous level is returned, so a caller can
// restore it afterwards.
extern "C" int32_t checksum_set_level(int32_t level) {
    return s_level.exchange(level < 0 ? 0 : level > 2 ? 2 : level);
}
