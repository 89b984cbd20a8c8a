// Temporal blending of presented pictures: the capture of each displayed
// guest frame into two rotating textures, the interval presenter that owns
// the present cadence while blending runs, and the blended pair present.
#pragma once

#include <SDL3/SDL_opengl.h>

#include <cstdint>

#include "runtime/frame/frame_interp_schedule.h"
#include "runtime/render_gl/gl_renderer.h"

extern int32_t s_interp_enabled, s_interp_suspended, s_interp_source, s_interp_blend_mode, s_interp_hold;
extern double s_interp_source_hz, s_interp_target_hz, s_interp_host_hz;
extern FrameInterpolationSchedule s_interp_schedule;
extern FrameFlipTracker s_interp_flip;
extern double s_interp_phase_lo, s_interp_phase_hi;
extern GLuint s_interp_tex[3];
extern int32_t s_interp_cur, s_interp_prev, s_interp_valid, s_interp_w, s_interp_h, s_interp_src_w, s_interp_src_h,
    s_interp_source_path;
extern uint64_t s_interp_captures, s_interp_duplicates, s_interp_swaps;

// Blend program and capture textures, made and deleted with the context.
int gl_interp_objects_build(void);
void gl_interp_objects_delete(void);
// Forgets the blend history (pair, sizes, schedule, flip tracker, origins).
void interp_reset(void);
// Blending is on, not suspended and no VR session is active.
bool interp_active(void);
// 2 when the picture was captured, 1 when it repeated the last game frame.
int interp_capture(GLuint fbo, int32_t x, int32_t y, int32_t w, int32_t h, int32_t linear, int32_t force_4_3,
                   int32_t source_path, int32_t origin_x, int32_t origin_y, int32_t change_flags);
void interp_present_source_interval(void);
int interp_present_pair(GLuint prev_tex, GLuint cur_tex, float alpha, int32_t blend_mode);

// Test seams: the counter, its rate and the deadline wait; null restores
// the platform counter and the host's wait.
using GlInterpNowFn = uint64_t (*)(void);
using GlInterpWaitFn = uint64_t (*)(uint64_t deadline, uint64_t freq, uint64_t max_ticks);
void gl_interp_set_clock(GlInterpNowFn now, uint64_t frequency, GlInterpWaitFn wait);
// The schedule's clock, and its idle and present ticks since start-up with
// the running present cost, for the render-pass planner.
uint64_t gl_interp_now(void);
uint64_t gl_interp_frequency(void);
void gl_interp_tick_totals(uint64_t* idle, uint64_t* present, double* present_cost);

extern "C" {
void gl_renderer_set_interpolation(int32_t enable, double host_hz, int32_t present_hz, double guest_hz,
                                   int32_t blend);
int gl_renderer_set_interpolation_blend(int32_t blend);
void gl_renderer_set_interpolation_suspended(int32_t suspended);
void gl_renderer_set_interpolation_source(int32_t source);
// gl_renderer_interpolation_diag and gl_renderer_interpolation_source_diag:
// gl_renderer.h.
int gl_renderer_interpolation_owns_cadence(void);
int gl_renderer_interpolation_enabled(void);
// The rate blended pictures are presented at; 0 while blending is off.
double gl_renderer_interpolation_display_fps(void);
}
