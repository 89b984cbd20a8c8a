/*
 * Fills OpenXR swapchain images from what GL has already drawn, either the window's native
 * rectangle or one published eye picture. Both copy routes attach the destination texture to a
 * temporary framebuffer and then blit, or draw a full-screen triangle when the colours need
 * converting. The eye route first blends up to two floating surfaces into the published eye
 * picture itself, projected with that eye's pose and field of view. The GL objects are made on
 * first use, kept in file-level variables and dropped by xr_delete_objects. The drawing shares a
 * context with the rest of the renderer, so each route saves the state it changes and puts it
 * back.
 */
#include "runtime/render_gl/passes/gl_xr.h"

#include <cmath>

#include "runtime/frame/vr_bridge.h"
#include "runtime/render_gl/gl_api.h"
#include "runtime/render_gl/gl_present.h"
#include "runtime/render_gl/gl_present_thread.h"
#include "runtime/render_gl/gl_state.h"
#include "runtime/render_gl/passes/gl_stereo.h"

namespace {

// The value of GL_SRGB8_ALPHA8. A swapchain of this format takes display-encoded values as they
// are, while GL_FRAMEBUFFER_SRGB is off; for other formats the colour shader writes linear values.
constexpr int64_t kSrgb8Alpha8 = 0x8C43;

GLuint s_xr_color_prog = 0;
// Scratch copy of the window rectangle; the size beside it tells copy_native_rect when the texture
// must be made anew.
GLuint s_xr_native_tex = 0;
int32_t s_xr_native_w = 0, s_xr_native_h = 0;
GLuint s_xr_surface_program = 0, s_xr_surface_vao = 0, s_xr_surface_vbo = 0;
GLuint s_xr_surface_tex[2] = {};

// One triangle covers the target without a vertex buffer: vertex ids 0, 1, 2 give p = (0,0),
// (2,0), (0,2), so the clip corners are (-1,-1), (3,-1), (-1,3). Since v is mixed by 1 - p.y, the
// rectangle (0,1,1,0) samples v = 0 at the bottom and keeps the picture's orientation, while
// (0,0,1,1) samples v = 1 there and turns it over.
const char* const kXrColorVs = R"(#version 330 core
uniform vec4 u_uv_rect;
out vec2 v_uv;
void main() {
    vec2 p = vec2(float((gl_VertexID << 1) & 2), float(gl_VertexID & 2));
    gl_Position = vec4(p * 2.0 - 1.0, 0.0, 1.0);
    v_uv = vec2(mix(u_uv_rect.x, u_uv_rect.z, p.x), mix(u_uv_rect.y, u_uv_rect.w, 1.0 - p.y));
}
)";
// The gamma step comes first, on encoded values, and the sRGB decode second. With u_gamma 1 and
// u_linear 1 an encoded 0.5 becomes about 0.214; values up to 0.04045 take the straight part, rgb
// / 12.92. Alpha passes through unchanged.
const char* const kXrColorFs = R"(#version 330 core
uniform sampler2D u_tex;
uniform float u_gamma;
uniform int u_linear;
in vec2 v_uv;
out vec4 o_color;
void main() {
    vec4 c = texture(u_tex, v_uv);
    vec3 rgb = c.rgb;
    if (u_gamma != 1.0) rgb = pow(max(rgb, vec3(0.0)), vec3(1.0 / u_gamma));
    if (u_linear != 0)
        rgb = mix(pow((rgb + 0.055) / 1.055, vec3(2.4)), rgb / 12.92, vec3(lessThanEqual(rgb, vec3(0.04045))));
    o_color = vec4(rgb, c.a);
}
)";

// Eye pictures are stored upside down: the clip position's y is negated.
const char* const kXrSurfaceVs = R"(#version 330 core
layout(location = 0) in vec4 a_pos;
layout(location = 1) in vec2 a_uv;
out vec2 v_uv;
void main() {
    gl_Position = vec4(a_pos.x, -a_pos.y, a_pos.z, a_pos.w);
    v_uv = a_uv;
}
)";
const char* const kXrSurfaceFs = R"(#version 330 core
uniform sampler2D u_tex;
in vec2 v_uv;
out vec4 o_color;
void main() {
    o_color = texture(u_tex, v_uv);
}
)";

// A failed build leaves the handle at 0, so the next call tries again.
bool xr_color_program() {
    if (!s_xr_color_prog) s_xr_color_prog = build_program_ex(kXrColorVs, kXrColorFs, 0);
    return s_xr_color_prog != 0;
}

