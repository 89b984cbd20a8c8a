/*
 * Keeps 16.16 fixed-point screen positions beside the packed integer XY words that the GTE
 * produces, and answers queries for them. A projected vertex enters through pgxp_rtp_vertex, which
 * picks the best position it can justify and pushes it into a three-entry queue in
 * gte_data[12..14], with entry 15 kept as a copy of 14. Later queries look either in that queue or
 * in the shadow of the memory word the vertex was stored to. A shadow counts only if it is
 * current, and the memory queries also demand that its native word equals the caller's. Queries
 * report failure through their return value, so callers must check it before using the outputs.
 */
#include "runtime/machine/gte/pgxp_queries.h"

#include <math.h>
#include <stdlib.h>
#include <string.h>

#include "runtime/machine/gte/gte_correction.h"
#include "runtime/machine/gte/pgxp.h"

namespace Quelvaron::GTE {
namespace {

constexpr int64_t kOnePixel = 65536;
// Passing this as the address skips the memory shadow, which leaves the correction cache as the
// one possible source.
constexpr uint32_t kNoAddress = 0xFFFFFFFFu;
// In 16.16 these limits are -4096 pixels and just under +4096 pixels, the same range
// pgxp_project_precise clamps to.
constexpr int64_t kNumeratorMin = -0x10000000LL;
constexpr int64_t kNumeratorMax = 0x0FFFFFFFLL;

// Zero is left free to mean "no miss" in pgxp_load_precise_word.
enum WordMissReason : uint16_t {
    kMissNoShadow = 1,
    kMissGeneration = 2,
    kMissNative = 3,
    kMissHalfInvalid = 4,
    kMissNoDepth = 5,
};

PgxpTables& T() {
    return pgxp_tables();
}
const PgxpSettings& cfg() {
    return pgxp_settings();
}
PgxpStats& stats() {
    return pgxp_stats();
}

// Flipping bit 10 and subtracting its weight extends the sign: 0x7FF becomes 0x3FF - 0x400 = -1,
// and 0x400 becomes -1024.
int32_t sign11(uint32_t v) {
    return static_cast<int32_t>((v & 0x7FFu) ^ 0x400u) - 0x400;
}
int32_t signed_half(uint32_t v, bool high) {
    return static_cast<int16_t>(high ? v >> 16 : v);
}

// Window of one axis: d = precise - native * 65536.
bool within_window(int32_t precise, int32_t native, bool fraction) {
    const int64_t d = static_cast<int64_t>(precise) - static_cast<int64_t>(native) * kOnePixel;
    // With the fraction flag the position may lie almost one pixel below the native value or
    // almost two above it: for native 10, just over 9 to just under 12.
    if (fraction) return d >= -0xFFFF && d <= 0x1FFFF;
    // The wider window, for native 100 just over 96 to just under 105, leaves out -1024 and 1023.
    // Those are the GTE's saturation limits, where the native value may stand for a point much
    // further away.
    if (cfg().preserve_projection && native >= -1023 && native <= 1022) return d >= -0x3FFFF && d <= 0x4FFFF;
    // The arithmetic shift floors, so -0.25 pixels (-16384) matches native -1, not 0.
    return (precise >> 16) == native;
}

// A negative tolerance turns this check off. With the fraction flag, anything from 0 to 1 pixel
// above native counts as no error, so an offset of 1.25 leaves an excess of 0.25.
bool within_tolerance(int32_t precise, int32_t native, bool fraction) {
    const float t = cfg().tolerance;
    if (t < 0.0f) return true;
    const double d = (static_cast<double>(precise) - static_cast<double>(native) * kOnePixel) / kOnePixel;
    double excess = fabs(d);
    if (fraction) excess = d < 0.0 ? -d : (d > 1.0 ? d - 1.0 : 0.0);
    return excess <= t;
}

enum class Agreement { kAccept, kWindow, kTolerance };

// The window is tested before the tolerance, and the two failures stay distinct so that
// pgxp_get_precise_vertex can count them apart. Unclamped values skip both tests, because their
// native coordinates may be saturated and far from the precise ones.
Agreement agree(const PGXPValue& v, int32_t x, int32_t y, int32_t nx, int32_t ny) {
    const bool unclamped = (v.flags & kPgxpUnclamped) && cfg().preserve_projection;
    if (unclamped) return Agreement::kAccept;
    const bool fx = (v.flags & kPgxpFractionX) != 0, fy = (v.flags & kPgxpFractionY) != 0;
    if (!within_window(x, nx, fx) || !within_window(y, ny, fy)) return Agreement::kWindow;
    if (!within_tolerance(x, nx, fx) || !within_tolerance(y, ny, fy)) return Agreement::kTolerance;
    return Agreement::kAccept;
}

bool both_valid(const PGXPValue& v) {
    return (v.flags & (kPgxpValidX | kPgxpValidY)) == (kPgxpValidX | kPgxpValidY);
}

// Index 3 reaches the copy in entry 15. The unsigned index makes a negative argument huge, so it
// gives null too.
const PGXPValue* screen_shadow(uint32_t i) {
    return i <= 3 ? &T().gte_data[12 + i] : nullptr;
}

PGXPValue& sxy2() {
    return T().gte_data[14];
}
void mirror_sxyp() {
    T().gte_data[15] = T().gte_data[14];
}

int64_t limit_numerator(int64_t v) {
    return v < kNumeratorMin ? kNumeratorMin : (v > kNumeratorMax ? kNumeratorMax : v);
}

// A cache result leaves shadow zeroed, so agree sees no fraction or unclamped flag and applies the
// ordinary window. Its z also stays 0, which means no depth.
struct VertexSource {
    int result;  // 2 memory shadow, 1 correction cache, 0 none
    int32_t x, y;
    uint16_t z;
    PGXPValue shadow;  // the flags the window test reads
};

// The memory shadow is preferred because it can carry depth and flags. If it matches but has only
// one valid half, the search goes on to the correction cache, provided position_fallback is set.
VertexSource find_vertex_source(uint32_t address, uint32_t word, bool count) {
    VertexSource s{};
    if (!cfg().enabled) return s;
    if (address != kNoAddress) {
        const PGXPValue* mem = pgxp_memory_entry(address & ~3u, nullptr);
        // Comparing the native word rejects a shadow whose memory now holds something else.
        if (mem && pgxp_current(*mem) && mem->native == word) {
            if (both_valid(*mem)) {
                s.result = 2;
                s.x = mem->x;
                s.y = mem->y;
                s.z = (mem->flags & kPgxpValidZ) ? mem->z : 0;
                s.shadow = *mem;
                return s;
            }
            if (count) stats().partial_shadows++;
        }
    }
    if (!cfg().position_fallback) return s;
    int32_t xy[2];
    const int found = count ? gte_geometry_correction_lookup(word, xy, nullptr)
                            : gte_geometry_correction_lookup_probe(word, xy, nullptr);
    if (found) {
        s.result = 1;
        s.x = xy[0];
        s.y = xy[1];
    }
    return s;
}

}  // namespace

void pgxp_rtp_vertex(const RtpPrecision& v) {
    if (!cfg().active) return;
    int64_t x = limit_numerator(v.native_nx), y = limit_numerator(v.native_ny);
    int unclamped = 0;
    if (v.pose_used) {
        x = v.native_nx;
        y = v.native_ny;
    } else if (cfg().preserve_projection) {
        int32_t px, py;
        const int r = pgxp_project_precise(v.sum[0], v.sum[1], v.sum[2], v.shift, v.ir1, v.ir2, v.sz3,
                                           v.h_eff, v.ofx, v.ofy, v.xnum, v.xden, &px, &py);
        // Result 1 must still land near the native SXY. Result 2 is taken without that test, since
        // its native coordinates may have been clamped.
        if (r == 2 || (r == 1 && pgxp_ppp_accept(px, py, v.sxy))) {
            x = px;
            y = py;
            unclamped = r == 2;
        }
    }
    // The push must come first: the two calls that may follow add to the newest entry, and a push
    // replaces that entry.
    pgxp_gte_push_sxy(static_cast<int32_t>(x), static_cast<int32_t>(y), v.sz3, v.sxy);
    // This depth shares projection[2] with the matrix path below, which writes the same sum[2] >>
    // 12, so setting the projection afterwards does not disturb it.
    if (unclamped) pgxp_gte_mark_unclamped(static_cast<float>(v.sum[2] >> 12));
    if (!cfg().projection_tracking) return;
    if (v.pose_used && v.pose_has_projection) {
        pgxp_gte_set_projection(v.pose_projection);
    } else if (v.shift == 12 && !v.lm) {
        const double z = static_cast<double>(v.sum[2] >> 12);
        const double r = v.xden > 0 ? static_cast<double>(v.xnum) / static_cast<double>(v.xden) : 1.0;
        // The first two terms are screen position multiplied by depth, so dividing by p[2] gives
        // pixels. With ofx at 160 pixels, z 1000, mac1 100, h_eff 500 and r 1, p[0] is 160000 +
        // 50000 = 210000, or 210 pixels.
        const float p[4] = {
            static_cast<float>(v.ofx / 65536.0 * z + static_cast<double>(v.mac1) * v.h_eff * r),
            static_cast<float>(v.ofy / 65536.0 * z + static_cast<double>(v.mac2) * v.h_eff),
            static_cast<float>(z), static_cast<float>(v.h_eff / 2.0)};
        pgxp_gte_set_projection(p);
    }
}

}  // namespace Quelvaron::GTE

