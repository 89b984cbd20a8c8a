// Software rectangles and lines: texel stepping with upscaling and
// mirroring, the filter clamp box of rectangles, the backdrop stretch and the
// full-width rule of the wide pass, and the Bresenham line walk.
#include <cstdlib>
#include <cstring>

#include "runtime/gpu/software/sw_raster.h"
#include "runtime/gpu/software/sw_renderer.h"

using namespace swr;

namespace {

int64_t max64(int64_t a, int64_t b) {
    return a > b ? a : b;
}
int64_t min64(int64_t a, int64_t b) {
    return a < b ? a : b;
}

// Rows of n < 8 pixels of one colour from p on, the rows `stride` apart up
// to (not including) `end`: the row's stores picked once by the width.
[[gnu::always_inline]] inline void narrow_rows(uint16_t* p, const uint16_t* end, int64_t stride, int64_t n,
                                               uint16_t c) {
    if (n < 4) {
        for (; p != end; p += stride)
            for (int64_t j = 0; j < n; ++j) p[j] = c;
        return;
    }
    const uint64_t four = c * 0x0001000100010001ull;
    for (; p != end; p += stride) {
        std::memcpy(p, &four, sizeof four);
        std::memcpy(p + n - 4, &four, sizeof four);
    }
}

// Inlined into the native pass of a flat rectangle, whose target then needs
// no place in memory; the other passes call fill_flat.
[[gnu::always_inline]] inline void fill_flat_inline(const SwRasterTarget& t, int64_t x, int64_t y, int64_t w,
                                                    int64_t h, uint16_t colour) {
    if (w <= 0 || h <= 0) return;
    const int64_t c0 = max64(x, col_lo(t)), c1 = min64(x + w - 1, col_hi(t));
    if (c0 > c1) return;
    // The drawable rows are one range: only the skipped rows need a test
    // per row.
    const int64_t r0 = max64(y, max64(0, t.clip_y1));
    const int64_t r1 = min64(y + h - 1, min64(int64_t{t.height} - 1, t.clip_y2));
    const Writer out(t);
    const bool skips = t.skip_parity != kNoSkip;
    if (!skips && !out.check && !out.semi) {
        // Every row the same plain fill: the rows are marked as one span.
        if (r0 > r1) return;
        const int64_t n = c1 - c0 + 1;
        const uint16_t c = static_cast<uint16_t>(colour | out.set);
        uint16_t* p = out.pixels + r0 * out.stride + c0;
        const int64_t stride = out.stride;
        // Narrow rectangles (text, outlines) are most of them: their width
        // picks the row's stores once.
        if (n < 8) {
            narrow_rows(p, p + (r1 - r0 + 1) * stride, stride, n, c);
        } else {
            for (int64_t yy = r0; yy <= r1; ++yy, p += stride) fill_pixels(p, n, c);
        }
        out.mark_rows(r0, r1);
        return;
    }
    for (int64_t yy = r0; yy <= r1; ++yy) {
        if (!skips || !row_skipped(t, yy)) out.flat_row(c0, yy, c1 - c0 + 1, colour);
    }
}

void fill_flat(const SwRasterTarget& t, int64_t x, int64_t y, int64_t w, int64_t h, uint16_t colour) {
    fill_flat_inline(t, x, y, w, h, colour);
}

struct TexArgs {
    uint16_t clut_x, clut_y, texpage;
};

// a / scale for a >= 0; the native pass, the most common, divides by 1.
inline int64_t per_scale(int64_t a, int64_t scale) {
    return scale == 1 ? a : a / scale;
}

// Rectangle rows are fetched and modulated a chunk of columns at a time and
// then stored; at scale s one fetched texel serves s columns, and in the
// upscaled and wide passes s rows, which read the same texture row.
constexpr int64_t kRowChunk = 1024;

struct TexelRow {
    uint16_t tex[kRowChunk];
    uint16_t col[kRowChunk];
};

// Column range k0..k1 of a rectangle cut into chunks: chunk c starts at
// k0 + c * kRowChunk.
struct Chunks {
    int64_t k0, k1;
    int64_t count() const { return (k1 - k0) / kRowChunk + 1; }
    int64_t first(int64_t c) const { return k0 + c * kRowChunk; }
    int64_t size(int64_t c) const { return k1 - first(c) + 1 < kRowChunk ? k1 - first(c) + 1 : kRowChunk; }
};

// Rows of VRAM may hold the texture being drawn: a row that a draw both
// reads and writes is drawn pixel by pixel, each texel read after the
// pixels before it were stored. The cached row of a draw into another
// surface stays valid for as long as the texture row does not change.
struct RowCacheKey {
    int64_t chunk = -1;
    int tv = -1;
    bool hit(int64_t c, int v) const { return chunk == c && tv == v; }
};

// The 16 colours of a 4-bit palette and their modulated forms, read once
// per pass and again after a row drawn over VRAM that may hold them.
struct Palette16 {
    uint16_t tex[16];
    uint16_t col[16];
    bool valid = false;

