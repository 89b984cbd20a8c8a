/*
 * Draws generated pictures between real frames: it replays a captured command list with its
 * triangles moved to a chosen moment, into surfaces kept apart from the renderer's own, and swaps
 * the result to the window. fg_tick drives this, deciding whether to wait, draw the next picture
 * or end the interval by showing the held real one. Drawing goes through the ordinary dispatch, so
 * draw_picture lends the renderer the generation surfaces, replays, presents and then puts the
 * saved globals back in that order. The real picture is copied out of the window's back buffer by
 * fg_keep_real and swapped in later by fg_present_real. Time queries around the drawing feed a
 * small ring that fg_query_take empties without waiting.
 */
#include "runtime/render_gl/framegen/gl_fg_draw.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#include "runtime/frame/render_ring.h"
#include "runtime/render_gl/framegen/gl_fg_reproject.h"
#include "runtime/render_gl/gl_api.h"
#include "runtime/render_gl/gl_dyn_step.h"
#include "runtime/render_gl/gl_glb.h"
#include "runtime/render_gl/gl_hiw.h"
#include "runtime/render_gl/gl_neighbours.h"
#include "runtime/render_gl/gl_pgxp.h"
#include "runtime/render_gl/gl_postfx.h"
#include "runtime/render_gl/gl_present.h"
#include "runtime/render_gl/gl_rth.h"
#include "runtime/render_gl/gl_state.h"
#include "runtime/render_gl/gl_wide.h"
#include "runtime/render_gl/gl_wide_ops.h"

// s_fg_presenting is 1 only around the swap of a generated picture in fg_tick, which tells that
// swap apart from a real one.
int32_t s_fg_capture_real = 0, s_fg_presenting = 0;
// Window-size copy of the held real picture. Its width and height are written only once the
// framebuffer is made, so after a failure they stay 0 and the next fg_keep_real allocates again.
GLuint s_fg_real_tex = 0, s_fg_real_fbo = 0;
int32_t s_fg_real_w = 0, s_fg_real_h = 0;
// Generation surface laid out like the scaled 1024x512 VRAM. s_fg_hr_S is the scale it was made
// for, 0 while there is none.
GLuint s_fg_hr_fbo = 0, s_fg_hr_tex = 0, s_fg_hr_rb = 0;
int32_t s_fg_hr_S = 0;
// Wide counterpart of the generation surface; it is remade when either the output scale or the
// wide width differs from the values kept here.
GLuint s_fg_wide_fbo = 0, s_fg_wide_tex = 0, s_fg_wide_rb = 0;
int32_t s_fg_wide_S = 0, s_fg_wide_w = 0;

