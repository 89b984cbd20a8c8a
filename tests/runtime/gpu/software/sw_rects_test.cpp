/*
 * Checks lines and rectangles of the software renderer: which pixels they store, which texels they
 * read, and which rows they mark as changed. Most tests seed VRAM, draw, then read native or
 * upscaled pixels back; others inspect the filter clamp box that a textured draw leaves behind.
 * The widescreen tests cover the stretch of full-width pictures onto a wider surface. Zero pixels
 * count as undrawn, so the drawn colours have to be nonzero.
 */
#include "runtime/gpu/gpu_diag.h"
#include "runtime/gpu/software/sw_state.h"
#include "sw_test_support.h"

#include <vector>

namespace {

// Bits 7 and 8 of a texture page word select the depth; 2 means 15-bit texels, and the zero low
// bits select the page at (0, 0).
constexpr uint16_t kPage15 = 2 << 7;
constexpr uint16_t kWhite = 0x7FFF;

class SwRectsTest : public SwTest {
  protected:
    // Collects the nonzero pixels row by row, so expected lists must be sorted by y first and then
    // x.
    std::vector<std::pair<int, int>> plotted(int w, int h) {
        std::vector<std::pair<int, int>> out;
        for (int y = 0; y < h; ++y)
            for (int x = 0; x < w; ++x)
                if (px(x, y)) out.emplace_back(x, y);
        return out;
    }
    // Returns lowest u, lowest v, highest u and highest v, all inclusive.
    static std::vector<int32_t> uv_box() {
        int32_t lim[4];
        sw_uv_limits(lim);
        return {lim[0], lim[1], lim[2], lim[3]};
    }
};

TEST_F(SwRectsTest, LineWalkPlotsBothEnds) {
    sw_draw_line(0, 0, 3, 1, kWhite);
    // The exact y values are 0, 1/3, 2/3 and 1, which round to 0, 0, 1 and 1.
    EXPECT_EQ(plotted(8, 8), (std::vector<std::pair<int, int>>{{0, 0}, {1, 0}, {2, 1}, {3, 1}}));
    std::memset(vram_, 0, 1024 * 8 * 2);
    // Drawn upwards, rows 4 to 0 still give five pixels; equal end points below give one.
    sw_draw_line(5, 4, 5, 0, kWhite);
    EXPECT_EQ(plotted(8, 8).size(), 5u);
    std::memset(vram_, 0, 1024 * 8 * 2);
    sw_draw_line(2, 2, 2, 2, kWhite);
    EXPECT_EQ(plotted(8, 8).size(), 1u);
}

// A line on VRAM alone marks each row once for its run of pixels: every row
// it stores a pixel on is marked, and no other. Masked pixels (one starting
// a row, a whole row) and rows outside the draw area store nothing.
TEST_F(SwRectsTest, LineMarksTheRowsItStoresOn) {
    // A trial line finds the column where row 2 begins. Masking just that pixel later leaves
    // others to store on the row, so the row must still be marked.
    sw_draw_line(0, 0, 40, 15, kWhite);
    int first_on_row_2 = 0;
    while (px(first_on_row_2, 2) == 0) ++first_on_row_2;
    std::memset(vram_, 0, 1024 * 16 * 2);
    px(first_on_row_2, 2) = 0x8000;
    for (int x = 0; x < 64; ++x) px(x, 5) = 0x8000;
    sw_set_mask_bits(0, 1);
    sw_set_draw_area(0, 0, 1023, 12);
    gpu_vram_dirty_set_tracking(1);
    for (const bool shaded : {false, true}) {
        gpu_vram_dirty_clear();
        // Wipes the previous pass but keeps the masked pixels, which both passes need.
        for (int y = 0; y < 16; ++y)
            for (int x = 0; x < 64; ++x)
                if (px(x, y) != 0x8000) px(x, y) = 0;
        if (shaded)
            sw_draw_shaded_line(0, 0, rgb15(1, 2, 3), 40, 15, rgb15(30, 2, 3));
        else
            sw_draw_line(0, 0, 40, 15, kWhite);
        int marked = 0;
        for (int y = 0; y < 16; ++y) {
            bool stored = false;
            // A masked pixel still reads 0x8000, so it does not count as stored. Both line colours
            // are nonzero along their whole length.
            for (int x = 0; x < 64; ++x) stored |= px(x, y) != 0 && px(x, y) != 0x8000;
            const uint64_t bit = gpu_vram_dirty_mask()[0] >> y & 1;
            EXPECT_EQ(bit, stored ? 1u : 0u) << "row " << y << (shaded ? " shaded" : "");
            marked += static_cast<int>(bit);
        }
        // Rows 0 to 12 are 13 rows, less the fully masked one.
        EXPECT_EQ(marked, 12) << "rows 0 to 12 but the masked row 5";
    }
    gpu_vram_dirty_set_tracking(0);
}

TEST_F(SwRectsTest, ShadedLineColourSteps) {
    // Red climbs by 31 / 3 per pixel: 10.33 and 20.67 are cut to 10 and 20, yet the end point
    // reaches the full 31.
    sw_draw_shaded_line(0, 0, rgb15(0, 0, 1), 3, 0, rgb15(31, 0, 1));
    EXPECT_EQ(px(0, 0) & 31, 0);
    EXPECT_EQ(px(1, 0) & 31, 10);
    EXPECT_EQ(px(2, 0) & 31, 20);
    EXPECT_EQ(px(3, 0) & 31, 31);
}

TEST_F(SwRectsTest, LinePointIsBlockWhenUpscaled) {
    sw_renderer_set_scale(2);
    sw_draw_line(3, 3, 3, 3, kWhite);
    // Native (3, 3) covers columns and rows 6 and 7; the loop adds a border of one pixel to catch
    // spill.
    for (int y = 5; y < 9; ++y)
        for (int x = 5; x < 9; ++x)
            EXPECT_EQ(hr_px(x, y) != 0, x >= 6 && x < 8 && y >= 6 && y < 8) << x << "," << y;
}

TEST_F(SwRectsTest, TexturedRectRepeatsTexelsWhenUpscaled) {
    px(0, 0) = rgb15(1, 0, 0);
    px(1, 0) = rgb15(2, 0, 0);
    sw_renderer_set_scale(3);
    sw_draw_textured_rect(100, 100, 2, 1, 0, 0, 0, 0, kPage15);
    // At scale 3 each texel spans three columns: 300 to 302 show texel 0, and 303 to 305 show
    // texel 1. Row 302 is the last of the block, so vertical repetition is covered too.
    for (int j = 0; j < 6; ++j) EXPECT_EQ(hr_px(300 + j, 302) & 31, j < 3 ? 1 : 2) << j;
}

TEST_F(SwRectsTest, FilteredRectClampBox) {
    sw_set_texture_filter(1);
    struct Case {
        int u, w;
        int32_t lo, hi;
    } cases[] = {{250, 10, 0, 255}, {16, 16, 16, 31}};
    for (const Case& c : cases) {
        sw_draw_textured_rect(100, 100, c.w, 1, c.u, 0, 0, 0, kPage15);
        EXPECT_EQ(uv_box()[0], c.lo) << c.u;
        EXPECT_EQ(uv_box()[2], c.hi) << c.u;
    }
    // Running from 31 towards 15 excludes the end, so the texels used are 31 down to 16 and the
    // box is the same as for the forward rectangle.
    sw_draw_textured_rect_scaled(100, 100, 16, 1, 31, 0, 15, 1, 0, 0, kPage15);
    EXPECT_EQ(uv_box()[0], 16);
    EXPECT_EQ(uv_box()[2], 31);
}

TEST_F(SwRectsTest, MirroredScaledRectReadsBackwards) {
    // Values start at 1 because a zero texel is transparent and would leave no pixel.
    for (int u = 0; u < 32; ++u) px(u, 0) = static_cast<uint16_t>(u + 1);
    sw_draw_textured_rect_scaled(100, 100, 16, 1, 31, 0, 15, 1, 0, 0, kPage15);
    for (int j = 0; j < 16; ++j) EXPECT_EQ(px(100 + j, 100), 31 - j + 1) << j;
    // The end coordinate is exclusive here as well, so -1 is needed to reach texel 0.
    sw_draw_textured_rect_scaled(100, 101, 16, 1, 15, 0, -1, 1, 0, 0, kPage15);
    for (int j = 0; j < 16; ++j) EXPECT_EQ(px(100 + j, 101), 15 - j + 1) << j;
}

// A rectangle that reads rows it draws: each pixel takes its texel (and
// palette entry) as VRAM holds it when that pixel is drawn, left to right,
// top to bottom. The expectation replays that order on a copy of VRAM.
TEST_F(SwRectsTest, RectReadingItsOwnRowsSeesPixelsAlreadyDrawn) {
    struct Case {
        const char* name;
        int depth, page;  // texture page: 64-column page index, rows 0..255
        int clut_x, clut_y;
        int x, y, w, h, u, v;
    } cases[] = {
        {"15-bit, texture row drawn to its right", 2, 0, 0, 0, 7, 3, 40, 4, 2, 3},
        {"15-bit, each row drawn onto the next texture row", 2, 0, 0, 0, 0, 10, 24, 4, 0, 9},
        {"4-bit, palette row drawn over", 0, 4, 0, 20, 0, 20, 16, 2, 0, 0},
        {"8-bit, palette row drawn over", 1, 8, 0, 30, 0, 30, 64, 2, 0, 0},
    };
    sw_set_color_modulation(128, 128, 128, 1);  // raw: the stored pixel is the texel
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The fixed seed gives each case the same repeatable contents.
        uint32_t seed = 12345;
        for (int y = 0; y < 64; ++y)
            for (int x = 0; x < 1024; ++x) {
                seed = seed * 1103515245u + 12345u;
                const uint16_t r = static_cast<uint16_t>(seed >> 16);
                // Zeroing about one value in seven adds transparent texels, which must leave the
                // pixel below them as it was.
                px(x, y) = r % 7 == 0 ? 0 : r;
            }
        const std::vector<uint16_t> before(vram_, vram_ + 1024 * 512);
        const int page_x = c.page * 64;
        // Reads one texel from the given copy of VRAM, so the same code serves both expectations.
        // For 4-bit texels, u 7 is word 1 shifted right by 12.
        const auto texel = [&](const std::vector<uint16_t>& m, int u, int v) -> uint16_t {
            const uint16_t* row = &m[v * 1024];
            const uint16_t* clut = &m[c.clut_y * 1024];
            if (c.depth == 2) return row[page_x + u];
            if (c.depth == 1) return clut[c.clut_x + ((row[page_x + u / 2] >> (u % 2 * 8)) & 255)];
            return clut[c.clut_x + ((row[page_x + u / 4] >> (u % 4 * 4)) & 15)];
        };
        std::vector<uint16_t> expect = before, unordered = before;
        for (int i = 0; i < c.h; ++i)
            for (int k = 0; k < c.w; ++k) {
                const size_t at = static_cast<size_t>((c.y + i) * 1024 + c.x + k);
                // Reading from and writing to the same copy lets later pixels see earlier ones. In
                // the first case the target lies five columns to the right, so the sixth pixel
                // reads the first one drawn. The other copy reads the untouched contents instead.
                if (const uint16_t t = texel(expect, c.u + k, c.v + i)) expect[at] = t;
                if (const uint16_t t = texel(before, c.u + k, c.v + i)) unordered[at] = t;
            }
        // Without a difference between the two expectations, a renderer that fetched all texels up
        // front would pass as well.
        ASSERT_NE(expect, unordered) << "the case must read pixels it draws";
        const uint16_t texpage = static_cast<uint16_t>(c.page | (c.depth << 7));
        sw_draw_textured_rect(c.x, c.y, c.w, c.h, c.u, c.v, static_cast<uint16_t>(c.clut_x),
                              static_cast<uint16_t>(c.clut_y), texpage);
        int wrong = 0;
        for (int y = 0; y < 64; ++y)
            for (int x = 0; x < 1024; ++x)
                if (px(x, y) != expect[y * 1024 + x] && wrong++ == 0)
                    ADD_FAILURE() << "first wrong pixel " << x << "," << y << ": " << px(x, y)
                                  << " != " << expect[y * 1024 + x];
        EXPECT_EQ(wrong, 0);
    }
}

