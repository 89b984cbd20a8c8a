/*
 * Answers the engine's PGXP, geometry-correction and texture-correction calls out of one
 * file-local state object. The fake_pgxp_ functions script that state, and the extern "C"
 * functions under the engine's own names store settings in it, read it back or return fixed
 * figures. The ring getters lend pointers straight into its vectors, so a pointer holds only until
 * records are added, the store ring is armed again or the state is reset. Stores need the ring
 * armed first; triangles, misses and NCLIP records can be added at once.
 */
#include "tests/fakes/debug/fake_debug_pgxp.h"

#include "runtime/gpu/gpu_polygons.h"
#include "runtime/gpu/gpu_precise.h"
#include "runtime/machine/gte/gte_correction.h"
#include "runtime/machine/gte/gte_neighbours.h"
#include "runtime/machine/gte/pgxp.h"
#include "runtime/render_gl/gl_renderer.h"

#include <cstring>
#include <vector>

namespace {
struct State {
    int cpu = 0, fallback = 1, preserve = 0, culling = 0, geometry = 0, texture = 0, exact = 0;
    float tolerance = 2.0f;
    std::vector<PgxpStoreRecord> stores;
    bool armed = false;
    // Counts stores made since the last reset, not slots in use, and arming leaves it alone, so
    // sequence numbers run on across a second arming.
    uint64_t store_total = 0;
    std::vector<PgxpTriRecord> tris;
    std::vector<PgxpWordMissRecord> misses;
    std::vector<GteNclipFuncRecord> funcs;
    std::vector<GteNclipSiteRecord> sites;
    int texture_sets = 0;
};
State s;
}  // namespace

void fake_pgxp_arm_store_ring(void) {
    s.armed = true;
    // The ring gets its full size here because stores are written by index; before arming the
    // vector has no slots to write to.
    s.stores.assign(kPgxpStoreRingSize, PgxpStoreRecord{});
}
void fake_pgxp_add_stores(int n) {
    for (int k = 0; k < n; ++k) {
        // The old total is the store's index and the sequence is one higher. Store 12 gets
        // sequence 13, frame 1, pc 0x80010000 and address 0x1030. Once the ring is full, store i
        // replaces the one kPgxpStoreRingSize earlier.
        const uint64_t i = s.store_total++;
        PgxpStoreRecord& r = s.stores[i % kPgxpStoreRingSize];
        r = PgxpStoreRecord{};
        r.sequence = i + 1;
        r.frame = static_cast<int32_t>(i / 10);
        r.pc = static_cast<int32_t>(0x80010000u + (i % 2) * 4);
        r.address = 0x1000u + 4u * static_cast<uint32_t>(i);
        r.native = static_cast<uint32_t>(i);
        r.kind = 43;
        r.dest_x = -65536;
    }
}
void fake_pgxp_add_triangles(int n) {
    for (int k = 0; k < n; ++k) {
        // Numbering starts from the current size, so a second call carries on where the first
        // stopped.
        const int i = static_cast<int>(s.tris.size());
        PgxpTriRecord r{};
        r.sequence = static_cast<uint64_t>(i) + 1;
        r.checkpoint_open = static_cast<uint32_t>(i % 2);
        GpuPreciseTriangleDetail d{};
        // Triangle 3 has x 30, 31, 32 and y 30 at all three vertices; the precise copies are the
        // same numbers in 16.16 form, so x 30 becomes 1966080.
        for (int v = 0; v < 3; ++v) {
            d.x[v] = 10 * i + v;
            d.y[v] = 10 * i;
            d.words[v] = 0x80100000u + static_cast<uint32_t>(v) * 4;
            d.px[v] = d.x[v] << 16;
            d.py[v] = d.y[v] << 16;
            d.w[v] = 100.5f;
        }
        d.frame = static_cast<uint32_t>(i);
        d.key = 0x00012000u + static_cast<uint32_t>(i);
        d.op = 0x24;
        static_assert(sizeof d <= sizeof r.detail, "the triangle description fits the record");
        // The record holds the description as raw bytes, so it is copied bytewise and its length
        // kept in r.bytes for the reader.
        std::memcpy(r.detail, &d, sizeof d);
        r.bytes = sizeof d;
        s.tris.push_back(r);
    }
}
void fake_pgxp_add_misses(int n) {
    for (int k = 0; k < n; ++k) {
        // Miss 8 gets sequence 9, address 0x2008 and a last field of 1 (8 % 7).
        const uint64_t i = s.misses.size();
        s.misses.push_back(PgxpWordMissRecord{i + 1, 0x2000u + static_cast<uint32_t>(i), 1, 2, 3, 0,
                                              static_cast<uint16_t>(i % 7)});
    }
}
void fake_pgxp_add_nclip(int funcs, int sites) {
    // Both loops count from 0 on each call, so a second call repeats the same addresses instead of
    // continuing them.
    for (int i = 0; i < funcs; ++i)
        s.funcs.push_back(GteNclipFuncRecord{0x80020000u + static_cast<uint32_t>(i), 5, 1, 2, 9});
    for (int i = 0; i < sites; ++i)
        s.sites.push_back(GteNclipSiteRecord{0x80030000u + static_cast<uint32_t>(i), 7, 0, 3, 9});
}
float fake_pgxp_tolerance(void) {
    return s.tolerance;
}
void fake_pgxp_reset(void) {
    s = State{};
}

