// Wide surfaces of the Vulkan renderer on lavapipe: repeated batches, the
// full-width band, clears, the read-back, and scenes against the software
// renderer's wide surfaces.
#include <cstdio>
#include <cstdlib>
#include <initializer_list>
#include <string>
#include <vector>

#include "golden_harness.h"
#include "runtime/gpu/gpu.h"
#include "runtime/gpu/gpu_renderer.h"
#include "runtime/gpu/vulkan/vk_internal.h"
#include "support/test_paths.h"
#include "vk_harness.h"

namespace {

constexpr uint16_t kRed = 0x001F, kGreen = 0x03E0, kBlue = 0x7C00;

// 32-bit read-back pixels as 15-bit colours (the top five bits of each
// channel; both renderers make their 8-bit channels from 5-bit ones).
uint16_t to15(uint32_t p) {
    return static_cast<uint16_t>(((p >> 19) & 31) | (((p >> 11) & 31) << 5) | (((p >> 3) & 31) << 10));
}

// Rows y..y+h of key's surface through the renderer table, as 15-bit colours.
struct Surface {
    int w = 0, rows = 0, written = 0;
    std::vector<uint16_t> px;
    uint16_t at(int x, int y) const {
        return px[static_cast<size_t>(y) * static_cast<size_t>(w) + static_cast<size_t>(x)];
    }
};

Surface read_surface(int key, int width, int scale = 1, int y = 0, int h = 512) {
    Surface s;
    s.w = width * scale;
    s.rows = h * scale;
    std::vector<uint32_t> argb(static_cast<size_t>(s.w) * static_cast<size_t>(s.rows), 0);
    s.written = gr_render_wide_display(argb.data(), s.w * 4, key, y, h);
    s.px.resize(argb.size());
    for (size_t i = 0; i < argb.size(); ++i) s.px[i] = to15(argb[i]);
    return s;
}

uint16_t vram_at(const std::vector<uint16_t>& vram, int x, int y) {
    return vram[static_cast<size_t>(y) * 1024 + static_cast<size_t>(x)] & 0x7FFF;
}

class VulkanWide : public ::testing::Test {
  protected:
    void SetUp() override { VK_REQUIRE_DEVICE(); }
};

// What an upload, a fill or a copy leaves in a frame buffer's VRAM reaches
// the 4:3 centre of its surface (key 0: VRAM columns 0..319 on columns
// 40..359); the margins and VRAM past the picture stay black.
TEST_F(VulkanWide, UploadsFillsAndCopiesReachTheCentre) {
    vkb_wide_configure(400, 40);
    EXPECT_EQ(vkb_wide_set_target(0), 0);
    const std::vector<uint16_t> block = {kRed, kGreen, kBlue, kRed | kGreen};
    vkb_vram_transfer_in(10, 5, 2, 2, block.data());
    vkb_fill_rect(0, 100, 16, 1, kBlue);
    vkb_fill_rect(320, 300, 16, 1, kGreen);
    vkb_copy_rect(10, 5, 318, 200, 2, 2);
    const Surface s = read_surface(0, 400);
    EXPECT_EQ(s.at(50, 5), kRed);
    EXPECT_EQ(s.at(51, 6), kRed | kGreen);
    EXPECT_EQ(s.at(40, 100), kBlue);
    EXPECT_EQ(s.at(39, 100), 0) << "the margin";
    EXPECT_EQ(s.at(358, 200), kRed);
    EXPECT_EQ(s.at(359, 201), kRed | kGreen);
    EXPECT_EQ(s.at(360, 300), 0) << "VRAM past the picture is not the centre";
    vkb_wide_configure(0, 0);
}

TEST_F(VulkanWide, BatchesAreRepeatedShiftedByTheMargin) {
    vkb_wide_configure(512, 64);
    const uint32_t passes = vk_perf_current()->wide;
    EXPECT_EQ(vkb_wide_set_target(0), 0);
    // A fresh surface is transparent black (read back with alpha forced).
    Surface fresh = read_surface(0, 512);
    ASSERT_EQ(fresh.written, 512 * 512);
    for (uint16_t p : fresh.px) ASSERT_EQ(p, 0);

    vkb_draw_flat_triangle(0, 10, 384, 10, 0, 100, kRed);
    vkb_draw_gouraud_triangle(200, 200, kGreen, 380, 200, kBlue, 200, 300, kGreen);
    // A textured batch too: 15-bit texels from (640, 0), drawn raw.
    std::vector<uint16_t> texels(16 * 16);
    for (size_t i = 0; i < texels.size(); ++i) texels[i] = static_cast<uint16_t>(0x0421 * (i % 31 + 1));
    vkb_vram_transfer_in(640, 0, 16, 16, texels.data());
    vkb_set_color_modulation(128, 128, 128, 1);
    vkb_draw_textured_rect(100, 300, 16, 16, 0, 0, 0, 0, 10 | (2 << 7));
    const std::vector<uint16_t> vram = vk_harness_read_vram();
    const Surface s = read_surface(0, 512);
    EXPECT_EQ(vk_perf_current()->wide, passes + 2) << "one pass per flushed batch: geometry, textured";
    int drawn = 0;
    for (int y = 0; y < 512; ++y) {
        for (int x = 0; x < 512; ++x) {
            const uint16_t want = x >= 64 && x < 448 ? vram_at(vram, x - 64, y) : 0;
            ASSERT_EQ(s.at(x, y), want) << "surface (" << x << ", " << y << ")";
            drawn += want != 0;
        }
    }
    EXPECT_GT(drawn, 15000);
    EXPECT_EQ(s.at(64 + 100, 300), texels[0]);
    EXPECT_EQ(s.at(64, 11), kRed);
    EXPECT_EQ(s.at(63, 11), 0);
}

TEST_F(VulkanWide, ConfiguringKeepsOrDropsSurfaces) {
    vkb_wide_configure(512, 64);
    ASSERT_EQ(vkb_wide_set_target(0), 0);
    vkb_draw_flat_triangle(0, 0, 40, 0, 0, 40, kRed);
    vkb_wide_configure(512, 64);  // unchanged: nothing happens
    EXPECT_EQ(vkr::s_wide.cur, 0);
    vkb_wide_configure(512, 80);  // margin alone: the surface stays
    EXPECT_EQ(vkr::s_wide.offset, 80);
    EXPECT_EQ(vkr::s_wide.cur, 0);
    EXPECT_EQ(read_surface(0, 512).at(64, 5), kRed);
    vkb_wide_configure(600, 80);  // another width: every surface goes
    EXPECT_EQ(vkr::s_wide.cur, -1);
    EXPECT_EQ(read_surface(0, 600).written, 0);
    EXPECT_EQ(vkb_wide_set_target(0), 0);
    const Surface remade = read_surface(0, 600);
    EXPECT_EQ(remade.written, 600 * 512);
    EXPECT_EQ(remade.at(64, 5), 0);
    vkb_wide_configure(0, 10);
    EXPECT_EQ(vkr::s_wide.w, 0);
    EXPECT_EQ(vkr::s_wide.offset, 0);
    EXPECT_EQ(vkb_wide_set_target(0), -1);
}

TEST_F(VulkanWide, FourSurfacesAtMostAndTheViewOnlyWhileEnabled) {
    vkb_wide_configure(512, 64);
    const int keys[5] = {0, 320, 640, 100, 200};
    const int slots[5] = {0, 1, 2, 3, -1};
    for (int i = 0; i < 5; ++i) EXPECT_EQ(vkb_wide_set_target(keys[i]), slots[i]) << "key " << keys[i];
    EXPECT_EQ(vkb_wide_set_target(640), 2) << "a known key finds its slot again";
    // Without a surface draws reach VRAM only.
    vkb_wide_set_target(200);
    vkb_draw_flat_triangle(0, 0, 40, 0, 0, 40, kRed);
    EXPECT_EQ(vram_at(vk_harness_read_vram(), 2, 2), kRed);
    EXPECT_EQ(read_surface(200, 512).written, 0);

    EXPECT_EQ(vkb_wide_set_view(0, 5, 6, 7), 0);
    EXPECT_EQ(vkr::s_wide.view, (vkrules::WideView{0, 0, 0, 0}));
    EXPECT_EQ(vkb_wide_set_view(1, 5, 6, 7), 5);
    EXPECT_EQ(vkr::s_wide.view, (vkrules::WideView{1, 5, 6, 7}));
}

struct Probe {
    int x, y;
    uint16_t want;
};

void expect_probes(const Surface& s, std::initializer_list<Probe> probes) {
    for (const Probe& p : probes) EXPECT_EQ(s.at(p.x, p.y), p.want) << "(" << p.x << ", " << p.y << ")";
}

// The view shifts repeated geometry and its pads leave edge columns alone.
TEST_F(VulkanWide, ViewShiftAndPads) {
    vkb_wide_configure(512, 64);
    vkb_wide_set_view(1, 10, 80, 100);
    ASSERT_EQ(vkb_wide_set_target(0), 0);
    vkb_draw_flat_rect(1, 0, 700, 8, kGreen);  // from x 1: repeated, not a band
    vkb_draw_flat_rect(100, 10, 20, 8, kRed);  // surface x 100 + 64 + 10
    expect_probes(read_surface(0, 512), {{79, 3, 0},
                                         {80, 3, kGreen},
                                         {411, 3, kGreen},
                                         {412, 3, 0},
                                         {173, 13, 0},
                                         {174, 13, kRed},
                                         {193, 13, kRed},
                                         {194, 13, 0}});
}

TEST_F(VulkanWide, FullWidthRectangleIsABandAndANarrowerOneIsRepeated) {
    vkb_wide_configure(512, 64);
    ASSERT_EQ(vkb_wide_set_target(0), 0);
    vkb_draw_flat_rect(0, 20, 384, 10, kBlue);   // the whole 4:3 frame
    vkb_draw_flat_rect(0, 40, 383, 10, kGreen);  // one pixel short
    vkb_draw_flat_rect(-20, 60, 500, 10, kRed);  // from left of the frame past it
    const std::vector<uint16_t> vram = vk_harness_read_vram();
    EXPECT_EQ(vram_at(vram, 383, 25), kBlue);
    EXPECT_EQ(vram_at(vram, 384, 25), 0) << "VRAM gets only the rectangle";
    const Surface s = read_surface(0, 512);
    for (int x : {0, 63, 64, 447, 448, 511}) {
        EXPECT_EQ(s.at(x, 20), kBlue) << x;
        EXPECT_EQ(s.at(x, 29), kBlue) << x;
        EXPECT_EQ(s.at(x, 65), kRed) << x;
    }
    expect_probes(s,
                  {{5, 19, 0}, {5, 30, 0}, {63, 45, 0}, {64, 45, kGreen}, {446, 45, kGreen}, {447, 45, 0}});
}

TEST_F(VulkanWide, ClearsOfRowsAndMargins) {
    vkb_wide_configure(512, 64);
    const uint32_t before = vk_perf_current()->wclr;
    EXPECT_EQ(vkb_wide_clear(0, 500, 20, kGreen | 0x8000), 1);  // makes the surface
    vkb_wide_clear_margins(0, 0, 10, kRed, 1);
    vkb_wide_clear_margins(0, 10, 10, kRed, 2);
    vkb_wide_clear_margins(0, 20, 10, kBlue, 3);
    vkb_wide_clear_margins(0, 30, 10, kBlue, 0);  // a pass without clears
    EXPECT_EQ(vk_perf_current()->wclr, before + 5);
    const Surface s = read_surface(0, 512);
    EXPECT_EQ(s.at(0, 499), 0);
    EXPECT_EQ(s.at(0, 500), kGreen);
    EXPECT_EQ(s.at(511, 511), kGreen);
    expect_probes(s, {{0, 0, kRed},
                      {63, 9, kRed},
                      {64, 5, 0},
                      {448, 5, 0},
                      {447, 15, 0},
                      {448, 15, kRed},
                      {511, 10, kRed},
                      {0, 15, 0},
                      {0, 25, kBlue},
                      {511, 25, kBlue},
                      {64, 25, 0},
                      {0, 30, 0},
                      {0, 35, 0},
                      {511, 35, 0}});

    // No margin, or margins that meet: nothing is cleared.
    vkb_wide_configure(512, 0);
    vkb_wide_clear_margins(0, 100, 10, kRed, 3);
    vkb_wide_configure(512, 256);
    vkb_wide_clear_margins(0, 100, 10, kRed, 3);
    const Surface after = read_surface(0, 512, 1, 100, 10);
    for (uint16_t p : after.px) ASSERT_EQ(p, 0);
}

TEST_F(VulkanWide, ForcedCreationFailureLeavesTheSlotFree) {
    vkb_wide_configure(512, 64);
    testing::internal::CaptureStderr();
    vkr::s_wide_fail_next_make = true;
    EXPECT_EQ(vkb_wide_set_target(0), -1);
    vkb_draw_flat_triangle(0, 0, 40, 0, 0, 40, kRed);
    EXPECT_EQ(vram_at(vk_harness_read_vram(), 2, 2), kRed);
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "") << "nothing is printed";
    EXPECT_EQ(read_surface(0, 512).written, 0);
    EXPECT_EQ(vkb_wide_set_target(0), 0) << "the next try makes it";
}

