// Software rectangles and lines: texel stepping with upscaling and
// mirroring, the filter clamp box of rectangles, the backdrop stretch and the
// full-width rule of the wide pass, and the Bresenham line walk.
#include <cstdlib>

#include "runtime/gpu/sw_raster.h"
#include "runtime/gpu/sw_renderer.h"

using namespace swr;

namespace {

int64_t max64(int64_t a, int64_t b) { return a > b ? a : b; }
int64_t min64(int64_t a, int64_t b) { return a < b ? a : b; }

// Columns are clipped once for the whole rectangle, rows are tested one by one. An empty or
// negative size draws nothing.
void fill_flat(const SwRasterTarget& t, int64_t x, int64_t y, int64_t w, int64_t h, uint16_t colour) {
  if (w <= 0 || h <= 0) return;
  // Both bounds are inclusive: with x = -4, w = 10 and a left limit of 0, columns 0 to 5 are
  // filled.
  const int64_t c0 = max64(x, col_lo(t)), c1 = min64(x + w - 1, col_hi(t));
  if (c0 > c1) return;
  const Writer out(t);
  for (int64_t yy = y; yy < y + h; ++yy) {
    if (!row_drawable(t, yy)) continue;
    for (int64_t xx = c0; xx <= c1; ++xx) out.flat(xx, yy, colour);
  }
}

struct TexArgs {
  uint16_t clut_x, clut_y, texpage;
};

// A rectangle whose texels repeat `scale` times in each direction.
void raster_textured_rect(const SwRasterTarget& t, int64_t x, int64_t y, int64_t w, int64_t h, int u, int v,
                          const TexArgs& a) {
  if (w <= 0 || h <= 0) return;
  const Sampler sampler(a.texpage, a.clut_x, a.clut_y);
  const Writer out(t);
  const Modulation mod;
  const bool filter = g_texture_filter != 0;
  const float offset = filter_offset(t.scale);
  const float scale = static_cast<float>(t.scale);
  // k counts columns from the rectangle's own left edge, so clipping skips texels instead of
  // shifting the texture. With x = -5, a left limit of 0 and scale 2, k0 is 5, which starts at
  // step 2, phase 1: the second column of the third texel.
  const int64_t k0 = max64(0, col_lo(t) - x), k1 = min64(w - 1, col_hi(t) - x);
  if (k0 > k1) return;
  for (int64_t i = 0; i < h; ++i) {
    const int64_t yy = y + i;
    if (!row_drawable(t, yy)) continue;
    // Texture rows wrap at 256: v = 250 with i = 12 at scale 2 reads row 0.
    const int tv = static_cast<int>((v + i / t.scale) & 255);
    const float fv = static_cast<float>(v) + static_cast<float>(i) / scale + offset;
    // k / scale stepped: the texel advances every `scale` columns.
    int64_t step = k0 / t.scale, phase = k0 % t.scale;
    for (int64_t k = k0; k <= k1; ++k) {
      uint16_t texel;
      if (filter) {
        texel = texel_fetch_bilinear(static_cast<float>(u) + static_cast<float>(k) / scale + offset, fv, a.texpage,
                                     a.clut_x, a.clut_y);
      } else {
        texel = sampler.at(static_cast<int>((u + step) & 255), tv);
      }
      // A texel of 0 is transparent and leaves the target untouched. The writer receives the
      // unmodulated texel as well as the modulated colour.
      if (texel) out.texel(x + k, yy, texel, mod.apply(texel));
      // Counting the phase spares a division per pixel; step and phase always equal k / scale and
      // k % scale.
      if (++phase == t.scale) {
        phase = 0;
        ++step;
      }
    }
  }
}

// A rectangle onto which the texture rectangle (u0, v0)-(u1, v1) is
// stretched; a reversed corner mirrors.
void raster_textured_rect_scaled(const SwRasterTarget& t, int64_t x, int64_t y, int64_t w, int64_t h, int u0, int v0,
                                 int u1, int v1, const TexArgs& a) {
  if (w <= 0 || h <= 0) return;
  const Sampler sampler(a.texpage, a.clut_x, a.clut_y);
  const Writer out(t);
  const Modulation mod;
  const bool filter = g_texture_filter != 0;
  const float offset = filter_offset(t.scale);
  // The spans are signed; a negative one walks the texture backwards. They are 64-bit so that the
  // products with i and j below do not overflow.
  const int64_t du = int64_t{u1} - u0, dv = int64_t{v1} - v0;
  const int64_t k0 = max64(0, col_lo(t) - x), k1 = min64(w - 1, col_hi(t) - x);
  for (int64_t i = 0; i < h; ++i) {
    const int64_t yy = y + i;
    if (!row_drawable(t, yy)) continue;
    const int tv = static_cast<int>((v0 + (i * dv) / h) & 255);
    const float fv = static_cast<float>(v0) + static_cast<float>(dv) * static_cast<float>(i) / static_cast<float>(h) + offset;
    for (int64_t j = k0; j <= k1; ++j) {
      uint16_t texel;
      if (filter) {
        const float fu =
            static_cast<float>(u0) + static_cast<float>(du) * static_cast<float>(j) / static_cast<float>(w) + offset;
        texel = texel_fetch_bilinear(fu, fv, a.texpage, a.clut_x, a.clut_y);
      } else {
        // Multiplying before dividing keeps the fraction until the end. With u0 = 16, u1 = 0 and w
        // = 16, column 0 reads texel 16 and column 15 reads texel 1, so u1 itself is never
        // sampled.
        texel = sampler.at(static_cast<int>((u0 + (j * du) / w) & 255), tv);
      }
      if (texel) out.texel(x + j, yy, texel, mod.apply(texel));
    }
  }
}

// Filter clamp box of one axis: the far corner is not a texel of the
// rectangle.
void rect_box_axis(int64_t a, int64_t b, int32_t* out_lo, int32_t* out_hi) {
  const int64_t d = b - a;
  int64_t lo = min64(a, b), hi = max64(a, b);
  // Drops the far corner on whichever side it lies: 0 to 16 gives 0..15, the mirrored 16 to 0
  // gives 1..16. Equal corners keep their single texel.
  if (lo < hi) {
    if (d > 0) --hi;
    else if (d < 0) ++lo;
  }
  // The limits are usable after masking only if both ends lie in the same block of 256. For 250 to
  // 260 the ends 250 and 259 would wrap to 250 and 3, low above high, so the box opens to 0..255.
  if ((lo >> 8) == (hi >> 8)) {
    *out_lo = static_cast<int32_t>(lo & 255);
    *out_hi = static_cast<int32_t>(hi & 255);
  } else {
    *out_lo = 0;
    *out_hi = 255;
  }
}

// Stores the limits as low u, low v, high u, high v. The draw functions call it before the first
// pass, and all passes of a primitive share the result. With the filter off the old limits stay.
void rect_box(int64_t u0, int64_t v0, int64_t u1, int64_t v1) {
  if (!g_texture_filter) return;
  rect_box_axis(u0, u1, &g_uv_lim[0], &g_uv_lim[2]);
  rect_box_axis(v0, v1, &g_uv_lim[1], &g_uv_lim[3]);
}

// Wide-pass backdrop stretch of a rectangle's two edges; false when the
// primitive takes the plain wide mapping.
bool stretch_edges(int64_t x, int64_t w, int64_t* left, int64_t* width) {
  // Example: factor 1.5 about centre 160 takes x = 100, w = 50 to edges 70 and 145, a width of 75.
  // The outputs are written only on success, so a caller may preload them with the plain values.
  float factor, centre;
  if (!backdrop_stretch(&factor, &centre)) return false;
  // The edges are rounded, not the width. Two rectangles that share an edge therefore still share
  // it after stretching, without a gap or overlap.
  const int64_t l = round_half_away((static_cast<float>(x) - centre) * factor + centre);
  const int64_t r = round_half_away((static_cast<float>(x + w) - centre) * factor + centre);
  *left = l;
  *width = r - l;
  return true;
}

// A flat rectangle spanning its frame buffer's whole 4:3 picture covers the
// whole drawable width of the wide surface.
bool full_width(const SwRasterTarget& t, int64_t x, int64_t y, int64_t w, int64_t h, uint16_t colour) {
  // Picture width between the two side margins, in unscaled pixels. With g_wide_w = 400 and
  // g_wide_off = 40 it is 320, so the rectangle must start at or before g_wide_cur_base and reach
  // at least 320 pixels past it.
  const int64_t inner = int64_t{g_wide_w} - 2 * int64_t{g_wide_off};
  if (inner <= 0 || x > g_wide_cur_base || x + w - g_wide_cur_base < inner) return false;
  const int64_t s = g_scale;
  // First and last scaled column, both inclusive, after taking off the view padding on each side
  // and limiting to the surface; hence the + 1 in the width passed on.
  const int64_t c0 = max64(0, int64_t{view_pad_left} * s);
  const int64_t c1 = min64(int64_t{g_wide_w} * s - 1, (int64_t{g_wide_w} - view_pad_right) * s - 1);
  fill_flat(t, c0, y * s, c1 - c0 + 1, h * s, colour);
  return true;
}

}  // namespace

