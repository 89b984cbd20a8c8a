// Software textured triangle fill: texture coordinates (and vertex colours)
// interpolated in 32-bit floats in a fixed order, optional perspective
// weights, nearest or filtered texels, modulation.
#include "runtime/gpu/software/sw_raster.h"
#include "runtime/gpu/software/sw_renderer.h"

namespace swr {

namespace {

// Attributes at one end of a row. Products with the perspective weight are
// interpolated instead of u and v when the triangle is perspective-correct.
struct Ends {
    float u, v, r, g, b, uq, vq, q;
};

// Attributes of one vertex, the input of edge_ends. The integer members are interpolated straight;
// uq, vq and q are read only by the perspective fills, though raster_textured_triangle sets them
// for every triangle.
struct VertexAttr {
    int32_t u, v, r, g, b;
    float uq, vq, q;
};

// The difference is taken in integers, and the result keeps its fraction: from 10 to 20 at t =
// 0.25 gives 12.5. Truncation waits until finish, so a row's ends are not rounded before the
// pixels are interpolated between them.
inline float lerp_int(int32_t start, int32_t end, float t) {
    return static_cast<float>(end - start) * t + static_cast<float>(start);
}

inline float lerp_float(float start, float end, float t) {
    return (end - start) * t + start;
}

template <bool Shaded, bool Perspective>
Ends edge_ends(const VertexAttr& a, const VertexAttr& b, float t) {
    Ends e{lerp_int(a.u, b.u, t), lerp_int(a.v, b.v, t), 0.0f, 0.0f, 0.0f, 0.0f, 0.0f, 0.0f};
    if constexpr (Shaded) {
        e.r = lerp_int(a.r, b.r, t);
        e.g = lerp_int(a.g, b.g, t);
        e.b = lerp_int(a.b, b.b, t);
    }
    if constexpr (Perspective) {
        e.uq = lerp_float(a.uq, b.uq, t);
        e.vq = lerp_float(a.vq, b.vq, t);
        e.q = lerp_float(a.q, b.q, t);
    }
    return e;
}

typedef float Floats4 __attribute__((vector_size(16)));
typedef int32_t Ints4 __attribute__((vector_size(16)));

// How a texel becomes the pixel's colour: unmodulated, modulated by the
// command colour, or by the interpolated vertex colours.
enum class Shade { kRaw, kCommand, kVertex };

// The fill of one pass, specialised so that the pixel loop carries no
// per-pixel choice of filter, perspective or modulation.
template <Shade S, bool Perspective, bool Filter>
struct TriangleFill {
    Writer out;
    Sampler sampler;
    const uint8_t* mod_r;
    const uint8_t* mod_g;
    const uint8_t* mod_b;
    uint16_t texpage, clut_x, clut_y;
    float offset;
    // First and last writable columns, both inclusive, hence the hi + 1 in span.
    int64_t lo, hi;

    TriangleFill(const SwRasterTarget& target, uint16_t page, uint16_t cx, uint16_t cy)
        : out(target),
          sampler(page, cx, cy),
          mod_r(kModTable.v[g_mod_r]),
          mod_g(kModTable.v[g_mod_g]),
          mod_b(kModTable.v[g_mod_b]),
          texpage(page),
          clut_x(cx),
          clut_y(cy),
          offset(filter_offset(target.scale)),
          lo(col_lo(target)),
          hi(col_hi(target)) {}

    // Fills columns left up to but not including right. Clipping moves only the first and last
    // pixel visited: offsets still count from the unclipped left, so with left = -10 and lo = 0
    // the first pixel takes offset 10 and the texture does not slide at the clip edge.
    void span(int64_t yy, int64_t left, int64_t right, const Ends& l, const Ends& r) const {
        const int64_t first = left < lo ? lo : left;
        const int64_t end = right > hi + 1 ? hi + 1 : right;
        if (first >= end) return;
        // The right end's attributes belong to the excluded column right: a row of width 4 samples
        // at 0, 0.25, 0.5 and 0.75 of the way.
        const float width = static_cast<float>(right - left > 1 ? right - left : 1);
        const Deltas d{r.u - l.u, r.v - l.v,   r.r - l.r,   r.g - l.g,
                       r.b - l.b, r.uq - l.uq, r.vq - l.vq, r.q - l.q};
        uint16_t* row = out.pixels + yy * out.stride;
        uint32_t stored = 0;
        if (end - left <= kMaxLaneOffset) {
            for (int64_t xx = first; xx < end; xx += 4) {
                const Lanes lanes = pixel_lanes(static_cast<int32_t>(xx - left), width, l, d);
                const int n = end - xx < 4 ? static_cast<int>(end - xx) : 4;
                // Lanes past the end are computed but not fetched or stored. The |= calls pixel
                // for each lane even after a pixel was stored, which a short-circuiting || would
                // not.
                for (int k = 0; k < n; ++k) stored |= pixel(row + xx + k, lanes, k);
            }
        } else {
            for (int64_t xx = first; xx < end; ++xx)
                stored |= pixel(row + xx, pixel_lanes_one(xx - left, width, l, d), 0);
        }
        // A row where every pixel was transparent or masked stays unmarked.
        if (stored) out.mark(yy);
    }