// Scale 2: rows are scaled, the read-back stops at the bottom of the surface.
TEST_F(VulkanWide, ReadBackAtFactorTwoStopsAtTheLastRow) {
    ASSERT_TRUE(vk_harness_restart(2));
    vk_harness_reset_gpu();
    vkb_wide_configure(512, 64);
    ASSERT_EQ(vkb_wide_set_target(0), 0);
    EXPECT_EQ(vkb_wide_clear(0, 500, 20, kRed), 1);
    constexpr uint32_t kSentinel = 0x12345678u;
    std::vector<uint32_t> out(1024u * 40u, kSentinel);
    EXPECT_EQ(vkb_render_wide_display(out.data(), 1024 * 4, 0, 500, 20), 1024 * 24);
    EXPECT_EQ(to15(out[0]), kRed);
    EXPECT_EQ(out[0] >> 24, 0xFFu);
    EXPECT_EQ(to15(out[1024u * 23u + 1023u]), kRed);
    EXPECT_EQ(out[1024u * 24u], kSentinel) << "row 24 is not written";
    // The clear covered rows 1000..1023 only.
    EXPECT_EQ(vkb_render_wide_display(out.data(), 1024 * 4, 0, 499, 1), 1024 * 2);
    EXPECT_EQ(to15(out[0]), 0);
    EXPECT_EQ(vkb_render_wide_display(out.data(), 1024 * 4, 0, 512, 4), 0);
    EXPECT_EQ(vkb_render_wide_display(out.data(), 1024 * 4, 7, 0, 4), 0) << "no surface for that key";
    vkr::s_staging_fail_next = true;
    EXPECT_EQ(vkb_render_wide_display(out.data(), 1024 * 4, 0, 0, 4), 0) << "no staging buffer";
    ASSERT_TRUE(vk_harness_restart(1));
}

