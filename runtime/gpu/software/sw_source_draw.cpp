// Reference-model draws: integer edge walking with 20.12 attribute gradients
// from one base vertex, rows walked outward from that vertex, 4 x 4
// dithering, half-step lines, mirrored sprites, fills that skip interlaced
// rows themselves and copies in 128-pixel chunks. Native VRAM only.
#include <algorithm>
#include <cstdint>
#include <cstdlib>

#include "runtime/gpu/gpu_state.h"
#include "runtime/gpu/software/sw_source.h"
#include "runtime/gpu/software/sw_state.h"

namespace {

using swr::g_clip_x1;
using swr::g_clip_x2;
using swr::g_clip_y1;
using swr::g_clip_y2;

// Draws triangles, lines, rectangles, fills and copies straight into g_vram with integer
// arithmetic. The two sw_draw_source entry points return 0 without drawing when they do not handle
// a request, and 1 when they do, even if no pixel results. Triangles go from gradient setup
// through walk_segment and triangle_row to source_triangle_span, while lines and rectangles send
// single pixels through source_put_pixel; both paths end in store_pixel. A SourceRasterState made
// afresh for each draw carries gradients, texture and load count. Texels come from a cache that
// outlives the draw, so the order of rows and pixels affects both the load count and what a draw
// over its own texture reads.
constexpr int kAttrs = 5;  // red, green, blue, u, v
constexpr int kU = 3;
constexpr int kV = 4;
constexpr int kCopyChunk = 128;

// Added to 8-bit channels before their low three bits are dropped. A channel of 102 is stored as
// 12 under offset -4 (98 >> 3) and as 13 under offset 3 (105 >> 3).
constexpr int8_t source_dither_offset[4][4] = {
    {-4, 0, -3, 1},
    {2, -2, 3, -1},
    {-3, 1, -4, 0},
    {3, -1, 2, -2},
};

// This path writes only native VRAM at integer positions, so an upscaled buffer, a current wide
// surface, or precise or perspective vertex data makes both entry points decline before they touch
// the texture cache.
bool refused() {
    return swr::g_hr != nullptr || swr::g_wide_cur != nullptr || swr::g_precise_valid || swr::g_perspective_valid;
}

int32_t clamp8(int32_t v) {
    return v < 0 ? 0 : (v > 255 ? 255 : v);
}

// Wraps to -1024..1023: 1024 becomes -1024 and -1025 becomes 1023.
int32_t wrap11(int64_t v) {
    return static_cast<int32_t>(((v + 1024) & 2047) - 1024);
}

void mark_row(int32_t row) {
    if (g_psx_vram_dirty_tracking) gpu_vram_dirty_mark_row_impl(row & 511);
}

// Blend, mask test and store of one finished pixel; bit 15 of colour is the
// texel's, and blending applies when semi is set.
bool store_pixel(int32_t x, int32_t row, uint16_t colour, bool semi) {
    // Rows wrap at 512 and columns at 1024, so callers may pass unwrapped rows: -1 lands on row
    // 511.
    uint16_t* p = swr::g_vram + (row & 511) * swr::kVramW + (x & 1023);
    // The test reads the old pixel, before blending. A false return tells the caller that this
    // pixel gives no reason to mark the row dirty.
    if (swr::g_mask_check_bit && (*p & swr::kMaskBit)) return false;
    if (semi && swr::g_semi_trans_enabled) {
        // blend returns only the 15 colour bits, so bit 15 of the incoming colour has to be put
        // back.
        colour = static_cast<uint16_t>(swr::blend(*p, colour, swr::g_semi_trans_mode) | (colour & swr::kMaskBit));
    }
    *p = static_cast<uint16_t>(colour | (swr::g_mask_set_bit ? swr::kMaskBit : 0));
    return true;
}

// Rounds towards positive infinity for either sign of den, which must not be zero. Division
// truncates, so only a positive remainder needs the extra one: 7 / 2 gives 4 and -7 / 2 gives -3.
int64_t ceil_div(int64_t num, int64_t den) {
    if (den < 0) {
        num = -num;
        den = -den;
    }
    const int64_t q = num / den;
    return q + ((num % den) > 0 ? 1 : 0);
}

// ---- triangles ----

struct Triangle {
    int64_t x[3], y[3];
};

// Picks the leftmost vertex. On equal x, vertex 1 beats 0 and 2 beats 1, but 0 beats 2: x values
// 5, 9, 5 give 0, and 9, 5, 5 give 2. The choice fixes the gradient origin, the first row walked
// and the colour of a flat triangle.
int choose_base(const Triangle& t) {
    int b = t.x[1] <= t.x[0] ? 1 : 0;
    if (t.x[2] < t.x[b] || (t.x[2] == t.x[b] && b == 1)) b = 2;
    return b;
}

// Solves the plane through the three vertex values. area is the signed double area and must not be
// zero; its sign cancels, so either winding works. With vertices (0,0), (10,0), (0,10) and values
// 0, 100, 0, area is 100, dx is 1000 * 4096 / 100 = 40960, or 10 per column, and dy is 0.
void set_gradients(SourceRasterState& s, const Triangle& t, int64_t area, int base, const int32_t a[kAttrs][3],
                   const bool varies[kAttrs]) {
    const int64_t y10 = t.y[1] - t.y[0], y20 = t.y[2] - t.y[0];
    const int64_t x10 = t.x[1] - t.x[0], x20 = t.x[2] - t.x[0];
    s.base_x = static_cast<int32_t>(t.x[base]);
    s.base_y = static_cast<int32_t>(t.y[base]);
    for (int k = 0; k < kAttrs; ++k) {
        // 2048 is one half in 20.12, so the later shift by 12 rounds to nearest at the base
        // vertex.
        s.start[k] = static_cast<int32_t>((int64_t{a[k][base]} << 12) + 2048);
        // Skipped attributes rely on the caller's zeroed state: with dx and dy at 0 they keep the
        // start value everywhere.
        if (!varies[k]) continue;
        const int64_t a10 = a[k][1] - a[k][0], a20 = a[k][2] - a[k][0];
        s.dx[k] = static_cast<int32_t>(((y20 * a10 - y10 * a20) * 4096) / area);
        s.dy[k] = static_cast<int32_t>(((x10 * a20 - x20 * a10) * 4096) / area);
    }
}

void triangle_row(SourceRasterState& s, const Triangle& t, int64_t r) {
    static constexpr int kEdges[3][2] = {{0, 1}, {1, 2}, {2, 0}};
    int64_t cross[2];
    int n = 0;
    for (const auto& e : kEdges) {
        const int64_t xa = t.x[e[0]], ya = t.y[e[0]], xb = t.x[e[1]], yb = t.y[e[1]];
        // An edge counts when exactly one end is at or above row r. The top row of an edge is in
        // and its bottom row is out, and horizontal edges never count, which also keeps the
        // divisor below from being zero.
        if ((r >= ya) == (r >= yb)) continue;
        if (n == 2) return;
        // First whole column at or right of the edge. The edge from (0,0) to (10,4) crosses row 1
        // at 2.5, giving 3. As the right bound is exclusive, a triangle left of that edge ends at
        // column 2 and its neighbour starts at 3, with no gap or overlap.
        cross[n++] = ceil_div(xa * (yb - ya) + (r - ya) * (xb - xa), yb - ya);
    }
    if (n != 2) return;
    const int64_t left = std::min(cross[0], cross[1]);
    const int64_t right = std::max(cross[0], cross[1]);
    // Only the left end is wrapped and the width is kept, so a span is never split. Columns 2040
    // to 2060 become -8 to 12.
    const int64_t wl = wrap11(left);
    const int64_t wr = wl + (right - left);
    const int64_t first = std::max<int64_t>(g_clip_x1, wl);
    const int64_t end = std::min<int64_t>(int64_t{g_clip_x2} + 1, wr);
    if (end <= first) return;
    // The last argument is the unwrapped column of the first drawn pixel, because gradients are
    // measured from the unwrapped base vertex. In the case of 2040 with a clip at 0, drawing
    // starts at column 0 with attributes for 2048.
    source_triangle_span(&s, static_cast<int32_t>(r), static_cast<int32_t>(first), static_cast<int32_t>(end - first),
                         static_cast<int32_t>(left + (first - wl)));
}

bool row_passed_over(int64_t r, int skip_on, int skip_parity) {
    return skip_on && (r & 1) == skip_parity;
}

// Rows from..to inclusive, stepping by step; the first row beyond the draw
// area in the walking direction ends the segment.
void walk_segment(SourceRasterState& s, const Triangle& t, int64_t from, int64_t to, int step, int skip_on,
                  int skip_parity) {
    // An empty range must be caught here: the loop stops only on r == to and would step away from
    // it.
    if ((step > 0 && from > to) || (step < 0 && from < to)) return;
    for (int64_t r = from;; r += step) {
        // Clipping compares the wrapped row, while triangle_row gets the unwrapped one that its
        // edges and gradients need.
        const int32_t clip_row = wrap11(r);
        if (step > 0 && clip_row > g_clip_y2) return;
        if (step < 0 && clip_row < g_clip_y1) return;
        const bool outside = step > 0 ? clip_row < g_clip_y1 : clip_row > g_clip_y2;
        if (!outside && !row_passed_over(r, skip_on, skip_parity)) triangle_row(s, t, r);
        if (r == to) return;
    }
}

// ---- block draws ----

uint32_t channel(uint32_t colour, int shift) {
    return (colour >> shift) & 0xFF;
}

int draw_line(const SourceBlockRequest& q) {
    const uint32_t* w = q.words;
    const bool shaded = (w[0] >> 24) & 0x10;
    const uint32_t c_first = w[0] & 0xFFFFFF;
    const uint32_t c_second = shaded ? (w[2] & 0xFFFFFF) : c_first;
    const uint32_t v0 = w[1];
    const uint32_t v1 = shaded ? w[3] : w[2];
    int64_t dx = gpu_sign_extend11(v1) - gpu_sign_extend11(v0);
    int64_t dy = gpu_sign_extend11(v1 >> 16) - gpu_sign_extend11(v0 >> 16);
    // Oversized lines count as handled and draw nothing.
    if (std::llabs(dx) > 1023 || std::llabs(dy) > 511) return 1;
    const int64_t k = std::max(std::llabs(dx), std::llabs(dy));
    int64_t sx = q.x, sy = q.y;
    uint32_t c0 = c_first, c1 = c_second;
    // Lines run from left to right, and a vertical one also starts from its second end. Colours
    // swap with the ends so that each end keeps its own.
    if (k != 0 && dx <= 0) {
        sx += dx;
        sy += dy;
        std::swap(c0, c1);
        dx = -dx;
        dy = -dy;
    }
    int32_t step[3] = {0, 0, 0};
    for (int ch = 0; ch < 3; ++ch) {
        const int64_t delta = int64_t{static_cast<int32_t>(channel(c1, ch * 8))} - channel(c0, ch * 8);
        if (k != 0) step[ch] = static_cast<int32_t>((delta * 4096) / k);
    }
    SourceRasterState s{};
    s.dither = (q.draw_mode >> 9) & 1;
    const int64_t ady = std::llabs(dy);
    for (int64_t i = 0; i <= k; ++i) {
        // Exact halves round down in x but away from the start in y. With k at 4, a half step in x
        // gives (3 + 4) / 8 = 0, and in y (4 + 4) / 8 = 1. When k is 0 the loop still draws one
        // pixel.
        const int64_t xo = k == 0 ? 0 : (k - 1 + 2 * dx * i) / (2 * k);
        const int64_t yo = k == 0 ? 0 : (k + 2 * ady * i) / (2 * k);
        const int32_t x = static_cast<int32_t>((sx + xo) & 2047);
        const int32_t y = static_cast<int32_t>((dy < 0 ? sy - yo : sy + yo) & 2047);
        if (x < q.left || x > q.right || y < q.top || y > q.bottom) continue;
        if (row_passed_over(y, q.skip_on, q.skip_parity)) continue;
        int32_t rgb[3];
        for (int ch = 0; ch < 3; ++ch) {
            // Going from 0 to 255 with k at 2, the step is 522240, and the middle pixel gets
            // (522240 + 2048) >> 12 = 128.
            rgb[ch] = static_cast<int32_t>(
                ((int64_t{static_cast<int32_t>(channel(c0, ch * 8))} * 4096 + int64_t{step[ch]} * i + 2048) >> 12) &
                255);
        }
        if (source_put_pixel(&s, x, y, y, rgb[0], rgb[1], rgb[2], 0, 0)) mark_row(y);
    }
    return 1;
}

// Kinds 1 to 3 are squares of 1, 8 and 16 pixels. Kind 0 reads the size from the word after the
// position, or one later when a texture word sits between. A zero width or height makes
// draw_rect's range empty.
void rect_size(const uint32_t* w, bool textured, int32_t& width, int32_t& height) {
    static constexpr int32_t kFixed[4] = {0, 1, 8, 16};
    const uint32_t size_kind = (w[0] >> 27) & 3;
    if (size_kind != 0) {
        width = height = kFixed[size_kind];
        return;
    }
    const uint32_t size = textured ? w[3] : w[2];
    width = static_cast<int32_t>(size & 0x3FF);
    height = static_cast<int32_t>((size >> 16) & 0x1FF);
}

int draw_rect(const SourceBlockRequest& q, uint32_t& loads) {
    const uint32_t* w = q.words;
    const bool textured = (w[0] >> 26) & 1;
    int32_t width, height;
    rect_size(w, textured, width, height);
    SourceTextureParams tex{};
    SourceRasterState s{};
    if (textured) {
        tex.uv0 = w[2] & 0xFFFF;
        tex.clut = static_cast<uint16_t>(w[2] >> 16);
        tex.texpage = static_cast<uint16_t>(q.draw_mode & 0x1FF);
        tex.texture_window = q.texture_window;
        tex.raw = (w[0] >> 24) & 1;
        tex.load_palette = 1;
        s.texture = &tex;
        // Depth value 3 is treated as 2, which keeps it inside the range source_texture_fetch can
        // shift by.
        s.depth = std::min<int32_t>(2, (tex.texpage >> 7) & 3);
        // The palette is loaded before clipping, so even a rectangle wholly outside the draw area
        // can report loads.
        source_texture_palette(&s);
    }
    const int32_t c_left = std::max(q.left, q.x);
    const int32_t c_right = static_cast<int32_t>(std::min<int64_t>(q.right, int64_t{q.x} + width - 1));
    const int32_t c_top = std::max(q.top, q.y);
    const int32_t c_bottom = static_cast<int32_t>(std::min<int64_t>(q.bottom, int64_t{q.y} + height - 1));
    const uint32_t u0 = tex.uv0 & 0xFF, v0 = (tex.uv0 >> 8) & 0xFF;
    const bool flip_x = (q.draw_mode >> 12) & 1;
    const bool flip_y = (q.draw_mode >> 13) & 1;
    const uint32_t colour = w[0];
    for (int32_t row = c_top; row <= c_bottom && c_left <= c_right; ++row) {
        if (row_passed_over(row, q.skip_on, q.skip_parity)) continue;
        const uint32_t v = (flip_y ? v0 + q.y - row : v0 + row - q.y) & 255;
        bool any = false;
        for (int32_t col = c_left; col <= c_right; ++col) {
            // Mirroring in x starts from an odd coordinate: u0 of 8 gives 9, 8, 7 and so on.
            // Mirroring in y starts from v0 unchanged. Both wrap at 256.
            const uint32_t u = (flip_x ? q.x + (u0 | 1) - col : u0 + col - q.x) & 255;
            // The |= runs source_put_pixel for each column even once any is true; a
            // short-circuiting || would stop drawing after the first stored pixel.
            any |= source_put_pixel(&s, col, row, row, static_cast<int32_t>(channel(colour, 0)),
                                    static_cast<int32_t>(channel(colour, 8)), static_cast<int32_t>(channel(colour, 16)),
                                    u, v) != 0;
        }
        if (any) mark_row(row);
    }
    loads = s.texture_loads;
    return 1;
}

int draw_fill(const SourceBlockRequest& q) {
    const uint32_t* w = q.words;
    const uint32_t c = w[0];
    const uint16_t colour15 =
        static_cast<uint16_t>(((c >> 3) & 0x1F) | ((c >> 6) & 0x3E0) | ((c >> 9) & 0x7C00));
    const uint32_t x = w[1] & 0x3F0;
    const uint32_t first_row = w[1] >> 16;
    // Rounds up to a multiple of 16, so 1 becomes 16 and 1023 becomes 1024, while 0 stays 0 and
    // draws nothing. Fills ignore the draw area, the mask bits and blending.
    const uint32_t width = ((w[2] & 0x3FF) + 15) & ~15u;
    const uint32_t height = (w[2] >> 16) & 0x1FF;
    if (width == 0) return 1;
    for (uint32_t row = first_row; row < first_row + height; ++row) {
        if (row_passed_over(row, q.skip_on, q.skip_parity)) continue;
        uint16_t* line = swr::g_vram + (row & 511) * swr::kVramW;
        for (uint32_t j = 0; j < width; ++j) line[(x + j) & 1023] = colour15;
        mark_row(static_cast<int32_t>(row));
    }
    return 1;
}

int draw_copy(const SourceBlockRequest& q) {
    const uint32_t* w = q.words;
    const uint32_t sx = w[1] & 0x3FF, sy = w[1] >> 16;
    const uint32_t dx = w[2] & 0x3FF, dy = w[2] >> 16;
    uint32_t width = w[3] & 0x3FF, height = (w[3] >> 16) & 0x1FF;
    // Here zero means the full size, unlike in a fill, where it means nothing to draw.
    if (width == 0) width = 1024;
    if (height == 0) height = 512;
    const uint16_t set = swr::g_mask_set_bit ? swr::kMaskBit : 0;
    const bool check = swr::g_mask_check_bit != 0;
    uint16_t chunk[kCopyChunk];
    for (uint32_t i = 0; i < height; ++i) {
        const uint16_t* src = swr::g_vram + ((sy + i) & 511) * swr::kVramW;
        uint16_t* dst = swr::g_vram + ((dy + i) & 511) * swr::kVramW;
        for (uint32_t offset = 0; offset < width; offset += kCopyChunk) {
            const uint32_t n = std::min<uint32_t>(kCopyChunk, width - offset);
            // A whole chunk is read before any of it is written, so overlap within a chunk copies
            // the old pixels, but later chunks see earlier writes. Copying one column to the right
            // on the same row, the second chunk's first read at sx + 128 finds the pixel that came
            // from sx + 127.
            for (uint32_t k = 0; k < n; ++k) chunk[k] = src[(sx + offset + k) & 1023];
            for (uint32_t k = 0; k < n; ++k) {
                uint16_t& d = dst[(dx + offset + k) & 1023];
                if (check && (d & swr::kMaskBit)) continue;
                d = static_cast<uint16_t>(chunk[k] | set);
            }
        }
        mark_row(static_cast<int32_t>(dy + i));
    }
    return 1;
}

}  // namespace

