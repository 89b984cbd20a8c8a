// Triangle costs against a slow reference written differently: every pixel
// of every row is tested against the two edges with exact integer
// comparisons, and the rows outside the drawing area are charged by where
// they lie relative to the row the walk starts from.
#include "runtime/state/source_gpu/source_gpu_costs.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <random>

#include "runtime/gpu/gpu_neighbours.h"

namespace {

struct Pt {
    int64_t x, y;
};

// x >= the edge's crossing at row y (the crossing rounded up).
bool at_or_right_of(const Pt& a, const Pt& b, int64_t x, int64_t y) {
    int64_t num = a.x * (b.y - a.y) + (y - a.y) * (b.x - a.x);
    int64_t den = b.y - a.y;
    if (den < 0) {
        num = -num;
        den = -den;
    }
    return x * den >= num;  // x >= num / den, i.e. x >= ceil(num / den) for integer x
}

int64_t wrap11(int64_t v) {
    return ((v & 0x7FF) ^ 0x400) - 0x400;
}

int64_t slow_cost(const SourceGpuCommandState& k, const Pt p[3], bool shaded, bool textured, bool semi,
                  bool first) {
    const int64_t xmin = std::min({p[0].x, p[1].x, p[2].x}), xmax = std::max({p[0].x, p[1].x, p[2].x});
    const int64_t ymin = std::min({p[0].y, p[1].y, p[2].y}), ymax = std::max({p[0].y, p[1].y, p[2].y});
    const int64_t base = (shaded && textured) ? 496 : 46 + (textured ? 180 : 0) + (shaded ? 288 : 0);
    const int64_t fixed = base + (first ? 38 : 0);
    const bool flat = (p[1].x - p[0].x) * (p[2].y - p[0].y) == (p[2].x - p[0].x) * (p[1].y - p[0].y);
    if (xmax - xmin > 1023 || ymax - ymin > 511 || flat) return fixed;
    // The walk's first row: the leftmost vertex, ties as the drawing order.
    int start = 0;
    if (p[0].x == p[1].x && p[1].x < p[2].x)
        start = 1;
    else if (p[0].x == p[2].x && p[0].x <= p[1].x)
        start = 0;
    else if (p[1].x == p[2].x && p[1].x < p[0].x)
        start = 2;
    else
        for (int v = 1; v < 3; ++v)
            if (p[v].x < p[start].x) start = v;
    const int64_t ys = p[start].y;
    const bool skip = (k.display_mode & 0x24) == 0x24 && !(k.texpage & 0x400);
    int64_t sum = 0;
    for (int64_t y = ymin; y < ymax; ++y) {
        const int64_t yy = wrap11(y);
        if (yy < k.clip_y1) {
            if (y >= ys) sum += 2;  // above the area: charged on the way down only
            continue;
        }
        if (yy > k.clip_y2) {
            if (y < ys) sum += 2;  // below the area: charged on the way up only
            continue;
        }
        if (skip && (yy & 1) == k.readout_parity) continue;
        // The two edges that cross this row bound the pixels [left, right).
        std::vector<std::pair<Pt, Pt>> crossing;
        for (int e = 0; e < 3; ++e) {
            const Pt& a = p[e];
            const Pt& b = p[(e + 1) % 3];
            if ((y >= a.y) != (y >= b.y)) crossing.push_back({a, b});
        }
        if (crossing.size() != 2) return -1;
        int64_t pixels = 0;
        for (int64_t x = xmin - 1; x <= xmax + 1; ++x) {
            const bool in0 = at_or_right_of(crossing[0].first, crossing[0].second, x, y);
            const bool in1 = at_or_right_of(crossing[1].first, crossing[1].second, x, y);
            if (in0 == in1) continue;  // right of both or left of both
            // Columns shift with the 11-bit wrap of the span's left end.
            int64_t lo = x, hi = x;
            while (at_or_right_of(crossing[0].first, crossing[0].second, hi + 1, y) !=
                   at_or_right_of(crossing[1].first, crossing[1].second, hi + 1, y))
                ++hi;
            const int64_t shift = wrap11(lo) - lo;
            for (int64_t c = lo + shift; c <= hi + shift; ++c)
                if (c >= k.clip_x1 && c <= k.clip_x2) ++pixels;
            break;
        }
        if (pixels > 0) sum += (shaded || textured) ? 2 * pixels : (semi || (k.mask & 2)) ? pixels + (pixels + 1) / 2 : pixels;
    }
    return sum + fixed;
}

TEST(SourceGpuCostsTest, TrianglesMatchASlowReference) {
    std::mt19937 rng(1234);
    auto pick = [&](int lo, int hi) { return std::uniform_int_distribution<int>(lo, hi)(rng); };
    for (int i = 0; i < 1500; ++i) {
        SourceGpuCommandState k{};
        k.clip_x1 = pick(0, 200);
        k.clip_x2 = pick(k.clip_x1, 1023);
        k.clip_y1 = pick(0, 100);
        k.clip_y2 = pick(k.clip_y1, 511);
        k.offset_x = pick(-40, 40);
        k.offset_y = pick(-40, 40);
        k.mask = pick(0, 3);
        k.readout_parity = pick(0, 1);
        k.display_mode = pick(0, 3) == 0 ? 0x24 : 0;
        k.texpage = pick(0, 3) == 0 ? 0x400 : 0;
        const bool shaded = pick(0, 1), textured = pick(0, 1), semi = pick(0, 1);
        const bool quad_second = pick(0, 1);
        const uint32_t op = 0x20 | (shaded ? 0x10 : 0) | (quad_second ? 0x08 : 0) | (textured ? 0x04 : 0) | (semi ? 2 : 0);
        const uint32_t stride = 1 + shaded + textured;
        k.command_words[0] = op << 24;
        const int spread = pick(0, 4) == 0 ? 1400 : 300;  // some too wide to draw
        Pt p[3];
        const uint32_t first_index = 1 + (quad_second ? stride : 0);
        for (int v = 0; v < 3; ++v) {
            int x = pick(-100, -100 + spread), y = pick(-60, -60 + spread / 2);
            if (pick(0, 9) == 0 && v > 0) x = (int)(p[v - 1].x - k.offset_x);  // vertical edges and ties
            if (pick(0, 9) == 0 && v > 0) y = (int)(p[v - 1].y - k.offset_y);  // flat edges
            k.command_words[first_index + v * stride] = ((uint32_t)(y & 0x7FF) << 16) | (uint32_t)(x & 0x7FF);
            p[v] = {wrap11(x) + k.offset_x, wrap11(y) + k.offset_y};  // vertex words hold 11-bit coordinates
        }
        const int64_t want = slow_cost(k, p, shaded, textured, semi, !quad_second);
        ASSERT_EQ(source_gpu_triangle_cost(&k, quad_second ? 0 : 1), want)
            << "case " << i << " op " << std::hex << op << std::dec << " (" << p[0].x << "," << p[0].y << ") ("
            << p[1].x << "," << p[1].y << ") (" << p[2].x << "," << p[2].y << ") clip " << k.clip_x1 << ","
            << k.clip_y1 << ".." << k.clip_x2 << "," << k.clip_y2;
    }
}

}  // namespace
