// The same GP0 scenes drawn by the software renderer and by the Vulkan
// renderer at factor 1, compared pixel by pixel after a read-back.
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "golden_harness.h"
#include "runtime/gpu/gpu.h"
#include "runtime/gpu/gpu_renderer.h"
#include "vk_harness.h"

namespace {

constexpr uint32_t kPage15 = 10 | (2 << 7);  // 15-bit texels at (640, 0)
constexpr uint32_t kPage4 = 11 | (1 << 4);   // 4-bit texels at (704, 256)
constexpr uint32_t kPage8 = 12 | (1 << 7);   // 8-bit texels at (768, 0)
constexpr int kClut4X = 0, kClut4Y = 480, kClut8X = 0, kClut8Y = 490;

// Texels with transparent zeros and set mask bits mixed in.
std::vector<uint16_t> texels15() {
    std::vector<uint16_t> t(32 * 32);
    for (int i = 0; i < 32 * 32; ++i) {
        uint16_t p = static_cast<uint16_t>((i * 2654435761u) >> 17);
        if (i % 7 == 0) p = 0;
        if (i % 11 == 0) p |= 0x8000;
        t[static_cast<size_t>(i)] = p;
    }
    return t;
}

std::vector<uint16_t> palette(int entries) {
    std::vector<uint16_t> p(static_cast<size_t>(entries));
    for (int i = 0; i < entries; ++i)
        p[static_cast<size_t>(i)] = static_cast<uint16_t>((i * 37) | ((31 - i % 32) << 10));
    p[0] = 0;       // transparent
    p[5] = 0x8000;  // black with the mask bit: drawn
    p[9] = 0x801F;
    return p;
}

std::vector<uint16_t> index_words(int count) {
    std::vector<uint16_t> w(static_cast<size_t>(count));
    for (int i = 0; i < count; ++i)
        w[static_cast<size_t>(i)] = static_cast<uint16_t>((i * 40503u) ^ (i << 3));
    return w;
}

void textures(Gp0Stream& s) {
    s.draw_area(0, 0, 1023, 511).draw_offset(0, 0);
    s.upload(640, 0, 32, 32, texels15());
    s.upload(704, 256, 16, 32, index_words(16 * 32));  // 64 x 32 4-bit texels
    s.upload(768, 0, 32, 32, index_words(32 * 32));    // 64 x 32 8-bit texels
    s.upload(kClut4X, kClut4Y, 16, 1, palette(16));
    s.upload(kClut8X, kClut8Y, 256, 1, palette(256));
}

Gp0Stream blocks_scene() {
    Gp0Stream s;
    textures(s);
    std::vector<uint16_t> marks(64 * 16);
    for (int i = 0; i < 64 * 16; ++i)
        marks[static_cast<size_t>(i)] = static_cast<uint16_t>(i * 97 | (i % 3 == 0 ? 0x8000 : 0));
    s.fill(0x305070, 16, 16, 64, 32).fill(0xF0F0F0, 0, 100, 48, 8);
    s.upload(100, 40, 64, 16, marks).upload(300, 40, 64, 16, marks);
    s.mask(0, 0).copy(640, 0, 100, 60, 32, 32);
    s.mask(1, 1).copy(640, 0, 300, 40, 32, 16);  // check: marked pixels survive; set: all get the bit
    s.mask(0, 1).copy(640, 0, 340, 40, 24, 16);
    s.mask(1, 0).copy(100, 40, 200, 200, 64, 16);
    return s;
}

Gp0Stream rect_scene() {
    Gp0Stream s;
    textures(s);
    s.rect(0xFF0000, 10, 10, 40, 20)
        .tile(0x00FF00, 1, 60, 10)
        .tile(0x0000FF, 8, 70, 10)
        .tile(0x808080, 16, 90, 10);
    s.mask(1, 0).rect(0x204060, 10, 40, 64, 16);
    s.mask(0, 1).rect(0xFFFFFF, 0, 44, 100, 4);  // skips the marked pixels above
    s.mask(1, 1).rect(0x00FFFF, 20, 60, 30, 30);
    s.mask(0, 0);
    s.draw_area(200, 200, 260, 240).rect(0xF08040, 180, 180, 120, 120);  // clipped to the draw area
    return s;
}

Gp0Stream sprite_scene() {
    Gp0Stream s;
    textures(s);
    s.draw_mode(kPage15);
    s.sprite(0x808080, 10, 10, 32, 32, 0, 0, 0, false, true);
    s.fixed_sprite(0x808080, 16, 50, 10, 8, 8, 0, false, true);
    s.sprite(0x808080, 90, 10, 20, 12, 3, 5, 0, false, true);
    s.draw_mode(kPage4);
    s.sprite(0x808080, 10, 60, 64, 32, 0, 0, Gp0Stream::clut(kClut4X, kClut4Y), false, true);
    s.fixed_sprite(0x808080, 8, 80, 60, 4, 4, Gp0Stream::clut(kClut4X, kClut4Y), false, true);
    s.draw_mode(kPage8);
    s.sprite(0x808080, 10, 110, 64, 32, 0, 0, Gp0Stream::clut(kClut8X, kClut8Y), false, true);
    s.mask(1, 0).sprite(0x808080, 100, 110, 32, 16, 16, 8, Gp0Stream::clut(kClut8X, kClut8Y), false, true);
    s.mask(0, 1).draw_mode(kPage4).sprite(0x808080, 100, 112, 32, 8, 0, 0, Gp0Stream::clut(kClut4X, kClut4Y),
                                          false, true);
    // Texture windows: u keeps bits 0-2 and takes bits 3-4 from the offset.
    s.mask(0, 0).draw_mode(kPage15).texture_window(3 | (2 << 5) | (1 << 10) | (2 << 15));
    s.sprite(0x808080, 150, 10, 32, 32, 0, 0, 0, false, true);
    s.draw_mode(kPage4).sprite(0x808080, 150, 50, 48, 24, 0, 0, Gp0Stream::clut(kClut4X, kClut4Y), false,
                               true);
    s.texture_window(0);
    return s;
}

Gp0Stream blend_scene() {
    Gp0Stream s;
    textures(s);
    s.fill(0x6080A0, 0, 0, 256, 160);
    for (int mode = 0; mode < 4; ++mode) {
        s.draw_mode(kPage15 | static_cast<uint32_t>(mode << 5));
        s.rect(0xC04020, 10 + mode * 60, 10, 50, 30, true);
        s.sprite(0x808080, 10 + mode * 60, 50, 32, 32, 0, 0, 0, true, true);
        s.draw_mode(kPage4 | static_cast<uint32_t>(mode << 5));
        s.sprite(0x406080, 10 + mode * 60, 90, 48, 24, 0, 0, Gp0Stream::clut(kClut4X, kClut4Y), true, false);
    }
    s.draw_mode(kPage8).sprite(0x30C0F0, 10, 120, 64, 32, 0, 0, Gp0Stream::clut(kClut8X, kClut8Y), false,
                               false);
    return s;
}

// Flat fills: the rasterisers agree everywhere but on edge pixels.
Gp0Stream flat_triangle_scene() {
    Gp0Stream s;
    textures(s);
    s.flat_triangle(0xFF8040, 10, 10, 90, 20, 30, 80);
    const int quad[8] = {100, 10, 180, 30, 110, 90, 190, 70};
    s.flat_quad(0x40C020, quad);
    const int q[8] = {10, 100, 42, 100, 10, 132, 42, 132};
    const int uv[8] = {0, 0, 32, 0, 0, 32, 32, 32};
    s.textured_quad(0x808080, q, uv, 0, kPage15, false, true);  // one texel per pixel
    s.line(0xFFFFFF, 200, 10, 260, 50).line(0x00FF00, 200, 60, 200, 100).line(0xFF00FF, 210, 60, 270, 60);
    return s;
}

// Interpolated colour and texture coordinates: the software model steps
// them along each span from the rounded span ends, the GPU per pixel centre.
Gp0Stream interpolated_triangle_scene() {
    Gp0Stream s;
    textures(s);
    const uint32_t c[3] = {0xFF0000, 0x00FF00, 0x0000FF};
    const int g[6] = {100, 10, 190, 40, 120, 90};
    s.gouraud_triangle(c, g);
    const int t[6] = {100, 100, 170, 110, 120, 160};
    const int tuv[6] = {0, 0, 60, 4, 8, 30};
    s.textured_triangle(0x808080, t, tuv, Gp0Stream::clut(kClut4X, kClut4Y), kPage4, false, true);
    return s;
}

Gp0Stream filtered_scene() {
    Gp0Stream s;
    textures(s);
    s.draw_mode(kPage15).sprite(0x808080, 10, 10, 32, 32, 0, 0, 0, false, true);
    const int q[8] = {100, 10, 164, 10, 100, 74, 164, 74};
    const int uv[8] = {0, 0, 31, 0, 0, 31, 31, 31};
    s.textured_quad(0x808080, q, uv, 0, kPage15, false, true);
    return s;
}

std::vector<uint16_t> draw_on_software(const Gp0Stream& scene, int filter) {
    golden_reset_gpu();
    gr_set_texture_filter(filter);
    scene.send();
    gr_set_texture_filter(0);
    const uint16_t* vram = gpu_get_vram();
    return std::vector<uint16_t>(vram, vram + 1024 * 512);
}

std::vector<uint16_t> draw_on_vulkan(const Gp0Stream& scene, int filter) {
    vk_harness_reset_gpu();
    gr_set_texture_filter(filter);
    scene.send();
    std::vector<uint16_t> vram = vk_harness_read_vram();
    gr_set_texture_filter(0);
    return vram;
}

struct Comparison {
    int differing = 0;          // pixels not bit-identical
    int beyond_one = 0;         // a channel off by more than 1, or the mask bit differs
    int beyond_one_inside = 0;  // of those, pixels away from any edge
    int drawn = 0;              // non-zero pixels of the software picture
    std::string first;
};

bool is_edge(const std::vector<uint16_t>& img, int x, int y) {
    const uint16_t centre = img[static_cast<size_t>(y) * 1024 + static_cast<size_t>(x)];
    for (int dy = -1; dy <= 1; ++dy) {
        for (int dx = -1; dx <= 1; ++dx) {
            const int nx = x + dx, ny = y + dy;
            if (nx < 0 || ny < 0 || nx >= 1024 || ny >= 512) return true;
            const uint16_t n = img[static_cast<size_t>(ny) * 1024 + static_cast<size_t>(nx)];
            if ((n == 0) != (centre == 0)) return true;
        }
    }
    return false;
}

Comparison compare(const std::vector<uint16_t>& sw, const std::vector<uint16_t>& vk) {
    Comparison c;
    for (int y = 0; y < 512; ++y) {
        for (int x = 0; x < 1024; ++x) {
            const uint16_t a = sw[static_cast<size_t>(y) * 1024 + static_cast<size_t>(x)];
            const uint16_t b = vk[static_cast<size_t>(y) * 1024 + static_cast<size_t>(x)];
            if (a != 0) c.drawn += 1;
            if (a == b) continue;
            c.differing += 1;
            bool far = (a & 0x8000) != (b & 0x8000);
            for (int shift = 0; shift < 15; shift += 5)
                far |= std::abs(((a >> shift) & 31) - ((b >> shift) & 31)) > 1;
            if (!far) continue;
            c.beyond_one += 1;
            if (!is_edge(sw, x, y) && !is_edge(vk, x, y)) c.beyond_one_inside += 1;
            if (c.first.empty()) {
                char text[96];
                std::snprintf(text, sizeof text, "(%d, %d): software %04X, vulkan %04X", x, y, a, b);
                c.first = text;
            }
        }
    }
    return c;
}

class VulkanCrossCheck : public ::testing::Test {
  protected:
    void SetUp() override {
        std::string reason;
        if (!vk_harness_start(&reason)) GTEST_SKIP() << reason;
    }
    Comparison run(const Gp0Stream& scene, int filter = 0) {
        const std::vector<uint16_t> sw = draw_on_software(scene, filter);
        const std::vector<uint16_t> vk = draw_on_vulkan(scene, filter);
        return compare(sw, vk);
    }
};

TEST_F(VulkanCrossCheck, BlocksSpritesAndFlatRectanglesMatchBitForBit) {
    const struct {
        const char* name;
        Gp0Stream scene;
    } scenes[] = {{"fills, uploads and copies", blocks_scene()},
                  {"flat rectangles", rect_scene()},
                  {"raw and CLUT sprites", sprite_scene()}};
    for (const auto& s : scenes) {
        const Comparison c = run(s.scene);
        EXPECT_GT(c.drawn, 1000) << s.name;
        EXPECT_EQ(c.differing, 0) << s.name << ", first far pixel " << c.first;
    }
}

TEST_F(VulkanCrossCheck, BlendingAndModulationWithinOneStep) {
    const Comparison c = run(blend_scene());
    EXPECT_GT(c.drawn, 10000);
    EXPECT_EQ(c.beyond_one, 0) << c.first;
}

// Bilinear filtering of a 1:1 sprite and a quad magnified twice, with
// transparent texels among the neighbours: the weights agree with the
// software filter to within a step on all but a few pixels (2 of 7,156 on
// lavapipe).
TEST_F(VulkanCrossCheck, BilinearFilteringStaysWithinAStep) {
    const Comparison c = run(filtered_scene(), /*filter=*/1);
    EXPECT_GT(c.drawn, 7000);
    EXPECT_LE(c.beyond_one, 8) << c.first;
}

TEST_F(VulkanCrossCheck, FlatTrianglesDifferOnlyAtEdges) {
    // About 11,000 pixels drawn; lavapipe and the software walk disagree on
    // some 30 edge pixels.
    constexpr int kEdgeBudget = 100;
    const Comparison c = run(flat_triangle_scene());
    EXPECT_GT(c.drawn, 10000);
    EXPECT_EQ(c.beyond_one_inside, 0) << c.first;
    EXPECT_LE(c.beyond_one, kEdgeBudget) << c.first;
}

TEST_F(VulkanCrossCheck, InterpolatedTrianglesStayClose) {
    // Neighbouring texels and colour steps differ on about one pixel in ten
    // (832 of 7,861 on lavapipe); a wrong page, palette or gradient would
    // miss most of the picture.
    const Comparison c = run(interpolated_triangle_scene());
    EXPECT_GT(c.drawn, 7000);
    EXPECT_LE(c.beyond_one * 100, c.drawn * 15) << c.first;
}

// A shaded quad of one texel colour darkening into the distance, as the
// demo's platform is drawn. The software spans modulate with the colour cut
// to 5 bits, so they come out up to two steps darker than the GPU's 8-bit
// modulation (on lavapipe a tenth equal, two thirds one step, the rest two);
// a wrong gradient or modulation would be further off.
TEST_F(VulkanCrossCheck, ShadedTexturedQuadWithinTwoSteps) {
    Gp0Stream s;
    textures(s);
    s.upload(672, 0, 32, 32, std::vector<uint16_t>(32 * 32, 0x5294));
    const uint32_t fog[4] = {0x404040, 0x505050, 0xB0B0B0, 0xA0A0A0};
    const int q[8] = {200, 100, 260, 100, 180, 170, 290, 170};
    const int uv[8] = {32, 0, 63, 0, 32, 31, 63, 31};
    s.shaded_textured_quad(fog, q, uv, 0, kPage15, false);
    const std::vector<uint16_t> sw = draw_on_software(s, 0);
    const std::vector<uint16_t> vk = draw_on_vulkan(s, 0);
    int drawn = 0, far = 0;
    for (int y = 100; y < 170; ++y) {
        for (int x = 180; x < 290; ++x) {
            if (is_edge(sw, x, y) || is_edge(vk, x, y) || !sw[y * 1024 + x]) continue;
            ++drawn;
            for (int shift = 0; shift < 15; shift += 5) {
                const int d = ((vk[y * 1024 + x] >> shift) & 31) - ((sw[y * 1024 + x] >> shift) & 31);
                far += d < 0 || d > 2;
            }
        }
    }
    EXPECT_GT(drawn, 5000);
    EXPECT_EQ(far, 0);
}

}  // namespace