namespace {
constexpr int32_t kSiteFgDraw = 601;
constexpr int kQueries = 4;
// Size of the stack copy in draw_triangle. The projected form is the largest it patches: 3
// vertices x 8 doubles x 8 bytes = 192 bytes.
constexpr uint32_t kMaxTriangleBytes = 256;
constexpr float kHudTolerance = 24.0f;

// Time queries of generated pictures: -1 not probed, 0 none, 1 usable; a
// ring of four with each picture's CPU time.
int32_t s_fg_qok = -1, s_hide_queries = 0;
GLuint s_fg_q[kQueries] = {};
uint64_t s_fg_q_cpu[kQueries] = {};
// Counts of queries begun and of results read. They only grow, and the ring slot is the count
// modulo 4: with 6 begun and 3 read, slots 3, 0 and 1 are in flight.
uint64_t s_fg_qh = 0, s_fg_qt = 0;
// Back-pressure event count at the last look; fg_tick treats a different count as new
// back-pressure.
uint64_t s_last_bp = 0;

// Probes the query functions on first use and keeps the answer, so the query names are generated
// once. Only gl_fg_test_hide_queries sets the state back to unprobed.
bool queries_ready() {
    if (s_fg_qok < 0) {
        const bool present =
            !s_hide_queries && p_glGenQueries && p_glBeginQuery && p_glEndQuery && p_glGetQueryObjectui64v;
        s_fg_qok = present ? 1 : 0;
        if (present) p_glGenQueries(kQueries, s_fg_q);
    }
    return s_fg_qok == 1;
}

// Number of buffer rows inside the 512 VRAM lines, with the first of them in top. Both ends are
// clamped separately: y 256 with height 300 gives top 256 and 256 rows, y -8 with height 240 gives
// top 0 and 232 rows.
int visible_rows(const int32_t buf[4], int32_t* top) {
    *top = std::clamp(buf[1], 0, 512);
    return std::clamp(buf[1] + buf[3], 0, 512) - *top;
}

// x1 and y1 are inclusive while the buffer's far edge is exclusive, so a rectangle ending at x 319
// does not touch a buffer that starts at x 320.
bool intersects(int32_t x0, int32_t y0, int32_t x1, int32_t y1, const int32_t buf[4]) {
    return x1 >= buf[0] && x0 < buf[0] + buf[2] && y1 >= buf[1] && y0 < buf[1] + buf[3];
}

// Goes through memcpy because a byte pointer into a list carries no alignment promise for a 32-bit
// read.
int32_t word_at(const uint8_t* p, int i) {
    int32_t v;
    std::memcpy(&v, p + 4 * i, 4);
    return v;
}

void put_word(uint8_t* p, int i, int32_t v) {
    std::memcpy(p + 4 * i, &v, 4);
}

// Everything a picture changes in the renderer's state while it is drawn.
struct Saved {
    GLuint hr_fbo, hr_tex, hr_rb;
    // tw holds the texture window in one word, 5 bits per field: mask x, mask y, offset x, offset
    // y. Masks 3 and 1 with offsets 2 and 0 pack to 3 + 32 + 2048 = 2083, the form
    // glb_set_texture_window takes.
    int32_t semi_en, semi_mode, mask_set, mask_check, tw, mod[4], area[4], off[2], dither, skip_field;
    int32_t flat_bd, vp_w, bg_full;
    int32_t pc_valid, pq_valid, pz_valid, projected_uv_valid;
    float pc_x[3], pc_y[3], pq[3], pz[3];
    GlRect cpu_dirty, pack_dirty, stencil_stale;
    int32_t gpu_dirty, stencil_valid;
    uint64_t present_dirty[32];
    int32_t depth_need_clear, depth_need_reason, depth_used;
    float depth_last_avg;
};

// The aggregate is filled by position, so its values must stay in the member order of Saved. The
// five empty braces stand for the arrays, which cannot be initialised from other arrays and are
// copied below.
void save(Saved* s) {
    *s = Saved{s_hr_fbo, s_hr_tex, s_hr_rb, s_semi_en, s_semi_mode, s_mask_set, s_mask_check,
               s_tw_mask_x | s_tw_mask_y << 5 | s_tw_off_x << 10 | s_tw_off_y << 15,
               {s_mod_r, s_mod_g, s_mod_b, s_mod_raw}, {s_area_x1, s_area_y1, s_area_x2, s_area_y2},
               {s_off_x, s_off_y}, s_dither_bit, s_skip_field, s_rths_flat_bd, s_rths_vp_w, s_rths_bg_full,
               s_pc_valid, s_pq_valid, s_pz_valid, s_projected_uv_valid, {}, {}, {}, {}, s_cpu_dirty, s_pack_dirty,
               s_stencil_stale, s_gpu_dirty, s_stencil_valid, {}, s_depth_need_clear, s_depth_need_reason,
               s_depth_used, s_depth_last_avg};
    std::memcpy(s->pc_x, s_pc_x, sizeof s->pc_x);
    std::memcpy(s->pc_y, s_pc_y, sizeof s->pc_y);
    std::memcpy(s->pq, s_pq, sizeof s->pq);
    std::memcpy(s->pz, s_pz, sizeof s->pz);
    std::memcpy(s->present_dirty, s_present_dirty, sizeof s->present_dirty);
}

// Puts the real surfaces back and hands the raster state to both
// rasterisers again.
void restore(const Saved& s) {
    // The surface names go back first, so none of the setters below runs while they still name the
    // generation surface.
    s_hr_fbo = s.hr_fbo;
    s_hr_tex = s.hr_tex;
    s_hr_rb = s.hr_rb;
    glb_set_semi_transparency(s.semi_en, s.semi_mode);
    glb_set_mask_bits(s.mask_set, s.mask_check);
    glb_set_texture_window(static_cast<uint32_t>(s.tw));
    glb_set_color_modulation(s.mod[0], s.mod[1], s.mod[2], s.mod[3]);
    glb_set_draw_area(s.area[0], s.area[1], s.area[2], s.area[3]);
    glb_set_draw_offset(s.off[0], s.off[1]);
    glb_set_skip_field(s.skip_field);
    s_dither_bit = s.dither;
    s_rths_flat_bd = s.flat_bd;
    s_rths_vp_w = s.vp_w;
    s_rths_bg_full = s.bg_full;
    // The precise setter takes 16.16 fixed point while the globals hold floats, hence the factor
    // 65536: 10.5 becomes 688128.
    int32_t pc[6];
    for (int i = 0; i < 3; ++i) {
        pc[2 * i] = static_cast<int32_t>(std::lround(s.pc_x[i] * 65536.0));
        pc[2 * i + 1] = static_cast<int32_t>(std::lround(s.pc_y[i] * 65536.0));
    }
    glb_set_precise_triangle(s.pc_valid, pc[0], pc[1], pc[2], pc[3], pc[4], pc[5]);
    glb_set_perspective_triangle(s.pq_valid, s.pq[0], s.pq[1], s.pq[2]);
    glb_set_depth_triangle(s.pz_valid, s.pz[0], s.pz[1], s.pz[2]);
    // Written again after the setters, so the flags end exactly as they were saved whatever the
    // setters derived from their arguments.
    s_pc_valid = s.pc_valid;
    s_pq_valid = s.pq_valid;
    s_pz_valid = s.pz_valid;
    s_projected_uv_valid = s.projected_uv_valid;
    // The dirty and stale records describe the real surface. Whatever the generated picture marked
    // in them belongs to another surface, so the saved records replace it, after the setters have
    // run.
    s_cpu_dirty = s.cpu_dirty;
    s_pack_dirty = s.pack_dirty;
    s_stencil_stale = s.stencil_stale;
    s_gpu_dirty = s.gpu_dirty;
    s_stencil_valid = s.stencil_valid;
    std::memcpy(s_present_dirty, s.present_dirty, sizeof s_present_dirty);
    s_depth_need_clear = s.depth_need_clear;
    s_depth_need_reason = s.depth_need_reason;
    s_depth_used = s.depth_used;
    s_depth_last_avg = s.depth_last_avg;
}

// Drops the per-triangle position, perspective and depth records, so that the next triangle does
// not inherit those of the one before it.
void clear_triangle_records() {
    glb_set_precise_triangle(0, 0, 0, 0, 0, 0, 0);
    glb_set_perspective_triangle(0, 0, 0, 0);
    glb_set_depth_triangle(0, 0, 0, 0);
    s_projected_uv_valid = 0;
}

// The list's raster state at its start (the capture's 27 words).
void start_state(const FgList& l) {
    // The replay must begin with the state that held when the list was opened, because the list
    // itself records only the changes made after that.
    const int32_t* st = l.state;
    glb_set_semi_transparency(st[0], st[1]);
    glb_set_mask_bits(st[2], st[3]);
    glb_set_texture_window(static_cast<uint32_t>(st[4] | st[5] << 5 | st[6] << 10 | st[7] << 15));
    glb_set_color_modulation(st[8], st[9], st[10], st[11]);
    glb_set_draw_area(st[12], st[13], st[14], st[15]);
    glb_set_draw_offset(st[16], st[17]);
    glb_wide_set_view(st[20], st[21], st[22], st[23]);
    // The wide target is set only if the list had one at its own buffer. That base is the one
    // wide_swap_in exchanged; a target at another base would still be a real wide surface and
    // would receive the generated drawing.
    if (l.wide && st[18] && st[19] == l.buf[0])
        glb_wide_set_target(st[19]);
    else
        glb_wide_disable_target();
    s_rths_flat_bd = st[24];
    s_rths_vp_w = st[25];
    s_rths_bg_full = st[26];
    clear_triangle_records();
}

// Draws one recorded triangle at moved positions (absolute VRAM pixels).
void draw_triangle(uint16_t op, const uint8_t* payload, uint32_t bytes, const float xs[3], const float ys[3]) {
    // Works on a copy because the same list is replayed for several pictures and its recorded
    // bytes must stay as captured. A payload too large for the copy is not drawn.
    if (bytes > kMaxTriangleBytes) return;
    uint8_t buf[kMaxTriangleBytes];
    std::memcpy(buf, payload, bytes);
    if (op == RTH_DRAW_PROJECTED_TRIANGLE) {
        constexpr int kValues = 8;  // X, Y, W, U, V, R, G, B per vertex
        for (int i = 0; i < 3; ++i) {
            double v[3];
            std::memcpy(v, buf + 8 * (i * kValues), sizeof v);
            // X and Y are stored already multiplied by W, so the new position is multiplied by the
            // triangle's own W: x 100 with W 0.5 is stored as 50. W, the texture coordinates and
            // the colours stay as recorded, and perspective is kept.
            v[0] = static_cast<double>(xs[i]) * v[2];
            v[1] = static_cast<double>(ys[i]) * v[2];
            std::memcpy(buf + 8 * (i * kValues), v, sizeof v);
        }
        rth_dispatch(op, buf);
        clear_triangle_records();
        return;
    }
    static const int kStride[4] = {2, 3, 4, 5};
    // Words per vertex, with x and y first. The index relies on the flat, gouraud, textured and
    // shaded textured opcodes being consecutive in that order; fg_replay passes no others apart
    // from the projected one handled above.
    const int stride = kStride[op - RTH_DRAW_FLAT_TRIANGLE];
    // Whole positions without a depth record need nothing beyond the integer words. A fractional
    // position, or a pending depth record, also gets a precise triangle.
    bool whole = !s_pz_valid;
    for (int i = 0; i < 3; ++i) whole = whole && xs[i] == std::floor(xs[i]) && ys[i] == std::floor(ys[i]);
    if (!whole) {
        int32_t pc[7] = {1};
        for (int i = 0; i < 3; ++i) {
            pc[1 + 2 * i] = static_cast<int32_t>(std::lround(static_cast<double>(xs[i]) * 65536.0));
            pc[2 + 2 * i] = static_cast<int32_t>(std::lround(static_cast<double>(ys[i]) * 65536.0));
        }
        glb_set_precise_triangle(1, pc[1], pc[2], pc[3], pc[4], pc[5], pc[6]);
    }
    for (int i = 0; i < 3; ++i) {
        // The payload holds integers, so the fraction travels in the precise record only: x 12.25
        // is written here as 12 and above as 802816, which is 12.25 x 65536.
        put_word(buf, stride * i, static_cast<int32_t>(std::lround(xs[i])));
        put_word(buf, stride * i + 1, static_cast<int32_t>(std::lround(ys[i])));
    }
    rth_dispatch(op, buf);
    clear_triangle_records();
}

// Full replay: every vertex placed at t by the camera fit, flat
// primitives moved towards their partners.
bool place_all(const FgList& l, const FgList& o, float t) {
    // On false the position arrays must not be read; fg_replay then draws the list at its captured
    // positions.
    if (!s_fg_fit.ok || l.prims.len == 0 || !fg_positions_grow(l.prims.len)) return false;
    fg_cam_place(&l.prims, &s_fg_fit, s_fg_verts, t, s_fg_px, s_fg_py, &s_fg_margin);
    // t is 1 at the source list's own moment, so 1 - t is the share of the way to the partner.
    // With the newer list as source and t 0.25, flat elements go 0.75 of the way to the older one.
    // This runs after fg_cam_place, since it adjusts positions that call has written.
    fg_hud_lerp(&l.prims, &o.prims, 1.0f - t, s_fg_px, s_fg_py, kHudTolerance);
    return true;
}

// Objects only: the moving HUD elements the reprojection flagged move
// towards their partners; nothing is placed without the flags.
bool place_hud(const FgList& l, const FgList& o, float t) {
    // The flags are indexed by primitive, so they count only if they were made for a list of this
    // same length.
    if (!s_rp_needle || s_rp_needle_n != l.prims.len || l.prims.len == 0 || !fg_positions_grow(l.prims.len))
        return false;
    for (uint32_t i = 0; i < l.prims.len; ++i)
        for (int v = 0; v < 3; ++v) {
            // Starts from the captured positions, so a primitive without a partner to move towards
            // still has valid coordinates.
            s_fg_px[3 * i + v] = l.prims.p[i].sx[v];
            s_fg_py[3 * i + v] = l.prims.p[i].sy[v];
        }
    fg_hud_lerp(&l.prims, &o.prims, 1.0f - t, s_fg_px, s_fg_py, kHudTolerance);
    return true;
}

}  // namespace