    void load(const Sampler& sampler, const Modulation& mod) {
        const uint16_t* clut = sampler.vram + sampler.clut_y * kVramW;
        for (int i = 0; i < 16; ++i) tex[i] = clut[(sampler.clut_x + i) & (kVramW - 1)];
        mod.apply_row(tex, col, 16);
        valid = true;
    }
};

// Texels of columns first..first+n-1 of a rectangle whose texel advances
// every `scale` columns from u.
struct SteppedFetch {
    const Sampler& sampler;
    const Modulation& mod;
    Palette16 palette;

    void operator()(int u, int tv, int64_t scale, int64_t first, int64_t n, TexelRow& row) {
        const int64_t phase = scale == 1 ? 0 : first % scale;
        const int64_t texels = scale == 1 ? n : (phase + n + scale - 1) / scale;
        const int u0 = static_cast<int>((u + per_scale(first, scale)) & 255);
        if (sampler.depth == 0) {
            if (!palette.valid) palette.load(sampler, mod);
            const Palette16& p = palette;
            if (scale == 1) {
                sampler.indices4(u0, n, tv, [&](int64_t j, int index) {
                    row.tex[j] = p.tex[index];
                    row.col[j] = p.col[index];
                });
                return;
            }
            uint8_t index[kRowChunk];
            sampler.indices4(u0, texels, tv, [&](int64_t j, int i) { index[j] = static_cast<uint8_t>(i); });
            expand(scale, phase, n, row, [&](int64_t j) { return Pair{p.tex[index[j]], p.col[index[j]]}; });
            return;
        }
        if (scale == 1) {
            sampler.row(u0, n, tv, row.tex);
            mod.apply_row(row.tex, row.col, n);
            return;
        }
        uint16_t tex[kRowChunk], col[kRowChunk];
        sampler.row(u0, texels, tv, tex);
        mod.apply_row(tex, col, texels);
        expand(scale, phase, n, row, [&](int64_t j) { return Pair{tex[j], col[j]}; });
    }

    struct Pair {
        uint16_t tex, col;
    };