// Draws natively, then into the upscaled target and the wide target where these exist. The passes
// are independent, each with its own clipping.
extern "C" void sw_draw_flat_rect(int x, int y, int width, int height, uint16_t colour) {
  fill_flat(native_target(), x, y, width, height, colour);
  const int64_t s = g_scale;
  SwRasterTarget t;
  if (hr_target(&t)) fill_flat(t, int64_t{x} * s, int64_t{y} * s, int64_t{width} * s, int64_t{height} * s, colour);
  if (!wide_target(&t) || int64_t{height} * s <= 0) return;
  if (full_width(t, x, y, width, height, colour)) return;
  int64_t left = x, w = width;
  // The result can be ignored: when no stretch applies, left and w keep the plain values set
  // above.
  stretch_edges(x, width, &left, &w);
  // Stretching happens in unscaled coordinates, then the shift is added, and only then is
  // everything multiplied by the scale.
  fill_flat(t, (left + wide_shift()) * s, int64_t{y} * s, w * s, int64_t{height} * s, colour);
}

extern "C" void sw_draw_textured_rect(int x, int y, int width, int height, int u, int v, uint16_t clut_x,
                                      uint16_t clut_y, uint16_t texpage) {
  const TexArgs a{clut_x, clut_y, texpage};
  rect_box(u, v, int64_t{u} + width, int64_t{v} + height);
  raster_textured_rect(native_target(), x, y, width, height, u, v, a);
  const int64_t s = g_scale;
  SwRasterTarget t;
  if (hr_target(&t)) raster_textured_rect(t, x * s, y * s, width * s, height * s, u, v, a);
  if (!wide_target(&t)) return;
  int64_t left, w;
  // A stretched rectangle no longer shows each texel for a whole number of columns, so it goes
  // through the corner-based routine. The corners u + width and v + height describe the same
  // texels: 16 texels stretched to 24 columns at scale 1 read u + 15 in column 23.
  if (stretch_edges(x, width, &left, &w)) {
    raster_textured_rect_scaled(t, (left + wide_shift()) * s, y * s, w * s, height * s, u, v, u + width, v + height,
                                a);
    return;
  }
  raster_textured_rect(t, (x + wide_shift()) * s, y * s, width * s, height * s, u, v, a);
}

