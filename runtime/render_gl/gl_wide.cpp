// Native-wide surfaces: slots keyed by framebuffer base, the GPU-limit
// refusal, the second drawing of a batch into the current surface with its
// band scissor and backdrop stretch, the centre fast path, and the stale
// rectangles of the surfaces' mask stencil.
#include "runtime/render_gl/gl_wide.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>

#include "runtime/gpu/gpu_widescreen.h"
#include "runtime/gpu/gpu_ws_backdrop.h"
#include "runtime/frame/render_ring.h"
#include "runtime/gpu/software/sw_renderer.h"
#include "runtime/render_gl/gl_api.h"
#include "runtime/render_gl/gl_hiw.h"
#include "runtime/render_gl/gl_neighbours.h"
#include "runtime/render_gl/gl_rth.h"
#include "runtime/render_gl/gl_state.h"
#include "runtime/render_gl/passes/gl_pass.h"

namespace glw {
// Keeps up to four wide surfaces, each tied to the VRAM column where a guest frame buffer starts,
// and fills them alongside normal drawing. wide_fbo_for finds or makes a surface;
// wide_mirror_batch then repeats a batch into the current one with a shifted x, a band scissor and
// an optional stretch, and puts the uniforms back. The centre is either drawn this way or, with
// the fast path on, copied from VRAM by the blit functions. Colour copies do not carry the
// stencil, so each slot has one stale rectangle that wst_add grows and wst_rebuild works off.
// Coordinates are native pixels until the GL calls, where they are multiplied by the output scale.
int32_t g_wide_w = 0, g_wide_off = 0, g_wide_cur_base = 0;
GLuint g_wide_cur = 0;
GLuint s_wide_fbo[kSlots] = {}, s_wide_tex[kSlots] = {}, s_wide_rb[kSlots] = {};
int32_t s_wide_base[kSlots] = {-1, -1, -1, -1}, s_wide_as[kSlots] = {};
int32_t s_dyn_wide_y0[kSlots] = {}, s_dyn_wide_y1[kSlots] = {};
int32_t s_wst_x0[kSlots] = {}, s_wst_x1[kSlots] = {}, s_wst_y0[kSlots] = {}, s_wst_y1[kSlots] = {};
int32_t s_alloc_scale = 0, s_wide_refused_logged = 0;
uint64_t s_cw_fbo_creates = 0;
int32_t view_enabled = 0, view_shift = 0, view_pad_left = 0, view_pad_right = 0;
int32_t s_bd_gate = 0, s_ws_ablate = 0, s_wide_fast = 1;
uint64_t s_bdg_applied = 0;
uint64_t s_wst_rebuilds = 0, s_wst_px = 0, s_wst_deferred = 0;
int32_t s_wide_stencil_full = -1;
}  // namespace glw

int32_t g_ws_tex_edge_pct = 0, g_ws_bd_phase_mode = 0, g_ws_bd_phase_thresh = 0;

using namespace glw;

