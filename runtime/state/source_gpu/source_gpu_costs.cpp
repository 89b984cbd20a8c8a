/*
 * Prices drawing commands from their words and from the clip, offset, mask and display state
 * passed in. Polygons take the longest path: the vertices are offset into a Triangle, raster_part
 * walks its scanlines outwards from a starting vertex, and line_cost prices each clipped span.
 * Fills and rectangles multiply a per-line price by the lines that counted_lines leaves after the
 * interlace skip, while lines and copies are closed formulas. Nothing is kept between calls, and a
 * -1 from a scanline travels up to the caller as a refusal.
 */
#include "runtime/state/source_gpu/source_gpu_costs.h"

#include <algorithm>
#include <cstdint>
#include <cstdlib>

#include "runtime/gpu/gpu_neighbours.h"

namespace {

constexpr uint32_t kShaded = 1u << 28;
constexpr uint32_t kTextured = 1u << 26;
constexpr uint32_t kSemi = 1u << 25;
constexpr uint32_t kModeInterlaced480 = (1u << 2) | (1u << 5);
constexpr uint32_t kTexpageDrawToDisplay = 1u << 10;
constexpr int64_t kSpanMaxX = 1023;
constexpr int64_t kSpanMaxY = 511;

// Flipping bit 10 and subtracting 0x400 extends the sign: 0x7FF becomes 0x3FF - 0x400 = -1, and
// 0x3FF stays 1023.
int32_t sext11(int64_t v) {
    return (int32_t)(((uint32_t)v & 0x7FF) ^ 0x400) - 0x400;
}

// Interlaced 480-line output skips the lines of the parity the display is
// reading out (unless drawing to the displayed field is allowed).
bool skips_parity(const SourceGpuCommandState* k) {
    return (k->display_mode & kModeInterlaced480) == kModeInterlaced480 && !(k->texpage & kTexpageDrawToDisplay);
}

int64_t counted_lines(const SourceGpuCommandState* k, int64_t top, int64_t count) {
    if (count <= 0) return 0;
    if (!skips_parity(k)) return count;
    int64_t n = 0;
    for (int64_t y = top; y < top + count; ++y)
        if ((uint32_t)(y & 1) != k->readout_parity) ++n;
    return n;
}

// Division truncates towards zero, which already is the ceiling for a negative quotient, so only a
// positive remainder adds one: 7/2 gives 4, -7/2 gives -3. `den` must not be 0.
int64_t ceil_div(int64_t num, int64_t den) {
    if (den < 0) {
        num = -num;
        den = -den;
    }
    return (num > 0 && num % den != 0) ? num / den + 1 : num / den;
}

struct Triangle {
    int64_t x[3];
    int64_t y[3];
};

// The vertex the scanline walk starts from: the leftmost, with the ties of
// the drawing order.
int leftmost(const Triangle& t) {
    const int64_t* x = t.x;
    // A tie between vertices 0 and 1 picks 1; when all three x are equal, the next test picks 0.
    if (x[0] == x[1] && x[1] < x[2]) return 1;
    if (x[0] == x[2] && x[0] <= x[1]) return 0;
    if (x[1] == x[2] && x[1] < x[0]) return 2;
    int best = 0;
    for (int i = 1; i < 3; ++i)
        if (x[i] < x[best]) best = i;
    return best;
}

// The span cost of one scanline; -1 when not exactly two edges cross it.
int64_t line_cost(const SourceGpuCommandState* k, const Triangle& t, int64_t y, uint32_t op) {
    int64_t xs[2];
    int crossing = 0;
    for (int e = 0; e < 3; ++e) {
        const int a = e, b = (e + 1) % 3;
        // The test is half-open: a vertex on line y counts as reached. Horizontal edges therefore
        // drop out, which also keeps `den` from being 0.
        if ((y >= t.y[a]) == (y >= t.y[b])) continue;
        if (crossing == 2) return -1;
        const int64_t den = t.y[b] - t.y[a];
        xs[crossing++] = ceil_div(t.x[a] * den + (y - t.y[a]) * (t.x[b] - t.x[a]), den);
    }
    if (crossing != 2) return -1;
    // Only the left end wraps to 11 bits. The width comes from the unwrapped ends, so a span that
    // crosses the wrap keeps its length.
    const int64_t xl = sext11(std::min(xs[0], xs[1]));
    const int64_t width = std::max(xs[0], xs[1]) - std::min(xs[0], xs[1]);
    const int64_t left = std::max<int64_t>(xl, k->clip_x1);
    const int64_t right = std::min<int64_t>(xl + width, (int64_t)k->clip_x2 + 1);
    const int64_t w = right - left;
    if (w <= 0) return 0;
    if (op & ((kShaded | kTextured) >> 24)) return 2 * w;
    // Blending or the mask test adds half a unit per pixel, rounded up: 5 pixels cost 5 + 3 = 8.
    if ((op & (kSemi >> 24)) || (k->mask & 2)) return w + (w + 1) / 2;
    return w;
}

int64_t raster_part(const SourceGpuCommandState* k, const Triangle& t, uint32_t op) {
    const int64_t xmin = std::min({t.x[0], t.x[1], t.x[2]}), xmax = std::max({t.x[0], t.x[1], t.x[2]});
    const int64_t ymin = std::min({t.y[0], t.y[1], t.y[2]}), ymax = std::max({t.y[0], t.y[1], t.y[2]});
    if (xmax - xmin > kSpanMaxX || ymax - ymin > kSpanMaxY) return 0;
    // A zero cross product means the three vertices are collinear, so there is no area to walk.
    if ((t.x[1] - t.x[0]) * (t.y[2] - t.y[0]) == (t.x[2] - t.x[0]) * (t.y[1] - t.y[0])) return 0;
    const int64_t start = t.y[leftmost(t)];
    const bool skip = skips_parity(k);
    int64_t sum = 0;
    auto visit = [&](int64_t y, bool down) -> int {  // 1 go on, 0 end of pass, -1 unsupported
        const int32_t yy = sext11(y);
        // Past the far clip edge the pass ends, as later lines only lie further out. Lines before
        // the near edge are still stepped over, at 2 units each.
        if (down ? yy > k->clip_y2 : yy < k->clip_y1) return 0;
        if (down ? yy < k->clip_y1 : yy > k->clip_y2) {
            sum += 2;
            return 1;
        }
        if (skip && (uint32_t)(yy & 1) == k->readout_parity) return 1;
        const int64_t c = line_cost(k, t, y, op);
        if (c < 0) return -1;
        sum += c;
        return 1;
    };
    // ymax is left out to match the half-open edge test, under which no edge crosses that line.
    for (int64_t y = start; y < ymax; ++y) {
        const int r = visit(y, true);
        if (r < 0) return -1;
        if (r == 0) break;
    }
    for (int64_t y = start - 1; y >= ymin; --y) {
        const int r = visit(y, false);
        if (r < 0) return -1;
        if (r == 0) break;
    }
    return sum;
}

}  // namespace

