/*
 * Keeps one generation number that decides which geometry cache entries count as current, and puts
 * it back when a checkpoint is rolled back. An invalidation advances the number at once, or sets a
 * flag while speculation runs, and the outermost speculative end then advances once. While a
 * checkpoint is open, code that changes the attached cache journals an entry first, so that
 * rollback can restore both the entry and the number. Speculation, checkpoints and the replay
 * sandbox also drive the matching pgxp calls, which keep depths of their own.
 */
#include "runtime/machine/gte/gte_timeline.h"

#include <stdlib.h>
#include <string.h>

#include "runtime/machine/gte/pgxp.h"

namespace Quelvaron::GTE {
namespace {

constexpr uint32_t kLogInitialCapacity = 16384;

struct CacheJournalRecord {
    GeomCacheEntry* entry;
    GeomCacheEntry old;
};

// State of the outermost open checkpoint. The bitmap holds one bit per cache entry already logged;
// bitmap and log stay allocated between checkpoints.
struct CacheCheckpoint {
    uint32_t depth;
    GeomCacheEntry* cache_at_begin;
    uint32_t generation;
    uint32_t speculative_depth;
    int deferred;
    uint8_t* bitmap;
    uint32_t bitmap_entries;
    CacheJournalRecord* log;
    uint32_t log_size;
    uint32_t log_capacity;
    uint32_t log_limit;  // test seam; 0 = none
    // Set when some change could not be logged; rollback then advances the generation instead of
    // restoring it.
    bool lossy;
};

struct TimelineState {
    uint32_t generation = 1;
    uint32_t speculative_depth = 0;
    int speculative_invalidated = 0;
    int sandbox = 0;
    uint32_t caller_ra = 0;
    uint32_t saved_caller_ra = 0;
    GeomCacheEntry* cache = nullptr;
    uint32_t cache_entries = 0;
    void (*listener)() = nullptr;
    CacheCheckpoint checkpoint{};
};

TimelineState s_timeline;

// Doubles the log: 0 to 16384 to 32768 records. On failure the old log stays intact, so records
// already taken can still be restored. With a limit of 16384 the first allocation passes and the
// 16385th distinct entry fails.
bool grow_log(CacheCheckpoint& c) {
    const uint32_t capacity = c.log_capacity ? c.log_capacity * 2 : kLogInitialCapacity;
    if (c.log_limit && capacity > c.log_limit) return false;
    void* grown = realloc(c.log, sizeof(CacheJournalRecord) * capacity);
    if (!grown) return false;
    c.log = static_cast<CacheJournalRecord*>(grown);
    c.log_capacity = capacity;
    return true;
}

void notify_listener() {
    if (s_timeline.listener) s_timeline.listener();
}

// Clearing each bit along with its record leaves the bitmap ready for the next checkpoint, which
// would otherwise take the entry as already logged.
void restore_cache_log(CacheCheckpoint& c) {
    for (uint32_t i = c.log_size; i-- > 0;) {
        CacheJournalRecord& r = c.log[i];
        *r.entry = r.old;
        const uint32_t index = static_cast<uint32_t>(r.entry - s_timeline.cache);
        if (c.bitmap && index < c.bitmap_entries)
            c.bitmap[index >> 3] &= static_cast<uint8_t>(~(1u << (index & 7)));
    }
    c.log_size = 0;
}

}  // namespace

uint32_t geom_generation() {
    return s_timeline.generation;
}
bool speculating() {
    return s_timeline.speculative_depth > 0;
}
bool replay_sandbox_open() {
    return s_timeline.sandbox != 0;
}
uint32_t caller_ra() {
    return s_timeline.caller_ra;
}
void set_caller_ra(uint32_t ra) {
    s_timeline.caller_ra = ra;
}

void generation_advance() {
    if (++s_timeline.generation == 0) {
        // A wrapped counter would make ancient entries valid again.
        if (s_timeline.cache) memset(s_timeline.cache, 0, sizeof(GeomCacheEntry) * s_timeline.cache_entries);
        // Zero is skipped because zero-filled entries carry generation 0 and must never look
        // current.
        s_timeline.generation = 1;
    }
    notify_listener();
}

void timeline_set_advance_listener(void (*listener)()) {
    s_timeline.listener = listener;
}

void timeline_attach_cache(GeomCacheEntry* cache, uint32_t entries) {
    s_timeline.cache = cache;
    s_timeline.cache_entries = entries;
}

// Logs the old content on the first change only; later changes in the same checkpoint find the bit
// set. It has to run before the write, since it copies the entry as it stands.
void timeline_journal_cache_entry(GeomCacheEntry* entry, uint32_t index) {
    CacheCheckpoint& c = s_timeline.checkpoint;
    if (c.depth == 0 || c.lossy) return;
    if (!c.bitmap || c.cache_at_begin != s_timeline.cache || index >= c.bitmap_entries) {
        c.lossy = true;
        return;
    }
    uint8_t& byte = c.bitmap[index >> 3];
    const uint8_t mask = static_cast<uint8_t>(1u << (index & 7));
    if (byte & mask) return;
    if (c.log_size == c.log_capacity && !grow_log(c)) {
        c.lossy = true;
        return;
    }
    // The bit is set only after room in the log is certain, so a set bit means a record exists.
    byte |= mask;
    c.log[c.log_size++] = CacheJournalRecord{entry, *entry};
}

void timeline_test_limit_log(uint32_t capacity) {
    s_timeline.checkpoint.log_limit = capacity;
}
uint32_t timeline_test_checkpoint_depth() {
    return s_timeline.checkpoint.depth;
}

void timeline_test_reset() {
    free(s_timeline.checkpoint.bitmap);
    free(s_timeline.checkpoint.log);
    s_timeline = TimelineState{};
}

}  // namespace Quelvaron::GTE

