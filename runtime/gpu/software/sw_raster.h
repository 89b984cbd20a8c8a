// Triangle edge walking shared by the software fill routines, the nearest
// texel fetch they inline, and the fill routines themselves (one call per
// pass, coordinates in the target's pixels).
#pragma once

#include <cstdint>

#include "runtime/gpu/software/sw_state.h"

namespace swr {

// An edge from (xa, ya) to (xb, yb), ya < yb. The slope is kept in 128 bits:
// vertices may lie anywhere in the 32-bit range (and the wide pass scales
// them further), where the 64-bit form would overflow. Edges of ordinary
// size (narrow) take the same arithmetic in 64 bits, where it is exact.
struct Edge {
    int64_t xa;
    int64_t ya;
    __int128 slope;
    bool narrow;
};

// With xa, xb - xa and yb - ya below this bound, xa * 2^32, the slope and
// its products over the rows of the edge all stay below 2^62.
constexpr int64_t kNarrowEdge = int64_t{1} << 29;

// Outward rounding of the slope keeps the walked edge at or right of the
// true edge.
inline Edge make_edge(int64_t xa, int64_t ya, int64_t xb, int64_t yb) {
    const int64_t dx = xb - xa, dy = yb - ya;
    if (xa > -kNarrowEdge && xa < kNarrowEdge && dx > -kNarrowEdge && dx < kNarrowEdge && dy < kNarrowEdge) {
        const int64_t num = dx * (int64_t{1} << 32);
        int64_t q = num / dy;
        if (num % dy != 0) q += num < 0 ? -1 : 1;
        return Edge{xa, ya, q, true};
    }
    constexpr __int128 kOne = static_cast<__int128>(1) << 32;
    const __int128 num = static_cast<__int128>(xb - xa) * kOne;
    const __int128 den = yb - ya;
    __int128 q = num / den;
    if (num % den != 0) q += num < 0 ? -1 : 1;
    return Edge{xa, ya, q, false};
}

// Smallest integer not less than the edge position at row y: computed from
// the first vertex on every row, so no error builds up along the edge. y
// lies on the edge (ya <= y <= yb).
inline int64_t edge_x(const Edge& e, int64_t y) {
    if (e.narrow) {
        const int64_t v = e.xa * (int64_t{1} << 32) + 0xFFFFF800 + static_cast<int64_t>(e.slope) * (y - e.ya);
        return v >> 32;
    }
    constexpr __int128 kOne = static_cast<__int128>(1) << 32;
    const __int128 v = static_cast<__int128>(e.xa) * kOne + 0xFFFFF800 + e.slope * (y - e.ya);
    return static_cast<int64_t>(v >> 32);
}

// edge_x of consecutive rows from y0 on: a narrow edge adds its slope to the
// 32.32 sum once a row, which gives the sums edge_x forms (the same integers,
// all below 2^62 over the edge's rows); a wide edge asks edge_x.
struct EdgeRows {
    const Edge& e;
    int64_t y;
    int64_t sum;
    int64_t step;

    EdgeRows(const Edge& edge, int64_t y0)
        : e(edge),
          y(y0),
          sum(edge.narrow ? edge.xa * (int64_t{1} << 32) + 0xFFFFF800 +
                                static_cast<int64_t>(edge.slope) * (y0 - edge.ya)
                          : 0),
          step(edge.narrow ? static_cast<int64_t>(edge.slope) : 0) {}

    int64_t x() const { return e.narrow ? sum >> 32 : edge_x(e, y); }
    void next() {
        ++y;
        sum += step;
    }
};

struct TriOrder {
    int top, mid, bot;
};

inline TriOrder order_by_y(const int64_t y[3]) {
    int a = 0, b = 1, c = 2, t;
    if (y[b] < y[a]) {
        t = a;
        a = b;
        b = t;
    }
    if (y[c] < y[b]) {
        t = b;
        b = c;
        c = t;
    }
    if (y[b] < y[a]) {
        t = a;
        a = b;
        b = t;
    }
    return TriOrder{a, b, c};
}

// Calls row(y, long_x, short_x, upper) for every drawable row of the
// triangle in the target: rows top..bottom-1, the bottom row never drawn.
template <class RowFn>
void walk_triangle(const SwRasterTarget& t, const int64_t x[3], const int64_t y[3], const TriOrder& o,
                   RowFn&& row) {
    const int64_t yt = y[o.top], ym = y[o.mid], yb = y[o.bot];
    if (yt == yb) return;
    const Edge lng = make_edge(x[o.top], yt, x[o.bot], yb);
    int64_t lo = yt, hi = yb - 1;
    if (lo < t.clip_y1) lo = t.clip_y1;
    if (lo < 0) lo = 0;
    if (hi > t.clip_y2) hi = t.clip_y2;
    if (hi > t.height - 1) hi = t.height - 1;
    if (lo > hi) return;
    if (ym > yt && lo < ym) {
        const Edge up = make_edge(x[o.top], yt, x[o.mid], ym);
        const int64_t end = hi < ym - 1 ? hi : ym - 1;
        EdgeRows l(lng, lo), s(up, lo);
        for (int64_t yy = lo; yy <= end; ++yy, l.next(), s.next()) {
            if (row_skipped(t, yy)) continue;
            row(yy, l.x(), s.x(), true);
        }
    }
    if (yb > ym && hi >= ym) {
        const Edge dn = make_edge(x[o.mid], ym, x[o.bot], yb);
        const int64_t first = lo > ym ? lo : ym;
        EdgeRows l(lng, first), s(dn, first);
        for (int64_t yy = first; yy <= hi; ++yy, l.next(), s.next()) {
            if (row_skipped(t, yy)) continue;
            row(yy, l.x(), s.x(), false);
        }
    }
}

// Nearest texel through window, page and palette; the same rule as
// texel_fetch, inlined for the fill loops.
struct Sampler {
    const uint16_t* vram;
    int page_x;
    int page_y;
    int depth;
    int clut_x;
    int clut_y;
    int and_u, or_u, and_v, or_v;

