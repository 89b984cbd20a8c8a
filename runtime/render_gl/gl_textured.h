// Textured primitives: admission into the textured batch, texel bounds and
// the textured flush.
#pragma once

#include <SDL3/SDL_opengl.h>

#include <cstdint>

constexpr int kGlTexMax = 8190;

// Inclusive sampling bounds of one rectangle axis from t0 (left/top edge)
// to t1 (right/bottom edge), wrapped at 256.
void gl_rect_axis_bounds(int t0, int t1, int32_t* lo, int32_t* hi);

// colours: r, g, b of each vertex as value/255; semi -1 opaque or 0..3;
// limits null for a triangle.
void gpu_textured_triangle(const float xs[3], const float ys[3], const int us[3], const int vs[3],
                           const float colours[9], uint16_t texpage, uint16_t clut_x, uint16_t clut_y, int raw,
                           int semi, const int32_t* limits);
int gl_tex_batch_count(void);
// The colour passes of a textured batch already uploaded, with the
// textured program and its textures bound.
void tex_draw_passes(int count, int semi_class, int mask_set, int mask_check);

// Texture coordinates of a projected piece (u, v per vertex), taken in
// place of the integer ones while projected coordinates are published.
extern float s_proj_uv[6];
// The textured batch forgets a bank texture being deleted, or all its
// textures.
void gl_tex_forget_bank(GLuint tex);
void gl_tex_forget_hd(void);
void gl_tex_forget_textures(void);
