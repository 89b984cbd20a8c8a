// What the frame pipeline's render-pass pieces need of their neighbours:
// guest memory as mod code sees it (the mod runtime), the renderer's side of
// a render pass, and the host's netplay, rewind and presentation state.
#pragma once

#include <stdint.h>

extern "C" {

struct RenderPassBeginDiag;

uint16_t psx_mod_read_half(uint32_t address);
uint32_t psx_mod_read_word(uint32_t address);
void psx_mod_write_half(uint32_t address, uint16_t value);
void psx_mod_write_word(uint32_t address, uint32_t value);
// Copies a mod option's value as text; 0 when the option is unknown.
int32_t psx_mod_option_value(const char* package, const char* feature, const char* option, char* out,
                             uint32_t capacity);

// The renderer's side of a pass: 0 = a pass may run, 1 impossible now,
// 2 refused, 6 nothing to generate.
int32_t gl_renderer_pass_unavailable(void);
int32_t gl_renderer_local_view_unavailable(void);
int32_t gl_renderer_pass_begin(int32_t x, int32_t y, int32_t w, int32_t h, int32_t open_generation, uint32_t period,
                               int32_t reuse);
void gl_renderer_pass_begin_diag(RenderPassBeginDiag* out);
void gl_renderer_pass_end(uint32_t phase, int32_t success);
int32_t gl_renderer_local_view_begin(int32_t x, int32_t y, int32_t w, int32_t h);
int32_t gl_renderer_local_view_end(int32_t success);
// Eye passes: stereo eyes and local-pair halves begin like a plain pass and
// end in the stereo pair store, which keeps the eye's picture when capture
// is set (0 when it could not).
int32_t gl_renderer_stereo_unavailable(void);
int32_t gl_renderer_local_pair_unavailable(void);
int32_t gl_renderer_stereo_begin(int32_t x, int32_t y, int32_t w, int32_t h, int32_t reuse);
int32_t gl_renderer_local_pair_begin(int32_t x, int32_t y, int32_t w, int32_t h, int32_t reuse);
int32_t gl_renderer_stereo_end(int32_t eye, int32_t capture);
// The pair store: staging cleared, a staged pair published with its
// serial, start cycle and the eyes' render views (1 when published), the
// staged pair read back as two RGBA images one above the other.
void gl_renderer_stereo_stage_reset(void);
int32_t gl_renderer_stereo_publish(uint64_t serial, uint64_t start_cycle, const int32_t views[6]);
int32_t gl_renderer_stereo_stage_readback_pair(int32_t width, int32_t height, uint8_t* out);
void gl_renderer_stereo_reset(void);
int32_t gl_renderer_stereo_set_presentation(int32_t mode);
int32_t gl_renderer_local_pair_set_presentation(int32_t on);
// The host's monotonic milliseconds.
uint64_t psx_host_mono_ms(void);
uint64_t gl_renderer_pass_leaks(void);
int32_t gl_renderer_pass_verify_vram(void);
void gl_renderer_pass_note_cost(uint64_t ticks);
void gl_renderer_pass_service_presents(void);
uint32_t gl_renderer_pass_plan(uint32_t period, uint32_t offset, uint32_t* phases, uint32_t capacity,
                               uint32_t* requested);
void gl_renderer_pass_set_flip_shown(int32_t flip);
uint64_t gl_renderer_perf_ticks(void);
uint64_t gl_renderer_perf_frequency(void);
// The renderer's primitive counters since start-up (all, textured) and its
// upload diagnostics (flushes, rectangles, pixels, three tick sums; null
// pointers are skipped): a traced eye records their growth.
void gl_renderer_scene_prim_counts(uint64_t* total, uint64_t* textured);
void gl_renderer_runtime_diag(uint64_t* upload_calls, uint64_t* rects, uint64_t* pixels, uint64_t* cpu_ticks,
                              uint64_t* tex_ticks, uint64_t* draw_ticks);

int psx_netplay_active(void);
void psx_netplay_local_view_clear(void);
int psx_selfcheck_resim_active(void);
int psx_rewind_is_open(void);
int32_t psx_presentation_fast_forward(void);
// Presentation settings a mod may change (1 accepted, 0 rejected).
int psx_mod_set_frame_interpolation(uint32_t fps);
int psx_mod_set_frame_interpolation_blend(uint32_t mode);
int psx_mod_set_frame_interpolation_source(uint32_t source);

}  // extern "C"
