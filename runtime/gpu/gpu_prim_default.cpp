/*
 * Turns the packet in gp0_cmd_buf into back-end draw calls, in the order decode, reject, offset,
 * blend set-up and draw. A textured polygon first stores its texture page in g_gpu, since the
 * semi-transparency mode is read back from there when blending is set up. A rectangle carries no
 * page of its own and draws with the one stored last. Quadrilaterals become two triangles that are
 * rejected separately but share one draw-area test and one blend set-up.
 */
#include "runtime/gpu/gpu_prim_default.h"

#include <algorithm>

#include "runtime/gpu/gpu_exec.h"
#include "runtime/gpu/gpu_renderer.h"
#include "runtime/gpu/gpu_state.h"

namespace {

// Bits of the polygon opcode: 3Ch has all three set and is a shaded, textured quadrilateral.
// Rectangles share only the textured bit; their bits 3-4 select the size.
constexpr uint32_t kOpTextured = 0x04;
constexpr uint32_t kOpQuad = 0x08;
constexpr uint32_t kOpGouraud = 0x10;

// Only the first n vertices are filled and the rest stay 0, as do the texture fields of an
// untextured polygon. Palette and page hold for the whole polygon.
struct Polygon {
  int n;
  int xs[4], ys[4];
  int us[4], vs[4];
  uint32_t colours[4];  // 24-bit command colours
  uint16_t clut_x, clut_y, texpage;
};

uint16_t to15(uint32_t colour24) { return gpu_colour15(colour24); }

// Splits the attribute into its fields: 125h gives page x 5, page y 0, semi-transparency 1 and
// colour mode 2.
void store_texpage(uint16_t texpage) {
  g_gpu.texpage_x = texpage & 0xF;
  g_gpu.texpage_y = (texpage >> 4) & 1;
  g_gpu.semi_transparency = (texpage >> 5) & 3;
  g_gpu.texpage_colors = (texpage >> 7) & 3;
}

Polygon decode_polygon(uint32_t op) {
  const uint32_t* buf = g_gpu.gp0_cmd_buf;
  Polygon p{};
  p.n = (op & kOpQuad) ? 4 : 3;
  const bool textured = op & kOpTextured;
  const bool gouraud = op & kOpGouraud;
  // Words from one vertex to the next. Shaded and textured makes 3, so vertex 2 has its colour in
  // word 6, position in word 7 and texture coordinates in word 8. Flat packets have a colour only
  // in word 0, yet base + 1 still finds the position.
  const int stride = (textured ? 2 : 1) + (gouraud ? 1 : 0);
  for (int v = 0; v < p.n; ++v) {
    const int base = v * stride;  // colour word of vertex v (word 0 for vertex 0)
    p.colours[v] = (gouraud ? buf[base] : buf[0]) & 0xFFFFFF;
    parse_vertex(buf[base + 1], &p.xs[v], &p.ys[v]);
    if (textured) {
      const uint32_t uv = buf[base + 2];
      p.us[v] = static_cast<int>(uv & 0xFF);
      p.vs[v] = static_cast<int>((uv >> 8) & 0xFF);
      // The upper half of the texture word means something different per vertex: the palette
      // position in vertex 0, with x in steps of 16, and the texture page in vertex 1.
      if (v == 0) {
        p.clut_x = static_cast<uint16_t>(((uv >> 16) & 0x3F) * 16);
        p.clut_y = static_cast<uint16_t>((uv >> 22) & 0x1FF);
      }
      if (v == 1) p.texpage = static_cast<uint16_t>((uv >> 16) & 0x1FF);
    }
  }
  return p;
}

void draw_triangle(uint32_t op, const Polygon& p, int a, int b, int c) {
  const bool textured = op & kOpTextured;
  const bool gouraud = op & kOpGouraud;
  if (!textured && !gouraud) {
    gr_draw_flat_triangle(p.xs[a], p.ys[a], p.xs[b], p.ys[b], p.xs[c], p.ys[c], to15(p.colours[0]));
  } else if (!textured) {
    gr_draw_gouraud_triangle(p.xs[a], p.ys[a], to15(p.colours[a]), p.xs[b], p.ys[b], to15(p.colours[b]), p.xs[c],
                             p.ys[c], to15(p.colours[c]));
  } else if (!gouraud) {
    gr_draw_textured_triangle(p.xs[a], p.ys[a], p.us[a], p.vs[a], p.xs[b], p.ys[b], p.us[b], p.vs[b], p.xs[c],
                              p.ys[c], p.us[c], p.vs[c], p.clut_x, p.clut_y, p.texpage);
  } else {
    // This call takes 24-bit colours and the raw bit directly, because setup_blend sets the
    // modulation colour for flat textured polygons only.
    gr_draw_shaded_textured_triangle(p.xs[a], p.ys[a], p.us[a], p.vs[a], p.colours[a], p.xs[b], p.ys[b], p.us[b],
                                     p.vs[b], p.colours[b], p.xs[c], p.ys[c], p.us[c], p.vs[c], p.colours[c],
                                     p.clut_x, p.clut_y, p.texpage, static_cast<int>((g_gpu.gp0_cmd_buf[0] >> 24) & 1));
  }
}

// Must follow store_texpage, or a textured polygon would blend with the previous packet's mode.
void setup_blend(uint32_t op) {
  const uint32_t w0 = g_gpu.gp0_cmd_buf[0];
  const int blend = static_cast<int>((w0 >> 25) & 1);
  if ((op & kOpTextured) && !(op & kOpGouraud)) {
    gr_set_color_modulation(static_cast<int>(w0 & 0xFF), static_cast<int>((w0 >> 8) & 0xFF),
                            static_cast<int>((w0 >> 16) & 0xFF), static_cast<int>((w0 >> 24) & 1));
  }
  gr_set_semi_transparency(blend, static_cast<int>(g_gpu.semi_transparency));
}

// Expects vertices with the draw offset already added. The bounds are inclusive, so a
// quadrilateral that only touches an edge is still drawn.
bool quad_outside(const Polygon& p) {
  int left, right;
  draw_area_host_x_bounds(&left, &right);
  const int x_min = std::min({p.xs[0], p.xs[1], p.xs[2], p.xs[3]});
  const int x_max = std::max({p.xs[0], p.xs[1], p.xs[2], p.xs[3]});
  const int y_min = std::min({p.ys[0], p.ys[1], p.ys[2], p.ys[3]});
  const int y_max = std::max({p.ys[0], p.ys[1], p.ys[2], p.ys[3]});
  return x_min > right || x_max < left || y_max < g_gpu.draw_area_top || y_min > g_gpu.draw_area_bottom;
}

void add_offset(Polygon& p) {
  for (int v = 0; v < p.n; ++v) {
    p.xs[v] += g_gpu.draw_offset_x;
    p.ys[v] += g_gpu.draw_offset_y;
  }
}

struct RectSize {
  int w, h;
};

// A variable size is limited to 1023 x 511: the size word 02000400h asks for 1024 x 512 and gets
// 1023 x 511. A size of 0 stays 0.
RectSize rect_size(uint32_t op, uint32_t size_word) {
  switch ((op >> 3) & 3) {
    case 1: return {1, 1};
    case 2: return {8, 8};
    case 3: return {16, 16};
    default: {
      const uint32_t w = size_word & 0xFFFF;
      const uint32_t h = size_word >> 16;
      return {static_cast<int>(w < 1024 ? w : 1023), static_cast<int>(h <= 511 ? h : 511)};
    }
  }
}

bool rect_rejected(uint32_t op, int x, int y, int w, int h) {
  switch ((op >> 3) & 3) {
    case 1: {
      int left, right;
      draw_area_host_x_bounds(&left, &right);
      return x < left || x > right || y < g_gpu.draw_area_top || y > g_gpu.draw_area_bottom;
    }
    case 3: return false;  // the back end clips 16 x 16 sprites itself
    default: return draw_area_out_rect(x, y, w, h) != 0;
  }
}

// Packs the stored fields back into the layout that store_texpage takes apart.
uint16_t current_texpage() {
  return static_cast<uint16_t>((g_gpu.texpage_x & 0xF) | ((g_gpu.texpage_y & 1) << 4) |
                               ((g_gpu.semi_transparency & 3) << 5) | ((g_gpu.texpage_colors & 3) << 7));
}

}  // namespace

