// Precise-triangle hints handed to the back end before each triangle: the
// sub-pixel vertex positions the geometry coprocessor kept, native-wide
// recovery of vertices the guest clamped to the screen edge, and the
// switches that decide whether precision tracking runs.
#pragma once

#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

// i0..i2: gp0_cmd_buf indices of the vertex words; xs, ys: the final screen
// coordinates (draw offset included).
void prepare_precise_triangle(int i0, int i1, int i2, const int xs[3], const int ys[3]);
void gpu_texture_correction_set(int on);
int gpu_texture_correction_enabled(void);
int gpu_texture_correction_hits(void);
void gpu_pgxp_rederive_enable(void);
// The native-wide recovery or projective switch changed: re-derive the
// precision-tracking switches.
void gpu_precise_tracking_changed(void);

void gpu_ws_set_precise_nclip(int32_t on);
int gpu_ws_precise_nclip_enabled(void);

void psx_mod_set_render_projective(int32_t on);
int gpu_render_projective_begin(void);
void gpu_render_projective_end(void);
int gpu_render_projective_enabled(void);

// What one precise triangle looked like (diagnostics).
typedef struct GpuPreciseTriangleDetail {
    int32_t x[3], y[3];
    uint32_t words[3];
    int32_t px[3], py[3];
    float w[3];
    uint32_t frame;
    uint32_t key;
    uint8_t op;
} GpuPreciseTriangleDetail;

#ifdef __cplusplus
}
#endif