extern "C" void sw_draw_textured_rect_scaled(int x, int y, int width, int height, int u0, int v0, int u1, int v1,
                                             uint16_t clut_x, uint16_t clut_y, uint16_t texpage) {
  // Leaves before rect_box, so an empty rectangle does not disturb the filter limits.
  if (width <= 0 || height <= 0) return;
  const TexArgs a{clut_x, clut_y, texpage};
  rect_box(u0, v0, u1, v1);
  raster_textured_rect_scaled(native_target(), x, y, width, height, u0, v0, u1, v1, a);
  const int64_t s = g_scale;
  SwRasterTarget t;
  if (hr_target(&t)) raster_textured_rect_scaled(t, x * s, y * s, width * s, height * s, u0, v0, u1, v1, a);
  if (!wide_target(&t)) return;
  int64_t left = x, w = width;
  stretch_edges(x, width, &left, &w);
  raster_textured_rect_scaled(t, (left + wide_shift()) * s, y * s, w * s, height * s, u0, v0, u1, v1, a);
}

namespace {

// One line point in every pass: a pixel natively, an s x s block upscaled.
struct LinePasses {
  SwRasterTarget native, hr, wide;
  // These flags must be declared after the targets. Members are initialised in declaration order,
  // and hr_target and wide_target fill hr and wide while the flags are being initialised.
  bool has_hr, has_wide;
  int64_t shift;

  LinePasses() : native(native_target()), hr(), wide(), has_hr(hr_target(&hr)), has_wide(wide_target(&wide)),
                 shift(wide_shift()) {}

  // Takes unscaled coordinates: x = 10 at scale 4 covers columns 40 to 43. Each small pixel is
  // tested by itself, since a clip edge may cut through the block.
  static void block(const SwRasterTarget& t, int64_t x, int64_t y, uint16_t colour) {
    const int64_t s = t.scale;
    const Writer out(t);
    for (int64_t i = 0; i < s; ++i)
      for (int64_t j = 0; j < s; ++j)
        if (pixel_ok(t, x * s + j, y * s + i)) out.flat(x * s + j, y * s + i, colour);
  }

