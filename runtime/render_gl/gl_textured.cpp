/*
 * Collects textured triangles in one vertex array and draws them in batches. gpu_textured_triangle
 * first settles the work a triangle may sample from, then asks break_reason whether the pending
 * batch can take it, flushes if not, and appends three vertices. State common to the batch sits in
 * the s_tb_ variables and is set by its first triangle, while page, palette and limits travel in
 * each vertex. flush_tex_batch_impl uploads the array, draws it through tex_draw_passes and passes
 * the same vertices on to the tile queue or the wide mirror. It reads s_mask_check at that moment,
 * so a flush must come before that setting changes.
 */
#include "runtime/render_gl/gl_textured.h"

#include <cmath>
#include <cstring>

#include "runtime/gpu/software/sw_renderer.h"
#include "runtime/render_gl/gl_api.h"
#include "runtime/render_gl/gl_flat.h"
#include "runtime/render_gl/gl_hd_cache.h"
#include "runtime/render_gl/gl_hiw.h"
#include "runtime/render_gl/gl_neighbours.h"
#include "runtime/render_gl/gl_pgxp.h"
#include "runtime/render_gl/gl_postfx.h"
#include "runtime/render_gl/gl_renderer.h"
#include "runtime/render_gl/gl_state.h"
#include "runtime/render_gl/gl_wide.h"

namespace {
// Floats in one vertex. It has to equal the number of values in the vals array of
// gpu_textured_triangle, and it is also the stride of the upload and of the queued copy, so the
// attribute layout of s_tex_vao must change with it.
constexpr int kFloats = 27;

// Room for 8190 vertices, which is a multiple of three, so a full batch ends on a whole triangle
// (2730 of them).
float s_tb[kGlTexMax * kFloats];
// These describe the pending batch and have no meaning while s_tb_n is 0. A flush leaves them in
// place, because the draw passes still read them after the count is cleared.
int32_t s_tb_semi = -2, s_tb_mask = 0, s_tb_filter = 0, s_tb_twin = 0, s_tb_must_break = 0, s_tb_gate = 0;
int32_t s_tb_depth = 0;
GLuint s_tb_bank_tex = 0, s_tb_hd_tex = 0;
int32_t s_tb_bank_live_clut = 0;
// Indexed by the result of break_reason, whose values run from 0 to 7.
uint64_t s_batch_reason[8] = {};
uint64_t s_batch_total = 0;

int texpage_depth(uint16_t texpage) {
    // Bits 7 and 8 hold the depth, and the fourth value is treated like the third: 0x180 gives 3
    // and so returns 2.
    const int d = (texpage >> 7) & 3;
    return d == 3 ? 2 : d;
}

// The gradient of one texture axis when it runs along a single screen axis
// (signed by the winding), else 0.
int64_t single_axis_gradient(const int32_t ix[3], const int32_t iy[3], const int t[3], int64_t d) {
    // Both sums are the true gradient multiplied by d, twice the signed area, which avoids a
    // division. With x 0, 8, 0, y 0, 0, 8 and t 8, 0, 8, gx is -64, gy is 0 and d is 64, so the
    // result is -64: the texels run backwards along x.
    const int64_t gx = int64_t{t[0]} * (iy[1] - iy[2]) + int64_t{t[1]} * (iy[2] - iy[0]) + int64_t{t[2]} * (iy[0] - iy[1]);
    const int64_t gy = int64_t{t[0]} * (ix[2] - ix[1]) + int64_t{t[1]} * (ix[0] - ix[2]) + int64_t{t[2]} * (ix[1] - ix[0]);
    const int64_t g = gx == 0 ? gy : (gy == 0 ? gx : 0);
    // Reversing the winding flips the sign of the sums and of d alike, so this makes the sign
    // independent of vertex order. The caller uses the sign and not the size.
    return d < 0 ? -g : g;
}

int twin_word() {
    // Each field needs to fit in five bits or it would spill into the next. The 20-bit result is
    // later stored as a float, which holds integers of that size exactly.
    return s_tw_mask_x | (s_tw_mask_y << 5) | (s_tw_off_x << 10) | (s_tw_off_y << 15);
}

// Returns the reason the pending batch cannot take the primitive, or -1.
int break_reason(const GlBatchClass& c, int filter, int twin, int gate, int depth, GLuint hd_tex) {
    // An empty batch accepts anything, as its state is about to be replaced. The order of the
    // tests below decides which counter is raised when several differ.
    if (s_tb_n == 0) return -1;
    if (c.must_break || s_tb_must_break) return 0;
    if (GLuint(s_selected_bank_tex) != s_tb_bank_tex || s_selected_bank_live_clut != s_tb_bank_live_clut ||
        hd_tex != s_tb_hd_tex)
        return 0;
    if (c.cls != s_tb_semi) return 1;
    if (s_mask_set != s_tb_mask) return 2;
    if (s_mask_check && filter != s_tb_filter) return 3;
    if (gate != s_tb_gate) return 4;
    // The window is also carried in each vertex, so a different one may share the batch when mask
    // checking is off and s_twin_batching allows it.
    if (twin != s_tb_twin && !(!s_mask_check && s_twin_batching)) return 5;
    if (depth != s_tb_depth) return 7;
    // Three more vertices must fit: a count of 8187 still passes and fills the array exactly, 8190
    // does not.
    if (s_tb_n > kGlTexMax - 3) return 6;
    return -1;
}

}  // namespace