// GL may hold several error flags and glGetError clears one per call, hence the loop.
void drain_errors() {
    while (glGetError() != GL_NO_ERROR) {}
}

void set_enabled(GLenum cap, GLboolean on) {
    if (on) glEnable(cap);
    else glDisable(cap);
}

// The framebuffer bindings and the enables a swapchain copy changes.
struct CopyState {
    GLboolean scissor, srgb;
    GLint read_fb, draw_fb;
};

CopyState copy_save() {
    CopyState s{};
    s.scissor = glIsEnabled(GL_SCISSOR_TEST);
    s.srgb = glIsEnabled(GL_FRAMEBUFFER_SRGB);
    glGetIntegerv(GL_READ_FRAMEBUFFER_BINDING, &s.read_fb);
    glGetIntegerv(GL_DRAW_FRAMEBUFFER_BINDING, &s.draw_fb);
    return s;
}

// The caller's framebuffers are bound again before the temporary one is deleted, because deleting
// a bound framebuffer would set that binding to 0. Clearing the handle marks it as gone for the
// caller.
void copy_restore(const CopyState& s, GLuint* temp_fbo) {
    p_glBindFramebuffer(GL_READ_FRAMEBUFFER, static_cast<GLuint>(s.read_fb));
    p_glBindFramebuffer(GL_DRAW_FRAMEBUFFER, static_cast<GLuint>(s.draw_fb));
    set_enabled(GL_SCISSOR_TEST, s.scissor);
    set_enabled(GL_FRAMEBUFFER_SRGB, s.srgb);
    if (*temp_fbo) p_glDeleteFramebuffers(1, temp_fbo);
    *temp_fbo = 0;
}

// The start of a swapchain copy: the state it changes saved, the bridge's
// status read, a temporary draw framebuffer on the swapchain image, scissor
// off. False, with everything restored, when that framebuffer is not
// complete.
bool copy_begin(CopyState* saved, PsxOpenxrStats* xr, GLuint* temp, uint32_t dst_tex) {
    *saved = copy_save();
    psx_openxr_stats(xr);
    p_glGenFramebuffers(1, temp);
    p_glBindFramebuffer(GL_DRAW_FRAMEBUFFER, *temp);
    p_glFramebufferTexture2D(GL_DRAW_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_TEXTURE_2D, dst_tex, 0);
    if (p_glCheckFramebufferStatus(GL_DRAW_FRAMEBUFFER) != GL_FRAMEBUFFER_COMPLETE) {
        copy_restore(*saved, temp);
        return false;
    }
    // The scissor clips blits as well as draws, so a rectangle left by the caller would cut the
    // copy.
    glDisable(GL_SCISSOR_TEST);
    return true;
}

// Copies the window rectangle r (read framebuffer bound) into
// s_xr_native_tex on unit 0, keeping the caller's unit and binding.
void copy_native_rect(const int32_t r[4]) {
    // The active unit must be read before switching to unit 0, and the binding after it, since
    // GL_TEXTURE_BINDING_2D reports the active unit only.
    GLint unit = 0, bound = 0;
    glGetIntegerv(GL_ACTIVE_TEXTURE, &unit);
    p_glActiveTexture(GL_TEXTURE0);
    glGetIntegerv(GL_TEXTURE_BINDING_2D, &bound);
    // The texture is kept while the rectangle's size stays the same; a move of the rectangle alone
    // needs no new storage.
    if (!s_xr_native_tex || s_xr_native_w != r[2] || s_xr_native_h != r[3]) {
        if (s_xr_native_tex) glDeleteTextures(1, &s_xr_native_tex);
        s_xr_native_tex = gl_make_texture(GL_RGBA8, r[2], r[3], GL_RGBA, GL_UNSIGNED_BYTE);
        s_xr_native_w = r[2];
        s_xr_native_h = r[3];
    }
    glBindTexture(GL_TEXTURE_2D, s_xr_native_tex);
    glCopyTexSubImage2D(GL_TEXTURE_2D, 0, 0, 0, r[0], r[1], r[2], r[3]);
    glBindTexture(GL_TEXTURE_2D, static_cast<GLuint>(bound));
    p_glActiveTexture(static_cast<GLenum>(unit));
}

// --- Floating surfaces -------------------------------------------------

struct Vec3 {
    double x, y, z;
};