  void plot(int64_t x, int64_t y, uint16_t colour) const {
    if (pixel_ok(native, x, y)) Writer(native).flat(x, y, colour);
    if (has_hr) block(hr, x, y, colour);
    if (has_wide) block(wide, x + shift, y, colour);
  }
};

template <class ColourAt>
void walk_line(int64_t x0, int64_t y0, int64_t x1, int64_t y1, ColourAt&& colour_at) {
  // The targets are looked up once per line rather than once per point.
  const LinePasses passes;
  const int64_t dx = std::llabs(x1 - x0), dy = -std::llabs(y1 - y0);
  const int64_t sx = x1 > x0 ? 1 : -1, sy = y1 > y0 ? 1 : -1;
  // The error term joins both axes, with dy kept negative. From (0,0) to (4,2) it starts at 2 and
  // the walk visits (0,0), (1,1), (2,1), (3,2), (4,2).
  int64_t err = dx + dy;
  int64_t x = x0, y = y0;
  // Plotting comes before the end test, so both end points are drawn and a line of zero length
  // still gives one pixel. k is the number of steps taken so far.
  for (int64_t k = 0;; ++k) {
    passes.plot(x, y, colour_at(k));
    if (x == x1 && y == y1) break;
    // Both tests must use the error from before this step; reading it again after the x update
    // would change which steps go diagonally.
    const int64_t e2 = 2 * err;
    if (e2 >= dy) {
      err += dy;
      x += sx;
    }
    if (e2 <= dx) {
      err += dx;
      y += sy;
    }
  }
}

}  // namespace

extern "C" void sw_draw_line(int x0, int y0, int x1, int y1, uint16_t colour) {
  walk_line(x0, y0, x1, y1, [colour](int64_t) { return colour; });
}

extern "C" void sw_draw_shaded_line(int x0, int y0, uint16_t c0, int x1, int y1, uint16_t c1) {
  const int64_t dx = std::llabs(int64_t{x1} - x0), dy = std::llabs(int64_t{y1} - y0);
  // The walk takes one step per pixel of the longer axis, so k runs from 0 to n and the last pixel
  // gets exactly c1. A single point would make n zero, hence the minimum of 1 for the divisions.
  int64_t n = dx > dy ? dx : dy;
  if (n < 1) n = 1;
  const int64_t r0 = c0 & 31, g0 = (c0 >> 5) & 31, b0 = (c0 >> 10) & 31;
  const int64_t dr = (c1 & 31) - r0, dg = ((c1 >> 5) & 31) - g0, db = ((c1 >> 10) & 31) - b0;
  walk_line(x0, y0, x1, y1, [&](int64_t k) {
    // Since k never passes n, each channel stays between its two end values and cannot spill into
    // its neighbour. From red 0 to 31 over n = 4 the steps are 0, 7, 15, 23, 31.
    return static_cast<uint16_t>((r0 + k * dr / n) | ((g0 + k * dg / n) << 5) | ((b0 + k * db / n) << 10));
  });
}

// Draws one 16 x 16 tile into the wide surface alone and does nothing when there is none. The
// modulation, raw and blending globals are overwritten and keep these values after the call.
extern "C" void sw_wide_emit_tile(int clip_row, int x, int y, int u, int v, uint16_t clut_x, uint16_t clut_y,
                                  uint16_t texpage, uint32_t colour24, int semi_on, int semi_mode, int raw) {
  if (!g_wide_cur) return;
  // Each 8-bit component is cut to 5 bits, lowest byte first: 0x80 becomes 16.
  g_mod_r = static_cast<uint8_t>((colour24 & 0xFF) >> 3);
  g_mod_g = static_cast<uint8_t>(((colour24 >> 8) & 0xFF) >> 3);
  g_mod_b = static_cast<uint8_t>(((colour24 >> 16) & 0xFF) >> 3);
  g_raw_texture = raw != 0 ? 1 : 0;
  g_semi_trans_enabled = semi_on != 0 ? 1 : 0;
  g_semi_trans_mode = semi_mode & 3;
  SwRasterTarget t;
  wide_target(&t);
  const int32_t s = g_scale;
  // Replaces the clip box, so this must follow wide_target, which fills t. The tile may use the
  // full surface width but only a band of 240 rows: clip_row = 240 at scale 2 allows rows 480 to
  // 959.
  t.clip_x1 = 0;
  t.clip_x2 = g_wide_w * s - 1;
  t.clip_y1 = clip_row * s;
  t.clip_y2 = (clip_row + 240) * s - 1;
  raster_textured_rect(t, (x + wide_shift()) * s, int64_t{y} * s, 16 * s, 16 * s, u, v, TexArgs{clut_x, clut_y, texpage});
}
