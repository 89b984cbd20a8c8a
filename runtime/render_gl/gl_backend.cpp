// The `GL_BACKEND` operations table: state setters that keep the software
// rasteriser in step, the draw operations and who draws them.
#include <cmath>
#include <cstdio>
#include <cstring>

#include "runtime/gpu/software/sw_renderer.h"
#include "runtime/render_gl/gl_api.h"
#include "runtime/render_gl/gl_hiw.h"
#include "runtime/render_gl/gl_flat.h"
#include "runtime/render_gl/gl_glb.h"
#include "runtime/render_gl/gl_neighbours.h"
#include "runtime/render_gl/gl_renderer.h"
#include "runtime/render_gl/gl_pgxp.h"
#include "runtime/render_gl/gl_state.h"
#include "runtime/render_gl/passes/gl_pass.h"
#include "runtime/render_gl/gl_textured.h"
#include "runtime/render_gl/gl_wide_ops.h"

namespace {
// Tags handed to gl_end_batches to tell which state change closed the batch.
enum Site : int32_t { kSiteSkip = 401, kSiteArea = 402, kSiteOffset = 403, kSiteMask = 404, kSiteSettings = 405,
                      kSiteInit = 406 };

// One 8-bit channel as 0 to 1: shift 0, 8 or 16 picks the first, second or third colour byte, so
// 0x80 gives about 0.502.
float ch8(uint32_t c24, int shift) {
    return static_cast<float>((c24 >> shift) & 0xFF) / 255.0f;
}

// -1 stands for opaque, 0 to 3 for the semi-transparency mode. The value goes along with each draw
// call, so it must be read when the primitive is drawn.
int blend_class() {
    return s_semi_en ? s_semi_mode : -1;
}

// The precise positions, depths and perspective weights belong to one triangle. The triangle
// operations call this after drawing, or the next triangle would take over the values of this one.
void clear_extras() {
    s_pc_valid = s_pz_valid = s_pq_valid = s_projected_uv_valid = 0;
}

// Uses the sub-pixel positions set for this triangle when they are valid, else the integer
// corners.
void vertex_xy(const int xs[3], const int ys[3], float fx[3], float fy[3]) {
    for (int i = 0; i < 3; ++i) {
        fx[i] = s_pc_valid ? s_pc_x[i] : static_cast<float>(xs[i]);
        fy[i] = s_pc_valid ? s_pc_y[i] : static_cast<float>(ys[i]);
    }
}

// Every read of VRAM through the table first brings the CPU copy up to date.
void before_read() {
    if (!s_raster_ok) return;
    depth24_upload_policy();
    // The flag is tested again after the policy call, so the CPU copy is refreshed only if GL
    // drawing still holds.
    if (s_raster_ok) ensure_cpu();
}

// Splits the rectangle along the diagonal from top right to bottom left. For x 10 and w 4 the
// corners lie at 10 and 14, which covers pixels 10 to 13. The nine colour values are the same
// modulation colour repeated for three vertices, and both halves share the texel limits in lim.
void textured_rect_triangles(int x, int y, int w, int h, int u0, int v0, int u1, int v1, uint16_t clut_x,
                             uint16_t clut_y, uint16_t texpage, const int32_t lim[4]) {
    const float colours[9] = {s_mod_r / 255.0f, s_mod_g / 255.0f, s_mod_b / 255.0f, s_mod_r / 255.0f,
                              s_mod_g / 255.0f, s_mod_b / 255.0f, s_mod_r / 255.0f, s_mod_g / 255.0f,
                              s_mod_b / 255.0f};
    const float fx0 = float(x), fy0 = float(y), fx1 = float(x + w), fy1 = float(y + h);
    const float ax[3] = {fx0, fx1, fx0}, ay[3] = {fy0, fy0, fy1};
    const int au[3] = {u0, u1, u0}, av[3] = {v0, v0, v1};
    const float bx[3] = {fx1, fx0, fx1}, by[3] = {fy0, fy1, fy1};
    const int bu[3] = {u1, u0, u1}, bv[3] = {v0, v1, v1};
    // Texels of a backwards axis step toward its start texel, as the
    // software rasteriser's truncating steps do.
    s_rect_uv_bias[0] = u1 < u0 ? 0.998f : 0.0f;
    s_rect_uv_bias[1] = v1 < v0 ? 0.998f : 0.0f;
    // Marks both halves as parts of a rectangle; it is cleared again below so that later triangles
    // are not taken for one.
    s_prim_rect = 1;
    gpu_textured_triangle(ax, ay, au, av, colours, texpage, clut_x, clut_y, s_mod_raw, blend_class(), lim);
    gpu_textured_triangle(bx, by, bu, bv, colours, texpage, clut_x, clut_y, s_mod_raw, blend_class(), lim);
    s_prim_rect = 0;
}
// A one-pixel strip half: corner A with an axis-aligned edge of length 1 to
// U and an edge along the other axis to L.
bool find_sliver(const float x[3], const float y[3], int* a, int* u, int* l) {
    // Tries each corner as A with its two neighbours in both orders. For (10,20), (11,20), (10,60)
    // the first try already fits: the edge to the second point is 1 across and 0 down, the edge to
    // the third 0 across and 40 down, so A, U and L are 0, 1 and 2. The comparisons are exact, so
    // a strip 1.01 wide does not match.
    for (int i = 0; i < 3; ++i) {
        for (int k = 1; k <= 2; ++k) {
            const int j = (i + k) % 3, m = (i + 3 - k) % 3;
            const float ux = x[j] - x[i], uy = y[j] - y[i], lx = x[m] - x[i], ly = y[m] - y[i];
            const bool across_x = uy == 0.0f && std::fabs(ux) == 1.0f && lx == 0.0f && ly != 0.0f;
            const bool across_y = ux == 0.0f && std::fabs(uy) == 1.0f && ly == 0.0f && lx != 0.0f;
            if (across_x || across_y) {
                *a = i;
                *u = j;
                *l = m;
                return true;
            }
        }
    }
    // The three outputs are left unwritten here, so they may be read only after a true result.
    return false;
}

// Above scale 1 a strip drawn as two thin triangles would show a diagonal
// gap: the half is widened to the whole strip, its texture varying only
// along the strip's length.
void admit_textured(const float x[3], const float y[3], const int us[3], const int vs[3], const float colours[9],
                    uint16_t texpage, uint16_t clut_x, uint16_t clut_y, int raw) {
    int a, u, l;
    // At scale 1, or when the triangle is no sliver, it is drawn unchanged. The scale test comes
    // first and skips the search; past this branch a, u and l are set.
    if (s_out_scale <= 1 || !find_sliver(x, y, &a, &u, &l)) {
        gpu_textured_triangle(x, y, us, vs, colours, texpage, clut_x, clut_y, raw, blend_class(), nullptr);
        return;
    }
    int u1[3] = {us[0], us[1], us[2]}, v1[3] = {vs[0], vs[1], vs[2]};
    float c1[9];
    std::memcpy(c1, colours, sizeof(c1));
    // U takes the texel and colour of A, so nothing varies across the one-pixel width and only the
    // edge from A to L carries a gradient.
    u1[u] = us[a];
    v1[u] = vs[a];
    std::memcpy(c1 + u * 3, colours + a * 3, sizeof(float) * 3);
    gpu_textured_triangle(x, y, u1, v1, c1, texpage, clut_x, clut_y, raw, blend_class(), nullptr);
    // The second triangle closes the strip with the corner U + L - A: for A (10,20), U (11,20) and
    // L (10,60) that is (11,60). Its end at U has the texel and colour of A, and its other two
    // corners those of L, matching the first half along the shared edge.
    const float x2[3] = {x[u], x[l], x[u] + x[l] - x[a]}, y2[3] = {y[u], y[l], y[u] + y[l] - y[a]};
    const int u2[3] = {us[a], us[l], us[l]}, v2[3] = {vs[a], vs[l], vs[l]};
    float c2[9];
    std::memcpy(c2, colours + a * 3, sizeof(float) * 3);
    std::memcpy(c2 + 3, colours + l * 3, sizeof(float) * 3);
    std::memcpy(c2 + 6, colours + l * 3, sizeof(float) * 3);
    gpu_textured_triangle(x2, y2, u2, v2, c2, texpage, clut_x, clut_y, raw, blend_class(), nullptr);
}
}  // namespace

