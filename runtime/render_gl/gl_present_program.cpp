// The present program (one full-screen triangle per picture) and the quads
// drawn with it: the game picture, the bezel and the on-screen images.
#include <algorithm>
#include <cstdio>
#include <string>

#include "runtime/render_gl/gl_api.h"
#include "runtime/render_gl/gl_interp.h"
#include "runtime/render_gl/gl_postfx.h"
#include "runtime/render_gl/gl_present.h"
#include "runtime/render_gl/gl_state.h"

// Draws pictures into the window as one triangle through a shared shader that filters, smooths
// chroma, darkens scanlines and applies gamma. The present program acts as the store of settings:
// callers bind it, write its uniforms through the setters, then call present_draw_and_unbind. That
// call reads the settings back, picks or builds a copy of the shader compiled for those modes,
// copies the values over and draws. Uniform values stay in the program between draws, so a caller
// has to set whatever an earlier picture may have left different. All of it needs a current GL
// context.
GLuint s_present_prog = 0, s_present_tex = 0, s_bezel_tex = 0;
GLint s_present_uTex = -1, s_present_uUvRect = -1, s_present_uClampRect = -1, s_present_uTexSize = -1,
      s_present_uSharpScale = -1, s_present_uSharp = -1, s_present_uGamma = -1, s_present_uChroma = -1,
      s_present_uScanline = -1, s_present_uScanStrength = -1, s_present_uScanLines = -1,
      s_present_uScanScale = -1, s_present_uExpand5 = -1, s_present_uLinear = -1;
int32_t s_present_w = 0, s_present_h = 0;