// Decides whether a triangle is redrawn over a reprojected picture, and where. It accepts small
// textured triangles of objects and shifts each vertex by the change in its projection between the
// two lists. On false xs and ys may be partly written and must be ignored. noted belongs to one
// replay and is carried from triangle to triangle, so the order of the calls matters.
bool fg_object_positions(const FgList& l, uint32_t pi, uint16_t op, float t, bool noted[5], float xs[3],
                         float ys[3]) {
    if (!s_fg_verts) return false;
    const FgPrim& p = l.prims.p[pi];
    const FgVertexState* st = s_fg_verts + 3 * static_cast<uint64_t>(pi);
    // The first vertex that has a view decides the view of the whole triangle.
    int view = -1;
    bool camera = false;
    for (int v = 0; v < 3; ++v) {
        if (view < 0 && st[v].view >= 0) view = st[v].view;
        camera = camera || st[v].state == FG_VS_CAMERA;
    }
    // Slot 4 gathers triangles with no view or with one outside 0 to 3, which keeps the index
    // inside noted.
    const int slot = view >= 0 && view < 4 ? view : 4;
    // Once a view has shown a camera-tracked triangle it stays noted. Anything that came earlier
    // in that view is left to the reprojected picture.
    if (camera) noted[slot] = true;
    if (!noted[slot]) return false;
    const bool kind = op == RTH_DRAW_TEXTURED_TRIANGLE || op == RTH_DRAW_SHADED_TEXTURED_TRIANGLE ||
                      op == RTH_DRAW_PROJECTED_TRIANGLE;
    const float w = std::max({p.sx[0], p.sx[1], p.sx[2]}) - std::min({p.sx[0], p.sx[1], p.sx[2]});
    const float h = std::max({p.sy[0], p.sy[1], p.sy[2]}) - std::min({p.sy[0], p.sy[1], p.sy[2]});
    if (!kind || w > 96 || h > 64 || !rp_is_car(&l.prims, pi)) return false;
    for (int v = 0; v < 3; ++v) {
        const float* n = p.vs + 3 * v;
        const float* o = st[v].older;
        // Interpolates in view space and projects afterwards, so motion in depth is right too.
        // Only the difference from the captured projection is added: with sx 260, dist 320, newer
        // (x 100, z 200), older (x 100, z 600) and t 0.5, zt is 400 and the shift is (0.25 - 0.5)
        // x 320 = -80, giving 180. At t 1 the shift is 0.
        const float zt = o[2] + (n[2] - o[2]) * t;
        // Tested before the divisions: a vertex at or behind the eye at either moment has no
        // usable projection, so the triangle is dropped.
        if (n[2] < 1 || zt < 1) return false;
        xs[v] = p.sx[v] + ((o[0] + (n[0] - o[0]) * t) / zt - n[0] / n[2]) * p.dist[v];
        ys[v] = p.sy[v] + ((o[1] + (n[1] - o[1]) * t) / zt - n[1] / n[2]) * p.dist[v];
    }
    return true;
}

