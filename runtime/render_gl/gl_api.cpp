/*
 * Defines a pointer for each listed GL entry point and fills them from SDL, swapping the
 * framebuffer bind for a counting wrapper. Rendering code then calls through the p_ pointers,
 * while draws sent through gl_draw_arrays and binds through the wrapper raise running totals that
 * nothing here resets. A GL context must be current before loading, and a missing required pointer
 * makes the load report 0.
 */
#include "runtime/render_gl/gl_api.h"

#include <SDL3/SDL_video.h>

#define GL_DEFINE_PROC(type, name) type p_##name = nullptr;
GL_REQUIRED_PROCS(GL_DEFINE_PROC)
GL_OPTIONAL_PROCS(GL_DEFINE_PROC)
#undef GL_DEFINE_PROC
PFNGLBINDFRAMEBUFFERPROC p_glBindFramebuffer_raw = nullptr;

namespace {
uint64_t s_draw_calls = 0, s_fb_binds = 0;
int s_hide_optional = 0;
uint32_t s_fail_surface_scales = 0;
void APIENTRY bind_fb_counted(GLenum target, GLuint fbo) {
    ++s_fb_binds;
    gl_bind_fb_redirect(target, fbo);
}
}  // namespace

int gl_api_load(void) {
    int ok = 1;
#define GL_LOAD_REQUIRED(type, name)                                                  \
    p_##name = reinterpret_cast<type>(SDL_GL_GetProcAddress(#name));                  \
    if (!p_##name) ok = 0;
    GL_REQUIRED_PROCS(GL_LOAD_REQUIRED)
#undef GL_LOAD_REQUIRED
#define GL_LOAD_OPTIONAL(type, name) \
    p_##name = s_hide_optional ? nullptr : reinterpret_cast<type>(SDL_GL_GetProcAddress(#name));
    GL_OPTIONAL_PROCS(GL_LOAD_OPTIONAL)
#undef GL_LOAD_OPTIONAL
    p_glBindFramebuffer_raw = p_glBindFramebuffer;
    // The driver's pointer is saved first, so the raw binding stays reachable once the counted one
    // takes its place.
    if (p_glBindFramebuffer) p_glBindFramebuffer = bind_fb_counted;
    return ok;
}

void gl_api_clear(void) {
#define GL_CLEAR_PROC(type, name) p_##name = nullptr;
    GL_REQUIRED_PROCS(GL_CLEAR_PROC)
    GL_OPTIONAL_PROCS(GL_CLEAR_PROC)
#undef GL_CLEAR_PROC
    p_glBindFramebuffer_raw = nullptr;
}

void gl_draw_arrays(GLenum mode, GLint first, GLsizei count) {
    ++s_draw_calls;
    glDrawArrays(mode, first, count);
}

uint64_t gl_api_draw_calls(void) {
    return s_draw_calls;
}

uint64_t gl_api_fb_binds(void) {
    return s_fb_binds;
}

int gl_api_surface_fails_at(int scale) {
    // The range test keeps the shift within 32 bits; a mask of 4 fails scale 2 only.
    return scale >= 0 && scale < 32 && ((s_fail_surface_scales >> scale) & 1u);
}

extern "C" void gl_renderer_test_hide_optional_procs(int hide) {
    s_hide_optional = hide != 0;
}

extern "C" void gl_renderer_test_fail_surface_scales(uint32_t mask) {
    s_fail_surface_scales = mask;
}