Vec3 add(Vec3 a, Vec3 b) {
    return {a.x + b.x, a.y + b.y, a.z + b.z};
}
Vec3 sub(Vec3 a, Vec3 b) {
    return {a.x - b.x, a.y - b.y, a.z - b.z};
}
Vec3 scale(Vec3 a, double s) {
    return {a.x * s, a.y * s, a.z * s};
}
Vec3 cross(Vec3 a, Vec3 b) {
    return {a.y * b.z - a.z * b.y, a.z * b.x - a.x * b.z, a.x * b.y - a.y * b.x};
}
double dot(Vec3 a, Vec3 b) {
    return a.x * b.x + a.y * b.y + a.z * b.z;
}

// Rotates v by the unit quaternion (x, y, z, w); conjugate turns the other
// way.
Vec3 rotate(const float q[4], Vec3 v, bool conjugate) {
    const double s = conjugate ? -1.0 : 1.0;
    const Vec3 u{q[0] * s, q[1] * s, q[2] * s};
    // This is v + w*t + u x t with t = 2(u x v), which avoids building a matrix. For a quarter
    // turn about y, q = (0, 0.7071, 0, 0.7071) and v = (0,0,1): t = (1.414,0,0), w*t = (1,0,0), u
    // x t = (0,0,-1), and the result is (1,0,0).
    const Vec3 t = scale(cross(u, v), 2.0);
    return add(add(v, scale(t, q[3])), cross(u, t));
}

// The quad's axes in the scene (columns of its rotation).
struct Basis {
    Vec3 x, y, z;
};

Basis quaternion_basis(const float q[4]) {
    return {rotate(q, {1, 0, 0}, false), rotate(q, {0, 1, 0}, false), rotate(q, {0, 0, 1}, false)};
}

// A quad at p turned to face target with its horizontal edge level; false
// when the target is closer than 2 cm.
bool facing_basis(Vec3 p, Vec3 target, Basis* out) {
    const Vec3 d = sub(target, p);
    const double n2 = dot(d, d);
    // The limit is compared squared (0.02 * 0.02), which also keeps the division by the length
    // below away from zero.
    if (n2 < 0.0004) return false;
    const Vec3 z = scale(d, 1.0 / std::sqrt(n2));
    // The length of z's horizontal part. The x axis is z turned a quarter in the horizontal plane,
    // so its y is 0 and the edge stays level; for z = (0,0,1) it gives x = (1,0,0) and y =
    // (0,1,0). When the target is almost straight above or below, that direction is undefined and
    // the scene's x axis is used.
    const double level = std::sqrt(z.x * z.x + z.z * z.z);
    Vec3 x{1, 0, 0};
    if (level >= 0.0001) x = {z.z / level, 0, -z.x / level};
    *out = {x, cross(z, x), z};
    return true;
}

