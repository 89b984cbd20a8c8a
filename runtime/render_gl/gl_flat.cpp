/*
 * Collects untextured triangles and lines into one vertex stream and draws it when the state
 * changes, the stream fills up or a caller asks. gpu_geometry_triangle and gpu_geometry_line first
 * push out textured drawing and uploads, then call start_flat to settle the batch state, and
 * append their vertices. flush_flat_batch_impl draws the stream into the base target, then offers
 * it to the tile queue or mirrors it to the wide pass. The s_fb_* values describe the whole
 * stream, so they must not change while it holds vertices.
 */
#include "runtime/render_gl/gl_flat.h"

#include <cmath>
#include <cstring>

#include "runtime/render_gl/gl_api.h"
#include "runtime/render_gl/gl_hiw.h"
#include "runtime/render_gl/gl_neighbours.h"
#include "runtime/render_gl/gl_pgxp.h"
#include "runtime/render_gl/gl_postfx.h"
#include "runtime/render_gl/gl_renderer.h"
#include "runtime/render_gl/gl_state.h"
#include "runtime/render_gl/gl_wide.h"

namespace {
// Added to the alpha of dithered vertices. It is 2^18, so a float still holds it exactly together
// with the mask value of 0 or 1.
constexpr float kDitherCode = 262144.0f;

// The triangle stream, then room for the line records copied behind it.
GlFlatVertex s_fb[kGlFlatMax + 6 + 2 * kGlFlatLines];
int32_t s_fb_mode = 4, s_fb_semi = -2, s_fb_mask = -1, s_fb_gate = 0, s_fb_depth = 0;
uint64_t s_flat_flushes = 0;
// Lines to be drawn as GL lines in the base pass (above 1x, or in the
// high-resolution window mode): their end points and their quad's first
// vertex in s_fb. The quad stays in the stream for the wide pass, the tile
// queue and the depth-only pass.
GlFlatVertex s_fbl[kGlFlatLines][2];
int32_t s_fbl_at[kGlFlatLines];
int32_t s_fbl_n = 0;
uint64_t s_hr_lines_drawn = 0;
constexpr int32_t kSiteLineBatch = 4910;

// Site 0 marks a free slot, so a real site needs a nonzero number.
struct SiteSlot {
    int32_t site;
    uint64_t count;
};
// First index 0 counts draws of the textured batch, 1 those of the flat batch.
SiteSlot s_batch_sites[2][128];

// Five bits become eight by a plain shift, without filling the low bits: 31 gives 248/255, about
// 0.973, not 1.0.
float channel(uint16_t c, int shift) {
    return static_cast<float>(((c >> shift) & 31) * 8) / 255.0f;
}

// Clips to the draw area, then to 1024x512, all edges inclusive. A box outside comes back
// inverted: 400..450 against an area of 0..319 becomes 400..319, which the caller must test for.
void clip_box(int* x0, int* y0, int* x1, int* y1) {
    *x0 = *x0 < s_area_x1 ? s_area_x1 : *x0;
    *y0 = *y0 < s_area_y1 ? s_area_y1 : *y0;
    *x1 = *x1 > s_area_x2 ? s_area_x2 : *x1;
    *y1 = *y1 > s_area_y2 ? s_area_y2 : *y1;
    *x0 = *x0 < 0 ? 0 : *x0;
    *y0 = *y0 < 0 ? 0 : *y0;
    *x1 = *x1 > 1023 ? 1023 : *x1;
    *y1 = *y1 > 511 ? 511 : *y1;
}

// Steps common to every untextured GPU primitive: flush the textured batch
// and pending uploads, then mark the box in the coherence records.
void begin_primitive(int x0, int y0, int x1, int y1) {
    // Textured drawing came earlier, so it goes out first. The flat batch stays, since this
    // primitive may still join it.
    if (s_tb_n > 0) {
        batch_site_count(0, 201);
        flush_tex_batch_impl();
    }
    if (s_up_nrects > 0) flush_cpu_upload();
    gl_mark_primitive(x0, y0, x1, y1);
}

// `limit` is the highest vertex count that still leaves room for the new primitive: a triangle
// passes 8190 - 3 = 8187, a line quad 8190 - 6 = 8184.
void start_flat(int mode, int semi, int limit, int gate, int depth) {
    const bool same = s_fb_n > 0 && s_fb_mode == mode && s_fb_semi == semi && s_fb_mask == s_mask_set &&
                      s_fb_gate == gate && s_fb_depth == depth;
    // The old batch must be drawn before the assignments below, because the flush reads its blend,
    // mask, gate and depth state from these same variables.
    if ((!same || s_fb_n > limit) && s_fb_n > 0) {
        batch_site_count(1, 202);
        flush_flat_batch_impl();
    }
    s_fb_mode = mode;
    s_fb_semi = semi;
    s_fb_mask = s_mask_set;
    s_fb_gate = gate;
    s_fb_depth = depth;
}

// Lines recorded in the batch being flushed: the base pass draws them as
// GL lines in place of their quads.
int32_t s_fb_lines = 0;

// Also handed to bcls_mark_geo as its draw callback, so that what it draws covers the same pixels
// as the base pass.
void base_pass_draw(GLenum primitive, int32_t count) {
    if (s_fb_lines > 0 && primitive == GL_TRIANGLES) {
        flat_batch_draw_hr_lines(count, s_fb_lines);
        return;
    }
    gl_draw_arrays(primitive, 0, count);
}

// Alpha carries flags, not opacity: 0 or 1 for the mask bit, plus the dither code. A shaded,
// dithered primitive with the mask set gets 262145.
float base_alpha() {
    float a = s_mask_set ? 1.0f : 0.0f;
    if (s_dither_mode != 0 && s_dither_bit && s_prim_shaded) a += kDitherCode;
    return a;
}
}  // namespace

