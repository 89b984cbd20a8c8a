// Provisional software back end: its VRAM slots work on the GPU core's array
// (fill, copy, single pixels, transfers, draw area bookkeeping); drawing
// operations are accepted and ignored. Replaced by the software rasteriser.
#include <cstring>

#include "runtime/gpu/gpu_diag.h"
#include "runtime/gpu/gpu_neighbours.h"
#include "runtime/gpu/gpu_renderer.h"

namespace {

// Both sizes must stay powers of two, because pixel wraps coordinates with & (size - 1) instead of
// a modulo.
constexpr int kW = 1024;
constexpr int kH = 512;

// One shared state for the whole back end. The vram pointer is borrowed, stays null until sw_init
// and is never freed here.
struct MinimalSoftware {
  uint16_t* vram;
  int scale;
  int filter;
  int draw_area[4];
  int set_mask;
  int check_mask;
};

MinimalSoftware s_sw = {nullptr, 1, 0, {0, 0, 0, 0}, 0, 0};

// Coordinates wrap on both axes, negative ones included: x = 1030 reads column 6 and y = -1 reads
// row 511. The pointer is not tested, so sw_init has to run before any function that touches
// pixels.
uint16_t& pixel(int x, int y) { return s_sw.vram[(y & (kH - 1)) * kW + (x & (kW - 1))]; }

int sw_init(uint16_t* vram) {
  // Only the address is kept. The array must hold kW * kH halfwords and outlive its use through
  // this back end.
  s_sw.vram = vram;
  return 1;
}
int sw_set_scale(int factor) {
  // Zero and negative factors become 1, so sw_scale cannot report less than 1. The pixel functions
  // do not use the value; sw_render_display writes one output pixel per VRAM pixel at any scale.
  s_sw.scale = factor < 1 ? 1 : factor;
  return 1;
}
int sw_scale() { return s_sw.scale; }
int sw_set_texture_filter(int filter) {
  s_sw.filter = filter;
  return 1;
}
int sw_texture_filter() { return s_sw.filter; }
void sw_set_semi_transparency(int, int) {}
void sw_set_mask_bits(int set_mask, int check_mask) {
  s_sw.set_mask = set_mask;
  s_sw.check_mask = check_mask;
}
void sw_set_texture_window(uint32_t) {}
void sw_set_color_modulation(int, int, int, int) {}
int sw_set_precise_triangle(int, int32_t, int32_t, int32_t, int32_t, int32_t, int32_t) { return 0; }
int sw_set_perspective_triangle(int, float, float, float) { return 0; }

// Block operations wrap at the VRAM edges and ignore the draw area.
void sw_fill_rect(int x, int y, int w, int h, uint16_t colour) {
  // A zero or negative size writes nothing, though the dirty mark is still called with that size.
  for (int r = 0; r < h; ++r)
    for (int c = 0; c < w; ++c) pixel(x + c, y + r) = colour;
  // The rectangle is passed on as received, not wrapped, so x + w may lie beyond kW.
  gpu_vram_dirty_mark_rect(x, y, w, h);
}

void sw_copy_rect(int sx, int sy, int dx, int dy, int w, int h) {
  // Pixels move one at a time, left to right and top to bottom, with no buffer between, so
  // overlapping areas depend on this order: with dx = sx + 1 and dy = sy the first pixel of a row
  // spreads along it.
  for (int r = 0; r < h; ++r)
    for (int c = 0; c < w; ++c) pixel(dx + c, dy + r) = pixel(sx + c, sy + r);
  gpu_vram_dirty_mark_rect(dx, dy, w, h);
}

void sw_draw_flat_triangle(int, int, int, int, int, int, uint16_t) {}
void sw_draw_gouraud_triangle(int, int, uint16_t, int, int, uint16_t, int, int, uint16_t) {}
void sw_draw_textured_triangle(int, int, int, int, int, int, int, int, int, int, int, int, uint16_t, uint16_t,
                               uint16_t) {}
void sw_draw_shaded_textured_triangle(int, int, int, int, uint32_t, int, int, int, int, uint32_t, int, int, int,
                                      int, uint32_t, uint16_t, uint16_t, uint16_t, int) {}
void sw_draw_flat_rect(int, int, int, int, uint16_t) {}
void sw_draw_textured_rect(int, int, int, int, int, int, uint16_t, uint16_t, uint16_t) {}
void sw_draw_textured_rect_scaled(int, int, int, int, int, int, int, int, uint16_t, uint16_t, uint16_t) {}
void sw_draw_line(int, int, int, int, uint16_t) {}
void sw_draw_shaded_line(int, int, uint16_t, int, int, uint16_t) {}

// Converts a VRAM area to 32-bit pixels and gives back w * h. The source wraps like every other
// access through pixel.
int sw_render_display(uint32_t* dst, int pitch_bytes, int vx, int vy, int w, int h) {
  for (int r = 0; r < h; ++r) {
    // The pitch counts bytes, so the row address is formed on a byte pointer; rows of dst may
    // carry padding.
    uint32_t* row = reinterpret_cast<uint32_t*>(reinterpret_cast<uint8_t*>(dst) + r * pitch_bytes);
    for (int c = 0; c < w; ++c) {
      const uint16_t v = pixel(vx + c, vy + r);
      // Repeats the top bits in the low ones, so that 5-bit full scale reaches 8-bit full scale:
      // 31 gives 248 | 7 = 255 and 16 gives 128 | 4 = 132.
      auto ex = [](uint32_t c5) { return (c5 << 3) | (c5 >> 2); };
      // The lowest five bits of the VRAM pixel land in bits 16 to 23 and alpha is forced to 0xFF,
      // so 0x001F becomes 0xFFFF0000. Bit 15 is dropped.
      row[c] = 0xFF000000u | (ex(v & 31) << 16) | (ex((v >> 5) & 31) << 8) | ex((v >> 10) & 31);
    }
  }
  return w * h;
}

void sw_vram_write(int x, int y, uint16_t v) {
  pixel(x, y) = v;
  gpu_vram_dirty_mark_rect(x, y, 1, 1);
}
uint16_t sw_vram_read(int x, int y) { return pixel(x, y); }

void sw_vram_transfer_in(int x, int y, int w, int h, const uint16_t* src) {
  // The source is tightly packed with w halfwords per row; only the VRAM side wraps.
  for (int r = 0; r < h; ++r)
    for (int c = 0; c < w; ++c) pixel(x + c, y + r) = src[r * w + c];
  gpu_vram_dirty_mark_rect(x, y, w, h);
}

// Mirror of sw_vram_transfer_in with the same packed layout. It changes no VRAM, hence no dirty
// mark.
void sw_vram_transfer_out(int x, int y, int w, int h, uint16_t* dst) {
  for (int r = 0; r < h; ++r)
    for (int c = 0; c < w; ++c) dst[r * w + c] = pixel(x + c, y + r);
}

void sw_set_draw_area(int l, int t, int r, int b) {
  s_sw.draw_area[0] = l;
  s_sw.draw_area[1] = t;
  s_sw.draw_area[2] = r;
  s_sw.draw_area[3] = b;
}
// All four pointers are written without a test, so each must be valid. The values come back
// exactly as they were set, with no clamping.
void sw_get_draw_area(int* l, int* t, int* r, int* b) {
  *l = s_sw.draw_area[0];
  *t = s_sw.draw_area[1];
  *r = s_sw.draw_area[2];
  *b = s_sw.draw_area[3];
}
void sw_set_draw_offset(int, int) {}
void sw_wide_configure(int, int) {}
int sw_wide_set_view(int, int, int, int) { return 0; }
int sw_wide_set_target(int) { return 0; }
void sw_wide_disable_target() {}
int sw_wide_clear(int, int, int, uint16_t) { return 0; }
void sw_wide_clear_margins(int, int, int, uint16_t, int) {}
int sw_render_wide_display(uint32_t*, int, int, int, int) { return 0; }
int sw_wide_dump_full(uint32_t*, int, int*, int*, int) { return 0; }
void sw_wide_feedback_rect(int, int, int, int, int, int, int, int, int, int, int, int) {}

}  // namespace