// The six vertices (clip x, y, z, w, u, v) of surface s seen from eye;
// false when it is culled.
bool surface_vertices(const PsxOpenxrSurface& s, const PsxOpenxrStats& xr, int32_t eye, float out[6][6]) {
    // The four angles are read as left, right, up, down, in radians.
    const float* fov = xr.eye_fov[eye];
    const double l = std::tan(fov[0]), r = std::tan(fov[1]), u = std::tan(fov[2]), d = std::tan(fov[3]);
    // Guards the divisors r - l and u - d. Written as negated comparisons, the test also rejects
    // NaN, and a field of view of all zeros is culled here.
    if (!(l < r) || !(d < u)) return false;
    const Vec3 pos{s.position[0], s.position[1], s.position[2]};
    Basis b{};
    // Bit 0 makes the surface turn to the viewer and ignores its own orientation. It faces the
    // point midway between the eyes, so both eyes see the same plane; facing each eye separately
    // would give the two pictures different geometry.
    if (s.flag & 1u) {
        const float* a = xr.eye_pose[0];
        const float* c = xr.eye_pose[1];
        const Vec3 mid{(a[0] + c[0]) * 0.5, (a[1] + c[1]) * 0.5, (a[2] + c[2]) * 0.5};
        if (!facing_basis(pos, mid, &b)) return false;
    } else {
        b = quaternion_basis(s.orientation);
    }
    const float* pose = xr.eye_pose[eye];
    // Corners are built relative to the eye's position, so the inverse rotation alone takes them
    // into eye space. A pose holds the position in its first three floats and the quaternion from
    // index 3.
    const Vec3 to_surface = sub(pos, {pose[0], pose[1], pose[2]});
    // Two triangles sharing the diagonal from (0,0) to (1,1). The same numbers serve as texture
    // coordinates, so the first pixel row lies on the edge at -y of the quad.
    static const float kCorners[6][2] = {{0, 0}, {1, 0}, {1, 1}, {0, 0}, {1, 1}, {0, 1}};
    for (int i = 0; i < 6; ++i) {
        const double cu = kCorners[i][0], cv = kCorners[i][1];
        // The position is the quad's centre and the scales are its full width and height: corner 0
        // with scale_x 2 lies at -1.
        const double lx = (cu - 0.5) * s.scale_x, ly = (cv - 0.5) * s.scale_y;
        const Vec3 world = add(add(scale(b.x, lx), scale(b.y, ly)), to_surface);
        const Vec3 e = rotate(pose + 3, world, true);
        // The eye looks along -z. One corner behind the eye or within 2 cm of it drops the whole
        // surface, not just the part that is too near; this also keeps the w written below
        // positive.
        if (e.z >= -0.02) return false;
        // An off-centre perspective projection whose divisor is w = -e.z. With l = -1.2, r = 0.8
        // and a point on the right edge at e.x = 1.6, e.z = -2, x is (3.2 + 0.8) / 2 = 2 and w is
        // 2, which lands on 1, the right border.
        out[i][0] = static_cast<float>((2.0 * e.x + (l + r) * e.z) / (r - l));
        out[i][1] = static_cast<float>((2.0 * e.y + (u + d) * e.z) / (u - d));
        // Depth testing is off while surfaces are drawn, so z carries nothing; 0 lies within -w..w
        // and is not clipped.
        out[i][2] = 0.0f;
        out[i][3] = static_cast<float>(-e.z);
        out[i][4] = static_cast<float>(cu);
        out[i][5] = static_cast<float>(cv);
    }
    return true;
}

// The GL state the surface drawing changes; the enables are turned off.
struct SurfaceState {
    GLint program, vao, array_buffer, unit, tex0, draw_fb, viewport[4];
    GLboolean mask[4];
    GLint blend_src_rgb, blend_dst_rgb, blend_src_alpha, blend_dst_alpha, eq_rgb, eq_alpha;
    GLint unpack_align, unpack_buffer, unpack_row_length, unpack_skip_rows, unpack_skip_pixels;
    // Indexed like kSurfaceCaps, so both arrays must keep the same length and order.
    GLboolean enables[6];
};

const GLenum kSurfaceCaps[6] = {GL_SCISSOR_TEST, GL_FRAMEBUFFER_SRGB, GL_BLEND,
                                GL_DEPTH_TEST,   GL_STENCIL_TEST,     GL_CULL_FACE};

SurfaceState surface_save() {
    SurfaceState s{};
    glGetIntegerv(GL_CURRENT_PROGRAM, &s.program);
    glGetIntegerv(GL_VERTEX_ARRAY_BINDING, &s.vao);
    glGetIntegerv(GL_ARRAY_BUFFER_BINDING, &s.array_buffer);
    glGetIntegerv(GL_ACTIVE_TEXTURE, &s.unit);
    // Unit 0 stays active after the save, and draw_surface relies on that for its texture binds.
    // The caller's unit therefore has to be read before this line.
    p_glActiveTexture(GL_TEXTURE0);
    glGetIntegerv(GL_TEXTURE_BINDING_2D, &s.tex0);
    glGetIntegerv(GL_DRAW_FRAMEBUFFER_BINDING, &s.draw_fb);
    glGetIntegerv(GL_VIEWPORT, s.viewport);
    glGetBooleanv(GL_COLOR_WRITEMASK, s.mask);
    glGetIntegerv(GL_BLEND_SRC_RGB, &s.blend_src_rgb);
    glGetIntegerv(GL_BLEND_DST_RGB, &s.blend_dst_rgb);
    glGetIntegerv(GL_BLEND_SRC_ALPHA, &s.blend_src_alpha);
    glGetIntegerv(GL_BLEND_DST_ALPHA, &s.blend_dst_alpha);
    glGetIntegerv(GL_BLEND_EQUATION_RGB, &s.eq_rgb);
    glGetIntegerv(GL_BLEND_EQUATION_ALPHA, &s.eq_alpha);
    glGetIntegerv(GL_UNPACK_ALIGNMENT, &s.unpack_align);
    glGetIntegerv(GL_PIXEL_UNPACK_BUFFER_BINDING, &s.unpack_buffer);
    glGetIntegerv(GL_UNPACK_ROW_LENGTH, &s.unpack_row_length);
    glGetIntegerv(GL_UNPACK_SKIP_ROWS, &s.unpack_skip_rows);
    glGetIntegerv(GL_UNPACK_SKIP_PIXELS, &s.unpack_skip_pixels);
    for (int i = 0; i < 6; ++i) {
        s.enables[i] = glIsEnabled(kSurfaceCaps[i]);
        glDisable(kSurfaceCaps[i]);
    }
    return s;
}

