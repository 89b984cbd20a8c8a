/*
 * Prices a GP0 command in GPU time units from its words and a small context of draw area, offset
 * and row skipping. The caller takes a context with gpu_cost_context and passes it to
 * gpu_command_cost, which picks a formula by the opcode in the top byte. Polygons go through the
 * walk in source_gpu_command_polygon_cost, once per triangle, which adds up row costs on top of a
 * base that depends on shading and texture. Nothing is drawn, and GPU state is read only while the
 * context is built.
 */
#include "runtime/gpu/gpu_cost.h"

#include <algorithm>
#include <cstdlib>

#include "runtime/gpu/gpu_state.h"

namespace {

constexpr uint32_t kGouraud = 1u << 28;
constexpr uint32_t kTextured = 1u << 26;
constexpr uint32_t kSemi = 1u << 25;
constexpr int32_t kOutsideRowCost = 2;
constexpr int32_t kLineBase = 18;
constexpr int32_t kRectBase = 18;
constexpr int32_t kFillBase = 48;

// With skipping on, the rows whose lowest bit equals skip_parity are free, so about half of a tall
// shape is charged.
bool row_counted(const GpuCostContext& c, int64_t row) {
    return !c.skip_on || (row & 1) != c.skip_parity;
}

// Width is charged in started blocks of 16 pixels. A 64 x 10 fill without row skipping costs 48 +
// 10 * (9 + 2 * 4) = 218, and a height of 0 costs just the base 48.
int32_t fill_cost(const uint32_t* w, const GpuCostContext& c) {
    const int64_t width = w[2] & 0x3FF;
    const int64_t height = (w[2] >> 16) & 0x1FF;
    const int64_t y = (w[1] >> 16) & 0x1FF;
    int64_t rows = 0;
    for (int64_t r = y; r < y + height; ++r) rows += row_counted(c, r) ? 1 : 0;
    return static_cast<int32_t>(kFillBase + rows * (9 + 2 * ((width + 15) >> 4)));
}

int32_t copy_cost(const uint32_t* w) {
    // Subtracting 1 before the mask and adding it back makes a size field of 0 mean the maximum:
    // (0 - 1) & 0x3FF is 1023, plus 1 gives 1024. The height works the same way up to 512.
    const int64_t width = ((w[3] - 1) & 0x3FF) + 1;
    const int64_t height = (((w[3] >> 16) - 1) & 0x1FF) + 1;
    return static_cast<int32_t>(2 * width * height + 2);
}

int32_t line_cost(const uint32_t* w) {
    const uint32_t v0 = w[1];
    // A shaded line has the second colour in w[2], which moves the second vertex to w[3].
    const uint32_t v1 = (w[0] & (1u << 28)) ? w[3] : w[2];
    const int32_t dx = std::abs(gpu_sign_extend11(v1) - gpu_sign_extend11(v0));
    const int32_t dy = std::abs(gpu_sign_extend11(v1 >> 16) - gpu_sign_extend11(v0 >> 16));
    if (dx >= 1024 || dy >= 512) return kLineBase;
    // The longer axis decides: from (0, 0) to (10, 4) the cost is 18 + 2 * 10 = 38.
    return kLineBase + 2 * std::max(dx, dy);
}

int32_t rect_cost(const uint32_t* w, const GpuCostContext& c) {
    const bool textured = (w[0] & kTextured) != 0;
    int64_t width, height;
    switch ((w[0] >> 27) & 3) {
        case 1:
            width = height = 1;
            break;
        case 2:
            width = height = 8;
            break;
        case 3:
            width = height = 16;
            break;
        default: {
            // The texture word sits in w[2] when there is one and pushes the size to w[3]. Texture
            // has no other effect on a rectangle's cost.
            const uint32_t size = textured ? w[3] : w[2];
            width = size & 0x3FF;
            height = (size >> 16) & 0x1FF;
        }
    }
    const int64_t x = gpu_sign_extend11(w[1]) + int64_t{c.offset_x};
    const int64_t y = gpu_sign_extend11(w[1] >> 16) + int64_t{c.offset_y};
    const int64_t left = std::max<int64_t>(x, c.left), right = std::min<int64_t>(x + width - 1, c.right);
    const int64_t top = std::max<int64_t>(y, c.top), bottom = std::min<int64_t>(y + height - 1, c.bottom);
    // An empty intersection must leave here, since the row formula below would give wrong counts
    // for right < left.
    if (left > right || top > bottom) return kRectBase;
    const bool slow = (w[0] & kSemi) != 0 || c.check_mask;
    // The slow case adds one unit for each aligned pair of columns touched. Columns 3 to 6 are 4
    // pixels in the pairs 1, 2 and 3, so the row costs 3 + (3 - 1) + 2 = 7.
    const int64_t per_row = slow ? (right - left) + (right / 2 - left / 2) + 2 : right - left + 1;
    int64_t rows = 0;
    for (int64_t r = top; r <= bottom; ++r) rows += row_counted(c, r) ? 1 : 0;
    return static_cast<int32_t>(kRectBase + rows * per_row);
}

// Rounds up for either sign. Integer division truncates toward zero, which already rounds a
// negative quotient up, so 1 is added just for a positive remainder: 7 / 2 gives 4 and -7 / 2
// gives -3. den must not be 0.
int64_t ceil_div(int64_t num, int64_t den) {
    if (den < 0) {
        num = -num;
        den = -den;
    }
    return num / den + ((num % den) > 0 ? 1 : 0);
}

struct CostTriangle {
    int64_t x[3], y[3];
};

// Pixels of row r inside the draw area's columns (not positive when none);
// false when the row does not cross exactly two edges.
bool row_width(const CostTriangle& t, int64_t r, const GpuCostContext& c, int64_t& width) {
    static constexpr int kEdges[3][2] = {{0, 1}, {1, 2}, {2, 0}};
    int64_t cross[2];
    int n = 0;
    for (const auto& e : kEdges) {
        const int64_t xa = t.x[e[0]], ya = t.y[e[0]], xb = t.x[e[1]], yb = t.y[e[1]];
        // An edge counts when one end is at or above row r and the other is below it. The topmost
        // row is thus included, the bottom one is not, and horizontal edges drop out, which keeps
        // the divisor below nonzero.
        if ((ya <= r) == (yb <= r)) continue;
        if (n == 2) return false;
        cross[n++] = ceil_div(xa * (yb - ya) + (r - ya) * (xb - xa), yb - ya);
    }
    if (n != 2) return false;
    // Both crossings are rounded up, so the row covers lo up to but not including the larger one.
    // For (0,0), (8,0), (0,8), row 2 crosses at 6 and 0 and is 6 pixels long.
    const int64_t lo = std::min(cross[0], cross[1]);
    const int64_t length = std::max(cross[0], cross[1]) - lo;
    // Wraps the start into -1024..1023, so 1030 becomes -1018. The length was taken before this
    // and stays unchanged.
    const int64_t s = ((lo + 1024) & 2047) - 1024;
    width = std::min<int64_t>(int64_t{c.right} + 1, s + length) - std::max<int64_t>(c.left, s);
    return true;
}

// The tie order matters, because the chosen vertex sets the row where the walk starts: 1 wins over
// 0, 0 wins over 2, and 2 wins over 1 when vertex 0 lies further right.
int leftmost(const CostTriangle& t) {
    const int64_t left01 = std::min(t.x[0], t.x[1]);
    if (t.x[2] > left01) return t.x[1] <= t.x[0] ? 1 : 0;
    return t.x[2] == t.x[0] ? 0 : 2;
}

int32_t base_cost(bool textured, bool gouraud, bool second) {
    // Texture and shading together have their own figures: 534, not the 84 + 180 + 288 = 552 that
    // the sum below would give.
    if (textured && gouraud) return second ? 496 : 534;
    return (second ? 46 : 84) + (textured ? 180 : 0) + (gouraud ? 288 : 0);
}

// Cost of one row; false ends the pass.
bool row_cost(const CostTriangle& t, int64_t r, int step, const GpuCostContext& c, int64_t pixel_factor,
              bool slow, int64_t& sum, bool& broken) {
    if (r < c.top || r > c.bottom) {
        // A row outside the draw area still costs 2. The pass goes on while it is approaching the
        // area and ends at the first row beyond it, which is charged too. With top = 10, a
        // downward pass from row 7 pays 6 before it enters.
        sum += kOutsideRowCost;
        return step > 0 ? r < c.top : r > c.bottom;
    }
    if (!row_counted(c, r)) return true;
    int64_t n;
    if (!row_width(t, r, c, n)) {
        broken = true;
        return false;
    }
    // Textured or shaded pixels cost 2 each whether slow or not. For flat ones the slow case adds
    // a half, rounded up: 5 pixels cost 8.
    if (n > 0) sum += pixel_factor == 2 ? 2 * n : (slow ? n + (n + 1) / 2 : n);
    return true;
}

}  // namespace