namespace {
// Kept between on-screen images along with its size, so that an image of the same size can reuse
// the storage.
GLuint s_osd_tex = 0;
int32_t s_osd_tw = 0, s_osd_th = 0;

// Needs no vertex buffer: vertex ids 0, 1 and 2 give p = (0,0), (2,0) and (0,2), which land at
// (-1,-1), (3,-1) and (-1,3) in clip space, so one triangle covers the whole viewport. The uv
// extrapolates in step with p and is exact on the viewport's edges. Because of 1 - p.y, the
// rectangle's first v belongs to the top of the viewport and its second to the bottom.
const char* const kPresentVs =
    "#version 330 core\n"
    "uniform vec4 u_uv_rect;\n"
    "out vec2 v_uv;\n"
    "void main() {\n"
    "  vec2 p = vec2(float((gl_VertexID << 1) & 2), float(gl_VertexID & 2));\n"
    "  gl_Position = vec4(p * 2.0 - 1.0, 0.0, 1.0);\n"
    "  v_uv = vec2(mix(u_uv_rect.x, u_uv_rect.z, p.x), mix(u_uv_rect.y, u_uv_rect.w, 1.0 - p.y));\n"
    "}\n";

// The mode uniforms of the present program. Its drawing copies have them as
// constants instead (see `mode_variant`).
const char* const kPresentModes =
    "uniform int u_sharp; uniform int u_chroma; uniform int u_scanline; uniform int u_expand5;\n"
    "uniform int u_linear;\n"
    "#define GAMMA_ON (u_gamma > 0.0 && u_gamma != 1.0)\n";

// Sharp mode 1 blends only near texel edges, 2 is a Catmull-Rom filter in nine taps, 3 averages up
// to 8 x 8 taps over a window pixel's footprint. With u_expand5 set, tap does the bilinear blend
// itself, since the sampler would blend before expansion; a stored 128 gives k = 16 and comes out
// as 132. Chroma smoothing keeps the luma of the filtered colour and averages cb and cr over 3 x 3
// texels, with weights that sum to 16. Scanlines come next and gamma last, so the darkening is
// also gamma corrected.
const char* const kPresentFs =
    "uniform sampler2D u_tex; uniform vec4 u_clamp_rect; uniform vec2 u_tex_size;\n"
    "uniform vec2 u_sharp_scale;\n"
    "uniform float u_gamma;\n"
    "uniform float u_scanline_strength; uniform float u_scanline_lines; uniform float u_scanline_scale;\n"
    "in vec2 v_uv; out vec4 frag;\n"
    // The GPU surfaces hold 5-bit steps (as k x 8 or k x 255 / 31); the
    // window gets the console's expansion (k << 3) | (k >> 2) of each texel,
    // and filtering blends expanded texels.
    "vec4 expand5(vec4 c) {\n"
    "  uvec3 k = uvec3(c.rgb * 255.0 + 0.5) >> 3u;\n"
    "  return vec4(vec3((k << 3u) | (k >> 2u)) / 255.0, c.a);\n"
    "}\n"
    "vec4 fetch5(ivec2 p, ivec2 size) { return expand5(texelFetch(u_tex, clamp(p, ivec2(0), size - 1), 0)); }\n"
    "vec4 tap(vec2 p) {\n"
    "  if (u_expand5 == 0) return texture(u_tex, p);\n"
    "  ivec2 size = textureSize(u_tex, 0);\n"
    "  vec2 t = p * vec2(size);\n"
    "  if (u_linear == 0) return fetch5(ivec2(floor(t)), size);\n"
    "  t -= 0.5; ivec2 i = ivec2(floor(t)); vec2 f = t - floor(t);\n"
    "  vec4 top = mix(fetch5(i, size), fetch5(i + ivec2(1, 0), size), f.x);\n"
    "  vec4 bottom = mix(fetch5(i + ivec2(0, 1), size), fetch5(i + ivec2(1, 1), size), f.x);\n"
    "  return mix(top, bottom, f.y);\n"
    "}\n"
    "vec4 filtered(vec2 lo, vec2 hi) {\n"
    "  vec2 size = u_tex_size;\n"
    "  if (u_sharp == 1) {\n"
    "    vec2 scale = max(u_sharp_scale, vec2(1.0));\n"
    "    vec2 t = v_uv * size; vec2 tf = floor(t); vec2 d = (t - tf) - 0.5;\n"
    "    vec2 band = 0.5 - 0.5 / scale;\n"
    "    vec2 f = (d - clamp(d, -band, band)) * scale + 0.5;\n"
    "    return tap(clamp((tf + f) / size, lo, hi));\n"
    "  }\n"
    "  if (u_sharp == 2) {\n"
    "    vec2 s = v_uv * size; vec2 t1 = floor(s - 0.5) + 0.5; vec2 f = s - t1;\n"
    "    vec2 w0 = f * (-0.5 + f * (1.0 - 0.5 * f));\n"
    "    vec2 w1 = 1.0 + f * f * (-2.5 + 1.5 * f);\n"
    "    vec2 w2 = f * (0.5 + f * (2.0 - 1.5 * f));\n"
    "    vec2 w3 = f * f * (-0.5 + 0.5 * f);\n"
    "    vec2 w12 = w1 + w2;\n"
    "    vec2 t0 = (t1 - 1.0) / size; vec2 t12 = (t1 + w2 / w12) / size; vec2 t3 = (t1 + 2.0) / size;\n"
    "    vec2 tx[3] = vec2[3](t0, t12, t3); vec2 wx[3] = vec2[3](w0, w12, w3);\n"
    "    vec4 sum = vec4(0.0);\n"
    "    for (int j = 0; j < 3; ++j)\n"
    "      for (int i = 0; i < 3; ++i)\n"
    "        sum += tap(vec2(tx[i].x, tx[j].y)) * wx[i].x * wx[j].y;\n"
    "    return sum;\n"
    "  }\n"
    "  if (u_sharp == 3) {\n"
    "    vec2 fp = 1.0 / max(u_sharp_scale, vec2(1e-6));\n"
    "    ivec2 n = ivec2(clamp(ceil(fp * 0.5), vec2(1.0), vec2(8.0)));\n"
    "    vec2 stp = fp / vec2(n);\n"
    "    vec2 base = v_uv * size - 0.5 * fp + 0.5 * stp;\n"
    "    vec4 sum = vec4(0.0);\n"
    "    for (int j = 0; j < n.y; ++j)\n"
    "      for (int i = 0; i < n.x; ++i)\n"
    "        sum += tap(clamp((base + vec2(i, j) * stp) / size, lo, hi));\n"
    "    return sum / float(n.x * n.y);\n"
    "  }\n"
    "  return tap(clamp(v_uv, lo, hi));\n"
    "}\n"
    "void main() {\n"
    "  vec2 lo = min(u_clamp_rect.xy, u_clamp_rect.zw); vec2 hi = max(u_clamp_rect.xy, u_clamp_rect.zw);\n"
    "  vec4 c = filtered(lo, hi);\n"
    "  if (u_chroma != 0) {\n"
    "    vec2 texel = 1.0 / u_tex_size;\n"
    "    vec2 centre = (floor(v_uv * u_tex_size) + 0.5) * texel;\n"
    "    float cb = 0.0, cr = 0.0;\n"
    "    for (int j = -1; j <= 1; ++j)\n"
    "      for (int i = -1; i <= 1; ++i) {\n"
    "        vec3 s = tap(clamp(centre + vec2(i, j) * texel, lo, hi)).rgb;\n"
    "        float w = float((2 - abs(i)) * (2 - abs(j)));\n"
    "        cb += w * dot(s, vec3(-0.168736, -0.331264, 0.5));\n"
    "        cr += w * dot(s, vec3(0.5, -0.418688, -0.081312));\n"
    "      }\n"
    "    cb /= 16.0; cr /= 16.0;\n"
    "    float y = dot(c.rgb, vec3(0.299, 0.587, 0.114));\n"
    "    c.rgb = clamp(vec3(y + 1.402 * cr, y - 0.344136 * cb - 0.714136 * cr, y + 1.772 * cb), 0.0, 1.0);\n"
    "  }\n"
    "  if (u_scanline != 0) {\n"
    "    float gate = clamp(u_scanline_scale - 1.0, 0.0, 1.0);\n"
    "    if (gate > 0.0) {\n"
    "      float p = fract(v_uv.y * u_scanline_lines);\n"
    "      float beam = sin(3.14159265 * p);\n"
    "      c.rgb *= 1.0 - u_scanline_strength * gate * (1.0 - beam);\n"
    "    }\n"
    "  }\n"
    "  if (GAMMA_ON) c.rgb = pow(max(c.rgb, vec3(0.0)), vec3(1.0 / u_gamma));\n"
    "  frag = c;\n"
    "}\n";

void set_filter(GLenum filter) {
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, filter);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, filter);
}

