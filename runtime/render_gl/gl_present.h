// Presentation state shared by the present program, the present paths, the
// swap tail and the held frame.
#pragma once

#include <SDL3/SDL_opengl.h>

#include <cstdint>

// Present program and its uniforms (-1 when absent).
extern GLuint s_present_prog, s_present_tex, s_bezel_tex;
extern GLint s_present_uTex, s_present_uUvRect, s_present_uClampRect, s_present_uTexSize,
    s_present_uSharpScale, s_present_uSharp, s_present_uGamma, s_present_uChroma, s_present_uScanline,
    s_present_uScanStrength, s_present_uScanLines, s_present_uScanScale, s_present_uExpand5,
    s_present_uLinear;
extern int32_t s_present_w, s_present_h;

// Display options.
extern int32_t s_scanline_on, s_aspect_num, s_aspect_den, s_fmv_filter_cfg, s_fmv_chroma, s_present_d24;
extern float s_scanline_strength, s_present_gamma;
extern uint64_t s_fmv_chroma_frames;
extern int32_t s_swap_interval, s_pt_interval_gen;
extern int32_t s_pt_want, s_pt_slots;

// Present history.
extern int32_t s_force_present_remaining;
extern uint64_t s_probe_skip, s_probe_swap, s_probe_dirty_marks;

// Held frame: kind 0 none, 1 a window copy, 2 a native image.
struct GlHeldImage {
    GLuint tex;
    int32_t w, h;
};
extern int32_t s_hold_kind, s_hold_force_4_3, s_hold_linear;
extern GlHeldImage s_hold_image;
extern GLuint s_hold_tex, s_hold_fbo;
extern int32_t s_hold_tw, s_hold_th;
// The kept source of a held VRAM picture (see hold_keep_vram_source).
extern GLuint s_hold_src_tex, s_hold_src_fbo;
extern int32_t s_hold_src_w, s_hold_src_h;
// Set while a present composes its picture in the hold texture.
extern int32_t s_hold_composing;

// A picture's place in the window, x/y from the bottom-left as GL counts.
struct GlFit {
    int32_t x, y, w, h;
};
GlFit gl_fit_window(int32_t num, int32_t den, int32_t win_w, int32_t win_h);
bool gl_window_size(int32_t* w, int32_t* h);

// Program set-up and teardown (context set-up and shutdown).
int gl_present_program_build(void);
// The full-screen vertex stage shared by the present and blend programs.
const char* gl_present_vertex_source(void);
void gl_present_objects_delete(void);
// The HD movie texture (context shutdown).
extern "C" void gl_present_fmv_hd_delete(void);

void present_set_sharp(int mode, int tw, int th, int dw, int dh);
void present_set_scanline(GLint loc_on, GLint loc_strength, GLint loc_lines, GLint loc_scale, float lines,
                          int src_h, int dst_h);
// The texture rectangle whose edges lie on the viewport's edges (u0, v0 at
// the left and top), samples kept inset_u / inset_v inside it.
void present_set_uv_rect(float u0, float v0, float u1, float v1, float inset_u, float inset_v);
void present_target_quad(GLuint tex, float tw, float th, int sx, int sy, int sw, int sh, int linear, int vx,
                         int vy, int vw, int vh, int vram_layout, int apply_gamma, int scale);
// Draws the present program's triangle with its current uniforms, then
// unbinds the vertex array and program.
void present_draw_and_unbind(void);
// Test seam: 0 draws with the present program itself instead of its copies
// compiled for one set of modes.
void gl_present_test_mode_copies(int on);
void present_bezel(int w, int h);
void gl_draw_osd_image(const uint32_t* pixels, int iw, int ih, int dw, int dh, int x, int y, int ww, int wh);
// The window cleared to opaque black (framebuffer 0, whole viewport).
void gl_clear_window(int32_t w, int32_t h);

// The native picture handed to the VR bridge as a head-mounted display
// surface: switched on by a mod with its placement (distance and width in
// metres, scene units per metre), pending after every native present, and
// the window rectangle (x, y, w, h, GL rows) that present drew it at.
extern int32_t s_native_surface_enabled, s_native_surface_pending;
extern int32_t s_native_surface_rect[4];
extern double s_native_surface_distance, s_native_surface_width, s_native_surface_units;
// Renderer shutdown: the surface is switched off.
void native_surface_clear(void);

// Swap tail.
void gl_swap_with_osd(void);
void gl_swap_now(void);
void gl_window_swap(void);
int ov_needs_present(void);
// PSX_PRESENT_SHOT_BURST as a frame count: 0 for none or negative, at most
// 240.
int32_t present_shot_burst_count(const char* value);
// Test seam: the shot switches are read again at the next shot.
void gl_present_shot_env_reset(void);
// Overlay scale and margin for a window of h lines.
void gl_overlay_scale(int32_t h, int32_t* scale, int32_t* margin);

// A VRAM picture as composed into the window: the display area at the
// output scale and the window it was fitted to.
struct GlHeldVram {
    int32_t x0, y0, sw, sh, smooth, fit_4_3, W, H, S;
    float tw, th;
};
// Draws the picture of v from tex (laid out as the VRAM surface) where
// framebuffer 0 leads; returns where the picture went.
GlFit compose_vram_picture(GLuint tex, const GlHeldVram& v);
// Draws rows top .. top + rows of a native-wide surface texture into the
// window (cleared, bezel where bars remain) at the display aspect;
// returns where the picture went.
GlFit gl_present_wide_picture(GLuint tex, int32_t top, int32_t rows, int32_t smooth);

// Held frame.
void hold_ensure_tex(int w, int h);
// Holds the VRAM picture just composed by keeping a copy of its source and
// how it was composed; the window-sized copy is built by hold_materialize
// only when the held frame is needed.
void hold_keep_vram_source(const GlHeldVram& v);
// Builds the window-sized held copy of a kept VRAM picture (nothing for
// other holds).
void hold_materialize(void);
void hold_capture_native_fbo(GLuint fbo, int x, int y, int w, int h, int force_4_3, int linear);
// Framebuffer 0 leads to the hold texture until the capture, which then
// blits the picture into the window (nothing without a window, or with the
// present thread, whose slots are copied instead).
void hold_compose_begin(void);
void hold_capture_drawable(void);
void gl_hold_drop(void);

// Common step after a picture is drawn.
void pres_record(int path, int sx, int sy, int sw, int sh, int dx, int dy, int dw, int dh);
// The display rectangle of the last present (x, y, w, h), which a present
// of the same picture may skip.
void gl_present_last_rect(int32_t out[4]);
void gl_present_set_last_rect(const int32_t in[4]);
// Every present-dirty bit set, the last path forgotten, n fresh presents.
void gl_present_force(int32_t n);

// The rectangle the last VRAM present showed, as the main thread asked for
// it: its size and its offset from the display area's origin. A zero size
// means no VRAM present since the context was set up.
struct GlPresentCrop {
    int32_t w, h, dx, dy;
};
GlPresentCrop gl_present_crop(void);
void gl_present_crop_reset(void);
