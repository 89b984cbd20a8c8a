// The OpenGL and Vulkan renderer calls the host's session and present make.
// OpenGL presents into the window through its own context; Vulkan presents
// through its swapchain.
#pragma once

#include <cstddef>
#include <cstdint>

#include "runtime/render_gl/gl_dynres.h"
#include "runtime/render_gl/gl_render_thread.h"
#include "runtime/render_gl/gl_renderer.h"

struct SDL_Window;

extern "C" {

void gl_renderer_set_interpolation(int32_t enabled, double host_hz, int32_t rate, double source_hz,
                                   int32_t blend);
int gl_renderer_interpolation_owns_cadence(void);
// 1: blending follows the guest's frame flips; 0: every present is a frame.
void gl_renderer_set_interpolation_source(int32_t source);
// Menus, pauses and held presents suspend blending; a change drops its history.
void gl_renderer_set_interpolation_suspended(int32_t suspended);
// The rate blended pictures are presented at; 0 while blending is off.
double gl_renderer_interpolation_display_fps(void);
// Post anti-aliasing 0 off, 1 FXAA, 2 high-quality FXAA (others: 0); 1.
int gl_renderer_set_post_aa(int32_t mode);
// Bloom strength 0..2 (PSX_BLOOM overrides it); the user post preset file.
void gl_renderer_set_bloom(float strength);
void gl_renderer_set_post_shader(const char* path);

// Idle, pass, interpolated-pair and swap ticks, interpolated pairs, swaps.
void gl_renderer_host_ledger(uint64_t out[6]);
void gl_renderer_frame_gen_hold(int32_t reason, double seconds);
void gl_renderer_frame_gen_costs(uint64_t* generated, uint64_t* presented, uint64_t* ns);
void gl_renderer_set_frame_generation(int32_t on);
void gl_renderer_set_frame_generation_method(int32_t method);
int32_t gl_renderer_frame_generation(void);
void gl_renderer_frame_gen_configure(double refresh_hz, double guest_hz);
void gl_renderer_frame_gen_counts(uint64_t* generated, uint64_t* real);
// The blend kind (0 linear, 1 change-adaptive, 2 hold); 1 for hold.
int gl_renderer_set_interpolation_blend(int32_t mode);
// Diagnostics: upload calls, rectangles and pixels, then CPU, texture and
// draw time in counter ticks (running totals).
void gl_renderer_runtime_diag(uint64_t* upload_calls, uint64_t* rects, uint64_t* pixels, uint64_t* cpu_ticks,
                              uint64_t* tex_ticks, uint64_t* draw_ticks);

// PGXP switches of the OpenGL rasteriser: depth testing, perspective-correct
// colour, seam widening (0..2) and the depth-jump threshold. The first three
// answer whether PGXP-aware drawing is wanted.
int gl_renderer_set_pgxp_depth(int on);
int gl_renderer_set_pgxp_color_perspective(int on);
int gl_renderer_set_pgxp_seam(int mode);
void gl_renderer_set_pgxp_depth_threshold(float threshold);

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