// Flat rectangles, tiles and fills drawn through the GPU core onto a wide
// target: the Vulkan surface equals the software one in every pixel.
TEST_F(VulkanWide, FlatRectangleScenesMatchTheSoftwareSurface) {
    Gp0Stream scene;
    scene.draw_area(0, 0, 1023, 511).draw_offset(0, 0);
    scene
        .rect(0x203040, 0, 0, 320, 240)  // the whole frame: a band
        .rect(0xF08010, -30, 20, 100, 30)
        .rect(0x10F080, 280, 60, 120, 20)
        .tile(0x8080F0, 16, 300, 100)
        .tile(0xFFFFFF, 1, 319, 239)
        .mask(1, 0)
        .rect(0x4060A0, 10, 150, 300, 40)
        .mask(0, 1)
        .rect(0xA0A0A0, 0, 160, 320, 10);  // a band; VRAM keeps the masked pixels
    auto draw = [&](int backend) {
        if (backend == 0) {
            golden_reset_gpu(0);
        } else {
            vk_harness_reset_gpu();
        }
        gr_wide_configure(448, 64);
        gr_wide_set_target(0);
        scene.send();
        return read_surface(0, 448);
    };
    const Surface sw = draw(0);
    const Surface vk = draw(2);
    ASSERT_EQ(sw.written, 448 * 512);
    ASSERT_EQ(vk.written, sw.written);
    int drawn = 0, differing = 0;
    std::string first;
    for (int y = 0; y < 512; ++y) {
        for (int x = 0; x < 448; ++x) {
            drawn += sw.at(x, y) != 0;
            if (sw.at(x, y) == vk.at(x, y)) continue;
            if (differing++ == 0) {
                char text[96];
                std::snprintf(text, sizeof text, "(%d, %d): software %04X, vulkan %04X", x, y, sw.at(x, y),
                              vk.at(x, y));
                first = text;
            }
        }
    }
    EXPECT_GT(drawn, 240 * 448 / 2);
    EXPECT_EQ(differing, 0) << first;
}