// Needed after a failed surface_objects too, because surface_save has already turned the enables
// off.
void surface_restore(const SurfaceState& s) {
    p_glUseProgram(static_cast<GLuint>(s.program));
    p_glBindVertexArray(static_cast<GLuint>(s.vao));
    p_glBindBuffer(GL_ARRAY_BUFFER, static_cast<GLuint>(s.array_buffer));
    // The saved texture belongs to unit 0, so it is bound there before the caller's unit becomes
    // active again.
    p_glActiveTexture(GL_TEXTURE0);
    glBindTexture(GL_TEXTURE_2D, static_cast<GLuint>(s.tex0));
    p_glActiveTexture(static_cast<GLenum>(s.unit));
    p_glBindFramebuffer(GL_DRAW_FRAMEBUFFER, static_cast<GLuint>(s.draw_fb));
    glViewport(s.viewport[0], s.viewport[1], s.viewport[2], s.viewport[3]);
    glColorMask(s.mask[0], s.mask[1], s.mask[2], s.mask[3]);
    p_glBlendFuncSeparate(static_cast<GLenum>(s.blend_src_rgb), static_cast<GLenum>(s.blend_dst_rgb),
                          static_cast<GLenum>(s.blend_src_alpha), static_cast<GLenum>(s.blend_dst_alpha));
    p_glBlendEquationSeparate(static_cast<GLenum>(s.eq_rgb), static_cast<GLenum>(s.eq_alpha));
    glPixelStorei(GL_UNPACK_ALIGNMENT, s.unpack_align);
    p_glBindBuffer(GL_PIXEL_UNPACK_BUFFER, static_cast<GLuint>(s.unpack_buffer));
    glPixelStorei(GL_UNPACK_ROW_LENGTH, s.unpack_row_length);
    glPixelStorei(GL_UNPACK_SKIP_ROWS, s.unpack_skip_rows);
    glPixelStorei(GL_UNPACK_SKIP_PIXELS, s.unpack_skip_pixels);
    for (int i = 0; i < 6; ++i) set_enabled(kSurfaceCaps[i], s.enables[i]);
}

// The program, vertex array, buffer and both textures; false when the
// program cannot be built.
bool surface_objects() {
    if (!s_xr_surface_program) s_xr_surface_program = build_program_ex(kXrSurfaceVs, kXrSurfaceFs, 0);
    if (!s_xr_surface_program) return false;
    // The vertex array remembers the buffer bound when each attribute pointer is set, so the
    // buffer must be bound first. Both stay bound afterwards, which is why the caller saves the
    // state beforehand.
    if (!s_xr_surface_vao) {
        p_glGenVertexArrays(1, &s_xr_surface_vao);
        p_glGenBuffers(1, &s_xr_surface_vbo);
        p_glBindVertexArray(s_xr_surface_vao);
        p_glBindBuffer(GL_ARRAY_BUFFER, s_xr_surface_vbo);
        p_glEnableVertexAttribArray(0);
        // A vertex is six floats, 24 bytes: four for the clip position, then u and v at byte 16,
        // matching a row of surface_vertices.
        p_glVertexAttribPointer(0, 4, GL_FLOAT, GL_FALSE, 24, nullptr);
        p_glEnableVertexAttribArray(1);
        p_glVertexAttribPointer(1, 2, GL_FLOAT, GL_FALSE, 24, reinterpret_cast<const void*>(16));
    }
    if (!s_xr_surface_tex[0]) glGenTextures(2, s_xr_surface_tex);
    return true;
}

