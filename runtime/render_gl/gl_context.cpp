// Context creation, scale choice, programs, surfaces and teardown.
#include <SDL3/SDL.h>

#include <cstdio>
#include <initializer_list>
#include <cstdlib>
#include <cstring>

#include "runtime/frame/vr_bridge.h"
#include "runtime/gpu/software/sw_renderer.h"
#include "runtime/render_gl/gl_api.h"
#include "runtime/render_gl/gl_dyn_step.h"
#include "runtime/render_gl/gl_hiw.h"
#include "runtime/render_gl/gl_present.h"
#include "runtime/render_gl/gl_render_thread.h"
#include "runtime/render_gl/gl_renderer.h"
#include "runtime/render_gl/gl_rth.h"
#include "runtime/render_gl/gl_scale.h"
#include "runtime/render_gl/gl_hd_cache.h"
#include "runtime/render_gl/gl_state.h"
#include "runtime/render_gl/passes/gl_pass.h"
#include "runtime/render_gl/passes/gl_xr.h"
#include "runtime/render_gl/gl_wide.h"
#include "runtime/render_gl/gl_wide_ops.h"
#include "runtime/textures/fmv_hd.h"

namespace {
constexpr uint64_t kMiB = 1ull << 20;
int32_t s_vendor_nvidia = 0;

// The loop is bounded because a lost context can report errors without end.
void drain_errors() {
    for (int i = 0; i < 64 && glGetError() != GL_NO_ERROR; ++i) {
    }
}

// Nearest filtering is required: the default minifying filter expects mipmaps, and an integer
// texture such as the raw one is incomplete with linear filtering. The contents are undefined
// until written.
GLuint make_texture(GLint internal, int w, int h, GLenum format, GLenum type) {
    GLuint t = 0;
    glGenTextures(1, &t);
    glBindTexture(GL_TEXTURE_2D, t);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_NEAREST);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_NEAREST);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_S, GL_CLAMP_TO_EDGE);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_T, GL_CLAMP_TO_EDGE);
    glTexImage2D(GL_TEXTURE_2D, 0, internal, w, h, 0, format, type, nullptr);
    glBindTexture(GL_TEXTURE_2D, 0);
    return t;
}

void delete_fbo(GLuint* fbo) {
    // The function pointer is tested because fail_pipeline also comes here when loading the GL
    // functions failed. Clearing the name makes a second call harmless.
    if (*fbo && p_glDeleteFramebuffers) p_glDeleteFramebuffers(1, fbo);
    *fbo = 0;
}
void delete_tex(GLuint* tex) {
    if (*tex) glDeleteTextures(1, tex);
    *tex = 0;
}

// Also removes a partly built set, since each name is tested or zero before deletion.
void delete_hr_surfaces() {
    delete_fbo(&s_hr_fbo);
    delete_fbo(&s_scratch_fbo);
    if (s_hr_rb && p_glDeleteRenderbuffers) p_glDeleteRenderbuffers(1, &s_hr_rb);
    s_hr_rb = 0;
    delete_tex(&s_hr_tex);
    delete_tex(&s_scratch_tex);
    s_scratch_w = s_scratch_h = 0;
    s_hr_alloc = 0;
}

// Builds the colour, scratch and stencil surfaces for scale s. On false, some of them may exist
// and the caller must delete them.
bool try_hr_surfaces(int s) {
    // Older errors are discarded first, so the checks below report only these allocations.
    drain_errors();
    s_hr_tex = make_texture(GL_RGBA8, 1024 * s, 512 * s, GL_RGBA, GL_UNSIGNED_BYTE);
    // The scratch texture follows the surface up to 2x and then stops at 2048 a side: 3x gives
    // 2048x1536, and 4x gives 2048x2048.
    s_scratch_w = s <= 2 ? 1024 * s : 2048;
    s_scratch_h = s <= 2 ? 512 * s : (512 * s < 2048 ? 512 * s : 2048);
    s_scratch_tex = make_texture(GL_RGBA8, s_scratch_w, s_scratch_h, GL_RGBA, GL_UNSIGNED_BYTE);
    p_glGenRenderbuffers(1, &s_hr_rb);
    p_glBindRenderbuffer(GL_RENDERBUFFER, s_hr_rb);
    p_glRenderbufferStorage(GL_RENDERBUFFER, GL_DEPTH24_STENCIL8, 1024 * s, 512 * s);
    p_glBindRenderbuffer(GL_RENDERBUFFER, 0);
    if (glGetError() != GL_NO_ERROR || gl_api_surface_fails_at(s)) return false;
    if (!make_fbo(&s_hr_fbo, s_hr_tex, s_hr_rb)) return false;
    if (!make_fbo(&s_scratch_fbo, s_scratch_tex, 0)) return false;
    return glGetError() == GL_NO_ERROR;
}