void gpu_prim_default_polygon(uint32_t op) {
  Polygon p = decode_polygon(op);
  if (op & kOpTextured) store_texpage(p.texpage);
  // Rejection looks at the packet's own coordinates, before the draw offset goes in.
  const bool reject_a = gpu_triangle_rejected(p.xs, p.ys, 0, 2) != 0;
  if (p.n == 3) {
    if (reject_a) return;
    add_offset(p);
    if (draw_area_out_bbox(p.xs, p.ys)) return;
    setup_blend(op);
    draw_triangle(op, p, 0, 1, 2);
    return;
  }
  const bool reject_b = gpu_triangle_rejected(p.xs, p.ys, 2, 3) != 0;
  if (reject_a && reject_b) return;
  add_offset(p);
  if (quad_outside(p)) return;
  setup_blend(op);
  // A rejected half leaves the other one to be drawn. Both halves share the edge between vertices
  // 1 and 2.
  if (!reject_a) draw_triangle(op, p, 0, 1, 2);
  if (!reject_b) draw_triangle(op, p, 2, 1, 3);
}

void gpu_prim_default_rectangle(uint32_t op) {
  const uint32_t* buf = g_gpu.gp0_cmd_buf;
  const bool textured = op & kOpTextured;
  int x, y;
  parse_vertex(buf[1], &x, &y);
  // In a textured packet the texture word comes before the size word. For the fixed sizes
  // rect_size ignores the word passed here.
  const RectSize size = rect_size(op, textured ? buf[3] : buf[2]);
  x += g_gpu.draw_offset_x;
  y += g_gpu.draw_offset_y;
  if (rect_rejected(op, x, y, size.w, size.h)) return;
  const int blend = static_cast<int>((buf[0] >> 25) & 1);
  if (!textured) {
    gr_set_semi_transparency(blend, static_cast<int>(g_gpu.semi_transparency));
    gr_draw_flat_rect(x, y, size.w, size.h, gpu_colour15(buf[0]));
    return;
  }
  const uint32_t uv = buf[2];
  gr_set_color_modulation(static_cast<int>(buf[0] & 0xFF), static_cast<int>((buf[0] >> 8) & 0xFF),
                          static_cast<int>((buf[0] >> 16) & 0xFF), static_cast<int>((buf[0] >> 24) & 1));
  gr_set_semi_transparency(blend, static_cast<int>(g_gpu.semi_transparency));
  gr_draw_textured_rect(x, y, size.w, size.h, static_cast<int>(uv & 0xFF), static_cast<int>((uv >> 8) & 0xFF),
                        static_cast<uint16_t>(((uv >> 16) & 0x3F) * 16), static_cast<uint16_t>((uv >> 22) & 0x1FF),
                        current_texpage());
}