namespace {

// Uses the current draw area, which the state commands of the replay keep changing, so the answer
// holds only for the command being replayed.
bool area_touches(const FgList& l) {
    return intersects(s_area_x1, s_area_y1, s_area_x2, s_area_y2, l.buf);
}

// Ends the pending generation and shows the held real picture.
void end_generation() {
    // Pending is cleared before the swap. If no real picture was kept, the window keeps what it
    // shows.
    s_fg_pending = 0;
    if (s_fg_real_kept) fg_present_real();
}

// A query is begun only while fewer than four are in flight; results are
// read when available, never waited for.
bool query_begin() {
    if (!queries_ready() || s_fg_qh - s_fg_qt >= kQueries) return false;
    p_glBeginQuery(GL_TIME_ELAPSED, s_fg_q[s_fg_qh % kQueries]);
    return true;
}

// The CPU time is stored before the count advances, so a slot that fg_query_take can see has both
// of its times. A picture whose query was never begun leaves the ring untouched.
void query_end(bool begun, uint64_t cpu_ns) {
    if (!begun) return;
    p_glEndQuery(GL_TIME_ELAPSED);
    s_fg_q_cpu[s_fg_qh % kQueries] = cpu_ns;
    ++s_fg_qh;
}

// Copies the edge strips of the real picture where moved geometry drew
// back from a view's edge.
void edge_fill(GLuint real_fbo, const FgList& newer, const FgList& source, int S) {
    // Room for 4 views with 4 edges each. The borders used here are written by the replay, so this
    // must run after fg_replay.
    int32_t r[16][4];
    const int n = fg_edge_rects(&s_fg_fit, &s_fg_margin, r);
    int32_t top = 0;
    const int rows = visible_rows(newer.buf, &top);
    int32_t stop = 0;
    visible_rows(source.buf, &stop);
    for (int i = 0; i < n; ++i) {
        // The strips are relative to the buffer's corner and may reach past it: x 300 with width
        // 40 in a 320 wide buffer is cut to 20 pixels.
        const int32_t x0 = std::clamp(r[i][0], 0, newer.buf[2]), x1 = std::clamp(r[i][0] + r[i][2], 0, newer.buf[2]);
        const int32_t y0 = std::clamp(r[i][1], 0, rows), y1 = std::clamp(r[i][1] + r[i][3], 0, rows);
        if (x1 <= x0 || y1 <= y0) continue;
        // Read at the newer buffer's place and written at the source's, because the two lists may
        // show different parts of VRAM.
        fg_blit2(real_fbo, s_fg_hr_fbo, (newer.buf[0] + x0) * S, (top + y0) * S, (source.buf[0] + x0) * S,
                 (stop + y0) * S, (x1 - x0) * S, (y1 - y0) * S);
    }
}

// Fits the generation surface's picture to the window as a VRAM present,
// or the wide generation surface's as a wide present (its centre brought
// up to date from the generation surface unless reprojection drew it).
void present_picture(const FgList& source, const FgList& newer, bool reprojected) {
    if (newer.wide) {
        int32_t top = 0;
        const int rows = visible_rows(newer.buf, &top);
        if (!reprojected) wide_blit_center(s_fg_wide_fbo, newer.buf[0]);
        const GlFit f = gl_present_wide_picture(s_fg_wide_tex, top, rows, newer.smooth);
        if (postfx_wanted()) postfx_present(0, 0, f.x, f.y, f.w, f.h);
        return;
    }
    GlHeldVram v{};
    if (!gl_window_size(&v.W, &v.H)) return;
    int32_t top = 0;
    // The picture was drawn where the source list's buffer lies, so position and rows come from
    // the source; the smoothing and fit settings come from the newer list.
    v.sh = visible_rows(source.buf, &top);
    v.x0 = source.buf[0];
    v.y0 = top;
    v.sw = source.buf[2];
    v.S = std::max(1, s_out_scale);
    // Texture size in units of the output scale, for when the two scales differ: a surface scale
    // of 4 and an output scale of 2 give 2048, and 2048 x 2 is the surface's 4096 pixels.
    v.tw = 1024.0f * static_cast<float>(s_fg_hr_S) / static_cast<float>(v.S);
    v.th = 512.0f * static_cast<float>(s_fg_hr_S) / static_cast<float>(v.S);
    v.smooth = newer.smooth;
    v.fit_4_3 = newer.fit_4_3;
    p_glBindFramebuffer(GL_FRAMEBUFFER, 0);
    const GlFit f = compose_vram_picture(s_fg_hr_tex, v);
    // Bloom, a user preset or post anti-aliasing run over the generated
    // picture as over a real one (no native mask source, not a real frame).
    if (postfx_wanted()) postfx_present(0, 0, f.x, f.y, f.w, f.h);
}

// The wide surface of a wide list exchanged for the wide generation
// surface while a picture is drawn, with the wide target and view.
struct WideSwap {
    // -1 means no surface was exchanged; the target and view below are still put back.
    int slot = -1;
    GLuint fbo = 0, tex = 0, rb = 0, cur = 0;
    int32_t cur_base = 0, view[4] = {};
};

void wide_swap_in(const FgList& newer, WideSwap* w) {
    // Recorded before the early returns, because start_state changes the wide target and view for
    // narrow lists as well.
    w->cur = glw::g_wide_cur;
    w->cur_base = glw::g_wide_cur_base;
    const int32_t view[4] = {glw::view_enabled, glw::view_shift, glw::view_pad_left, glw::view_pad_right};
    std::memcpy(w->view, view, sizeof view);
    if (!newer.wide) return;
    w->slot = wide_slot_of_base(newer.buf[0]);
    if (w->slot < 0) return;
    w->fbo = glw::s_wide_fbo[w->slot];
    w->tex = glw::s_wide_tex[w->slot];
    w->rb = glw::s_wide_rb[w->slot];
    // Fills the generation surface from the real one before the names are exchanged, so parts the
    // replay does not redraw show the latest picture instead of old contents.
    fg_blit2(w->fbo, s_fg_wide_fbo, 0, 0, 0, 0, glw::g_wide_w * s_fg_wide_S, 512 * s_fg_wide_S);
    glw::s_wide_fbo[w->slot] = s_fg_wide_fbo;
    glw::s_wide_tex[w->slot] = s_fg_wide_tex;
    glw::s_wide_rb[w->slot] = s_fg_wide_rb;
}

// The mirror of wide_swap_in. It writes the globals directly, so the wide target is again exactly
// the one in use before the picture.
void wide_swap_out(const WideSwap& w) {
    if (w.slot >= 0) {
        glw::s_wide_fbo[w.slot] = w.fbo;
        glw::s_wide_tex[w.slot] = w.tex;
        glw::s_wide_rb[w.slot] = w.rb;
    }
    glw::g_wide_cur = w.cur;
    glw::g_wide_cur_base = w.cur_base;
    glw::view_enabled = w.view[0];
    glw::view_shift = w.view[1];
    glw::view_pad_left = w.view[2];
    glw::view_pad_right = w.view[3];
}

// Whether this tick can draw: both lists valid, no window mode, the source
// shows what the newer list shows, surfaces ready.
bool can_draw(const FgList& source, const FgList& newer, const FgList& older) {
    // A refusal changes nothing in the window, but fg_tick still uses up the picture's turn, so an
    // interval that cannot be drawn still ends.
    if (!newer.valid || !older.valid || s_hiw) return false;
    int32_t a = 0, b = 0;
    // Only y may differ, as with two buffers stacked in VRAM: y 0 and y 256, both 240 high, show
    // 240 rows each and pass. A different x, width or row count would not line up when the newest
    // picture is copied into the source's place.
    if (source.buf[0] != newer.buf[0] || source.buf[2] != newer.buf[2] ||
        visible_rows(source.buf, &a) != visible_rows(newer.buf, &b))
        return false;
    if (newer.wide) {
        // A wide picture needs the wide surface anchored at the buffer.
        const int slot = wide_slot_of_base(newer.buf[0]);
        if (glw::g_wide_w <= 0 || glw::g_wide_w != newer.wide_w || slot < 0) return false;
        // The scales must be equal because the surfaces are copied pixel for pixel, without
        // scaling.
        if (!fg_surfaces_ensure(1) || glw::s_wide_as[slot] != s_fg_wide_S) return false;
    } else if (!fg_surfaces_ensure(0)) {
        return false;
    }
    // Untracked geometry without depth drawn among the tracked one would
    // stay behind in a warped picture.
    if (s_fg_reproject && s_fg_fit.ok && fg_unplaced_share(&newer, &s_fg_fit) > fg_max_unplaced()) {
        ++s_fg_skip_unplaced;
        return false;
    }
    return true;
}

// Depth reprojection of the newer list into the generation surface, when
// the method, the source and a kept picture allow it.
bool reproject(float t, const FgList& newer, int32_t top, int32_t rows, int S) {
    // Works only from the newer list, since the snapshot used is the one kept for s_fg_pb. On
    // false the caller falls back to the full replay.
    if (!s_fg_reproject || s_fg_src_older || !s_fg_fit.ok || !rp_has_snapshot(s_fg_pb)) return false;
    // The programs are made on first use; failing to get them also means a full replay.
    if (!s_rp_wprog && !rp_resources()) return false;
    return fg_reproject(s_fg_pb, s_fg_pa, t, s_fg_hr_fbo, newer.buf[0], top, newer.buf[2], rows, 0.0f, S) ==
           1;
}

// Draws the picture at fraction t into the generation surface and fits it
// into the window; false when nothing was drawn.
bool draw_picture(float t) {
    const int src = s_fg_src_older ? s_fg_pa : s_fg_pb, other = s_fg_src_older ? s_fg_pb : s_fg_pa;
    const FgList &newer = s_fg_l[s_fg_pb], &older = s_fg_l[s_fg_pa], &source = s_fg_l[src];
    // Checked before any renderer state is touched, so a refusal needs no restore.
    if (!can_draw(source, newer, older)) return false;
    // Batched draws, uploads and packing still waiting belong to the real surface. They are
    // finished while the globals still name it and before the dirty records are saved; otherwise
    // they could land in the generation surface or be restored as work still to do.
    gl_end_batches(kSiteFgDraw);
    hiw_drain();
    if (s_up_nrects > 0) flush_cpu_upload();
    if (s_pack_dirty.valid) pack_flush();
    Saved saved;
    save(&saved);
    s_hr_fbo = s_fg_hr_fbo;
    s_hr_tex = s_fg_hr_tex;
    s_hr_rb = s_fg_hr_rb;
    WideSwap wide;
    wide_swap_in(newer, &wide);
    s_fg_drawing = 1;
    // The generation surface has its own stencil, unrelated to what was tracked for the real one,
    // so the whole 1024x512 area counts as stale. restore brings the real record back.
    gl_rect_grow(&s_stencil_stale, 0, 0, 1023, 511);
    const int S = s_fg_hr_S;
    int32_t top = 0, stop = 0;
    const int rows = visible_rows(newer.buf, &top);
    visible_rows(source.buf, &stop);
    const bool reprojected = reproject(t, newer, top, rows, S);
    // Without reprojection the newest real picture is the background, so gaps left by moved
    // geometry show something plausible. saved.hr_fbo is needed because s_hr_fbo already names the
    // generation surface.
    if (!reprojected)
        fg_blit2(saved.hr_fbo, s_fg_hr_fbo, newer.buf[0] * S, top * S, source.buf[0] * S, stop * S,
                 newer.buf[2] * S, rows * S);
    gpu_hd_textures_suppress_dumps(1);
    // Over a reprojected picture only objects and flagged HUD elements are drawn again; otherwise
    // the whole list is.
    fg_replay(other, src, t, reprojected ? 1 : 0);
    gpu_hd_textures_suppress_dumps(0);
    edge_fill(saved.hr_fbo, newer, source, S);
    present_picture(source, newer, reprojected);
    wide_swap_out(wide);
    restore(saved);
    s_fg_drawing = 0;
    return true;
}

}  // namespace