TEST_F(SwRectsTest, EmptyRectanglesDrawNothing) {
    sw_renderer_set_scale(2);
    sw_draw_flat_rect(10, 10, 0, 5, kWhite);
    // The texture range is not empty, so the zero width, and below it the zero height, is what
    // must stop the draw.
    sw_draw_textured_rect_scaled(10, 10, 0, 5, 0, 0, 8, 8, 0, 0, kPage15);
    sw_draw_textured_rect_scaled(10, 10, 5, 0, 0, 0, 8, 8, 0, 0, kPage15);
    EXPECT_EQ(count_nonzero(32, 32), 0);
    for (int y = 0; y < 64; ++y)
        for (int x = 0; x < 64; ++x) ASSERT_EQ(hr_px(x, y), 0);
}

TEST_F(SwRectsTest, FlatRectClipsToDrawArea) {
    sw_set_draw_area(4, 4, 7, 7);
    sw_draw_flat_rect(-100, -100, 1000, 1000, kWhite);
    // Both corners of the draw area are inclusive: 4 to 7 on each axis is 4 x 4 = 16 pixels.
    EXPECT_EQ(count_nonzero(16, 16), 16);
    EXPECT_EQ(px(4, 4), kWhite);
    EXPECT_EQ(px(8, 8), 0);
}