void draw_surface(const PsxOpenxrSurface& s, const float vertices[6][6]) {
    // Expects the state set up by openxr_surface_draw: program, vertex array, buffer and unpack
    // settings. Masking the index keeps it within the two textures; the upload directly precedes
    // the draw, so nothing depends on what the texture held before.
    glBindTexture(GL_TEXTURE_2D, s_xr_surface_tex[s.index & 1u]);
    // The storage is specified anew on each draw, so a surface may change its size between calls.
    // The pixels are read as tightly packed RGBA bytes, width * height * 4 of them.
    glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA8, static_cast<GLsizei>(s.width), static_cast<GLsizei>(s.height), 0,
                 GL_RGBA, GL_UNSIGNED_BYTE, s.pixels);
    // The default minifying filter expects mipmaps, and without them the texture would be
    // incomplete. Clamping stops linear filtering from mixing in the opposite edge.
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_LINEAR);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_LINEAR);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_S, GL_CLAMP_TO_EDGE);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_T, GL_CLAMP_TO_EDGE);
    p_glBufferData(GL_ARRAY_BUFFER, sizeof(float) * 36, vertices, GL_STREAM_DRAW);
    glDrawArrays(GL_TRIANGLES, 0, 6);
}

}  // namespace

// The caller must have built the colour program, have s_empty_vao ready and bind the target
// framebuffer. Scissor and GL_FRAMEBUFFER_SRGB are left as they are, so the copy routes turn them
// off first. The other state changed here is restored before the return, which is always 1.
int32_t openxr_color_draw(uint32_t src_tex, int32_t w, int32_t h, int32_t flip, float gamma, int32_t linear) {
    GLint program = 0, vao = 0, viewport[4] = {}, unit = 0, tex0 = 0, min_filter = 0, mag_filter = 0;
    GLboolean mask[4] = {};
    glGetIntegerv(GL_CURRENT_PROGRAM, &program);
    glGetIntegerv(GL_VERTEX_ARRAY_BINDING, &vao);
    glGetIntegerv(GL_VIEWPORT, viewport);
    glGetIntegerv(GL_ACTIVE_TEXTURE, &unit);
    glGetBooleanv(GL_COLOR_WRITEMASK, mask);
    const GLboolean blend = glIsEnabled(GL_BLEND), depth = glIsEnabled(GL_DEPTH_TEST),
                    stencil = glIsEnabled(GL_STENCIL_TEST), cull = glIsEnabled(GL_CULL_FACE);
    p_glActiveTexture(GL_TEXTURE0);
    glGetIntegerv(GL_TEXTURE_BINDING_2D, &tex0);
    glBindTexture(GL_TEXTURE_2D, src_tex);
    // Filters belong to the texture object and not to the unit, so without saving them the change
    // would stay with other users of src_tex.
    glGetTexParameteriv(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, &min_filter);
    glGetTexParameteriv(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, &mag_filter);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_LINEAR);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_LINEAR);
    glDisable(GL_BLEND);
    glDisable(GL_DEPTH_TEST);
    glDisable(GL_STENCIL_TEST);
    glDisable(GL_CULL_FACE);
    glColorMask(GL_TRUE, GL_TRUE, GL_TRUE, GL_TRUE);
    glViewport(0, 0, w, h);
    p_glUseProgram(s_xr_color_prog);
    p_glUniform1i(p_glGetUniformLocation(s_xr_color_prog, "u_tex"), 0);
    p_glUniform1i(p_glGetUniformLocation(s_xr_color_prog, "u_linear"), linear);
    p_glUniform1f(p_glGetUniformLocation(s_xr_color_prog, "u_gamma"), gamma);
    const GLint rect = p_glGetUniformLocation(s_xr_color_prog, "u_uv_rect");
    // With flip, the bottom of the target samples the top of the source; otherwise the rows keep
    // their order.
    if (flip) p_glUniform4f(rect, 0.0f, 0.0f, 1.0f, 1.0f);
    else p_glUniform4f(rect, 0.0f, 1.0f, 1.0f, 0.0f);
    p_glBindVertexArray(s_empty_vao);
    glDrawArrays(GL_TRIANGLES, 0, 3);
    // Must come while src_tex is still bound, before the caller's texture goes back on the unit.
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, min_filter);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, mag_filter);
    glBindTexture(GL_TEXTURE_2D, static_cast<GLuint>(tex0));
    p_glActiveTexture(static_cast<GLenum>(unit));
    p_glBindVertexArray(static_cast<GLuint>(vao));
    p_glUseProgram(static_cast<GLuint>(program));
    glViewport(viewport[0], viewport[1], viewport[2], viewport[3]);
    glColorMask(mask[0], mask[1], mask[2], mask[3]);
    set_enabled(GL_BLEND, blend);
    set_enabled(GL_DEPTH_TEST, depth);
    set_enabled(GL_STENCIL_TEST, stencil);
    set_enabled(GL_CULL_FACE, cull);
    return 1;
}