// The CPU copy is the machine's VRAM: the software rasteriser draws every
// primitive the guest sends into it, as the software renderer would, whatever
// the GPU copy draws for the picture, so VRAM reads, states and digests are
// the same under every renderer. Only the host's own drawing (a render pass,
// a generated frame) stays on the GPU.
bool gl_software_draws(void) {
    // Without GL drawing, or while s_depth24_skip_up is set, the software rasteriser draws even
    // inside a pass or a generated frame.
    if (!s_raster_ok || s_depth24_skip_up) return true;
    return !s_pass_active && !s_fg_drawing;
}

// The old setting is read before the body forces 1, and the destructor puts that value back, so
// nested scopes unwind correctly. When s_hd_native_authority is 0 at entry, neither end touches
// the setting.
GlFaithfulScope::GlFaithfulScope() : saved(sw_faithful_authority()), forced(s_hd_native_authority != 0) {
    if (forced) sw_set_faithful_authority(1);
}
GlFaithfulScope::~GlFaithfulScope() {
    if (forced) sw_set_faithful_authority(saved);
}

namespace {
// Runs the software rasteriser's draw as the function returns, after the GPU
// queued its own: the GPU's draw first uploads what the CPU copy held before
// the primitive, which must not include it.
template <typename Draw>
struct SoftwareAfter {
    // The draw runs from the destructor, so this object has to be built straight into the caller's
    // variable: a copy destroyed on its own would draw the primitive a second time.
    Draw draw;
    bool on;
    ~SoftwareAfter() {
        if (on) draw();
    }
};
template <typename Draw>
SoftwareAfter<Draw> software_after(bool on, Draw draw) {
    return SoftwareAfter<Draw>{draw, on};
}
}  // namespace