void gl_mark_primitive(int x0, int y0, int x1, int y1) {
    clip_box(&x0, &y0, &x1, &y1);
    if (x0 <= x1 && y0 <= y1) gl_mark_drawn(x0, y0, x1, y1);
    if (!gl_cpu_authority()) s_gpu_dirty = 1;
    coh_record(5, x0, y0, x1, y1);
}

// Uses floor because a cast rounds towards zero: -0.5 must give -1, not 0. With s_pc_valid set the
// right and bottom edges grow by a pixel, so x from 10.2 to 20.7 gives 10..21 instead of 10..20.
void gl_triangle_box(const float xs[3], const float ys[3], int box[4]) {
    float minx = xs[0], maxx = xs[0], miny = ys[0], maxy = ys[0];
    for (int i = 1; i < 3; ++i) {
        minx = std::fmin(minx, xs[i]);
        maxx = std::fmax(maxx, xs[i]);
        miny = std::fmin(miny, ys[i]);
        maxy = std::fmax(maxy, ys[i]);
    }
    const int grow = s_pc_valid ? 1 : 0;
    box[0] = static_cast<int>(std::floor(minx));
    box[1] = static_cast<int>(std::floor(miny));
    box[2] = static_cast<int>(std::floor(maxx)) + grow;
    box[3] = static_cast<int>(std::floor(maxy)) + grow;
}

// Open addressing with linear probing: site 201 starts at slot 73 and moves on if another site
// holds it. The unsigned cast keeps the start in range for negative sites. Once 128 sites are
// known, a new one is silently not counted.
void batch_site_count(int table, int32_t site) {
    SiteSlot* t = s_batch_sites[table & 1];
    for (int i = 0, slot = static_cast<int>(static_cast<uint32_t>(site) % 128); i < 128; ++i, slot = (slot + 1) & 127) {
        if (t[slot].site == site) {
            ++t[slot].count;
            return;
        }
        if (t[slot].site == 0) {
            t[slot] = {site, 1};
            return;
        }
    }
}