// These helpers write to the program in use, so the right one has to be bound first. A location of
// -1, as for a uniform the compiler dropped, is skipped.
void uniform1i(GLint loc, int v) {
    if (loc >= 0) p_glUniform1i(loc, v);
}
void uniform1f(GLint loc, float v) {
    if (loc >= 0) p_glUniform1f(loc, v);
}
void uniform2f(GLint loc, float a, float b) {
    if (loc >= 0) p_glUniform2f(loc, a, b);
}
void uniform4f(GLint loc, float a, float b, float c, float d) {
    if (loc >= 0) p_glUniform4f(loc, a, b, c, d);
}

// GLSL wants the version line before everything else, so the modes go between it and the body.
// They are either uniform declarations or defines of the same names, and the body compiles with
// both.
std::string fragment_source(const std::string& modes) {
    return "#version 330 core\n" + modes + kPresentFs;
}

// llvmpipe runs every branch of a shader for every pixel whatever its
// uniforms say, and the present program's branches cost ten times its plain
// path. Pictures are drawn by copies of the program compiled for one set of
// modes; the setters keep writing the present program, and each draw copies
// the values it holds into the copy for its modes.
struct ModeVariant {
    GLuint prog = 0;
    // Remembers a failed build, so that later draws with the same modes don't compile it again.
    bool failed = false;
    GLint uv = -1, clamp = -1, tex_size = -1, sharp_scale = -1, gamma = -1, strength = -1, lines = -1,
          scale = -1;
};
// One slot for each value of the 7-bit mode key: two bits for the sharp mode and five on/off
// flags.
constexpr int kModeVariants = 128;
ModeVariant s_variants[kModeVariants];
bool s_use_variants = true;

