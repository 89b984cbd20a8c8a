// Draw-distance clamp sites, kept sorted by address for generated code's
// lookups; the host switches the clamp off at each session start.
#include "runtime/gpu/draw_distance.h"

#include <algorithm>
#include <cstddef>
#include <cstdio>

#include "config/game_config.h"
#include "runtime/include/psx_codegen_abi.h"

// Generated code reads a found record through the callback table's view of it.
static_assert(sizeof(DrawDistanceClampSite) == sizeof(PsxCgDrawDistanceSite) &&
                  offsetof(DrawDistanceClampSite, reg) == offsetof(PsxCgDrawDistanceSite, reg) &&
                  offsetof(DrawDistanceClampSite, max) == offsetof(PsxCgDrawDistanceSite, max),
              "draw-distance record as generated code reads it");

namespace {

constexpr int32_t kMaxSites = 256;
// Drops the top three address bits so that mirrored segments compare equal: 0x80012340 and
// 0xA0012340 both become 0x00012340.
constexpr uint32_t kPhysMask = 0x1FFFFFFFu;

DrawDistanceClampSite s_sites[kMaxSites];
int32_t s_site_count = 0;

bool site_cmp(const DrawDistanceClampSite& a, const DrawDistanceClampSite& b) {
    return a.address < b.address;
}

}  // namespace

extern "C" {

int32_t g_psx_draw_distance_clamp = 0;
// Set by the functions below to 1 only while the switch is on and the table holds a site.
int32_t g_psx_draw_distance_clamp_live = 0;

int32_t psx_draw_distance_set_clamp_sites(const DrawDistanceClampSite* sites, int32_t count) {
    // Emptied first, so a null or empty list leaves no sites and a dead clamp.
    s_site_count = 0;
    g_psx_draw_distance_clamp_live = 0;
    if (!sites || count <= 0) return 0;
    if (count > kMaxSites) {
        std::fprintf(stderr, "quelvaron: [[draw_distance.clamp]] lists %d sites; keeping the first %d\n",
                     count, kMaxSites);
        count = kMaxSites;
    }
    for (int32_t i = 0; i < count; ++i) {
        s_sites[i] = sites[i];
        s_sites[i].address &= kPhysMask;
    }
    // Sorting follows the masking because lookups search by masked address. Stability keeps sites
    // with equal addresses in list order, and the lookup lands on the first of them.
    if (count > 1) std::stable_sort(s_sites, s_sites + count, site_cmp);
    s_site_count = count;
    // Replacing the table while the switch is on brings the clamp back without another call.
    g_psx_draw_distance_clamp_live = g_psx_draw_distance_clamp;
    return count;
}

int32_t psx_draw_distance_clamp_site_count(void) {
    return s_site_count;
}

// The result points into the table, so the next table replacement overwrites what it refers to.
const DrawDistanceClampSite* psx_draw_distance_clamp_find(uint32_t pc, uint32_t word) {
    const uint32_t p = pc & kPhysMask;
    const DrawDistanceClampSite* end = s_sites + s_site_count;
    const DrawDistanceClampSite* it =
        std::lower_bound(static_cast<const DrawDistanceClampSite*>(s_sites), end, p,
                         [](const DrawDistanceClampSite& s, uint32_t a) { return s.address < a; });
    // The word must match too, so different code at the same address is not taken for the site.
    return (it != end && it->address == p && it->expected == word) ? it : nullptr;
}

int32_t psx_mod_set_draw_distance_clamp(int32_t on) {
    // The request is remembered even with an empty table and takes effect once sites are stored.
    g_psx_draw_distance_clamp = on != 0;
    g_psx_draw_distance_clamp_live = (on != 0 && s_site_count > 0) ? 1 : 0;
    return s_site_count > 0;
}

int32_t psx_mod_draw_distance_clamp_enabled(void) {
    return g_psx_draw_distance_clamp;
}

}  // extern "C"