// Copies a rectangle without scaling; 0 names the window. The scissor test would clip the copy, so
// it is turned off. Callers must expect it to stay off and both framebuffer bindings to be 0
// afterwards.
void fg_blit2(GLuint read_fb, GLuint draw_fb, int sx, int sy, int dx, int dy, int w, int h) {
    p_glBindFramebuffer(GL_READ_FRAMEBUFFER, read_fb);
    p_glBindFramebuffer(GL_DRAW_FRAMEBUFFER, draw_fb);
    glDisable(GL_SCISSOR_TEST);
    p_glBlitFramebuffer(sx, sy, sx + w, sy + h, dx, dy, dx + w, dy + h, GL_COLOR_BUFFER_BIT, GL_NEAREST);
    p_glBindFramebuffer(GL_READ_FRAMEBUFFER, 0);
    p_glBindFramebuffer(GL_DRAW_FRAMEBUFFER, 0);
}

// Clears a new surface and tells the cost model that the next pictures run cold. The scissor is
// off and the stencil mask open because both limit what glClear writes. The clear values and the
// mask stay changed afterwards.
void fg_surface_warm(GLuint fbo) {
    p_glBindFramebuffer(GL_FRAMEBUFFER, fbo);
    glDisable(GL_SCISSOR_TEST);
    glClearColor(0, 0, 0, 0);
    glClearStencil(0);
    glClearDepth(1.0);
    glStencilMask(0xFF);
    glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT | GL_STENCIL_BUFFER_BIT);
    p_glBindFramebuffer(GL_FRAMEBUFFER, 0);
    glFlush();
    fg_cost_ensure();
    s_fg_cost.clamp_outliers = s_fg_reproject;
    fg_cost_cold(&s_fg_cost, 2);
}

