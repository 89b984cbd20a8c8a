// Drawing and presenting generated in-between pictures on the render
// thread: the generation surfaces, the held real picture, the generation
// tick that shows the planned pictures at their due times, the replay of a
// capture list with its triangles moved to a fraction of the interval, the
// edge fill along views whose geometry drew back, and the timer queries
// whose results feed the cost model.
#pragma once

#include <SDL3/SDL_opengl.h>

#include <cstdint>

#include "runtime/render_gl/framegen/gl_fg.h"

// The swap keeps the next real picture instead of showing it; the kept
// picture's surface and size; set while a generated picture is shown.
extern int32_t s_fg_capture_real, s_fg_presenting;
extern GLuint s_fg_real_tex, s_fg_real_fbo;
extern int32_t s_fg_real_w, s_fg_real_h;
// Generation surfaces: one like the high-resolution VRAM surface (made at
// scale s_fg_hr_S).
extern GLuint s_fg_hr_fbo, s_fg_hr_tex, s_fg_hr_rb;
extern int32_t s_fg_hr_S;
// The wide generation surface (made at scale s_fg_wide_S for the wide
// width s_fg_wide_w).
extern GLuint s_fg_wide_fbo, s_fg_wide_tex, s_fg_wide_rb;
extern int32_t s_fg_wide_S, s_fg_wide_w;

// Makes the surfaces ready at the current scale; 0 when one cannot be made
// (the scale then stays unrecorded, so the next call tries again).
int fg_surfaces_ensure(int wide);
// Clears a new surface and makes the cost model skip its next two samples.
void fg_surface_warm(GLuint fbo);
// Frees the surfaces and the held picture's surface.
void fg_surfaces_free(void);
// Colour copy 1:1 between framebuffers (nearest, no scissor); unbinds both.
void fg_blit2(GLuint read_fb, GLuint draw_fb, int sx, int sy, int dx, int dy, int w, int h);
// The swap hand-off: keeps the window's picture when a real one is to be
// held; true when it was kept (the swap is then skipped).
bool fg_keep_real(void);
// Folds one render-thread swap (ns) into the swap cost.
void fg_note_swap(uint64_t ns);

// The generation tick (render-ring tick callback): 0 when nothing is
// pending or the generation ended, else the next due time (ns).
uint64_t fg_tick(void* user, uint64_t now);
// The render thread gives its context away: a pending generation ends
// (flushed when pictures remained), the held picture is shown, the
// captured history is marked broken.
void fg_context_lost(void);
// Snapshots the ring's back-pressure count when an interval starts.
void fg_tick_start(void);
// Replays capture list `source` at fraction t into the renderer's current
// surfaces (the generation surface while a picture is drawn); `other` is
// the other list of the pair (partners of flat primitives). Objects only
// (after a reprojection): just the moved HUD elements and the small moving
// objects, each by its own motion.
void fg_replay(int other, int source, float t, int objects_only = 0);
// Objects only: where primitive pi of list l is drawn at t (buffer-relative)
// when it is a small moving object, moved by its own motion: textured or
// projected, at most 96 x 64 pixels, a moving object (rp_is_car), both
// depths at t at least 1, and its view's camera geometry begun (noted[view],
// slot 4 for no view; a triangle with a camera vertex notes its view).
bool fg_object_positions(const FgList& l, uint32_t pi, uint16_t op, float t, bool noted[5], float xs[3],
                         float ys[3]);

// Strips of the edge fill: for each fitted view whose moved geometry drew
// back from an edge, the rectangle {x, y, w, h} (native pixels relative to
// the buffer origin) copied from the real picture; returns the count (at
// most 16).
int fg_edge_rects(const FgCamFit* fit, const FgViewBorders* borders, int32_t out[16][4]);

// The oldest finished time query of a generated picture: its CPU and GPU
// seconds; 0 when none has finished.
int fg_query_take(double* cpu_s, double* gpu_s);
// Timer queries are probed again at the next tick; hidden = 1 behaves as if
// the driver had none (tests).
void gl_fg_test_hide_queries(int hidden);
// Queries in flight (tests).
int fg_queries_in_flight(void);
