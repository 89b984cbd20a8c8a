/*
 * Draws textured triangles with the software rasteriser and checks which texel, filtered mix or
 * modulated colour ends up in each pixel. The fixture fills a 32 x 32 texel block with distinct
 * values, so a pixel's value tells which texel it came from. Tests set the modulation, filter,
 * perspective or scale state first and then draw, mostly with a triangle whose texture coordinates
 * equal its pixel offsets. The last test replays whole golden scenes at four scale factors and
 * compares native VRAM with the run at factor 1.
 */
#include "support/test_paths.h"
#include "sw_test_support.h"

namespace {

// Page columns are 64 VRAM columns apart: 5 * 64 = 320.
constexpr uint16_t kPage5 = 5 | (2 << 7);  // 15-bit texels at VRAM column 320

class SwTexturedTest : public SwTest {
  protected:
    void SetUp() override {
        SwTest::SetUp();
        // Values run from 1 to 1 + 31 + 32 * 31 = 1024: none is 0, which would be transparent, and
        // none has bit 15 set.
        for (int v = 0; v < 32; ++v)
            for (int u = 0; u < 32; ++u) px(320 + u, v) = texel(u, v);
    }
    // A distinct opaque texel per coordinate.
    static uint16_t texel(int u, int v) { return static_cast<uint16_t>(1 + u + 32 * v); }

    // A right triangle with legs of 16 pixels, where u = x - x0 and v = y. Moving x0 shifts the
    // picture but not the texels, so draws at different places can be compared.
    static void draw_identity(int x0 = 0) {
        sw_draw_textured_triangle(x0, 0, 0, 0, x0 + 16, 0, 16, 0, x0, 16, 0, 16, 0, 0, kPage5);
    }
};

TEST_F(SwTexturedTest, UvEqualToPositionDrawsTexelPerPixel) {
    sw_set_color_modulation(128, 128, 128, 1);
    draw_identity();
    int covered = 0;
    // Row y holds 16 - y pixels, which adds up to 16 + 15 + ... + 1 = 136.
    for (int y = 0; y < 16; ++y)
        for (int x = 0; x < 16 - y; ++x) {
            ASSERT_EQ(px(x, y), texel(x, y)) << x << "," << y;
            ++covered;
        }
    EXPECT_EQ(covered, 136);
}

TEST_F(SwTexturedTest, UpscaledPassTruncatesFloatResult) {
    sw_set_color_modulation(128, 128, 128, 1);
    sw_renderer_set_scale(2);
    draw_identity();
    // u reaches 6.9999995 here: truncation takes texel 6, not 7.
    EXPECT_EQ(hr_px(14, 9), texel(6, 4));
    EXPECT_EQ(hr_px(15, 9), texel(7, 4));
    // At factor 2 a texel covers a 2 x 2 block, so (0, 0) and (1, 1) both show texel (0, 0).
    EXPECT_EQ(hr_px(0, 0), texel(0, 0));
    EXPECT_EQ(hr_px(1, 1), texel(0, 0));
}

TEST_F(SwTexturedTest, FilteredNativeSampleWeights) {
    // Blue 1 everywhere keeps the neighbours from being transparent while adding nothing to red,
    // the only channel checked.
    for (int v = 0; v < 32; ++v)
        for (int u = 0; u < 32; ++u) px(320 + u, v) = rgb15(0, 0, 1);
    px(320 + 3, 5) = rgb15(31, 0, 1);
    sw_set_color_modulation(128, 128, 128, 1);
    ASSERT_EQ(sw_set_texture_filter(1), 1);
    draw_identity();
    // (3.484375, 5.484375): 252/256 on the main texel in both directions.
    EXPECT_EQ(px(3, 5) & 31, 252 * 252 * 31 / 65536);
    // The neighbour gets weight 4/256 across: 4 * 252 * 31 = 31248 is below 65536, so its red is
    // 0. The main texel keeps 30 of 31.
    EXPECT_EQ(px(4, 5) & 31, 4 * 252 * 31 / 65536);
}

TEST_F(SwTexturedTest, PerspectiveWeights) {
    sw_set_color_modulation(128, 128, 128, 1);
    draw_identity();
    std::vector<uint16_t> plain(vram_, vram_ + 1024 * 16);
    // Equal weights must reproduce the plain mapping. The request serves one triangle only, so it
    // is made again before the next draw.
    sw_set_perspective_triangle(1, 0.5f, 0.5f, 0.5f);
    draw_identity(100);
    for (int y = 0; y < 16; ++y)
        for (int x = 0; x < 16; ++x) ASSERT_EQ(px(100 + x, y), plain[y * 1024 + x]) << x << "," << y;
    // Weight 3 at the right end pulls the middle of row 0 towards it.
    sw_set_perspective_triangle(1, 1.0f / 3.0f, 1.0f, 1.0f / 3.0f);
    draw_identity(200);
    // Row 0 has v = 0 and values 1 + u, so a larger value means a larger u. With weights 1 and 3
    // the middle samples near u = (16 * 3) / (1 + 3) = 12 rather than 8.
    EXPECT_GT(px(208, 0), texel(8, 0));
    EXPECT_EQ(px(200, 0), texel(0, 0));
}

TEST_F(SwTexturedTest, ShadedModulation) {
    const uint32_t grey = 0x808080;
    sw_draw_shaded_textured_triangle(0, 0, 0, 0, grey, 16, 0, 16, 0, grey, 0, 16, 0, 16, grey, 0, 0, kPage5,
                                     0);
    EXPECT_EQ(px(5, 5), texel(5, 5));
    // The last argument 1 draws raw texels: the three different vertex colours have no effect.
    sw_draw_shaded_textured_triangle(100, 0, 0, 0, 0x123456, 116, 0, 16, 0, 0, 100, 16, 0, 16, 0xFF, 0, 0,
                                     kPage5, 1);
    EXPECT_EQ(px(105, 5), texel(5, 5));
    // Black vertex colours give black (bit 15 of the texel kept).
    sw_draw_shaded_textured_triangle(200, 0, 0, 0, 0, 216, 0, 16, 0, 0, 200, 16, 0, 16, 0, 0, 0, kPage5, 0);
    EXPECT_EQ(px(205, 5), 0);
}

TEST_F(SwTexturedTest, TransparentAndMaskedTexelsInTriangles) {
    // Texel 0 leaves the backdrop as it is. Texel 0x8000 is black but drawn: additive blending
    // gives 9 + 0 per channel, and its bit 15 reaches VRAM.
    px(320, 0) = 0x0000;
    px(321, 0) = 0x8000;
    px(50, 0) = rgb15(9, 9, 9);
    px(51, 0) = rgb15(9, 9, 9);
    sw_set_color_modulation(128, 128, 128, 0);
    sw_set_semi_transparency(1, 1);
    sw_draw_textured_triangle(50, 0, 0, 0, 52, 0, 2, 0, 50, 2, 0, 2, 0, 0, kPage5);
    EXPECT_EQ(px(50, 0), rgb15(9, 9, 9));
    EXPECT_EQ(px(51, 0), rgb15(9, 9, 9) | 0x8000);
}

}  // namespace

