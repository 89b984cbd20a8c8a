#include "gpu_bench_scene.h"

namespace {

// A 320 x 240 frame drawn three times over: 3,000
// Gouraud-shaded textured triangles (4-bit texture, legs of 4: 10 pixels
// each) and 783 textured 16 x 16 sprites, 230,448 pixels in all (3.0 frames).
// The sprites alone would cover 3.3 frames at 1,000, so the triangles are
// kept small and the sprite count takes up the rest of the three frames.
constexpr int kSceneTriangles = 3000;
constexpr int kSceneSprites = 783;
constexpr int kTriangleLeg = 4;
constexpr int kTrianglePixels = 10;  // rows of 4 + 3 + 2 + 1
constexpr int kSpritePixels = 256;

}  // namespace

Gp0Stream bench_scene() {
    Gp0Stream s;
    s.draw_area(0, 0, 319, 239).draw_offset(0, 0).fill(0x101010, 0, 0, 320, 240);
    const uint32_t clut = Gp0Stream::clut(0, 480);
    const uint32_t page4 = 10;  // 4-bit texels at column 640
    for (int i = 0; i < kSceneTriangles; ++i) {
        const int x = (i * 37) % (320 - kTriangleLeg), y = (i * 53) % (240 - kTriangleLeg);
        const uint32_t c[3] = {0x808080u, 0x40A0C0u + static_cast<uint32_t>(i & 0x3F), 0xC08040u};
        const int p[6] = {x, y, x + kTriangleLeg, y, x, y + kTriangleLeg};
        const int u = (i * 3) & 63, v = (i * 5) & 63;
        const int t[6] = {u, v, u + kTriangleLeg, v, u, v + kTriangleLeg};
        s.shaded_textured_triangle(c, p, t, clut, page4);
    }
    s.draw_mode(page4);
    for (int i = 0; i < kSceneSprites; ++i) {
        s.fixed_sprite(0x808080u, 16, (i * 29) % 304, (i * 31) % 224, (i * 16) & 0x30, (i * 8) & 0x30, clut);
    }
    return s;
}

Gp0Stream bench_scene_textures() {
    std::vector<uint16_t> texture(64 * 64);
    for (size_t i = 0; i < texture.size(); ++i) texture[i] = static_cast<uint16_t>(i * 2654435761u >> 16);
    std::vector<uint16_t> palette(16);
    for (int i = 0; i < 16; ++i)
        palette[i] = static_cast<uint16_t>(i == 0 ? 0 : (i * 2) | ((31 - i) << 5) | (i << 10));
    Gp0Stream setup;
    setup.upload(640, 0, 64, 64, texture).upload(0, 480, 16, 1, palette);
    return setup;
}

double bench_scene_pixels() {
    return double{kSceneTriangles} * kTrianglePixels + double{kSceneSprites} * kSpritePixels;
}