extern "C" {

int32_t source_gpu_vertex_x(uint32_t word) {
    return sext11(word);
}

int32_t source_gpu_vertex_y(uint32_t word) {
    return sext11(word >> 16);
}

int32_t source_gpu_line_cost(int32_t base, uint32_t v0, uint32_t v1) {
    const int32_t dx = std::abs(source_gpu_vertex_x(v1) - source_gpu_vertex_x(v0));
    const int32_t dy = std::abs(source_gpu_vertex_y(v1) - source_gpu_vertex_y(v0));
    if (dx > kSpanMaxX || dy > kSpanMaxY) return base;
    return base + 2 * std::max(dx, dy);
}

int32_t source_gpu_fill_cost(const SourceGpuCommandState* k, const uint32_t* words) {
    const int64_t width = words[2] & 0x3FF;
    const int64_t height = (words[2] >> 16) & 0x1FF;
    const int64_t y0 = (words[1] >> 16) & 0x1FF;
    // Width is charged in 16-pixel blocks: 64 pixels make 4 blocks, so 2 * 4 + 9 = 17 per line.
    const int64_t width_term = 2 * ((width + 15) >> 4) + 9;
    return (int32_t)(48 + counted_lines(k, y0, height) * width_term);
}

int32_t source_gpu_rect_cost(const SourceGpuCommandState* k, const uint32_t* words) {
    static const int64_t kFixed[4] = {0, 1, 8, 16};
    const uint32_t size_bits = (words[0] >> 27) & 3;
    int64_t width = kFixed[size_bits], height = kFixed[size_bits];
    if (size_bits == 0) {
        const uint32_t size = words[2 + ((words[0] & kTextured) ? 1 : 0)];
        width = size & 0x3FF;
        height = (size >> 16) & 0x1FF;
    }
    const int64_t x0 = (int64_t)source_gpu_vertex_x(words[1]) + k->offset_x;
    const int64_t y0 = (int64_t)source_gpu_vertex_y(words[1]) + k->offset_y;
    const int64_t left = std::max<int64_t>(x0, k->clip_x1), right = std::min<int64_t>(k->clip_x2, x0 + width - 1);
    const int64_t top = std::max<int64_t>(y0, k->clip_y1), bottom = std::min<int64_t>(k->clip_y2, y0 + height - 1);
    if (right < left || bottom < top) return 18;
    int64_t per_line = right - left + 1;
    // One unit per pixel plus one per even-aligned pixel pair touched: x 3 to 6 is 4 pixels over 3
    // pairs, so 7.
    if ((words[0] & kSemi) || (k->mask & 2)) per_line = (right - left) + (right >> 1) - (left >> 1) + 2;
    return (int32_t)(18 + counted_lines(k, top, bottom - top + 1) * per_line);
}

int32_t source_gpu_copy_cost(const uint32_t* words) {
    // Subtracting before masking makes a size of 0 mean the maximum, 1024 wide or 512 high.
    const int64_t width = (((words[3] & 0xFFFF) - 1) & 0x3FF) + 1;
    const int64_t height = (((words[3] >> 16) - 1) & 0x1FF) + 1;
    return (int32_t)(2 + 2 * width * height);
}

int32_t source_gpu_triangle_cost(const SourceGpuCommandState* k, int first) {
    const uint32_t cmd = k->command_words[0];
    const bool shaded = cmd & kShaded, textured = cmd & kTextured;
    const uint32_t stride = 1 + (shaded ? 1 : 0) + (textured ? 1 : 0);
    // The second triangle of a quadrilateral uses vertices 1 to 3, so it starts one stride later.
    const uint32_t base_index = 1 + (first ? 0 : stride);
    Triangle t{};
    for (uint32_t i = 0; i < 3; ++i) {
        const uint32_t v = k->command_words[base_index + i * stride];
        t.x[i] = (int64_t)source_gpu_vertex_x(v) + k->offset_x;
        t.y[i] = (int64_t)source_gpu_vertex_y(v) + k->offset_y;
    }
    const int64_t raster = raster_part(k, t, cmd >> 24);
    if (raster < 0) return -1;
    // Shading and texturing together cost 496, not the sum of the separate surcharges.
    const int64_t base = (shaded && textured) ? 496 : 46 + (textured ? 180 : 0) + (shaded ? 288 : 0);
    const int64_t cost = raster + 38 * (first ? 1 : 0) + base;
    return cost > INT32_MAX ? -1 : (int32_t)cost;
}

}  // extern "C"
