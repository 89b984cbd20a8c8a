/*
 * Keeps the widescreen settings and statistics that the commands set and query, in plain
 * variables. Many C setters have a getter or a test accessor that reads the same variable, so a
 * test can check either direction. Depth samples, dome slots and census rows are scripted by the
 * test and handed out by the matching C calls. Two calls also change that data: fetching the depth
 * statistics clears them, and switching the dome probe on drops the slots.
 */
#include "tests/fakes/debug/fake_debug_ws.h"

#include "host/video/host_look.h"
#include "runtime/execution/ws_detectors.h"
#include "runtime/gpu/gpu_widescreen.h"
#include "runtime/gpu/gpu_ws_backdrop.h"
#include "runtime/gpu/gpu_ws_bg2d.h"
#include "runtime/gpu/gpu_ws_sites.h"
#include "runtime/gpu/software/sw_renderer.h"
#include "runtime/machine/gte/gte_hooks.h"
#include "runtime/render_gl/gl_dynres.h"

#include <algorithm>
#include <cstdio>
#include <cstring>

namespace {
int s_aspect[2], s_dome[3];
int s_far = 4000, s_sz_min, s_sz_max, s_sz_n, s_sz_far;
uint32_t s_sites[48], s_counts[48];
int32_t s_sizes[48];
int s_slots, s_probe_on;
int s_census_rows, s_census_on;
uint64_t s_census_seq;
// The margin override starts at -1, which keeps the untouched state apart from an override of 0.
int32_t s_native_wide, s_correction, s_margin_override = -1, s_tag_rects, s_bd_margin, s_freshfix;
}  // namespace

int32_t g_ws_bd_stretch_on = 1, g_ws_bd_stretch_pct = 0;
int32_t g_ws_bd_phase_mode = 0, g_ws_bd_phase_thresh = 0;
int g_ws_backdrop_lo = 0x10, g_ws_backdrop_hi = 0x200;
uint32_t g_dbg_mode = 0, g_dbg_lo = 0, g_dbg_hi = 0, g_dbg_clut = 0;
uint32_t g_dbg_match_n = 5, g_dbg_match_tagged = 2;
int32_t g_bdg_applied = 3, g_bdg_prims = 40, g_bdg_cur = 1, g_bdg_base = 320, g_bdg_w = 448, g_bdg_off = 64;

void gpu_ws_backdrop_source_range(uint32_t* lo, uint32_t* hi) {
    *lo = 0x00012340u;
    *hi = 0x00056780u;
}

void fake_ws_aspect(int* num, int* den) {
    *num = s_aspect[0];
    *den = s_aspect[1];
}
void fake_ws_dome(int* on, int* num, int* den) {
    *on = s_dome[0];
    *num = s_dome[1];
    *den = s_dome[2];
}
void fake_ws_note_depth(int sz) {
    // The first sample sets both limits by itself; otherwise the 0 left by a reset would remain
    // the minimum. Samples 500 and 4500 give minimum 500, maximum 4500 and a count of 2.
    s_sz_min = s_sz_n ? std::min(s_sz_min, sz) : sz;
    s_sz_max = s_sz_n ? std::max(s_sz_max, sz) : sz;
    ++s_sz_n;
    // The comparison is strict and uses the threshold in force now: with 4000, a depth of 4000 is
    // not far and 4001 is. A later change of threshold does not recount old samples.
    if (sz > s_far) ++s_sz_far;
}
// The tables have 48 entries, so n must not be larger, and each source array must hold n values.
void fake_ws_set_dome_slots(const uint32_t* sites, const uint32_t* counts, const int32_t* sizes, int n) {
    s_slots = n;
    for (int i = 0; i < n; ++i) {
        s_sites[i] = sites[i];
        s_counts[i] = counts[i];
        s_sizes[i] = sizes[i];
    }
}
void fake_ws_set_census_rows(int rows) {
    s_census_rows = rows;
}
int32_t fake_ws_margin_override(void) {
    return s_margin_override;
}
int32_t fake_ws_hud_tag_rects(void) {
    return s_tag_rects;
}