// Makes the surfaces match the current scales and returns 1 when the ones asked for are ready. It
// is cheap when nothing has changed, so can_draw calls it for each picture.
int fg_surfaces_ensure(int wide) {
    if (!s_ctx) return 0;
    if (s_hr_scale != s_fg_hr_S) {
        gl_surface_delete(&s_fg_hr_tex, &s_fg_hr_rb, &s_fg_hr_fbo);
        // The scale is zeroed before allocating, so a failed allocation is not taken for a
        // finished one and the next call tries again.
        s_fg_hr_S = 0;
        if (!gl_hr_surface_alloc(s_hr_scale, &s_fg_hr_tex, &s_fg_hr_rb, &s_fg_hr_fbo)) return 0;
        s_fg_hr_S = s_hr_scale;
        fg_surface_warm(s_fg_hr_fbo);
    }
    if (!wide) return 1;
    const int S = std::max(1, s_out_scale);
    if (S != s_fg_wide_S || glw::g_wide_w != s_fg_wide_w) {
        gl_surface_delete(&s_fg_wide_tex, &s_fg_wide_rb, &s_fg_wide_fbo);
        s_fg_wide_S = s_fg_wide_w = 0;
        if (!wide_alloc_surface(S, &s_fg_wide_tex, &s_fg_wide_rb, &s_fg_wide_fbo)) return 0;
        s_fg_wide_S = S;
        s_fg_wide_w = glw::g_wide_w;
        fg_surface_warm(s_fg_wide_fbo);
    }
    return 1;
}

// Also drops the kept flag along with the copy, so that ending an interval later does not try to
// show a deleted picture.
void fg_surfaces_free(void) {
    gl_surface_delete(&s_fg_hr_tex, &s_fg_hr_rb, &s_fg_hr_fbo);
    s_fg_hr_S = 0;
    gl_surface_delete(&s_fg_wide_tex, &s_fg_wide_rb, &s_fg_wide_fbo);
    s_fg_wide_S = s_fg_wide_w = 0;
    GLuint none = 0;
    gl_surface_delete(&s_fg_real_tex, &none, &s_fg_real_fbo);
    s_fg_real_w = s_fg_real_h = 0;
    s_fg_real_kept = 0;
}

bool fg_keep_real(void) {
    int32_t W = 0, H = 0;
    if (!gl_window_size(&W, &H)) return false;
    if (W != s_fg_real_w || H != s_fg_real_h || !s_fg_real_fbo) {
        GLuint none = 0;
        gl_surface_delete(&s_fg_real_tex, &none, &s_fg_real_fbo);
        s_fg_real_w = s_fg_real_h = 0;
        s_fg_real_tex = gl_make_texture(GL_RGBA8, W, H, GL_RGBA, GL_UNSIGNED_BYTE);
        if (!make_fbo(&s_fg_real_fbo, s_fg_real_tex, 0)) {
            gl_surface_delete(&s_fg_real_tex, &none, &s_fg_real_fbo);
            return false;
        }
        s_fg_real_w = W;
        s_fg_real_h = H;
    }
    // Reads the window's back buffer, whose contents are undefined after a swap, so this must run
    // when the real picture is complete and before it is swapped.
    fg_blit2(0, s_fg_real_fbo, 0, 0, 0, 0, W, H);
    s_fg_real_kept = 1;
    return true;
}

void fg_present_real(void) {
    // Cleared even if the picture cannot be shown, so one kept picture is presented at most once.
    s_fg_real_kept = 0;
    int32_t W = 0, H = 0;
    if (!s_fg_real_fbo || !gl_window_size(&W, &H)) return;
    p_glBindFramebuffer(GL_READ_FRAMEBUFFER, s_fg_real_fbo);
    p_glBindFramebuffer(GL_DRAW_FRAMEBUFFER, 0);
    glDisable(GL_SCISSOR_TEST);
    // The copy is not rescaled after a resize, so the rest of the window is cleared to black: a
    // 1280x720 copy in a 1920x1080 window fills the lower left part.
    if (W != s_fg_real_w || H != s_fg_real_h) {
        glViewport(0, 0, W, H);
        glClearColor(0, 0, 0, 1);
        glClear(GL_COLOR_BUFFER_BIT);
    }
    p_glBlitFramebuffer(0, 0, s_fg_real_w, s_fg_real_h, 0, 0, s_fg_real_w, s_fg_real_h, GL_COLOR_BUFFER_BIT,
                        GL_NEAREST);
    p_glBindFramebuffer(GL_READ_FRAMEBUFFER, 0);
    p_glBindFramebuffer(GL_DRAW_FRAMEBUFFER, 0);
    gl_swap_now();
    // A real picture takes a step of the schedule like a generated one, so the due time moves on
    // here too.
    s_fg_due = fg_next_due(s_fg_due, fg_now_ns(), s_fg_step_ns);
}