// The widescreen engine of this build reports no backdrop primitives, so the
// stretch is checked on its own parameters.
TEST_F(SwRectsTest, BackdropStretchMapsPictureOntoWideSurface) {
    float factor = 0, centre = 0;
    // The picture width is 512 - 2 * 96 = 320, so the factor is 512 / 320 = 1.6 and the centre
    // 160. Column 0 then maps to -160 * 1.6 + 160 = -96.
    ASSERT_TRUE(swr::backdrop_params(512, 96, 0, 0, &factor, &centre));
    EXPECT_FLOAT_EQ(factor, 1.6f);
    EXPECT_FLOAT_EQ(centre, 160.0f);
    const int64_t left = swr::round_half_away((0.0f - centre) * factor + centre);
    const int64_t right = swr::round_half_away((320.0f - centre) * factor + centre);
    EXPECT_EQ(left, -96);
    EXPECT_EQ(right, 416);
    EXPECT_EQ(left + 96, 0);  // with the wide shift 96: every surface column
    EXPECT_EQ(right + 96, 512);
    // Here the picture is 512 - 2 * 64 = 384 wide, and -192 * 512 / 384 + 192 = -64.
    ASSERT_TRUE(swr::backdrop_params(512, 64, 0, 0, &factor, &centre));  // triangle example: F 512/384, C 192
    EXPECT_EQ(swr::round_half_away((0.0f - centre) * factor + centre), -64);
    ASSERT_TRUE(swr::backdrop_params(512, 96, 0, 150, &factor, &centre));
    EXPECT_FLOAT_EQ(factor, 1.5f);
    // Two shifts of 100 use up all 200 columns, which leaves no picture to stretch, so the call
    // refuses.
    EXPECT_FALSE(swr::backdrop_params(200, 100, 0, 0, &factor, &centre));
}

TEST_F(SwRectsTest, FullWidthRuleFillsDrawableWidth) {
    sw_wide_configure(512, 96);
    sw_wide_set_view(1, 0, 8, 8);
    sw_wide_set_target(0);
    sw_draw_flat_rect(0, 2, 320, 1, kWhite);  // not a backdrop primitive
    int key;
    const uint16_t* wide = sw_wide_current(&key);
    // Margins of 8 leave columns 8 to 503 drawable, and the 320-pixel rule must fill all of them.
    EXPECT_EQ(wide[2 * 512 + 7], 0);
    EXPECT_EQ(wide[2 * 512 + 8], kWhite);
    EXPECT_EQ(wide[2 * 512 + 503], kWhite);
    EXPECT_EQ(wide[2 * 512 + 504], 0);
    // A narrower rectangle takes the plain mapping.
    sw_draw_flat_rect(10, 3, 5, 1, kWhite);
    // Plain mapping just adds the shift: 10 + 96 = 106.
    EXPECT_EQ(wide[3 * 512 + 106], kWhite);
    EXPECT_EQ(wide[3 * 512 + 105], 0);
}

}  // namespace
