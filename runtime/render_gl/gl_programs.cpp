// Program and framebuffer helpers, uniform refreshers and the shared GL
// state pieces of the raster passes.
#include <cstdio>
#include <cstring>
#include <initializer_list>

#include <algorithm>

#include "runtime/render_gl/gl_api.h"
#include "runtime/render_gl/gl_shaders.h"
#include "runtime/render_gl/gl_state.h"
#include "runtime/render_gl/passes/gl_pass.h"

// Builds the shader programs and framebuffers of the raster passes and sets their uniforms,
// scissor, blend and stencil state. gl_build_raster_programs fills the shared program names, and
// gl_lookup_uniforms must follow it, because it drops the cached locations, sets the start values
// and runs the four uniform refreshers. The refreshers can run again when a setting changes; each
// puts the program in use back afterwards.
GLenum s_last_fbo_status = 0;

namespace {
// -1 means not looked up yet. It is also GL's answer for a name the program lacks; such a uniform
// is looked up again each time and glUniform ignores the -1.
GLint s_uAniso = -1, s_uAccurate = -1, s_geo_uAccurate = -1, s_geo_uDither = -1, s_tex_uDither = -1;
GLint s_geo_uSkipField = -1, s_tex_uSkipField = -1;

GLint cached(GLint* cache, GLuint prog, const char* name) {
    if (*cache < 0) *cache = p_glGetUniformLocation(prog, name);
    return *cache;
}

// Driver logs end in newlines; the message stays one line.
void trim_log(char* log) {
    size_t n = std::strlen(log);
    while (n > 0 && (log[n - 1] == '\n' || log[n - 1] == '\r' || log[n - 1] == ' ')) log[--n] = '\0';
    for (char* p = log; *p; ++p)
        if (*p == '\n' || *p == '\r') *p = ' ';
}

// glUniform writes to the program in use, so fn has to switch programs; restoring the old one lets
// a refresher run between draws.
template <typename Fn>
void with_programs_restored(Fn fn) {
    GLint current = 0;
    glGetIntegerv(GL_CURRENT_PROGRAM, &current);
    fn();
    p_glUseProgram(static_cast<GLuint>(current));
}

void set_int(GLuint prog, GLint location, int value) {
    if (!prog) return;
    p_glUseProgram(prog);
    p_glUniform1i(location, value);
}
}  // namespace

GLuint compile_shader(GLenum type, const char* source) {
    const GLuint shader = p_glCreateShader(type);
    p_glShaderSource(shader, 1, &source, nullptr);
    p_glCompileShader(shader);
    GLint ok = 0;
    p_glGetShaderiv(shader, GL_COMPILE_STATUS, &ok);
    if (ok) return shader;
    char log[1024] = "";
    p_glGetShaderInfoLog(shader, sizeof(log), nullptr, log);
    trim_log(log);
    std::fprintf(stderr, "quelvaron: GL shader compile failed: %s\n", log);
    p_glDeleteShader(shader);
    return 0;
}

// A nonzero dual prepares dual-source blending: both outputs go to colour 0, frag at index 0 and
// blend_factor at index 1. Returns 0 on failure, with the shaders released.
GLuint build_program_ex(const char* vs, const char* fs, int dual) {
    const GLuint v = compile_shader(GL_VERTEX_SHADER, vs);
    if (!v) return 0;
    const GLuint f = compile_shader(GL_FRAGMENT_SHADER, fs);
    if (!f) {
        p_glDeleteShader(v);
        return 0;
    }
    const GLuint prog = p_glCreateProgram();
    p_glAttachShader(prog, v);
    p_glAttachShader(prog, f);
    if (dual) {
        // Output locations take effect at the next link, so they are set before it.
        p_glBindFragDataLocationIndexed(prog, 0, 0, "frag");
        p_glBindFragDataLocationIndexed(prog, 0, 1, "blend_factor");
    }
    p_glLinkProgram(prog);
    // Attached shaders are only flagged for deletion here and go away with the program.
    p_glDeleteShader(v);
    p_glDeleteShader(f);
    GLint ok = 0;
    p_glGetProgramiv(prog, GL_LINK_STATUS, &ok);
    if (ok) return prog;
    char log[1024] = "";
    p_glGetProgramInfoLog(prog, sizeof(log), nullptr, log);
    trim_log(log);
    std::fprintf(stderr, "quelvaron: GL program link failed: %s\n", log);
    if (p_glDeleteProgram) p_glDeleteProgram(prog);
    return 0;
}

