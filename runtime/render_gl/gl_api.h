// OpenGL entry points beyond 1.1, loaded through SDL once a context exists,
// plus the test hooks that hide optional ones or fail surface allocation.
#pragma once

#include <SDL3/SDL_opengl.h>

#include <cstdint>

// X(type, name): required entry points; initialisation fails without them.
#define GL_REQUIRED_PROCS(X)                                                  \
    X(PFNGLCREATESHADERPROC, glCreateShader)                                  \
    X(PFNGLSHADERSOURCEPROC, glShaderSource)                                  \
    X(PFNGLCOMPILESHADERPROC, glCompileShader)                                \
    X(PFNGLGETSHADERIVPROC, glGetShaderiv)                                    \
    X(PFNGLGETSHADERINFOLOGPROC, glGetShaderInfoLog)                          \
    X(PFNGLDELETESHADERPROC, glDeleteShader)                                  \
    X(PFNGLCREATEPROGRAMPROC, glCreateProgram)                                \
    X(PFNGLATTACHSHADERPROC, glAttachShader)                                  \
    X(PFNGLLINKPROGRAMPROC, glLinkProgram)                                    \
    X(PFNGLGETPROGRAMIVPROC, glGetProgramiv)                                  \
    X(PFNGLGETPROGRAMINFOLOGPROC, glGetProgramInfoLog)                        \
    X(PFNGLUSEPROGRAMPROC, glUseProgram)                                      \
    X(PFNGLGETUNIFORMLOCATIONPROC, glGetUniformLocation)                      \
    X(PFNGLUNIFORM1IPROC, glUniform1i)                                        \
    X(PFNGLUNIFORM1FPROC, glUniform1f)                                        \
    X(PFNGLUNIFORM2IPROC, glUniform2i)                                        \
    X(PFNGLUNIFORM4IPROC, glUniform4i)                                        \
    X(PFNGLUNIFORM2FPROC, glUniform2f)                                        \
    X(PFNGLUNIFORM4FPROC, glUniform4f)                                        \
    X(PFNGLUNIFORM3FPROC, glUniform3f)                                        \
    X(PFNGLUNIFORM4FVPROC, glUniform4fv)                                      \
    X(PFNGLGETUNIFORMIVPROC, glGetUniformiv)                                  \
    X(PFNGLGETUNIFORMFVPROC, glGetUniformfv)                                  \
    X(PFNGLBLENDCOLORPROC, glBlendColor)                                      \
    X(PFNGLBLENDFUNCSEPARATEPROC, glBlendFuncSeparate)                        \
    X(PFNGLBLENDEQUATIONSEPARATEPROC, glBlendEquationSeparate)                \
    X(PFNGLGENVERTEXARRAYSPROC, glGenVertexArrays)                            \
    X(PFNGLBINDVERTEXARRAYPROC, glBindVertexArray)                            \
    X(PFNGLDELETEVERTEXARRAYSPROC, glDeleteVertexArrays)                      \
    X(PFNGLACTIVETEXTUREPROC, glActiveTexture)                                \
    X(PFNGLGENBUFFERSPROC, glGenBuffers)                                      \
    X(PFNGLDELETEBUFFERSPROC, glDeleteBuffers)                                \
    X(PFNGLBINDBUFFERPROC, glBindBuffer)                                      \
    X(PFNGLBUFFERDATAPROC, glBufferData)                                      \
    X(PFNGLGENERATEMIPMAPPROC, glGenerateMipmap)                              \
    X(PFNGLVERTEXATTRIBPOINTERPROC, glVertexAttribPointer)                    \
    X(PFNGLENABLEVERTEXATTRIBARRAYPROC, glEnableVertexAttribArray)            \
    X(PFNGLBINDFRAGDATALOCATIONINDEXEDPROC, glBindFragDataLocationIndexed)    \
    X(PFNGLGENFRAMEBUFFERSPROC, glGenFramebuffers)                            \
    X(PFNGLBINDFRAMEBUFFERPROC, glBindFramebuffer)                            \
    X(PFNGLDELETEFRAMEBUFFERSPROC, glDeleteFramebuffers)                      \
    X(PFNGLFRAMEBUFFERTEXTURE2DPROC, glFramebufferTexture2D)                  \
    X(PFNGLCHECKFRAMEBUFFERSTATUSPROC, glCheckFramebufferStatus)              \
    X(PFNGLBLITFRAMEBUFFERPROC, glBlitFramebuffer)                            \
    X(PFNGLGENRENDERBUFFERSPROC, glGenRenderbuffers)                          \
    X(PFNGLDELETERENDERBUFFERSPROC, glDeleteRenderbuffers)                    \
    X(PFNGLBINDRENDERBUFFERPROC, glBindRenderbuffer)                          \
    X(PFNGLRENDERBUFFERSTORAGEPROC, glRenderbufferStorage)                    \
    X(PFNGLFRAMEBUFFERRENDERBUFFERPROC, glFramebufferRenderbuffer)