namespace {
int out_scale() {
    return std::max(1, s_out_scale);
}

int centre_width() {
    // The surface without its two margins: a width of 426 and an offset of 53 give 320. The result
    // can be zero or negative for odd settings, so callers test it before use.
    return g_wide_w - 2 * g_wide_off;
}

// Accepts a partly made surface, since each name is tested before it is deleted. The names are
// zeroed in every case, and a zero framebuffer name is what marks a slot as free.
void delete_surface(GLuint* tex, GLuint* rb, GLuint* fbo) {
    if (*fbo && p_glDeleteFramebuffers) p_glDeleteFramebuffers(1, fbo);
    if (*rb && p_glDeleteRenderbuffers) p_glDeleteRenderbuffers(1, rb);
    if (*tex) glDeleteTextures(1, tex);
    *tex = *rb = *fbo = 0;
}

// The widescreen engine's answers the fast path depends on.
// On the render thread the copies command 33 carried stand in for the
// engine, which belongs to the emulation thread.
bool fast_path_allowed() {
    const bool rt = rt_on_render_thread() != 0;
    const int32_t vp = rt ? s_rths_vp_w : gpu_ws_netplay_local_viewport_width();
    const bool full = rt ? s_rths_bg_full != 0 : gpu_ws_background_requires_full_composite() != 0;
    // The view has to be off because the centre copy places columns at g_wide_off alone, while
    // drawn batches also add view_shift; a copied centre would not follow the shift.
    return s_wide_fast && vp <= 0 && !full && !view_enabled;
}

void wst_clear(int slot) {
    s_wst_x0[slot] = s_wst_x1[slot] = s_wst_y0[slot] = s_wst_y1[slot] = 0;
}

bool wst_empty(int slot) {
    return s_wst_x0[slot] >= s_wst_x1[slot] || s_wst_y0[slot] >= s_wst_y1[slot];
}

// One piece of a slot's stencil rebuilt; false when the scratch was refused
// (the piece then stays stale).
bool rebuild_piece(int slot, int x0, int x1, int y0, int y1) {
    // An empty piece counts as success, so wst_rebuild can pass clipped ranges without testing
    // them first.
    if (x0 >= x1 || y0 >= y1) return true;
    const int S = out_scale();
    if (!rebuild_target_stencil_tiled(s_wide_fbo[slot], g_wide_w * S, 512 * S, x0 * S, y0 * S, (x1 - x0) * S,
                                      (y1 - y0) * S))
        return false;
    ++s_wst_rebuilds;
    s_wst_px += static_cast<uint64_t>(x1 - x0) * static_cast<uint64_t>(y1 - y0);
    return true;
}

bool stencil_full_mode() {
    // The environment is read on the first call and the answer kept. A value that starts with 1
    // turns the mode on.
    if (s_wide_stencil_full < 0) {
        const char* v = std::getenv("PSX_GL_WIDE_STENCIL_FULL");
        s_wide_stencil_full = v && v[0] == '1' ? 1 : 0;
    }
    return s_wide_stencil_full == 1;
}
}  // namespace

int wide_alloc_surface(int scale, GLuint* tex, GLuint* rb, GLuint* fbo) {
    ++s_cw_fbo_creates;
    *tex = *rb = *fbo = 0;
    const int64_t w = int64_t{g_wide_w} * scale, h = int64_t{512} * scale;
    // A size beyond int is refused rather than wrapped into a small surface.
    if (g_wide_w <= 0 || scale <= 0 || w > INT32_MAX || h > INT32_MAX) return 0;
    *tex = gl_make_texture(GL_RGBA8, static_cast<int>(w), static_cast<int>(h), GL_RGBA, GL_UNSIGNED_BYTE);
    p_glGenRenderbuffers(1, rb);
    p_glBindRenderbuffer(GL_RENDERBUFFER, *rb);
    p_glRenderbufferStorage(GL_RENDERBUFFER, GL_DEPTH24_STENCIL8, static_cast<int>(w), static_cast<int>(h));
    p_glBindRenderbuffer(GL_RENDERBUFFER, 0);
    if (!make_fbo(fbo, *tex, *rb)) {
        delete_surface(tex, rb, fbo);
        return 0;
    }
    // New storage has undefined contents, so colour, alpha and stencil all start at zero and agree
    // with each other. glClear obeys the scissor and the stencil mask, hence both are set first.
    // The framebuffer binding is 0 afterwards, also for the caller.
    p_glBindFramebuffer(GL_FRAMEBUFFER, *fbo);
    glDisable(GL_SCISSOR_TEST);
    glClearColor(0.0f, 0.0f, 0.0f, 0.0f);
    glStencilMask(255);
    glClearStencil(0);
    glClear(GL_COLOR_BUFFER_BIT | GL_STENCIL_BUFFER_BIT);
    p_glBindFramebuffer(GL_FRAMEBUFFER, 0);
    return 1;
}