// Leaves framebuffer 0 bound. On failure it returns 0, *out_fbo still names the new object and
// s_last_fbo_status holds the reason. A depth_stencil_rb of 0 means no depth or stencil.
int make_fbo(GLuint* out_fbo, GLuint color_texture, GLuint depth_stencil_rb) {
    p_glGenFramebuffers(1, out_fbo);
    p_glBindFramebuffer(GL_FRAMEBUFFER, *out_fbo);
    p_glFramebufferTexture2D(GL_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_TEXTURE_2D, color_texture, 0);
    if (depth_stencil_rb)
        p_glFramebufferRenderbuffer(GL_FRAMEBUFFER, GL_DEPTH_STENCIL_ATTACHMENT, GL_RENDERBUFFER,
                                    depth_stencil_rb);
    s_last_fbo_status = p_glCheckFramebufferStatus(GL_FRAMEBUFFER);
    p_glBindFramebuffer(GL_FRAMEBUFFER, 0);
    if (s_last_fbo_status == GL_FRAMEBUFFER_COMPLETE) return 1;
    std::fprintf(stderr, "quelvaron: GL FBO incomplete (0x%X)\n", static_cast<unsigned>(s_last_fbo_status));
    return 0;
}

void gl_reset_uniform_cache(void) {
    s_uAniso = s_uAccurate = s_geo_uAccurate = s_geo_uDither = s_tex_uDither = -1;
    s_geo_uSkipField = s_tex_uSkipField = -1;
}

void lod_apply_uniforms(void) {
    with_programs_restored([] { set_int(s_tex_prog, cached(&s_uAniso, s_tex_prog, "u_aniso"), s_tex_aniso); });
}

void accurate_apply_uniforms(void) {
    with_programs_restored([] {
        set_int(s_tex_prog, cached(&s_uAccurate, s_tex_prog, "u_accurate"), s_accurate_blend);
        if (s_geo_prog)
            set_int(s_geo_prog, cached(&s_geo_uAccurate, s_geo_prog, "u_accurate"), s_accurate_blend);
    });
}

void dither_apply_uniforms(void) {
    with_programs_restored([] {
        set_int(s_geo_prog, cached(&s_geo_uDither, s_geo_prog, "u_dither"), s_dither_mode);
        set_int(s_tex_prog, cached(&s_tex_uDither, s_tex_prog, "u_dither"), s_dither_mode);
    });
}

void skip_field_apply_uniforms(void) {
    with_programs_restored([] {
        set_int(s_geo_prog, cached(&s_geo_uSkipField, s_geo_prog, "u_skip_field"), s_skip_field);
        set_int(s_tex_prog, cached(&s_tex_uSkipField, s_tex_prog, "u_skip_field"), s_skip_field);
    });
}

// Stops at the first failure, leaving the programs built so far in their variables. Only the
// textured program asks for the second blend output.
int gl_build_raster_programs(void) {
    s_geo_prog = build_program_ex(kGlGeoVs, kGlGeoFs, 0);
    if (!s_geo_prog) return 0;
    s_tex_prog = build_program_ex(kGlTexVs, kGlTexFs, 1);
    if (!s_tex_prog) return 0;
    s_blit_prog = build_program_ex(kGlBlitVs, kGlCopyFs, 0);
    if (!s_blit_prog) return 0;
    s_blit_hi_prog = build_program_ex(kGlBlitHiVs, kGlCopyFs, 0);
    if (!s_blit_hi_prog) return 0;
    s_pack_prog = build_program_ex(kGlFullVs, kGlPackFs, 0);
    if (!s_pack_prog) return 0;
    s_stencil_prog = build_program_ex(kGlFullVs, kGlStencilFs, 0);
    return s_stencil_prog ? 1 : 0;
}

GLint gl_uniform(GLuint prog, const char* name) {
    return p_glGetUniformLocation(prog, name);
}

void gl_lookup_uniforms(void) {
    gl_reset_uniform_cache();
    // Half a scaled pixel less 1/64: scale 1 gives 0.484375, scale 2 gives 0.234375, scale 4 gives
    // 0.109375. The scales must not be 0.
    s_shift_hr = 0.5f / static_cast<float>(s_hr_scale) - 0.015625f;
    s_shift_hi = 0.5f / static_cast<float>(s_out_scale) - 0.015625f;
    for (GLuint prog : {s_geo_prog, s_tex_prog}) {
        p_glUseProgram(prog);
        p_glUniform1f(gl_uniform(prog, "u_xscale"), 1.0f);
        p_glUniform1f(gl_uniform(prog, "u_xcenter"), 0.0f);
        p_glUniform1f(gl_uniform(prog, "u_shift"), s_shift_hr);
        p_glUniform1f(gl_uniform(prog, "u_xoff"), 0.0f);
        p_glUniform1f(gl_uniform(prog, "u_xhalf"), 512.0f);
        p_glUniform1f(gl_uniform(prog, "u_zbias"), 0.0f);
        p_glUniform1i(gl_uniform(prog, "u_bcls"), 0);
    }
    p_glUseProgram(s_tex_prog);
    p_glUniform1i(gl_uniform(s_tex_prog, "u_vram"), 0);
    p_glUniform1i(gl_uniform(s_tex_prog, "u_palette"), 1);
    p_glUniform1i(gl_uniform(s_tex_prog, "u_hd_texture"), 2);
    p_glUseProgram(s_blit_prog);
    p_glUniform1f(gl_uniform(s_blit_prog, "u_shift"), s_shift_hr);
    p_glUniform1i(gl_uniform(s_blit_prog, "u_src"), 0);
    p_glUseProgram(0);
    lod_apply_uniforms();
    accurate_apply_uniforms();
    dither_apply_uniforms();
    skip_field_apply_uniforms();
}

