/*
 * Gives each session test a fresh texture session and records the renderer calls that it makes.
 * Construction clears the shared record, shuts down any earlier session and points the new one at
 * the fixture's VRAM. The C functions at the end take the place of the renderer and write to that
 * record, where tests read the calls or set up a cached texture.
 */
#include "hd_session_fixture.h"

#include <gtest/gtest.h>

#include "runtime/textures/hd_texture_pack.h"
#include "runtime/textures/session/hd_texture_session_neighbours.h"

namespace hd_session_fixture {

RendererCalls g_renderer;

SessionTest::SessionTest() {
    g_renderer = RendererCalls{};
    gpu_hd_textures_shutdown();
    gpu_hd_textures_suppress_dumps(0);
    gpu_hd_textures_set_vram(vram.words.data());
}

SessionTest::~SessionTest() {
    gpu_hd_textures_shutdown();
    // The VRAM belongs to the fixture, so the session must drop its pointer before the memory
    // goes.
    gpu_hd_textures_set_vram(nullptr);
}

int SessionTest::configure(const std::filesystem::path& root, int replacements, int dump) {
    char err[512] = "x";
    const int r = gpu_hd_textures_configure(root.string().c_str(), replacements, dump, err, sizeof err);
    message = err;
    return r;
}

GpuHdTextureDiag SessionTest::diag() const {
    GpuHdTextureDiag d{};
    gpu_hd_textures_get_diag(&d);
    return d;
}

void upload(texture_fixture::Vram& vram, int x, int y, int w, int h, uint16_t seed) {
    // The words must be in VRAM before the session hears of the upload, because none are passed
    // along.
    vram.upload(uint32_t(x), uint32_t(y), uint32_t(w), uint32_t(h), seed);
    gpu_hd_textures_begin_upload(x, y, w, h);
    gpu_hd_textures_track_upload(x, y, w, h, nullptr);
}

uint32_t numeric_key(const texture_fixture::Vram& vram, int x, int y, int w, int h) {
    std::vector<uint16_t> words;
    for (int j = 0; j < h; ++j) {
        // There is no wrapping here, so the rectangle must lie inside VRAM.
        for (int i = 0; i < w; ++i) words.push_back(vram.words[size_t(y + j) * 1024 + size_t(x + i)]);
    }
    return hd_texture_crc32_words_le(words.data(), words.size());
}

}  // namespace hd_session_fixture

using hd_session_fixture::g_renderer;

extern "C" {
void gl_renderer_set_hd_texture_mode(int on) {
    g_renderer.hd_mode = on;
    ++g_renderer.mode_calls;
}
void gl_renderer_clear_hd_texture_cache(void) {
    ++g_renderer.cache_clears;
}
int gl_renderer_hd_texture_cached(uint64_t key, uint64_t generation, int32_t* width, int32_t* height) {
    // A width of 0 means nothing is cached, and a miss leaves the outputs alone.
    if (!g_renderer.cached_width || key != g_renderer.cached_key || generation != g_renderer.cached_generation)
        return 0;
    *width = g_renderer.cached_width;
    *height = g_renderer.cached_height;
    return 1;
}
void gl_renderer_render_thread_sync(const char* tag) {
    g_renderer.syncs.push_back(tag);
}
}
