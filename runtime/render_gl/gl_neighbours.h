// What the raster path calls in parts of this renderer that are not built
// yet: depth modes, the mod runtime's banks and the texture-replacement
// session. Their stand-ins live in gl_renderer_defaults.cpp (no banks, no
// replacement images).
#pragma once

#include <cstdint>

int pgxp_tri_depth_mode(int semi);
void depth_apply_ex(int mode);
void depth_restore_ex(int mode, int textured, int count);
// A render-pass generated picture presented at this tick (1), or none.
int pass_gen_present(uint64_t tick);
// An OpenXR session runs (it gates temporal blending off).
extern "C" int psx_openxr_session_active(void);
int mod_texture_bank_batchable(int bank_selected, int mask_check, int semi);
// The mod runtime's bank pixels (width x height PS1 words) or null, and its
// netplay state.
extern "C" const uint16_t* mod_texture_bank_pixels(int bank, int* width, int* height);
extern "C" int psx_mod_netplay_is_active(void);
extern "C" int psx_mod_netplay_requires_texture_banks(void);

// A replacement image from the texture-replacement session for a textured
// draw. pixels is null when the renderer's cache already holds the image.
struct GpuHdTextureImage {
    const uint8_t* pixels;
    int32_t width, height, stride;
    uint64_t key, generation;
    int32_t origin_u, origin_v, native_w, native_h;
    int32_t mode;
    void* holder;
};
extern "C" int gpu_hd_textures_acquire_gl_draw(uint16_t texpage, uint16_t clut_x, uint16_t clut_y, const int uv[4],
                                               uint32_t window, int semi, GpuHdTextureImage* image);
extern "C" void gpu_hd_textures_release_image(GpuHdTextureImage* image);
extern "C" void gpu_hd_textures_note_applied(void);
extern "C" void gpu_hd_textures_note_gl_cache(int evicted);
// While set, the texture session dumps no textures (generated pictures
// replay draws already seen).
extern "C" void gpu_hd_textures_suppress_dumps(int suppress);