extern "C" int32_t source_gpu_command_polygon_cost(const uint32_t* w, int second, const GpuCostContext* ctx) {
    const GpuCostContext& c = *ctx;
    const bool gouraud = (w[0] & kGouraud) != 0;
    const bool textured = (w[0] & kTextured) != 0;
    // Words from one vertex to the next. With texture and shading it is 3, so the vertices are at
    // w[1], w[4], w[7] and w[10], and the second triangle begins at w[4].
    const int stride = 1 + (textured ? 1 : 0) + (gouraud ? 1 : 0);
    CostTriangle t;
    for (int i = 0; i < 3; ++i) {
        const uint32_t v = w[1 + (i + (second ? 1 : 0)) * stride];
        t.x[i] = gpu_sign_extend11(v) + int64_t{c.offset_x};
        t.y[i] = gpu_sign_extend11(v >> 16) + int64_t{c.offset_y};
    }
    const int32_t base = base_cost(textured, gouraud, second != 0);
    const int64_t area = (t.x[1] - t.x[0]) * (t.y[2] - t.y[0]) - (t.y[1] - t.y[0]) * (t.x[2] - t.x[0]);
    const int64_t min_y = std::min({t.y[0], t.y[1], t.y[2]}), max_y = std::max({t.y[0], t.y[1], t.y[2]});
    const int64_t min_x = std::min({t.x[0], t.x[1], t.x[2]}), max_x = std::max({t.x[0], t.x[1], t.x[2]});
    // Degenerate and oversized triangles draw no rows and pay just the base.
    if (area == 0 || max_x - min_x >= 1024 || max_y - min_y >= 512) return base;
    const int64_t start = t.y[leftmost(t)];
    const int64_t factor = (textured || gouraud) ? 2 : 1;
    const bool slow = (w[0] & kSemi) != 0 || c.check_mask;
    int64_t sum = 0;
    bool broken = false;
    // Two passes leave from the leftmost vertex's row, down first and then up from the row above,
    // so no row is charged twice.
    for (int64_t r = start; r < max_y; ++r) {
        if (!row_cost(t, r, 1, c, factor, slow, sum, broken)) break;
    }
    for (int64_t r = start - 1; r >= min_y && !broken; --r) {
        if (!row_cost(t, r, -1, c, factor, slow, sum, broken)) break;
    }
    if (broken) return -1;
    return static_cast<int32_t>(sum + base);
}

