// Geometry correction: the unrounded screen position of every projected
// vertex keyed by its native integer position, and the exact NCLIP sign
// computed again from precise vertices, with per-site statistics.
#pragma once

#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

typedef struct GteNclipSiteRecord {
    uint32_t site;
    uint32_t calls;
    uint32_t disagreements;
    uint32_t without_precise;
    uint32_t last_frame;
} GteNclipSiteRecord;

typedef struct GteNclipFuncRecord {
    uint32_t key;
    uint32_t calls;
    uint32_t disagreements;
    uint32_t clamped;
    uint32_t last_frame;
} GteNclipFuncRecord;

void gte_geometry_correction_set(int on);
int gte_geometry_correction_enabled(void);
uint64_t gte_geometry_correction_hits(void);
void gte_geometry_correction_stats(uint64_t* lookups, uint64_t* hits, uint64_t* unrecorded,
                                   uint64_t* ambiguous);
int gte_geometry_correction_lookup(uint32_t sxy, int32_t xy[2], uint32_t* depth_word);
int gte_geometry_correction_lookup_probe(uint32_t sxy, int32_t xy[2], uint32_t* depth_word);

void gte_precision_store_word(uint32_t address, uint32_t reg);
int gte_precision_load_word(uint32_t address, uint32_t word, int32_t* x, int32_t* y, uint16_t* z);

void gte_nclip_exact_set_enabled(int on);
int gte_nclip_exact_enabled(void);
int gte_nclip_exact_sign(int32_t mac0, uint32_t site);
int gte_nclip_native_wide_sign(int32_t mac0, int* sign);
int gte_nclip_native_wide_previous_sign(int32_t mac0, int* sign);
int gte_nclip_zero_positive(int32_t mac0, uint32_t site);
void gte_nclip_precise_stats(uint64_t* hits, uint64_t* fallbacks, uint64_t* disagreements);
int gte_nclip_func_stats(GteNclipFuncRecord* records, int n);
int gte_nclip_site_stats(GteNclipSiteRecord* records, int n);
uint32_t gte_nclip_dropped(void);
void gte_nclip_stats_reset(void);

#ifdef __cplusplus
}

namespace Quelvaron::GTE {

struct GTEState;

// RTPS/RTPT: remember the numerators of a projected vertex.
void geometry_cache_insert(int sx, int sy, int32_t x, int32_t y);
// NCLIP: precise product, culling override and the last-NCLIP records.
void nclip_precise(GTEState& s, uint32_t h_eff);
// Every command and every register write clears the zero-safe mark.
void nclip_clear_zero_safe();
// Frees the cache and forgets every counter (tests only).
void correction_test_reset();

}  // namespace Quelvaron::GTE
#endif
