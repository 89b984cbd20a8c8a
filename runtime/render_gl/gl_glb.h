// The direct operations of `GL_BACKEND`, shared by its table and by the
// recording table that falls back to them.
#pragma once

#include <cstdint>

extern "C" {
// With C linkage two functions cannot share a name and differ only in parameters, so each variant
// has its own name. Both tables take these functions, so a changed parameter list has to be
// changed in both.
int glb_init(uint16_t* vram);
int glb_set_scale(int n);
int glb_scale(void);
int glb_set_texture_filter(int mode);
int glb_texture_filter(void);
void glb_set_semi_transparency(int enabled, int mode);
void glb_set_mask_bits(int set, int check);
void glb_set_texture_window(uint32_t word);
void glb_set_color_modulation(int r, int g, int b, int raw);
// The draw calls below take whole-pixel integers and no such extra vertex data, so these values
// have to be set before the triangle they belong to.
int glb_set_precise_triangle(int on, int32_t x0, int32_t y0, int32_t x1, int32_t y1, int32_t x2, int32_t y2);
int glb_set_perspective_triangle(int on, float w0, float w1, float w2);
int glb_set_dither(int on);
void glb_set_skip_field(int row);
void glb_fill_rect(int x, int y, int w, int h, uint16_t colour);
void glb_copy_rect(int sx, int sy, int dx, int dy, int w, int h);
// The flat batch reads a 16-bit colour as red in bits 0-4, green in 5-9 and blue in 10-14, so
// 0x001F is full red.
void glb_draw_flat_triangle(int x0, int y0, int x1, int y1, int x2, int y2, uint16_t colour);
void glb_draw_gouraud_triangle(int x0, int y0, uint16_t c0, int x1, int y1, uint16_t c1, int x2, int y2,
                               uint16_t c2);
void glb_draw_textured_triangle(int x0, int y0, int u0, int v0, int x1, int y1, int u1, int v1, int x2, int y2,
                                int u2, int v2, uint16_t clut_x, uint16_t clut_y, uint16_t texpage);
// Brings a 32-bit colour per vertex and its own raw flag. glb_draw_textured_triangle has no colour
// parameter, so any tint for it must come from state set earlier.
void glb_draw_shaded_textured_triangle(int x0, int y0, int u0, int v0, uint32_t c0, int x1, int y1, int u1,
                                       int v1, uint32_t c1, int x2, int y2, int u2, int v2, uint32_t c2,
                                       uint16_t clut_x, uint16_t clut_y, uint16_t texpage, int raw);
void glb_draw_flat_rect(int x, int y, int w, int h, uint16_t colour);
void glb_draw_textured_rect(int x, int y, int w, int h, int u, int v, uint16_t clut_x, uint16_t clut_y,
                            uint16_t texpage);
// Takes texture coordinates for both corners, so the texel span may differ from w and h.
void glb_draw_textured_rect_scaled(int x, int y, int w, int h, int u0, int v0, int u1, int v1, uint16_t clut_x,
                                   uint16_t clut_y, uint16_t texpage);
void glb_draw_line(int x0, int y0, int x1, int y1, uint16_t colour);
void glb_draw_shaded_line(int x0, int y0, uint16_t c0, int x1, int y1, uint16_t c1);
int glb_render_display(uint32_t* dst, int pitch, int x, int y, int w, int h);
int glb_render_display_hires(uint32_t* dst, int pitch, int x, int y, int w, int h);
void glb_vram_write(int x, int y, uint16_t value);
uint16_t glb_vram_read(int x, int y);
void glb_vram_transfer_in(int x, int y, int w, int h, const uint16_t* src);
void glb_vram_transfer_out(int x, int y, int w, int h, uint16_t* dst);
void glb_set_draw_area(int x1, int y1, int x2, int y2);
void glb_get_draw_area(int* x1, int* y1, int* x2, int* y2);
void glb_set_draw_offset(int x, int y);
int glb_set_depth_triangle(int on, float z0, float z1, float z2);
}