extern "C" uint64_t gl_renderer_batch_sites(int table, int32_t site) {
    const SiteSlot* t = s_batch_sites[table & 1];
    for (int i = 0; i < 128; ++i)
        if (t[i].site == site) return t[i].count;
    return 0;
}

// Writes at most `max` pairs, in slot order rather than by site number; both arrays need that much
// room.
extern "C" int gl_renderer_batch_site_list(int table, int32_t* sites, uint64_t* counts, int max) {
    const SiteSlot* t = s_batch_sites[table & 1];
    int n = 0;
    for (int i = 0; i < 128 && n < max; ++i) {
        if (t[i].site == 0) continue;
        sites[n] = t[i].site;
        counts[n++] = t[i].count;
    }
    return n;
}

void gl_end_batches(int32_t site) {
    if (s_fb_n > 0) {
        batch_site_count(1, site);
        flush_flat_batch_impl();
    }
    if (s_tb_n > 0) {
        batch_site_count(0, site);
        flush_tex_batch_impl();
    }
}

// Drops the vertices without drawing them, so anything that should still appear must be flushed
// first.
void gl_flat_reset(void) {
    s_fb_n = 0;
    s_fb_mode = 4;
    s_fb_semi = -2;
    s_fb_mask = -1;
}

int gl_flat_mode(void) {
    return s_fb_mode;
}

int gl_flat_batch_count(void) {
    return s_fb_n;
}
uint64_t gl_flat_flushes(void) {
    return s_flat_flushes;
}

// Builds a band one pixel thick across the minor axis and half a pixel longer at both ends. For
// (0,0)-(4,2) the centres are (0.5,0.5) and (4.5,2.5), and the middle line is stretched to
// (0,0.25)-(5,2.75), spanning the five columns 0 to 4.
void line_to_quad(const GlFlatVertex line[2], GlFlatVertex out[6]) {
    const float sx = line[0].x + 0.5f, sy = line[0].y + 0.5f;
    const float ex = line[1].x + 0.5f, ey = line[1].y + 0.5f;
    const float dx = ex - sx, dy = ey - sy;
    float wx, wy, ox, oy;
    if (std::fabs(dx) >= std::fabs(dy)) {
        wx = 0.0f;
        wy = 0.5f;
        // Here dx is zero only if dy is too, which is a single point. The fixed offset avoids
        // dividing by zero and gives a unit square: (3,7) covers x 3..4 and y 7..8.
        if (dx != 0.0f) {
            ox = 0.5f * dx / std::fabs(dx);
            oy = 0.5f * dy / std::fabs(dx);
        } else {
            ox = 0.5f;
            oy = 0.0f;
        }
    } else {
        wx = 0.5f;
        wy = 0.0f;
        // This branch needs |dy| > |dx|, so dy cannot be zero.
        ox = 0.5f * dx / std::fabs(dy);
        oy = 0.5f * dy / std::fabs(dy);
    }
    const float ax = sx - ox, ay = sy - oy, bx = ex + ox, by = ey + oy;
    // `end` picks the line vertex that supplies colour and alpha, so the colour runs along the
    // line and not across it. gpu_geometry_line depends on this corner order.
    const struct {
        float x, y;
        int end;
    } corners[6] = {{ax - wx, ay - wy, 0}, {bx - wx, by - wy, 1}, {ax + wx, ay + wy, 0},
                    {bx - wx, by - wy, 1}, {ax + wx, ay + wy, 0}, {bx + wx, by + wy, 1}};
    for (int i = 0; i < 6; ++i) {
        out[i] = line[corners[i].end];
        out[i].x = corners[i].x;
        out[i].y = corners[i].y;
    }
}

// Without the mask check, every class from 0 up except 2 shares class 4 and can be batched
// together. Class 1 with an unbatchable bank gives {4, 1}.
GlBatchClass gl_batch_policy_lle(int blend_class, int mask_check, int bank_batchable) {
    if (blend_class < 0) return {-1, 0};
    const int cls = (mask_check || blend_class == 2) ? blend_class : 4;
    return {cls, bank_batchable ? 0 : 1};
}

