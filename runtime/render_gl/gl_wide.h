// Native-wide surfaces of the OpenGL renderer: up to four wider copies of
// the guest framebuffers the widescreen engine targets, their slots, the
// second drawing of every batch into the current one (band scissor, backdrop
// stretch, centre fast path) and the tracking of where their mask stencil is
// stale. The state lives in namespace glw: the software renderer owns the
// plain g_wide_* names.
#pragma once

#include <SDL3/SDL_opengl.h>

#include <cstdint>

namespace glw {
constexpr int kSlots = 4;

// Configuration set by the wide operations: surface width and margin in
// native pixels (width <= 0: off), the current target and its base.
extern int32_t g_wide_w, g_wide_off, g_wide_cur_base;
extern GLuint g_wide_cur;

// Slots, index 0..3; s_wide_fbo 0 means free.
extern GLuint s_wide_fbo[kSlots], s_wide_tex[kSlots], s_wide_rb[kSlots];
extern int32_t s_wide_base[kSlots], s_wide_as[kSlots];
extern int32_t s_dyn_wide_y0[kSlots], s_dyn_wide_y1[kSlots];
extern int32_t s_wst_x0[kSlots], s_wst_x1[kSlots], s_wst_y0[kSlots], s_wst_y1[kSlots];

// Dynamic-resolution ceiling (0: off), GPU-limit message printed for this
// width, surfaces made.
extern int32_t s_alloc_scale, s_wide_refused_logged;
extern uint64_t s_cw_fbo_creates;

// The view of the wide operations (all 0 while off).
extern int32_t view_enabled, view_shift, view_pad_left, view_pad_right;

// Drawing state: backdrop class of the batch being mirrored, stretch
// set-ups that stretch, the diagnostic ablation mode, the centre fast path.
extern int32_t s_bd_gate, s_ws_ablate, s_wide_fast;
extern uint64_t s_bdg_applied;

// Stale-stencil counters: pieces rebuilt, native pixels rebuilt, centre
// parts left for later.
extern uint64_t s_wst_rebuilds, s_wst_px, s_wst_deferred;

// The full stencil mode read from PSX_GL_WIDE_STENCIL_FULL (-1: not read).
extern int32_t s_wide_stencil_full;
}  // namespace glw

// Widescreen-engine tuning read by the backdrop classes: edge stretch in
// percent (<= 0: use the stretch), classification by the engine's own rule
// and the geometric rule's tolerance in native pixels.
extern int32_t g_ws_tex_edge_pct, g_ws_bd_phase_mode, g_ws_bd_phase_thresh;

// Surfaces.
int wide_alloc_surface(int scale, GLuint* tex, GLuint* rb, GLuint* fbo);
GLuint wide_fbo_for(int base);
void wide_free_all(void);
// Slot of a framebuffer or of a base, -1 when none.
int wide_slot_of_fbo(GLuint fbo);
int wide_slot_of_base(int base);

// Drawing into the current wide target.
// Makes the current target's stencil valid before a mask-testing batch.
void wide_stencil_ready(void);
// Backdrop class of a primitive from its VRAM x coordinates (0 ordinary).
int bd_prim_gate(const float* xs, int textured);
// The current target's left and right edges in VRAM pixels; 0 when no wide
// target is current.
int gl_wide_target_edges(int32_t* left, int32_t* right);
void wide_target_begin(int xoff, GLint loc_xoff, GLint loc_xhalf);
void wide_target_end(GLint loc_xoff, GLint loc_xhalf);
void wide_band_scissor_x(int x, int w);
void wide_bd_scale(int gate, float* scale, float* centre);
void wide_set_bd_scale(GLint loc_xscale, GLint loc_xcenter);
int mirror_x_center_only(int x0, int x1);
// The fast path is on (centre copied, not drawn).
int wide_fast_on(void);
void wide_blit_center(GLuint dst, int base);
// The same for rows y .. y + rows only.
void wide_blit_center_rows(GLuint dst, int base, int y, int rows);
// What a fill, copy or upload left in VRAM's rectangle (inside VRAM) reaches
// the centre of each wide surface whose frame buffer holds its columns.
void wide_mirror_rect(int x, int y, int w, int h);
// The x translation a batch is drawn with into the current target.
int wide_batch_xoff(void);
// True when a batch spanning VRAM x [x0, x1] is drawn a second time into
// the current wide target.
bool wide_mirror_wanted(float x0, float x1);

// Draws a batch spanning VRAM x [x0, x1] a second time into the current
// wide target with prog in use and the hr pass's state set; draw repeats
// the pass's draw calls.
void wide_mirror_batch(GLuint prog, int gate, float x0, float x1, void (*draw)(void*), void* ctx);

// The cached uniform locations belong to programs that are going away.
void wide_forget_programs(void);

// Stale stencil.
void wst_add(int slot, int x0, int y0, int x1, int y1);
void wst_rebuild(int slot, int margins_only);
// Rebuilds the stale rectangles of every slot (the mask-stencil rebuild).
void wide_rebuild_stencils(void);