extern "C" int sw_draw_source_triangle(const int32_t xs[3], const int32_t ys[3], const uint32_t colours[3],
                                       int gouraud, int dither, int skip_on, int skip_parity,
                                       const SourceTextureParams* texture, uint32_t* out_loads) {
    *out_loads = 0;
    if (refused()) return 0;
    SourceRasterState s{};
    s.texture = texture;
    if (texture != nullptr) {
        s.depth = std::min<int32_t>(2, (texture->texpage >> 7) & 3);
        // Runs before the size checks, so a rejected triangle may still change the cached palette
        // and report its loads.
        source_texture_palette(&s);
        s.dither = dither ? 1 : 0;
    } else {
        // Without a texture only shaded triangles dither; with one, dithering applies to flat ones
        // as well.
        s.dither = gouraud && dither ? 1 : 0;
    }
    Triangle t;
    for (int i = 0; i < 3; ++i) {
        t.x[i] = xs[i];
        t.y[i] = ys[i];
    }
    const int64_t area = (t.x[1] - t.x[0]) * (t.y[2] - t.y[0]) - (t.y[1] - t.y[0]) * (t.x[2] - t.x[0]);
    const int64_t min_x = std::min({t.x[0], t.x[1], t.x[2]}), max_x = std::max({t.x[0], t.x[1], t.x[2]});
    const int64_t min_y = std::min({t.y[0], t.y[1], t.y[2]}), max_y = std::max({t.y[0], t.y[1], t.y[2]});
    if (area == 0 || max_x - min_x > 1023 || max_y - min_y > 511) {
        *out_loads = s.texture_loads;
        return 1;
    }
    const int base = choose_base(t);
    int32_t a[kAttrs][3];
    for (int i = 0; i < 3; ++i) {
        // A flat triangle takes its single colour from the base vertex.
        const uint32_t c = gouraud ? colours[i] : colours[base];
        for (int ch = 0; ch < 3; ++ch) a[ch][i] = static_cast<int32_t>(channel(c, ch * 8));
        const uint32_t uv = texture == nullptr ? 0 : (i == 0 ? texture->uv0 : (i == 1 ? texture->uv1 : texture->uv2));
        a[kU][i] = static_cast<int32_t>(uv & 0xFF);
        a[kV][i] = static_cast<int32_t>((uv >> 8) & 0xFF);
    }
    const bool varies[kAttrs] = {gouraud != 0, gouraud != 0, gouraud != 0, texture != nullptr, texture != nullptr};
    set_gradients(s, t, area, base, a, varies);

    const int64_t b = t.y[base];
    // Sum minus smallest and largest leaves the middle y.
    const int64_t mid = t.y[0] + t.y[1] + t.y[2] - min_y - max_y;
    const int64_t down_split = std::max(mid, b);
    const int64_t up_split = std::min(mid, b);
    // Rows go down from the base vertex, then up from the row above it, each way split at the
    // middle vertex. With y values 0, 4 and 10, a base at 0 walks 0..3 and 4..9, a base at 10
    // walks 9..4 and 3..0, and a base at 4 walks 4..9 and 3..0. Row max_y is left out to match the
    // edge rule in triangle_row.
    walk_segment(s, t, b, down_split - 1, 1, skip_on, skip_parity);
    walk_segment(s, t, down_split, max_y - 1, 1, skip_on, skip_parity);
    walk_segment(s, t, b - 1, up_split, -1, skip_on, skip_parity);
    walk_segment(s, t, up_split - 1, min_y, -1, skip_on, skip_parity);
    *out_loads = s.texture_loads;
    return 1;
}

