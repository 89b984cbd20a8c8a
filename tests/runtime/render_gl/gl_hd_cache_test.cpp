// The OpenGL cache of replacement images: budget, hint slots, least recently
// used eviction, refused images and the clear.
#include <gtest/gtest.h>

#include <cstdlib>
#include <vector>

#include "gl_fixture.h"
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

}  // namespace
