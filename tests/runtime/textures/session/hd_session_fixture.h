// The texture-replacement session's suites: renderer hooks that count what
// the session asked, small numeric-PNG and hash-named packs written into a
// temporary folder, and a VRAM the session reads.
#pragma once

#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

#include "runtime/textures/session/hd_texture_session.h"
#include "runtime/textures/texture_pack_fixture.h"

namespace hd_session_fixture {

struct RendererCalls {
    int hd_mode = -1;
    int mode_calls = 0;
    int cache_clears = 0;
    std::vector<std::string> syncs;
    // What gl_renderer_hd_texture_cached answers (key, generation -> size).
    uint64_t cached_key = 0, cached_generation = 0;
    int32_t cached_width = 0, cached_height = 0;
};
extern RendererCalls g_renderer;

// 15-bit texture page word for page (x words, y rows).
inline uint16_t texpage_direct(uint16_t page_x, uint16_t page_y) {
    return uint16_t(page_x / 64 | (page_y ? 16 : 0) | 2 << 7);
}

// Opens a session and closes any left over at the end; VRAM bound.
struct SessionTest {
    texture_fixture::TempDir dir;
    texture_fixture::Vram vram;
    SessionTest();
    ~SessionTest();
    int configure(const std::filesystem::path& root, int replacements = 1, int dump = 0);
    std::string message;
    GpuHdTextureDiag diag() const;
};

// A CPU upload of w x h words at (x, y) filled from seed, reported to the
// session as the GPU would.
void upload(texture_fixture::Vram& vram, int x, int y, int w, int h, uint16_t seed);
// CRC-32 key of the words of that rectangle.
uint32_t numeric_key(const texture_fixture::Vram& vram, int x, int y, int w, int h);

}  // namespace hd_session_fixture
