// Draw-distance clamp sites: guest instructions at which a title's draw
// distance can be held to a maximum, and the switch a plug-in turns on.
#pragma once

#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

struct DrawDistanceClampSite;

extern int32_t g_psx_draw_distance_clamp;
extern int32_t g_psx_draw_distance_clamp_live;

// Replaces the table (sorted by address); returns the count stored.
int32_t psx_draw_distance_set_clamp_sites(const struct DrawDistanceClampSite* sites, int32_t count);
int32_t psx_draw_distance_clamp_site_count(void);
// The record of the site at pc whose expected word is word, or null.
const struct DrawDistanceClampSite* psx_draw_distance_clamp_find(uint32_t pc, uint32_t word);
// Returns whether any site is stored.
int32_t psx_mod_set_draw_distance_clamp(int32_t on);
int32_t psx_mod_draw_distance_clamp_enabled(void);

#ifdef __cplusplus
}
#endif