// The shared class ignores the bank here: class 1 with an unbatchable bank gives {4, 0}. A
// negative class also lands in 4 unless the mask check is on.
GlBatchClass gl_batch_policy_hle(int blend_class, int mask_check, int bank_batchable) {
    if (!mask_check && blend_class != 2) return {4, 0};
    return gl_batch_policy_lle(blend_class, mask_check, bank_batchable);
}

GlBatchClass gl_batch_classify(int blend_class, int mask_check, int bank_batchable) {
    return gl_batch_policy_hle(blend_class, mask_check, bank_batchable);
}

// Must name the policy that gl_batch_classify calls; change the two together.
const char* gl_batch_policy_name(void) {
    return "HLE";
}

void gpu_geometry_triangle(const float xs[3], const float ys[3], const uint16_t colours[3], int blend_class) {
    ++s_scene_prims;
    int box[4];
    gl_triangle_box(xs, ys, box);
    begin_primitive(box[0], box[1], box[2], box[3]);
    const int depth = pgxp_tri_depth_mode(blend_class);
    if (depth) depth_before_tri();  // may draw a depth clear of its own
    // Comes after depth_before_tri, because a draw made there can leave the batch state set for
    // something else.
    start_flat(4, blend_class, kGlFlatMax - 3, bd_prim_gate(xs, 0), depth);
    // Working copies, since the seam step moves the corners while the caller's arrays are const.
    float px[3] = {xs[0], xs[1], xs[2]}, py[3] = {ys[0], ys[1], ys[2]};
    float z[3] = {s_pz[0], s_pz[1], s_pz[2]};
    float col[9];
    for (int i = 0; i < 3; ++i) {
        col[i * 3] = channel(colours[i], 0);
        col[i * 3 + 1] = channel(colours[i], 5);
        col[i * 3 + 2] = channel(colours[i], 10);
    }
    if (depth) {
        float weights[9];
        if (s_pgxp_seam > 0 && seam_expand(px, py, pgxp_seam_width(), weights)) {
            // Taken before seam_sz gets z, so the colours are weighted with the depths of the
            // original corners.
            const float inv_z[3] = {1.0f / z[0], 1.0f / z[1], 1.0f / z[2]};
            seam_attr(weights, col, 3, 3, s_pgxp_cpersp ? inv_z : nullptr);
            seam_sz(weights, z);
        }
    }
    pgxp_log_triangle('G', depth, blend_class, px, py);
    // When coded, alpha carries the depth along with the mask and dither flags, so base_alpha is
    // not used for these vertices.
    const bool coded = s_pz_valid && (depth || s_pgxp_cpersp);
    const bool dither = s_dither_mode != 0 && s_dither_bit && s_prim_shaded;
    const float a = base_alpha();
    for (int i = 0; i < 3; ++i) {
        const float ai = coded ? depth_code_flat(z[i], s_pgxp_cpersp, s_mask_set, dither) : a;
        s_fb[s_fb_n++] = {px[i], py[i], col[i * 3], col[i * 3 + 1], col[i * 3 + 2], ai};
    }
}

void gl_flat_depth_prime(float x0, float y0, float x1, float y1) {
    // Order is kept either way: start_flat draws a waiting batch with other state, and one with
    // the same state goes out ahead of this quad in the same draw.
    start_flat(4, -1, kGlFlatMax - 6, 0, 2);
    const float q[6][2] = {{x0, y0}, {x1, y0}, {x0, y1}, {x1, y0}, {x0, y1}, {x1, y1}};
    for (const auto& v : q) s_fb[s_fb_n++] = {v[0], v[1], 0.0f, 0.0f, 0.0f, -1.0f};
    flush_flat_batch_impl();
}