// The entries are matched by position, so their order must follow the members of GpuRenderBackend;
// swapping two slots of the same signature would compile without a warning. sw_render_display
// fills two slots in a row. The extern in the linkage specification also gives this const object
// external linkage, which a plain const at namespace scope lacks.
extern "C" const GpuRenderBackend SW_BACKEND = {
    "software",
    sw_init,
    sw_set_scale,
    sw_scale,
    sw_set_texture_filter,
    sw_texture_filter,
    sw_set_semi_transparency,
    sw_set_mask_bits,
    sw_set_texture_window,
    sw_set_color_modulation,
    sw_set_precise_triangle,
    sw_set_perspective_triangle,
    nullptr,  // set_dither
    nullptr,  // set_skip_field
    sw_fill_rect,
    sw_copy_rect,
    sw_draw_flat_triangle,
    sw_draw_gouraud_triangle,
    sw_draw_textured_triangle,
    sw_draw_shaded_textured_triangle,
    sw_draw_flat_rect,
    sw_draw_textured_rect,
    sw_draw_textured_rect_scaled,
    sw_draw_line,
    sw_draw_shaded_line,
    sw_render_display,
    sw_render_display,
    sw_vram_write,
    sw_vram_read,
    sw_vram_transfer_in,
    sw_vram_transfer_out,
    sw_set_draw_area,
    sw_get_draw_area,
    sw_set_draw_offset,
    sw_wide_configure,
    sw_wide_set_view,
    sw_wide_set_target,
    sw_wide_disable_target,
    sw_wide_clear,
    sw_wide_clear_margins,
    sw_render_wide_display,
    sw_wide_dump_full,
    nullptr,  // set_depth_triangle
    nullptr,  // hd_texture_note
    nullptr,  // vram_upload_open
    sw_wide_feedback_rect,
    nullptr,  // display_mode_changed
};