// Returns the surface of a base, making one on first use. Nothing is evicted here: with four other
// bases in the slots a fifth gets 0, as does a refused size or a failed allocation.
GLuint wide_fbo_for(int base) {
    if (g_wide_w <= 0) return 0;
    for (int i = 0; i < kSlots; ++i)
        if (s_wide_fbo[i] && s_wide_base[i] == base) return s_wide_fbo[i];
    if (s_gl_max_dim > 0) {
        // The limit is tested at the larger of the current scale and the ceiling, so a surface is
        // not granted at a low scale and then refused at a higher one. With width 426, scale 2 and
        // ceiling 8 the GPU must allow 4096 (512 x 8), although 1024 would do for now.
        const int64_t e = std::max(s_out_scale, s_alloc_scale);
        if (s_gl_max_dim < int64_t{g_wide_w} * e || s_gl_max_dim < 512 * e) {
            if (!s_wide_refused_logged)
                std::printf("quelvaron: GL native-wide surface %lldx%lld at %lldx exceeds the GPU limit %d; "
                            "presenting 4:3\n",
                            static_cast<long long>(g_wide_w * e), static_cast<long long>(512 * e),
                            static_cast<long long>(e), s_gl_max_dim);
            s_wide_refused_logged = 1;
            return 0;
        }
    }
    int slot = -1;
    for (int i = 0; i < kSlots && slot < 0; ++i)
        if (!s_wide_fbo[i]) slot = i;
    if (slot < 0) return 0;
    if (!wide_alloc_surface(s_out_scale, &s_wide_tex[slot], &s_wide_rb[slot], &s_wide_fbo[slot])) return 0;
    // The slot is filled in after the allocation succeeded; on failure its framebuffer stays 0 and
    // the slot remains free. The fresh stencil matches the fresh colour, so the stale rectangle
    // starts empty.
    s_wide_as[slot] = s_out_scale;
    s_wide_base[slot] = base;
    s_dyn_wide_y0[slot] = s_dyn_wide_y1[slot] = 0;
    wst_clear(slot);
    return s_wide_fbo[slot];
}

void wide_free_all(void) {
    if (s_ctx) hiw_drain();
    for (int i = 0; i < kSlots; ++i) {
        delete_surface(&s_wide_tex[i], &s_wide_rb[i], &s_wide_fbo[i]);
        s_wide_base[i] = -1;
        s_wide_as[i] = 0;
        wst_clear(i);
    }
    // The current target may be one of the surfaces just deleted, so it must not outlive them.
    g_wide_cur = 0;
}

int wide_slot_of_fbo(GLuint fbo) {
    // Testing fbo in the loop condition keeps 0 from matching a free slot.
    for (int i = 0; fbo && i < kSlots; ++i)
        if (s_wide_fbo[i] == fbo) return i;
    return -1;
}

int wide_slot_of_base(int base) {
    for (int i = 0; i < kSlots; ++i)
        if (s_wide_fbo[i] && s_wide_base[i] == base) return i;
    return -1;
}

void wide_band_scissor_x(int x, int w) {
    glEnable(GL_SCISSOR_TEST);
    int y0 = s_area_y1, y1 = s_area_y2;
    if (s_pass_active) {
        y0 = std::max(y0, s_pass_y);
        y1 = std::min(y1, s_pass_y + s_pass_h - 1);
    }
    // Both y values are inclusive, hence the + 1. A band from -8 to 100 becomes 101 rows from row
    // 0, and one from 400 to 600 becomes 112 rows, ending at VRAM's last row.
    int h = y1 - y0 + 1;
    if (y0 < 0) {
        y0 = 0;
        h = y1 + 1;
    }
    if (y1 >= 512) h = 512 - y0;
    const int S = out_scale();
    // A band that came out empty becomes a box of height 0, which lets nothing through. glScissor
    // rejects a negative height and would leave the previous box in force.
    glScissor(x * S, y0 * S, w * S, std::max(h, 0) * S);
}

