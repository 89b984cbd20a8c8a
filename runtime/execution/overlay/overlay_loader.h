// Shard loading and the candidate registry: one candidate per compiled guest
// function of a loaded shard, indexed by exact entry, by 4 KB page and by
// range; validation against guest RAM; the self-modification guard. All of
// it belongs to the emulation thread.
#pragma once

#include <stddef.h>
#include <stdint.h>

#include "runtime/execution/overlay/overlay_cache.h"
#include "runtime/include/cpu_state.h"

#ifdef __cplusplus
extern "C" {
#endif

enum {
    kOverlayCandCap = 32768,
    kOverlayLoadedDllCap = 4096,
    kOverlayRangeLinkCap = 262144,
    kOverlayPairCap = 4096,
};

enum {
    kOverlayCandValid = 0,
    kOverlayCandStale = 1,
    kOverlayCandRejected = 2,
};

typedef void (*OverlayGuestFn)(CPUState* cpu);
typedef void (*OverlayFlushFn)(void);

typedef struct OverlayCandidate {
    uint32_t entry;    // physical
    uint32_t segment;  // 0x00000000, 0x80000000 or 0xA0000000
    OverlayGuestFn function;
    uint32_t start[kOverlayManMaxRanges];  // physical
    uint32_t length[kOverlayManMaxRanges];
    int32_t range_count;
    uint32_t crc;
    uint32_t gen_sum;
    int32_t state;
    int32_t owner;
    uint8_t tier;
    int32_t next;  // next candidate with the same physical entry, -1 at the end
    uint32_t diff_passes;
    uint32_t diverged;
} OverlayCandidate;

// ---- loading ----
// Candidates registered; -1 for an alias of a loaded identical pair; 0 when
// refused. A passed-in module is used instead of opening the file and is
// released on every refusal.
int load_one_dll_impl(const char* path, OverlayModule* module);

// ---- registry queries (native dispatch reads these) ----
int overlay_loader_candidate_count(void);
OverlayCandidate* overlay_loader_candidate(int index);
// First candidate of the exact-entry chain of a physical entry, or -1.
int overlay_loader_exact_first(uint32_t physical);
// Validation at dispatch: 1 when the candidate may run (state 0 afterwards).
int overlay_loader_candidate_validate(int index);
OverlayFlushFn overlay_loader_dll_flush(int owner);
int overlay_loader_dll_count(void);
int overlay_loader_loaded_path_count(void);
int overlay_loader_path_loaded(const char* path);

int range_candidate_matches(int index, uint32_t segment, uint32_t physical);
int overlay_find_by_range(uint32_t segment, uint32_t physical);
int ranges_delay_slots_hashed(const uint32_t* starts, const uint32_t* lengths, int count);
void overlay_loader_active_write_check(uint32_t address, uint32_t size);
int overlay_loader_is_candidate(uint32_t pc);
// CRC of the loaded shard whose ranges hold pc, with *out = 1; 0 and *out = 0
// when no shard holds it.
int psx_overlay_resident_crc_at(uint32_t pc, uint32_t* out);
// Sets the exact-entry bit of a word-aligned physical entry below 8 MB.
void overlay_loader_mark_exact_entry(uint32_t physical);
void overlay_loader_clear_exact_bitmap(void);
void overlay_loader_mark_registered_entries(void);
// Clears the range index and range-search cache (start-up and tests).
void overlay_loader_registry_reset(void);
// Forgets every candidate, loaded path, pair and counter; shards stay mapped.
void overlay_loader_registry_forget_all(void);
// CRC-32 over ranges in RAM; 0 with *inside = 0 when a range leaves RAM.
uint32_t overlay_ranges_crc(const uint32_t* starts, const uint32_t* lengths, int count, int* inside);
uint32_t overlay_ranges_gen_sum(const uint32_t* starts, const uint32_t* lengths, int count);

// ---- diagnostics ----
void overlay_loader_get_load_timing(uint64_t* total_us, uint64_t* max_us, uint64_t* last_us);
void overlay_loader_get_reload_debug(int32_t* valid, uint64_t* selfmod_rejections, int32_t* candidates,
                                     int32_t* dlls, uint32_t* last_crc, uint64_t* rehashes,
                                     uint64_t* rehash_misses, uint32_t* last_crc_again);
void overlay_loader_get_rehash_counts(uint64_t* rehashes, uint64_t* misses);
int32_t overlay_loader_registered_count(void);
uint64_t overlay_loader_gen_fastpath(void);
uint32_t overlay_loader_range_link_count(void);
int overlay_loader_range_index_overflow(void);
uint64_t overlay_loader_candidate_overflow(void);
uint64_t overlay_loader_pair_aliases(void);
uint64_t overlay_loader_invalidations(void);
uint64_t overlay_loader_revalidations(void);
uint64_t overlay_loader_stale_blocks(void);
uint64_t overlay_loader_no_manifest_funcs(void);
uint64_t overlay_loader_selfmod_rejections(void);
void overlay_loader_last_selfmod(uint32_t* pc, uint32_t* address, uint32_t* size);
void overlay_loader_add_candidate_overflow(uint64_t functions);
int overlay_loader_dump_candidates(char* buffer, size_t size);
int overlay_loader_dump_candidates_at(char* buffer, size_t size, uint32_t pc);

// ---- provided by native dispatch (tier hold, witness, running units) ----
// 1 while either holder (replay, netplay) holds the code tier.
int overlay_loader_tier_held(void);
// Counts one admission check (loads, rescans, commits) and, when `blocked`,
// a blocked admission in the tier witness.
void overlay_loader_witness_admission(int blocked);
// 1 when a hold or a load freeze is in force.
int overlay_loader_load_frozen(void);
// Candidate indexes of the native functions now executing, outermost first.
int overlay_loader_active_unit_count(void);
int32_t overlay_loader_active_unit_at(int depth);

#ifdef __cplusplus
}
#endif