void fg_note_swap(uint64_t ns) {
    const double s = static_cast<double>(ns) * 1e-9;
    // The first sample is taken whole, as there is nothing to average with yet. After that a new
    // one weighs a tenth: an average of 2 ms and a swap of 12 ms give 3 ms.
    s_fg_swap_ema = s_fg_swap_ema > 0 ? 0.1 * s + 0.9 * s_fg_swap_ema : s;
}

void fg_context_lost(void) {
    // Counts the interval once, however many of its generated pictures were still to come.
    if (s_fg_pending && s_fg_k <= s_fg_n) ++s_fg_flushed;
    end_generation();
    s_fg_broken = 1;
}

// Sets the baseline for an interval, so back-pressure from before it does not end it on the first
// tick.
void fg_tick_start(void) {
    s_last_bp = rt_backpressure_events();
}

// Runs one step of the pending interval and returns the time in nanoseconds when it wants to run
// again, or 0 when nothing is pending any more. A call draws at most one generated picture.
uint64_t fg_tick(void*, uint64_t now) {
    if (!s_fg_pending) return 0;
    // Forced generation skips these checks and runs its interval whatever the guest's lead.
    if (!s_fg_force) {
        const int q = rt_frames_ahead();
        const uint64_t e = rt_backpressure_events();
        const bool e_changed = e != s_last_bp;
        const bool recent = s_fg_last_gen_s > 0 && static_cast<double>(now) * 1e-9 - s_fg_last_gen_s < 0.5;
        s_last_bp = e;
        // Two or more frames waiting, without new back-pressure and within half a second of a
        // generated picture, point to generation itself holding the renderer up, so the ceiling is
        // tripped at the current count.
        if (q >= 2 && !e_changed && recent) {
            ++s_fg_trip_behind;
            fg_ceiling_trip_at(s_fg_n, static_cast<double>(now) * 1e-9);
        }
        // A waiting guest frame matters more than further pictures, so the interval ends at once
        // and the real picture goes out. It counts as flushed only if a generated picture was
        // still due; with just the real one left nothing is lost.
        if (q >= 1 || e_changed) {
            if (s_fg_k <= s_fg_n) {
                ++(e_changed ? s_fg_end_bp : s_fg_end_ahead);
                ++s_fg_flushed;
            }
            end_generation();
            return 0;
        }
    }
    if (now < s_fg_due) return s_fg_due;
    // The turn after the last generated picture belongs to the real one: with s_fg_n 2, turns 1
    // and 2 draw and turn 3 ends the interval.
    if (s_fg_k > s_fg_n) {
        end_generation();
        return 0;
    }
    const double phase = fg_clock_phase(now - s_fg_t0, s_fg_step_ns, s_fg_flip_ns);
    if (phase <= 0) {
        ++s_fg_flushed;
        ++s_fg_end_phase;
        end_generation();
        return 0;
    }
    // Turns the phase of the interval into a fraction measured from the partner to the source
    // list. Phase 0.25 gives 0.25 with the newer list as source and 0.75 with the older.
    const float t = static_cast<float>(s_fg_src_older ? 1.0 - phase : phase);
    // Keeps the replayed commands out of the cost figures for real frames; the matching resume
    // below is reached whether or not the picture was drawn.
    rth_cost_pause();
    const bool timed = query_begin();
    const uint64_t cpu0 = rt_now_ns();
    // The overlays of the held present are loaded so that the generated picture carries them too;
    // they are switched off again after the swap.
    if (const uint8_t* held = fg_held_present()) rth_overlay_load(held);
    const bool drawn = draw_picture(t);
    // Timing stops before the swap, so waiting for the display is not counted as the cost of
    // generating.
    query_end(timed, rt_now_ns() - cpu0);
    if (drawn) {
        s_fg_presenting = 1;
        gl_swap_with_osd();
        s_fg_presenting = 0;
        fg_count_generated();
        s_fg_last_gen_s = static_cast<double>(now) * 1e-9;
    }
    s_rth_ov.active = 0;
    rth_cost_resume();
    // Advances even when nothing was drawn, so a failing picture cannot keep the interval pending
    // for ever.
    ++s_fg_k;
    s_fg_due = fg_next_due(s_fg_due, now, s_fg_step_ns);
    return s_fg_due;
}