// Asks GL for the value held in the present program, which need not be bound for this. An absent
// uniform reads as 0, which means off for every mode.
GLint int_uniform(GLint loc) {
    GLint v = 0;
    if (loc >= 0) p_glGetUniformiv(s_present_prog, loc, &v);
    return v;
}

GLfloat float_uniform(GLint loc) {
    GLfloat v = 0.0f;
    if (loc >= 0) p_glGetUniformfv(s_present_prog, loc, &v);
    return v;
}

// Modes as the present program reads them: sharp values other than 1..3
// sample plainly, the others are on when non-zero.
int mode_key() {
    const GLint sharp = int_uniform(s_present_uSharp);
    const GLfloat gamma = float_uniform(s_present_uGamma);
    // Sharp 3 with expand5, linear and a gamma of 2.2 gives 3 + 4 + 8 + 64 = 79. The gamma test
    // has to match GAMMA_ON in kPresentModes, or a copy would treat gamma differently from the
    // present program.
    return (sharp >= 1 && sharp <= 3 ? sharp : 0) | (int_uniform(s_present_uExpand5) != 0) << 2 |
           (int_uniform(s_present_uLinear) != 0) << 3 | (int_uniform(s_present_uChroma) != 0) << 4 |
           (int_uniform(s_present_uScanline) != 0) << 5 | (gamma > 0.0f && gamma != 1.0f) << 6;
}

// Compiles a copy the first time its modes are drawn and returns the stored one from then on, so a
// new mix of modes costs a compile in the middle of a present. Null means the build failed. The
// key has to come from mode_key, as it indexes the table unchecked.
ModeVariant* mode_variant(int key) {
    ModeVariant& v = s_variants[key];
    if (v.prog || v.failed) return v.prog ? &v : nullptr;
    char modes[192];
    // As defines, the modes turn the shader's branches into constant tests that the compiler can
    // remove. The text comes to at most 120 characters, within the buffer; a further mode needs
    // room here, a bit in the key and a larger table.
    std::snprintf(modes, sizeof(modes),
                  "#define u_sharp %d\n#define u_expand5 %d\n#define u_linear %d\n#define u_chroma %d\n"
                  "#define u_scanline %d\n#define GAMMA_ON %s\n",
                  key & 3, (key >> 2) & 1, (key >> 3) & 1, (key >> 4) & 1, (key >> 5) & 1,
                  (key >> 6) & 1 ? "true" : "false");
    v.prog = build_program_ex(kPresentVs, fragment_source(modes).c_str(), 0);
    v.failed = v.prog == 0;
    if (!v.prog) return nullptr;
    const GLuint p = v.prog;
    // A copy has no use for the values of modes that are off, so locations such as
    // u_scanline_lines may well be -1 here.
    v.uv = p_glGetUniformLocation(p, "u_uv_rect");
    v.clamp = p_glGetUniformLocation(p, "u_clamp_rect");
    v.tex_size = p_glGetUniformLocation(p, "u_tex_size");
    v.sharp_scale = p_glGetUniformLocation(p, "u_sharp_scale");
    v.gamma = p_glGetUniformLocation(p, "u_gamma");
    v.strength = p_glGetUniformLocation(p, "u_scanline_strength");
    v.lines = p_glGetUniformLocation(p, "u_scanline_lines");
    v.scale = p_glGetUniformLocation(p, "u_scanline_scale");
    // The sampler's unit is the same for every draw, so it is set once here and is not among the
    // values copied per draw. Setting it needs the program bound.
    p_glUseProgram(p);
    const GLint tex = p_glGetUniformLocation(p, "u_tex");
    if (tex >= 0) p_glUniform1i(tex, 0);
    return &v;
}