    // Differences across the span, right end minus left end.
    struct Deltas {
        float u, v, r, g, b, uq, vq, q;
    };

    // Attributes of four neighbouring pixels: texel coordinates (truncated
    // for nearest, as floats for filtered) and modulation channels.
    struct Lanes {
        Floats4 u, v;
        Ints4 iu, iv, mr, mg, mb;
    };

    // Pixel offsets up to here convert to float from 32 bits exactly as from
    // 64: the four lanes of a step stay within it.
    static constexpr int64_t kMaxLaneOffset = int64_t{1} << 30;

    // Pixels at span offsets i..i+3, lane by lane the same float operations
    // in the same order as for a single pixel.
    Lanes pixel_lanes(int32_t i, float width, const Ends& l, const Deltas& d) const {
        const Ints4 offsets = Ints4{0, 1, 2, 3} + i;
        const Floats4 f = __builtin_convertvector(offsets, Floats4) / width;
        return finish(f, l, d);
    }

    // Copies one fraction into four lanes so that finish serves both paths; the caller reads lane
    // 0 only. The 64-bit offset is what lets this path take rows beyond kMaxLaneOffset.
    Lanes pixel_lanes_one(int64_t i, float width, const Ends& l, const Deltas& d) const {
        const float f = static_cast<float>(i) / width;
        return finish(Floats4{f, f, f, f}, l, d);
    }

    Lanes finish(Floats4 f, const Ends& l, const Deltas& d) const {
        Lanes p{};
        // Plain linear coordinates come first: they are the result without perspective and the
        // fallback where the weight is unusable.
        p.u = f * d.u + l.u;
        p.v = f * d.v + l.v;
        if constexpr (Perspective) {
            // u*q, v*q and q are linear across the row, and their quotient restores u and v. With
            // u from 0 to 100 and q from 1 to 0.5, halfway gives 25 / 0.75 = 33.3 where plain
            // interpolation gives 50.
            const Floats4 q = l.q + f * d.q;
            const Ints4 usable = q > 1e-12f;
            const Floats4 pu = (l.uq + f * d.uq) / q, pv = (l.vq + f * d.vq) / q;
            p.u = usable ? pu : p.u;
            p.v = usable ? pv : p.v;
        }
        if constexpr (!Filter) {
            // Truncated towards zero, then wrapped to 0..255: 260.7 becomes 4, and -1 becomes 255.
            p.iu = __builtin_convertvector(p.u, Ints4) & 255;
            p.iv = __builtin_convertvector(p.v, Ints4) & 255;
        }
        if constexpr (S == Shade::kVertex) {
            p.mr = clamp5(__builtin_convertvector(f * d.r + l.r, Ints4));
            p.mg = clamp5(__builtin_convertvector(f * d.g + l.g, Ints4));
            p.mb = clamp5(__builtin_convertvector(f * d.b + l.b, Ints4));
        }
        return p;
    }

    static Ints4 clamp5(Ints4 i) {
        const Ints4 zero{}, top = zero + 31;
        i = i < zero ? zero : i;
        return i > top ? top : i;
    }