// Goes first in a void draw operation. The local object lives until that function returns, and the
// lambda copies the arguments, so the software draw happens on each way out, including the early
// return without GL drawing. The text ends in a bare return, which the semicolon after the macro
// call completes. Whether software draws is decided after the policy call and before the GPU part
// starts.
#define GL_WHO_DRAWS(sw_call)                                       \
    if (s_raster_ok) depth24_upload_policy();                       \
    const auto software = software_after(gl_software_draws(), [=] { \
        GlFaithfulScope scope;                                      \
        sw_call;                                                    \
    });                                                             \
    if (!s_raster_ok) return

extern "C" {

// The software rasteriser starts its draw state afresh at init; the mirrors
// here do too, or a texture window of the previous session would stay.
int glb_init(uint16_t* vram) {
    // Batches queued under the old state are closed before any of it is reset. The drawing area
    // then spans the full 1024 x 512 VRAM, and modulation starts at 128, which leaves a PS1
    // texel's brightness unchanged.
    gl_end_batches(kSiteInit);
    s_vram = vram;
    s_semi_en = s_semi_mode = s_mask_set = s_mask_check = 0;
    s_tw_mask_x = s_tw_mask_y = s_tw_off_x = s_tw_off_y = 0;
    s_mod_r = s_mod_g = s_mod_b = 128;
    s_mod_raw = s_dither_bit = 0;
    s_area_x1 = s_area_y1 = 0;
    s_area_x2 = 1023;
    s_area_y2 = 511;
    s_off_x = s_off_y = 0;
    s_prim_rect = s_prim_shaded = 0;
    clear_extras();
    glb_set_skip_field(-1);
    gl_wide_reset();
    return sw_renderer_init(vram);
}

int glb_set_scale(int n) {
    // Only the request is stored, held to 1 to 32; glb_scale reports the output scale, which is a
    // separate value. The software rasteriser stays at scale 1, as its picture is the native VRAM,
    // and the result is its answer.
    s_req_scale = n < 1 ? 1 : (n > 32 ? 32 : n);
    return sw_renderer_set_scale(1);
}

int glb_scale(void) {
    return s_out_scale;
}

int glb_set_texture_filter(int mode) {
    s_tex_filter = mode >= 0 && mode <= 3 ? mode : 0;
    return sw_set_texture_filter(mode != 0);
}

int glb_texture_filter(void) {
    return s_tex_filter;
}

void glb_set_semi_transparency(int enabled, int mode) {
    s_semi_en = enabled;
    // No batch is closed here, since blend_class passes the current mode with each primitive.
    s_semi_mode = mode & 3;
    sw_set_semi_transparency(enabled, mode);
}

void glb_set_mask_bits(int set, int check) {
    // Only a change of the check bit closes batches; a repeated value or a new set bit does not.
    // When checking is switched on, waiting CPU uploads are flushed before the mask stencils are
    // rebuilt, because a stencil built earlier would lack the mask bits of those pixels.
    if ((check != 0) != (s_mask_check != 0)) {
        gl_end_batches(kSiteMask);
        if (check && s_raster_ok) {
            if (s_up_nrects > 0) flush_cpu_upload();
            if (!s_stencil_valid && s_raster_ok) rebuild_mask_stencils();
        }
    }
    s_mask_check = check != 0;
    s_mask_set = set != 0;
    sw_set_mask_bits(set, check);
}

void glb_set_texture_window(uint32_t word) {
    // Four 5-bit fields from the lowest bit up: mask x, mask y, offset x, offset y. The word 0x823
    // gives mask x 3, mask y 1, offset x 2 and offset y 0.
    s_tw_mask_x = word & 31;
    s_tw_mask_y = (word >> 5) & 31;
    s_tw_off_x = (word >> 10) & 31;
    s_tw_off_y = (word >> 15) & 31;
    sw_set_texture_window(word);
}

void glb_set_color_modulation(int r, int g, int b, int raw) {
    s_mod_r = r;
    s_mod_g = g;
    s_mod_b = b;
    s_mod_raw = raw;
    sw_set_color_modulation(r, g, b, raw);
}

int glb_set_precise_triangle(int on, int32_t x0, int32_t y0, int32_t x1, int32_t y1, int32_t x2, int32_t y2) {
    // Positions arrive as 16.16 fixed point, so 98304 becomes 1.5. With on at 0 the old floats
    // stay in place but are not read, as the flag guards them.
    s_pc_valid = on != 0;
    if (on) {
        const int32_t xs[3] = {x0, x1, x2}, ys[3] = {y0, y1, y2};
        for (int i = 0; i < 3; ++i) {
            s_pc_x[i] = static_cast<float>(xs[i]) / 65536.0f;
            s_pc_y[i] = static_cast<float>(ys[i]) / 65536.0f;
        }
    }
    return sw_set_precise_triangle(on, x0, y0, x1, y1, x2, y2);
}

int glb_set_perspective_triangle(int on, float w0, float w1, float w2) {
    s_pq[0] = w0;
    s_pq[1] = w1;
    s_pq[2] = w2;
    // One weight of zero or less switches the correction off for the whole triangle on the GPU
    // side; the software rasteriser gets the caller's values as they came.
    s_pq_valid = on && w0 > 0 && w1 > 0 && w2 > 0;
    return sw_set_perspective_triangle(on, w0, w1, w2);
}

int glb_set_depth_triangle(int on, float z0, float z1, float z2) {
    s_pz[0] = z0;
    s_pz[1] = z1;
    s_pz[2] = z2;
    // All three depths must be positive for any of them to count. The result tells the caller
    // whether they were accepted.
    s_pz_valid = on && z0 > 0 && z1 > 0 && z2 > 0;
    return s_pz_valid;
}

int glb_set_dither(int on) {
    s_dither_bit = on != 0;
    return s_dither_bit;
}

void glb_set_skip_field(int row) {
    // A negative row means no field is skipped; others are reduced to their parity, so 5 becomes
    // 1.
    row = row < 0 ? -1 : (row & 1);
    if (row == s_skip_field) return;
    if (!s_ctx) {
        s_skip_field = row;
        return;
    }
    // Draws already queued must finish with the old row, so batches are ended and drained before
    // the value changes. The uniforms are written only once both programs exist.
    gl_end_batches(kSiteSkip);
    hiw_drain();
    s_skip_field = row;
    if (s_geo_prog && s_tex_prog) skip_field_apply_uniforms();
}

void glb_set_draw_area(int x1, int y1, int x2, int y2) {
    // Queued primitives were clipped to the old area, so they are closed before the new one is
    // stored.
    gl_end_batches(kSiteArea);
    depth_request_clear(1);
    s_area_x1 = x1;
    s_area_y1 = y1;
    s_area_x2 = x2;
    s_area_y2 = y2;
    sw_set_draw_area(x1, y1, x2, y2);
}

void glb_get_draw_area(int* x1, int* y1, int* x2, int* y2) {
    sw_get_draw_area(x1, y1, x2, y2);
}

void glb_set_draw_offset(int x, int y) {
    // The batch is closed first so that primitives queued earlier keep the offset they were sent
    // with.
    gl_end_batches(kSiteOffset);
    s_off_x = x;
    s_off_y = y;
}

void glb_draw_flat_triangle(int x0, int y0, int x1, int y1, int x2, int y2, uint16_t colour) {
    GL_WHO_DRAWS(sw_draw_flat_triangle(x0, y0, x1, y1, x2, y2, colour));
    const int xs[3] = {x0, x1, x2}, ys[3] = {y0, y1, y2};
    float fx[3], fy[3];
    vertex_xy(xs, ys, fx, fy);
    const uint16_t c[3] = {colour, colour, colour};
    gpu_geometry_triangle(fx, fy, c, blend_class());
    clear_extras();
}

void glb_draw_gouraud_triangle(int x0, int y0, uint16_t c0, int x1, int y1, uint16_t c1, int x2, int y2,
                               uint16_t c2) {
    GL_WHO_DRAWS(sw_draw_gouraud_triangle(x0, y0, c0, x1, y1, c1, x2, y2, c2));
    const int xs[3] = {x0, x1, x2}, ys[3] = {y0, y1, y2};
    float fx[3], fy[3];
    vertex_xy(xs, ys, fx, fy);
    const uint16_t c[3] = {c0, c1, c2};
    // The shaded flag is up only during this call, so that flat primitives drawn later do not
    // inherit it.
    s_prim_shaded = 1;
    gpu_geometry_triangle(fx, fy, c, blend_class());
    s_prim_shaded = 0;
    clear_extras();
}

void glb_draw_flat_rect(int x, int y, int w, int h, uint16_t colour) {
    GL_WHO_DRAWS(sw_draw_flat_rect(x, y, w, h, colour));
    // An empty or negative size skips the GPU triangles only; the software draw set up above still
    // receives the call.
    if (w <= 0 || h <= 0) return;
    const uint16_t c[3] = {colour, colour, colour};
    const float ax[3] = {float(x), float(x + w), float(x)}, ay[3] = {float(y), float(y), float(y + h)};
    const float bx[3] = {float(x + w), float(x), float(x + w)}, by[3] = {float(y), float(y + h), float(y + h)};
    gpu_geometry_triangle(ax, ay, c, blend_class());
    gpu_geometry_triangle(bx, by, c, blend_class());
}

void glb_draw_line(int x0, int y0, int x1, int y1, uint16_t colour) {
    GL_WHO_DRAWS(sw_draw_line(x0, y0, x1, y1, colour));
    gpu_geometry_line(x0, y0, colour, x1, y1, colour, blend_class());
}

void glb_draw_shaded_line(int x0, int y0, uint16_t c0, int x1, int y1, uint16_t c1) {
    GL_WHO_DRAWS(sw_draw_shaded_line(x0, y0, c0, x1, y1, c1));
    s_prim_shaded = 1;
    gpu_geometry_line(x0, y0, c0, x1, y1, c1, blend_class());
    s_prim_shaded = 0;
}

void glb_draw_textured_triangle(int x0, int y0, int u0, int v0, int x1, int y1, int u1, int v1, int x2, int y2,
                                int u2, int v2, uint16_t clut_x, uint16_t clut_y, uint16_t texpage) {
    GL_WHO_DRAWS(sw_draw_textured_triangle(x0, y0, u0, v0, x1, y1, u1, v1, x2, y2, u2, v2, clut_x, clut_y,
                                           texpage));
    const int xs[3] = {x0, x1, x2}, ys[3] = {y0, y1, y2}, us[3] = {u0, u1, u2}, vs[3] = {v0, v1, v2};
    float fx[3], fy[3];
    vertex_xy(xs, ys, fx, fy);
    const float colours[9] = {s_mod_r / 255.0f, s_mod_g / 255.0f, s_mod_b / 255.0f, s_mod_r / 255.0f,
                              s_mod_g / 255.0f, s_mod_b / 255.0f, s_mod_r / 255.0f, s_mod_g / 255.0f,
                              s_mod_b / 255.0f};
    admit_textured(fx, fy, us, vs, colours, texpage, clut_x, clut_y, s_mod_raw);
    clear_extras();
}

void glb_draw_shaded_textured_triangle(int x0, int y0, int u0, int v0, uint32_t c0, int x1, int y1, int u1,
                                       int v1, uint32_t c1, int x2, int y2, int u2, int v2, uint32_t c2,
                                       uint16_t clut_x, uint16_t clut_y, uint16_t texpage, int raw) {
    GL_WHO_DRAWS(sw_draw_shaded_textured_triangle(x0, y0, u0, v0, c0, x1, y1, u1, v1, c1, x2, y2, u2, v2, c2,
                                                  clut_x, clut_y, texpage, raw));
    const int xs[3] = {x0, x1, x2}, ys[3] = {y0, y1, y2}, us[3] = {u0, u1, u2}, vs[3] = {v0, v1, v2};
    float fx[3], fy[3];
    vertex_xy(xs, ys, fx, fy);
    // Each vertex brings its own colour here, and raw comes from the argument, not from the stored
    // modulation state.
    const float colours[9] = {ch8(c0, 0), ch8(c0, 8), ch8(c0, 16), ch8(c1, 0), ch8(c1, 8),
                              ch8(c1, 16), ch8(c2, 0), ch8(c2, 8), ch8(c2, 16)};
    admit_textured(fx, fy, us, vs, colours, texpage, clut_x, clut_y, raw);
    clear_extras();
}

void glb_draw_textured_rect(int x, int y, int w, int h, int u, int v, uint16_t clut_x, uint16_t clut_y,
                            uint16_t texpage) {
    GL_WHO_DRAWS(sw_draw_textured_rect(x, y, w, h, u, v, clut_x, clut_y, texpage));
    if (w <= 0 || h <= 0) return;
    int32_t lim[4];
    // lim takes the u bounds at 0 and 2 and the v bounds at 1 and 3. The end coordinate is u + w,
    // so one texel falls on each pixel.
    gl_rect_axis_bounds(u, u + w, &lim[0], &lim[2]);
    gl_rect_axis_bounds(v, v + h, &lim[1], &lim[3]);
    textured_rect_triangles(x, y, w, h, u, v, u + w, v + h, clut_x, clut_y, texpage, lim);
}

void glb_draw_textured_rect_scaled(int x, int y, int w, int h, int u0, int v0, int u1, int v1, uint16_t clut_x,
                                   uint16_t clut_y, uint16_t texpage) {
    GL_WHO_DRAWS(sw_draw_textured_rect_scaled(x, y, w, h, u0, v0, u1, v1, clut_x, clut_y, texpage));
    if (w <= 0 || h <= 0) return;
    int32_t lim[4];
    // The ends are given separately from the size, so the texture can be stretched or run
    // backwards, for instance u0 31 to u1 0.
    gl_rect_axis_bounds(u0, u1, &lim[0], &lim[2]);
    gl_rect_axis_bounds(v0, v1, &lim[1], &lim[3]);
    textured_rect_triangles(x, y, w, h, u0, v0, u1, v1, clut_x, clut_y, texpage, lim);
}

int glb_render_display(uint32_t* dst, int pitch, int x, int y, int w, int h) {
    before_read();
    return sw_render_display(dst, pitch, x, y, w, h);
}

int glb_render_display_hires(uint32_t* dst, int pitch, int x, int y, int w, int h) {
    before_read();
    return sw_render_display_hires(dst, pitch, x, y, w, h);
}

void glb_vram_write(int x, int y, uint16_t value) {
    // Coordinates wrap at the VRAM edges, so x 1030 lands on column 6. A write refused by the pass
    // reaches neither copy; otherwise the CPU copy is written first and the pixel is then noted
    // for upload.
    const int wx = x & 1023, wy = y & 511;
    if (pass_refuse_write("poke", wx, wy, 1, 1)) return;
    if (s_raster_ok) depth24_upload_policy();
    sw_vram_write(x, y, value);
    up_add(wx, wy, wx, wy);
}

uint16_t glb_vram_read(int x, int y) {
    before_read();
    return sw_vram_read(x, y);
}

void glb_vram_transfer_in(int x, int y, int w, int h, const uint16_t* src) {
    if (pass_refuse_write("upload", x, y, w, h)) return;
    if (s_raster_ok) depth24_upload_policy();
    sw_vram_transfer_in(x, y, w, h, src);
    // The CPU copy always takes the data, but a movie transfer is not queued for upload unless it
    // covers the whole VRAM. Such a full one also drops the remembered s_d24_skip_fb, and in both
    // cases the scanout band is marked.
    if (depth24_transfer_is_movie(x, y, w, h)) {
        if (w >= 1024 && h >= 512) {
            up_add_transfer(x, y, w, h);
            s_d24_skip_fb.valid = 0;
        }
        depth24_mark_scanout_band();
    } else {
        up_add_transfer(x, y, w, h);
    }
    // The corners are inclusive: x 0 with w 320 is recorded as 0 to 319.
    coh_record(9, x, y, x + w - 1, y + h - 1);
}

void glb_vram_transfer_out(int x, int y, int w, int h, uint16_t* dst) {
    before_read();
    sw_vram_transfer_out(x, y, w, h, dst);
}

}  // extern "C"
