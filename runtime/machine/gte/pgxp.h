// Precision tracking (PGXP): beside every CPU register, GTE register and
// guest memory word that can hold vertex data, a shadow with the sub-pixel
// screen position it stands for. A shadow is current only while its
// generation matches the global one, and it keeps the native word it
// shadows so that a native change the hooks never saw drops its validity.
// This module owns the tables, switches, invalidation, suppression,
// checkpoints and diagnostics; the hooks and queries are separate modules.
#pragma once

#include <stddef.h>
#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

typedef struct PGXPValue {
    int32_t x;  // low half, 16.16
    int32_t y;  // high half, 16.16
    uint16_t z;
    uint16_t flags;
    uint32_t native;
    uint32_t generation;
    float projection[4];  // {x*w, y*w, w, k}; [2] doubles as the unclamped depth
} PGXPValue;

enum {
    kPgxpValidX = 0x01,
    kPgxpValidY = 0x02,
    kPgxpValidZ = 0x04,
    kPgxpValidProjection = 0x08,
    kPgxpFractionX = 0x10,
    kPgxpFractionY = 0x20,
    kPgxpUnclamped = 0x40,
};

// Shadow-table geometry.
enum {
    kPgxpMemoryEntries = 0x440000,
    kPgxpScratchEntries = 256,
    kPgxpGprEntries = 34,  // 32 = HI, 33 = LO
    kPgxpRegHi = 32,
    kPgxpRegLo = 33,
    kPgxpStoreRingSize = 262144,
    kPgxpTriRingSize = 65536,
    kPgxpWordMissRingSize = 8192,
};

typedef struct PgxpStats {
    uint64_t vertex_lookups;
    uint64_t hits_memory;
    uint64_t hits_cache;
    uint64_t partial_shadows;
    uint64_t reject_window;
    uint64_t reject_tolerance;
    uint64_t reject_tolerance_depth;
    uint64_t hits_depth;
    uint64_t screen_pushes;
    uint64_t projection_accepts;
    uint64_t projection_rejects;
    uint64_t tri_precise3;
    uint64_t tri_precise_partial;
    uint64_t tri_precise0;
    uint64_t rect_bypass_triangles;
    uint64_t rect_bypass_native;
    uint64_t nclip_differences;
    uint64_t nclip_culls;
    uint64_t precise_word_loads;
    uint64_t loads_depth;
    uint64_t word_misses;
    uint64_t word_mismatches;
    uint64_t gte_stores;
    uint64_t nclip_precise;
    uint64_t invalidations;
    uint64_t rollbacks;
    uint64_t lossy_rollbacks;
} PgxpStats;

typedef struct PgxpStoreRecord {
    uint64_t sequence;
    int32_t frame;
    int32_t pc;
    uint32_t address;
    uint32_t native;
    uint8_t kind;  // store opcode: 41 half, 43 word, 58 SWC2
    uint8_t source_reg;
    uint8_t source_current;
    uint8_t zero;
    uint16_t source_flags;
    uint16_t dest_flags;
    int32_t dest_x;
    int32_t dest_y;
} PgxpStoreRecord;

typedef struct PgxpTriRecord {
    uint64_t sequence;
    uint32_t checkpoint_open;
    uint32_t bytes;
    uint8_t detail[88];  // the GPU's triangle description (truncated past 88 bytes)
} PgxpTriRecord;

typedef struct PgxpWordMissRecord {
    uint64_t sequence;
    uint32_t address;
    uint32_t native_asked;
    uint32_t native_recorded;
    uint8_t flags;
    uint8_t pad;
    uint16_t reason;
} PgxpWordMissRecord;

typedef struct PGXPMvmva {
    uint32_t matrix;
    uint32_t vector;
    uint32_t translation;
    uint32_t shift;
    int32_t m[9];
    int32_t v[3];
    int64_t t[3];  // translation * 4096
    int32_t mac[3];
    int32_t ir[3];
    uint32_t flag;
    uint32_t lm;
} PGXPMvmva;

typedef struct PgxpProjectiveScope {
    int open;
    int was_enabled;
    int was_cpu_mode;
} PgxpProjectiveScope;