    // The pixel sequence for lane k; returns nonzero when a pixel was stored.
    uint32_t pixel(uint16_t* p, const Lanes& lanes, int k) const {
        uint16_t tx;
        if constexpr (Filter) {
            tx = texel_fetch_bilinear(lanes.u[k] + offset, lanes.v[k] + offset, texpage, clut_x, clut_y);
        } else {
            tx = sampler.at(lanes.iu[k], lanes.iv[k]);
        }
        // Only an all-zero texel is transparent; black with its top bit set, 0x8000, is still
        // drawn.
        if (tx == 0) return 0;
        uint16_t colour;
        if constexpr (S == Shade::kRaw) {
            colour = static_cast<uint16_t>(tx & 0x7FFF);
        } else if constexpr (S == Shade::kVertex) {
            colour = modulate(tx, lanes.mr[k], lanes.mg[k], lanes.mb[k]);
        } else {
            colour = static_cast<uint16_t>(mod_r[tx & 31] | (mod_g[(tx >> 5) & 31] << 5) |
                                           (mod_b[(tx >> 10) & 31] << 10));
        }
        // Tested before blending and storing, so a protected pixel keeps its value and does not
        // mark the row.
        if (out.check && (*p & kMaskBit)) return 0;
        // Semi-transparency is chosen per texel: within one triangle, texels without the mask bit
        // replace the pixel while the others mix with it. The blend needs the old *p, so it
        // precedes the store.
        if (out.semi && (tx & kMaskBit)) colour = blend(*p, colour, out.mode);
        *p = static_cast<uint16_t>(colour | (tx & kMaskBit) | out.set);
        return 1;
    }
};

template <Shade S, bool Perspective, bool Filter>
void fill_textured(const SwRasterTarget& t, const int64_t x[3], const int64_t y[3], const VertexAttr a[3],
                   uint16_t clut_x, uint16_t clut_y, uint16_t texpage) {
    constexpr bool kShaded = S == Shade::kVertex;
    // The long edge runs from the top to the bottom vertex, and the two short ones meet at the
    // middle vertex; xl lies on the long edge, xs on the short edge of the current row.
    const TriOrder o = order_by_y(y);
    const int64_t yt = y[o.top], ym = y[o.mid], yb = y[o.bot];
    const TriangleFill<S, Perspective, Filter> fill(t, texpage, clut_x, clut_y);
    walk_triangle(t, x, y, o, [&](int64_t yy, int64_t xl, int64_t xs, bool upper) {
        if (xl == xs) return;
        // Fractions count from the vertex rows. With yt = 0, ym = 4 and yb = 10, row 7 is 0.7
        // along the long edge and (7 - 4) / (10 - 4) = 0.5 along the lower short one.
        const float tl = static_cast<float>(yy - yt) / static_cast<float>(yb - yt);
        const Ends along = edge_ends<kShaded, Perspective>(a[o.top], a[o.bot], tl);
        const Ends across =
            upper ? edge_ends<kShaded, Perspective>(a[o.top], a[o.mid],
                                                    static_cast<float>(yy - yt) / static_cast<float>(ym - yt))
                  : edge_ends<kShaded, Perspective>(
                        a[o.mid], a[o.bot], static_cast<float>(yy - ym) / static_cast<float>(yb - ym));
        // The long edge may be on either side; span needs its ends ordered left to right, and each
        // column must travel with its own attributes.
        if (xl <= xs)
            fill.span(yy, xl, xs, along, across);
        else
            fill.span(yy, xs, xl, across, along);
    });
}

template <Shade S>
void fill_shade(const SwRasterTarget& t, const int64_t x[3], const int64_t y[3], const VertexAttr a[3],
                uint16_t clut_x, uint16_t clut_y, uint16_t texpage, bool perspective, bool filter) {
    if (perspective) {
        if (filter)
            fill_textured<S, true, true>(t, x, y, a, clut_x, clut_y, texpage);
        else
            fill_textured<S, true, false>(t, x, y, a, clut_x, clut_y, texpage);
    } else {
        if (filter)
            fill_textured<S, false, true>(t, x, y, a, clut_x, clut_y, texpage);
        else
            fill_textured<S, false, false>(t, x, y, a, clut_x, clut_y, texpage);
    }
}

}  // namespace

void raster_textured_triangle(const SwRasterTarget& t, const TexVertex v[3], uint16_t clut_x, uint16_t clut_y,
                              uint16_t texpage, bool shaded, int raw, int perspective, const float q[3]) {
    int64_t x[3], y[3];
    VertexAttr a[3];
    for (int i = 0; i < 3; ++i) {
        x[i] = v[i].x;
        y[i] = v[i].y;
        a[i] = VertexAttr{v[i].u,
                          v[i].v,
                          v[i].r,
                          v[i].g,
                          v[i].b,
                          static_cast<float>(v[i].u) * q[i],
                          static_cast<float>(v[i].v) * q[i],
                          q[i]};
    }
    const bool persp = perspective != 0, filter = g_texture_filter != 0;
    // raw is tested first, so a shaded triangle drawn raw ignores its vertex colours.
    if (raw != 0)
        fill_shade<Shade::kRaw>(t, x, y, a, clut_x, clut_y, texpage, persp, filter);
    else if (shaded)
        fill_shade<Shade::kVertex>(t, x, y, a, clut_x, clut_y, texpage, persp, filter);
    else
        fill_shade<Shade::kCommand>(t, x, y, a, clut_x, clut_y, texpage, persp, filter);
}

}  // namespace swr