extern "C" void source_triangle_span(SourceRasterState* state, int32_t row, int32_t x, int32_t count,
                                     int32_t attribute_x) {
    uint32_t acc[kAttrs];
    for (int k = 0; k < kAttrs; ++k) {
        // Unsigned arithmetic lets large products wrap, where signed overflow would be undefined.
        acc[k] = static_cast<uint32_t>(state->start[k]) +
                 static_cast<uint32_t>(state->dx[k]) * static_cast<uint32_t>(attribute_x - state->base_x) +
                 static_cast<uint32_t>(state->dy[k]) * static_cast<uint32_t>(row - state->base_y);
    }
    const SourceTextureParams* tex = state->texture;
    const int8_t* dither_row = source_dither_offset[row & 3];
    bool stored = false;
    for (int32_t i = 0; i < count; ++i) {
        const int32_t col = x + i;
        int32_t v[kAttrs];
        for (int k = 0; k < kAttrs; ++k) {
            v[k] = static_cast<int32_t>((static_cast<int32_t>(acc[k]) >> 12) & 255);
            // Advances before the transparent-texel continue further down, so a skipped pixel
            // still moves the attributes on by one column.
            acc[k] += static_cast<uint32_t>(state->dx[k]);
        }
        const int32_t offset = state->dither ? dither_row[col & 3] : 0;
        uint16_t colour;
        bool semi = true;
        if (tex != nullptr) {
            // The fetch comes before the mask test in store_pixel, so pixels that are then refused
            // still load cache lines.
            const uint16_t texel = source_texture_fetch(state, static_cast<uint32_t>(v[kU]), static_cast<uint32_t>(v[kV]));
            if (texel == 0) continue;
            semi = (texel & swr::kMaskBit) != 0;
            if (tex->raw) {
                colour = texel;
            } else {
                colour = static_cast<uint16_t>(texel & swr::kMaskBit);
                for (int ch = 0; ch < 3; ++ch) {
                    // A channel of 128 leaves the texel unchanged: 128 * 31 >> 4 is 248, and 248
                    // >> 3 is 31. Larger values brighten it and can pass 255, hence the limit on
                    // the next line.
                    int32_t m = (v[ch] * static_cast<int32_t>((texel >> (5 * ch)) & 31)) >> 4;
                    m = state->dither ? clamp8(m + offset) : std::min(m, 255);
                    colour = static_cast<uint16_t>(colour | ((m >> 3) << (5 * ch)));
                }
            }
        } else {
            colour = 0;
            for (int ch = 0; ch < 3; ++ch) {
                const int32_t m = state->dither ? clamp8(v[ch] + offset) : v[ch];
                colour = static_cast<uint16_t>(colour | ((m >> 3) << (5 * ch)));
            }
        }
        stored |= store_pixel(col, row, colour, semi);
    }
    if (stored) mark_row(row);
}

