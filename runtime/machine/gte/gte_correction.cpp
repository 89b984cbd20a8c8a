/*
 * Keeps precise vertex positions in a 2048 by 2048 table and decides which way a triangle faces
 * from precise coordinates when NCLIP runs. Projection fills the table through
 * geometry_cache_insert; lookup answers only from cells stamped with the current generation, so
 * advancing the generation empties the table without writing to it. nclip_precise may change MAC0
 * and then leaves a record of the outcome in s_corr. The sign queries recognise that record by
 * comparing the MAC0 value they are handed, so they have to be asked before later NCLIPs replace
 * it.
 */
#include "runtime/machine/gte/gte_correction.h"

#include <math.h>
#include <stdlib.h>
#include <string.h>

#include "runtime/machine/gte/gte.h"
#include "runtime/machine/gte/gte_hooks.h"
#include "runtime/machine/gte/gte_neighbours.h"
#include "runtime/machine/gte/gte_timeline.h"
#include "runtime/machine/gte/pgxp.h"
#include "runtime/machine/gte/pgxp_hooks.h"
#include "runtime/machine/gte/pgxp_queries.h"

namespace Quelvaron::GTE {
namespace {

constexpr uint32_t kCacheSide = 2048;
constexpr uint32_t kCacheEntries = kCacheSide * kCacheSide;
constexpr uint32_t kStatSlots = 256;
constexpr int32_t kClampLow = -1024;
constexpr int32_t kClampHigh = 1023;

// What one NCLIP left behind. mac0 is the final register value and serves as the key for the
// queries; sign comes from the precise vertices and means something only while precise_valid is
// set.
struct NclipRecord {
    int32_t mac0;
    int sign;
    bool precise_valid;
    bool horizontal_saturated;
    bool zero_safe;
    uint32_t generation;
};

struct CorrectionState {
    int enabled = 0;
    GeomCacheEntry* cache = nullptr;
    uint64_t lookups = 0, hits = 0, miss_unrec = 0, miss_ambig = 0;
    NclipRecord last{};
    NclipRecord previous{};
    int nclip_exact = 1;
    uint64_t nclip_hits = 0, nclip_fallbacks = 0, nclip_disagreements = 0;
    GteNclipSiteRecord sites[kStatSlots]{};
    GteNclipFuncRecord funcs[kStatSlots]{};
    uint32_t dropped = 0;
};

CorrectionState s_corr;

// Precise results belong to one generation, so both records lose their validity here.
// gte_nclip_exact_sign depends on this, because it does not compare generations itself.
void on_generation_advance() {
    s_corr.last.precise_valid = false;
    s_corr.last.zero_safe = false;
    s_corr.previous.precise_valid = false;
}

void ensure_listener() {
    timeline_set_advance_listener(on_generation_advance);
}

void reset_stats() {
    s_corr.lookups = s_corr.hits = s_corr.miss_unrec = s_corr.miss_ambig = 0;
}

int sign_of(int64_t v) {
    return v > 0 ? 1 : (v < 0 ? -1 : 0);
}

int32_t sx_of(uint32_t sxy) {
    return static_cast<int16_t>(sxy & 0xFFFFu);
}
int32_t sy_of(uint32_t sxy) {
    return static_cast<int16_t>(sxy >> 16);
}

// The caller checks the range first, since nothing here stops an index outside the table. Position
// (5, -1000) gives 24 * 2048 + 1029 = 50181.
GeomCacheEntry* cache_entry(int32_t sx, int32_t sy, uint32_t* index) {
    const uint32_t i = static_cast<uint32_t>(sy + 1024) * kCacheSide + static_cast<uint32_t>(sx + 1024);
    if (index) *index = i;
    return &s_corr.cache[i];
}

bool cache_usable() {
    return s_corr.enabled && s_corr.cache && !speculating();
}

// A cell from an older generation counts as unrecorded, an ambiguous one has its own counter, and
// xy is written only on a hit. Positions outside the table return before any counter moves.
int lookup(uint32_t sxy, int32_t xy[2], bool count) {
    if (!cache_usable()) return 0;
    const int32_t sx = sx_of(sxy), sy = sy_of(sxy);
    if (sx < kClampLow || sx > kClampHigh || sy < kClampLow || sy > kClampHigh) return 0;
    if (count) s_corr.lookups++;
    const GeomCacheEntry* e = cache_entry(sx, sy, nullptr);
    if (e->generation != geom_generation()) {
        if (count) s_corr.miss_unrec++;
        return 0;
    }
    if (e->ambiguous) {
        if (count) s_corr.miss_ambig++;
        return 0;
    }
    if (xy) {
        xy[0] = e->x;
        xy[1] = e->y;
    }
    if (count) s_corr.hits++;
    return 1;
}

// Open addressing on the first word of the record, so each Record type used here must begin with
// its uint32_t key. The top 8 bits of the product pick one of 256 slots, which ties the shift to
// kStatSlots. Key 0 marks a free slot, so callers pass 1 in its place; when all slots hold other
// keys, the event is only counted as dropped.
template <typename Record>
Record* stat_slot(Record* table, uint32_t key) {
    uint32_t slot = (key * 0x9E3779B1u) >> 24;
    for (uint32_t n = 0; n < kStatSlots; ++n, slot = (slot + 1) % kStatSlots) {
        uint32_t& k = *reinterpret_cast<uint32_t*>(&table[slot]);
        if (k == key) return &table[slot];
        if (k == 0) {
            k = key;
            return &table[slot];
        }
    }
    s_corr.dropped++;
    return nullptr;
}

uint32_t frame_now() {
    return static_cast<uint32_t>(s_frame_count);
}

void count_site(uint32_t site, bool disagreement, bool without_precise) {
    if (precision_quiet()) return;
    GteNclipSiteRecord* r = stat_slot(s_corr.sites, site ? site : 1);
    if (!r) return;
    r->calls++;
    if (disagreement) r->disagreements++;
    if (without_precise) r->without_precise++;
    r->last_frame = frame_now();
}

template <typename Record>
int copy_used(const Record* table, Record* out, int n) {
    int count = 0;
    for (uint32_t i = 0; i < kStatSlots && count < n; ++i) {
        if (*reinterpret_cast<const uint32_t*>(&table[i]) == 0) continue;
        if (out) out[count] = table[i];
        count++;
    }
    return count;
}

bool on_edge(int32_t v) {
    return v == kClampLow || v == kClampHigh;
}

// Step 4 of precise NCLIP: the sign from the precise screen registers and
// whether the native vertices can be trusted for a zero result.
void precise_sign(const GTEState& s, uint32_t h_eff) {
    int64_t x[3], y[3];
    for (uint32_t i = 0; i < 3; ++i) {
        int32_t px, py;
        // One vertex without a precise value ends the attempt. The record keeps the cleared state
        // nclip_precise gave it, so gte_nclip_exact_sign uses the native sign.
        if (!pgxp_get_gte_sxy_checked(i, s.sxy[i], 1, &px, &py)) {
            s_corr.nclip_fallbacks++;
            return;
        }
        x[i] = px;
        y[i] = py;
    }
    s_corr.nclip_hits++;
    // Same orientation as NCLIP: (0,0), (1,0), (0,1) give (-1)(-1) - 0 = 1. The inputs are 16.16
    // values, so one whole unit comes out as 2^32 and needs 64 bits.
    const int64_t product = (y[0] - y[2]) * (x[0] - x[1]) - (y[0] - y[1]) * (x[0] - x[2]);
    NclipRecord& last = s_corr.last;
    last.sign = sign_of(product);
    last.precise_valid = true;
    last.generation = geom_generation();
    bool all_near = true, all_inside = true, saturated = false, clamped = false;
    for (uint32_t i = 0; i < 3; ++i) {
        const int32_t sx = sx_of(s.sxy[i]), sy = sy_of(s.sxy[i]);
        const int64_t xi = x[i] >> 16, yi = y[i] >> 16;
        const uint16_t sz = s.sz[i + 1];
        if (on_edge(sx) || on_edge(sy)) clamped = true;
        all_near = all_near && sy == yi && xi >= -0xFFF && xi <= 0xFFF && sz != 0 && sz >= (h_eff >> 1);
        // Saturated means the native x sits on the limit while the precise x lies beyond it, such
        // as 1023 against 1500. The continue skips the sx == xi test, which such a vertex cannot
        // pass, so all_near can still hold.
        if ((sx == kClampHigh && xi > kClampHigh) || (sx == kClampLow && xi < kClampLow)) {
            saturated = true;
            all_inside = false;
            continue;
        }
        if (on_edge(sx) || on_edge(sy))
            all_inside = false;
        else
            all_inside = all_inside && h_eff < 2u * sz;
        all_near = all_near && sx == xi;
    }
    last.horizontal_saturated = saturated && all_near;
    // A zero MAC0 is open to reinterpretation only when native and precise vertices agree and none
    // touches the limits; h_eff < 2 * sz also keeps out vertices whose division overflowed.
    last.zero_safe = (all_near && s.mac[0] == 0) ? (all_inside && !saturated) : false;
    const bool disagree = (product > 0 && s.mac[0] <= 0) || (product < 0 && s.mac[0] >= 0);
    if (disagree) s_corr.nclip_disagreements++;
    GteNclipFuncRecord* f = stat_slot(s_corr.funcs, g_debug_last_store_pc ? g_debug_last_store_pc : 1);
    if (!f) return;
    f->calls++;
    if (disagree) f->disagreements++;
    if (clamped) f->clamped++;
    f->last_frame = frame_now();
}

// Step 6: with projective rendering, the sign of the homogeneous determinant.
void projective_sign(GTEState& s) {
    GteRenderPose pose;
    gte_render_pose_get(&pose);
    if (!pose.projective || !gpu_render_projective_enabled()) return;
    float p[3][4];
    for (uint32_t i = 0; i < 3; ++i)
        if (!pgxp_get_gte_projection(i, s.sxy[i], p[i])) return;
    const double x0 = p[0][0], y0 = p[0][1], w0 = p[0][2];
    const double x1 = p[1][0], y1 = p[1][1], w1 = p[1][2];
    const double x2 = p[2][0], y2 = p[2][1], w2 = p[2][2];
    // Determinant of the rows (x, y, w). With every w at 1 it matches the screen product in
    // precise_sign, and it needs no division by w.
    const double det = (y1 * w2 - y2 * w1) * x0 - (w2 * x1 - w1 * x2) * y0 + (y2 * x1 - y1 * x2) * w0;
    const int sd = det > 0 ? 1 : (det < 0 ? -1 : 0);
    // Only the sign is carried over: a disagreeing MAC0 becomes 1 or -1, and a determinant of zero
    // leaves it alone.
    if (sd != 0 && sd != sign_of(s.mac[0])) s.mac[0] = sd;
}

}  // namespace

void geometry_cache_insert(int sx, int sy, int32_t x, int32_t y) {
    if (precision_quiet() || !s_corr.enabled || !s_corr.cache || !pgxp_position_fallback()) return;
    // Positions on the limits are refused because clamping can map many distinct points to them;
    // lookups there end as unrecorded.
    if (sx < -1023 || sx > 1022 || sy < -1023 || sy > 1022) return;
    uint32_t index;
    GeomCacheEntry* e = cache_entry(sx, sy, &index);
    timeline_journal_cache_entry(e, index);
    if (e->generation != geom_generation()) {
        *e = GeomCacheEntry{x, y, geom_generation(), 0};
    } else if (e->x != x || e->y != y) {
        // Two precise positions share this cell and a lookup could not tell which one is meant, so
        // it misses until the generation changes.
        e->ambiguous = 1;
    }
}

void nclip_clear_zero_safe() {
    s_corr.last.zero_safe = false;
}

void correction_test_reset() {
    free(s_corr.cache);
    s_corr = CorrectionState{};
    timeline_attach_cache(nullptr, 0);
}

void nclip_precise(GTEState& s, uint32_t h_eff) {
    ensure_listener();
    const bool quiet = precision_quiet();
    if (s_corr.enabled && !quiet && !psx_overlay_shadow_diff_active()) {
        int64_t product;
        if (pgxp_gte_nclip_precise(s.sxy, &product)) {
            const int sp = sign_of(product);
            if (sp != 0 && sp != sign_of(s.mac[0])) {
                const int culling = pgxp_culling();
                if (culling) {
                    const uint64_t magnitude = static_cast<uint64_t>(product < 0 ? -product : product);
                    // The product carries 32 fractional bits, so this rounds to whole units. The
                    // floor of 1 keeps the sign alive: 0x40000000, a quarter unit, rounds to 0 and
                    // would otherwise store a zero MAC0.
                    uint64_t k = (magnitude + 0x80000000ULL) >> 32;
                    if (k > 0x7FFFFFFFULL) k = 0x7FFFFFFFULL;
                    if (k < 1) k = 1;
                    s.mac[0] = sp * static_cast<int32_t>(k);
                }
                pgxp_note_nclip(1, culling);
            }
        }
    }
    s_corr.previous = s_corr.last;
    s_corr.previous.precise_valid = s_corr.last.precise_valid && !quiet;
    s_corr.last = NclipRecord{};
    s_corr.last.mac0 = s.mac[0];
    const bool precise_mode = gpu_ws_precise_nclip_enabled() != 0;
    if (precise_mode && !quiet) precise_sign(s, h_eff);
    if (!quiet) projective_sign(s);
    // Taken again because projective_sign may have changed MAC0, and the queries match on the
    // final value.
    s_corr.last.mac0 = s.mac[0];
}

}  // namespace Quelvaron::GTE