// The widescreen engine's native-wide scene (a full-display rectangle and a
// blended quad widened over both margins, triangles crossing the 4:3 edges)
// presented from the Vulkan surface against the software renderer's golden
// picture: equal but for a few triangle-edge pixels (10 of 102,240 on
// lavapipe), and no pixel more than one step off away from an edge.
TEST_F(VulkanWide, NativeWideSceneMatchesTheSoftwareGolden) {
    const std::string dir = std::string(test_paths::source_dir) + "/tests/runtime/gpu/golden";
    std::vector<SceneImage> expected;
    ASSERT_TRUE(golden_load(dir + "/ws_native.golden", &expected));
    golden_set_backend_hooks(vk_harness_reset_gpu_copies, vk_harness_take_gpu_copy);
    golden_reset_gpu(2);
    std::string error;
    ASSERT_TRUE(golden_run_scene(golden_read_file(dir + "/ws_native.scene"), dir, &error)) << error;
    const std::vector<SceneImage> actual = golden_capture();
    golden_set_backend_hooks(nullptr, nullptr);
    auto find = [](const std::vector<SceneImage>& images, const char* name) -> const SceneImage* {
        for (const SceneImage& im : images)
            if (im.name == name) return &im;
        return nullptr;
    };
    const SceneImage* want = find(expected, "wide_display");
    const SceneImage* got = find(actual, "wide_display");
    ASSERT_TRUE(want && got);
    ASSERT_EQ(got->width, want->width);
    ASSERT_EQ(got->height, want->height);
    const int w = want->width, h = want->height;
    auto px = [w](const SceneImage& im, int x, int y) {
        return im.pixels[static_cast<size_t>(y) * static_cast<size_t>(w) + static_cast<size_t>(x)];
    };
    auto edge = [&](const SceneImage& im, int x, int y) {
        for (int dy = -1; dy <= 1; ++dy)
            for (int dx = -1; dx <= 1; ++dx) {
                const int nx = x + dx, ny = y + dy;
                if (nx < 0 || ny < 0 || nx >= w || ny >= h || px(im, nx, ny) != px(im, x, y)) return true;
            }
        return false;
    };
    int differing = 0, far_inside = 0, drawn = 0;
    for (int y = 0; y < h; ++y) {
        for (int x = 0; x < w; ++x) {
            const uint16_t a = px(*want, x, y), b = px(*got, x, y);
            drawn += a != 0;
            if (a == b) continue;
            ++differing;
            bool far = false;
            for (int shift = 0; shift < 15; shift += 5)
                far |= std::abs(((a >> shift) & 31) - ((b >> shift) & 31)) > 1;
            if (far && !edge(*want, x, y)) ++far_inside;
        }
    }
    EXPECT_GT(drawn, w * h / 2);
    EXPECT_EQ(far_inside, 0);
    EXPECT_LE(differing, 50) << "of " << w * h;
}

}  // namespace