// Scales the native rectangle of the window to the whole swapchain image. The first argument is
// not used. Returns 1 only when the copy was drawn and GL reported no error.
int openxr_copy_native(int32_t, uint32_t dst_tex, int32_t w, int32_t h) {
    if (!s_ctx) return 0;
    CopyState saved{};
    PsxOpenxrStats xr;
    GLuint temp = 0;
    if (!copy_begin(&saved, &xr, &temp, dst_tex)) return 0;
    // Framebuffer 0 is the present thread's current slot while it runs.
    p_glBindFramebuffer(GL_READ_FRAMEBUFFER, 0);
    // The read buffer is state of the bound framebuffer, so it is saved after the bind and must be
    // put back before copy_restore binds another one.
    GLint read_buffer = GL_BACK;
    glGetIntegerv(GL_READ_BUFFER, &read_buffer);
    // A slot of the present thread is a framebuffer object and is read through its colour
    // attachment; GL_BACK names a buffer of the real window only.
    glReadBuffer(s_pt_on ? GL_COLOR_ATTACHMENT0 : GL_BACK);
    glDisable(GL_FRAMEBUFFER_SRGB);
    // Errors left by earlier calls are cleared so that the check after the copy sees only its own.
    drain_errors();
    const int32_t* r = s_native_surface_rect;
    bool drawn = true;
    // A blit can scale but cannot decode sRGB. For other formats the rectangle therefore goes
    // through a texture and the shader, with gamma 1 and the linear output on.
    if (xr.swapchain_format == kSrgb8Alpha8) {
        p_glBlitFramebuffer(r[0], r[1], r[0] + r[2], r[1] + r[3], 0, 0, w, h, GL_COLOR_BUFFER_BIT, GL_LINEAR);
    } else {
        copy_native_rect(r);
        drawn = xr_color_program() && s_empty_vao;
        if (drawn) openxr_color_draw(s_xr_native_tex, w, h, 0, 1.0f, 1);
    }
    // Submits the queued copy before the caller goes on with the swapchain image.
    glFlush();
    const bool clean = glGetError() == GL_NO_ERROR;
    drain_errors();
    glReadBuffer(static_cast<GLenum>(read_buffer));
    copy_restore(saved, &temp);
    return drawn && clean ? 1 : 0;
}

// Copies a published eye picture, turned upright, into a swapchain image. Returns 0 for an eye
// other than 0 or 1, without a context, or when the surfaces, the framebuffer or the colour
// program cannot be set up.
int openxr_copy_eye(int32_t eye, uint32_t dst_tex, int32_t w, int32_t h) {
    if (eye < 0 || eye > 1 || !s_ctx) return 0;
    // Surfaces are blended into the eye picture before it is copied, so they pass through the same
    // flip, scaling and gamma as the scene.
    if (!openxr_surface_draw(eye)) return 0;
    CopyState saved{};
    PsxOpenxrStats xr;
    GLuint temp = 0;
    if (!copy_begin(&saved, &xr, &temp, dst_tex)) return 0;
    glDisable(GL_FRAMEBUFFER_SRGB);
    const StereoEyeImage e = stereo_published_eye(eye);
    p_glBindFramebuffer(GL_READ_FRAMEBUFFER, e.fbo);
    const bool srgb = xr.swapchain_format == kSrgb8Alpha8;
    int ok = 0;
    // The plain blit serves only when no colour change is needed: an sRGB target and a gamma of
    // exactly 1. Any other case takes the shader, which applies the gamma and decodes to linear
    // only for a target that is not sRGB.
    if (srgb && s_present_gamma == 1.0f) {
        // The source rectangle runs from e.h down to 0, which turns the stored picture over during
        // the blit.
        p_glBlitFramebuffer(0, e.h, e.w, 0, 0, 0, w, h, GL_COLOR_BUFFER_BIT, GL_LINEAR);
        ok = 1;
    } else if (xr_color_program() && s_empty_vao) {
        ok = openxr_color_draw(e.tex, w, h, 1, s_present_gamma, srgb ? 0 : 1);
    }
    glFlush();
    copy_restore(saved, &temp);
    return ok;
}