using namespace Quelvaron::GTE;

extern "C" {

// Switching off keeps the table allocated; the generation advance makes its old cells unusable
// either way. If the allocation fails, the feature stays off.
void gte_geometry_correction_set(int on) {
    ensure_listener();
    reset_stats();
    s_corr.enabled = on ? 1 : 0;
    if (s_corr.enabled && !s_corr.cache) {
        s_corr.cache = static_cast<GeomCacheEntry*>(precision_calloc(kCacheEntries, sizeof(GeomCacheEntry)));
        if (s_corr.cache)
            timeline_attach_cache(s_corr.cache, kCacheEntries);
        else
            s_corr.enabled = 0;
    }
    generation_advance();
    gpu_pgxp_rederive_enable();
}

int gte_geometry_correction_enabled(void) {
    return s_corr.enabled;
}
uint64_t gte_geometry_correction_hits(void) {
    return s_corr.hits;
}

void gte_geometry_correction_stats(uint64_t* lookups, uint64_t* hits, uint64_t* unrecorded,
                                   uint64_t* ambiguous) {
    if (lookups) *lookups = s_corr.lookups;
    if (hits) *hits = s_corr.hits;
    if (unrecorded) *unrecorded = s_corr.miss_unrec;
    if (ambiguous) *ambiguous = s_corr.miss_ambig;
}

int gte_geometry_correction_lookup(uint32_t sxy, int32_t xy[2], uint32_t* depth_word) {
    (void)depth_word;
    return lookup(sxy, xy, true);
}

int gte_geometry_correction_lookup_probe(uint32_t sxy, int32_t xy[2], uint32_t* depth_word) {
    (void)depth_word;
    return lookup(sxy, xy, false);
}

void gte_precision_store_word(uint32_t address, uint32_t reg) {
    if (replay_sandbox_open() || reg < 12 || reg > 15) return;
    pgxp_store_gte_reg(address, reg);
}

int gte_precision_load_word(uint32_t address, uint32_t word, int32_t* x, int32_t* y, uint16_t* z) {
    if (speculating()) return 0;
    return pgxp_load_precise_word(address, word, x, y, z);
}

void gte_nclip_exact_set_enabled(int on) {
    s_corr.nclip_exact = on ? 1 : 0;
}
int gte_nclip_exact_enabled(void) {
    return s_corr.nclip_exact;
}

// The precise sign replaces the native one only for the very MAC0 last recorded; without that
// match the call is counted as without_precise. A MAC0 of 0 with last.sign 1 returns 1 and counts
// as a disagreement.
int gte_nclip_exact_sign(int32_t mac0, uint32_t site) {
    const int native = sign_of(mac0);
    const NclipRecord& last = s_corr.last;
    const bool replace = s_corr.nclip_exact && last.precise_valid && mac0 == last.mac0;
    const int result = replace ? last.sign : native;
    count_site(site, result != native, !replace);
    return result;
}

int gte_nclip_native_wide_sign(int32_t mac0, int* sign) {
    const NclipRecord& r = s_corr.last;
    if (!r.precise_valid || !r.horizontal_saturated || r.generation != geom_generation() || mac0 != r.mac0 ||
        precision_quiet())
        return 0;
    if (sign) *sign = r.sign;
    return 1;
}

int gte_nclip_native_wide_previous_sign(int32_t mac0, int* sign) {
    const NclipRecord& r = s_corr.previous;
    if (!r.precise_valid || !r.horizontal_saturated || r.generation != geom_generation() || mac0 != r.mac0 ||
        precision_quiet())
        return 0;
    if (sign) *sign = r.sign;
    return 1;
}

int gte_nclip_zero_positive(int32_t mac0, uint32_t site) {
    const NclipRecord& r = s_corr.last;
    const bool usable = mac0 == 0 && r.mac0 == 0 && s_corr.nclip_exact && gpu_ws_precise_nclip_enabled() &&
                        r.precise_valid && r.zero_safe && r.generation == geom_generation() &&
                        !precision_quiet() && !psx_overlay_shadow_diff_active();
    const int answer = usable && r.sign > 0 ? 1 : 0;
    count_site(site, answer != 0, !usable);
    return answer;
}

void gte_nclip_precise_stats(uint64_t* hits, uint64_t* fallbacks, uint64_t* disagreements) {
    if (hits) *hits = s_corr.nclip_hits;
    if (fallbacks) *fallbacks = s_corr.nclip_fallbacks;
    if (disagreements) *disagreements = s_corr.nclip_disagreements;
}

int gte_nclip_func_stats(GteNclipFuncRecord* records, int n) {
    return copy_used(s_corr.funcs, records, n);
}
int gte_nclip_site_stats(GteNclipSiteRecord* records, int n) {
    return copy_used(s_corr.sites, records, n);
}
uint32_t gte_nclip_dropped(void) {
    return s_corr.dropped;
}

// The hit, fallback and disagreement totals behind gte_nclip_precise_stats keep running.
void gte_nclip_stats_reset(void) {
    memset(s_corr.sites, 0, sizeof(s_corr.sites));
    memset(s_corr.funcs, 0, sizeof(s_corr.funcs));
    s_corr.dropped = 0;
}

}  // extern "C"
