/*
 * Maintains precise shadow values beside guest registers and memory words, each stamped with the
 * generation in which it was written. A value counts only while its stamp equals the current
 * generation, so raising one counter drops them all without touching the tables. Suppression turns
 * tracking off for a while and holds back invalidations until its depth returns to zero.
 * Checkpoints copy the register tables whole but journal memory words on first change, and
 * rollback restores both together with the counter. All state sits in one heap block reached
 * through S().
 */
#include "runtime/machine/gte/pgxp.h"

#include <stdlib.h>
#include <string.h>

#include "runtime/include/psx_memory.h"
#include "runtime/machine/gte/pgxp_hooks.h"

extern "C" {
uint32_t g_psx_pgxp_active = 0;
}

namespace Quelvaron::GTE {
namespace {

// One bit per memory word, followed by the scratch words from kScratchBitBase on, so both kinds
// share a bitmap without overlap.
constexpr uint32_t kJournalBits = kPgxpMemoryEntries + kPgxpScratchEntries;
constexpr uint32_t kScratchBitBase = kPgxpMemoryEntries;
constexpr uint32_t kJournalInitialCapacity = 65536;

struct JournalRecord {
    PGXPValue* entry;
    uint32_t bit;
    PGXPValue old;
};

// Saved state of the outermost checkpoint. Once lossy is set, the journal is known to be
// incomplete and rollback must invalidate instead of restoring the generation.
struct Checkpoint {
    uint32_t depth;
    PGXPValue* memory_at_begin;
    PGXPValue gpr[kPgxpGprEntries];
    PGXPValue gte_data[32];
    PGXPValue gte_ctrl[32];
    PgxpScalar gpr_scalar[kPgxpGprEntries];
    PgxpScalar data_scalar[32];
    PgxpScalar ctrl_scalar[32];
    uint32_t generation;
    uint32_t suppress_depth;
    int deferred;
    uint8_t* bitmap;
    JournalRecord* log;
    uint32_t log_size;
    uint32_t log_capacity;
    bool lossy;
};

struct ModRequest {
    int requested;
    int cpu;
    int cull;
};

struct PgxpState {
    PgxpTables tables;
    PgxpSettings settings;
    uint32_t suppress_depth;
    int deferred_invalidation;
    ModRequest mod;
    Checkpoint checkpoint;
    PgxpStats stats;
    PgxpStoreRecord* store_ring;
    uint64_t store_seq;
    PgxpTriRecord tri_ring[kPgxpTriRingSize];
    uint64_t tri_seq;
    PgxpWordMissRecord miss_ring[kPgxpWordMissRingSize];
    uint64_t miss_seq;
    const uint32_t* trace_pc;
    const uint32_t* trace_frame;
};

// The generation starts at 1 because zeroed entries carry 0 and must count as stale.
PgxpSettings initial_settings() {
    PgxpSettings s{};
    s.generation = 1;
    s.tolerance = 0.5f;
    s.position_fallback = 1;
    return s;
}

PgxpState* make_state() {
    auto* st = static_cast<PgxpState*>(calloc(1, sizeof(PgxpState)));
    if (!st) abort();
    st->settings = initial_settings();
    return st;
}

// The block is created on first use and never released; pgxp_test_reset clears it in place.
PgxpState& S() {
    static PgxpState* s = make_state();
    return *s;
}

bool s_fail_allocations = false;

// Must follow each change of enabled or suppress_depth, because the exported g_psx_pgxp_active is
// only a copy of the result.
void refresh_active() {
    PgxpState& st = S();
    st.settings.active = st.settings.enabled && st.suppress_depth == 0;
    g_psx_pgxp_active = (uint32_t)st.settings.active;
}

void zero_all_tables() {
    PgxpTables& t = S().tables;
    if (t.memory) memset(t.memory, 0, sizeof(PGXPValue) * kPgxpMemoryEntries);
    memset(t.scratch, 0, sizeof(t.scratch));
    memset(t.gpr, 0, sizeof(t.gpr));
    memset(t.gte_data, 0, sizeof(t.gte_data));
    memset(t.gte_ctrl, 0, sizeof(t.gte_ctrl));
    memset(t.gpr_scalar, 0, sizeof(t.gpr_scalar));
    memset(t.data_scalar, 0, sizeof(t.data_scalar));
    memset(t.ctrl_scalar, 0, sizeof(t.ctrl_scalar));
}

void invalidate_now() {
    PgxpState& st = S();
    st.stats.invalidations++;
    if (++st.settings.generation != 0) return;
    // A wrapped counter would make ancient shadows current again.
    zero_all_tables();
    st.settings.generation = 1;
    // The wipe went past the journal, so an open checkpoint can no longer be restored exactly.
    if (st.checkpoint.depth > 0) st.checkpoint.lossy = true;
}

// Only the memory shadow decides success; without the store ring, store notes are simply dropped.
// Existing blocks are reused, and switching tracking off does not free them.
bool allocate_memory_shadow() {
    PgxpState& st = S();
    if (!st.store_ring)
        st.store_ring =
            static_cast<PgxpStoreRecord*>(precision_calloc(kPgxpStoreRingSize, sizeof(PgxpStoreRecord)));
    if (!st.tables.memory)
        st.tables.memory = static_cast<PGXPValue*>(precision_calloc(kPgxpMemoryEntries, sizeof(PGXPValue)));
    return st.tables.memory != nullptr;
}

void save_registers(Checkpoint& c) {
    const PgxpTables& t = S().tables;
    memcpy(c.gpr, t.gpr, sizeof(c.gpr));
    memcpy(c.gte_data, t.gte_data, sizeof(c.gte_data));
    memcpy(c.gte_ctrl, t.gte_ctrl, sizeof(c.gte_ctrl));
    memcpy(c.gpr_scalar, t.gpr_scalar, sizeof(c.gpr_scalar));
    memcpy(c.data_scalar, t.data_scalar, sizeof(c.data_scalar));
    memcpy(c.ctrl_scalar, t.ctrl_scalar, sizeof(c.ctrl_scalar));
}

void restore_registers(const Checkpoint& c) {
    PgxpTables& t = S().tables;
    memcpy(t.gpr, c.gpr, sizeof(c.gpr));
    memcpy(t.gte_data, c.gte_data, sizeof(c.gte_data));
    memcpy(t.gte_ctrl, c.gte_ctrl, sizeof(c.gte_ctrl));
    memcpy(t.gpr_scalar, c.gpr_scalar, sizeof(c.gpr_scalar));
    memcpy(t.data_scalar, c.data_scalar, sizeof(c.data_scalar));
    memcpy(t.ctrl_scalar, c.ctrl_scalar, sizeof(c.ctrl_scalar));
}

// The first growth gives 65536 records, the next 131072. A failed realloc leaves the old log
// usable for rollback.
bool grow_log(Checkpoint& c) {
    uint32_t capacity = c.log_capacity ? c.log_capacity * 2 : kJournalInitialCapacity;
    void* grown = s_fail_allocations ? nullptr : realloc(c.log, sizeof(JournalRecord) * capacity);
    if (!grown) return false;
    c.log = static_cast<JournalRecord*>(grown);
    c.log_capacity = capacity;
    return true;
}

// For kind 0 the index is a guest address; for kinds 1 and 2 it is a register number.
PGXPValue* debug_entry(int kind, uint32_t index) {
    PgxpTables& t = S().tables;
    if (kind == 0) return pgxp_memory_entry(index, nullptr);
    if (kind == 1) return index < kPgxpGprEntries ? &t.gpr[index] : nullptr;
    if (kind == 2) return index < 32 ? &t.gte_data[index] : nullptr;
    return nullptr;
}

}  // namespace

void* precision_calloc(size_t count, size_t size) {
    return s_fail_allocations ? nullptr : calloc(count, size);
}
void precision_test_fail_allocations(bool fail) {
    s_fail_allocations = fail;
}

PgxpTables& pgxp_tables() {
    return S().tables;
}
const PgxpSettings& pgxp_settings() {
    return S().settings;
}
PgxpStats& pgxp_stats() {
    return S().stats;
}
uint32_t pgxp_checkpoint_depth() {
    return S().checkpoint.depth;
}

// Finds the shadow of the word holding a guest address and, if asked, its journal bit. Returns
// null for untracked ranges, and for everything but scratch while the memory shadow is not
// allocated; the bit is then left unwritten.
PGXPValue* pgxp_memory_entry(uint32_t address, uint32_t* bit) {
    PgxpTables& t = S().tables;
    // Drops the segment bits, so 0x80001004 and 0xA0001004 both become 0x1004 and share one entry.
    const uint32_t p = address & 0x1FFFFFFFu;
    uint32_t index;
    if (p >= 0x1F800000u && p < 0x1F800400u) {
        // For example 0x1F800010 gives scratch index 4 and bit kScratchBitBase + 4.
        index = (p >> 2) & 0xFFu;
        if (bit) *bit = kScratchBitBase + index;
        return &t.scratch[index];
    }
    if (!t.memory) return nullptr;
    if (p < 0x00800000u) {
        // The mask folds RAM mirrors together: with a mask of 0x1FFFFF, 0x00200004 lands on index
        // 1, the same as address 4.
        index = (p & g_psx_ram_mask) >> 2;
    } else if (p < 0x01000000u) {
        // 0x00800000 >> 2 is 0x200000, so this range begins just past the highest possible RAM
        // index. It fills another 0x200000 words, which is why the next range starts at 0x400000.
        index = 0x200000u + ((p - 0x00800000u) >> 2);
    } else if (p >= 0x1F000000u && p < 0x1F100000u) {
        index = 0x400000u + ((p - 0x1F000000u) >> 2);
    } else {
        return nullptr;
    }
    if (bit) *bit = index;
    return &t.memory[index];
}

// Call it before changing a memory or scratch entry, with the bit pgxp_memory_entry gave for it.
// Only the first change in a checkpoint is recorded, since rollback needs just the oldest content.
void pgxp_journal(PGXPValue* entry, uint32_t bit) {
    Checkpoint& c = S().checkpoint;
    if (c.depth == 0 || c.lossy || !entry) return;
    // Without a bitmap there is no telling which entries were logged, so the checkpoint is given
    // up as a whole.
    if (!c.bitmap) {
        c.lossy = true;
        return;
    }
    uint8_t& byte = c.bitmap[bit >> 3];
    const uint8_t mask = static_cast<uint8_t>(1u << (bit & 7));
    if (byte & mask) return;
    if (c.log_size == c.log_capacity && !grow_log(c)) {
        c.lossy = true;
        return;
    }
    byte |= mask;
    c.log[c.log_size++] = JournalRecord{entry, bit, *entry};
}

bool pgxp_current(const PGXPValue& v) {
    return v.generation == S().settings.generation;
}

// Drops whatever precision no longer fits the word actually found. X belongs to the low half and Y
// to the high half: if 0x00100020 was recorded and 0x00100021 is found, X, Z and the projection go
// while Y stays valid.
void pgxp_reconcile(PGXPValue& v, uint32_t native) {
    if (native != v.native) v.flags &= ~(kPgxpValidProjection | kPgxpUnclamped);
    if ((v.flags & kPgxpValidX) && ((native ^ v.native) & 0xFFFFu))
        v.flags &= ~(kPgxpValidX | kPgxpValidZ | kPgxpValidProjection | kPgxpFractionX | kPgxpUnclamped);
    if ((v.flags & kPgxpValidY) && ((native ^ v.native) & 0xFFFF0000u))
        v.flags &= ~(kPgxpValidY | kPgxpValidZ | kPgxpFractionY);
    // Has to come last, because the tests above compare against the old word.
    v.native = native;
}

// A current entry without valid flags: the word is known, but no precise coordinates go with it.
PGXPValue pgxp_native_only(uint32_t native) {
    PGXPValue v{};
    v.native = native;
    v.generation = S().settings.generation;
    return v;
}

void pgxp_store_ring_note(uint32_t address, uint32_t native, uint8_t kind, uint8_t source_reg,
                          const PGXPValue* source, const PGXPValue& dest) {
    PgxpState& st = S();
    if (!st.store_ring) return;
    PgxpStoreRecord& r = st.store_ring[st.store_seq % kPgxpStoreRingSize];
    r = PgxpStoreRecord{};
    // Sequences start at 1, so store_seq is both the number of notes taken and the position of the
    // next slot.
    r.sequence = ++st.store_seq;
    r.frame = st.trace_frame ? static_cast<int32_t>(*st.trace_frame) : 0;
    r.pc = st.trace_pc ? static_cast<int32_t>(*st.trace_pc) : 0;
    r.address = address;
    r.native = native;
    r.kind = kind;
    r.source_reg = source_reg;
    r.source_current = source && pgxp_current(*source) ? 1 : 0;
    r.source_flags = source ? source->flags : 0;
    // A stale destination leaves dest_flags at 0, although its coordinates are still copied below.
    if (pgxp_current(dest)) r.dest_flags = dest.flags;
    r.dest_x = dest.x;
    r.dest_y = dest.y;
}

void pgxp_word_miss_note(uint32_t address, uint32_t asked, uint32_t recorded, uint8_t flags,
                         uint16_t reason) {
    PgxpState& st = S();
    PgxpWordMissRecord& r = st.miss_ring[st.miss_seq % kPgxpWordMissRingSize];
    r = PgxpWordMissRecord{++st.miss_seq, address, asked, recorded, flags, 0, reason};
}

void pgxp_test_reset() {
    PgxpState& st = S();
    // The blocks must be freed before the memset wipes the pointers to them.
    free(st.tables.memory);
    free(st.store_ring);
    free(st.checkpoint.bitmap);
    free(st.checkpoint.log);
    memset(&st, 0, sizeof(st));
    st.settings = initial_settings();
    g_psx_pgxp_active = 0;
    s_fail_allocations = false;
}

}  // namespace Quelvaron::GTE

