// The precision timeline: one generation counter that invalidates every
// precise value at once, nested speculative runs that defer invalidation,
// checkpoints that roll back the geometry-correction cache, and the replay
// sandbox used while native code is compared with the interpreter.
#pragma once

#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

void gte_precision_timeline_invalidate(void);
void gte_precision_speculative_begin(void);
void gte_precision_speculative_end(void);
void gte_precision_tracking_set(int on);
void gte_precision_invalidate_word(uint32_t address);
void gte_precision_checkpoint_begin(void);
void gte_precision_checkpoint_rollback(void);
int gte_replay_side_effects_begin(void);
uint32_t gte_replay_side_effects_end(void);

#ifdef __cplusplus
}

namespace Quelvaron::GTE {

struct GeomCacheEntry {
    int32_t x;  // 16.16 screen numerators
    int32_t y;
    uint32_t generation;
    uint32_t ambiguous;
};
static_assert(sizeof(GeomCacheEntry) == 16, "cache entries are 16 bytes");

uint32_t geom_generation();
bool speculating();
bool replay_sandbox_open();
// Speculation or an open sandbox: no side effects on precise data.
inline bool precision_quiet() {
    return speculating() || replay_sandbox_open();
}

// Advances the generation; a wrap zero-fills the attached cache.
void generation_advance();
// Told of every advance (wrapped or not) so NCLIP records can lose validity.
void timeline_set_advance_listener(void (*listener)());
void timeline_attach_cache(GeomCacheEntry* cache, uint32_t entries);
// Called before an entry of the attached cache changes.
void timeline_journal_cache_entry(GeomCacheEntry* entry, uint32_t index);
// Guest return address of the code that issued the command (dome sites);
// only the replay sandbox saves and restores it.
uint32_t caller_ra();
void set_caller_ra(uint32_t ra);

// Test access: size limit of the checkpoint log (0 = unlimited).
void timeline_test_limit_log(uint32_t capacity);
uint32_t timeline_test_checkpoint_depth();
void timeline_test_reset();

}  // namespace Quelvaron::GTE
#endif