// Takes a half width that fits the target: 213 for a surface of 426, where wide_target_end puts
// back 512 for VRAM's 1024 columns. The end call restores the binding and these two uniforms;
// viewport and scissor box keep their wide values. In ablation mode 3 neither call changes the
// binding.
void wide_target_begin(int xoff, GLint loc_xoff, GLint loc_xhalf) {
    if (s_ws_ablate != 3) p_glBindFramebuffer(GL_FRAMEBUFFER, g_wide_cur);
    const int S = out_scale();
    glViewport(0, 0, g_wide_w * S, 512 * S);
    wide_band_scissor_x(view_pad_left, g_wide_w - view_pad_left - view_pad_right);
    p_glUniform1f(loc_xoff, static_cast<float>(xoff));
    p_glUniform1f(loc_xhalf, static_cast<float>(g_wide_w) * 0.5f);
}

void wide_target_end(GLint loc_xoff, GLint loc_xhalf) {
    p_glUniform1f(loc_xoff, 0.0f);
    p_glUniform1f(loc_xhalf, 512.0f);
    if (s_ws_ablate != 3) p_glBindFramebuffer(GL_FRAMEBUFFER, s_hr_fbo);
}

// Scale 1 with centre 0 leaves x unchanged. Without a percentage the stretch is the surface width
// over the centre width, 426 / 320 or about 1.33, around the middle of the centre in VRAM x.
void wide_bd_scale(int gate, float* scale, float* centre) {
    *scale = 1.0f;
    *centre = 0.0f;
    const int cw = centre_width();
    if (gate == 0 || !g_ws_bd_stretch_on || g_wide_w <= 0 || cw <= 0) return;
    float s = g_ws_bd_stretch_pct > 0 ? static_cast<float>(g_ws_bd_stretch_pct) / 100.0f
                                      : static_cast<float>(g_wide_w) / static_cast<float>(cw);
    *centre = static_cast<float>(g_wide_cur_base) + static_cast<float>(cw) * 0.5f;
    if (gate == 2) {
        // Class 2 is passed on as a negative scale, so one uniform carries both the class and the
        // factor: an edge percentage of 120 gives -1.2.
        s = -(g_ws_tex_edge_pct > 0 ? static_cast<float>(g_ws_tex_edge_pct) / 100.0f : s);
        ++s_bdg_applied;
    } else if (s != 1.0f) {
        ++s_bdg_applied;
    }
    *scale = s;
}

// Reads the class from s_bd_gate, which therefore has to be set before this call.
void wide_set_bd_scale(GLint loc_xscale, GLint loc_xcenter) {
    float scale, centre;
    wide_bd_scale(s_bd_gate, &scale, &centre);
    p_glUniform1f(loc_xscale, scale);
    p_glUniform1f(loc_xcenter, centre);
}

int bd_prim_gate(const float* xs, int textured) {
    if (g_wide_w < 1 || !g_ws_bd_stretch_on) return 0;
    // On the render thread the classification recorded with the command
    // and the mode of command 33 stand in for the engine, which belongs to
    // the emulation thread.
    const bool rt = rt_on_render_thread() != 0;
    if (!textured && (rt ? s_rths_flat_bd != 0 : gpu_ws_nw_flat_backdrop_enabled() != 0)) return 1;
    const bool recorded = (s_rthx_flags & 1) != 0;
    // The recorded flags hold a valid bit in bit 0, the tag in bit 1 and the class in bits 2 and
    // 3: flags of 9 give (9 >> 2) & 3 = 2. Without the valid bit the primitive is ordinary.
    if (g_ws_bd_phase_mode) return rt ? (recorded ? (s_rthx_flags >> 2) & 3 : 0) : psx_ws_prim_in_backdrop() & 3;
    const int cw = centre_width();
    const bool tagged = rt ? recorded && (s_rthx_flags & 2) : psx_ws_prim_is_tagged() != 0;
    if (cw <= 0 || tagged) return 0;
    // The geometric rule takes a triangle as backdrop when it lies wholly within the centre plus
    // the tolerance on both sides. With base 0, centre 320 and tolerance 8, x from -8 to 328 is
    // class 1, while a vertex at -9 makes it 0.
    const float lo = std::min({xs[0], xs[1], xs[2]}), hi = std::max({xs[0], xs[1], xs[2]});
    const float t = static_cast<float>(g_ws_bd_phase_thresh);
    return lo >= static_cast<float>(g_wide_cur_base) - t && hi <= static_cast<float>(g_wide_cur_base + cw) + t ? 1
                                                                                                               : 0;
}

