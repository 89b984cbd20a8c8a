// The OpenGL and Vulkan renderer calls the host's session and present make.
// Calls a renderer does not offer yet are weak stand-ins in
// host/frame/renderer_defaults.cpp. The OpenGL renderer does not present the
// host's frames yet, so its window present context never comes up and such a
// session presents through the SDL software presenter; the hidden OpenGL
// validation only needs the renderer's own context. Vulkan presents through
// its swapchain.
#pragma once

#include <cstdint>

struct SDL_Window;

extern "C" {

int gl_renderer_init_context(SDL_Window* window);  // non-zero on success
// The OpenGL context as the host opens it for presenting in a window; 0
// while the OpenGL renderer cannot present the host's frames.
int host_gl_present_context_open(SDL_Window* window);
void gl_renderer_shutdown(void);
void gl_renderer_set_swap_interval(int32_t interval);
void gl_renderer_set_cpu_auth_dual(int32_t on);
void gl_renderer_set_display_aspect(int32_t num, int32_t den);
void gl_renderer_set_scanlines(int32_t on, float strength);
void gl_renderer_set_interpolation(int32_t enabled, double host_hz, int32_t rate, double source_hz,
                                   int32_t blend);
int gl_renderer_interpolation_owns_cadence(void);
int gl_renderer_render_thread_running(void);
int gl_renderer_vendor_is_nvidia(void);
void gl_renderer_set_post_aa(int32_t mode);

int vk_renderer_init_context(SDL_Window* window);  // non-zero on success
void vk_renderer_shutdown(void);
void vk_renderer_set_present_mode(int mode);
void vk_renderer_set_display_aspect(int32_t num, int32_t den);
int vk_renderer_present_vram(int x, int y, int w, int h, int linear, int force_4_3);
int vk_renderer_present_wide(int base, int y, int h, int linear);  // 0: present the VRAM rectangle
void vk_renderer_present_cpu(const uint32_t* pixels, int w, int h, int linear, int force_4_3);
void vk_renderer_present_blank(void);
int vk_renderer_restage_vram_after_savestate(void);

}  // extern "C"
