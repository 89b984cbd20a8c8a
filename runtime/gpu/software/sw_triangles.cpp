// Software triangles: the four operations with their native, upscaled and
// wide passes, and the flat and Gouraud fills.
#include <cmath>

#include "runtime/gpu/software/sw_raster.h"
#include "runtime/gpu/software/sw_renderer.h"

using namespace swr;

namespace {

struct Channels {
    int32_t r, g, b;
};

int32_t lerp_trunc(int32_t start, int32_t end, float t) {
    return start + static_cast<int32_t>(static_cast<float>(end - start) * t);
}

Channels lerp_channels(const Channels& a, const Channels& b, float t) {
    return Channels{lerp_trunc(a.r, b.r, t), lerp_trunc(a.g, b.g, t), lerp_trunc(a.b, b.b, t)};
}

int32_t clamp5(int32_t v) {
    return v < 0 ? 0 : (v > 31 ? 31 : v);
}

typedef float Floats4 __attribute__((vector_size(16)));
typedef int32_t Ints4 __attribute__((vector_size(16)));

// Span offsets up to here convert to float from 32 bits exactly as from 64.
constexpr int64_t kMaxLaneOffset = int64_t{1} << 30;

// A row's end colours, r, g and b in the first three lanes.
Ints4 channels4(uint16_t c) {
    return Ints4{c & 31, (c >> 5) & 31, (c >> 10) & 31, 0};
}

// The difference b - a of two row end colours as floats, converted once per
// triangle.
Floats4 reach4(Ints4 a, Ints4 b) {
    return __builtin_convertvector(b - a, Floats4);
}

// lerp_channels in three lanes, the same float operations in the same
// order; d is reach4(a, b).
Ints4 lerp4(Ints4 a, Floats4 d, float t) {
    return a + __builtin_convertvector(d * t, Ints4);
}

// The colours of the pixels at span offsets i..i+3: lerp_trunc of each
// channel lane by lane, the same float operations in the same order. clamp5
// would change nothing here: the end colours are 5-bit, a stored pixel's span
// fraction f lies in [0, 1] (its offset is less than the span), so the
// rounded product of f and (end - start) is no larger than |end - start| and
// keeps its sign, and its truncation lands between start and end. Lanes past
// the span's end are computed but never stored.
struct SpanColours {
    Floats4 span;
    int32_t r, g, b;
    float dr, dg, db;

    SpanColours(float s, Ints4 cl, Ints4 cr) : SpanColours(s, cl, reach4(cl, cr)) {}
    SpanColours(float s, Ints4 cl, Floats4 d)
        : span(Floats4{} + s), r(cl[0]), g(cl[1]), b(cl[2]), dr(d[0]), dg(d[1]), db(d[2]) {}