GpuCostContext gpu_cost_context(void) {
    GpuCostContext c;
    c.left = g_gpu.draw_area_left;
    c.top = g_gpu.draw_area_top;
    c.right = g_gpu.draw_area_right;
    c.bottom = g_gpu.draw_area_bottom;
    c.offset_x = g_gpu.draw_offset_x;
    c.offset_y = g_gpu.draw_offset_y;
    // Rows are skipped only in interlaced high vertical resolution with drawing to the displayed
    // field off. A field value with its top bit set turns skipping off as well.
    c.skip_on = g_gpu.vertical_interlace && g_gpu.vres && !g_gpu.draw_to_display &&
                        static_cast<int32_t>(g_gpu.interlace_field) >= 0
                    ? 1
                    : 0;
    c.skip_parity = static_cast<int32_t>(g_gpu.interlace_field & 1);
    c.check_mask = g_gpu.check_mask_bit ? 1 : 0;
    return c;
}

// The returned total already contains quad_second, so a caller must not add it again. An
// unresolved triangle (-1) counts as 0.
int32_t gpu_command_cost(const uint32_t* w, const GpuCostContext& c, int32_t* quad_second) {
    *quad_second = 0;
    const uint32_t op = w[0] >> 24;
    if (op >= 0x20 && op <= 0x3F) {
        int64_t total = std::max<int32_t>(0, source_gpu_command_polygon_cost(w, 0, &c));
        if (op & 0x08) {
            *quad_second = std::max<int32_t>(0, source_gpu_command_polygon_cost(w, 1, &c));
            total += *quad_second;
        }
        return static_cast<int32_t>(std::max<int64_t>(0, total));
    }
    if (op >= 0x80 && op <= 0x9F) return copy_cost(w);
    if (op == 0x02) return fill_cost(w, c);
    if (op >= 0x60 && op <= 0x7F) return rect_cost(w, c);
    if (op >= 0x40 && op <= 0x5F) return line_cost(w);
    if (op == 0x00 || op == 0xE3 || op == 0xE4 || op == 0xE5) return 0;
    return 2;
}