namespace {

// The scene with its scale directive replaced by the factor given.
std::string at_scale(const std::string& scene, int factor) {
    // The new directive goes first, so it applies to the whole scene, even to one that had no
    // scale line.
    std::string out = "scale " + std::to_string(factor) + "\n";
    size_t at = 0;
    while (at < scene.size()) {
        const size_t end = scene.find('\n', at);
        const std::string line = scene.substr(at, end == std::string::npos ? std::string::npos : end - at);
        if (line.rfind("scale", 0) != 0) out += line + "\n";
        // A last line without a newline has to end the loop here: npos + 1 wraps to 0 and the scan
        // would start over.
        if (end == std::string::npos) break;
        at = end + 1;
    }
    return out;
}

// Native VRAM is the console's picture: the upscaled pass never changes it,
// so every golden scene leaves the same words at factors 1 to 4, textured
// primitives (plain, filtered, mirrored, scaled) included.
TEST_F(SwTexturedTest, NativeVramIsTheSameAtEveryScale) {
    const std::string dir = std::string(test_paths::source_dir) + "/tests/runtime/gpu/golden";
    for (const char* name : {"all_primitives", "filtered_x2", "interlaced"}) {
        const std::string scene = golden_read_file(dir + "/" + name + ".scene");
        std::vector<uint16_t> first;
        for (int factor = 1; factor <= 4; ++factor) {
            // Starts each factor from the same state, so a difference can only come from the
            // scale.
            golden_reset_gpu();
            std::string error;
            ASSERT_TRUE(golden_run_scene(at_scale(scene, factor), dir, &error)) << name << ": " << error;
            const uint16_t* vram = gpu_get_vram();
            if (factor == 1) {
                // Copied, because the next run draws over the same VRAM.
                first.assign(vram, vram + 1024 * 512);
                continue;
            }
            int differ = 0;
            for (int i = 0; i < 1024 * 512; ++i) differ += vram[i] != first[i];
            EXPECT_EQ(differ, 0) << name << " at factor " << factor;
        }
    }
}

}  // namespace
