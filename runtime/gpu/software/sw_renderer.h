// Software rasteriser (the `SW_BACKEND` renderer table): draws every GPU
// primitive on the CPU into VRAM, an optional upscaled buffer and the current
// wide surface. The OpenGL renderer also calls these functions directly to
// keep its CPU copy of VRAM.
#pragma once

#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

// The surface one fill routine draws into, built afresh for every pass.
typedef struct SwRasterTarget {
    uint16_t* pixels;
    uint32_t width;  // also the row stride
    int32_t height;
    int32_t scale;                               // surface pixels per VRAM pixel
    int32_t skip_parity;                         // parity of VRAM rows not drawn, or -1
    int32_t clip_x1, clip_y1, clip_x2, clip_y2;  // inclusive
} SwRasterTarget;

// Backdrop stretch settings shared with the OpenGL renderer.
extern int32_t g_ws_bd_stretch_on;
extern int32_t g_ws_bd_stretch_pct;

// State and settings.
int sw_renderer_init(uint16_t* vram);
int sw_renderer_set_scale(int factor);
int sw_renderer_scale(void);
void sw_renderer_rebind_vram(uint16_t* vram);
uint16_t* sw_renderer_upscaled(int* width, int* height);
int sw_set_texture_filter(int filter);
int sw_texture_filter(void);
void sw_set_semi_transparency(int enabled, int mode);
void sw_set_mask_bits(int set_mask, int check_mask);
void sw_set_texture_window(uint32_t word);
void sw_set_color_modulation(int r, int g, int b, int raw);
int sw_set_precise_triangle(int enable, int32_t x0, int32_t y0, int32_t x1, int32_t y1, int32_t x2,
                            int32_t y2);
int sw_set_perspective_triangle(int enable, float q0, float q1, float q2);
void sw_set_draw_area(int x1, int y1, int x2, int y2);
void sw_get_draw_area(int* x1, int* y1, int* x2, int* y2);
void sw_set_draw_offset(int x, int y);
void sw_set_faithful_authority(int on);
int sw_faithful_authority(void);
int sw_perspective_triangle_count(void);

// Pixel pipeline pieces.
uint16_t texel_fetch(int u, int v, uint16_t texpage, uint16_t clut_x, uint16_t clut_y);
uint16_t texel_fetch_bilinear(float u, float v, uint16_t texpage, uint16_t clut_x, uint16_t clut_y);
void sw_tri_uv_limits(const int32_t xs[3], const int32_t ys[3], const int32_t us[3], const int32_t vs[3]);
void sw_uv_limits(int32_t lim[4]);

// Triangles.
void sw_draw_flat_triangle(int x0, int y0, int x1, int y1, int x2, int y2, uint16_t colour);
void sw_draw_gouraud_triangle(int x0, int y0, uint16_t c0, int x1, int y1, uint16_t c1, int x2, int y2,
                              uint16_t c2);
void sw_draw_textured_triangle(int x0, int y0, int u0, int v0, int x1, int y1, int u1, int v1, int x2, int y2,
                               int u2, int v2, uint16_t clut_x, uint16_t clut_y, uint16_t texpage);
void sw_draw_shaded_textured_triangle(int x0, int y0, int u0, int v0, uint32_t c0, int x1, int y1, int u1,
                                      int v1, uint32_t c1, int x2, int y2, int u2, int v2, uint32_t c2,
                                      uint16_t clut_x, uint16_t clut_y, uint16_t texpage, int raw);

// Rectangles and lines.
void sw_draw_flat_rect(int x, int y, int width, int height, uint16_t colour);
void sw_draw_textured_rect(int x, int y, int width, int height, int u, int v, uint16_t clut_x,
                           uint16_t clut_y, uint16_t texpage);
void sw_draw_textured_rect_scaled(int x, int y, int width, int height, int u0, int v0, int u1, int v1,
                                  uint16_t clut_x, uint16_t clut_y, uint16_t texpage);
void sw_draw_line(int x0, int y0, int x1, int y1, uint16_t colour);
void sw_draw_shaded_line(int x0, int y0, uint16_t c0, int x1, int y1, uint16_t c1);
void sw_wide_emit_tile(int clip_row, int x, int y, int u, int v, uint16_t clut_x, uint16_t clut_y,
                       uint16_t texpage, uint32_t colour24, int semi_on, int semi_mode, int raw);

// Block operations (wrap at 1024 x 512, ignore the draw area).
void sw_fill_rect(int x, int y, int width, int height, uint16_t colour);
void sw_copy_rect(int sx, int sy, int dx, int dy, int width, int height);
void sw_vram_write(int x, int y, uint16_t pixel);
uint16_t sw_vram_read(int x, int y);
void sw_vram_transfer_in(int x, int y, int width, int height, const uint16_t* src);
void sw_vram_transfer_out(int x, int y, int width, int height, uint16_t* dst);

// Display output and wide surfaces.
int sw_render_display(uint32_t* dst, int pitch_bytes, int x, int y, int width, int height);
int sw_render_display_hires(uint32_t* dst, int pitch_bytes, int x, int y, int width, int height);
void sw_wide_configure(int width, int margin);
int sw_wide_set_view(int enabled, int shift, int pad_left, int pad_right);
int sw_wide_set_target(int key);
void sw_wide_disable_target(void);
int sw_wide_clear(int key, int first_row, int rows, uint16_t colour);
void sw_wide_clear_margins(int key, int first_row, int rows, uint16_t colour, int sides);
int sw_render_wide_display(uint32_t* dst, int pitch_bytes, int key, int first_row, int rows);
int sw_wide_dump_full(uint32_t* dst, int capacity, int* width, int* height, int key);
void sw_wide_feedback_rect(int src_key, int sx, int sy, int dx, int dy, int width, int height, int r, int g,
                           int b, int raw, int semi_mode);
int sw_wide_width(void);
// The current wide surface and its key (diagnostics and tests).
uint16_t* sw_wide_current(int* key);

#ifdef __cplusplus
}
#endif