// ---- switches and settings ----
void pgxp_set_enabled(int on);
int pgxp_enabled(void);
int pgxp_active(void);
int pgxp_cpu_mode(void);
int pgxp_projection_tracking(void);
float pgxp_tolerance(void);
int pgxp_position_fallback(void);
int pgxp_preserve_projection(void);
int pgxp_culling(void);
int pgxp_set_cpu_mode(int on);
int pgxp_set_position_fallback(int on);
int pgxp_set_preserve_projection(int on);
int pgxp_set_culling(int on);
void pgxp_set_tolerance(float tolerance);
void pgxp_set_projection_tracking(int on);
void pgxp_invalidate_all(void);
void pgxp_suppress_begin(void);
void pgxp_suppress_end(void);
void pgxp_mod_request(int on, int cpu, int cull);
int pgxp_mod_requested(int* cpu, int* cull);
int pgxp_mod_request_take(int* cpu, int* cull);
int pgxp_projective_scope_begin(PgxpProjectiveScope* scope);
void pgxp_projective_scope_end(PgxpProjectiveScope* scope);

// ---- GPU statistics ----
void pgxp_note_triangle(int precise_vertices);
void pgxp_note_triangle_detail(const void* detail, uint32_t bytes);
void pgxp_note_rect_bypass(int drawn_as_triangles);
void pgxp_note_nclip(int differed, int culled);

// ---- checkpoints ----
void pgxp_checkpoint_begin(void);
void pgxp_checkpoint_rollback(void);

// ---- diagnostics and tests ----
void pgxp_get_stats(PgxpStats* out);
uint64_t pgxp_store_ring(const PgxpStoreRecord** ring, uint32_t* capacity);
uint64_t pgxp_tri_ring(const PgxpTriRecord** ring, uint32_t* capacity);
uint64_t pgxp_word_miss_ring(const PgxpWordMissRecord** ring, uint32_t* capacity);
void pgxp_set_trace_sources(const uint32_t* pc, const uint32_t* frame);
int pgxp_debug_shadow(int kind, uint32_t index, int* current, uint32_t* native, uint32_t* flags, int32_t* x,
                      int32_t* y, uint32_t* z);
void pgxp_test_seed_gte_sxy(uint32_t i, int32_t x, int32_t y, uint16_t z, uint32_t native, uint16_t flags);
int pgxp_test_get_gte_sxy(uint32_t i, PGXPValue* out);
uint32_t pgxp_test_generation(void);
void pgxp_test_set_generation(uint32_t generation);
uint32_t pgxp_test_suppress_depth(void);
int pgxp_test_active(void);

#ifdef __cplusplus
}

namespace Quelvaron::GTE {

struct PgxpScalar {
    double value;
    int32_t native;
    uint32_t generation;
};

// Shared with the hooks and query modules.
struct PgxpTables {
    PGXPValue* memory;  // null until the first enable
    PGXPValue scratch[kPgxpScratchEntries];
    PGXPValue gpr[kPgxpGprEntries];
    PGXPValue gte_data[32];
    PGXPValue gte_ctrl[32];
    PgxpScalar gpr_scalar[kPgxpGprEntries];
    PgxpScalar data_scalar[32];
    PgxpScalar ctrl_scalar[32];
};

struct PgxpSettings {
    uint32_t generation;
    int enabled;
    int active;
    int cpu_mode;
    int projection_tracking;
    float tolerance;
    int position_fallback;
    int preserve_projection;
    int culling;
};

PgxpTables& pgxp_tables();
const PgxpSettings& pgxp_settings();
PgxpStats& pgxp_stats();

// Shadow of a guest word: RAM, the two mod arenas or the scratchpad; null
// elsewhere or before the memory shadow exists. bit receives its journal bit.
PGXPValue* pgxp_memory_entry(uint32_t address, uint32_t* bit);
// Journals an entry's old contents once per checkpoint.
void pgxp_journal(PGXPValue* entry, uint32_t bit);
bool pgxp_current(const PGXPValue& v);
void pgxp_reconcile(PGXPValue& v, uint32_t native);
PGXPValue pgxp_native_only(uint32_t native);
void pgxp_store_ring_note(uint32_t address, uint32_t native, uint8_t kind, uint8_t source_reg,
                          const PGXPValue* source, const PGXPValue& dest);
void pgxp_word_miss_note(uint32_t address, uint32_t asked, uint32_t recorded, uint8_t flags, uint16_t reason);
uint32_t pgxp_checkpoint_depth();

// Allocation seam shared by the precision modules: tests make it fail.
void* precision_calloc(size_t count, size_t size);
void precision_test_fail_allocations(bool fail);

// Forgets every table and setting as at process start (tests only).
void pgxp_test_reset();

}  // namespace Quelvaron::GTE
#endif