using namespace Quelvaron::GTE;

extern "C" {

// Several invalidations during speculation collapse into one deferred advance.
void gte_precision_timeline_invalidate(void) {
    pgxp_invalidate_all();
    if (speculating()) {
        s_timeline.speculative_invalidated = 1;
        return;
    }
    generation_advance();
}

void gte_precision_speculative_begin(void) {
    if (s_timeline.speculative_depth++ == 0) s_timeline.speculative_invalidated = 0;
    pgxp_suppress_begin();
}

void gte_precision_speculative_end(void) {
    // An unmatched end returns before pgxp_suppress_end, so it cannot release a suppression held
    // by the replay sandbox.
    if (s_timeline.speculative_depth == 0) return;
    pgxp_suppress_end();
    if (--s_timeline.speculative_depth == 0 && s_timeline.speculative_invalidated) {
        s_timeline.speculative_invalidated = 0;
        generation_advance();
    }
}

void gte_precision_tracking_set(int on) {
    pgxp_set_enabled(on);
}

void gte_precision_invalidate_word(uint32_t) {}

void gte_precision_checkpoint_begin(void) {
    pgxp_checkpoint_begin();
    CacheCheckpoint& c = s_timeline.checkpoint;
    if (c.depth++ > 0) return;
    c.lossy = false;
    if (s_timeline.cache && !c.bitmap) {
        c.bitmap = static_cast<uint8_t*>(precision_calloc((s_timeline.cache_entries + 7) / 8, 1));
        c.bitmap_entries = c.bitmap ? s_timeline.cache_entries : 0;
    }
    c.cache_at_begin = s_timeline.cache;
    c.generation = s_timeline.generation;
    c.log_size = 0;
    c.speculative_depth = s_timeline.speculative_depth;
    c.deferred = s_timeline.speculative_invalidated;
}

// Only the rollback that brings the depth to zero restores anything; inner ones just count down.
void gte_precision_checkpoint_rollback(void) {
    CacheCheckpoint& c = s_timeline.checkpoint;
    if (c.depth > 0 && --c.depth == 0) {
        restore_cache_log(c);
        s_timeline.speculative_depth = c.speculative_depth;
        s_timeline.speculative_invalidated = c.deferred;
        if (c.lossy || c.cache_at_begin != s_timeline.cache) {
            c.lossy = false;
            // Advancing past the current number makes entries from before and from within the
            // checkpoint stale alike.
            generation_advance();
        } else if (s_timeline.generation < c.generation) {
            // The counter wrapped inside the checkpoint: old entries were
            // zero-filled, so move on instead of reviving the old number.
            s_timeline.generation++;
            notify_listener();
        } else {
            s_timeline.generation = c.generation;
        }
    }
    pgxp_checkpoint_rollback();
}

// The sandbox does not nest: a second begin returns 0, and one end closes it.
int gte_replay_side_effects_begin(void) {
    if (s_timeline.sandbox) return 0;
    s_timeline.sandbox = 1;
    s_timeline.saved_caller_ra = s_timeline.caller_ra;
    pgxp_suppress_begin();
    return 1;
}

uint32_t gte_replay_side_effects_end(void) {
    if (!s_timeline.sandbox) return s_timeline.caller_ra;
    pgxp_suppress_end();
    s_timeline.caller_ra = s_timeline.saved_caller_ra;
    s_timeline.sandbox = 0;
    return s_timeline.caller_ra;
}

}  // extern "C"
