// Replacement images of the texture-replacement session kept as OpenGL
// textures: 4,096 entries under a memory budget, least recently used first
// out, found through a hint table keyed by the image's key and generation.
#pragma once

#include <SDL3/SDL_opengl.h>

#include <cstdint>

struct GpuHdTextureImage;

constexpr int kHdGlEntries = 4096;
constexpr int kHdGlHints = 8192;

// The hint slot of a key and generation (top 13 bits of the mixed hash).
uint32_t hd_gl_hint_slot(uint64_t key, uint64_t generation);
// Entry index holding that image, or -1.
int hd_gl_find(uint64_t key, uint64_t generation);
// The budget in bytes from a PSX_HD_GL_CACHE_MIB text (null when unset).
uint64_t hd_gl_budget_from(const char* text);
// The texture to draw the image with, uploading it on a miss; 0 draws the
// native texels.
GLuint hd_gl_texture_for(const GpuHdTextureImage* image);
// Empties the cache (its textures go while the context exists).
void hd_gl_clear(void);
// Lookups that fell back to the scan (tests and benchmarks).
uint64_t hd_gl_scans(void);
uint64_t hd_gl_cache_bytes(void);
// Forgets the budget read so far (tests).
void hd_gl_reload_env(void);