using namespace Quelvaron::GTE;

extern "C" {

void pgxp_set_enabled(int on) {
    PgxpState& st = S();
    on = on ? 1 : 0;
    // If the shadow cannot be allocated, the setting stays as it was.
    if (on && !allocate_memory_shadow()) return;
    if (on == st.settings.enabled) return;
    st.settings.enabled = on;
    // Needed in both directions: guest writes made while tracking is off do not update the
    // shadows, so older values must not become current again.
    pgxp_invalidate_all();
    refresh_active();
}

int pgxp_enabled(void) {
    return S().settings.enabled;
}
int pgxp_active(void) {
    return S().settings.active;
}
int pgxp_cpu_mode(void) {
    return S().settings.cpu_mode;
}
int pgxp_projection_tracking(void) {
    return S().settings.projection_tracking;
}
float pgxp_tolerance(void) {
    return S().settings.tolerance;
}
int pgxp_position_fallback(void) {
    return S().settings.position_fallback;
}
int pgxp_preserve_projection(void) {
    return S().settings.preserve_projection;
}
int pgxp_culling(void) {
    return S().settings.culling;
}
int pgxp_set_cpu_mode(int on) {
    return S().settings.cpu_mode = on ? 1 : 0;
}
int pgxp_set_position_fallback(int on) {
    return S().settings.position_fallback = on ? 1 : 0;
}
int pgxp_set_preserve_projection(int on) {
    return S().settings.preserve_projection = on ? 1 : 0;
}
int pgxp_set_culling(int on) {
    return S().settings.culling = on ? 1 : 0;
}
void pgxp_set_tolerance(float tolerance) {
    S().settings.tolerance = tolerance;
}

void pgxp_set_projection_tracking(int on) {
    on = on ? 1 : 0;
    if (S().settings.projection_tracking == on) return;
    S().settings.projection_tracking = on;
    pgxp_invalidate_all();
}

// While suppressed, any number of requests leave a single flag, and the last pgxp_suppress_end
// carries out one invalidation.
void pgxp_invalidate_all(void) {
    PgxpState& st = S();
    if (st.suppress_depth > 0) {
        st.deferred_invalidation = 1;
        return;
    }
    invalidate_now();
}

void pgxp_suppress_begin(void) {
    S().suppress_depth++;
    refresh_active();
}

void pgxp_suppress_end(void) {
    PgxpState& st = S();
    if (st.suppress_depth == 0) return;
    if (--st.suppress_depth == 0 && st.deferred_invalidation) {
        st.deferred_invalidation = 0;
        invalidate_now();
    }
    // Runs after the deferred invalidation, so tracking resumes only once the old values are
    // stale.
    refresh_active();
}

// The cpu and cull wishes count only along with on: a request of 0, 1, 1 is stored as 0, 0, 0.
void pgxp_mod_request(int on, int cpu, int cull) {
    ModRequest& m = S().mod;
    m.requested = on ? 1 : 0;
    m.cpu = on && cpu ? 1 : 0;
    m.cull = on && cull ? 1 : 0;
}

int pgxp_mod_requested(int* cpu, int* cull) {
    const ModRequest& m = S().mod;
    if (cpu) *cpu = m.cpu;
    if (cull) *cull = m.cull;
    return m.requested;
}

// Reading consumes the request, so a second call returns 0 with both options cleared.
int pgxp_mod_request_take(int* cpu, int* cull) {
    int requested = pgxp_mod_requested(cpu, cull);
    S().mod = ModRequest{};
    return requested;
}

// Forces tracking and CPU mode on and remembers both settings in the scope. The caller must pass a
// scope whose open field is 0. On failure it stays closed, and ending it does nothing.
int pgxp_projective_scope_begin(PgxpProjectiveScope* scope) {
    if (!scope || scope->open) return 0;
    PgxpState& st = S();
    scope->was_enabled = st.settings.enabled;
    scope->was_cpu_mode = st.settings.cpu_mode;
    if (!st.settings.enabled) {
        // pgxp_set_enabled reports no failure, so the allocation is tried here first.
        if (!allocate_memory_shadow()) return 0;
        pgxp_set_enabled(1);
    }
    st.settings.cpu_mode = 1;
    scope->open = 1;
    return 1;
}

void pgxp_projective_scope_end(PgxpProjectiveScope* scope) {
    if (!scope || !scope->open) return;
    S().settings.cpu_mode = scope->was_cpu_mode;
    // Tracking is switched off only if this scope switched it on, so inner scopes leave an outer
    // one running.
    if (!scope->was_enabled) pgxp_set_enabled(0);
    scope->open = 0;
}

void pgxp_note_triangle(int precise_vertices) {
    PgxpStats& s = S().stats;
    if (precise_vertices >= 3)
        s.tri_precise3++;
    else if (precise_vertices > 0)
        s.tri_precise_partial++;
    else
        s.tri_precise0++;
}

void pgxp_note_triangle_detail(const void* detail, uint32_t bytes) {
    PgxpState& st = S();
    PgxpTriRecord& r = st.tri_ring[st.tri_seq % kPgxpTriRingSize];
    r = PgxpTriRecord{};
    r.sequence = ++st.tri_seq;
    r.checkpoint_open = st.checkpoint.depth > 0;
    r.bytes = bytes;
    // Longer details are cut to the record size, while bytes keeps the full length the caller
    // gave.
    if (detail) memcpy(r.detail, detail, bytes < sizeof(r.detail) ? bytes : sizeof(r.detail));
}

void pgxp_note_rect_bypass(int drawn_as_triangles) {
    if (drawn_as_triangles)
        S().stats.rect_bypass_triangles++;
    else
        S().stats.rect_bypass_native++;
}

void pgxp_note_nclip(int differed, int culled) {
    if (differed) S().stats.nclip_differences++;
    if (culled) S().stats.nclip_culls++;
}

// Nested calls only raise the depth; the state saved is that of the outermost begin.
void pgxp_checkpoint_begin(void) {
    PgxpState& st = S();
    Checkpoint& c = st.checkpoint;
    if (c.depth++ > 0) return;
    c.lossy = false;
    // Allocated once and kept. Each rollback leaves it all zero, so it needs no clearing here.
    if (!c.bitmap) c.bitmap = static_cast<uint8_t*>(precision_calloc(kJournalBits / 8, 1));
    if (!c.bitmap) c.lossy = true;
    c.log_size = 0;
    c.memory_at_begin = st.tables.memory;
    save_registers(c);
    c.generation = st.settings.generation;
    c.suppress_depth = st.suppress_depth;
    c.deferred = st.deferred_invalidation;
}

void pgxp_checkpoint_rollback(void) {
    PgxpState& st = S();
    Checkpoint& c = st.checkpoint;
    if (c.depth == 0) return;
    if (--c.depth > 0) return;
    for (uint32_t i = c.log_size; i-- > 0;) {
        const JournalRecord& r = c.log[i];
        *r.entry = r.old;
        c.bitmap[r.bit >> 3] &= static_cast<uint8_t>(~(1u << (r.bit & 7)));
    }
    c.log_size = 0;
    restore_registers(c);
    // Suppression state goes back before the lossy branch, because pgxp_invalidate_all reads the
    // depth and may set the deferred flag, which a later restore would overwrite.
    st.suppress_depth = c.suppress_depth;
    st.deferred_invalidation = c.deferred;
    refresh_active();
    st.stats.rollbacks++;
    if (c.lossy || c.memory_at_begin != st.tables.memory) {
        c.lossy = false;
        st.stats.lossy_rollbacks++;
        // The journal cannot say what changed, so nothing may stay current.
        if (c.bitmap) memset(c.bitmap, 0, kJournalBits / 8);
        pgxp_invalidate_all();
        return;
    }
    // Undoes invalidations made inside the checkpoint. Begun at 7 and raised to 8, the counter
    // returns to 7 and restored entries are current again. This relies on all memory writes being
    // journaled: an entry left stamped 8 would look valid at the next advance.
    st.settings.generation = c.generation;
}

void pgxp_get_stats(PgxpStats* out) {
    if (out) *out = S().stats;
}

// Hands out the live ring, not a copy. With a nonzero capacity and sequence, the newest record is
// at (sequence - 1) % capacity.
uint64_t pgxp_store_ring(const PgxpStoreRecord** ring, uint32_t* capacity) {
    PgxpState& st = S();
    if (ring) *ring = st.store_ring;
    if (capacity) *capacity = st.store_ring ? kPgxpStoreRingSize : 0;
    return st.store_seq;
}

uint64_t pgxp_tri_ring(const PgxpTriRecord** ring, uint32_t* capacity) {
    PgxpState& st = S();
    if (ring) *ring = st.tri_ring;
    if (capacity) *capacity = kPgxpTriRingSize;
    return st.tri_seq;
}

uint64_t pgxp_word_miss_ring(const PgxpWordMissRecord** ring, uint32_t* capacity) {
    PgxpState& st = S();
    if (ring) *ring = st.miss_ring;
    if (capacity) *capacity = kPgxpWordMissRingSize;
    return st.miss_seq;
}

// The pointers are kept and read at each store note, so their targets must outlive tracking; null
// records 0.
void pgxp_set_trace_sources(const uint32_t* pc, const uint32_t* frame) {
    S().trace_pc = pc;
    S().trace_frame = frame;
}

// A stale entry still returns 1 with current set to 0; a return of 0 leaves the outputs untouched.
int pgxp_debug_shadow(int kind, uint32_t index, int* current, uint32_t* native, uint32_t* flags, int32_t* x,
                      int32_t* y, uint32_t* z) {
    const PGXPValue* e = debug_entry(kind, index);
    if (!e) return 0;
    if (current) *current = pgxp_current(*e) ? 1 : 0;
    if (native) *native = e->native;
    if (flags) *flags = e->flags;
    if (x) *x = e->x;
    if (y) *y = e->y;
    if (z) *z = e->z;
    return 1;
}

void pgxp_test_seed_gte_sxy(uint32_t i, int32_t x, int32_t y, uint16_t z, uint32_t native, uint16_t flags) {
    if (i > 3) return;
    PGXPValue v = pgxp_native_only(native);
    v.x = x;
    v.y = y;
    v.z = z;
    v.flags = flags;
    S().tables.gte_data[12 + i] = v;
    // GTE data register 15 mirrors register 14, the newest screen coordinate, so both shadows must
    // agree.
    if (i == 2) S().tables.gte_data[15] = v;
}

int pgxp_test_get_gte_sxy(uint32_t i, PGXPValue* out) {
    if (i > 3 || !out) return 0;
    *out = S().tables.gte_data[12 + i];
    return pgxp_current(*out) ? 1 : 0;
}

uint32_t pgxp_test_generation(void) {
    return S().settings.generation;
}
// Setting 0xFFFFFFFF lets a test reach the wrap with the next invalidation.
void pgxp_test_set_generation(uint32_t generation) {
    S().settings.generation = generation;
}
uint32_t pgxp_test_suppress_depth(void) {
    return S().suppress_depth;
}
int pgxp_test_active(void) {
    return S().settings.active;
}

}  // extern "C"