// Lowers the scale by one after each failure and gives up when 1x fails too. In windowed mode
// s_hr_scale is already 1, so a failure ends at once and the window scale is not touched.
bool allocate_hr_with_retry() {
    for (;;) {
        const int s = s_hr_scale;
        if (try_hr_surfaces(s)) {
            s_hr_alloc = s;
            return true;
        }
        delete_hr_surfaces();
        if (s <= 1) return false;
        std::fprintf(stderr, "quelvaron: GL hr surface %dx%d (%dx) failed to allocate; retrying at %dx\n",
                     1024 * s, 512 * s, s, s - 1);
        ++s_scale_alloc_retries;
        s_hr_scale = s - 1;
        s_out_scale = s - 1;
    }
}

void read_limits() {
    GLint tex = 0, rb = 0, vp[2] = {0, 0};
    glGetIntegerv(GL_MAX_TEXTURE_SIZE, &tex);
    glGetIntegerv(GL_MAX_RENDERBUFFER_SIZE, &rb);
    glGetIntegerv(GL_MAX_VIEWPORT_DIMS, vp);
    drain_errors();
    int32_t m = 0;
    // Keeps the smallest positive limit, since a surface must fit as texture, renderbuffer and
    // viewport alike. Limits of 16384, 16384, 32768 and 32768 give 16384. Unreported zeros are
    // skipped, and 0 remains if none is known.
    for (GLint v : {tex, rb, vp[0], vp[1]})
        if (v > 0 && (m == 0 || v < m)) m = v;
    s_gl_max_dim = gl_apply_max_dim_env(m, std::getenv("PSX_GL_MAX_DIM"));
    s_vram_budget = gl_parse_budget_mb(std::getenv("PSX_GL_VRAM_BUDGET_MB"));
}

// Above what the full-VRAM surface can reach (or when forced) VRAM stays at
// 1x and only the displayed columns are drawn at the window scale.
void choose_scale() {
    const GlScaleChoice c = gl_choose_scale(s_req_scale, s_gl_max_dim, s_vram_budget);
    const GlWindowChoice w = gl_choose_window(s_req_scale, c.scale, s_gl_max_dim, s_vram_budget,
                                              gl_parse_hires_window(std::getenv("PSX_GL_HIRES_WINDOW")));
    const unsigned long long budget_mib = static_cast<unsigned long long>(s_vram_budget / kMiB);
    s_hiw = w.enter;
    if (w.enter) {
        std::fprintf(stderr,
                     "quelvaron: GL internal scale %dx: the full-VRAM surface stops at %dx here (GPU max texture %d, "
                     "budget %llu MiB); keeping VRAM at 1x and the displayed area at %dx (high-resolution window)\n",
                     s_req_scale, c.scale, s_gl_max_dim, budget_mib, w.window_scale);
        // Reason 1 is reported only if even the window scale is below the request. The two scales
        // then differ: VRAM stays at 1 while output uses the window scale.
        s_scale_clamp_reason = s_req_scale > w.window_scale ? 1 : 0;
        s_out_scale = w.window_scale;
        s_hr_scale = 1;
        return;
    }
    s_hr_scale = s_out_scale = c.scale;
    s_scale_clamp_reason = c.clamp_reason;
    if (c.scale != s_req_scale) {
        char words[64];
        gl_clamp_reason_words(c.clamp_reason, words, sizeof(words));
        std::fprintf(stderr, "quelvaron: GL internal scale %dx clamped to %dx (%s; GPU max texture %d, budget %llu MiB)\n",
                     s_req_scale, c.scale, words, s_gl_max_dim, budget_mib);
    }
}