    // Column k takes texel (phase + k) / scale.
    template <class TexelOf>
    static void expand(int64_t scale, int64_t phase, int64_t n, TexelRow& row, TexelOf&& texel_of) {
        int64_t j = 0, left = scale - phase;
        Pair texel = texel_of(0);
        for (int64_t k = 0; k < n; ++k) {
            row.tex[k] = texel.tex;
            row.col[k] = texel.col;
            if (--left == 0) {
                left = scale;
                if (k + 1 < n) texel = texel_of(++j);
            }
        }
    }
};

// One row of a rectangle drawn a pixel at a time, texel by texel.
template <class TexelAt>
void rect_row_exact(const Writer& out, const Modulation& mod, int64_t x, int64_t yy, int64_t k0, int64_t k1,
                    TexelAt&& texel_at) {
    for (int64_t k = k0; k <= k1; ++k) {
        const uint16_t texel = texel_at(k);
        if (texel) out.texel(x + k, yy, texel, mod.apply(texel));
    }
}

// Nearest rows of a rectangle: fetch(first, n, tv, row) fills one chunk,
// exact(yy, tv) draws a row that reads itself.
template <class RowV, class Fetch, class Exact>
void rect_rows(const SwRasterTarget& t, const Sampler& sampler, const Writer& out, int64_t x, int64_t y,
               int64_t h, const Chunks& chunks, RowV&& row_v, Fetch&& fetch, Exact&& exact) {
    const bool vram = t.pixels == g_vram;
    TexelRow row;
    RowCacheKey key;
    for (int64_t i = 0; i < h; ++i) {
        const int64_t yy = y + i;
        if (!row_drawable(t, yy)) continue;
        const int tv = row_v(i);
        if (vram) {
            key = RowCacheKey{};
            if (sampler.reads_row(tv, yy)) {
                exact(yy, tv);
                continue;
            }
        }
        for (int64_t c = 0; c < chunks.count(); ++c) {
            const int64_t first = chunks.first(c), n = chunks.size(c);
            if (!key.hit(c, tv)) {
                fetch(first, n, tv, row);
                key = RowCacheKey{c, tv};
            }
            out.texel_row(x + first, yy, row.tex, row.col, n);
        }
    }
}

void rect_filtered(const SwRasterTarget& t, int64_t x, int64_t y, int64_t h, int u, int v, const TexArgs& a,
                   int64_t k0, int64_t k1) {
    const Writer out(t);
    const Modulation mod;
    const float offset = filter_offset(t.scale);
    const float scale = static_cast<float>(t.scale);
    for (int64_t i = 0; i < h; ++i) {
        const int64_t yy = y + i;
        if (!row_drawable(t, yy)) continue;
        const float fv = static_cast<float>(v) + static_cast<float>(i) / scale + offset;
        rect_row_exact(out, mod, x, yy, k0, k1, [&](int64_t k) {
            return texel_fetch_bilinear(static_cast<float>(u) + static_cast<float>(k) / scale + offset, fv,
                                        a.texpage, a.clut_x, a.clut_y);
        });
    }
}

// A rectangle whose texels repeat `scale` times in each direction.
void raster_textured_rect(const SwRasterTarget& t, int64_t x, int64_t y, int64_t w, int64_t h, int u, int v,
                          const TexArgs& a) {
    if (w <= 0 || h <= 0) return;
    const int64_t k0 = max64(0, col_lo(t) - x), k1 = min64(w - 1, col_hi(t) - x);
    if (k0 > k1) return;
    if (g_texture_filter) {
        rect_filtered(t, x, y, h, u, v, a, k0, k1);
        return;
    }
    const Sampler sampler(a.texpage, a.clut_x, a.clut_y);
    const Writer out(t);
    const Modulation mod;
    const int64_t scale = t.scale;
    SteppedFetch fetch{sampler, mod, {}};
    const auto v_at = [&](int64_t i) { return static_cast<int>((v + per_scale(i, scale)) & 255); };
    rect_rows(
        t, sampler, out, x, y, h, Chunks{k0, k1}, v_at,
        [&](int64_t first, int64_t n, int tv, TexelRow& row) { fetch(u, tv, scale, first, n, row); },
        [&](int64_t yy, int tv) {
            rect_row_exact(out, mod, x, yy, k0, k1, [&](int64_t k) {
                return sampler.at(static_cast<int>((u + per_scale(k, scale)) & 255), tv);
            });
            fetch.palette.valid = false;
        });
}

// A rectangle onto which the texture rectangle (u0, v0)-(u1, v1) is
// stretched; a reversed corner mirrors.
void raster_textured_rect_scaled(const SwRasterTarget& t, int64_t x, int64_t y, int64_t w, int64_t h, int u0,
                                 int v0, int u1, int v1, const TexArgs& a) {
    if (w <= 0 || h <= 0) return;
    const int64_t du = int64_t{u1} - u0, dv = int64_t{v1} - v0;
    const int64_t k0 = max64(0, col_lo(t) - x), k1 = min64(w - 1, col_hi(t) - x);
    if (k0 > k1) return;
    const auto u_at = [&](int64_t j) { return static_cast<int>((u0 + (j * du) / w) & 255); };
    if (g_texture_filter) {
        const Writer out(t);
        const Modulation mod;
        const float offset = filter_offset(t.scale);
        for (int64_t i = 0; i < h; ++i) {
            const int64_t yy = y + i;
            if (!row_drawable(t, yy)) continue;
            const float fv = static_cast<float>(v0) +
                             static_cast<float>(dv) * static_cast<float>(i) / static_cast<float>(h) + offset;
            rect_row_exact(out, mod, x, yy, k0, k1, [&](int64_t j) {
                const float fu = static_cast<float>(u0) +
                                 static_cast<float>(du) * static_cast<float>(j) / static_cast<float>(w) +
                                 offset;
                return texel_fetch_bilinear(fu, fv, a.texpage, a.clut_x, a.clut_y);
            });
        }
        return;
    }
    const Sampler sampler(a.texpage, a.clut_x, a.clut_y);
    const Writer out(t);
    const Modulation mod;
    const auto v_at = [&](int64_t i) { return static_cast<int>((v0 + (i * dv) / h) & 255); };
    rect_rows(
        t, sampler, out, x, y, h, Chunks{k0, k1}, v_at,
        [&](int64_t first, int64_t n, int tv, TexelRow& row) {
            for (int64_t k = 0; k < n; ++k) row.tex[k] = sampler.at(u_at(first + k), tv);
            mod.apply_row(row.tex, row.col, n);
        },
        [&](int64_t yy, int tv) {
            rect_row_exact(out, mod, x, yy, k0, k1, [&](int64_t j) { return sampler.at(u_at(j), tv); });
        });
}

// Filter clamp box of one axis: the far corner is not a texel of the
// rectangle.
void rect_box_axis(int64_t a, int64_t b, int32_t* out_lo, int32_t* out_hi) {
    const int64_t d = b - a;
    int64_t lo = min64(a, b), hi = max64(a, b);
    if (lo < hi) {
        if (d > 0)
            --hi;
        else if (d < 0)
            ++lo;
    }
    if ((lo >> 8) == (hi >> 8)) {
        *out_lo = static_cast<int32_t>(lo & 255);
        *out_hi = static_cast<int32_t>(hi & 255);
    } else {
        *out_lo = 0;
        *out_hi = 255;
    }
}

void rect_box(int64_t u0, int64_t v0, int64_t u1, int64_t v1) {
    if (!g_texture_filter) return;
    rect_box_axis(u0, u1, &g_uv_lim[0], &g_uv_lim[2]);
    rect_box_axis(v0, v1, &g_uv_lim[1], &g_uv_lim[3]);
}

// Wide-pass backdrop stretch of a rectangle's two edges; false when the
// primitive takes the plain wide mapping.
bool stretch_edges(int64_t x, int64_t w, int64_t* left, int64_t* width) {
    float factor, centre;
    if (!backdrop_stretch(&factor, &centre)) return false;
    const int64_t l = round_half_away((static_cast<float>(x) - centre) * factor + centre);
    const int64_t r = round_half_away((static_cast<float>(x + w) - centre) * factor + centre);
    *left = l;
    *width = r - l;
    return true;
}

// A flat rectangle spanning its frame buffer's whole 4:3 picture covers the
// whole drawable width of the wide surface.
bool full_width(const SwRasterTarget& t, int64_t x, int64_t y, int64_t w, int64_t h, uint16_t colour) {
    const int64_t inner = int64_t{g_wide_w} - 2 * int64_t{g_wide_off};
    if (inner <= 0 || x > g_wide_cur_base || x + w - g_wide_cur_base < inner) return false;
    const int64_t s = g_scale;
    const int64_t c0 = max64(0, int64_t{view_pad_left} * s);
    const int64_t c1 = min64(int64_t{g_wide_w} * s - 1, (int64_t{g_wide_w} - view_pad_right) * s - 1);
    fill_flat(t, c0, y * s, c1 - c0 + 1, h * s, colour);
    return true;
}

// The upscaled and wide passes of a flat rectangle, when either exists.
[[gnu::noinline]] void flat_rect_other_passes(int x, int y, int width, int height, uint16_t colour) {
    const int64_t s = g_scale;
    SwRasterTarget t;
    if (hr_target(&t))
        fill_flat(t, int64_t{x} * s, int64_t{y} * s, int64_t{width} * s, int64_t{height} * s, colour);
    if (!wide_target(&t) || int64_t{height} * s <= 0) return;
    if (full_width(t, x, y, width, height, colour)) return;
    int64_t left = x, w = width;
    stretch_edges(x, width, &left, &w);
    fill_flat(t, (left + wide_shift()) * s, int64_t{y} * s, w * s, int64_t{height} * s, colour);
}

// A flat rectangle in every pass.
[[gnu::noinline]] void draw_flat_rect(int x, int y, int width, int height, uint16_t colour) {
    fill_flat_inline(native_target(), x, y, width, height, colour);
    if (g_hr || g_wide_cur) flat_rect_other_passes(x, y, width, height, colour);
}

// Most rectangles are text and outlines: a native pass alone, at most seven
// pixels wide once clipped, opaque, unmasked, with no interlaced row skipped
// and no dirty rows kept. Those take fill_flat_inline's stores without its
// frame; false (nothing stored) leaves the rectangle to draw_flat_rect.
[[gnu::always_inline]] inline bool narrow_plain_rect(int x, int y, int width, int height, uint16_t colour) {
    if (((uintptr_t)g_hr | (uintptr_t)g_wide_cur) != 0 ||
        (g_mask_check_bit | g_semi_trans_enabled | g_psx_vram_dirty_tracking) != 0)
        return false;
    const int64_t c0 = max64(x, max64(0, g_clip_x1));
    const int64_t c1 = min64(int64_t{x} + width - 1, min64(kVramW - 1, g_clip_x2));
    const int64_t n = c1 - c0 + 1;
    if (n >= 8 || width <= 0 || gpu_raster_skipped_row() != kNoSkip) return false;
    const int64_t r0 = max64(y, max64(0, g_clip_y1));
    const int64_t r1 = min64(int64_t{y} + height - 1, min64(kVramH - 1, g_clip_y2));
    if (n <= 0 || height <= 0 || r0 > r1) return true;
    uint16_t* p = g_vram + r0 * kVramW + c0;
    narrow_rows(p, p + (r1 - r0 + 1) * kVramW, kVramW, n,
                static_cast<uint16_t>(colour | (g_mask_set_bit ? kMaskBit : 0)));
    return true;
}
}  // namespace