int wide_fast_on(void) {
    return fast_path_allowed() ? 1 : 0;
}

int mirror_x_center_only(int x0, int x1) {
    const int cw = centre_width();
    // x1 is inclusive here, so with base 0 and centre 320 a span of 0 to 319 qualifies and 0 to
    // 320 does not. A 1 means the centre copy delivers the batch and no second drawing is needed.
    return fast_path_allowed() && cw > 0 && x0 >= g_wide_cur_base && x1 < g_wide_cur_base + cw ? 1 : 0;
}

int wide_batch_xoff(void) {
    // With base 320, offset 53 and no shift this is -267, which puts VRAM column 320 on wide
    // column 53, the first of the centre.
    return g_wide_off + view_shift - g_wide_cur_base;
}

bool wide_mirror_wanted(float x0, float x1) {
    if (!g_wide_cur || g_wide_w <= 0 || s_ws_ablate == 1) return false;
    // Rounding outwards makes a batch that touches a margin by a fraction of a pixel count as
    // reaching it.
    return !mirror_x_center_only(static_cast<int>(std::floor(x0)), static_cast<int>(std::ceil(x1)));
}

namespace {

// VRAM columns [x0, x1) of the frame buffer at base, rows y .. y + rows - 1,
// onto the centre of the wide surface dst; in the window mode from the
// centre's tile at full scale.
void blit_centre_columns(GLuint dst, int base, int x0, int x1, int y, int rows) {
    const int S = out_scale();
    const HiwTile* tile = s_hiw ? hiw_ensure(base, base + centre_width()) : nullptr;
    // Without a tile the source is the whole VRAM surface at its own scale; with one, columns
    // count from the tile's left edge. Source and target scale may differ, and nearest filtering
    // then keeps texels unblended, alpha included.
    const int H = tile ? S : s_hr_scale, sx = tile ? x0 - tile->x0 : x0;
    const int dx = x0 - base + g_wide_off, w = x1 - x0;
    glDisable(GL_SCISSOR_TEST);
    p_glBindFramebuffer(GL_READ_FRAMEBUFFER, tile ? tile->fbo : s_hr_fbo);
    p_glBindFramebuffer(GL_DRAW_FRAMEBUFFER, dst);
    p_glBlitFramebuffer(sx * H, y * H, (sx + w) * H, (y + rows) * H, dx * S, y * S, (dx + w) * S, (y + rows) * S,
                        GL_COLOR_BUFFER_BIT, GL_NEAREST);
    p_glBindFramebuffer(GL_READ_FRAMEBUFFER, 0);
    p_glBindFramebuffer(GL_DRAW_FRAMEBUFFER, 0);
}

}  // namespace

void wide_blit_center_rows(GLuint dst, int base, int y, int rows) {
    const int cw = centre_width();
    if (!fast_path_allowed() || g_wide_w < 1 || cw <= 0 || rows <= 0) return;
    const int slot = wide_slot_of_fbo(dst);
    // The blit moves colour alone, so the stencil under the copied rows no longer matches. A dst
    // that is not in a slot is copied without this bookkeeping.
    if (slot >= 0) wst_add(slot, g_wide_off, y, g_wide_off + cw, y + rows);
    blit_centre_columns(dst, base, base, base + cw, y, rows);
}