    Ints4 at(int64_t i) const {
        const Ints4 offsets = Ints4{0, 1, 2, 3} + static_cast<int32_t>(i);
        const Floats4 f = __builtin_convertvector(offsets, Floats4) / span;
        const Ints4 cr = r + __builtin_convertvector(dr * f, Ints4);
        const Ints4 cg = g + __builtin_convertvector(dg * f, Ints4);
        const Ints4 cb = b + __builtin_convertvector(db * f, Ints4);
        return cr | (cg << 5) | (cb << 10);
    }
};

// Pixels at span offsets i0..i1-1 of a shaded row starting at column left,
// four at a time; the row is marked once when anything was stored. Inlined
// into the row walk: the triangles are narrow, a call a row costs as much as
// a few pixels.
[[gnu::always_inline]] inline void gouraud_span(const Writer& out, int64_t yy, int64_t i0, int64_t i1,
                                                int64_t left, float span, Ints4 cl, Ints4 cr) {
    uint16_t* row = out.pixels + yy * out.stride + left;
    const SpanColours colours(span, cl, cr);
    if (!out.check && !out.semi) {
        typedef uint16_t Pixels4 __attribute__((vector_size(8)));
        const Ints4 set = Ints4{} + out.set;
        if (i1 - i0 < 4) {
            const Ints4 v = colours.at(i0) | set;
            for (int k = 0; k < i1 - i0; ++k) row[i0 + k] = static_cast<uint16_t>(v[k]);
        } else {
            // The last four end the span; they may store again pixels the
            // four before them stored, with the same colours.
            for (int64_t i = i0;; i += 4) {
                const int64_t at = i + 4 <= i1 ? i : i1 - 4;
                const Pixels4 four = __builtin_convertvector(colours.at(at) | set, Pixels4);
                std::memcpy(row + at, &four, sizeof four);
                if (at + 4 >= i1) break;
            }
        }
        if (i0 < i1) out.mark(yy);
        return;
    }
    bool stored = false;
    for (int64_t i = i0; i < i1; i += 4) {
        const Ints4 c = colours.at(i);
        const int n = i1 - i < 4 ? static_cast<int>(i1 - i) : 4;
        for (int k = 0; k < n; ++k) {
            uint16_t* p = row + i + k;
            if (out.check && (*p & kMaskBit)) continue;
            const uint16_t colour = static_cast<uint16_t>(c[k]);
            const uint16_t v = out.semi ? static_cast<uint16_t>(blend(*p, colour, out.mode) | (colour & kMaskBit))
                                        : colour;
            *p = static_cast<uint16_t>(v | out.set);
            stored = true;
        }
    }
    if (stored) out.mark(yy);
}

// A shaded row too wide for the four-lane offsets: pixel by pixel with the
// clamps. Out of line, so that the usual row keeps its colours in vectors.
[[gnu::noinline, gnu::cold]] void wide_gouraud_span(const Writer& out, int64_t yy, int64_t first, int64_t end,
                                                    int64_t left, float span, Ints4 cl, Ints4 cr) {
    const Channels l{cl[0], cl[1], cl[2]}, r{cr[0], cr[1], cr[2]};
    for (int64_t xx = first; xx < end; ++xx) {
        const float f = static_cast<float>(xx - left) / span;
        const Channels p = lerp_channels(l, r, f);
        out.flat(xx, yy, static_cast<uint16_t>(clamp5(p.r) | (clamp5(p.g) << 5) | (clamp5(p.b) << 10)));
    }
}

// Precise 16.16 position scaled to the pass, rounded half away from zero.
int64_t round_precise(int32_t p16, int32_t s) {
    const int64_t p = int64_t{p16} * s;
    return p >= 0 ? (p + 32768) >> 16 : -((32768 - p) >> 16);
}

// Vertex positions of one pass.
struct PassVerts {
    int64_t x[3], y[3];
};

PassVerts native_verts(const int32_t x[3], const int32_t y[3]) {
    return PassVerts{{x[0], x[1], x[2]}, {y[0], y[1], y[2]}};
}

PassVerts hr_verts(const int32_t x[3], const int32_t y[3]) {
    const int32_t s = g_scale;
    PassVerts p;
    for (int i = 0; i < 3; ++i) {
        p.x[i] = g_precise_valid ? round_precise(g_precise_x16[i], s) : int64_t{x[i]} * s;
        p.y[i] = g_precise_valid ? round_precise(g_precise_y16[i], s) : int64_t{y[i]} * s;
    }
    return p;
}

PassVerts wide_verts(const int32_t x[3], const int32_t y[3]) {
    const int32_t s = g_scale;
    const int64_t k = wide_shift();
    float factor = 1.0f, centre = 0.0f;
    const bool stretch = !g_precise_valid && backdrop_stretch(&factor, &centre);
    PassVerts p;
    for (int i = 0; i < 3; ++i) {
        if (g_precise_valid) {
            p.x[i] = round_precise(g_precise_x16[i], s) + k * s;
            p.y[i] = round_precise(g_precise_y16[i], s);
            continue;
        }
        int64_t vx = x[i];
        if (stretch) vx = round_half_away((static_cast<float>(x[i]) - centre) * factor + centre);
        p.x[i] = (vx + k) * s;
        p.y[i] = int64_t{y[i]} * s;
    }
    return p;
}

// Runs fill(target, verts) for every pass of the current draw, then ends the
// one-shot precise and perspective requests.
template <class Fill>
void draw_passes(const int32_t x[3], const int32_t y[3], Fill&& fill) {
    fill(native_target(), native_verts(x, y));
    SwRasterTarget t;
    if (hr_target(&t)) fill(t, hr_verts(x, y));
    if (wide_target(&t)) fill(t, wide_verts(x, y));
    g_precise_valid = 0;
    g_perspective_valid = 0;
}

bool zero_area(const int32_t x[3], const int32_t y[3]) {
    return (int64_t{x[1]} - x[0]) * (int64_t{y[2]} - y[0]) == (int64_t{x[2]} - x[0]) * (int64_t{y[1]} - y[0]);
}

}  // namespace