extern "C" void sw_draw_flat_rect(int x, int y, int width, int height, uint16_t colour) {
    if (narrow_plain_rect(x, y, width, height, colour)) return;
    draw_flat_rect(x, y, width, height, colour);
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
    if (stretch_edges(x, width, &left, &w)) {
        raster_textured_rect_scaled(t, (left + wide_shift()) * s, y * s, w * s, height * s, u, v, u + width,
                                    v + height, a);
        return;
    }
    raster_textured_rect(t, (x + wide_shift()) * s, y * s, width * s, height * s, u, v, a);
}

extern "C" void sw_draw_textured_rect_scaled(int x, int y, int width, int height, int u0, int v0, int u1,
                                             int v1, uint16_t clut_x, uint16_t clut_y, uint16_t texpage) {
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
    bool has_hr, has_wide;
    int64_t shift;
    Writer native_out;

    LinePasses()
        : native(native_target()),
          hr(),
          wide(),
          has_hr(hr_target(&hr)),
          has_wide(wide_target(&wide)),
          shift(wide_shift()),
          native_out(native) {}

    static void block(const SwRasterTarget& t, int64_t x, int64_t y, uint16_t colour) {
        const int64_t s = t.scale;
        const Writer out(t);
        for (int64_t i = 0; i < s; ++i)
            for (int64_t j = 0; j < s; ++j)
                if (pixel_ok(t, x * s + j, y * s + i)) out.flat(x * s + j, y * s + i, colour);
    }

    void plot(int64_t x, int64_t y, uint16_t colour) const {
        if (pixel_ok(native, x, y)) native_out.flat(x, y, colour);
        if (has_hr) block(hr, x, y, colour);
        if (has_wide) block(wide, x + shift, y, colour);
    }
};

