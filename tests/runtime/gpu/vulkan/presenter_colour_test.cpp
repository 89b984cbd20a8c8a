// The same VRAM presented by the three presenters, each into its own X11
// window 1:1, read back from the X server: the software presenter (the
// software renderer's display picture through an SDL renderer), OpenGL and
// Vulkan must show the same 8-bit value for every 5-bit level of every
// channel, uploaded or drawn, and that value is the console's expansion
// (c << 3) | (c >> 2).
#include <SDL3/SDL.h>

#include <cmath>
#include <cstdint>
#include <string>
#include <vector>

#include "fakes/gpu/gpu_fakes.h"
#include "golden_harness.h"
#include "runtime/gpu/gpu.h"
#include "runtime/gpu/gpu_renderer.h"
#include "runtime/gpu/software/sw_renderer.h"
#include "runtime/gpu/vulkan/vk_internal.h"
#include "runtime/render_gl/gl_renderer.h"
#include "vk_harness.h"
#include "vk_screen_capture.h"

namespace {

constexpr int kW = 320, kH = 240;
// Rows 200 and below are drawn: 32 flat rectangles, one per level.
constexpr int kDrawnTop = 200, kBand = 10;

uint32_t expand(uint32_t c5) {
    return (c5 << 3) | (c5 >> 2);
}

// Every level of red along x, of green along y and of blue across the
// 32-pixel tiles, with bit 15 on every other column.
std::vector<uint16_t> uploaded_words() {
    std::vector<uint16_t> words(static_cast<size_t>(kW) * kDrawnTop);
    for (int y = 0; y < kDrawnTop; ++y)
        for (int x = 0; x < kW; ++x) {
            const uint32_t r = x & 31, g = y & 31, b = (x / 32 + (y / 32) * 10) & 31;
            words[static_cast<size_t>(y) * kW + x] =
                static_cast<uint16_t>(r | (g << 5) | (b << 10) | ((x & 1) ? 0x8000u : 0u));
        }
    return words;
}

// The level each channel shows at (x, y), 0xRRGGBB.
uint32_t expected(int x, int y) {
    if (y >= kDrawnTop) {
        const uint32_t c = expand(static_cast<uint32_t>(x / kBand) & 31);
        return c << 16 | c << 8 | c;
    }
    const uint32_t r = x & 31, g = y & 31, b = (x / 32 + (y / 32) * 10) & 31;
    return expand(r) << 16 | expand(g) << 8 | expand(b);
}

// The picture: a 320 x 240 15-bit display at the origin holding the
// uploaded words and, below them, grey levels drawn as flat rectangles.
void draw_picture() {
    Gp0Stream s;
    s.draw_area(0, 0, 1023, 511).draw_offset(0, 0).mask(0, 0);
    s.upload(0, 0, kW, kDrawnTop, uploaded_words());
    for (int i = 0; i < 32; ++i) {
        const uint32_t c = static_cast<uint32_t>(i) << 3;
        s.rect(c | c << 8 | c << 16, i * kBand, kDrawnTop, kBand, kH - kDrawnTop);
    }
    s.send();
    gpu_write_gp1(0x08000001u);  // 320 x 240, 15-bit
    gpu_write_gp1(0x05000000u);
    gpu_write_gp1(0x03000000u);
}

struct Picture {
    int w = 0, h = 0;
    std::vector<uint32_t> px;
    std::string why;
};

// First pixel that differs from the expansion, or an empty text.
std::string mismatch(const Picture& p) {
    if (!p.why.empty()) return p.why;
    if (p.w < kW || p.h < kH) return "window read back as " + std::to_string(p.w) + "x" + std::to_string(p.h);
    for (int y = 0; y < kH; ++y)
        for (int x = 0; x < kW; ++x) {
            const uint32_t got = p.px[static_cast<size_t>(y) * p.w + x], want = expected(x, y);
            if (got != want) {
                char text[96];
                std::snprintf(text, sizeof text, "(%d,%d) shows %06X, expected %06X", x, y, got, want);
                return text;
            }
        }
    return "";
}

SDL_Window* shown_window(const char* title, SDL_WindowFlags flags) {
    return SDL_CreateWindow(title, kW, kH, flags);
}

// The software renderer's display picture through an SDL renderer, as the
// host's software presenter shows it at 1:1.
Picture software_picture() {
    Picture p;
    golden_reset_gpu(0);
    draw_picture();
    std::vector<uint32_t> argb(static_cast<size_t>(kW) * kH);
    sw_render_display(argb.data(), kW * 4, 0, 0, kW, kH);
    SDL_Window* window = shown_window("software presenter", 0);
    SDL_Renderer* renderer = window ? SDL_CreateRenderer(window, nullptr) : nullptr;
    SDL_Texture* texture =
        renderer ? SDL_CreateTexture(renderer, SDL_PIXELFORMAT_ARGB8888, SDL_TEXTUREACCESS_STREAMING, kW, kH)
                 : nullptr;
    if (!texture) {
        p.why = std::string("no SDL renderer: ") + SDL_GetError();
    } else {
        SDL_SetTextureScaleMode(texture, SDL_SCALEMODE_NEAREST);
        SDL_UpdateTexture(texture, nullptr, argb.data(), kW * 4);
        SDL_RenderTexture(renderer, texture, nullptr, nullptr);
        SDL_RenderPresent(renderer);
        SDL_SyncWindow(window);
        p.px = capture_x11_window(window, &p.w, &p.h);
    }
    if (texture) SDL_DestroyTexture(texture);
    if (renderer) SDL_DestroyRenderer(renderer);
    if (window) SDL_DestroyWindow(window);
    return p;
}

// OpenGL at internal scale 1, with and without accurate blending (the two
// colour bases of its surface).
Picture opengl_picture(int accurate) {
    Picture p;
    SDL_GL_SetAttribute(SDL_GL_CONTEXT_MAJOR_VERSION, 3);
    SDL_GL_SetAttribute(SDL_GL_CONTEXT_MINOR_VERSION, 3);
    SDL_GL_SetAttribute(SDL_GL_CONTEXT_PROFILE_MASK, SDL_GL_CONTEXT_PROFILE_CORE);
    SDL_Window* window = shown_window("opengl presenter", SDL_WINDOW_OPENGL);
    GL_BACKEND.set_scale(1);
    if (!window || !gl_renderer_init_context(window)) {
        p.why = "no OpenGL 3.3 context";
    } else {
        golden_reset_gpu(1);
        gl_renderer_set_cpu_auth_dual(0);
        gl_renderer_set_accurate_blending(accurate);
        gl_renderer_set_display_aspect(4, 3);
        gl_renderer_restage_vram_after_savestate();
        draw_picture();
        gl_renderer_present_vram(0, 0, kW, kH, 0, 1);
        SDL_SyncWindow(window);
        p.px = capture_x11_window(window, &p.w, &p.h);
    }
    gl_renderer_shutdown();
    if (window) SDL_DestroyWindow(window);
    return p;
}

// The picture presented into a window of ow x oh, filtered or not.
Picture vulkan_picture(int ow = kW, int oh = kH, int linear = 0) {
    Picture p;
    vk_harness_reset_gpu();
    SDL_SetWindowSize(vk_harness_window(), ow, oh);
    SDL_SyncWindow(vk_harness_window());
    for (int i = 0; i < 4 && vkr::s_ctx.sc_extent.width != (uint32_t)ow; ++i) vk_renderer_present_blank();
    draw_picture();
    vk_renderer_present_vram(0, 0, kW, kH, linear, 1);
    p_vkDeviceWaitIdle(vkr::s_ctx.dev);
    p.px = capture_x11_window(vk_harness_window(), &p.w, &p.h);
    return p;
}

TEST(PresenterColour, EveryLevelShowsTheSameExpandedValueOnAllThreePresenters) {
    VK_REQUIRE_DEVICE();
    const Picture vulkan = vulkan_picture();
    const Picture software = software_picture();
    const Picture opengl = opengl_picture(1);
    const Picture opengl_k31 = opengl_picture(0);
    EXPECT_EQ(mismatch(software), "") << "software";
    EXPECT_EQ(mismatch(opengl), "") << "OpenGL, accurate blending";
    EXPECT_EQ(mismatch(opengl_k31), "") << "OpenGL, plain blending";
    EXPECT_EQ(mismatch(vulkan), "") << "Vulkan";
    vk_harness_reset_gpu();
}


// Filtered, the window blends expanded texels: the same picture shown at
// 5:4 (320 x 240 into 400 x 300) against the bilinear blend of the expanded
// levels worked here; a channel may differ by one where the blend rounds at
// a half step. Pixels whose 2 x 2 texels reach past the picture are skipped.
TEST(PresenterColour, VulkanFilteredPresentBlendsExpandedLevels) {
    VK_REQUIRE_DEVICE();
    constexpr int kOw = 400, kOh = 300;
    const Picture picture = vulkan_picture(kOw, kOh, 1);
    const std::vector<uint32_t>& px = picture.px;
    const int w = picture.w, h = picture.h;
    ASSERT_GE(w, kOw);
    ASSERT_GE(h, kOh);
    int checked = 0;
    for (int y = 0; y < kOh; ++y)
        for (int x = 0; x < kOw; ++x) {
            const double tx = (x + 0.5) * kW / kOw - 0.5, ty = (y + 0.5) * kH / kOh - 0.5;
            const int ix = static_cast<int>(std::floor(tx)), iy = static_cast<int>(std::floor(ty));
            if (ix < 0 || iy < 0 || ix + 1 >= kW || iy + 1 >= kH) continue;
            const double fx = tx - ix, fy = ty - iy;
            const uint32_t got = px[static_cast<size_t>(y) * w + x];
            for (int shift = 0; shift <= 16; shift += 8) {
                auto level = [&](int sx, int sy) { return static_cast<double>((expected(sx, sy) >> shift) & 0xff); };
                const double top = level(ix, iy) + (level(ix + 1, iy) - level(ix, iy)) * fx;
                const double bottom = level(ix, iy + 1) + (level(ix + 1, iy + 1) - level(ix, iy + 1)) * fx;
                const double want = top + (bottom - top) * fy;
                const double shown = static_cast<double>((got >> shift) & 0xff);
                ASSERT_LE(std::fabs(shown - want), 1.0) << "(" << x << "," << y << ") channel at bit " << shift;
            }
            ++checked;
        }
    EXPECT_GT(checked, kOw * kOh * 9 / 10);
    vk_harness_reset_gpu();
}

}  // namespace
