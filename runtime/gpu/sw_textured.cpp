// Software textured triangle fill: texture coordinates (and vertex colours)
// interpolated in 32-bit floats in a fixed order, optional perspective
// weights, nearest or filtered texels, modulation.
#include "runtime/gpu/sw_raster.h"
#include "runtime/gpu/sw_renderer.h"

namespace swr {

namespace {

// Attributes at one end of a row. Products with the perspective weight are
// interpolated instead of u and v when the triangle is perspective-correct.
struct Ends {
  float u, v, r, g, b, uq, vq, q;
};

struct VertexAttr {
  int32_t u, v, r, g, b;
  float uq, vq, q;
};

// The difference is taken in integers and the start added last; t = 0 gives exactly the start, and
// 10 to 20 at t = 0.25 gives 12.5.
float lerp_int(int32_t start, int32_t end, float t) {
  return static_cast<float>(end - start) * t + static_cast<float>(start);
}

float lerp_float(float start, float end, float t) { return (end - start) * t + start; }

Ends edge_ends(const VertexAttr& a, const VertexAttr& b, float t, bool shaded, bool perspective) {
  // Colour and weighted members stay zero unless their flag is set, so span may read them only
  // under the same flags.
  Ends e{lerp_int(a.u, b.u, t), lerp_int(a.v, b.v, t), 0.0f, 0.0f, 0.0f, 0.0f, 0.0f, 0.0f};
  if (shaded) {
    e.r = lerp_int(a.r, b.r, t);
    e.g = lerp_int(a.g, b.g, t);
    e.b = lerp_int(a.b, b.b, t);
  }
  if (perspective) {
    e.uq = lerp_float(a.uq, b.uq, t);
    e.vq = lerp_float(a.vq, b.vq, t);
    e.q = lerp_float(a.q, b.q, t);
  }
  return e;
}

int32_t clamp5f(float v) {
  // Truncation comes first, then the limits: 31.9 gives 31 and -0.5 gives 0. A small overshoot of
  // the interpolation thus stays within five bits.
  const int32_t i = static_cast<int32_t>(v);
  return i < 0 ? 0 : (i > 31 ? 31 : i);
}

struct TriangleFill {
  // Held by reference, so the target must outlive this object.
  const SwRasterTarget& t;
  Writer out;
  Modulation mod;
  Sampler sampler;
  uint16_t texpage, clut_x, clut_y;
  bool shaded, raw, perspective, filter;
  float offset;

  uint16_t texel(float u, float v) const {
    // Filtered coordinates go on unwrapped with their offset, while the nearest path cuts the
    // fraction and wraps at 256.
    if (filter) return texel_fetch_bilinear(u + offset, v + offset, texpage, clut_x, clut_y);
    return sampler.at(static_cast<int32_t>(u) & 255, static_cast<int32_t>(v) & 255);
  }

  // Fills columns from left up to but not including right, so triangles sharing an edge do not
  // both draw it.
  void span(int64_t yy, int64_t left, int64_t right, const Ends& l, const Ends& r) const {
    const int64_t lo = col_lo(t), hi = col_hi(t);
    const int64_t first = left < lo ? lo : left;
    const int64_t end = right > hi + 1 ? hi + 1 : right;
    const float width = static_cast<float>(right - left > 1 ? right - left : 1);
    for (int64_t xx = first; xx < end; ++xx) {
      // Measured from the unclipped left edge, so clipping does not move the texture: a row from
      // -10 to 10 clipped at 0 starts with f = 0.5.
      const float f = static_cast<float>(xx - left) / width;
      float u = f * (r.u - l.u) + l.u;
      float v = f * (r.v - l.v) + l.v;
      if (perspective) {
        // u * q and q run linearly across the row, u does not. Between u = 0, q = 1 and u = 100, q
        // = 0.5 the middle is 25 / 0.75 = 33.3, not 50. When q is almost zero or negative, the
        // plain u and v from above remain.
        const float q = l.q + f * (r.q - l.q);
        if (q > 1e-12f) {
          u = (l.uq + f * (r.uq - l.uq)) / q;
          v = (l.vq + f * (r.vq - l.vq)) / q;
        }
      }
      const uint16_t tx = texel(u, v);
      if (tx == 0) continue;
      uint16_t colour;
      if (raw) {
        // Raw mode removes bit 15 from the colour only; the writer still sees it in tx.
        colour = static_cast<uint16_t>(tx & 0x7FFF);
      } else if (shaded) {
        colour = modulate(tx, clamp5f(f * (r.r - l.r) + l.r), clamp5f(f * (r.g - l.g) + l.g),
                          clamp5f(f * (r.b - l.b) + l.b));
      } else {
        colour = mod.apply(tx);
      }
      out.texel(xx, yy, tx, colour);
    }
  }
};

}  // namespace

// q is read for all three vertices even when perspective is 0, so it must always point to three
// floats.
void raster_textured_triangle(const SwRasterTarget& t, const TexVertex v[3], uint16_t clut_x, uint16_t clut_y,
                              uint16_t texpage, bool shaded, int raw, int perspective, const float q[3]) {
  int64_t x[3], y[3];
  VertexAttr a[3];
  for (int i = 0; i < 3; ++i) {
    x[i] = v[i].x;
    y[i] = v[i].y;
    a[i] = VertexAttr{v[i].u, v[i].v, v[i].r, v[i].g, v[i].b, static_cast<float>(v[i].u) * q[i],
                      static_cast<float>(v[i].v) * q[i], q[i]};
  }
  const TriOrder o = order_by_y(y);
  const int64_t yt = y[o.top], ym = y[o.mid], yb = y[o.bot];
  // Initialised by position; the values must follow the member order of TriangleFill.
  const TriangleFill fill{t,
                          Writer(t),
                          Modulation(),
                          Sampler(texpage, clut_x, clut_y),
                          texpage,
                          clut_x,
                          clut_y,
                          shaded,
                          raw != 0,
                          perspective != 0,
                          g_texture_filter != 0,
                          filter_offset(t.scale)};
  const bool persp = perspective != 0;
  walk_triangle(t, x, y, o, [&](int64_t yy, int64_t xl, int64_t xs, bool upper) {
    if (xl == xs) return;
    // One end of the row lies on the long edge from top to bottom, the other on the upper or lower
    // short edge. With corners at y = 0, 10 and 40, row 20 is at 0.5 of the long edge and at 1/3
    // of the lower one.
    const float tl = static_cast<float>(yy - yt) / static_cast<float>(yb - yt);
    const Ends along = edge_ends(a[o.top], a[o.bot], tl, shaded, persp);
    const Ends across =
        upper ? edge_ends(a[o.top], a[o.mid], static_cast<float>(yy - yt) / static_cast<float>(ym - yt), shaded, persp)
              : edge_ends(a[o.mid], a[o.bot], static_cast<float>(yy - ym) / static_cast<float>(yb - ym), shaded, persp);
    // span needs left <= right, so the positions and their attributes swap together when the short
    // edge is on the left.
    if (xl <= xs) fill.span(yy, xl, xs, along, across);
    else fill.span(yy, xs, xl, across, along);
  });
}

}  // namespace swr
