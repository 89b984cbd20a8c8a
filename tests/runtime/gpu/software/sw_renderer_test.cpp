#include "runtime/gpu/software/sw_renderer.h"

#include "sw_test_support.h"

namespace {

constexpr uint16_t kPage15 = 2 << 7;  // 15-bit texels, page (0, 0)

class SwRendererTest : public SwTest {
  protected:
    // A box spanning two 256-texel blocks opens the filter clamp box fully.
    static void open_uv_box() {
        const int32_t xs[3] = {0, 10, 0}, ys[3] = {0, 0, 10}, us[3] = {0, 256, 0}, vs[3] = {0, 0, 256};
        sw_tri_uv_limits(xs, ys, us, vs);
    }
    static std::vector<int32_t> uv_box() {
        int32_t lim[4];
        sw_uv_limits(lim);
        return {lim[0], lim[1], lim[2], lim[3]};
    }
};

TEST_F(SwRendererTest, FourBitTexelComesFromPageWordAndPalette) {
    // Page x 5 (column 320), y 1 (row 256): u 7 is the fourth nibble of word 321.
    px(321, 259) = 0xA000;
    px(96 + 0xA, 7) = 0x4321;
    const uint16_t texpage = 5 | (1 << 4);
    EXPECT_EQ(texel_fetch(7, 3, texpage, 96, 7), 0x4321);
    // 8-bit: u 7 is the high byte of word (page x + 3).
    px(323, 259) = 0x2B00;
    px(96 + 0x2B, 7) = 0x0777;
    EXPECT_EQ(texel_fetch(7, 3, texpage | (1 << 7), 96, 7), 0x0777);
}

TEST_F(SwRendererTest, TextureWindowReplacesMaskedBitsWithOffset) {
    px(0x2D, 0) = 0x1111;
    px(0x25, 0) = 0x2222;
    sw_set_texture_window(3 | (1 << 10));  // mask x 3, offset x 1
    EXPECT_EQ(texel_fetch(0x25, 0, kPage15, 0, 0), 0x1111);
    sw_set_texture_window(0 | (31 << 10));  // mask 0: offset ignored
    EXPECT_EQ(texel_fetch(0x25, 0, kPage15, 0, 0), 0x2222);
}

TEST_F(SwRendererTest, ModulationScalesTexelChannelsAndClamps) {
    px(0, 0) = rgb15(20, 20, 20);
    struct Case {
        int mod, want;
    } cases[] = {{128, 20}, {64, 10}, {248, 31}};
    for (const Case& c : cases) {
        sw_set_color_modulation(c.mod, c.mod, c.mod, 0);
        sw_draw_textured_rect(10, 10, 1, 1, 0, 0, 0, 0, kPage15);
        EXPECT_EQ(px(10, 10), rgb15(c.want, c.want, c.want)) << c.mod;
    }
    sw_set_color_modulation(0, 0, 0, 1);  // raw: unmodulated
    sw_draw_textured_rect(10, 10, 1, 1, 0, 0, 0, 0, kPage15);
    EXPECT_EQ(px(10, 10), rgb15(20, 20, 20));
}

TEST_F(SwRendererTest, SemiTransparencyModes) {
    struct Case {
        int mode, back, front, want;
    } cases[] = {{0, 30, 8, 19}, {1, 30, 8, 31}, {2, 3, 5, 0}, {2, 10, 4, 6}, {3, 30, 8, 31}, {3, 10, 8, 12}};
    for (const Case& c : cases) {
        px(0, 0) = rgb15(c.back, 0, 0);
        sw_set_semi_transparency(1, c.mode);
        sw_draw_flat_rect(0, 0, 1, 1, rgb15(c.front, 0, 0));
        EXPECT_EQ(px(0, 0), rgb15(c.want, 0, 0)) << "mode " << c.mode;
    }
}

TEST_F(SwRendererTest, TransparentAndMaskedTexels) {
    // Texels at (0,0) = 0x0000, (1,0) = 0x8000, (2,0) = red 10 opaque (bit 15 clear).
    px(1, 0) = 0x8000;
    px(2, 0) = rgb15(10, 0, 0);
    for (int x = 0; x < 3; ++x) px(100 + x, 100) = rgb15(20, 0, 0);
    sw_set_color_modulation(128, 128, 128, 0);
    sw_set_semi_transparency(1, 1);
    sw_draw_textured_rect(100, 100, 3, 1, 0, 0, 0, 0, kPage15);
    EXPECT_EQ(px(100, 100), rgb15(20, 0, 0));           // transparent: untouched
    EXPECT_EQ(px(101, 100), rgb15(20, 0, 0) | 0x8000);  // black + mode 1 blend, bit 15 from the texel
    EXPECT_EQ(px(102, 100), rgb15(10, 0, 0));           // no bit 15: not blended
    // Untextured draws blend every pixel.
    sw_draw_flat_rect(100, 101, 1, 1, rgb15(4, 0, 0));
    EXPECT_EQ(px(100, 101), rgb15(4, 0, 0));
    px(100, 102) = rgb15(20, 0, 0);
    sw_draw_flat_rect(100, 102, 1, 1, rgb15(4, 0, 0));
    EXPECT_EQ(px(100, 102), rgb15(24, 0, 0));
}

TEST_F(SwRendererTest, MaskBitsGuardAndMarkPixels) {
    px(5, 5) = 0x8001;
    sw_set_mask_bits(1, 1);
    sw_draw_flat_rect(4, 5, 2, 1, rgb15(3, 0, 0));
    EXPECT_EQ(px(4, 5), rgb15(3, 0, 0) | 0x8000);
    EXPECT_EQ(px(5, 5), 0x8001);
}

TEST_F(SwRendererTest, DrawAreaCornersClampedIndependently) {
    sw_set_draw_area(-5, 600, 2000, -1);
    int a, b, c, d;
    sw_get_draw_area(&a, &b, &c, &d);
    EXPECT_EQ(std::vector<int>({a, b, c, d}), std::vector<int>({0, 511, 1023, 0}));
}

TEST_F(SwRendererTest, ScaleAllocatesFreshBuffer) {
    sw_renderer_set_scale(0);
    EXPECT_EQ(sw_renderer_scale(), 1);
    EXPECT_EQ(sw_renderer_upscaled(nullptr, nullptr), nullptr);
    sw_renderer_set_scale(9);
    int w = 0, h = 0;
    ASSERT_NE(sw_renderer_upscaled(&w, &h), nullptr);
    EXPECT_EQ(sw_renderer_scale(), 4);
    EXPECT_EQ(w, 4096);
    EXPECT_EQ(h, 2048);
    sw_draw_flat_rect(0, 0, 1, 1, 0x7FFF);
    EXPECT_EQ(hr_px(3, 3), 0x7FFF);
    sw_renderer_set_scale(4);
    EXPECT_EQ(hr_px(3, 3), 0);
}

TEST_F(SwRendererTest, PerspectiveRequestsAndFaithfulAuthority) {
    const int before = sw_perspective_triangle_count();
    sw_set_perspective_triangle(1, 1.0f, 0.0f, 0.5f);
    EXPECT_EQ(sw_perspective_triangle_count(), before);
    sw_set_faithful_authority(1);
    sw_set_perspective_triangle(1, 1.0f, 1.0f, 0.5f);
    EXPECT_EQ(sw_perspective_triangle_count(), before + 1);  // counted though refused
    EXPECT_EQ(sw_set_texture_filter(1), 0);
    EXPECT_EQ(sw_texture_filter(), 0);
    sw_set_faithful_authority(0);
    EXPECT_EQ(sw_texture_filter(), 1);
    EXPECT_EQ(sw_faithful_authority(), 0);
}

TEST_F(SwRendererTest, BilinearWeights) {
    // Row 0: texel 9 red 0, texel 10 red 31, texel 11 red 7 (blue 1 keeps them opaque).
    px(9, 0) = rgb15(0, 0, 1);
    px(10, 0) = rgb15(31, 0, 1);
    px(11, 0) = rgb15(7, 0, 1);
    open_uv_box();
    struct Case {
        float u;
        int red;
    } cases[] = {
        {10.25f, 31 * 192 / 256}, {10.5f, 31}, {10.0f, 31 * 128 / 256}, {10.75f, (31 * 192 + 7 * 64) / 256}};
    for (const Case& c : cases) {
        EXPECT_EQ(texel_fetch_bilinear(c.u, 0.5f, kPage15, 0, 0) & 31, c.red) << c.u;
    }
}

TEST_F(SwRendererTest, BilinearTransparency) {
    px(10, 0) = rgb15(31, 0, 0);
    px(11, 0) = 0;  // transparent neighbour drops out
    open_uv_box();
    EXPECT_EQ(texel_fetch_bilinear(10.75f, 0.5f, kPage15, 0, 0), rgb15(31, 0, 0));
    px(9, 0) = rgb15(31, 0, 0);
    px(10, 0) = 0;  // transparent main texel: transparent result
    EXPECT_EQ(texel_fetch_bilinear(10.25f, 0.5f, kPage15, 0, 0), 0);
    // Bit 15 follows the weight majority.
    px(20, 0) = rgb15(8, 0, 0) | 0x8000;
    px(21, 0) = rgb15(8, 0, 0);
    EXPECT_EQ(texel_fetch_bilinear(20.75f, 0.5f, kPage15, 0, 0) & 0x8000, 0x8000);
    EXPECT_EQ(texel_fetch_bilinear(21.25f, 0.5f, kPage15, 0, 0) & 0x8000, 0);
}

TEST_F(SwRendererTest, TriangleClampBox) {
    // u grows to the right only: the far column is not a texel of the triangle.
    const int32_t xs[3] = {0, 64, 0}, ys[3] = {0, 0, 64};
    const int32_t us[3] = {0, 63, 0}, vs[3] = {5, 5, 5};
    sw_tri_uv_limits(xs, ys, us, vs);
    EXPECT_EQ(uv_box(), (std::vector<int32_t>{0, 5, 62, 5}));
    const int32_t xs2[3] = {0, 0, 64}, ys2[3] = {0, 64, 0}, us2[3] = {0, 0, 63};  // wound the other way
    sw_tri_uv_limits(xs2, ys2, us2, vs);
    EXPECT_EQ(uv_box(), (std::vector<int32_t>{0, 5, 62, 5}));
    const int32_t us3[3] = {0, 63, 30};  // varies along both axes
    sw_tri_uv_limits(xs, ys, us3, vs);
    EXPECT_EQ(uv_box()[2], 63);
    const int32_t us4[3] = {300, 320, 300};  // one block above 256: wrapped into the page
    sw_tri_uv_limits(xs, ys, us4, vs);
    EXPECT_EQ(uv_box()[0], 44);
    EXPECT_EQ(uv_box()[2], 63);
}

}  // namespace