// The fast path copies the whole centre before a surface is read or shown;
// otherwise the centre is drawn, and what fills, copies and uploads left in
// the frame buffer is copied here (the margins stay as they are).
void wide_mirror_rect(int x, int y, int w, int h) {
    const int cw = centre_width();
    if (g_wide_w < 1 || cw <= 0 || w <= 0 || h <= 0 || fast_path_allowed()) return;
    for (int i = 0; i < kSlots; ++i) {
        if (!s_wide_fbo[i]) continue;
        const int base = s_wide_base[i];
        // The part of the rectangle inside this surface's centre: x 300, width 100 against base
        // 320 and centre 320 leaves 320 to 400, which lands on wide columns 53 to 133 with an
        // offset of 53.
        const int x0 = std::max(x, base), x1 = std::min(x + w, base + cw);
        if (x0 >= x1) continue;
        wst_add(i, x0 - base + g_wide_off, y, x1 - base + g_wide_off, y + h);
        blit_centre_columns(s_wide_fbo[i], base, x0, x1, y, h);
    }
}

void wide_blit_center(GLuint dst, int base) {
    wide_blit_center_rows(dst, base, 0, 512);
}

void wst_add(int slot, int x0, int y0, int x1, int y1) {
    // Lookups hand their -1 straight in, so a missing slot is ignored here.
    if (slot < 0 || slot >= kSlots) return;
    x0 = std::max(x0, 0);
    y0 = std::max(y0, 0);
    x1 = std::min(x1, g_wide_w);
    y1 = std::min(y1, 512);
    if (x0 >= x1 || y0 >= y1) return;
    // An empty rectangle is replaced, not merged: its zeros would otherwise drag the new one to
    // the origin. Later additions grow a bounding box, so 0 to 10 and 300 to 310 become 0 to 310;
    // it may cover too much but not too little.
    if (wst_empty(slot)) {
        s_wst_x0[slot] = x0;
        s_wst_y0[slot] = y0;
        s_wst_x1[slot] = x1;
        s_wst_y1[slot] = y1;
        return;
    }
    s_wst_x0[slot] = std::min(s_wst_x0[slot], x0);
    s_wst_y0[slot] = std::min(s_wst_y0[slot], y0);
    s_wst_x1[slot] = std::max(s_wst_x1[slot], x1);
    s_wst_y1[slot] = std::max(s_wst_y1[slot], y1);
}

// A piece whose rebuild is refused keeps the rectangle stale as a whole, so
// a mask-testing draw never passes on an outdated stencil.
void wst_rebuild(int slot, int margins_only) {
    if (slot < 0 || slot >= kSlots || !s_wide_fbo[slot] || wst_empty(slot)) return;
    const int x0 = s_wst_x0[slot], x1 = s_wst_x1[slot], y0 = s_wst_y0[slot], y1 = s_wst_y1[slot];
    const int left_end = g_wide_off, right_start = g_wide_w - g_wide_off;
    // With the margins alone wanted, a stale range of 0 to 426 and an offset of 53 rebuilds 0 to
    // 53 and 373 to 426, and leaves 53 to 373 stale for a later call. Margins that meet or overlap
    // fall through to the whole rebuild.
    if (margins_only == 1 && g_wide_off > 0 && g_wide_off < right_start) {
        if (!rebuild_piece(slot, x0, std::min(left_end, x1), y0, y1)) return;
        if (!rebuild_piece(slot, std::max(x0, right_start), x1, y0, y1)) return;
        const int c0 = std::max(x0, left_end), c1 = std::min(x1, right_start);
        if (c0 < c1) {
            s_wst_x0[slot] = c0;
            s_wst_x1[slot] = c1;
            ++s_wst_deferred;
        } else {
            wst_clear(slot);
        }
        return;
    }
    if (rebuild_piece(slot, x0, x1, y0, y1)) wst_clear(slot);
}

