// The OpenGL cache of replacement images: budget, hint slots, least recently
// used eviction, refused images and the clear.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cstdlib>
#include <string>
#include <vector>

#include "gl_fixture.h"
#include "runtime/render_gl/gl_api.h"
#include "runtime/render_gl/gl_renderer.h"
#include "runtime/render_gl/gl_hd_cache.h"
#include "runtime/render_gl/gl_neighbours.h"
#include "runtime/render_gl/gl_state.h"
#include "runtime/render_gl/gl_textured.h"

extern "C" int gl_renderer_hd_texture_cached(uint64_t key, uint64_t generation, int32_t* width, int32_t* height);
extern "C" void gl_renderer_clear_hd_texture_cache(void);

// The texture-replacement session as the cache sees it: one image per call
// for the key the test chose, and the reports it receives.
namespace {
GpuHdTextureImage g_next{};
int g_acquired = 0;
int g_uploads = 0, g_evictions = 0, g_applied = 0;
const uint8_t g_pixels[16] = {255, 0, 0, 255, 255, 0, 0, 255, 255, 0, 0, 255, 255, 0, 0, 255};
}  // namespace

extern "C" int gpu_hd_textures_acquire_gl_draw(uint16_t, uint16_t, uint16_t, const int*, uint32_t, int,
                                               GpuHdTextureImage* image) {
    ++g_acquired;
    *image = g_next;
    return g_next.width > 0;
}
extern "C" void gpu_hd_textures_release_image(GpuHdTextureImage*) {}
extern "C" void gpu_hd_textures_note_applied(void) {
    ++g_applied;
}
extern "C" void gpu_hd_textures_note_gl_cache(int evicted) {
    ++(evicted ? g_evictions : g_uploads);
}