// Each attribute pointer captures the buffer bound at that moment, so every buffer is bound before
// its layout is set.
void create_vertex_arrays() {
    p_glGenVertexArrays(1, &s_geo_vao);
    p_glGenBuffers(1, &s_geo_vbo);
    p_glBindVertexArray(s_geo_vao);
    p_glBindBuffer(GL_ARRAY_BUFFER, s_geo_vbo);
    // Six floats per vertex, 24 bytes: position at 0 and four components at byte 8.
    p_glVertexAttribPointer(0, 2, GL_FLOAT, GL_FALSE, 24, nullptr);
    p_glVertexAttribPointer(1, 4, GL_FLOAT, GL_FALSE, 24, reinterpret_cast<void*>(8));
    p_glEnableVertexAttribArray(0);
    p_glEnableVertexAttribArray(1);

    // Floats per attribute. They add up to 27, or 108 bytes, which must equal the stride below and
    // the vertex layout written into this buffer.
    static const int kCounts[14] = {2, 2, 4, 2, 2, 1, 1, 4, 1, 1, 1, 4, 1, 1};
    p_glGenVertexArrays(1, &s_tex_vao);
    p_glGenBuffers(1, &s_tex_vbo);
    p_glBindVertexArray(s_tex_vao);
    p_glBindBuffer(GL_ARRAY_BUFFER, s_tex_vbo);
    size_t offset = 0;
    for (GLuint i = 0; i < 14; ++i) {
        p_glVertexAttribPointer(i, kCounts[i], GL_FLOAT, GL_FALSE, 108, reinterpret_cast<void*>(offset));
        p_glEnableVertexAttribArray(i);
        offset += sizeof(float) * kCounts[i];
    }

    p_glGenVertexArrays(1, &s_blit_vao);
    p_glGenBuffers(1, &s_blit_vbo);
    p_glBindVertexArray(s_blit_vao);
    p_glBindBuffer(GL_ARRAY_BUFFER, s_blit_vbo);
    // Two floats per vertex, matching the quads that draw_native_quad uploads.
    p_glVertexAttribPointer(0, 2, GL_FLOAT, GL_FALSE, 8, nullptr);
    p_glEnableVertexAttribArray(0);

    // Has no attributes. It is bound for draws such as the one in pack_flush, since a core profile
    // does not draw without a vertex array.
    p_glGenVertexArrays(1, &s_empty_vao);
    p_glBindVertexArray(0);
    p_glBindBuffer(GL_ARRAY_BUFFER, 0);
}