void wide_stencil_ready(void) {
    if (!g_wide_cur || !s_mask_check || s_out_scale <= 1) return;
    if (stencil_full_mode()) return;
    const int slot = wide_slot_of_fbo(g_wide_cur);
    if (slot < 0 || wst_empty(slot) || fast_path_allowed()) return;
    hiw_drain();
    // With the fast path off batches are drawn into the centre too, so the centre is rebuilt along
    // with the margins.
    wst_rebuild(slot, 0);
}

void wide_rebuild_stencils(void) {
    const bool full = stencil_full_mode();
    const int margins = fast_path_allowed() ? 1 : 0;
    for (int i = 0; i < kSlots; ++i) {
        if (!s_wide_fbo[i]) continue;
        // Full mode marks the whole surface stale first, so the rebuild does not rely on the
        // tracked rectangle.
        if (full) wst_add(i, 0, 0, g_wide_w, 512);
        wst_rebuild(i, full ? 0 : margins);
    }
}

int gl_wide_target_edges(int32_t* left, int32_t* right) {
    if (!g_wide_cur || g_wide_w <= 0) return 0;
    *left = g_wide_cur_base - g_wide_off - view_shift;
    *right = *left + g_wide_w;
    return 1;
}

namespace {
struct WideLocs {
    GLuint prog;
    GLint xoff, xhalf, xscale, xcenter;
};
WideLocs s_locs[2] = {};

const WideLocs& locations(GLuint prog) {
    WideLocs& l = s_locs[prog == s_tex_prog ? 1 : 0];
    // One entry serves the textured program and the other whatever else is passed; a different
    // program name refreshes its entry. wide_forget_programs has to empty them because GL may give
    // a deleted program's name to a new one.
    if (l.prog != prog) {
        l = {prog, gl_uniform(prog, "u_xoff"), gl_uniform(prog, "u_xhalf"), gl_uniform(prog, "u_xscale"),
             gl_uniform(prog, "u_xcenter")};
    }
    return l;
}
}  // namespace

void wide_forget_programs(void) {
    s_locs[0] = s_locs[1] = WideLocs{};
}

void wide_mirror_batch(GLuint prog, int gate, float x0, float x1, void (*draw)(void*), void* ctx) {
    if (!wide_mirror_wanted(x0, x1)) return;
    const WideLocs l = locations(prog);
    const int xoff = wide_batch_xoff();
    s_bd_gate = gate;
    wide_target_begin(xoff, l.xoff, l.xhalf);
    wide_set_bd_scale(l.xscale, l.xcenter);
    // The flag is saved and forced to 1 so that a draw which clears it can be noticed below. It
    // describes the VRAM stencil, so its old value returns once the wide surface's own rectangle
    // is updated.
    const int32_t valid = s_stencil_valid;
    s_stencil_valid = 1;
    if (s_ws_ablate != 2) draw(ctx);
    // A pass that wrote mask bits without the stencil leaves this stretch of
    // the wide surface stale too.
    if (!s_stencil_valid) {
        const int slot = wide_slot_of_fbo(g_wide_cur);
        // A stretched batch can land anywhere across the surface, so its whole width goes stale.
        // Otherwise the span is shifted: x 100.4 to 200.2 with an offset of 53 marks columns 153
        // up to, but not including, 255.
        if (gate != 0)
            wst_add(slot, 0, s_area_y1, g_wide_w, s_area_y2 + 1);
        else
            wst_add(slot, static_cast<int>(std::floor(x0)) + xoff, s_area_y1, static_cast<int>(std::ceil(x1)) + xoff + 1,
                    s_area_y2 + 1);
    }
    s_stencil_valid = valid;
    // Uniform values stay with the program, so the next ordinary draw with it would still be
    // stretched without this.
    p_glUniform1f(l.xscale, 1.0f);
    p_glUniform1f(l.xcenter, 0.0f);
    wide_target_end(l.xoff, l.xhalf);
    s_bd_gate = 0;
}
