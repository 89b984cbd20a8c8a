// The post-processing chain over a presented picture: bloom, a user preset
// and post anti-aliasing, each a parsed "pfx 1" chain whose passes render
// into intermediate textures and whose last pass writes into the window;
// the mask (bloom-source pixels) and depth inputs; the settings.
#pragma once

#include <SDL3/SDL_opengl.h>

#include <cstdint>

#include "runtime/render_gl/gl_renderer.h"
#include <string>

extern int32_t s_bcls_on, s_pfx_depth_on;

// Any effect wants to run (bloom, a user preset or post anti-aliasing).
bool postfx_wanted(void);
// Runs the chain over the destination rectangle of the window; native is 1
// for pictures drawn from the GPU surfaces, real_frame 0 for generated ones.
void postfx_present(int32_t native, int32_t real_frame, int32_t x, int32_t y, int32_t w, int32_t h);
// The presented surface: its framebuffer and texture, the texture's size in
// native pixels and the shown rectangle in native pixels.
void postfx_note_source(GLuint fbo, GLuint tex, int32_t native_w, int32_t native_h, int32_t x, int32_t y,
                        int32_t w, int32_t h);
// Derives whether geometry marks bloom sources and whether depth is wanted.
int32_t pfx_mask_wanted_update(void);
// Ends a batch's bloom-marking pass, restoring the normal drawing state.
void bcls_end_geo(int blend_mode, int mask_set, int mask_check);
// After a batch's colour draws: marks its bloom sources in stencil bit 1
// (3D pixels, and additive pixels) and clears the mark where opaque 2D
// drawing covered it. Untextured batches with the geometry program bound
// (semi -1 for opaque), textured ones with the textured program bound.
// `draw` draws the batch (its count vertices as primitive); null draws them
// as they are.
using GlGeoDraw = void (*)(GLenum primitive, int32_t count);
void bcls_mark_geo(GLenum primitive, int32_t count, int32_t semi, int32_t depth_mode, int32_t mask_set,
                   int32_t mask_check, GlGeoDraw draw = nullptr);
void bcls_mark_tex(int32_t count, int32_t semi);
// Creates or redefines a pass texture: kind 1 RGBA16F, -2 R32F, -1 R8, else RGBA8.
void pfx_tex_alloc(GLuint* tex, int32_t w, int32_t h, int32_t kind, int32_t nearest);
// The GPU objects of the chain, released with the context.
void gl_postfx_objects_delete(void);

// Diagnostics the tests read: program builds, reused passes, bloom runs,
// anti-aliasing runs, and the size of each pass's output of a slot's last run.
struct GlPostfxStats {
    uint64_t builds, reused, bloom_runs, aa_runs;
};
void gl_postfx_stats(GlPostfxStats* out);
int gl_postfx_pass_size(int32_t slot, int32_t pass, int32_t* w, int32_t* h);
// The fragment stage a pass of a chain is built from.
std::string pfx_pass_fragment_source(int32_t slot, int32_t pass);
// The projection vector u_proj for a destination aspect.
void pfx_projection(float aspect, float out[4]);
// Test seam: the settings as at start-up, every slot torn down, no bloom
// marks on the VRAM surface.
void gl_postfx_reset_for_tests(void);

// The post-effect, bloom and anti-aliasing interface (GlBloomDebug and the
// gl_renderer_* calls) is in gl_renderer.h.