void tex_draw_passes(int count, int semi_class, int mask_set, int mask_check) {
    const GLint semipass = gl_uniform(s_tex_prog, "u_semipass");
    p_glUniform1i(gl_uniform(s_tex_prog, "u_semimode"), semi_class < 0 ? 0 : semi_class);
    // Dual-source blending does class 4 in one draw: the colour written is the source plus the
    // destination times the second output's alpha. It is not used with mask checking, which falls
    // through to the two passes below.
    if (semi_class == 4 && !mask_check) {
        glEnable(GL_BLEND);
        p_glBlendEquationSeparate(GL_FUNC_ADD, GL_FUNC_ADD);
        // The alpha factors ONE and ZERO store the source alpha unblended, since alpha holds the
        // mask bit that the stencil is rebuilt from.
        p_glBlendFuncSeparate(GL_ONE, GL_SRC1_ALPHA, GL_ONE, GL_ZERO);
        if (mask_set) {
            glEnable(GL_STENCIL_TEST);
            glStencilMask(1);
            glStencilFunc(GL_ALWAYS, 1, 1);
            glStencilOp(GL_KEEP, GL_KEEP, GL_REPLACE);
        } else {
            glDisable(GL_STENCIL_TEST);
            s_stencil_valid = 0;  // STP texels set mask bits the stencil did not record
        }
        p_glUniform1i(semipass, 0);
        gl_draw_arrays(GL_TRIANGLES, 0, count);
        return;
    }
    // The other blended classes need two draws of the same vertices, one with blending off and one
    // with it on; u_semipass tells the shader which texels to keep.
    if (semi_class >= 0) {
        glDisable(GL_BLEND);
        gl_set_mask_write_state(mask_set, mask_check);
        p_glUniform1i(semipass, 1);
        gl_draw_arrays(GL_TRIANGLES, 0, count);
        apply_psx_blend(semi_class);
        glEnable(GL_STENCIL_TEST);
        glStencilMask(1);
        if (mask_check) {
            glStencilFunc(GL_EQUAL, 0, 1);
            // INVERT is used because the reference is 0 for the test, so REPLACE would write 0. A
            // pixel that passes goes from 0 to 1, and a later triangle of the same draw then fails
            // there.
            glStencilOp(GL_KEEP, GL_KEEP, GL_INVERT);
        } else {
            glStencilFunc(GL_ALWAYS, 1, 1);
            glStencilOp(GL_KEEP, GL_KEEP, GL_REPLACE);
        }
        p_glUniform1i(semipass, 2);
        gl_draw_arrays(GL_TRIANGLES, 0, count);
        return;
    }
    glDisable(GL_BLEND);
    gl_set_mask_write_state(mask_set, mask_check);
    p_glUniform1i(semipass, 0);
    gl_draw_arrays(GL_TRIANGLES, 0, count);
    if (mask_check) {
        // The colour is already written, so this second draw only marks the stencil for the texels
        // of pass 2. Marking them while colour was being written would need a different stencil
        // operation per texel.
        glColorMask(GL_FALSE, GL_FALSE, GL_FALSE, GL_FALSE);
        glStencilFunc(GL_EQUAL, 0, 1);
        glStencilOp(GL_KEEP, GL_KEEP, GL_INVERT);
        p_glUniform1i(semipass, 2);
        gl_draw_arrays(GL_TRIANGLES, 0, count);
        glColorMask(GL_TRUE, GL_TRUE, GL_TRUE, GL_TRUE);
    } else if (!mask_set) {
        // The flag stays 0 until rebuild_mask_stencils derives the stencil from colour alpha
        // again.
        s_stencil_valid = 0;
    }
}

