/*
 * Keeps uploaded RGBA images as mipmapped GL textures, found by key and generation and held within
 * a byte budget. hd_gl_texture_for looks an image up through a hint table; on a miss it checks the
 * image, evicts the least recently used entries as needed and uploads. The entry table, the byte
 * total and the hints belong together. Pending batches and queued tiles are drawn before a texture
 * is deleted, because they may still use it.
 */
#include "runtime/render_gl/gl_hd_cache.h"

#include <cstdlib>
#include <cstring>

#include "runtime/render_gl/gl_api.h"
#include "runtime/render_gl/gl_hiw.h"
#include "runtime/render_gl/gl_neighbours.h"
#include "runtime/render_gl/gl_render_thread.h"
#include "runtime/render_gl/gl_state.h"
#include "runtime/render_gl/gl_textured.h"

namespace {
constexpr int32_t kSiteEvict = 3678;
constexpr uint64_t kMiB = 1048576;

// A zero texture marks a free entry. `bytes` counts the full-size level only, not the mipmaps.
struct Entry {
    uint64_t generation, key, last_use;
    GLuint texture;
    uint64_t bytes;
    int32_t width, height;
};

Entry s_hd_gl_cache[kHdGlEntries];
// Holds entry index + 1, with 0 for no hint. A hint may go stale after an eviction, so hd_gl_find
// checks the entry it points to.
uint16_t s_hd_gl_hint[kHdGlHints];
uint64_t s_hd_gl_cache_clock = 0, s_hd_gl_cache_bytes = 0, s_scans = 0;
uint64_t s_budget = 0;

uint64_t budget() {
    // Zero means not read yet; a parsed budget is at least 64 MiB, so it never looks unread.
    if (!s_budget) s_budget = hd_gl_budget_from(std::getenv("PSX_HD_GL_CACHE_MIB"));
    return s_budget;
}

// Draws what is pending before a texture it may use goes away.
void flush_pending() {
    gl_end_batches(kSiteEvict);
    hiw_drain();
}

// Evicts until a free entry exists and size fits; -1 when nothing can go.
int make_room(int free_index, uint64_t size) {
    // Each round frees one entry, which also becomes the free slot. With a 2048 MiB budget and a
    // 256 MiB image, it evicts until at most 1792 MiB remain.
    while (free_index < 0 || s_hd_gl_cache_bytes + size > budget()) {
        int victim = -1;
        for (int i = 0; i < kHdGlEntries; ++i) {
            const Entry& e = s_hd_gl_cache[i];
            if (e.texture && (victim < 0 || e.last_use < s_hd_gl_cache[victim].last_use)) victim = i;
        }
        if (victim < 0) return -1;
        flush_pending();
        Entry& e = s_hd_gl_cache[victim];
        glDeleteTextures(1, &e.texture);
        gpu_hd_textures_note_gl_cache(1);
        s_hd_gl_cache_bytes -= e.bytes;
        e = Entry{};
        free_index = victim;
    }
    return free_index;
}

GLuint upload(int index, const GpuHdTextureImage* image, uint64_t size) {
    // Clears older errors, so that the check after the upload reports only this texture's failure.
    while (glGetError() != GL_NO_ERROR) {
    }
    GLuint tex = 0;
    glGenTextures(1, &tex);
    p_glActiveTexture(GL_TEXTURE2);
    glBindTexture(GL_TEXTURE_2D, tex);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_LINEAR_MIPMAP_LINEAR);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_LINEAR);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_S, GL_CLAMP_TO_EDGE);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_T, GL_CLAMP_TO_EDGE);
    if (s_tex_aniso > 1) glTexParameterf(GL_TEXTURE_2D, 0x84FE /* max anisotropy */, float(s_tex_aniso));
    // Rows are read as tightly packed, which holds because the caller requires a stride of width *
    // 4.
    glPixelStorei(GL_UNPACK_ROW_LENGTH, 0);
    glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA8, image->width, image->height, 0, GL_RGBA, GL_UNSIGNED_BYTE,
                 image->pixels);
    p_glGenerateMipmap(GL_TEXTURE_2D);
    const bool failed = glGetError() != GL_NO_ERROR;
    glBindTexture(GL_TEXTURE_2D, 0);
    p_glActiveTexture(GL_TEXTURE0);
    // The entry is written only after success, so a failed upload leaves its slot free and the
    // byte total unchanged.
    if (failed) {
        glDeleteTextures(1, &tex);
        return 0;
    }
    s_hd_gl_cache[index] = {image->generation, image->key, ++s_hd_gl_cache_clock, tex, size, image->width,
                            image->height};
    s_hd_gl_hint[hd_gl_hint_slot(image->key, image->generation)] = static_cast<uint16_t>(index + 1);
    s_hd_gl_cache_bytes += size;
    gpu_hd_textures_note_gl_cache(0);
    return tex;
}
}  // namespace