void hr_begin(void) {
    p_glBindFramebuffer(GL_FRAMEBUFFER, s_hr_fbo);
    glViewport(0, 0, 1024 * s_hr_scale, 512 * s_hr_scale);
    glEnable(GL_SCISSOR_TEST);
    // The drawing area is inclusive at both ends and is cut to the 1024 x 512 surface before
    // scaling. Columns 0 to 319 at scale 2 give a scissor 640 wide.
    int x1 = s_area_x1 < 0 ? 0 : s_area_x1, y1 = s_area_y1 < 0 ? 0 : s_area_y1;
    int x2 = s_area_x2 > 1023 ? 1023 : s_area_x2, y2 = s_area_y2 > 511 ? 511 : s_area_y2;
    // A render pass draws only inside its rectangle.
    if (s_pass_active) {
        x1 = std::max(x1, s_pass_x);
        y1 = std::max(y1, s_pass_y);
        x2 = std::min(x2, s_pass_x + s_pass_w - 1);
        y2 = std::min(y2, s_pass_y + s_pass_h - 1);
    }
    const int w = x2 - x1 + 1, h = y2 - y1 + 1;
    // An empty intersection yields a w or h of 0 or less; glScissor rejects negative sizes, so 0
    // is passed and nothing is drawn.
    glScissor(x1 * s_hr_scale, y1 * s_hr_scale, (w > 0 ? w : 0) * s_hr_scale, (h > 0 ? h : 0) * s_hr_scale);
}

// Blends source F over destination B by the low two bits of mode: 0 is B/2 + F/2, 1 is B + F, 2 is
// B - F, 3 is B + F/4. With mode 3, F 0.8 on B 0.5 gives 0.7. Alpha takes the source's value in
// each case.
void apply_psx_blend(int mode) {
    const float half = s_accurate_blend ? 128.0f / 255.0f : 0.5f;
    const float quarter = s_accurate_blend ? 64.0f / 255.0f : 0.25f;
    glEnable(GL_BLEND);
    switch (mode & 3) {
    case 0:
        p_glBlendEquationSeparate(GL_FUNC_ADD, GL_FUNC_ADD);
        p_glBlendColor(half, half, half, half);
        p_glBlendFuncSeparate(GL_CONSTANT_ALPHA, GL_CONSTANT_ALPHA, GL_ONE, GL_ZERO);
        break;
    case 1:
        p_glBlendEquationSeparate(GL_FUNC_ADD, GL_FUNC_ADD);
        p_glBlendFuncSeparate(GL_ONE, GL_ONE, GL_ONE, GL_ZERO);
        break;
    case 2:
        // Reverse subtract computes destination minus source. Alpha stays on addition, because
        // with its factors a subtraction would give 0 minus the source alpha.
        p_glBlendEquationSeparate(GL_FUNC_REVERSE_SUBTRACT, GL_FUNC_ADD);
        p_glBlendFuncSeparate(GL_ONE, GL_ONE, GL_ONE, GL_ZERO);
        break;
    default:
        p_glBlendEquationSeparate(GL_FUNC_ADD, GL_FUNC_ADD);
        p_glBlendColor(quarter, quarter, quarter, quarter);
        p_glBlendFuncSeparate(GL_CONSTANT_ALPHA, GL_ONE, GL_ONE, GL_ZERO);
        break;
    }
}

// Stencil bit 0 carries the mask. With the check on, pixels whose bit is 1 are rejected; the
// reference has to be 0 for that test, so GL_REPLACE could not write a 1, and inverting turns the
// passing 0 into 1 instead. Without the check the reference itself, 0 or 1, is written.
void gl_set_mask_write_state(int mask_set, int mask_check) {
    glEnable(GL_STENCIL_TEST);
    glStencilMask(1);
    if (mask_check) {
        glStencilFunc(GL_EQUAL, 0, 1);
        glStencilOp(GL_KEEP, GL_KEEP, mask_set ? GL_INVERT : GL_KEEP);
    } else {
        glStencilFunc(GL_ALWAYS, mask_set ? 1 : 0, 1);
        glStencilOp(GL_KEEP, GL_KEEP, GL_REPLACE);
    }
}

// Blend factors, stencil function and viewport stay as they were, so a pass has to set its own.
void gl_clean_state(void) {
    glDisable(GL_BLEND);
    p_glBlendEquationSeparate(GL_FUNC_ADD, GL_FUNC_ADD);
    glDisable(GL_STENCIL_TEST);
    glDisable(GL_SCISSOR_TEST);
    glColorMask(GL_TRUE, GL_TRUE, GL_TRUE, GL_TRUE);
    p_glBindVertexArray(0);
    p_glUseProgram(0);
    p_glBindFramebuffer(GL_FRAMEBUFFER, 0);
}
