// Dispatch layer between the GPU core and the selected renderer back end:
// selection, forwarding, rules for operations a back end leaves out,
// interlaced row skipping and HD texture bookkeeping.
#pragma once

#include <stdint.h>

#include "runtime/gpu/software/sw_source.h"
#include "runtime/include/gpu_backend.h"

#ifdef __cplusplus
extern "C" {
#endif

// The software rasteriser's table.
extern const GpuRenderBackend SW_BACKEND;

// Kind 1 asks for OpenGL and 2 for Vulkan; other values give software. Select before gr_init,
// which starts only the table chosen at that moment.
void gr_set_backend(int kind);
// Returns what is in use after a possible fallback, not what was asked for.
int gr_backend(void);
void gr_refresh_backend(void);
// vram is handed to both the HD texture module and the back end. The return value is the back
// end's own.
int gr_init(uint16_t* vram);
int gr_wide_supported(void);

int gr_set_scale(int factor);
int gr_scale(void);
int gr_set_texture_filter(int filter);
int gr_texture_filter(void);
void gr_set_semi_transparency(int enabled, int mode);
void gr_set_mask_bits(int set_mask, int check_mask);
// The packed value is passed on unchanged and is also recorded for observed texture draws.
void gr_set_texture_window(uint32_t value);
void gr_set_color_modulation(int r, int g, int b, int raw);
int gr_set_precise_triangle(int enable, int32_t x0, int32_t y0, int32_t x1, int32_t y1, int32_t x2,
                            int32_t y2);
// Applies to the next triangle only, so it has to be called again for each one. Returns 0 if the
// back end has no perspective support.
int gr_set_perspective_triangle(int enable, float w0, float w1, float w2);
int gr_set_dither(int enabled);
int gr_set_depth_triangle(int enable, float d0, float d1, float d2);

// Takes VRAM coordinates, not moved by the draw offset. While a field is being skipped, only the
// rows of the other parity are written.
void gr_fill_rect(int x, int y, int width, int height, uint16_t colour);
void gr_copy_rect(int sx, int sy, int dx, int dy, int width, int height);
void gr_draw_flat_triangle(int x0, int y0, int x1, int y1, int x2, int y2, uint16_t colour);
void gr_draw_gouraud_triangle(int x0, int y0, uint16_t c0, int x1, int y1, uint16_t c1, int x2, int y2,
                              uint16_t c2);
void gr_draw_textured_triangle(int x0, int y0, int u0, int v0, int x1, int y1, int u1, int v1, int x2, int y2,
                               int u2, int v2, uint16_t clut_x, uint16_t clut_y, uint16_t texpage);
void gr_draw_shaded_textured_triangle(int x0, int y0, int u0, int v0, uint32_t c0, int x1, int y1, int u1,
                                      int v1, uint32_t c1, int x2, int y2, int u2, int v2, uint32_t c2,
                                      uint16_t clut_x, uint16_t clut_y, uint16_t texpage, int raw);
// Position is before the draw offset. A width or height of zero or less reports no change to HD
// textures.
void gr_draw_flat_rect(int x, int y, int width, int height, uint16_t colour);
void gr_draw_textured_rect(int x, int y, int width, int height, int u, int v, uint16_t clut_x,
                           uint16_t clut_y, uint16_t texpage);
// u1 and v1 are exclusive ends; a value below u0 or v0 mirrors the texture along that axis.
void gr_draw_textured_rect_scaled(int x, int y, int width, int height, int u0, int v0, int u1, int v1,
                                  uint16_t clut_x, uint16_t clut_y, uint16_t texpage);
void gr_draw_line(int x0, int y0, int x1, int y1, uint16_t colour);
void gr_draw_shaded_line(int x0, int y0, uint16_t c0, int x1, int y1, uint16_t c1);

int gr_render_display(uint32_t* dst, int pitch_bytes, int vram_x, int vram_y, int width, int height);
int gr_render_display_hires(uint32_t* dst, int pitch_bytes, int vram_x, int vram_y, int width, int height);
// Makes the VRAM array (gpu_get_vram) hold everything drawn so far, for
// readers of the whole array (states, digests): a renderer that draws on a
// thread of its own publishes its copy, one that queues GPU work waits for it.
void gr_vram_settle(void);
void gr_vram_write(int x, int y, uint16_t pixel);
uint16_t gr_vram_read(int x, int y);
// A complete upload in one call. Use the begin and commit pair below when the pixels arrive over
// time.
void gr_vram_transfer_in(int x, int y, int width, int height, const uint16_t* src);
void gr_vram_transfer_out(int x, int y, int width, int height, uint16_t* dst);
// Pair with gr_vram_upload_commit using the same rectangle; the commit delivers the pixels and
// closes the upload.
void gr_vram_upload_begin(int x, int y, int width, int height);
void gr_vram_upload_commit(int x, int y, int width, int height, const uint16_t* src);
// Changes only the open state of the back end: no pixels are moved and HD textures are not told.
// Any nonzero value counts as open.
void gr_vram_upload_set_open(int open);
void gr_set_draw_area(int left, int top, int right, int bottom);
// Bounds are inclusive, so an area from 0 to 319 is 320 pixels wide.
void gr_get_draw_area(int* left, int* top, int* right, int* bottom);
void gr_set_draw_offset(int x, int y);

void gr_wide_configure(int width, int margin);
// Returns 0 without wide support, as do the other wide calls with a result; gr_wide_supported
// tells whether a wide picture can be rendered at all.
int gr_wide_set_view(int enabled, int shift, int left_pad, int right_pad);
int gr_wide_set_target(int key);
void gr_wide_disable_target(void);
int gr_wide_clear(int key, int first_row, int rows, uint16_t colour);
void gr_wide_clear_margins(int key, int first_row, int rows, uint16_t colour, int sides);
int gr_render_wide_display(uint32_t* dst, int pitch_bytes, int key, int first_row, int rows);
// width and height are outputs and are left as they were if the back end cannot dump.
int gr_wide_dump_full(uint32_t* dst, int capacity, int* width, int* height, int key);
void gr_wide_feedback_rect(int src_key, int sx, int sy, int dx, int dy, int width, int height, int r, int g,
                           int b, int raw, int semi_mode);
void gr_display_mode_changed(void);

// Reference-model draws: only the software back end at native scale has them.
int gr_draw_source_triangle(const int32_t xs[3], const int32_t ys[3], const uint32_t colours[3], int gouraud,
                            int dither, int skip_on, int skip_parity, const SourceTextureParams* texture,
                            uint32_t* out_loads);
// Returns 0 without drawing when the back end or scale does not fit. out_loads must not be null,
// as it is written even then.
int gr_draw_source_block(const SourceBlockRequest* block, uint32_t* out_loads);
void gr_source_texture_control(int kind, uint32_t value);

#ifdef __cplusplus
}
#endif