namespace swr {

void raster_flat_triangle(const SwRasterTarget& t, const int64_t x[3], const int64_t y[3], uint16_t colour) {
    const TriOrder o = order_by_y(y);
    const int64_t lo = col_lo(t), hi = col_hi(t);
    const Writer out(t);
    walk_triangle(t, x, y, o, [&](int64_t yy, int64_t xl, int64_t xs, bool) {
        int64_t left = xl < xs ? xl : xs;
        int64_t right = xl < xs ? xs : xl;
        if (left < lo) left = lo;
        if (right > hi + 1) right = hi + 1;
        if (left < right) out.flat_row(left, yy, right - left, colour);
    });
}

void raster_gouraud_triangle(const SwRasterTarget& t, const int64_t x[3], const int64_t y[3],
                             const uint16_t c[3]) {
    const TriOrder o = order_by_y(y);
    const int64_t yt = y[o.top], ym = y[o.mid], yb = y[o.bot];
    const Ints4 ct = channels4(c[o.top]), cm = channels4(c[o.mid]), cb = channels4(c[o.bot]);
    const Floats4 d_tb = reach4(ct, cb), d_tm = reach4(ct, cm), d_mb = reach4(cm, cb);
    const float tall = static_cast<float>(yb - yt), upper_h = static_cast<float>(ym - yt),
                lower_h = static_cast<float>(yb - ym);
    const int64_t lo = col_lo(t), hi = col_hi(t);
    const Writer out(t);
    walk_triangle(
        t, x, y, o, [&](int64_t yy, int64_t xl, int64_t xs, bool upper) __attribute__((always_inline)) {
            if (xl == xs) return;
            const Ints4 along = lerp4(ct, d_tb, static_cast<float>(yy - yt) / tall);
            const Ints4 across = upper ? lerp4(ct, d_tm, static_cast<float>(yy - yt) / upper_h)
                                       : lerp4(cm, d_mb, static_cast<float>(yy - ym) / lower_h);
            const bool long_left = xl <= xs;
            const int64_t left = long_left ? xl : xs, right = long_left ? xs : xl;
            const Ints4 cl = long_left ? along : across, cr = long_left ? across : along;
            const float span = static_cast<float>(right - left);
            const int64_t first = left < lo ? lo : left;
            const int64_t end = right > hi + 1 ? hi + 1 : right;
            if (first >= end) return;
            if (end - left > kMaxLaneOffset) {
                wide_gouraud_span(out, yy, first, end, left, span, cl, cr);
                return;
            }
            gouraud_span(out, yy, first - left, end - left, left, span, cl, cr);
        });
}

}  // namespace swr

extern "C" void sw_draw_flat_triangle(int x0, int y0, int x1, int y1, int x2, int y2, uint16_t colour) {
    const int32_t x[3] = {x0, x1, x2}, y[3] = {y0, y1, y2};
    draw_passes(x, y, [&](const SwRasterTarget& t, const PassVerts& p) {
        raster_flat_triangle(t, p.x, p.y, colour);
    });
}

extern "C" void sw_draw_gouraud_triangle(int x0, int y0, uint16_t c0, int x1, int y1, uint16_t c1, int x2,
                                         int y2, uint16_t c2) {
    const int32_t x[3] = {x0, x1, x2}, y[3] = {y0, y1, y2};
    const uint16_t c[3] = {c0, c1, c2};
    draw_passes(
        x, y, [&](const SwRasterTarget& t, const PassVerts& p) { raster_gouraud_triangle(t, p.x, p.y, c); });
}

namespace {

void draw_textured(const int32_t x[3], const int32_t y[3], TexVertex v[3], uint16_t clut_x, uint16_t clut_y,
                   uint16_t texpage, bool shaded, int raw) {
    if (zero_area(x, y)) {
        g_precise_valid = 0;
        g_perspective_valid = 0;
        return;
    }
    if (g_texture_filter) {
        const int32_t us[3] = {v[0].u, v[1].u, v[2].u}, vs[3] = {v[0].v, v[1].v, v[2].v};
        sw_tri_uv_limits(x, y, us, vs);
    }
    const float q[3] = {g_perspective_q[0], g_perspective_q[1], g_perspective_q[2]};
    const int perspective = g_perspective_valid;
    draw_passes(x, y, [&](const SwRasterTarget& t, const PassVerts& p) {
        for (int i = 0; i < 3; ++i) {
            v[i].x = p.x[i];
            v[i].y = p.y[i];
        }
        raster_textured_triangle(t, v, clut_x, clut_y, texpage, shaded, raw, perspective, q);
    });
}

TexVertex tex_vertex(int u, int v, uint32_t colour24) {
    return TexVertex{0,
                     0,
                     u,
                     v,
                     static_cast<int32_t>((colour24 >> 3) & 31),
                     static_cast<int32_t>((colour24 >> 11) & 31),
                     static_cast<int32_t>((colour24 >> 19) & 31)};
}

}  // namespace

extern "C" void sw_draw_textured_triangle(int x0, int y0, int u0, int v0, int x1, int y1, int u1, int v1,
                                          int x2, int y2, int u2, int v2, uint16_t clut_x, uint16_t clut_y,
                                          uint16_t texpage) {
    const int32_t x[3] = {x0, x1, x2}, y[3] = {y0, y1, y2};
    TexVertex v[3] = {tex_vertex(u0, v0, 0), tex_vertex(u1, v1, 0), tex_vertex(u2, v2, 0)};
    draw_textured(x, y, v, clut_x, clut_y, texpage, false, g_raw_texture);
}

extern "C" void sw_draw_shaded_textured_triangle(int x0, int y0, int u0, int v0, uint32_t c0, int x1, int y1,
                                                 int u1, int v1, uint32_t c1, int x2, int y2, int u2, int v2,
                                                 uint32_t c2, uint16_t clut_x, uint16_t clut_y,
                                                 uint16_t texpage, int raw) {
    const int32_t x[3] = {x0, x1, x2}, y[3] = {y0, y1, y2};
    TexVertex v[3] = {tex_vertex(u0, v0, c0), tex_vertex(u1, v1, c1), tex_vertex(u2, v2, c2)};
    draw_textured(x, y, v, clut_x, clut_y, texpage, true, raw);
}