// Copies a float, vec2 or vec4 uniform (n components) of the present program.
void copy_floats(GLint from, GLint to, int n) {
    // A value missing on either side is skipped, as when a copy without scanlines has no strength
    // uniform. The read names the present program, while the write goes to whichever program is in
    // use.
    if (from < 0 || to < 0) return;
    GLfloat f[4] = {0, 0, 0, 0};
    p_glGetUniformfv(s_present_prog, from, f);
    if (n == 1) p_glUniform1f(to, f[0]);
    if (n == 2) p_glUniform2f(to, f[0], f[1]);
    if (n == 4) p_glUniform4f(to, f[0], f[1], f[2], f[3]);
}

// Binds the copy for the present program's modes with its values; the
// present program itself when a copy cannot be built.
void use_mode_variant() {
    // With copies switched off, neither the key is read nor a copy built.
    const ModeVariant* v = s_use_variants ? mode_variant(mode_key()) : nullptr;
    if (!v) {
        p_glUseProgram(s_present_prog);
        return;
    }
    // Has to be bound before the copying, because glUniform calls write to the program in use. The
    // mode flags aren't copied, being constants in this shader.
    p_glUseProgram(v->prog);
    copy_floats(s_present_uUvRect, v->uv, 4);
    copy_floats(s_present_uClampRect, v->clamp, 4);
    copy_floats(s_present_uTexSize, v->tex_size, 2);
    copy_floats(s_present_uSharpScale, v->sharp_scale, 2);
    copy_floats(s_present_uGamma, v->gamma, 1);
    copy_floats(s_present_uScanStrength, v->strength, 1);
    copy_floats(s_present_uScanLines, v->lines, 1);
    copy_floats(s_present_uScanScale, v->scale, 1);
}

// Settings for images that are already in their final colours: gamma 1, no chroma smoothing,
// scanlines or 5-bit expansion, and the whole texture from edge to edge. Leaves the present
// program bound, so a caller can still change uniforms before it draws.
void plain_program_state() {
    p_glUseProgram(s_present_prog);
    uniform1i(s_present_uTex, 0);
    uniform1f(s_present_uGamma, 1.0f);
    uniform1i(s_present_uChroma, 0);
    uniform1i(s_present_uScanline, 0);
    uniform1i(s_present_uExpand5, 0);
    present_set_uv_rect(0.0f, 0.0f, 1.0f, 1.0f, 0.0f, 0.0f);
}
}  // namespace

// Expects the viewport, the framebuffer and the texture on unit 0 to be set already, and the
// uniforms written to the present program.
void present_draw_and_unbind() {
    use_mode_variant();
    // The core profile refuses to draw without a bound vertex array, even though the vertex shader
    // reads no attributes.
    p_glBindVertexArray(s_empty_vao);
    gl_draw_arrays(GL_TRIANGLES, 0, 3);
    p_glBindVertexArray(0);
    p_glUseProgram(0);
}

void gl_present_test_mode_copies(int on) {
    s_use_variants = on != 0;
}

const char* gl_present_vertex_source(void) {
    return kPresentVs;
}

int gl_present_program_build(void) {
    // Built with the modes as uniforms, because mode_key reads them back from this program, and it
    // can draw any mix by itself when a copy fails to build.
    s_present_prog = build_program_ex(kPresentVs, fragment_source(kPresentModes).c_str(), 0);
    if (!s_present_prog || !gl_interp_objects_build()) return 0;
    const GLuint p = s_present_prog;
    s_present_uTex = p_glGetUniformLocation(p, "u_tex");
    s_present_uUvRect = p_glGetUniformLocation(p, "u_uv_rect");
    s_present_uClampRect = p_glGetUniformLocation(p, "u_clamp_rect");
    s_present_uTexSize = p_glGetUniformLocation(p, "u_tex_size");
    s_present_uSharpScale = p_glGetUniformLocation(p, "u_sharp_scale");
    s_present_uSharp = p_glGetUniformLocation(p, "u_sharp");
    s_present_uGamma = p_glGetUniformLocation(p, "u_gamma");
    s_present_uChroma = p_glGetUniformLocation(p, "u_chroma");
    s_present_uScanline = p_glGetUniformLocation(p, "u_scanline");
    s_present_uScanStrength = p_glGetUniformLocation(p, "u_scanline_strength");
    s_present_uScanLines = p_glGetUniformLocation(p, "u_scanline_lines");
    s_present_uScanScale = p_glGetUniformLocation(p, "u_scanline_scale");
    s_present_uExpand5 = p_glGetUniformLocation(p, "u_expand5");
    s_present_uLinear = p_glGetUniformLocation(p, "u_linear");
    glGenTextures(1, &s_present_tex);
    glBindTexture(GL_TEXTURE_2D, s_present_tex);
    set_filter(GL_NEAREST);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_S, GL_CLAMP_TO_EDGE);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_T, GL_CLAMP_TO_EDGE);
    glBindTexture(GL_TEXTURE_2D, 0);
    // The texture has a name but no storage yet, which the zero size records.
    s_present_w = s_present_h = 0;
    return 1;
}