extern "C" {
int pgxp_enabled(void) {
    return 1;
}
int pgxp_cpu_mode(void) {
    return s.cpu;
}
int pgxp_set_cpu_mode(int on) {
    // Returns the stored 0 or 1, not the argument: 5 gives 1. The other setters that return a
    // value do the same.
    return s.cpu = on != 0;
}
int pgxp_position_fallback(void) {
    return s.fallback;
}
int pgxp_set_position_fallback(int on) {
    return s.fallback = on != 0;
}
int pgxp_preserve_projection(void) {
    return s.preserve;
}
int pgxp_set_preserve_projection(int on) {
    return s.preserve = on != 0;
}
int pgxp_culling(void) {
    return s.culling;
}
int pgxp_set_culling(int on) {
    return s.culling = on != 0;
}
float pgxp_tolerance(void) {
    return s.tolerance;
}
void pgxp_set_tolerance(float tolerance) {
    s.tolerance = tolerance;
}
uint32_t pgxp_test_suppress_depth(void) {
    return 0;
}
int pgxp_test_active(void) {
    return 1;
}
void pgxp_get_stats(PgxpStats* out) {
    *out = PgxpStats{};
    out->vertex_lookups = 100;
    out->precise_word_loads = 7;
    out->word_misses = 2;
    out->word_mismatches = 1;
}
int pgxp_debug_shadow(int kind, uint32_t index, int* current, uint32_t* native, uint32_t* flags, int32_t* x,
                      int32_t* y, uint32_t* z) {
    // A kind other than 1 or 2 counts as memory. An index past the bound returns 0 and leaves the
    // outputs untouched; CPU index 5 gives native 5 and x 327680.
    const bool held = kind == 1 ? index < 34 : kind == 2 ? index < 32 : index < 0x200000;
    if (!held) return 0;
    *current = 1;
    *native = index;
    *flags = 0x0F;
    *x = static_cast<int32_t>(index) << 16;
    *y = -1;
    *z = 7;
    return 1;
}
uint64_t pgxp_store_ring(const PgxpStoreRecord** ring, uint32_t* capacity) {
    *ring = s.armed ? s.stores.data() : nullptr;
    *capacity = s.armed ? static_cast<uint32_t>(kPgxpStoreRingSize) : 0;
    // The total may exceed the capacity after wrapping, so the reader must limit itself to the
    // newest capacity records.
    return s.store_total;
}
// Reports a capacity of at least 65536 although the vector holds just the added triangles; only
// slots below the returned count may be read.
uint64_t pgxp_tri_ring(const PgxpTriRecord** ring, uint32_t* capacity) {
    *ring = s.tris.data();
    *capacity = static_cast<uint32_t>(s.tris.size() < 65536 ? 65536 : s.tris.size());
    return s.tris.size();
}
// Misses never wrap here: record i stays at index i, which matches an 8192-slot ring only while at
// most 8192 have been added.
uint64_t pgxp_word_miss_ring(const PgxpWordMissRecord** ring, uint32_t* capacity) {
    *ring = s.misses.data();
    *capacity = 8192;
    return s.misses.size();
}
void gte_geometry_correction_set(int on) {
    s.geometry = on != 0;
}
int gte_geometry_correction_enabled(void) {
    return s.geometry;
}
void gte_geometry_correction_stats(uint64_t* lookups, uint64_t* hits, uint64_t* unrecorded, uint64_t* ambiguous) {
    *lookups = 10;
    *hits = 8;
    *unrecorded = 1;
    *ambiguous = 1;
}
// Derived from the function table: three functions give 15 hits and 3 disagreements, and a table
// reset brings both to 0.
void gte_nclip_precise_stats(uint64_t* hits, uint64_t* fallbacks, uint64_t* disagreements) {
    *hits = s.funcs.size() * 5;
    *fallbacks = 0;
    *disagreements = s.funcs.size();
}
int gte_nclip_func_stats(GteNclipFuncRecord* records, int n) {
    int i = 0;
    // Copies the smaller of n and the table size; the return value tells how many records were
    // filled.
    for (; i < n && i < static_cast<int>(s.funcs.size()); ++i) records[i] = s.funcs[static_cast<size_t>(i)];
    return i;
}
int gte_nclip_site_stats(GteNclipSiteRecord* records, int n) {
    int i = 0;
    for (; i < n && i < static_cast<int>(s.sites.size()); ++i) records[i] = s.sites[static_cast<size_t>(i)];
    return i;
}
void gte_nclip_stats_reset(void) {
    s.funcs.clear();
    s.sites.clear();
}
void gte_nclip_exact_set_enabled(int on) {
    s.exact = on != 0;
}
int gte_nclip_exact_enabled(void) {
    return s.exact;
}
void gpu_texture_correction_set(int on) {
    s.texture = on != 0;
    // Counts calls, even those that change nothing, and gpu_texture_correction_hits reports this
    // count.
    ++s.texture_sets;
}
int gpu_texture_correction_enabled(void) {
    return s.texture;
}
int gpu_texture_correction_hits(void) {
    return s.texture_sets;
}
void gpu_texture_correction_stats(uint64_t* calls, uint64_t* applied, uint64_t* disabled, uint64_t* no_key,
                                  uint64_t* no_depth) {
    *calls = 4;
    *applied = 3;
    *disabled = *no_key = 0;
    *no_depth = 1;
}
int gpu_ws_precise_nclip_enabled(void) {
    return 1;
}
int gl_renderer_get_pgxp_depth(void) {
    return 0;
}
void gl_renderer_pgxp_render_stats(uint64_t* tested, uint64_t* clears, uint64_t* seams) {
    *tested = 6;
    *clears = 1;
    *seams = 0;
}
void gl_renderer_pgxp_depth_clear_reasons(uint64_t out[5]) {
    // Each reason has its own value, so swapped slots show up in the output.
    for (int i = 0; i < 5; ++i) out[i] = static_cast<uint64_t>(i);
}
}  // extern "C"