uint32_t hd_gl_hint_slot(uint64_t key, uint64_t generation) {
    // Shifting a 64-bit product right by 51 leaves 13 bits, so slots run from 0 to 8191 and the
    // hint table must cover them.
    return static_cast<uint32_t>(((generation * 0x9E3779B97F4A7C15ull) ^ key) * 0xD6E8FEB86659FD93ull >> 51);
}

int hd_gl_find(uint64_t key, uint64_t generation) {
    const uint32_t slot = hd_gl_hint_slot(key, generation);
    const int hinted = int(s_hd_gl_hint[slot]) - 1;
    if (hinted >= 0) {
        const Entry& e = s_hd_gl_cache[hinted];
        if (e.texture && e.key == key && e.generation == generation) return hinted;
    }
    // Counts lookups the hint could not answer; a true miss therefore costs a full scan every
    // time.
    ++s_scans;
    for (int i = 0; i < kHdGlEntries; ++i) {
        const Entry& e = s_hd_gl_cache[i];
        if (e.texture && e.key == key && e.generation == generation) {
            s_hd_gl_hint[slot] = static_cast<uint16_t>(i + 1);
            return i;
        }
    }
    return -1;
}

// Null, empty or partly numeric text such as "512MB" gives the default of 2048 MiB. Whole numbers
// are clamped: "10" becomes 64 and "99999" becomes 16384.
uint64_t hd_gl_budget_from(const char* text) {
    int64_t mib = 2048;
    if (text && *text) {
        char* end = nullptr;
        const long long v = std::strtoll(text, &end, 10);
        if (end != text && *end == '\0') mib = v < 64 ? 64 : (v > 16384 ? 16384 : v);
    }
    return static_cast<uint64_t>(mib) * kMiB;
}

GLuint hd_gl_texture_for(const GpuHdTextureImage* image) {
    if (!s_raster_ok || !image) return 0;
    const int found = hd_gl_find(image->key, image->generation);
    if (found >= 0) {
        s_hd_gl_cache[found].last_use = ++s_hd_gl_cache_clock;
        return s_hd_gl_cache[found].texture;
    }
    // Sizes in 64 bits: an 8,192-pixel square image alone is 256 MiB.
    if (!image->pixels || image->width <= 0 || image->height <= 0 || image->native_w <= 0 || image->native_h <= 0 ||
        int64_t{image->stride} != int64_t{image->width} * 4)
        return 0;
    if (s_gl_max_dim > 0 && (image->width > s_gl_max_dim || image->height > s_gl_max_dim)) return 0;
    const uint64_t size = uint64_t(image->height) * uint64_t(image->stride);
    // Refused before make_room, which would otherwise empty the whole cache for an image that can
    // never fit.
    if (size > budget()) return 0;
    int free_index = -1;
    for (int i = 0; i < kHdGlEntries && free_index < 0; ++i)
        if (!s_hd_gl_cache[i].texture) free_index = i;
    free_index = make_room(free_index, size);
    return free_index < 0 ? 0 : upload(free_index, image, size);
}

// Does not renew last_use, so asking about a texture will not protect it from eviction. The
// outputs are left alone on a miss.
extern "C" int gl_renderer_hd_texture_cached(uint64_t key, uint64_t generation, int32_t* width, int32_t* height) {
    const int i = hd_gl_find(key, generation);
    if (i < 0) return 0;
    if (width) *width = s_hd_gl_cache[i].width;
    if (height) *height = s_hd_gl_cache[i].height;
    return 1;
}

extern "C" void gl_renderer_clear_hd_texture_cache(void) {
    // Comes first because hd_gl_clear changes the cache without taking a lock.
    gl_renderer_render_thread_sync("clear_hd_texture_cache");
    hd_gl_clear();
}

void hd_gl_clear(void) {
    if (s_raster_ok) flush_pending();
    for (Entry& e : s_hd_gl_cache) {
        // Without a context the texture names are only forgotten, as no GL call can be made.
        if (e.texture && s_ctx) glDeleteTextures(1, &e.texture);
        e = Entry{};
    }
    std::memset(s_hd_gl_hint, 0, sizeof(s_hd_gl_hint));
    s_hd_gl_cache_bytes = 0;
    // Keeps the texture code from holding on to a name that has just been deleted.
    gl_tex_forget_hd();
}

uint64_t hd_gl_scans(void) {
    return s_scans;
}
uint64_t hd_gl_cache_bytes(void) {
    return s_hd_gl_cache_bytes;
}
void hd_gl_reload_env(void) {
    // The next budget() call reads the environment again. A smaller budget evicts nothing until
    // the next upload.
    s_budget = 0;
}