void gl_present_objects_delete(void) {
    gl_interp_objects_delete();
    gl_postfx_objects_delete();
    if (s_present_prog && p_glDeleteProgram) p_glDeleteProgram(s_present_prog);
    s_present_prog = 0;
    for (ModeVariant& v : s_variants) {
        if (v.prog && p_glDeleteProgram) p_glDeleteProgram(v.prog);
        // Clears the failed mark as well as the locations, so modes that failed to build are tried
        // again after the next set-up.
        v = ModeVariant{};
    }
    // The bezel goes too, so it has to be handed over again through gl_renderer_set_bezel after a
    // new set-up. Each name is zeroed once deleted, so a second call finds nothing to delete here.
    for (GLuint* t : {&s_present_tex, &s_bezel_tex, &s_osd_tex, &s_hold_tex, &s_hold_src_tex}) {
        if (*t) glDeleteTextures(1, t);
        *t = 0;
    }
    for (GLuint* f : {&s_hold_fbo, &s_hold_src_fbo}) {
        if (*f && p_glDeleteFramebuffers) p_glDeleteFramebuffers(1, f);
        *f = 0;
    }
    s_hold_tw = s_hold_th = 0;
    s_hold_src_w = s_hold_src_h = 0;
    // Has to be reset with the texture: a stale size would send the next image of that size to
    // glTexSubImage2D on a new texture without storage.
    s_osd_tw = s_osd_th = 0;
    s_present_w = s_present_h = 0;
    gl_hold_drop();
}

// Needs the present program in use. tw and th are the texture's size in texels, dw and dh the size
// it would have in the window at the same scale. A texture of 320 drawn at 1280 gives a scale of
// 4, and mode 1 then blends over a quarter of a texel at each edge, which is one window pixel.
void present_set_sharp(int mode, int tw, int th, int dw, int dh) {
    if (s_present_uSharp < 0) return;
    if (tw <= 0 || th <= 0 || mode <= 0) {
        p_glUniform1i(s_present_uSharp, 0);
        return;
    }
    p_glUniform1i(s_present_uSharp, mode);
    uniform2f(s_present_uTexSize, static_cast<float>(tw), static_cast<float>(th));
    uniform2f(s_present_uSharpScale, static_cast<float>(dw) / static_cast<float>(tw),
              static_cast<float>(dh) / static_cast<float>(th));
}

// The locations are parameters so that another program with the same uniforms can be set up, as
// long as it is the one in use. lines is the number of scanlines over v from 0 to 1, which is the
// whole texture and not just the part shown.
void present_set_scanline(GLint loc_on, GLint loc_strength, GLint loc_lines, GLint loc_scale, float lines,
                          int src_h, int dst_h) {
    if (loc_on < 0) return;
    if (!s_scanline_on || lines <= 0.0f || src_h <= 0 || dst_h <= 0) {
        p_glUniform1i(loc_on, 0);
        return;
    }
    p_glUniform1i(loc_on, 1);
    uniform1f(loc_strength, s_scanline_strength);
    uniform1f(loc_lines, lines);
    // The shader fades the effect in between scales 1 and 2: 240 lines shown on 480 get the full
    // strength, on 360 half of it, and on 240 or fewer none, where there is no room for a dark
    // gap.
    uniform1f(loc_scale, static_cast<float>(dst_h) / static_cast<float>(src_h));
}

