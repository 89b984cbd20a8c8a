#include <random>
#include <vector>

#include "runtime/gpu/gpu.h"
#include "runtime/gpu/gpu_display.h"
#include "runtime/gpu/software/sw_raster.h"
#include "sw_test_support.h"

namespace {

class SwTrianglesTest : public SwTest {};

constexpr uint16_t kWhite = 0x7FFF;

TEST_F(SwTrianglesTest, CoverageRulesTopLeftInclusive) {
    sw_draw_flat_triangle(0, 0, 4, 0, 0, 4, kWhite);
    EXPECT_EQ(row_run(0), "0..3");
    EXPECT_EQ(row_run(1), "0..2");
    EXPECT_EQ(row_run(2), "0..1");
    EXPECT_EQ(row_run(3), "0..0");
    EXPECT_EQ(row_run(4), "");
    EXPECT_EQ(count_nonzero(16, 16), 10);
    std::memset(vram_, 0, 1024 * 512 * 2);
    sw_draw_flat_triangle(0, 0, 5, 0, 0, 3, kWhite);
    EXPECT_EQ(row_run(0), "0..4");
    EXPECT_EQ(row_run(1), "0..3");  // edge at 3.33
    EXPECT_EQ(row_run(2), "0..1");  // edge at 1.67
    EXPECT_EQ(row_run(3), "");
}

TEST_F(SwTrianglesTest, DegenerateTrianglesDrawNothing) {
    sw_draw_flat_triangle(0, 5, 10, 5, 20, 5, kWhite);
    sw_draw_flat_triangle(0, 0, 5, 5, 10, 10, kWhite);
    EXPECT_EQ(count_nonzero(32, 32), 0);
    // A collinear textured triangle also ends the one-shot requests.
    sw_renderer_set_scale(2);
    sw_set_precise_triangle(1, 0, 0, 0, 0, 0, 0);
    sw_set_perspective_triangle(1, 1.0f, 1.0f, 1.0f);
    sw_draw_textured_triangle(0, 0, 0, 0, 5, 5, 5, 5, 10, 10, 10, 10, 0, 0, 2 << 7);
    px(0, 0) = kWhite;  // a texel so that the next triangle draws
    sw_draw_textured_triangle(0, 0, 0, 0, 4, 0, 0, 0, 0, 4, 0, 0, 0, 0, 2 << 7);
    EXPECT_EQ(hr_px(0, 0), kWhite);  // not moved by a stale precise vertex
    EXPECT_EQ(hr_px(7, 0), kWhite);
}

// Outline P0-P1-P3-P2 turns the same way at every corner.
bool convex_quad(const int x[4], const int y[4]) {
    const int order[4] = {0, 1, 3, 2};
    int sign = 0;
    for (int i = 0; i < 4; ++i) {
        const int a = order[i], b = order[(i + 1) % 4], c = order[(i + 2) % 4];
        const int64_t cross = int64_t{x[b] - x[a]} * (y[c] - y[b]) - int64_t{y[b] - y[a]} * (x[c] - x[b]);
        if (cross == 0) return false;
        const int s = cross > 0 ? 1 : -1;
        if (sign != 0 && s != sign) return false;
        sign = s;
    }
    return true;
}

// The two halves of a quadrilateral cover every pixel along their shared
// edge exactly once: with additive blending of colour 1 an overlap reads 2,
// and a gap breaks the single run that every row of a convex quad has.
TEST_F(SwTrianglesTest, QuadHalvesShareEdgeWithoutGapOrOverlap) {
    std::mt19937 rng(1234);
    std::uniform_int_distribution<int> coord(0, 60);
    sw_set_semi_transparency(1, 1);
    int tested = 0;
    while (tested < 300) {
        const int x[4] = {coord(rng), coord(rng), coord(rng), coord(rng)};
        const int y[4] = {coord(rng), coord(rng), coord(rng), coord(rng)};
        if (!convex_quad(x, y)) continue;
        ++tested;
        std::memset(vram_, 0, 1024 * 64 * 2);
        sw_draw_flat_triangle(x[0], y[0], x[1], y[1], x[2], y[2], 1);
        sw_draw_flat_triangle(x[2], y[2], x[1], y[1], x[3], y[3], 1);
        for (int yy = 0; yy < 64; ++yy) {
            int first = -1, last = -1, covered = 0;
            for (int xx = 0; xx < 64; ++xx) {
                ASSERT_LE(px(xx, yy), 1) << "overlap in quad " << tested << " at " << xx << "," << yy;
                if (!px(xx, yy)) continue;
                if (first < 0) first = xx;
                last = xx;
                ++covered;
            }
            ASSERT_EQ(covered, first < 0 ? 0 : last - first + 1) << "gap in quad " << tested << " row " << yy;
        }
    }
}

TEST_F(SwTrianglesTest, GouraudInterpolatesAlongLongEdge) {
    sw_draw_gouraud_triangle(0, 0, rgb15(31, 0, 0), 20, 5, rgb15(31, 0, 0), 0, 10, rgb15(0, 0, 0));
    EXPECT_EQ(px(0, 5) & 31, 16);  // 31 + trunc(-31 x 0.5)
    EXPECT_EQ(px(0, 1) & 31, 28);  // 31 + trunc(-31 x 0.1)
    EXPECT_EQ(px(0, 0), 0);        // the apex row is empty
    // Along the row the value moves from the left end's towards the right end's.
    std::memset(vram_, 0, 1024 * 16 * 2);
    sw_draw_gouraud_triangle(0, 0, rgb15(0, 0, 1), 10, 0, rgb15(31, 0, 1), 0, 10, rgb15(0, 0, 1));
    EXPECT_EQ(px(0, 0) & 31, 0);
    EXPECT_EQ(px(5, 0) & 31, 15);  // 0 + trunc(31 x 0.5)
    EXPECT_EQ(px(9, 0) & 31, 27);  // trunc(31 x 0.9)
}

// Plain rows are stored four pixels at a time, the mask test's rows pixel by
// pixel: over black VRAM both give the same pixels, for every row length
// (the wedges' rows run from 1 to 15 pixels) and with rows that start
// clipped.
TEST_F(SwTrianglesTest, ShadedRowsMatchThePixelByPixelRows) {
    struct Case {
        int clip_x1;
        int x0, y0, x1, y1, x2, y2;
    };
    const Case cases[] = {
        {0, 0, 0, 15, 15, 0, 15},
        {0, 2, 0, 17, 15, 19, 0},
        {3, 0, 0, 15, 15, 0, 15},
        {5, 1, 1, 30, 9, 6, 20},
    };
    const uint16_t c0 = rgb15(31, 0, 7), c1 = rgb15(0, 31, 20), c2 = rgb15(12, 5, 31);
    for (const Case& c : cases) {
        std::vector<uint16_t> plain;
        for (int check = 0; check < 2; ++check) {
            std::memset(vram_, 0, 1024 * 32 * 2);
            sw_set_draw_area(c.clip_x1, 0, 1023, 511);
            sw_set_mask_bits(0, check);
            sw_draw_gouraud_triangle(c.x0, c.y0, c0, c.x1, c.y1, c1, c.x2, c.y2, c2);
            std::vector<uint16_t> got(vram_, vram_ + 1024 * 32);
            if (check == 0) {
                plain = got;
                EXPECT_GT(count_nonzero(32, 32), 0);
            } else {
                EXPECT_EQ(got, plain) << "case with clip " << c.clip_x1 << " first vertex " << c.x0 << "," << c.y0;
            }
        }
    }
}

// Rows walk an edge by adding its slope: from any first row to the edge's
// end the stepped position must be the one computed from the first vertex,
// for rising and falling, steep and shallow, narrow and 128-bit edges.
TEST_F(SwTrianglesTest, SteppedEdgeRowsMatchTheDirectPosition) {
    struct Case {
        int64_t xa, ya, xb, yb, first;
    };
    const Case cases[] = {
        {0, 0, 5, 3, 0},
        {7, -4, -3, 9, 1},
        {-300, 2, 700, 5, 3},
        {1000, 0, 1001, 500, 17},
        {-(int64_t{1} << 40), 0, int64_t{1} << 41, 37, 5},
    };
    for (const Case& c : cases) {
        const swr::Edge e = swr::make_edge(c.xa, c.ya, c.xb, c.yb);
        EXPECT_EQ(e.narrow, c.xa > -(int64_t{1} << 29)) << c.xa;
        swr::EdgeRows rows(e, c.first);
        for (int64_t y = c.first; y <= c.yb; ++y, rows.next())
            ASSERT_EQ(rows.x(), swr::edge_x(e, y)) << "edge from " << c.xa << "," << c.ya << " row " << y;
    }
}

TEST_F(SwTrianglesTest, UpscaledPassAndPreciseVertices) {
    sw_renderer_set_scale(2);
    sw_draw_flat_triangle(0, 0, 4, 0, 0, 4, kWhite);
    EXPECT_EQ(hr_px(7, 0), kWhite);
    EXPECT_EQ(hr_px(8, 0), 0);
    EXPECT_EQ(hr_px(0, 7), kWhite);
    EXPECT_EQ(hr_px(0, 8), 0);
    sw_renderer_set_scale(2);
    std::memset(vram_, 0, 1024 * 16 * 2);
    // First vertex at (0.4, 0.4): (0.8, 0.8) upscaled rounds to (1, 1).
    const int32_t p = static_cast<int32_t>(0.4 * 65536);
    sw_set_precise_triangle(1, p, p, 4 << 16, 0, 0, 4 << 16);
    sw_draw_flat_triangle(0, 0, 4, 0, 0, 4, kWhite);
    EXPECT_EQ(px(0, 0), kWhite);  // native VRAM uses the integer vertices
    EXPECT_EQ(hr_px(0, 0), 0);
    EXPECT_EQ(hr_px(1, 1), kWhite);
}

TEST_F(SwTrianglesTest, NegativePreciseVertexRoundsAwayFromZero) {
    sw_renderer_set_scale(2);
    // Vertex 0 at (-1.25, 0) -> -2.5 -> -3 upscaled; the triangle's left edge
    // from (-3, 0) to (0, 8) covers column 0 on row 0 through row 7.
    sw_set_precise_triangle(1, -81920, 0, 4 << 16, 0, 0, 4 << 16);
    sw_draw_flat_triangle(0, 0, 4, 0, 0, 4, kWhite);
    EXPECT_EQ(hr_px(0, 0), kWhite);
    int first = -1;
    for (int x = 0; x < 8; ++x)
        if (hr_px(x, 7) && first < 0) first = x;
    EXPECT_EQ(first, 0);
    // Row 0 reaches x 7 on both sides, and -3 pulls the left edge left of 0.
    EXPECT_EQ(hr_px(7, 0), kWhite);
}

TEST_F(SwTrianglesTest, InterlacedFieldSkipsRows) {
    // 480-line interlaced display, field 0 displayed from row 0: odd rows... the
    // skipped parity comes from the display; find it and check both passes.
    gpu_write_gp1(0x08000000u | 0x24);  // 480 lines, interlaced
    gpu_write_gp1(0x05000000u);
    const int parity = gpu_raster_skipped_row();
    ASSERT_NE(parity, -1);
    sw_renderer_set_scale(2);
    sw_draw_flat_triangle(0, 0, 40, 0, 0, 40, kWhite);
    for (int y = 0; y < 10; ++y) EXPECT_EQ(px(0, y) != 0, (y & 1) != parity) << y;
    for (int y = 0; y < 12; ++y) EXPECT_EQ(hr_px(0, y) != 0, ((y / 2) & 1) != parity) << y;
}

TEST_F(SwTrianglesTest, FarOffVerticesAreClippedPerPixel) {
    // One vertex far outside the 32-bit/2 range of the slope: 128-bit edge
    // arithmetic keeps the visible part of the triangle right.
    sw_draw_flat_triangle(0, 0, 2147483647, 0, 0, 8, kWhite);
    EXPECT_EQ(px(1023, 0), kWhite);
    EXPECT_EQ(px(0, 7), kWhite);
    EXPECT_EQ(px(0, 8), 0);
    // The long edge runs from (0, 0) to (0, 8): row 4 covers from 0 up to the
    // short edge at x = 2^31 x 0.5: the whole row.
    EXPECT_EQ(px(1023, 4), kWhite);
    sw_draw_flat_triangle(-2147483647 - 1, 20, 2147483647, 20, 0, 30, rgb15(1, 2, 3));
    EXPECT_EQ(px(0, 20), rgb15(1, 2, 3));
    EXPECT_EQ(px(1023, 29), rgb15(1, 2, 3));
}

TEST_F(SwTrianglesTest, WidePassShiftsAndStretchesBackdrop) {
    sw_wide_configure(512, 64);
    ASSERT_EQ(sw_wide_set_target(0), 1);
    sw_draw_flat_triangle(10, 0, 20, 0, 10, 10, kWhite);
    int key = 0;
    const uint16_t* wide = sw_wide_current(&key);
    ASSERT_NE(wide, nullptr);
    EXPECT_EQ(wide[10 + 64], kWhite);  // VRAM x 10 lands at surface x 74
    EXPECT_EQ(wide[10 + 63], 0);
}

}  // namespace