// Returns 1 when there is nothing to draw as well, so that openxr_copy_eye goes on; 0 means only
// that the surface program could not be built. With no surface set it returns before touching GL
// state.
int32_t openxr_surface_draw(int32_t eye) {
    PsxOpenxrSurface surfaces[2]{};
    bool have[2];
    for (int32_t i = 0; i < 2; ++i) have[i] = psx_openxr_surface_get(i, &surfaces[i]) == 1;
    if (!have[0] && !have[1]) return 1;
    PsxOpenxrStats xr;
    psx_openxr_stats(&xr);
    // Without a published eye picture there is nothing to draw into (the
    // window must not be drawn over).
    const StereoEyeImage e = eye >= 0 && eye <= 1 ? stereo_published_eye(eye) : StereoEyeImage{};
    if (!s_ctx || !e.fbo) return 1;
    const SurfaceState saved = surface_save();
    if (!surface_objects()) {
        surface_restore(saved);
        return 0;
    }
    p_glBindFramebuffer(GL_DRAW_FRAMEBUFFER, e.fbo);
    glViewport(0, 0, e.w, e.h);
    glColorMask(GL_TRUE, GL_TRUE, GL_TRUE, GL_TRUE);
    glEnable(GL_BLEND);
    // Colour uses straight alpha, while the alpha channel has its own source factor of 1 so that
    // an opaque picture stays opaque: a source alpha of 0.5 over 1 gives 0.5 + 0.5 = 1, where
    // GL_SRC_ALPHA would give 0.75.
    p_glBlendFuncSeparate(GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA, GL_ONE, GL_ONE_MINUS_SRC_ALPHA);
    p_glBlendEquationSeparate(GL_FUNC_ADD, GL_FUNC_ADD);
    p_glUseProgram(s_xr_surface_program);
    p_glUniform1i(p_glGetUniformLocation(s_xr_surface_program, "u_tex"), 0);
    p_glBindVertexArray(s_xr_surface_vao);
    p_glBindBuffer(GL_ARRAY_BUFFER, s_xr_surface_vbo);
    // With an unpack buffer bound, GL would take the pixel pointer as an offset into that buffer.
    // The settings after it describe rows without padding or skipped parts.
    p_glBindBuffer(GL_PIXEL_UNPACK_BUFFER, 0);
    glPixelStorei(GL_UNPACK_ALIGNMENT, 1);
    glPixelStorei(GL_UNPACK_ROW_LENGTH, 0);
    glPixelStorei(GL_UNPACK_SKIP_ROWS, 0);
    glPixelStorei(GL_UNPACK_SKIP_PIXELS, 0);
    // Surface 1 is drawn after surface 0 and so blends over it whatever their distances, as there
    // is no depth test. A culled surface or one without pixels is skipped without affecting the
    // other.
    for (int32_t i = 0; i < 2; ++i) {
        float vertices[6][6];
        if (have[i] && surfaces[i].pixels && surface_vertices(surfaces[i], xr, eye, vertices))
            draw_surface(surfaces[i], vertices);
    }
    surface_restore(saved);
    return 1;
}

// Without a context the names are only forgotten, so this has to run before s_ctx is cleared for
// the objects to be deleted.
void xr_delete_objects(void) {
    if (s_ctx) {
        if (s_xr_color_prog && p_glDeleteProgram) p_glDeleteProgram(s_xr_color_prog);
        if (s_xr_surface_program && p_glDeleteProgram) p_glDeleteProgram(s_xr_surface_program);
        if (s_xr_native_tex) glDeleteTextures(1, &s_xr_native_tex);
        if (s_xr_surface_tex[0]) glDeleteTextures(2, s_xr_surface_tex);
        if (s_xr_surface_vbo) p_glDeleteBuffers(1, &s_xr_surface_vbo);
        if (s_xr_surface_vao) p_glDeleteVertexArrays(1, &s_xr_surface_vao);
    }
    // Zeroed handles let the on-demand builders start afresh with a later context; a stale name
    // would be taken for a live object.
    s_xr_color_prog = s_xr_surface_program = s_xr_native_tex = 0;
    s_xr_native_w = s_xr_native_h = 0;
    s_xr_surface_tex[0] = s_xr_surface_tex[1] = 0;
    s_xr_surface_vao = s_xr_surface_vbo = 0;
}
