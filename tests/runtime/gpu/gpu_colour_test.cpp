/*
 * Checks how 15-bit VRAM colours become 8-bit channels, first through a table made without
 * parameters and then for three screen kinds, and also tests the matrix inverse and the lookup of
 * kinds by name. The mapping tests create a table, map a few colours and destroy it, so they share
 * no state. map() gathers the three output bytes into one array, which lets a single comparison
 * cover a whole colour.
 */
#include "runtime/gpu/gpu_colour.h"

#include <gtest/gtest.h>

#include <array>

namespace {

using Rgb = std::array<int, 3>;

Rgb map(const ColorLut* t, uint16_t v) {
    uint8_t r, g, b;
    color_lut_map555(t, v, &r, &g, &b);
    return {r, g, b};
}

TEST(GpuColour, PassthroughExpandsFiveBitChannels) {
    ColorLut* t = color_lut_create(nullptr);
    ASSERT_NE(t, nullptr);
    EXPECT_EQ(color_lut_is_passthrough(t), 1);
    EXPECT_EQ(map(t, 0x7FFF), (Rgb{255, 255, 255}));
    // Five bits widen to the full eight-bit range: 31 gives 255, not 248, and 1 gives 8. Bit 15
    // has no effect, so 0x8001 maps like 0x0001.
    EXPECT_EQ(map(t, 0x0001), (Rgb{8, 0, 0}));
    EXPECT_EQ(map(t, 0x8000 | 0x0001), (Rgb{8, 0, 0}));
    color_lut_destroy(t);
    EXPECT_EQ(color_lut_is_passthrough(nullptr), 0);
}

struct ScreenCase {
    int kind;
    Rgb black, white;
};

TEST(GpuColour, ScreenKindsLiftBlackAndDimWhite) {
    const ScreenCase cases[] = {
        {1, {13, 13, 13}, {246, 246, 246}},
        {2, {29, 29, 29}, {244, 244, 244}},
        {3, {7, 7, 7}, {249, 249, 249}},
    };
    for (const ScreenCase& c : cases) {
        const ColorLutParams p = {c.kind, -1.0, 0};
        ColorLut* t = color_lut_create(&p);
        ASSERT_NE(t, nullptr);
        EXPECT_EQ(color_lut_is_passthrough(t), 0);
        EXPECT_EQ(map(t, 0), c.black) << c.kind;
        EXPECT_EQ(map(t, 0x7FFF), c.white) << c.kind;
        color_lut_destroy(t);
    }
}

TEST(GpuColour, SaturatedRedClampsNegativeBlueBeforeLift) {
    const ColorLutParams p = {1, -1.0, 0};
    ColorLut* t = color_lut_create(&p);
    // Blue ends at 13, the value kind 1 gives to black: a negative result is cut to 0 first and
    // lifted afterwards.
    EXPECT_EQ(map(t, 0x001F), (Rgb{239, 39, 13}));
    color_lut_destroy(t);
}

TEST(GpuColour, MatrixInverseRoundTrips) {
    const double srgb[4][2] = {{0.64, 0.33}, {0.30, 0.60}, {0.15, 0.06}, {0.3127, 0.329}};
    const ColorMat3 m = rgb_to_xyz(srgb);
    EXPECT_NEAR(m.m[1][0] + m.m[1][1] + m.m[1][2], 1.0, 1e-12);  // white has luminance 1
    const ColorMat3 inv = mat_inverse(m);
    for (int i = 0; i < 3; ++i) {
        for (int j = 0; j < 3; ++j) {
            double s = 0;
            for (int k = 0; k < 3; ++k) s += m.m[i][k] * inv.m[k][j];
            EXPECT_NEAR(s, i == j ? 1.0 : 0.0, 1e-12);
        }
    }
}

TEST(GpuColour, ScreenKindNamesAreExact) {
    int32_t kind = 9;
    EXPECT_EQ(screen_kind_from_name("trinitron", &kind), 1);
    EXPECT_EQ(kind, 3);
    // A failed lookup must leave kind alone, so it still holds 3 at the end.
    EXPECT_EQ(screen_kind_from_name("CRT", &kind), 0);
    EXPECT_EQ(screen_kind_from_name("", &kind), 0);
    EXPECT_EQ(screen_kind_from_name(nullptr, &kind), 0);
    EXPECT_EQ(kind, 3);
}

}  // namespace