void clear_hr_surface() {
    p_glBindFramebuffer(GL_FRAMEBUFFER, s_hr_fbo);
    // glClear obeys both the scissor and the stencil write mask, so both are opened first;
    // otherwise part of the undefined new storage could survive.
    glDisable(GL_SCISSOR_TEST);
    glClearColor(0, 0, 0, 0);
    glStencilMask(0xFF);
    glClearStencil(0);
    glClear(GL_COLOR_BUFFER_BIT | GL_STENCIL_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
    p_glBindFramebuffer(GL_FRAMEBUFFER, 0);
}

void delete_programs() {
    for (GLuint* p : {&s_geo_prog, &s_tex_prog, &s_blit_prog, &s_blit_hi_prog, &s_pack_prog, &s_stencil_prog}) {
        if (*p && p_glDeleteProgram) p_glDeleteProgram(*p);
        *p = 0;
    }
}

// Needs the context current and the GL function pointers still loaded, because the helpers skip a
// deletion whose pointer is null.
void delete_gl_objects() {
    gl_present_objects_delete();
    gl_present_fmv_hd_delete();
    delete_programs();
    for (GLuint* v : {&s_geo_vao, &s_tex_vao, &s_blit_vao, &s_empty_vao}) {
        if (*v && p_glDeleteVertexArrays) p_glDeleteVertexArrays(1, v);
        *v = 0;
    }
    for (GLuint* b : {&s_geo_vbo, &s_tex_vbo, &s_blit_vbo}) {
        if (*b && p_glDeleteBuffers) p_glDeleteBuffers(1, b);
        *b = 0;
    }
    hiw_free_tiles();
    dyn_resources_free();
    delete_hr_surfaces();
    delete_fbo(&s_raw_fbo);
    delete_tex(&s_raw_tex);
    delete_tex(&s_up_tex);
}

// Undoes a partial initialisation and returns 0, so the caller can return its result directly.
// Objects go first, then the context, and the function pointers last.
int fail_pipeline() {
    std::fprintf(stderr, "quelvaron: GL pipeline init failed \xE2\x80\x94 falling back to software renderer\n");
    if (s_ctx) {
        delete_gl_objects();
        SDL_GL_DestroyContext(static_cast<SDL_GLContext>(s_ctx));
    }
    s_ctx = nullptr;
    s_raster_ok = 0;
    std::free(s_conv);
    s_conv = nullptr;
    gl_api_clear();
    return 0;
}

bool create_context(SDL_Window* window) {
    s_win = window;
    SDL_GL_SetAttribute(SDL_GL_DOUBLEBUFFER, 1);
    // Attributes take effect only when set before the context is created.
    SDL_GL_SetAttribute(SDL_GL_STENCIL_SIZE, 8);
    SDL_GLContext ctx = window ? SDL_GL_CreateContext(window) : nullptr;
    if (!ctx) {
        std::fprintf(stderr, "quelvaron: GL context creation failed (%s)\n", SDL_GetError());
        return false;
    }
    s_ctx = ctx;
    if (!SDL_GL_MakeCurrent(window, ctx)) {
        std::fprintf(stderr, "quelvaron: MakeCurrent failed (%s)\n", SDL_GetError());
        SDL_GL_DestroyContext(ctx);
        // Cleared so that a later shutdown does not destroy the same context again.
        s_ctx = nullptr;
        return false;
    }
    // A negative interval asks for adaptive sync, which a driver may refuse; plain sync is then
    // used and remembered. Refusal of another interval is ignored.
    if (!SDL_GL_SetSwapInterval(s_swap_interval) && s_swap_interval < 0) {
        s_swap_interval = 1;
        SDL_GL_SetSwapInterval(1);
    }
    glDisable(GL_DEPTH_TEST);
    glDisable(GL_CULL_FACE);
    const char* version = reinterpret_cast<const char*>(glGetString(GL_VERSION));
    const char* renderer = reinterpret_cast<const char*>(glGetString(GL_RENDERER));
    const char* vendor = reinterpret_cast<const char*>(glGetString(GL_VENDOR));
    std::fprintf(stderr, "quelvaron: OpenGL context created (%s; %s)\n", version ? version : "?",
                 renderer ? renderer : "?");
    s_vendor_nvidia = vendor && std::strstr(vendor, "NVIDIA") ? 1 : 0;
    return true;
}

// Dynamic resolution switched on before the context existed.
void prepare_dynamic_resolution() {
    // Needs a full-VRAM surface above 1x, so windowed mode, dual raster and 1x keep a fixed scale.
    // If the step resources fail, the context stays usable at that scale.
    if (!s_dyn_on || s_hiw || s_cpu_auth_dual || s_hr_scale <= 1) return;
    if (dyn_resources()) {
        glw::s_alloc_scale = s_hr_scale;
        std::fprintf(stderr, "quelvaron: GL dynamic resolution: levels 1x..%dx (surfaces allocated at the level, "
                             "ceiling %dx)\n", s_hr_scale, s_hr_scale);
    } else {
        std::fprintf(stderr, "quelvaron: GL dynamic resolution unavailable (step resources failed); the scale stays "
                             "%dx\n", s_hr_scale);
    }
}

void upload_zero_texel(GLuint tex, GLenum format, GLenum type) {
    // Four zero bytes are enough for one texel of either format used here, RGBA8 or R16UI.
    const uint32_t zero = 0;
    glBindTexture(GL_TEXTURE_2D, tex);
    glTexSubImage2D(GL_TEXTURE_2D, 0, 0, 0, 1, 1, format, type, &zero);
    glBindTexture(GL_TEXTURE_2D, 0);
}
}  // namespace