extern "C" {
void psx_ws_set_native_wide(int32_t on) {
    s_native_wide = on ? 1 : 0;
}
int32_t psx_ws_get_native_wide(void) {
    return s_native_wide;
}
void psx_mod_set_native_wide_projection_correction(int32_t on) {
    s_correction = on ? 1 : 0;
}
int gpu_ws_native_wide_projection_correction(uint64_t* out_count) {
    // The count is above the 32-bit range, so a path that narrows it shows 2705032704 instead. It
    // does not depend on whether the correction is on.
    if (out_count) *out_count = 7000000000ull;
    return s_correction;
}
uint64_t gpu_ws_native_wide_nclip_rescues(void) {
    return 3;
}
uint64_t gl_renderer_wide_triangle_recovery_count(void) {
    return 4;
}
void gte_set_display_aspect(int num, int den) {
    s_aspect[0] = num;
    s_aspect[1] = den;
}
int gte_ws_set_dome_expand(int on, int num, int den) {
    s_dome[0] = on;
    s_dome[1] = num;
    s_dome[2] = den;
    // The ratio is stored unchecked and the result is the requested state, so the call never
    // reports a refusal.
    return on;
}
void gte_ws_set_far_threshold(int value) {
    s_far = value;
}
int gte_ws_get_far_threshold(void) {
    return s_far;
}
void gte_ws_get_sz_stats(int* min, int* max, int* n, int* far) {
    *min = s_sz_min;
    *max = s_sz_max;
    *n = s_sz_n;
    *far = s_sz_far;
    // Reading clears the samples, so a second call without new ones returns four zeros. The far
    // threshold is kept.
    s_sz_min = s_sz_max = s_sz_n = s_sz_far = 0;
}
void gte_dome_probe(int on, int) {
    s_probe_on = on;
    // Switching on starts with no slots, so a test has to script them after this call. Switching
    // off keeps them for the dump.
    if (on) s_slots = 0;
}
int gte_dome_probe_dump(uint32_t* site, uint32_t* count, int32_t* sz, int n) {
    const int used = std::min(n, s_slots);
    for (int i = 0; i < used; ++i) {
        site[i] = s_sites[i];
        count[i] = s_counts[i];
        sz[i] = s_sizes[i];
    }
    // The result is the number of slots held, not copied: with 5 held and room for 2, two are
    // written and 5 is returned.
    return s_slots;
}
void gpu_ws_set_backdrop_margin(int32_t margin) {
    s_bd_margin = margin;
}
int32_t gpu_ws_backdrop_margin(void) {
    return s_bd_margin;
}
void gpu_ws_set_margin_override(int32_t px) {
    s_margin_override = px;
}
void gpu_ws_set_nw_hud_tag_rects(int32_t on) {
    s_tag_rects = on;
}
// The background count of 5000000000 needs 64 bits; cut to 32 it would read 705032704.
void gpu_ws_get_tag_stats(WsTagStats* hud, WsTagStats* background) {
    *hud = WsTagStats{10, 1, 8, 2, 0, 70, 71};
    *background = WsTagStats{5000000000ull, 0, 0, 0, 1, 0, 0};
}
void gpu_ws_get_role_stats(WsRoleStats* a, WsRoleStats* b) {
    *a = WsRoleStats{};
    *b = WsRoleStats{};
}
int gpu_ws_get_aspect_cone_site_debug(uint32_t pc, uint32_t* out) {
    // The segment bits are ignored, so the site matches through any of its mirrors. Another
    // address returns 0 and leaves out untouched.
    if ((pc & 0x1FFFFFFFu) != kFakeConeSite) return 0;
    out[0] = kFakeConeSite | 0x80000000u;
    for (uint64_t i = 0; i < 8; ++i) {
        // Eight 64-bit counters follow the address word, so out needs 17 words. The last is 8 plus
        // 2^32, which on a little-endian host puts 8 in word 15 and 1 in word 16; a reader that
        // drops the high word shows only 8.
        const uint64_t v = i + 1 + (i == 7 ? 0x100000000ull : 0);
        // Each counter starts at an odd word, which need not be aligned for 64 bits, so it is
        // copied as bytes.
        std::memcpy(out + 1 + 2 * i, &v, sizeof v);
    }
    return 1;
}
int psx_ws_ui_groups_json(char* buffer, int size) {
    return std::snprintf(buffer, static_cast<size_t>(size), "\"groups\":[]");
}
int psx_ws_backdrop_ring_json(char* buffer, int size) {
    return std::snprintf(buffer, static_cast<size_t>(size), "\"ring\":[1,2]");
}
void gpu_ws_census_set(int on) {
    s_census_on = on;
    // The number goes up at every switch-on, even if the census is already on, and switching off
    // leaves it alone.
    if (on) ++s_census_seq;
}
uint64_t gpu_ws_census_seq(void) {
    return s_census_seq;
}
int64_t gpu_ws_census_write(uint32_t first_frame, uint32_t, FILE* file) {
    // The heading is written even with no rows, and the returned count leaves it out: 3 rows make
    // 4 lines and return 3.
    std::fputs("frame,src_addr,cam_x,cam_y,x,y,xmin,xmax,base_x,opcode,tagged\n", file);
    // Every row carries the first frame asked for, and the end of the range does not limit the
    // number of rows.
    for (int i = 0; i < s_census_rows; ++i) std::fprintf(file, "%u,0x00000000,0,0,0,0,0,0,0,0x64,0\n", first_frame);
    return s_census_rows;
}
int32_t gpu_ws_qurn_validate(int32_t* differing) {
    *differing = 2;
    return 10;
}
int32_t gpu_ws_qurn_set_freshfix(int32_t on) {
    // Any non-zero value is stored as 1, and that stored value is returned, so a request of 5
    // answers 1.
    s_freshfix = on ? 1 : 0;
    return s_freshfix;
}
int32_t gpu_ws_qurn_freshfix_get(void) {
    return s_freshfix;
}
int32_t gpu_ws_qurn_refill_cols(void) {
    return 12;
}
}  // extern "C"