namespace {
// Queues the batch (already uploaded from s_tb) for the window tiles and,
// when wide, as a wide entry; true when the queue took the wide drawing.
bool enqueue_batch(int n, GLuint texels, GLuint palette, bool wide) {
    // A null entry means the batch was not queued. Draining then lets the earlier queued work go
    // ahead, and the false result makes the flush do the wide drawing itself.
    HiwCmd* c = hiw_enqueue(1, s_tb, n, kFloats);
    if (!c) {
        hiw_drain();
        return false;
    }
    c->blend = static_cast<int8_t>(s_tb_semi);
    c->mask_set = s_tb_mask ? 1 : 0;
    c->tex_vram = texels;
    c->tex_palette = palette;
    c->tex_hd = s_tb_hd_tex;
    if (wide) hiw_wide_set(c, s_tb_gate);
    return wide;
}

bool hand_off(int n, GLuint texels, GLuint palette, bool wide) {
    // The depth mode is published just for the time of the enqueue and set back to 0 before
    // returning, so later entries do not inherit it.
    s_hq_depth_cur = s_tb_depth;
    const bool hits = hiw_tiles_on() && hiw_area_hits_tile(s_area_x1, s_area_y1, s_area_x2, s_area_y2);
    bool taken = false;
    // A wide batch goes in as a single entry even if it misses the tiles. Otherwise it is queued
    // only when the draw area touches a tile, and the result stays false so that the wide mirror
    // still runs.
    if (wide && glw::s_ws_ablate == 0 && (hiw_tiles_on() || hiw_wide_queue_on()))
        taken = enqueue_batch(n, texels, palette, true);
    else if (hits)
        enqueue_batch(n, texels, palette, false);
    s_hq_depth_cur = 0;
    return taken;
}
}  // namespace

int32_t s_tb_n = 0;
float s_proj_uv[6] = {};
float s_rect_uv_bias[2] = {0.0f, 0.0f};
int32_t s_fb_n = 0;

// Pending triangles are dropped, not drawn; flush first if they are still wanted.
void gl_tex_reset(void) {
    s_tb_n = 0;
    s_tb_semi = -2;
    gl_tex_forget_textures();
}

void gl_tex_forget_textures(void) {
    s_tb_bank_tex = s_tb_hd_tex = 0;
    s_tb_bank_live_clut = 0;
}

void gl_tex_forget_bank(GLuint tex) {
    // GL may hand out a deleted name again, and a new texture with the old name would then seem to
    // match the batch. With the name at 0 a pending batch samples s_raw_tex, so it has to be
    // flushed before this call.
    if (tex && s_tb_bank_tex == tex) {
        s_tb_bank_tex = 0;
        s_tb_bank_live_clut = 0;
    }
}

void gl_tex_forget_hd(void) {
    s_tb_hd_tex = 0;
}

int gl_tex_batch_count(void) {
    return s_tb_n;
}

extern "C" uint64_t gl_renderer_batch_diag(uint64_t reasons[8]) {
    if (reasons) std::memcpy(reasons, s_batch_reason, sizeof(s_batch_reason));
    return s_batch_total;
}