// Runs a captured list again, in its recorded order, at time t. With objects_only the picture
// underneath is already complete, so fills, rectangles and lines are skipped while state commands
// still run. It draws into whatever surface the renderer's globals name, so the caller must have
// exchanged them first.
void fg_replay(int other, int source, float t, int objects_only) {
    // Only the full placement writes the borders, so clearing them stops edge_fill from using
    // those of an earlier picture.
    s_fg_margin = FgViewBorders{};
    const FgList& l = s_fg_l[source];
    const FgList& o = s_fg_l[other];
    const bool objects = objects_only != 0;
    const bool placed = objects ? place_hud(l, o, t) : place_all(l, o, t);
    start_state(l);
    bool noted[5] = {};
    bool drew = false;
    for (uint32_t c = 0; c < l.count; ++c) {
        // A record is an 8-byte head (16-bit opcode, 16-bit flags, 32-bit payload size) followed
        // by the payload.
        const uint8_t* head = l.bytes + l.offsets[c];
        uint16_t hw[2];
        uint32_t bytes = 0;
        std::memcpy(hw, head, 4);
        std::memcpy(&bytes, head + 4, 4);
        const uint16_t op = hw[0];
        const uint8_t* p = head + 8;
        s_rthx_flags = hw[1];
        switch (op) {
        case RTH_SET_PRECISE_TRIANGLE:
            break;  // positions come from the primitives
        case RTH_WIDE_SET_TARGET:
            // Only the list's own wide surface (the generation one now).
            if (l.wide && word_at(p, 0) == l.buf[0])
                rth_dispatch(op, p);
            else
                glb_wide_disable_target();
            break;
        case RTH_WIDE_CLEAR:
        case RTH_WIDE_CLEAR_MARGINS:
            // Over a reprojected picture a clear would erase what was just drawn, hence the
            // objects test.
            if (!objects && l.wide && word_at(p, 0) == l.buf[0]) rth_dispatch(op, p);
            break;
        case RTH_FILL_RECT:
            // Fills before the first draw are the frame's own clearing. Leaving them out keeps the
            // background copied in by draw_picture; later fills are part of the picture. The far
            // corner is made inclusive: x 0 with width 320 ends at 319.
            if (!objects && drew &&
                intersects(word_at(p, 0), word_at(p, 1), word_at(p, 0) + word_at(p, 2) - 1,
                           word_at(p, 1) + word_at(p, 3) - 1, l.buf))
                rth_dispatch(op, p);
            break;
        case RTH_DRAW_FLAT_RECT:
        case RTH_DRAW_TEXTURED_RECT:
        case RTH_DRAW_TEXTURED_RECT_SCALED:
        case RTH_DRAW_LINE:
        case RTH_DRAW_SHADED_LINE:
            if (!objects && area_touches(l)) {
                rth_dispatch(op, p);
                drew = true;
            }
            break;
        case RTH_DRAW_FLAT_TRIANGLE:
        case RTH_DRAW_GOURAUD_TRIANGLE:
        case RTH_DRAW_TEXTURED_TRIANGLE:
        case RTH_DRAW_SHADED_TEXTURED_TRIANGLE:
        case RTH_DRAW_PROJECTED_TRIANGLE: {
            // -1 marks a triangle without a captured primitive; it has no position to place and is
            // not drawn.
            const int32_t pi = c < l.prim_of_cap && l.prim_of ? l.prim_of[c] : -1;
            if (pi < 0 || static_cast<uint32_t>(pi) >= l.prims.len) break;
            float xs[3], ys[3];
            bool finite = true;
            // In objects mode placed is true only if place_hud found flags for this very list, so
            // testing it first guards the read of s_rp_needle.
            const bool hud = objects && placed && s_rp_needle[pi];
            if (objects && !hud) {
                if (!fg_object_positions(l, static_cast<uint32_t>(pi), op, t, noted, xs, ys)) break;
            } else {
                for (int v = 0; v < 3; ++v) {
                    xs[v] = placed ? s_fg_px[3 * pi + v] : l.prims.p[pi].sx[v];
                    ys[v] = placed ? s_fg_py[3 * pi + v] : l.prims.p[pi].sy[v];
                }
            }
            for (int v = 0; v < 3; ++v) {
                // Primitive positions are relative to the display buffer, while drawing needs
                // absolute VRAM positions.
                xs[v] += static_cast<float>(l.buf[0]);
                ys[v] += static_cast<float>(l.buf[1]);
                finite = finite && std::isfinite(xs[v]) && std::isfinite(ys[v]);
            }
            // A position that is not finite cannot be rounded to an integer meaningfully, so the
            // triangle is dropped.
            if (!finite) break;
            draw_triangle(op, p, bytes, xs, ys);
            drew = true;
            break;
        }
        default:
            rth_dispatch(op, p);  // state: 1-4, 6, 20, 21, 33, 39, 41, 43
            break;
        }
    }
    // The flags were set for single commands; cleared here, they do not carry over to whatever the
    // executor runs next.
    s_rthx_flags = 0;
    // What is still batched must be drawn while the globals name the generation surface, since the
    // caller puts the real one back soon after.
    gl_end_batches(kSiteFgDraw);
    hiw_drain();
}

// Turns the border widths of each fitted view into strips to fill, as x, y, width, height. Edges
// are numbered left 0, top 1, right 2, bottom 3. At most 4 views are read, so out never receives
// more than 16.
int fg_edge_rects(const FgCamFit* fit, const FgViewBorders* borders, int32_t out[16][4]) {
    int n = 0;
    for (uint32_t i = 0; i < fit->view_count && i < 4; ++i) {
        const FgViewFit& v = fit->views[i];
        if (!v.ok) continue;
        // The area's far corner is inclusive, hence the 1 added: 0 to 319 is 320 pixels wide.
        const int32_t x0 = static_cast<int32_t>(std::floor(v.area[0]));
        const int32_t x1 = static_cast<int32_t>(std::ceil(v.area[2])) + 1;
        const int32_t y0 = static_cast<int32_t>(v.area[1]), y1 = static_cast<int32_t>(v.area[3]) + 1;
        const int32_t w = x1 - x0, h = y1 - y0;
        if (w <= 0 || h <= 0) continue;
        for (int e = 0; e < 4; ++e) {
            const float m = borders->v[i][e];
            // Written as a negated test so that a NaN border is skipped as well.
            if (!(m > 0)) continue;
            const int32_t span = e == 0 || e == 2 ? w : h;
            // Rounded up plus one pixel to cover a partly covered edge, but never beyond the view:
            // a right border of 4.2 in a view of 320x240 gives a strip 6 wide, starting at x 314.
            const int32_t s = std::min(static_cast<int32_t>(std::ceil(m)) + 1, span);
            int32_t* r = out[n++];
            r[0] = e == 2 ? x1 - s : x0;
            r[1] = e == 3 ? y1 - s : y0;
            r[2] = e == 0 || e == 2 ? s : w;
            r[3] = e == 1 || e == 3 ? s : h;
        }
    }
    return n;
}

// Hands out the oldest finished picture's times in seconds and frees its slot. On 0 the outputs
// are left untouched.
int fg_query_take(double* cpu_s, double* gpu_s) {
    if (s_fg_qok != 1 || s_fg_qt == s_fg_qh) return 0;
    const GLuint q = s_fg_q[s_fg_qt % kQueries];
    GLuint64 ready = 0;
    // Availability is asked first because requesting the result of an unfinished query would block
    // until the GPU is done.
    p_glGetQueryObjectui64v(q, GL_QUERY_RESULT_AVAILABLE, &ready);
    if (!ready) return 0;
    GLuint64 gpu = 0;
    p_glGetQueryObjectui64v(q, GL_QUERY_RESULT, &gpu);
    *cpu_s = static_cast<double>(s_fg_q_cpu[s_fg_qt % kQueries]) * 1e-9;
    *gpu_s = static_cast<double>(gpu) * 1e-9;
    ++s_fg_qt;
    return 1;
}

// Forgets the probe and empties the ring along with the deleted queries, so the next queries_ready
// decides afresh with the new setting.
void gl_fg_test_hide_queries(int hidden) {
    if (s_fg_qok == 1 && p_glDeleteQueries) p_glDeleteQueries(kQueries, s_fg_q);
    s_hide_queries = hidden;
    s_fg_qok = -1;
    s_fg_qh = s_fg_qt = 0;
}

int fg_queries_in_flight(void) {
    return static_cast<int>(s_fg_qh - s_fg_qt);
}