void gpu_geometry_line(int x0, int y0, uint16_t c0, int x1, int y1, uint16_t c1, int blend_class) {
    ++s_scene_prims;
    begin_primitive(x0 < x1 ? x0 : x1, y0 < y1 ? y0 : y1, x0 > x1 ? x0 : x1, y0 > y1 ? y0 : y1);
    // Lines enter as triangles (mode 4), so they can share a batch with flat triangles of equal
    // state.
    start_flat(4, blend_class, kGlFlatMax - 6, 0, 0);
    const float a = base_alpha();
    const GlFlatVertex line[2] = {
        {float(x0), float(y0), channel(c0, 0), channel(c0, 5), channel(c0, 10), a},
        {float(x1), float(y1), channel(c1, 0), channel(c1, 5), channel(c1, 10), a}};
    // line_to_quad works on pixel centres; the vertex stage adds its own
    // half-pixel shift, so move the quad back by half a pixel.
    GlFlatVertex quad[6];
    line_to_quad(line, quad);
    for (GlFlatVertex& v : quad) {
        v.x -= 0.5f;
        v.y -= 0.5f;
    }
    if ((s_hr_scale > 1 || s_hiw) && s_fbl_n < kGlFlatLines) {
        // The GL line runs along the quad's middle, end to end (the quad's
        // vertices 0 and 2 lie either side of the start, 1 and 5 of the
        // end), so it covers the pixels the quad covers.
        GlFlatVertex* ends = s_fbl[s_fbl_n];
        ends[0] = quad[0];
        ends[0].x = (quad[0].x + quad[2].x) * 0.5f;
        ends[0].y = (quad[0].y + quad[2].y) * 0.5f;
        ends[1] = quad[1];
        ends[1].x = (quad[1].x + quad[5].x) * 0.5f;
        ends[1].y = (quad[1].y + quad[5].y) * 0.5f;
        // Stores where the quad will start, so this must run before the quad is appended below.
        s_fbl_at[s_fbl_n++] = s_fb_n;
    }
    for (const GlFlatVertex& v : quad) s_fb[s_fb_n++] = v;
}

// Alternates between triangle runs and runs of adjacent line quads. With 18 vertices and quads at
// 3 and 9, it draws triangles 0..2, then four line vertices from 18 on, then triangles 15..17.
// Splitting this way keeps the submission order, which matters for blending.
void flat_batch_draw_hr_lines(int triangle_vertices, int lines) {
    int next = 0;  // first stream vertex not yet drawn
    for (int j = 0; j < lines;) {
        int k = j + 1;
        while (k < lines && s_fbl_at[k] == s_fbl_at[k - 1] + 6) ++k;
        if (s_fbl_at[j] > next) gl_draw_arrays(GL_TRIANGLES, next, s_fbl_at[j] - next);
        gl_draw_arrays(GL_LINES, triangle_vertices + 2 * j, 2 * (k - j));
        s_hr_lines_drawn += static_cast<uint64_t>(k - j);
        next = s_fbl_at[k - 1] + 6;
        j = k;
    }
    if (triangle_vertices > next) gl_draw_arrays(GL_TRIANGLES, next, triangle_vertices - next);
}

void flush_line_batch(void) {
    if (s_fb_n == 0 || s_fb_mode != 1) return;
    batch_site_count(1, kSiteLineBatch);
    flush_flat_batch_impl();
}

uint64_t gl_flat_hr_lines_drawn(void) {
    return s_hr_lines_drawn;
}

int gl_flat_hr_line_count(void) {
    return s_fbl_n;
}