void gl_rect_axis_bounds(int t0, int t1, int32_t* lo, int32_t* hi) {
    // The right edge is exclusive, so 16 to 48 gives 16..47. A mirrored axis excludes its lower
    // end instead, so 47 to 15 also gives 16..47.
    int a = t0, b = t1 - 1;
    if (t1 < t0) {
        a = t1 + 1;
        b = t0;
    }
    // A range crossing a multiple of 256 wraps into two pieces that one pair cannot express, so
    // the whole page is allowed: 250 to 260 gives 0..255.
    if ((a & ~255) != (b & ~255) || b - a >= 255) {
        *lo = 0;
        *hi = 255;
        return;
    }
    *lo = a & 255;
    *hi = b & 255;
}

void gpu_textured_triangle(const float xs[3], const float ys[3], const int us[3], const int vs[3],
                           const float colours[9], uint16_t texpage, uint16_t clut_x, uint16_t clut_y, int raw,
                           int semi, const int32_t* limits) {
    ++s_scene_prims;
    ++s_scene_prims_tex;
    const bool dither = s_dither_mode != 0 && s_dither_bit && !raw && !s_prim_rect;
    int32_t lim[4];
    int u_shift = 0, v_shift = 0;
    if (limits) {
        std::memcpy(lim, limits, sizeof(lim));
    } else {
        // Floor and not a plain cast, which would round negative positions towards zero: -0.5 has
        // to become -1.
        const int32_t ix[3] = {int32_t(std::floor(xs[0])), int32_t(std::floor(xs[1])), int32_t(std::floor(xs[2]))};
        const int32_t iy[3] = {int32_t(std::floor(ys[0])), int32_t(std::floor(ys[1])), int32_t(std::floor(ys[2]))};
        sw_tri_uv_limits(ix, iy, us, vs);
        sw_uv_limits(lim);
        // Affine triangles whose texels run backwards along one screen axis
        // sample one texel further, as the console's rasteriser does.
        const int64_t d = (int64_t{ix[1]} - ix[0]) * (iy[2] - iy[0]) - (int64_t{ix[2]} - ix[0]) * (iy[1] - iy[0]);
        // Triangles with perspective weights and those without area get no shift.
        if (!s_pq_valid && d != 0) {
            u_shift = single_axis_gradient(ix, iy, us, d) < 0 ? 1 : 0;
            v_shift = single_axis_gradient(ix, iy, vs, d) < 0 ? 1 : 0;
        }
    }
    const int depth = texpage_depth(texpage);
    // For example, texpage 0x1A gives page_x 10 * 64 = 640 and page_y 256.
    const int page_x = (texpage & 15) * 64, page_y = (texpage & 16) ? 256 : 0;

    // Flat primitives queued earlier must be drawn first to keep the drawing order, and this
    // triangle may sample what they draw. For the same reason pending uploads and the packed
    // texels are brought up to date before the triangle joins the batch.
    if (s_fb_n > 0) {
        batch_site_count(1, 301);
        flush_flat_batch_impl();
    }
    if (s_up_nrects > 0) flush_cpu_upload();
    if (s_pack_dirty.valid) flush_pack_if_sampling(page_x, page_y, depth, clut_x, clut_y);
    int box[4];
    gl_triangle_box(xs, ys, box);
    gl_mark_primitive(box[0], box[1], box[2], box[3]);

    int hd_mode = 0;
    float hd_src[4] = {0, 0, 0, 0};
    GLuint hd_tex = 0;
    if (s_hd_native_authority && !s_selected_bank_tex) {
        GpuHdTextureImage image{};
        const int bounds[4] = {lim[0], lim[1], lim[2], lim[3]};
        // An acquired image is released on both paths, after the GL texture has been obtained from
        // it. If no texture results, hd_mode stays 0 and the triangle uses its native texels.
        if (gpu_hd_textures_acquire_gl_draw(texpage, clut_x, clut_y, bounds, uint32_t(twin_word()), semi >= 0,
                                            &image)) {
            hd_tex = hd_gl_texture_for(&image);
            if (hd_tex) {
                gpu_hd_textures_note_applied();
                hd_mode = image.mode;
                hd_src[0] = float(image.origin_u);
                hd_src[1] = float(image.origin_v);
                hd_src[2] = float(image.native_w);
                hd_src[3] = float(image.native_h);
            }
            gpu_hd_textures_release_image(&image);
        }
    }

    const GlBatchClass c =
        gl_batch_classify(semi, s_mask_check, mod_texture_bank_batchable(s_selected_bank_tex != 0, s_mask_check, semi));
    // Stable filtering and level of detail are for 3D primitives only.
    const bool is_3d = limits ? s_projected_uv_valid != 0 : (s_pc_valid || s_pq_valid);
    // The value 16 is added as a flag for level of detail. With filter 2 and that setting on, a 3D
    // triangle gets 18 and a 2D one gets 0.
    const int filter = is_3d ? s_tex_filter | (s_tex_lod ? 16 : 0) : (s_tex_filter == 2 ? 0 : s_tex_filter);
    const int twin = twin_word();
    const int depth_mode = pgxp_tri_depth_mode(semi);
    if (depth_mode) depth_before_tri();  // may draw a depth clear of its own
    const int gate = bd_prim_gate(xs, 1);
    const int reason = break_reason(c, filter, twin, gate, depth_mode, hd_tex);
    if (reason >= 0) {
        ++s_batch_reason[reason];
        batch_site_count(0, 302 + reason);
        flush_tex_batch_impl();
    }
    // This also runs right after a flush, which sets the count to 0, so the triangle that broke
    // the batch defines the next one.
    if (s_tb_n == 0) {
        s_tb_semi = c.cls;
        s_tb_must_break = c.must_break;
        s_tb_mask = s_mask_set;
        s_tb_filter = filter;
        s_tb_twin = twin;
        s_tb_gate = gate;
        s_tb_depth = depth_mode;
        s_tb_bank_tex = GLuint(s_selected_bank_tex);
        s_tb_bank_live_clut = s_selected_bank_live_clut;
        s_tb_hd_tex = hd_tex;
    }

    // Per-vertex values the seam step may move: position, texture
    // coordinates, perspective weight, colour and depth.
    float px[3] = {xs[0], xs[1], xs[2]}, py[3] = {ys[0], ys[1], ys[2]};
    float uv[6], q[3], col[9], z[3] = {s_pz[0], s_pz[1], s_pz[2]};
    for (int i = 0; i < 3; ++i) {
        const bool projected = limits && s_projected_uv_valid;
        uv[i * 2] = projected ? s_proj_uv[i * 2] : float(us[i]) + (s_prim_rect ? s_rect_uv_bias[0] : float(u_shift));
        uv[i * 2 + 1] =
            projected ? s_proj_uv[i * 2 + 1] : float(vs[i]) + (s_prim_rect ? s_rect_uv_bias[1] : float(v_shift));
        q[i] = s_pq_valid ? s_pq[i] : 0.0f;
    }
    std::memcpy(col, colours, sizeof(col));
    float weights[9];
    if (depth_mode && s_pgxp_seam > 0 && seam_expand(px, py, pgxp_seam_width(), weights)) {
        // Taken before seam_sz changes z. In the same way both seam_attr calls need the old q, so
        // q is replaced only after them.
        const float inv_z[3] = {1.0f / z[0], 1.0f / z[1], 1.0f / z[2]};
        seam_attr(weights, uv, 2, 2, s_pq_valid ? q : nullptr);
        seam_attr(weights, col, 3, 3, s_pq_valid ? q : (s_pgxp_cpersp ? inv_z : nullptr));
        if (s_pq_valid) {
            for (int v = 0; v < 3; ++v) {
                const float qv = weights[v * 3] * s_pq[0] + weights[v * 3 + 1] * s_pq[1] + weights[v * 3 + 2] * s_pq[2];
                // Moving a vertex outwards extrapolates the weight, which can reach zero or below;
                // the original weight is kept then. The sum reads s_pq because q is being
                // overwritten in this loop.
                q[v] = qv > 1e-9f ? qv : q[v];
            }
        }
        seam_sz(weights, z);
    }
    pgxp_log_triangle('T', depth_mode, semi, px, py);
    // When depth is coded, the alpha input carries it instead of 1.
    const bool coded = s_pz_valid && (depth_mode || s_pgxp_cpersp);
    // Packs two facts in one float: 0 for opaque or 1 to 4 for semi 0 to 3, plus 8 for dithering.
    // Semi 2 with dithering gives 11.
    const float semi_f = float((semi >= 0 ? semi + 1 : 0) + (dither ? 8 : 0));
    for (int i = 0; i < 3; ++i) {
        float* v = s_tb + s_tb_n * kFloats;
        const float alpha = coded ? depth_code_textured(z[i], s_pgxp_cpersp) : 1.0f;
        // The order is the vertex layout. Values that are the same for the whole triangle are
        // repeated in each vertex, which is what lets triangles with different pages, palettes and
        // limits share a draw.
        const float vals[kFloats] = {px[i], py[i], uv[i * 2], uv[i * 2 + 1], col[i * 3], col[i * 3 + 1],
                                     col[i * 3 + 2], alpha, float(page_x), float(page_y), float(clut_x),
                                     float(clut_y), float(depth), float(raw), float(lim[0]), float(lim[1]),
                                     float(lim[2]), float(lim[3]), semi_f, q[i], float(twin), hd_src[0],
                                     hd_src[1], hd_src[2], hd_src[3], float(hd_mode), float(filter)};
        std::memcpy(v, vals, sizeof(vals));
        ++s_tb_n;
    }
}