// Optional entry points: timer queries, program deletion, buffer mapping,
// fence syncs.
#define GL_OPTIONAL_PROCS(X)                                                  \
    X(PFNGLGENQUERIESPROC, glGenQueries)                                      \
    X(PFNGLDELETEQUERIESPROC, glDeleteQueries)                                \
    X(PFNGLBEGINQUERYPROC, glBeginQuery)                                      \
    X(PFNGLENDQUERYPROC, glEndQuery)                                          \
    X(PFNGLGETQUERYOBJECTUI64VPROC, glGetQueryObjectui64v)                    \
    X(PFNGLGETQUERYOBJECTIVPROC, glGetQueryObjectiv)                          \
    X(PFNGLQUERYCOUNTERPROC, glQueryCounter)                                  \
    X(PFNGLDELETEPROGRAMPROC, glDeleteProgram)                                \
    X(PFNGLMAPBUFFERRANGEPROC, glMapBufferRange)                              \
    X(PFNGLUNMAPBUFFERPROC, glUnmapBuffer)                                    \
    X(PFNGLFENCESYNCPROC, glFenceSync)                                        \
    X(PFNGLCLIENTWAITSYNCPROC, glClientWaitSync)                              \
    X(PFNGLDELETESYNCPROC, glDeleteSync)                                      \
    X(PFNGLWAITSYNCPROC, glWaitSync)                                          \
    X(PFNGLGETFRAMEBUFFERATTACHMENTPARAMETERIVPROC, glGetFramebufferAttachmentParameteriv)

// Each list entry expands to one extern pointer: glUseProgram becomes p_glUseProgram of type
// PFNGLUSEPROGRAMPROC. gl_api.cpp expands the same lists to define, load and clear the pointers,
// so a new entry point is added to a list and nowhere else. An entry must stand in only one list,
// or its pointer would be defined twice.
#define GL_DECLARE_PROC(type, name) extern type p_##name;
// Pointers from the required list may be called once gl_api_load has returned 1. Those from the
// optional list can still be null then, because a missing one does not lower the result, so a
// caller must test p_glFenceSync, for example, before using it.
GL_REQUIRED_PROCS(GL_DECLARE_PROC)
GL_OPTIONAL_PROCS(GL_DECLARE_PROC)
#undef GL_DECLARE_PROC

// The driver's framebuffer binding; p_glBindFramebuffer counts the bind and
// goes through the redirect that sends framebuffer 0 to the present
// thread's current slot.
extern PFNGLBINDFRAMEBUFFERPROC p_glBindFramebuffer_raw;
// The counting wrapper calls this with its arguments unchanged, so a bind through
// p_glBindFramebuffer ends up here. An implementation has to reach the driver through
// p_glBindFramebuffer_raw: calling p_glBindFramebuffer would lead back to the wrapper and recurse
// without end. APIENTRY gives it the calling convention of a GL function.
void APIENTRY gl_bind_fb_redirect(GLenum target, GLuint fbo);

// Loads every entry point; returns 0 when a required one is missing.
int gl_api_load(void);
// Sets the loaded pointers back to null, the raw framebuffer binding included, so no GL call may
// go through them until gl_api_load has run again. The draw and bind totals and the two test
// settings keep their values. On some platforms a pointer got from one context need not be valid
// in another, so a new context calls for a fresh load.
void gl_api_clear(void);

// glDrawArrays counted per call (draw-call statistics and tests).
void gl_draw_arrays(GLenum mode, GLint first, GLsizei count);
// Counts calls, not vertices or primitives: one gl_draw_arrays call for 600 vertices adds 1.
// Direct glDrawArrays calls are not seen. The total survives gl_api_clear, so a caller measuring
// one frame subtracts the value read before it.
uint64_t gl_api_draw_calls(void);
// Framebuffer binds through p_glBindFramebuffer, counted the same way.
uint64_t gl_api_fb_binds(void);

// Test hooks.
extern "C" {
// Takes effect at the next gl_api_load, which then leaves the optional pointers null as if the
// driver lacked them; pointers already loaded stay as they are. A non-zero value hides them and 0
// lets the following load look them up again.
void gl_renderer_test_hide_optional_procs(int hide);
// Bit s of mask: the high-resolution surface fails to allocate at scale s.
void gl_renderer_test_fail_surface_scales(uint32_t mask);
}
// Returns 1 when the bit for this scale is set in the test mask, else 0. With mask 0x12 scales 1
// and 4 fail and the rest pass. Scales below 0 or above 31 have no bit and give 0.
int gl_api_surface_fails_at(int scale);