// The line's points in order, k counting from 0 at (x0, y0).
template <class Plot>
__attribute__((always_inline)) inline void line_points(int64_t x0, int64_t y0, int64_t x1, int64_t y1,
                                                       Plot&& plot) {
    const int64_t dx = std::llabs(x1 - x0), dy = -std::llabs(y1 - y0);
    const int64_t sx = x1 > x0 ? 1 : -1, sy = y1 > y0 ? 1 : -1;
    int64_t err = dx + dy;
    int64_t x = x0, y = y0;
    for (int64_t k = 0;; ++k) {
        plot(x, y, k);
        if (x == x1 && y == y1) break;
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

// Only the native pass (no upscaled or wide surface): the same pixels get
// the same tests and writes as LinePasses::plot gives them. A row is marked
// once for a run of stored pixels on it, not once a pixel; marking a row is
// idempotent, so the record is the same.
template <class ColourAt>
void walk_native_line(int64_t x0, int64_t y0, int64_t x1, int64_t y1, ColourAt&& colour_at) {
    const SwRasterTarget t = native_target();
    const Writer out(t);
    const int64_t lo = col_lo(t), hi = col_hi(t);
    int64_t marked = -1;
    line_points(x0, y0, x1, y1, [&](int64_t x, int64_t y, int64_t k) {
        if (!row_drawable(t, y) || x < lo || x > hi) return;
        if (out.flat_unmarked(x, y, colour_at(k)) && y != marked) {
            out.mark(y);
            marked = y;
        }
    });
}

template <class ColourAt>
void walk_line(int64_t x0, int64_t y0, int64_t x1, int64_t y1, ColourAt&& colour_at) {
    if (!g_hr && !g_wide_cur) {
        walk_native_line(x0, y0, x1, y1, colour_at);
        return;
    }
    const LinePasses passes;
    line_points(x0, y0, x1, y1, [&](int64_t x, int64_t y, int64_t k) { passes.plot(x, y, colour_at(k)); });
}

}  // namespace

extern "C" void sw_draw_line(int x0, int y0, int x1, int y1, uint16_t colour) {
    walk_line(x0, y0, x1, y1, [colour](int64_t) { return colour; });
}

extern "C" void sw_draw_shaded_line(int x0, int y0, uint16_t c0, int x1, int y1, uint16_t c1) {
    const int64_t dx = std::llabs(int64_t{x1} - x0), dy = std::llabs(int64_t{y1} - y0);
    int64_t n = dx > dy ? dx : dy;
    if (n < 1) n = 1;
    const int64_t r0 = c0 & 31, g0 = (c0 >> 5) & 31, b0 = (c0 >> 10) & 31;
    const int64_t dr = (c1 & 31) - r0, dg = ((c1 >> 5) & 31) - g0, db = ((c1 >> 10) & 31) - b0;
    walk_line(x0, y0, x1, y1, [&](int64_t k) {
        return static_cast<uint16_t>((r0 + k * dr / n) | ((g0 + k * dg / n) << 5) |
                                     ((b0 + k * db / n) << 10));
    });
}

extern "C" void sw_wide_emit_tile(int clip_row, int x, int y, int u, int v, uint16_t clut_x, uint16_t clut_y,
                                  uint16_t texpage, uint32_t colour24, int semi_on, int semi_mode, int raw) {
    if (!g_wide_cur) return;
    g_mod_r = static_cast<uint8_t>((colour24 & 0xFF) >> 3);
    g_mod_g = static_cast<uint8_t>(((colour24 >> 8) & 0xFF) >> 3);
    g_mod_b = static_cast<uint8_t>(((colour24 >> 16) & 0xFF) >> 3);
    g_raw_texture = raw != 0 ? 1 : 0;
    g_semi_trans_enabled = semi_on != 0 ? 1 : 0;
    g_semi_trans_mode = semi_mode & 3;
    SwRasterTarget t;
    wide_target(&t);
    const int32_t s = g_scale;
    t.clip_x1 = 0;
    t.clip_x2 = g_wide_w * s - 1;
    t.clip_y1 = clip_row * s;
    t.clip_y2 = (clip_row + 240) * s - 1;
    raster_textured_rect(t, (x + wide_shift()) * s, int64_t{y} * s, 16 * s, 16 * s, u, v,
                         TexArgs{clut_x, clut_y, texpage});
}
