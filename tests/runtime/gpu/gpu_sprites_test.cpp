/*
 * Checks when textured quads and sprite packets reach the back end as rectangles and when as
 * triangles. send() gives each packet word its own source address, which lets a test attach a
 * precise depth to single vertices. The tests read the outcome from the recorded calls and from
 * g_fakes.rect_bypass.
 */
#include "runtime/gpu/gpu_sprites.h"

#include "gpu_test_support.h"
#include "runtime/gpu/gpu_precise.h"

namespace {

class GpuSpritesTest : public GpuTest {
  protected:
    void SetUp() override {
        GpuTest::SetUp();
        open_draw_area();
        gp0({0xE1000000u | 0x1A5u});
        g_backend_calls.clear();
    }
    // Texture correction is switched off after each test so that it cannot leak into the next one.
    void TearDown() override { gpu_texture_correction_set(0); }

    // Vertices are words 1, 3, 5 and 7, in the order top left, top right, bottom left, bottom
    // right. The palette 0x41 rides on the first texture coordinate and the page 0x1F3 on the
    // second.
    static std::vector<uint32_t> quad(int x0, int x1, int y0, int y1, int u0, int u1, int v0, int v1) {
        return {0x2C808080u,
                vertex(x0, y0),
                uv(u0, v0) | (0x0041u << 16),
                vertex(x1, y0),
                uv(u1, v0) | (0x1F3u << 16),
                vertex(x0, y1),
                uv(u0, v1),
                vertex(x1, y1),
                uv(u1, v1)};
    }
    static uint32_t uv(int u, int v) { return static_cast<uint32_t>(u | (v << 8)); }
    static void send(const std::vector<uint32_t>& words) {
        for (size_t i = 0; i < words.size(); ++i) {
            gpu_set_gp0_source(0x00200000u + 4u * static_cast<uint32_t>(i));
            gpu_write_gp0(words[i]);
        }
    }
};

TEST_F(GpuSpritesTest, SpriteShapedQuadIsOneRect) {
    gp0({0xE5000000u | 3u | (2u << 11)});
    g_backend_calls.clear();
    send(quad(10, 42, 10, 42, 0, 32, 0, 32));
    const auto rects = backend_calls_named("draw_textured_rect");
    ASSERT_EQ(rects.size(), 1u);
    // The offset (3, 2) moves (10, 10) to (13, 12). Palette 0x41 splits into x = 1 * 16 = 16 and y
    // = 0x41 >> 6 = 1.
    EXPECT_EQ(rects[0].args, (std::vector<int64_t>{13, 12, 32, 32, 0, 0, 16, 1, 0x1F3}));
    EXPECT_TRUE(backend_calls_named("draw_textured_triangle").empty());
    // The quad's own page replaces the one set by the 0xE1 command in SetUp().
    EXPECT_EQ(gpu_read_gpustat() & 0x1FF, 0x1F3u);
    g_backend_calls.clear();
    send(quad(10, 42, 10, 42, 32, 0, 0, 32));  // u swapped: mirrored
    const auto scaled = backend_calls_named("draw_textured_rect_scaled");
    ASSERT_EQ(scaled.size(), 1u);
    EXPECT_EQ(scaled[0].args, (std::vector<int64_t>{13, 12, 32, 32, 32, 0, 0, 32, 16, 1, 0x1F3}));
}

TEST_F(GpuSpritesTest, PreciseQuadBecomesTriangles) {
    gpu_texture_correction_set(1);
    // The depths are keyed by the addresses that send() assigns, so these are the four vertex
    // words. Without the one for word 7 the same quad goes back to being a rectangle.
    for (uint32_t w : {1u, 3u, 5u, 7u}) g_fakes.precise_depth[0x00200000u + 4 * w] = 100;
    send(quad(10, 42, 10, 42, 0, 32, 0, 32));
    EXPECT_EQ(backend_calls_named("draw_textured_triangle").size(), 2u);
    EXPECT_EQ(g_fakes.rect_bypass, (std::vector<int>{1}));
    g_backend_calls.clear();
    g_fakes.rect_bypass.clear();
    g_fakes.precise_depth.erase(0x00200000u + 4 * 7);
    send(quad(10, 42, 10, 42, 0, 32, 0, 32));
    EXPECT_EQ(backend_calls_named("draw_textured_rect").size(), 1u);
    EXPECT_EQ(g_fakes.rect_bypass, (std::vector<int>{0}));
}

TEST_F(GpuSpritesTest, FixedAndVariableSprites) {
    gp0({0x7C808080u, vertex(4, 5), 0x00410302u});
    auto rects = backend_calls_named("draw_textured_rect");
    ASSERT_EQ(rects.size(), 1u);
    // 0x00410302 holds u 2, v 3 and palette 0x41. A sprite carries no page, so 0x1A5 from SetUp()
    // applies.
    EXPECT_EQ(rects[0].args, (std::vector<int64_t>{4, 5, 16, 16, 2, 3, 16, 1, 0x1A5}));
    g_backend_calls.clear();
    gp0({0x64808080u, vertex(4, 5), 0x00410302u, 0x00200000u});  // width 0
    EXPECT_TRUE(backend_calls_named("draw_textured_rect").empty());
    gp0({0x64808080u, vertex(4, 5), 0x00410302u, 0x00200030u});
    rects = backend_calls_named("draw_textured_rect");
    ASSERT_EQ(rects.size(), 1u);
    EXPECT_EQ(rects[0].args[2], 0x30);
    EXPECT_EQ(rects[0].args[3], 0x20);
    // A 1 x 1 sprite outside the draw area still reaches the back end.
    gp0({0xE3000000u, 0xE4000000u | 10u | (10u << 10)});
    g_backend_calls.clear();
    gp0({0x6C808080u, vertex(500, 500), 0});
    gp0({0x74808080u, vertex(500, 300), 0});
    // The single call is the 1 by 1 sprite; the 8 by 8 one at (500, 300) lies outside the area
    // (0,0)-(10,10) and is dropped.
    EXPECT_EQ(backend_calls_named("draw_textured_rect").size(), 1u);
}

}  // namespace