// The source rectangle and tw, th are in unscaled units, with scale texels to each unit. A
// non-zero vram_layout means that row 0 is the top of the picture, and also turns on 5-bit
// expansion and allows scanlines.
void present_target_quad(GLuint tex, float tw, float th, int sx, int sy, int sw, int sh, int linear, int vx,
                         int vy, int vw, int vh, int vram_layout, int apply_gamma, int scale) {
    const float s = static_cast<float>(scale);
    // Averages when more than 1.25 texels fall on a window pixel along either axis, where plain
    // sampling would skip texels. At scale 4, a width of 320 is 1280 texels: shown 960 wide that
    // is 1.33 per pixel, so it averages; shown 1280 wide it is 1 and does not.
    const bool area = scale > 1 && vw > 0 && vh > 0 && sw > 0 && sh > 0 &&
                      (s * sw / static_cast<float>(vw) > 1.25f || s * sh / static_cast<float>(vh) > 1.25f);
    p_glBindFramebuffer(GL_FRAMEBUFFER, 0);
    glViewport(vx, vy, vw, vh);
    p_glActiveTexture(GL_TEXTURE0);
    glBindTexture(GL_TEXTURE_2D, tex);
    // Averaging needs linear taps even if the caller asked for nearest, since each tap stands for
    // up to two texels per axis. The filter belongs to the texture and stays set on it after the
    // draw.
    set_filter(linear || area ? GL_LINEAR : GL_NEAREST);
    p_glUseProgram(s_present_prog);
    uniform1i(s_present_uTex, 0);
    uniform1f(s_present_uGamma, apply_gamma ? s_present_gamma : 1.0f);
    uniform1i(s_present_uChroma, 0);
    uniform1i(s_present_uExpand5, vram_layout);
    uniform1i(s_present_uLinear, linear || area ? 1 : 0);
    if (area) {
        uniform1i(s_present_uSharp, 3);
        uniform2f(s_present_uTexSize, s * tw, s * th);
        // Window pixels per texel, below 1 when shrinking. The shader inverts it: 1280 texels on
        // 320 pixels give 0.25, a footprint of 4 texels and two taps per axis.
        uniform2f(s_present_uSharpScale, vw / (s * sw), vh / (s * sh));
    } else {
        uniform1i(s_present_uSharp, 0);
    }
    if (vram_layout) {
        // Passing the full texture height as the line count gives one beam per unscaled row at any
        // output scale, because v times th counts rows from the top of the texture.
        present_set_scanline(s_present_uScanline, s_present_uScanStrength, s_present_uScanLines,
                             s_present_uScanScale, th, sh, vh);
    } else {
        uniform1i(s_present_uScanline, 0);
    }
    // The rectangle's edges on the viewport's edges, so each window pixel
    // shows the texel under it; samples stay half a texel inside.
    const float h = scale <= 1 ? 0.5f : 0.5f / s;
    // A rectangle 320 wide at x 0 of a 1024-wide texture spans u 0 to 0.3125. The inset h is in
    // unscaled units too: at scale 4 it is 0.125, half of one real texel.
    const float u0 = sx / tw, u1 = (sx + sw) / tw;
    const float v_low = sy / th, v_high = (sy + sh) / th;
    // The first v goes to the top of the viewport. That is the low row when rows run from the top,
    // and the high one for a surface stored bottom-up as GL renders it.
    if (vram_layout) {
        present_set_uv_rect(u0, v_low, u1, v_high, h / tw, h / th);
    } else {
        present_set_uv_rect(u0, v_high, u1, v_low, h / tw, h / th);
    }
    present_draw_and_unbind();
}

