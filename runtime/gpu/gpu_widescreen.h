// Widescreen engine facade seen by the GPU core. Until the engine lands it
// answers as mode 0 (off): no tags, a neutral view and a culling margin of 0;
// the census of drawing primitives and the off-screen statistics are kept.
#pragma once

#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

int gpu_ws_mode(void);
int gpu_ws_clear_reveal(void);
int gpu_ws_present_native_43(void);
int psx_ws_prim_is_tagged(void);
int ws_disp_w(void);
int ws_nw_configured_offset(void);
void ws_nw_sync_target(void);
int ws_local_viewport_divider(int x0, int y0, int x1, int y1, uint16_t colour, int semi);
void ws_nw_hud_shift_vertices(int* xs, int count);

// Primitive reshaping hooks of the polygon and sprite paths; in mode 0 they
// leave every coordinate as it is.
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
int ws_auto_ui_transform_rect(int* x, int* y, int* w, int* h);

// Reset bookkeeping (stamps, tag tables, scene hold).
void gpu_ws_reset_bookkeeping(void);
void gpu_ws_clear_tags(void);
void gpu_ws_reset_scene_state(void);

// Executor hooks.
int gpu_ws_view_active(void);
void gpu_ws_exec_view_setup(uint32_t op);
int gpu_ws_packet_wide_x(void);
int gpu_ws_host_x_bounds(int* left, int* right);
int gpu_ws_shared_ui_copy_wanted(uint32_t op);
int gpu_ws_fill_clears_wide(int x);

// Census of drawing primitives.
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
void gpu_ws_census_note(uint32_t op, int x0, int y0, int x_min, int x_max);
uint64_t gpu_ws_census_seq(void);
const WsCensusRecord* gpu_ws_census_records(void);

// Off-screen polygon statistics.
void gpu_ws_note_polygon_x_range(int x_min, int x_max);

// Render-pass checkpoint of the per-frame tables and scene state (one slot).
void gpu_ws_pass_save(void);
void gpu_ws_pass_restore(void);

#ifdef __cplusplus
}
#endif
