// One-step change of the OpenGL renderer's internal scale: the content of
// the high-resolution surface and of every native-wide surface is resampled
// to the new scale between two operations, keeping the displayed picture
// and the drawing area at full detail, without asking the guest to redraw.
#pragma once

#include <SDL3/SDL_opengl.h>

#include <atomic>
#include <cstdint>

#include "runtime/render_gl/gl_dynres.h"

// A level waiting for the next present (0: none), the dynamic-resolution
// switch, and the level the render thread last applied (the main thread's
// mirror is refreshed from it at frame boundaries).
extern int32_t s_dyn_pending, s_dyn_on;
extern std::atomic<int32_t> s_dyn_applied;
// The display area recorded with a render-thread step {disabled, x, y, w, h}.
extern int32_t s_dyn_rth_disp_valid, s_dyn_rth_disp[5];
// The host's cost ledger: idle, pass, interpolated-pair and swap time in
// nanoseconds, interpolated pairs, swaps.
extern uint64_t s_dyn_ledger[6];

// 1 when the renderer now draws at the level (clamped to 1..ceiling; also
// when it already did), 0 when refused or deferred to the next present.
int dyn_apply(int32_t level);
// Makes whatever of the step programs and the 1x copy is missing; nonzero
// when all exist.
int dyn_resources(void);
// A cleared high-resolution surface (colour, depth-stencil) at the scale;
// false when it would pass the GPU's limit or the memory budget. Deleting
// frees whatever of the three exists.
bool gl_hr_surface_alloc(int scale, GLuint* tex, GLuint* rb, GLuint* fbo);
void gl_surface_delete(GLuint* tex, GLuint* rb, GLuint* fbo);
// Context set-up and shutdown.
void dyn_context_reset(void);
void dyn_resources_free(void);
// A present path showed rows [y0, y1) of a wide slot.
void dyn_note_wide_rows(int slot, int32_t y0, int32_t y1);
// After a present with the context held: applies a pending level.
void dyn_present_done(void);
// Test seam: PSX_DYNRES_TIMING is read again at the next step.
void dyn_timing_reread(void);
// The statistics record under its spin lock.
void dyn_stats_copy(GlDynresStats* out);
// Render thread: runs a recorded step (command 36, 24-byte payload).
void dyn_exec_step(const uint8_t* payload);
// Frame boundary: the main thread's view of the level becomes the applied
// one once every recorded step has run.
void dyn_mirror_refresh(void);
