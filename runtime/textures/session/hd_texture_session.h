// The texture-replacement session: the one process-wide owner of a texture
// pack while a game runs. It opens a numeric-PNG or hash-named pack folder,
// follows VRAM writes so the packs know which texture data lies where, hands
// replacement images to the OpenGL renderer for textured draws, composes
// several hash-named parts into one image, keeps a residency record beside
// save states and hands draws to the hash-named pack's dumper.
//
// All calls run on the main thread or, with the OpenGL render thread on, on
// the thread that executes renderer operations; opening, reloading and
// closing take the render thread first.
#pragma once

#include <cstddef>
#include <cstdint>

// A replacement image for one textured draw. pixels is null when the
// renderer's cache already holds the image (key and generation).
struct GpuHdTextureImage {
    const uint8_t* pixels;
    int32_t width, height, stride;
    uint64_t key, generation;
    int32_t origin_u, origin_v, native_w, native_h;
    // 1 numeric-PNG colour, 5 numeric-PNG indexed, 2 hash-named single,
    // 3 hash-named single marked semi-transparent, 4 composed.
    int32_t mode;
    void* holder;
};

struct GpuHdTextureDiag {
    const char* root;
    int32_t active;
    int32_t replacements;
    int32_t dump;
    int32_t format;  // 1 numeric-PNG, 2 hash-named, 0 none
    uint64_t draw_queries, matched_draws, ready_draws, applied_draws;
    uint64_t dumped_textures;
    uint64_t replacement_count;
    const char* diagnostic;
    uint64_t pending_dump_sources;
    uint64_t composition_hits, composition_builds, composition_pixels, gl_uploads, gl_evictions;
    uint64_t decoded_images, decode_evictions, decoded_bytes;
};

extern "C" {

// 1 when the session is open (or closed, for an empty root with both
// switches off); 0 with the reason in err, the previous session in force.
int gpu_hd_textures_configure(const char* root, int replacements, int dump, char* err, size_t err_size);
int gpu_hd_textures_reload(char* err, size_t err_size);
void gpu_hd_textures_shutdown(void);
int gpu_hd_textures_replacements_enabled(void);
int gpu_hd_textures_dump_enabled(void);
int gpu_hd_textures_active(void);
void gpu_hd_textures_set_vram(uint16_t* vram);
void gpu_hd_textures_bind_vram(uint16_t* vram);
void gpu_hd_textures_get_diag(GpuHdTextureDiag* diag);
// Bumped by every installed session and every shutdown.
uint64_t gpu_hd_textures_generation(void);

// VRAM-write notes (words and rows; positions wrap).
void gpu_hd_textures_track_upload(int x, int y, int width, int height, const uint16_t* pixels);
void gpu_hd_textures_begin_upload(int x, int y, int width, int height);
void gpu_hd_textures_invalidate(int x, int y, int width, int height);
void gpu_hd_textures_begin_copy(int sx, int sy, int dx, int dy, int width, int height);
void gpu_hd_textures_end_copy(void);
void gpu_hd_textures_reset_tracking(void);
int gpu_hd_textures_debug_uploads_at(uint32_t x, uint32_t y, char* buf, size_t size);

// Textured draws: uv is first u, first v, last u, last v (inclusive, before
// the texture window); window is the texture-window word.
void gpu_hd_textures_observe_draw(uint16_t texpage, uint16_t clut_x, uint16_t clut_y, const int uv[4],
                                  uint32_t window, int semi);
int gpu_hd_textures_acquire_gl_draw(uint16_t texpage, uint16_t clut_x, uint16_t clut_y, const int uv[4],
                                    uint32_t window, int semi, GpuHdTextureImage* image);
int gpu_hd_textures_acquire_draw(uint16_t texpage, uint16_t clut_x, uint16_t clut_y, const int uv[4],
                                 uint32_t window, int semi, GpuHdTextureImage* image);
void gpu_hd_textures_release_image(GpuHdTextureImage* image);
void gpu_hd_textures_note_applied(void);
void gpu_hd_textures_note_gl_cache(int evicted);

// Residency record beside a save state ("PHDR", version 2); the record is
// malloc'd and the caller frees it.
int gpu_hd_textures_residency_save(uint8_t** record, size_t* length);
int gpu_hd_textures_residency_load(const uint8_t* data, size_t length);
// After a state load: re-tracks the recorded uploads from the restored VRAM.
void gpu_hd_textures_restage(void);

// Dumping.
void gpu_hd_textures_set_dump_enabled(int enable);
void gpu_hd_textures_suppress_dumps(int suppress);
}