void flush_flat_batch_impl(void) {
    wide_stencil_ready();
    // Queued drawing stays in order with a batch the queue cannot take.
    if (s_fb_mode != 4 && !hiw_tiles_on()) hiw_drain();
    // The counts are cleared before any drawing, so a nested flush finds an empty batch. The
    // vertices stay in s_fb and are read until the end of this function. An unusable raster drops
    // the batch.
    const int n = s_fb_n, lines = s_fbl_n;
    s_fb_n = s_fbl_n = 0;
    if (n == 0 || !s_raster_ok) return;
    ++s_flat_flushes;
    hr_begin();
    if (s_fb_semi < 0)
        glDisable(GL_BLEND);
    else
        apply_psx_blend(s_fb_semi);
    glEnable(GL_STENCIL_TEST);
    glStencilMask(1);
    if (s_mask_check) {
        glStencilFunc(GL_EQUAL, 0, 1);
        // The test passes only where the stencil bit is 0, so INVERT sets it to 1. REPLACE would
        // write the reference value, which is 0 here.
        glStencilOp(GL_KEEP, GL_KEEP, s_fb_mask > 0 ? GL_INVERT : GL_KEEP);
    } else {
        // Without the check every pixel takes the batch's mask value, so drawing with the mask off
        // also clears the bit.
        glStencilFunc(GL_ALWAYS, s_fb_mask > 0 ? 1 : 0, 1);
        glStencilOp(GL_KEEP, GL_KEEP, GL_REPLACE);
    }
    p_glUseProgram(s_geo_prog);
    p_glBindVertexArray(s_geo_vao);
    p_glBindBuffer(GL_ARRAY_BUFFER, s_geo_vbo);
    if (s_fb_mode == 1 || lines > 0) glLineWidth(static_cast<float>(s_hr_scale));
    s_fb_lines = lines;
    // The line records go directly behind the n stream vertices, where flat_batch_draw_hr_lines
    // looks for them, so a single upload serves both.
    if (lines > 0) std::memcpy(s_fb + n, s_fbl, sizeof(GlFlatVertex) * 2 * static_cast<size_t>(lines));
    p_glBufferData(GL_ARRAY_BUFFER, static_cast<GLsizeiptr>(sizeof(GlFlatVertex) * (n + 2 * lines)), s_fb,
                   GL_STREAM_DRAW);
    depth_apply_ex(s_fb_depth);
    base_pass_draw(s_fb_mode == 1 ? GL_LINES : GL_TRIANGLES, n);
    // With recorded lines the bloom class counts as mixed (no primitive
    // record says which are 3D): an opaque batch is cleared, then marked.
    bcls_mark_geo(s_fb_mode == 1 ? GL_LINES : GL_TRIANGLES, n, s_fb_semi, s_fb_depth, s_fb_mask > 0,
                  s_mask_check, base_pass_draw);
    if (s_fb_depth) depth_restore_ex(s_fb_depth, 0, n);
    float x0 = s_fb[0].x, x1 = s_fb[0].x;
    for (int i = 1; i < n; ++i) {
        x0 = std::fmin(x0, s_fb[i].x);
        x1 = std::fmax(x1, s_fb[i].x);
    }
    const bool wide = wide_mirror_wanted(x0, x1);
    bool queued = false;
    if (s_fb_mode == 4) {
        // hiw_enqueue_geo has no depth parameter; the mode reaches it through this global, which
        // is reset afterwards.
        s_hq_depth_cur = s_fb_depth;
        const bool offer = hiw_tiles_on() || (wide && hiw_wide_queue_on() && glw::s_ws_ablate == 0);
        if (offer)
            queued = hiw_enqueue_geo(s_fb, n, s_fb_semi, s_fb_mask > 0, wide ? 1 : 0, s_fb_gate, s_fb + n,
                                     s_fbl_at, lines) != 0;
        s_hq_depth_cur = 0;
    }
    // Reached when the batch was not offered or the queue refused it. The wide pass draws the
    // stream as it is, with lines as quads. `count` lives on this stack frame, so the callback
    // must run before the function returns.
    if (!queued) {
        int count = n;
        wide_mirror_batch(s_geo_prog, s_fb_gate, x0, x1, [](void* c) {
            const int k = *static_cast<int*>(c);
            gl_draw_arrays(s_fb_mode == 1 ? GL_LINES : GL_TRIANGLES, 0, k);
            bcls_mark_geo(s_fb_mode == 1 ? GL_LINES : GL_TRIANGLES, k, s_fb_semi, s_fb_depth, s_fb_mask > 0,
                          s_mask_check);
        }, &count);
    }
    gl_clean_state();
}