using namespace Quelvaron::GTE;

extern "C" {

void pgxp_gte_push_sxy(int32_t x, int32_t y, uint16_t sz, uint32_t sxy) {
    if (!cfg().active) return;
    stats().screen_pushes++;
    PgxpTables& t = T();
    // Oldest entry first: moving 14 into 13 before 13 into 12 would lose the middle vertex.
    t.gte_data[12] = t.gte_data[13];
    t.gte_data[13] = t.gte_data[14];
    PGXPValue v = pgxp_native_only(sxy);
    v.x = x;
    v.y = y;
    v.z = sz;
    // A zero depth is marked as invalid, so later lookups report no depth for this vertex.
    v.flags = sz ? (kPgxpValidX | kPgxpValidY | kPgxpValidZ) : (kPgxpValidX | kPgxpValidY);
    t.gte_data[14] = v;
    mirror_sxyp();
}

void pgxp_gte_set_projection(const float projection[4]) {
    if (!cfg().active || !cfg().projection_tracking || !projection) return;
    memcpy(sxy2().projection, projection, sizeof(float) * 4);
    sxy2().flags |= kPgxpValidProjection;
    mirror_sxyp();
}

// Stores the depth without setting kPgxpValidProjection, so projection queries do not take the
// entry for a full projection; pgxp_get_unclamped_depth reads it back.
void pgxp_gte_mark_unclamped(float depth) {
    if (!cfg().active) return;
    sxy2().projection[2] = depth;
    sxy2().flags |= kPgxpUnclamped;
    mirror_sxyp();
}

// Returns 0 if the precise sums cannot be used, 1 if the native registers show no saturation, and
// 2 if they match the sums only after clamping. The outputs are written only for 1 and 2.
int pgxp_project_precise(int64_t sum1, int64_t sum2, int64_t sum3, int shift, int32_t ir1, int32_t ir2,
                         uint16_t sz3, uint32_t h, int32_t ofx, int32_t ofy, int64_t xnum, int64_t xden,
                         int32_t* x, int32_t* y) {
    // A sum3 of 4095 or less is a depth below 1 once its 12 fraction bits are dropped, and would
    // make the division below meaningless.
    if (shift != 12 || xden <= 0 || sum3 <= 4095) return 0;
    int result = 0;
    const bool unsaturated = ir1 == (sum1 >> 12) && ir2 == (sum2 >> 12) && sum3 < 0x10000000LL;
    // The GTE's division overflows once h reaches twice the depth, so such a vertex is not result
    // 1.
    if (unsaturated && sz3 == (sum3 >> 12) && h < 2u * static_cast<uint64_t>(sum3 >> 12)) {
        result = 1;
    } else if (cfg().preserve_projection) {
        const int64_t limit = 1LL << 43;
        auto sat16 = [](int64_t v) { return v < -0x8000 ? -0x8000 : (v > 0x7FFF ? 0x7FFF : v); };
        const int64_t depth = (sum3 >> 12) > 0xFFFF ? 0xFFFF : (sum3 >> 12);
        // Sums outside the signed 44-bit range would have overflowed the GTE's accumulators, so
        // they are refused.
        const bool fits = sum1 >= -limit && sum1 < limit && sum2 >= -limit && sum2 < limit && sum3 < limit;
        // The registers must equal the sums after the same saturation: a sum1 >> 12 of 40000 needs
        // an ir1 of 32767. Otherwise they do not belong to these sums.
        if (fits && ir1 == sat16(sum1 >> 12) && ir2 == sat16(sum2 >> 12) && sz3 == depth) result = 2;
    }
    if (!result) return 0;
    // The 12 fraction bits of sum1 and sum3 cancel. For sum1 411648 (100.5), sum3 4096000 (1000)
    // and h 500, k is 8 and the product 3293184, which is 50.25 pixels before the offset; whole
    // units would give 50.
    const double k = static_cast<double>(h) * 65536.0 / static_cast<double>(sum3);
    double px = static_cast<double>(sum1) * k * static_cast<double>(xnum) / static_cast<double>(xden) + ofx;
    double py = static_cast<double>(sum2) * k + ofy;
    const double lo = -268435456.0, hi = 268435455.0;
    // The clamp must precede the cast, as converting an out-of-range double to int32_t is
    // undefined.
    px = px < lo ? lo : (px > hi ? hi : px);
    py = py < lo ? lo : (py > hi ? hi : py);
    if (x) *x = static_cast<int32_t>(floor(px));
    if (y) *y = static_cast<int32_t>(floor(py));
    return result;
}

// Uses the same window as within_window without the fraction flag, and counts each call as an
// accept or a reject.
int pgxp_ppp_accept(int32_t x, int32_t y, uint32_t sxy) {
    const int32_t sx = signed_half(sxy, false), sy = signed_half(sxy, true);
    auto axis = [](int32_t p, int32_t s) {
        if (!cfg().preserve_projection || s < -1023 || s > 1022) return (p >> 16) == s;
        const int64_t d = static_cast<int64_t>(p) - static_cast<int64_t>(s) * kOnePixel;
        return d >= -0x3FFFF && d <= 0x4FFFF;
    };
    const bool ok = axis(x, sx) && axis(y, sy);
    if (ok)
        stats().projection_accepts++;
    else
        stats().projection_rejects++;
    return ok ? 1 : 0;
}

int pgxp_get_gte_sxy(uint32_t i, int32_t* x, int32_t* y) {
    const PGXPValue* v = screen_shadow(i);
    if (!cfg().enabled || !v || !pgxp_current(*v) || !both_valid(*v)) return 0;
    if (x) *x = v->x;
    if (y) *y = v->y;
    return 1;
}

// With check zero the native word is not compared, and the caller gets whatever current position
// the entry holds.
int pgxp_get_gte_sxy_checked(uint32_t i, uint32_t sxy, int check, int32_t* x, int32_t* y) {
    const PGXPValue* v = screen_shadow(i);
    if (!v || (check && v->native != sxy)) return 0;
    return pgxp_get_gte_sxy(i, x, y);
}

int pgxp_get_gte_projection(uint32_t i, uint32_t sxy, float projection[4]) {
    const PGXPValue* v = screen_shadow(i);
    if (!cfg().enabled || !v || !pgxp_current(*v) || v->native != sxy) return 0;
    if (!both_valid(*v) || !(v->flags & kPgxpValidProjection)) return 0;
    if (projection) memcpy(projection, v->projection, sizeof(float) * 4);
    return 1;
}

// One unusable vertex fails the whole triangle, so precise and native corners are never mixed in
// one product.
int pgxp_gte_nclip_precise(const uint32_t sxy[3], int64_t* product) {
    if (!cfg().enabled || !sxy) return 0;
    int64_t x[3], y[3];
    for (uint32_t i = 0; i < 3; ++i) {
        const PGXPValue& v = T().gte_data[12 + i];
        if (!pgxp_current(v) || !both_valid(v) || v.native != sxy[i]) return 0;
        if (agree(v, v.x, v.y, signed_half(sxy[i], false), signed_half(sxy[i], true)) != Agreement::kAccept)
            return 0;
        x[i] = v.x;
        y[i] = v.y;
    }
    // Both factors are 16.16, so the product has 32 fraction bits: corners (0,0), (10,0), (0,10)
    // in pixels give 100 * 2^32.
    if (product) *product = (x[1] - x[0]) * (y[2] - y[0]) - (y[1] - y[0]) * (x[2] - x[0]);
    stats().nclip_precise++;
    return 1;
}

// Returns 2 for a memory shadow, 1 for the correction cache and 0 for native. On 0, x and y still
// receive nx and ny in 16.16, but z is written only if a memory shadow was found and then
// rejected.
int pgxp_get_precise_vertex(uint32_t address, uint32_t word, int nx, int ny, int32_t* x, int32_t* y,
                            uint16_t* z) {
    stats().vertex_lookups++;
    const VertexSource s = find_vertex_source(address, word, true);
    auto native_out = [&](bool with_z) {
        if (x) *x = nx * 65536;
        if (y) *y = ny * 65536;
        if (z && with_z) *z = s.z;
    };
    if (!s.result) {
        native_out(false);
        return 0;
    }
    // The GPU reads only 11 bits of each half: move the precise values by
    // what the sign extension dropped.
    const int64_t px = s.x + (static_cast<int64_t>(sign11(word)) - signed_half(word, false)) * kOnePixel;
    // A Y half of 0x0400 is 1024 as 16 bits but -1024 as 11, so a precise 1024.5 moves by -2048
    // pixels to -1023.5.
    const int64_t py = s.y + (static_cast<int64_t>(sign11(word >> 16)) - signed_half(word, true)) * kOnePixel;
    const Agreement a = agree(s.shadow, static_cast<int32_t>(px), static_cast<int32_t>(py), nx, ny);
    if (a != Agreement::kAccept) {
        if (a == Agreement::kWindow)
            stats().reject_window++;
        else if (s.z)
            stats().reject_tolerance_depth++;
        else
            stats().reject_tolerance++;
        native_out(s.result == 2);
        return 0;
    }
    if (x) *x = static_cast<int32_t>(px);
    if (y) *y = static_cast<int32_t>(py);
    if (z) *z = s.z;
    if (s.result == 2)
        stats().hits_memory++;
    else
        stats().hits_cache++;
    if (s.z) stats().hits_depth++;
    return s.result;
}

// Gives the source pgxp_get_precise_vertex would use when nx and ny are the word's 11-bit
// coordinates, without touching the statistics here.
int pgxp_probe_precise_vertex(uint32_t address, uint32_t word) {
    const VertexSource s = find_vertex_source(address, word, false);
    if (!s.result) return 0;
    const int64_t px = s.x + (static_cast<int64_t>(sign11(word)) - signed_half(word, false)) * kOnePixel;
    const int64_t py = s.y + (static_cast<int64_t>(sign11(word >> 16)) - signed_half(word, true)) * kOnePixel;
    const Agreement a =
        agree(s.shadow, static_cast<int32_t>(px), static_cast<int32_t>(py), sign11(word), sign11(word >> 16));
    return a == Agreement::kAccept ? s.result : 0;
}

int pgxp_load_precise_word(uint32_t address, uint32_t native, int32_t* x, int32_t* y, uint16_t* z) {
    if (!cfg().enabled) return 0;
    const PGXPValue* mem = pgxp_memory_entry(address & ~3u, nullptr);
    uint16_t reason = 0;
    if (!mem)
        reason = kMissNoShadow;
    else if (!pgxp_current(*mem))
        reason = kMissGeneration;
    else if (mem->native != native)
        reason = kMissNative;
    else if (!both_valid(*mem))
        reason = kMissHalfInvalid;
    // The tests above run in order and the first failure is the one reported, so a native mismatch
    // implies a shadow that is present and current.
    if (reason) {
        if (reason == kMissNative)
            stats().word_mismatches++;
        else
            stats().word_misses++;
        pgxp_word_miss_note(address, native, mem ? mem->native : 0,
                            mem ? static_cast<uint8_t>(mem->flags) : 0, reason);
        return 0;
    }
    if (x) *x = mem->x;
    if (y) *y = mem->y;
    const bool depth = (mem->flags & kPgxpValidZ) != 0;
    if (z) *z = depth ? mem->z : 0;
    // A missing depth fails the call although x and y have already been written and z set to 0, so
    // the return value must decide whether they are used.
    if (!depth) {
        stats().word_misses++;
        pgxp_word_miss_note(address, native, mem->native, static_cast<uint8_t>(mem->flags), kMissNoDepth);
        return 0;
    }
    stats().precise_word_loads++;
    return 1;
}

// Returns 0.0f when there is no such depth. Both the depth and unclamped flags are needed, because
// projection[2] has this meaning only after pgxp_gte_mark_unclamped.
float pgxp_get_unclamped_depth(uint32_t address, uint32_t native) {
    if (!cfg().enabled || !cfg().preserve_projection) return 0.0f;
    const PGXPValue* mem = pgxp_memory_entry(address & ~3u, nullptr);
    if (!mem || !pgxp_current(*mem) || mem->native != native) return 0.0f;
    if ((mem->flags & (kPgxpValidZ | kPgxpUnclamped)) != (kPgxpValidZ | kPgxpUnclamped)) return 0.0f;
    return mem->projection[2];
}

// The memory counterpart of pgxp_get_gte_projection, for a vertex already stored. The array is
// left untouched on failure.
int pgxp_load_projection(uint32_t address, uint32_t native, float projection[4]) {
    if (!cfg().enabled || !cfg().projection_tracking) return 0;
    const PGXPValue* mem = pgxp_memory_entry(address & ~3u, nullptr);
    if (!mem || !pgxp_current(*mem) || mem->native != native) return 0;
    if (!both_valid(*mem) || !(mem->flags & kPgxpValidProjection)) return 0;
    if (projection) memcpy(projection, mem->projection, sizeof(float) * 4);
    return 1;
}

}  // extern "C"