void present_set_uv_rect(float u0, float v0, float u1, float v1, float inset_u, float inset_v) {
    uniform4f(s_present_uUvRect, u0, v0, u1, v1);
    // v0 may be larger than v1 for a flipped picture, so the edges are sorted before the inset.
    // Without that, the inset would push the samples outside the rectangle and let neighbouring
    // texels bleed in.
    uniform4f(s_present_uClampRect, std::min(u0, u1) + inset_u, std::min(v0, v1) + inset_v,
              std::max(u0, u1) - inset_u, std::max(v0, v1) - inset_v);
}

// Covers the whole window with blending off, so the game picture has to be drawn after it.
void present_bezel(int w, int h) {
    p_glBindFramebuffer(GL_FRAMEBUFFER, 0);
    glDisable(GL_SCISSOR_TEST);
    glDisable(GL_BLEND);
    glViewport(0, 0, w, h);
    p_glActiveTexture(GL_TEXTURE0);
    glBindTexture(GL_TEXTURE_2D, s_bezel_tex);
    plain_program_state();
    present_draw_and_unbind();
}

// x and y count from the window's top-left corner. The pixels are 32-bit values with blue in the
// lowest byte on a little-endian machine, packed row by row.
void gl_draw_osd_image(const uint32_t* p, int iw, int ih, int dw, int dh, int x, int y, int ww, int wh) {
    if (!p || iw <= 0 || ih <= 0 || dw <= 0 || dh <= 0 || ww <= 0 || wh <= 0 || !s_present_prog) return;
    p_glActiveTexture(GL_TEXTURE0);
    if (!s_osd_tex) glGenTextures(1, &s_osd_tex);
    glBindTexture(GL_TEXTURE_2D, s_osd_tex);
    set_filter(GL_NEAREST);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_S, GL_CLAMP_TO_EDGE);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_T, GL_CLAMP_TO_EDGE);
    // Equal sizes update the existing storage; any other size allocates it anew and records the
    // size for the next call.
    if (iw == s_osd_tw && ih == s_osd_th) {
        glTexSubImage2D(GL_TEXTURE_2D, 0, 0, 0, iw, ih, GL_BGRA, GL_UNSIGNED_BYTE, p);
    } else {
        glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA8, iw, ih, 0, GL_BGRA, GL_UNSIGNED_BYTE, p);
        s_osd_tw = iw;
        s_osd_th = ih;
    }
    // Only the right and bottom edges are limited. The uv rectangle stays whole, so an image 200
    // wide at x 1200 of a 1280 window is squeezed into 80 pixels, not cut.
    if (x + dw > ww) dw = ww - x;
    if (y + dh > wh) dh = wh - y;
    if (dw < 1 || dh < 1) return;
    p_glBindFramebuffer(GL_FRAMEBUFFER, 0);
    glDisable(GL_SCISSOR_TEST);
    glDisable(GL_STENCIL_TEST);
    glDisable(GL_DEPTH_TEST);
    // Without blending the image replaces what is under it, and its alpha is written as it is.
    glDisable(GL_BLEND);
    p_glBlendEquationSeparate(GL_FUNC_ADD, GL_FUNC_ADD);
    // GL counts the viewport from the bottom: y 10 with a height of 100 in a 720-line window
    // starts at 610.
    glViewport(x, wh - y - dh, dw, dh);
    plain_program_state();
    uniform1i(s_present_uSharp, 0);
    // Rows arrive top first; the top of the viewport samples row 0.
    present_set_uv_rect(0.0f, 0.0f, 1.0f, 1.0f, 0.0f, 0.0f);
    present_draw_and_unbind();
}

void gl_clear_window(int32_t w, int32_t h) {
    p_glBindFramebuffer(GL_FRAMEBUFFER, 0);
    // glClear obeys the scissor but not the viewport, so a scissor left on would keep part of the
    // old frame. The viewport is set for the draws that follow.
    glDisable(GL_SCISSOR_TEST);
    glViewport(0, 0, w, h);
    glClearColor(0.0f, 0.0f, 0.0f, 1.0f);
    glClear(GL_COLOR_BUFFER_BIT);
}