void flush_tex_batch_impl(void) {
    wide_stencil_ready();
    const int n = s_tb_n;
    // Cleared before the early return, so a batch is discarded when s_raster_ok is 0. The vertices
    // stay in s_tb and are read below through n.
    s_tb_n = 0;
    if (n == 0 || !s_raster_ok) return;
    ++s_batch_total;
    hr_begin();
    p_glUseProgram(s_tex_prog);
    // A bank replaces VRAM as the texel source (and as the palette source
    // unless palettes stay live).
    const GLuint texels = s_tb_bank_tex ? s_tb_bank_tex : s_raw_tex;
    const GLuint palette = s_tb_bank_tex && !s_tb_bank_live_clut ? s_tb_bank_tex : s_raw_tex;
    // Units are bound from 2 down to 0 so that unit 0 is left active, which is the one the final
    // unbind acts on.
    p_glActiveTexture(GL_TEXTURE2);
    glBindTexture(GL_TEXTURE_2D, s_tb_hd_tex ? s_tb_hd_tex : s_up_tex);
    p_glActiveTexture(GL_TEXTURE1);
    glBindTexture(GL_TEXTURE_2D, palette);
    p_glActiveTexture(GL_TEXTURE0);
    glBindTexture(GL_TEXTURE_2D, texels);
    p_glUniform1i(gl_uniform(s_tex_prog, "u_maskset"), s_tb_mask);
    p_glBindVertexArray(s_tex_vao);
    p_glBindBuffer(GL_ARRAY_BUFFER, s_tex_vbo);
    p_glBufferData(GL_ARRAY_BUFFER, static_cast<GLsizeiptr>(sizeof(float) * kFloats * n), s_tb, GL_STREAM_DRAW);
    depth_apply_ex(s_tb_depth);
    tex_draw_passes(n, s_tb_semi, s_tb_mask, s_mask_check);
    bcls_mark_tex(n, s_tb_semi);
    if (s_tb_depth) depth_restore_ex(s_tb_depth, 1, n);
    // The horizontal extent decides whether the wide view needs this batch; position x is the
    // first float of each vertex.
    float x0 = s_tb[0], x1 = s_tb[0];
    for (int i = 1; i < n; ++i) {
        x0 = std::fmin(x0, s_tb[i * kFloats]);
        x1 = std::fmax(x1, s_tb[i * kFloats]);
    }
    if (!hand_off(n, texels, palette, wide_mirror_wanted(x0, x1))) {
        int count = n;
        // The callback repeats the same passes for the wide target. It gets just the count through
        // the pointer and reads the rest from the s_tb_ variables, so these must not change before
        // the call returns.
        wide_mirror_batch(s_tex_prog, s_tb_gate, x0, x1, [](void* c) {
            const int k = *static_cast<int*>(c);
            tex_draw_passes(k, s_tb_semi, s_tb_mask, s_mask_check);
            bcls_mark_tex(k, s_tb_semi);
        }, &count);
    }
    glBindTexture(GL_TEXTURE_2D, 0);
    gl_clean_state();
}