// Builds the whole pipeline, replacing an existing context. Returns 1 when ready, or 0 after
// cleaning up. Limits come before the scale choice, and the scale before the surfaces.
extern "C" int gl_renderer_init_context(SDL_Window* window) {
    if (s_ctx) gl_renderer_shutdown();
    if (!create_context(window)) return 0;
    if (!gl_api_load()) return fail_pipeline();
    read_limits();
    choose_scale();
    if (!gl_build_raster_programs() || !gl_present_program_build()) return fail_pipeline();
    // Room for all of VRAM at four bytes per pixel, the largest rectangle convert_rect can be
    // given.
    s_conv = static_cast<uint8_t*>(std::malloc(1024 * 512 * 4));
    if (!s_conv) return fail_pipeline();
    glPixelStorei(GL_UNPACK_ALIGNMENT, 1);
    s_up_tex = make_texture(GL_RGBA8, 1024, 512, GL_RGBA, GL_UNSIGNED_BYTE);
    s_raw_tex = make_texture(GL_R16UI, 1024, 512, GL_RED_INTEGER, GL_UNSIGNED_SHORT);
    upload_zero_texel(s_up_tex, GL_RGBA, GL_UNSIGNED_BYTE);
    upload_zero_texel(s_raw_tex, GL_RED_INTEGER, GL_UNSIGNED_SHORT);
    // Waits until both texture uploads have finished before the large surfaces are tried.
    glFinish();
    if (!allocate_hr_with_retry()) return fail_pipeline();
    // Lets the raw texture be drawn to by pack_flush and read back by read_raw.
    if (!make_fbo(&s_raw_fbo, s_raw_tex, 0)) return fail_pipeline();
    gl_lookup_uniforms();
    create_vertex_arrays();
    clear_hr_surface();
    gl_flat_reset();
    gl_tex_reset();
    hiw_context_reset();
    // Runs while s_raster_ok is still 0 and only queues the full upload; a later flush performs
    // it.
    gl_coherence_reset();
    gl_present_force(0);
    gl_present_crop_reset();
    dyn_context_reset();
    s_raster_ok = 1;
    // Comes after allocation because retries may have lowered s_hr_scale.
    prepare_dynamic_resolution();
    if (s_cpu_auth_dual)
        std::fprintf(stderr,
                     "quelvaron: GL GPU pipeline ready (dual-raster, internal scale %dx%s, SW@1x authority, no FBO readback)\n",
                     s_out_scale, s_hiw ? " windowed" : "");
    else
        std::fprintf(stderr,
                     "quelvaron: GL GPU pipeline ready (internal scale %dx%s, mask-bit stencil, texture window, GPU copy/upload)\n",
                     s_out_scale, s_hiw ? " windowed" : "");
    std::fprintf(stderr, "quelvaron: GL textured batching = %s\n", "HLE");
    return 1;
}

GLuint gl_make_texture(GLint internal, int w, int h, GLenum format, GLenum type) {
    return make_texture(internal, w, h, format, type);
}

extern "C" void gl_renderer_shutdown(void) {
    // The render thread stops first, so it cannot use the context while its objects are deleted.
    gl_renderer_render_thread_stop();
    gl_banks_shutdown();
    gpu_fmv_hd_shutdown();
    native_surface_clear();
    hd_gl_clear();
    psx_openxr_shutdown();
    xr_delete_objects();
    if (s_ctx) {
        rth_cost_context_lost();
        // Must precede the reset of s_raster_ok, without which it returns at once.
        ensure_cpu();
        gl_wide_context_lost();
        pass_delete_objects();
        delete_gl_objects();
        SDL_GL_DestroyContext(static_cast<SDL_GLContext>(s_ctx));
        s_ctx = nullptr;
    }
    std::free(s_conv);
    s_conv = nullptr;
    s_raster_ok = 0;
    s_hr_scale = s_out_scale = 1;
    dyn_context_reset();
    gl_api_clear();
    // Cached uniform locations belong to the deleted programs, and a new context may reuse the
    // same program numbers.
    gl_reset_uniform_cache();
}

extern "C" int gl_renderer_vendor_is_nvidia(void) {
    return s_vendor_nvidia;
}
extern "C" int gl_renderer_raster_ok(void) {
    return s_raster_ok;
}
// Scale of the full-VRAM surface. In windowed mode this is 1 although the displayed area is drawn
// at a higher scale.
extern "C" int gl_renderer_hr_scale(void) {
    return s_hr_scale;
}
extern "C" int gl_renderer_scale_clamp_reason(void) {
    return s_scale_clamp_reason;
}