    Sampler(uint16_t texpage, uint16_t cx, uint16_t cy)
        : vram(g_vram),
          page_x((texpage & 15) * 64),
          page_y(((texpage >> 4) & 1) * 256),
          depth((texpage >> 7) & 3),
          clut_x(cx),
          clut_y(cy & (kVramH - 1)),
          and_u(~(g_tw_mask_x * 8)),
          or_u((g_tw_mask_x & g_tw_off_x) * 8),
          and_v(~(g_tw_mask_y * 8)),
          or_v((g_tw_mask_y & g_tw_off_y) * 8) {}

    // u and v are 0..255, so the window keeps them non-negative.
    uint16_t at(int u, int v) const {
        u = (u & and_u) | or_u;
        v = (v & and_v) | or_v;
        const uint16_t* row = vram + ((page_y + v) & (kVramH - 1)) * kVramW;
        const uint16_t* clut = vram + clut_y * kVramW;
        switch (depth) {
            case 0:
                return clut[(clut_x + ((row[(page_x + (u >> 2)) & (kVramW - 1)] >> ((u & 3) * 4)) & 15)) &
                            (kVramW - 1)];
            case 1:
                return clut[(clut_x + ((row[(page_x + (u >> 1)) & (kVramW - 1)] >> ((u & 1) * 8)) & 255)) &
                            (kVramW - 1)];
            default:
                return row[(page_x + u) & (kVramW - 1)];
        }
    }

    // VRAM row that texture row v is read from.
    int64_t texture_row(int v) const { return (page_y + ((v & and_v) | or_v)) & (kVramH - 1); }

    // True when drawing VRAM row y could change what texture row v reads:
    // the row holds those texels or the palette.
    bool reads_row(int v, int64_t y) const { return y == texture_row(v) || (depth < 2 && y == clut_y); }

    // Calls take(j, index) with the 4-bit palette index of texel
    // (u0 + j) & 255 of texture row v, j = 0..n-1.
    template <class Take>
    void indices4(int u0, int64_t n, int v, Take&& take) const {
        const uint16_t* texels = vram + texture_row(v) * kVramW;
        if (and_u == -1) {
            // No window: consecutive texels, four to a VRAM word. A word never
            // straddles the wrap from u 255 to 0.
            int u = u0 & 255;
            for (int64_t j = 0; j < n;) {
                uint32_t word = texels[(page_x + (u >> 2)) & (kVramW - 1)] >> ((u & 3) * 4);
                const int64_t last = j + 4 - (u & 3) < n ? j + 4 - (u & 3) : n;
                u = (u + static_cast<int>(last - j)) & 255;
                for (; j < last; ++j, word >>= 4) take(j, static_cast<int>(word & 15));
            }
            return;
        }
        for (int64_t j = 0; j < n; ++j) {
            const int u = ((u0 + static_cast<int>(j)) & 255 & and_u) | or_u;
            take(j, (texels[(page_x + (u >> 2)) & (kVramW - 1)] >> ((u & 3) * 4)) & 15);
        }
    }

    // The n texels (u0 + j) & 255 of texture row v.
    void row(int u0, int64_t n, int v, uint16_t* out) const {
        const uint16_t* texels = vram + texture_row(v) * kVramW;
        const uint16_t* clut = vram + clut_y * kVramW;
        switch (depth) {
            case 0:
                for (int64_t j = 0; j < n; ++j) {
                    const int u = ((u0 + static_cast<int>(j)) & 255 & and_u) | or_u;
                    const int index = (texels[(page_x + (u >> 2)) & (kVramW - 1)] >> ((u & 3) * 4)) & 15;
                    out[j] = clut[(clut_x + index) & (kVramW - 1)];
                }
                break;
            case 1:
                for (int64_t j = 0; j < n; ++j) {
                    const int u = ((u0 + static_cast<int>(j)) & 255 & and_u) | or_u;
                    const int index = (texels[(page_x + (u >> 1)) & (kVramW - 1)] >> ((u & 1) * 8)) & 255;
                    out[j] = clut[(clut_x + index) & (kVramW - 1)];
                }
                break;
            default:
                for (int64_t j = 0; j < n; ++j) {
                    const int u = ((u0 + static_cast<int>(j)) & 255 & and_u) | or_u;
                    out[j] = texels[(page_x + u) & (kVramW - 1)];
                }
                break;
        }
    }
};

// Texture offset of the filtered sample: a little short of the texel centre
// so that the sample never reaches the next texel.
inline float filter_offset(int32_t scale) {
    return 0.5f / static_cast<float>(scale > 1 ? scale : 1) - 0.015625f;
}

struct TexVertex {
    int64_t x, y;
    int32_t u, v;
    int32_t r, g, b;  // 5-bit modulation channels (shaded only)
};

void raster_flat_triangle(const SwRasterTarget& t, const int64_t x[3], const int64_t y[3], uint16_t colour);
void raster_gouraud_triangle(const SwRasterTarget& t, const int64_t x[3], const int64_t y[3],
                             const uint16_t c[3]);
// shaded: modulate per pixel by the interpolated vertex colours (raw draws
// the texel unmodulated); otherwise by the colour of set_color_modulation.
void raster_textured_triangle(const SwRasterTarget& t, const TexVertex v[3], uint16_t clut_x, uint16_t clut_y,
                              uint16_t texpage, bool shaded, int raw, int perspective, const float q[3]);

}  // namespace swr
