// Widescreen engine: squeeze mode (2D elements compressed by the squeeze
// ratio while the presenter stretches the picture) and native-wide mode
// (wide surfaces that reveal extra columns on both sides). The GPU core
// calls the hooks below while it executes packets; the host, mods and the
// DMA controller use the configuration, tag and linked-list entries.
#pragma once

#include <stdint.h>
#include <stdio.h>

#ifdef __cplusplus
extern "C" {
#endif

typedef struct CPUState CPUState;

// ---- configuration (host and mods) ----
void gpu_ws_configure(int32_t num, int32_t den, uint32_t anchor_addr, int32_t hud_sprt, int32_t mode);
void gpu_ws_get_squeeze(int32_t* xnum, int32_t* xden);
void gpu_ws_set_full_2d(int32_t on);
void gpu_ws_set_auto_ui_in_place(int32_t on);
void gpu_ws_set_auto_ui_proportional(int32_t on);
void gpu_ws_set_auto_ui_squash(int32_t on);
void gpu_ws_set_clear_reveal(int32_t on);
void gpu_ws_set_gte_game_mode(int32_t on);
void gpu_ws_set_nw_hud_corners(int32_t on);
void gpu_ws_set_nw_hud_tag_rects(int32_t on);
void gpu_ws_set_local_viewport_native_wide(int32_t on);
void gpu_ws_set_local_view_only(int32_t on);
void gpu_ws_set_local_view_scope(int32_t on);
int gpu_ws_local_view_only(void);
void gpu_ws_set_nw_textured_edges(int32_t on, int32_t percent);
void gpu_ws_set_nw_left_hud_packet_range(uint32_t lo, uint32_t hi);
int32_t gpu_ws_set_gameplay_state_gate(uint32_t addr, const uint32_t* values, int32_t count);
void gpu_ws_set_local_viewport_state_gate(uint32_t addr, const uint32_t* values, int32_t count);
void psx_mod_set_world_scene_predicate(int (*fn)(void));
void psx_mod_set_retained_scene_predicate(int (*fn)(void));
void gpu_ws_set_native_scene_predicate(int (*fn)(void));
// 1 when a native-scene predicate is installed and asks for native 4:3.
int gpu_ws_native_scene_accepts(void);
void gpu_ws_set_netplay_local_viewport(int32_t on, int32_t slot);
void psx_mod_set_native_wide_projection_correction(int32_t on);
int gpu_ws_native_wide_projection_correction(uint64_t* out_count);
void gpu_ws_note_projection_vertices(uint64_t count);
void psx_mod_set_native_wide_near_clip(void);

// ---- derived values ----
int gpu_ws_mode(void);
int gpu_ws_rects_untouched(void);
int gpu_ws_clear_reveal(void);
int ws_disp_w(void);
int gpu_ws_display_width(void);
int ws_nw_configured_offset(void);
int gpu_ws_configured_x_reveal(void);
int ws_nw_offset(void);
int ws_nw_extra(void);
int ws_nw_present_width(void);
int ws_native_wide_active(void);
int ws_game_mode(void);

// ---- scene decision and evidence ----
int gpu_ws_present_native_43(void);
void gpu_ws_note_polygon_x_range(int x_min, int x_max);
void gpu_ws_note_gouraud_polygon(void);
void psx_ws_note_gte_project(int count);

// ---- tags ----
void psx_ws_sprite_tag(CPUState* cpu);
int ws_tag_screen_packet(uint32_t header, int32_t anchor_x, int32_t total, int32_t kind);
int gpu_ws_tag_screen_prim(uint32_t header, int32_t anchor_x);
int gpu_ws_tag_tiled_strip(uint32_t header, int32_t anchor_x, int32_t total, int32_t tile);
int gpu_ws_tag_stretched_prim(uint32_t header, int32_t lo, int32_t hi, int32_t p, int32_t q);
int gpu_ws_tag_hud_prim(uint32_t header, int32_t side);
int gpu_ws_tag_hud_prim_projected(uint32_t header, int32_t side);
int gpu_ws_tag_black_reveal_rect(uint32_t header);
int gpu_ws_tag_repeat_rect(uint32_t header, int32_t repeat);
int gpu_ws_tag_feedback_rect(uint32_t header);
int gpu_ws_tag_screen_mask_quad(uint32_t header);
int gpu_ws_tag_radial_screen_mask_quad(uint32_t header, float radius);
int gpu_ws_tag_hud_primitive(uint32_t address, int32_t role);
int gpu_ws_tag_world_primitive(uint32_t address, int32_t role);
int psx_ws_prim_is_tagged(void);
// Tags of the executing packet that the native-wide steps consult.
int ws_tag_reveal_clear_hit(void);
int ws_tag_screen_mask_hit(void);
int ws_tag_radial_mask(float* radius);
int ws_tag_repeat_period(void);
int ws_tag_feedback_hit(void);

typedef struct WsTagStats {
    uint64_t tag_calls, tag_rejected, hit, stale, guard_mismatch;
    uint32_t last_tag_frame, last_hit_frame;
} WsTagStats;
typedef WsTagStats WsHudTagStats;
typedef WsTagStats WsBackgroundTagStats;
typedef struct WsRoleStats {
    uint64_t v[6];
} WsRoleStats;
void gpu_ws_get_tag_stats(WsTagStats* hud, WsTagStats* background);
void gpu_ws_get_role_stats(WsRoleStats* a, WsRoleStats* b);

// ---- views, targets and the split-screen local viewport ----
void gpu_ws_set_view_anchor(uint32_t camera_addr, uint32_t min_addr, uint32_t max_addr, uint32_t active_addr);
void gpu_ws_set_view_bounds_override(int32_t on, int32_t min, int32_t max);
void gpu_ws_set_manual_view_anchor(int32_t on, int32_t x);
void ws_view_sample(void);
int ws_display_viewport_draw_target(int* out_key);
int ws_local_viewport_draw_target(int* out_key);
void ws_nw_sync_target(void);
int gpu_ws_netplay_local_viewport_base_x(void);
int gpu_ws_netplay_local_viewport_width(void);
int ws_local_viewport_divider(int x0, int y0, int x1, int y1, uint16_t colour, int flags);
int32_t psx_ws_local_viewport_width(int32_t width);
int gpu_last_frame_vertical_split_screen(void);
void gpu_vertical_split_debug(int* out_active, int* out_left_age, int* out_right_age);

// ---- squeeze-mode HUD ----
int ws_projected_hud_shift(int x);
int ws_ui_anchor_for_bounds(int x, int w, int width);
// items: count records of seven values {band key, x, w, y, h, out anchor,
// out group}.
void ws_ui_group_assign(int32_t* items, int count, int width, int dense, int in_place);

// ---- UI prepass over the ordering table (DMA controller) ----
void gpu_ws_begin_linked_list(void);
void gpu_ws_end_linked_list(void);
void gpu_set_gp0_linked_list_node(uint32_t address, uint32_t count);
void gpu_ws_prepass_linked_list(uint32_t start_address);
void gpu_ws_validate_linked_list_header(uint32_t address, uint32_t header);
void gpu_ws_validate_linked_list_node(uint32_t address, uint32_t count);
// The prepass's item count, read in place: while it is 0 both validations
// above return at once, so a list walk need not call them.
extern const int* const gpu_ws_prepass_items;
void gpu_ws_restore_linked_list_rank(int32_t rank);
int gpu_ws_prepass_item_count(void);
// Rejection counter by its debug name ("too_big", "stale", ...).
uint64_t gpu_ws_prepass_reject(const char* name);
uint64_t gpu_ws_prepass_stale_reason(int reason);
void gpu_ws_prepass_debug(int32_t* dense, int32_t* ot_rank);
int psx_ws_ui_groups_json(char* buffer, int size);

// ---- primitive hooks of the polygon and sprite paths ----
int psx_ws_prim_in_backdrop(void);
int native_wide_projective_draw(void);
void ws_auto_ui_transform_part(int* xs, int* ys);
int ws_nw_radial_mask_transform(int* xs, int* ys);
void ws_screen_transform_quad(int* xs, int* ys);
void ws_auto_ui_transform_quad(int* xs, int* ys);
void ws_nw_backdrop_stretch_quad(int* xs, int* ys);
int ws_axis_aligned_quad(const int* xs, const int* ys);
int ws_sprt_fixed_transform(int* x, int* y, int size, int* height);
int ws_nw_hud_shift(int x, int width);
void ws_nw_hud_shift_vertices(int* xs, int count);
// Copies of a repeated textured rectangle clipped to the wide margins.
typedef struct WsRepeatSegment {
    int32_t x, u_offset, width;
} WsRepeatSegment;
// Segments (at most 128) of a rectangle at x, w wide, repeated every period
// pixels into the margins o wide around [left, left + dw); -1 cancels.
int ws_repeat_segments(int x, int w, int period, int left, int dw, int o, WsRepeatSegment* out);
// Hands a feedback-tagged rectangle that samples an earlier frame buffer to
// the back end's wide surfaces; returns the pieces handed over.
int ws_nw_feedback_rect(int x, int y, int w, int h, int u, int v);
// Draws the copies of the executing repeat-tagged rectangle; returns them.
int ws_repeat_textured_rect_reveal(int x, int y, int w, int h, int u, int v, uint16_t clut_x, uint16_t clut_y,
                                   uint16_t texpage);
int ws_auto_ui_transform_rect(int* x, int* y, int* w, int* h);

// ---- helpers of the rectangle and quadrilateral paths ----
int gpu_ws_squeeze_about(int x, int anchor);
int gpu_ws_squeezed_width(int w);
int gpu_ws_rect_squeeze_on(void);
int gpu_ws_hud_sprt(void);
// Left, centre or right edge of the display by the third holding [x, x + w).
int gpu_ws_anchor_by_thirds(int x, int w);
int gpu_ws_screen_tag(int32_t* anchor_x, int32_t* total, int32_t* kind);
int gpu_ws_tagged_anchor(int* out_x);
int gpu_ws_disp_x(void);
int gpu_ws_wide_target_key(void);

// ---- reset (GPU reset) ----
void gpu_ws_reset_bookkeeping(void);
void gpu_ws_clear_tags(void);
void gpu_ws_reset_scene_state(void);

// ---- executor hooks ----
// 1 while the view set-up, the native-wide backdrop note and the shared HUD
// copy of each packet can only pass: no view anchor (camera or manual), a
// mode other than native-wide and no split-screen local viewport. The
// setters of those three keep it, so a packet reads it instead of asking.
extern int gpu_ws_packet_hooks_quiet;
// A new packet starts executing (per-packet answers are recomputed).
void gpu_ws_packet_begin(void);
int gpu_ws_view_active(void);
void gpu_ws_exec_view_setup(uint32_t op);
int gpu_ws_packet_wide_x(void);
int gpu_ws_host_x_bounds(int* left, int* right);
// 0 when gpu_ws_host_x_bounds leaves the bounds as they are, whatever the
// packet (any mode but native-wide); asking has no effect.
int gpu_ws_host_x_bounds_may_widen(void);
int gpu_ws_shared_ui_copy_wanted(uint32_t op);
void gpu_ws_set_shared_ui_copy(int copy);
int gpu_ws_fill_clears_wide(int x);

// ---- census of drawing primitives ----
extern int ws_census_on;
typedef struct WsCensusRecord {
    uint32_t frame;
    uint32_t key;
    uint16_t scratch_176;
    uint16_t scratch_186;
    int16_t x0, y0;
    int16_t x_min, x_max;
    uint16_t draw_left;
    uint8_t op;
    uint8_t tagged;
} WsCensusRecord;
void gpu_ws_census_set(int on);
void gpu_ws_census_note(uint32_t op, int x0, int y0, int x_min, int x_max);
uint64_t gpu_ws_census_seq(void);
const WsCensusRecord* gpu_ws_census_records(void);
// Rows written, 0 when the ring was never allocated, -1 when the file
// cannot be opened.
int64_t gpu_ws_census_dump(uint32_t first_frame, uint32_t last_frame, const char* path);
// The same rows (after the header) into an open stream; the rows written.
int64_t gpu_ws_census_write(uint32_t first_frame, uint32_t last_frame, FILE* file);

// ---- debug record ----
extern uint32_t g_dbg_match_n;
extern uint32_t g_dbg_match_tagged;
void psx_ws_dbg_gate_frame_snapshot(void);

typedef struct WsAutoUiDebug {
    int32_t configured, in_place, dense, ot_rank;
    uint64_t candidates, transforms;
} WsAutoUiDebug;
void gpu_ws_auto_ui_debug(WsAutoUiDebug* d);

typedef struct WsDebugRecord {
    int32_t configured, active, game_mode, present_native_43;
    int32_t x_margin, activation_margin;
    int32_t squash_num, squash_den;
    int32_t mode, nw_extra;
    int32_t view_anchor, view_left, view_right, view_shift, view_padding[2];
    int64_t cur_frame;
    uint32_t last_tag_frame, last_3d_frame;
    int32_t gte_verts;
    uint32_t last_world3d_frame;
    int32_t ovh_prims;
    uint32_t last_ovh_frame;
    WsAutoUiDebug auto_ui;
    uint64_t cone_calls, cone_identity_43, cone_vanilla_keep, cone_visible_keep, cone_guard_keep,
        cone_hysteresis_keep, cone_outside_reject, cone_queue_reject;
    uint32_t cone_queue_highwater[3];
    uint64_t angle_calls, angle_identity_43;
    uint32_t angle_max_vanilla, angle_max_widened;
    uint32_t bg2d_generations;
    int32_t backdrop_veto, backdrop_needs, backdrop_confirmed;
    uint32_t backdrop_last_positive_frame, backdrop_confirmed_frame;
} WsDebugRecord;
void gpu_ws_get_debug(WsDebugRecord* record);

// Render-pass checkpoint of the per-frame tables and scene state (one slot).
void gpu_ws_pass_save(void);
void gpu_ws_pass_restore(void);

#ifdef __cplusplus
}
#endif