// Draws one pixel with the same colour rules as a span but does not mark the row; the caller does
// that when 1 comes back.
extern "C" int source_put_pixel(SourceRasterState* state, int32_t x, int32_t row, int32_t dither_row, int32_t red,
                                int32_t green, int32_t blue, uint32_t u, uint32_t v) {
    const int32_t rgb[3] = {red, green, blue};
    const int32_t offset = state->dither ? source_dither_offset[dither_row & 3][x & 3] : 0;
    uint16_t colour = 0;
    bool semi = true;
    if (state->texture != nullptr) {
        const uint16_t texel = source_texture_fetch(state, u, v);
        if (texel == 0) return 0;
        semi = (texel & swr::kMaskBit) != 0;
        if (state->texture->raw) {
            colour = texel;
        } else {
            colour = static_cast<uint16_t>(texel & swr::kMaskBit);
            for (int ch = 0; ch < 3; ++ch) {
                const int32_t product = rgb[ch] * static_cast<int32_t>((texel >> (5 * ch)) & 31);
                // Shifting by 7 at once equals the shift by 4 and then by 3, so only the dithered
                // case needs the 8-bit value in between.
                const int32_t c5 = state->dither ? clamp8((product >> 4) + offset) >> 3 : std::min(31, product >> 7);
                colour = static_cast<uint16_t>(colour | (c5 << (5 * ch)));
            }
        }
    } else {
        for (int ch = 0; ch < 3; ++ch) {
            const int32_t c5 = state->dither ? clamp8(rgb[ch] + offset) >> 3 : rgb[ch] >> 3;
            colour = static_cast<uint16_t>(colour | (c5 << (5 * ch)));
        }
    }
    return store_pixel(x, row, colour, semi) ? 1 : 0;
}

// Chooses the draw by the top byte of the first word. Only rectangles can report loads, and any
// other opcode returns 0 with nothing drawn.
extern "C" int sw_draw_source_block(const SourceBlockRequest* request, uint32_t* out_loads) {
    *out_loads = 0;
    if (refused()) return 0;
    const uint32_t op = request->words[0] >> 24;
    if (op >= 0x40 && op <= 0x5F) return draw_line(*request);
    if (op >= 0x60 && op <= 0x7F) return draw_rect(*request, *out_loads);
    if (op == 0x02) return draw_fill(*request);
    if (op == 0x80) return draw_copy(*request);
    return 0;
}