namespace {

GpuHdTextureImage image(uint64_t key, uint64_t generation, int w = 2, int h = 2) {
    GpuHdTextureImage i{};
    i.pixels = g_pixels;
    i.width = w;
    i.height = h;
    i.stride = w * 4;
    i.key = key;
    i.generation = generation;
    i.native_w = i.native_h = 16;
    i.mode = 1;
    return i;
}

class GlHdCacheTest : public GlContextTest {
  protected:
    void SetUp() override {
        GlContextTest::SetUp();
        if (IsSkipped()) return;
        unsetenv("PSX_HD_GL_CACHE_MIB");
        hd_gl_reload_env();
        gl_renderer_clear_hd_texture_cache();
        g_uploads = g_evictions = g_applied = g_acquired = 0;
        g_next = GpuHdTextureImage{};
    }
    void TearDown() override {
        gl_renderer_clear_hd_texture_cache();
        hd_gl_reload_env();
        GlContextTest::TearDown();
    }
};

TEST(GlHdCacheBudget, EnvironmentClampsTheBudget) {
    constexpr uint64_t kMiB = 1048576;
    struct Case {
        const char* text;
        uint64_t mib;
    } cases[] = {{nullptr, 2048}, {"", 2048}, {"10", 64}, {"99999", 16384}, {"512", 512}, {"lots", 2048}};
    for (const Case& c : cases) EXPECT_EQ(hd_gl_budget_from(c.text), c.mib * kMiB) << (c.text ? c.text : "unset");
}

TEST(GlHdCacheBudget, HintSlotIsTheTopThirteenBitsOfTheMixedKey) {
    // Computed by hand: (1 x 0xD6E8FEB86659FD93) >> 51 is 0x1ADD.
    EXPECT_EQ(hd_gl_hint_slot(1, 0), 6877u);
    EXPECT_EQ(hd_gl_hint_slot(0, 1), 2465u);
    EXPECT_EQ(hd_gl_hint_slot(0x1234, 7), 2284u);
}

TEST_F(GlHdCacheTest, HitsCostOneProbeAndGenerationsDoNotMix) {
    const GpuHdTextureImage a = image(0x1234, 7, 4, 1);
    const GLuint tex = hd_gl_texture_for(&a);
    ASSERT_NE(tex, 0u);
    EXPECT_EQ(g_uploads, 1);
    const uint64_t scans = hd_gl_scans();
    GpuHdTextureImage again = a;
    again.pixels = nullptr;  // the session sends no pixels for a cached image
    EXPECT_EQ(hd_gl_texture_for(&again), tex);
    EXPECT_EQ(hd_gl_scans(), scans);
    int32_t w = 0, h = 0;
    EXPECT_EQ(gl_renderer_hd_texture_cached(0x1234, 7, &w, &h), 1);
    EXPECT_EQ(w, 4);
    EXPECT_EQ(h, 1);
    EXPECT_EQ(gl_renderer_hd_texture_cached(0x1234, 8, &w, &h), 0);
    EXPECT_EQ(hd_gl_cache_bytes(), 16u);
}

TEST_F(GlHdCacheTest, UnusableImagesAreNotCached) {
    GpuHdTextureImage padded = image(1, 1, 256, 256);
    padded.stride = 1028;
    std::vector<uint8_t> big(size_t(1028) * 256);
    padded.pixels = big.data();
    GpuHdTextureImage no_extent = image(2, 1);
    no_extent.native_w = 0;
    GpuHdTextureImage no_pixels = image(3, 1);
    no_pixels.pixels = nullptr;
    // 8,192 x 8,192 x 4 bytes is 256 MiB: beyond a 64 MiB budget on its own
    // (and beyond 32 bits once multiplied out at 16,384 MiB).
    setenv("PSX_HD_GL_CACHE_MIB", "64", 1);
    hd_gl_reload_env();
    GpuHdTextureImage huge = image(4, 1, 8192, 8192);
    for (const GpuHdTextureImage* i : {&padded, &no_extent, &no_pixels, &huge})
        EXPECT_EQ(hd_gl_texture_for(i), 0u) << i->key;
    EXPECT_EQ(g_uploads, 0);
    EXPECT_EQ(hd_gl_cache_bytes(), 0u);
}

TEST_F(GlHdCacheTest, FullCacheEvictsTheLeastRecentlyUsed) {
    for (uint64_t k = 0; k < kHdGlEntries; ++k) {
        const GpuHdTextureImage i = image(k + 100, 1, 1, 1);
        ASSERT_NE(hd_gl_texture_for(&i), 0u) << k;
    }
    // Entry of key 100 is used again; 101 is now the oldest.
    const GpuHdTextureImage first = image(100, 1, 1, 1);
    hd_gl_texture_for(&first);
    const GpuHdTextureImage extra = image(99999, 1, 1, 1);
    EXPECT_NE(hd_gl_texture_for(&extra), 0u);
    EXPECT_EQ(g_evictions, 1);
    EXPECT_EQ(g_uploads, kHdGlEntries + 1);
    EXPECT_EQ(gl_renderer_hd_texture_cached(100, 1, nullptr, nullptr), 1);
    EXPECT_EQ(gl_renderer_hd_texture_cached(101, 1, nullptr, nullptr), 0);
    EXPECT_EQ(gl_renderer_hd_texture_cached(99999, 1, nullptr, nullptr), 1);
}

TEST_F(GlHdCacheTest, StaleHintFallsBackToTheScanAndIsRewritten) {
    // Two keys sharing a hint slot: the second upload takes the slot over.
    const uint64_t a = 5;
    uint64_t b = 6;
    while (hd_gl_hint_slot(b, 1) != hd_gl_hint_slot(a, 1)) ++b;
    const GpuHdTextureImage ia = image(a, 1), ib = image(b, 1);
    hd_gl_texture_for(&ia);
    hd_gl_texture_for(&ib);
    const uint64_t scans = hd_gl_scans();
    EXPECT_GE(hd_gl_find(a, 1), 0);
    EXPECT_EQ(hd_gl_scans(), scans + 1);
    EXPECT_GE(hd_gl_find(a, 1), 0);  // rewritten: no second scan
    EXPECT_EQ(hd_gl_scans(), scans + 1);
}

TEST_F(GlHdCacheTest, TexturedDrawsUseTheCacheOnlyUnderHdAuthority) {
    const float xs[3] = {0, 8, 0}, ys[3] = {0, 0, 8}, col[9] = {.5f, .5f, .5f, .5f, .5f, .5f, .5f, .5f, .5f};
    const int us[3] = {0, 8, 0}, vs[3] = {0, 0, 8};
    g_next = image(42, 3);
    gpu_textured_triangle(xs, ys, us, vs, col, 10, 0, 0, 1, -1, nullptr);
    EXPECT_EQ(g_acquired, 0);
    gl_renderer_set_hd_texture_mode(1);
    gpu_textured_triangle(xs, ys, us, vs, col, 10, 0, 0, 1, -1, nullptr);
    gpu_textured_triangle(xs, ys, us, vs, col, 10, 0, 0, 1, -1, nullptr);
    EXPECT_EQ(g_acquired, 2);
    EXPECT_EQ(g_uploads, 1);
    EXPECT_EQ(g_applied, 2);
    EXPECT_GT(gl_tex_batch_count(), 0);
    // The clear draws the pending batch before its textures go.
    gl_renderer_clear_hd_texture_cache();
    EXPECT_EQ(gl_tex_batch_count(), 0);
    EXPECT_EQ(gl_renderer_hd_texture_cached(42, 3, nullptr, nullptr), 0);
    EXPECT_EQ(hd_gl_cache_bytes(), 0u);
    gl_renderer_set_hd_texture_mode(0);
}


// ---- Replacement modes as the textured program draws them ----

// A 20 x 16 15-bit texture at (640, 0): rows 0-7 STP 0, rows 8-13 STP 1,
// rows 14-15 transparent; a palette at (0, 480). Each test draws it raw as
// a semi-transparent (B/2 + F/2) rectangle at (0, 100) over blue, with a
// replacement of kScale replacement texels per native texel.
constexpr uint16_t kPage = 10 | (2u << 7);
constexpr uint16_t kBlue = 0x7C00;
constexpr int kScale = 2;

using Rgba = std::array<uint8_t, 4>;

class GlHdModesTest : public GlHdCacheTest {
  protected:
    std::vector<uint8_t> pixels;

