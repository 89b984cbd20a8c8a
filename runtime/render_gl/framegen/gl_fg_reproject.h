// Depth reprojection of generated pictures: instead of replaying a whole
// frame, the real picture is warped through the fitted camera motion of
// each view with a per-pixel depth-and-class map built from the frame's
// captured triangles; holes are filled from the other real frame, pinned
// and moved-HUD pixels are resolved in a last full-screen pass, and the
// replay then draws only the moving objects on top. The executor keeps two
// snapshots of real pictures (by capture list) for it. Render thread only.
#pragma once

#include <SDL3/SDL_opengl.h>

#include <cstdint>

#include "runtime/render_gl/framegen/gl_fg.h"

// Statistics shown in the frame-generation JSON: frames made, failures,
// frames that used the older map, vertices of the last depth pass, the
// milliseconds of the depth pass and of the warp and resolve, the last
// depth scale; depth passes of the newer map rendered (not reused).
extern uint64_t s_rp_frames, s_rp_fallback, s_rp_older_frames, s_rp_zpasses;
extern uint32_t s_rp_zn;
extern double s_rp_t_z, s_rp_t_w;
extern float s_rp_pzs_last;
// The moving-HUD flags of the newer list's primitives (one byte each).
extern uint8_t* s_rp_needle;
extern uint32_t s_rp_needle_n;
// Depth maps (RGBA32F: inverse depth, class, view, 1) of the newer and the
// older frame, 2w x 2h texels for a w x h native picture.
extern GLuint s_rp_ztex, s_rp_zfbo, s_rp_ztex2, s_rp_zfbo2;
extern int32_t s_rp_zw, s_rp_zh;
extern GLuint s_rp_wprog;
extern int32_t s_rp_dbg, s_rp_noprev;

// The scale from per-vertex depth values to camera Z: the median of
// Z / depth over the list's tracked vertices when more than 15 exist, else 1.
float rp_pz_scale(const FgPrimList* list);
// A moving object: all three vertices in the object state of a fitted view,
// and one of them off the place its view's camera motion alone gives it by
// more than 0.04 x (|Z| + 1). Reads s_fg_fit and s_fg_verts.
int rp_is_car(const FgPrimList* prims, uint32_t index);

// Builds the programs and buffers once; on failure the method goes back to
// replay and the result is 0.
int rp_resources(void);
// Deletes the snapshots, maps, programs and buffers.
void rp_free(void);
// The executor, at a held real present: copies the rectangle (x, y, w, h in
// native pixels) of the high-resolution surface at scale S into the snapshot
// slot of capture list `list` (the older slot is reused).
void rp_snapshot(int list, GLuint hr_fbo, int32_t x, int32_t y, int32_t w, int32_t h, int32_t S);
// Whether a snapshot of the list is kept.
int rp_has_snapshot(int list);

// Warps the newer frame's picture to fraction t into target_fb at (x, y),
// w x h native pixels at scale S; 1 when the picture was placed, 0 when the
// caller must copy the real picture and replay everything.
int fg_reproject(int newer, int older, float t, GLuint target_fb, int32_t x, int32_t y, int32_t w, int32_t h,
                 float x_offset, int32_t S);

// Share of the largest fitted view covered by untracked geometry without
// depth drawn after tracked geometry began (the unplaced-area test), and
// the limit it is held to (PSX_FG_MAX_UNPLACED, default 0.02).
double fg_unplaced_share(const FgList* newer, const FgCamFit* fit);
double fg_max_unplaced(void);

// Tests: make the next program builds fail.
void gl_fg_test_rp_break(int broken);