    void SetUp() override {
        GlHdCacheTest::SetUp();
        if (IsSkipped()) return;
        std::vector<uint16_t> tex(20 * 16);
        for (int y = 0; y < 16; ++y)
            for (int x = 0; x < 20; ++x) tex[y * 20 + x] = y < 8 ? 0x0010 : y < 14 ? 0x8010 : 0;
        GL_BACKEND.vram_transfer_in(640, 0, 20, 16, tex.data());
        const uint16_t palette[4] = {0, 0x001F, 0x83E0, 0x7FFF};
        GL_BACKEND.vram_transfer_in(0, 480, 4, 1, palette);
        GL_BACKEND.set_color_modulation(128, 128, 128, 1);
        GL_BACKEND.set_semi_transparency(1, 0);
        gl_renderer_set_hd_texture_mode(1);
    }
    void TearDown() override {
        if (!IsSkipped()) {
            gl_renderer_set_hd_texture_mode(0);
            GL_BACKEND.set_semi_transparency(0, 0);
            GL_BACKEND.set_texture_filter(0);
            GL_BACKEND.set_color_modulation(128, 128, 128, 0);
        }
        GlHdCacheTest::TearDown();
    }
    // The next draw's replacement: w x h texels, colour of texel (x, y).
    template <typename F>
    void replace_with(uint64_t key, int mode, int w, int h, int native_w, int native_h, F colour) {
        pixels.assign(size_t(w) * h * 4, 0);
        for (int y = 0; y < h; ++y)
            for (int x = 0; x < w; ++x) {
                const Rgba c = colour(x, y);
                std::copy(c.begin(), c.end(), pixels.begin() + (size_t(y) * w + x) * 4);
            }
        g_next = image(key, 1, w, h);
        g_next.pixels = pixels.data();
        g_next.native_w = native_w;
        g_next.native_h = native_h;
        g_next.mode = mode;
    }
    // What the GPU surface shows at a native pixel (its top-left surface
    // pixel) as a 15-bit word with the mask bit: under replacements the CPU
    // copy keeps the native texels.
    static uint16_t shown(int x, int y) {
        gl_end_batches(1);
        uint8_t c[4] = {};
        p_glBindFramebuffer(GL_READ_FRAMEBUFFER, s_hr_fbo);
        glPixelStorei(GL_PACK_ALIGNMENT, 1);
        glReadPixels(x * s_hr_scale, y * s_hr_scale, 1, 1, GL_RGBA, GL_UNSIGNED_BYTE, c);
        glPixelStorei(GL_PACK_ALIGNMENT, 4);
        p_glBindFramebuffer(GL_READ_FRAMEBUFFER, 0);
        return uint16_t(c[0] >> 3 | (c[1] >> 3) << 5 | (c[2] >> 3) << 10 | (c[3] >= 128 ? 0x8000 : 0));
    }
    static void draw() {
        GL_BACKEND.fill_rect(0, 100, 64, 64, kBlue);
        GL_BACKEND.draw_textured_rect(0, 100, 20, 16, 0, 0, 0, 480, kPage);
    }
};

// The five bands of four native texels every mode is drawn with.
Rgba band_colour(int band) {
    static const Rgba bands[5] = {{255, 0, 0, 255},    // opaque red
                                  {0, 0, 0, 0},        // clear
                                  {0, 255, 0, 100},    // green, alpha below half
                                  {255, 255, 0, 200},  // yellow, alpha above half
                                  {0, 0, 0, 255}};     // opaque black
    return bands[band];
}

TEST_F(GlHdModesTest, EachModeDecidesColourCutoutAndSemiTransparency) {
    // Per band: R the replacement's colour drawn opaque, S blended with the
    // blue under it and the mask bit set, B discarded (blue stays).
    struct Case {
        int mode;
        const char* top;     // native rows with STP 0
        const char* middle;  // native rows with STP 1
        const char* bottom;  // transparent native rows
    } cases[] = {
        {1, "RBRRR", "SBSSS", "BBBBB"},  // native cutout and STP
        {2, "RBBRR", "RBBRR", "RBBRR"},  // half-alpha cutout, never blended
        {4, "RBSSR", "RBSSR", "RBSSR"},  // alpha below one blends
        {3, "RBSSB", "RBSSB", "RBSSB"},  // up to 242/255 blends, opaque black cut out
        {6, "RBSSB", "RBSSB", "RBSSB"},
    };
    const uint16_t colours[5] = {0x001F, 0, 0x03E0, 0x03FF, 0x0000};
    uint64_t key = 1000;
    for (const Case& c : cases) {
        replace_with(++key, c.mode, 20 * kScale, 16 * kScale, 20, 16,
                     [](int x, int) { return band_colour(x / (4 * kScale)); });
        draw();
        const int rows[3] = {3, 10, 15};
        const char* want[3] = {c.top, c.middle, c.bottom};
        for (int r = 0; r < 3; ++r)
            for (int band = 0; band < 5; ++band)
                for (int x = band * 4 + 1; x <= band * 4 + 2; ++x) {
                    const uint16_t got = shown(x, 100 + rows[r]);
                    const std::string where = "mode " + std::to_string(c.mode) + " band " + std::to_string(band) +
                                              " row " + std::to_string(rows[r]) + " got " + std::to_string(got);
                    switch (want[r][band]) {
                        case 'R': EXPECT_EQ(got, colours[band]) << where; break;
                        case 'B': EXPECT_EQ(got, kBlue) << where; break;
                        default:
                            EXPECT_TRUE((got & 0x8000) && (got & 0x7FFF) != kBlue && (got & 0x7FFF) != colours[band] &&
                                        (got & 0x7C00) != 0)
                                << where;
                    }
                }
    }
    EXPECT_EQ(g_applied, 10);  // two triangles a rectangle
}

TEST_F(GlHdModesTest, IndexedReplacementReadsTheLivePalette) {
    // Red is the palette index; alpha below one half is transparent.
    replace_with(2000, 5, 20 * kScale, 16 * kScale, 20, 16, [](int x, int) {
        static const Rgba bands[5] = {{1, 0, 0, 255}, {1, 0, 0, 0}, {2, 0, 0, 200}, {3, 0, 0, 100}, {3, 0, 0, 255}};
        return bands[x / (4 * kScale)];
    });
    draw();
    // Entry 2 carries STP: blended with the mask bit.
    const uint16_t want[5] = {0x001F, kBlue, 0, kBlue, 0x7FFF};
    for (int y : {3, 10, 15})
        for (int band = 0; band < 5; ++band) {
            const uint16_t got = shown(band * 4 + 1, 100 + y);
            if (band == 2)
                EXPECT_TRUE((got & 0x8000) && (got & 0x03E0) && (got & 0x7C00)) << y << " " << got;
            else
                EXPECT_EQ(got, want[band]) << band << " row " << y;
        }
    // The palette is read at draw time: a new entry 1 shows without a new image.
    const uint16_t green = 0x03E0;
    GL_BACKEND.vram_transfer_in(1, 480, 1, 1, &green);
    draw();
    EXPECT_EQ(shown(1, 103), 0x03E0);
}

TEST_F(GlHdModesTest, IndexedTapsNeedHalfOfThemOpaque) {
    // Four replacement texels per surface pixel: 4 x 4 taps one texel apart.
    // Left half: one texel in each 2 x 2 cell opaque; right half: three.
    const int per = 4 * s_hr_scale;
    replace_with(3000, 5, 20 * per, 16 * per, 20, 16, [per](int x, int y) {
        const int cell = (x & 1) + 2 * (y & 1);
        const bool opaque = x < 10 * per ? cell == 0 : cell != 3;
        return Rgba{1, 0, 0, uint8_t(opaque ? 255 : 0)};
    });
    draw();
    for (int y = 2; y < 14; y += 3) {
        for (int x = 2; x < 8; ++x) EXPECT_EQ(shown(x, 100 + y), kBlue) << x << "," << y;
        for (int x = 12; x < 18; ++x) EXPECT_EQ(shown(x, 100 + y), 0x001F) << x << "," << y;
    }
}

TEST_F(GlHdModesTest, FilteredReadsBlendInsideTheLimitsOnly) {
    // Opaque red over native texels 0-7, green over 8-15, magnified 4x in
    // both directions (the image's own mipmaps stay out of the way).
    replace_with(4000, 2, 16 * kScale, 16 * kScale, 16, 16,
                 [](int x, int) { return x < 8 * kScale ? Rgba{255, 0, 0, 255} : Rgba{0, 255, 0, 255}; });
    GL_BACKEND.set_semi_transparency(0, 0);
    for (int filter : {0, 1}) {
        GL_BACKEND.set_texture_filter(filter);
        GL_BACKEND.fill_rect(0, 100, 64, 64, kBlue);
        // Green texels only: their limits keep red out even at the edge.
        GL_BACKEND.draw_textured_rect_scaled(0, 100, 32, 32, 8, 0, 16, 8, 0, 480, kPage);
        GL_BACKEND.draw_textured_rect_scaled(0, 140, 64, 16, 0, 0, 16, 4, 0, 480, kPage);
        for (int y : {100, 115, 131})
            for (int x = 0; x < 32; ++x) EXPECT_EQ(shown(x, y), 0x03E0) << filter << " " << x << "," << y;
        int mixed = 0;
        for (int x = 0; x < 64; ++x) {
            const uint16_t w = shown(x, 145);
            mixed += w != 0x001F && w != 0x03E0;
        }
        EXPECT_EQ(mixed > 0, filter == 1) << filter;
    }
}

}  // namespace
