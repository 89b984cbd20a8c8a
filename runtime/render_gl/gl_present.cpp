// The present paths: the VRAM display area (path 0), the native-wide
// surface (1), a CPU-side image (2), a blank window (3) and the held frame;
// the skip test, the presentation ring and the probe counters.
#include <SDL3/SDL.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>

#include "runtime/gpu/gpu_diag.h"
#include "runtime/gpu/gpu_widescreen.h"
#include "runtime/gpu/gpu_display.h"
#include "runtime/frame/latency_ring.h"
#include "runtime/frame/render_ring.h"
#include "runtime/gpu/gpu_neighbours.h"
#include "runtime/render_gl/gl_api.h"
#include "runtime/render_gl/gl_dyn_step.h"
#include "runtime/render_gl/gl_hiw.h"
#include "runtime/render_gl/gl_interp.h"
#include "runtime/render_gl/gl_postfx.h"
#include "runtime/render_gl/gl_present.h"
#include "runtime/render_gl/gl_present_neighbours.h"
#include "runtime/render_gl/gl_render_thread.h"
#include "runtime/render_gl/gl_renderer.h"
#include "runtime/render_gl/gl_rth.h"
#include "runtime/render_gl/gl_pgxp.h"
#include "runtime/render_gl/gl_state.h"
#include "runtime/render_gl/gl_wide.h"
#include "runtime/render_gl/passes/gl_stereo.h"
#include "runtime/textures/fmv_hd.h"

int32_t s_force_present_remaining = 0;
uint64_t s_probe_skip = 0, s_probe_swap = 0, s_probe_dirty_marks = 0;

namespace {
// The bezel over the whole window when the picture's fit leaves bars.
void present_bezel_around(const GlFit& f, int32_t W, int32_t H) {
    if (s_bezel_tex && (f.x > 0 || f.y != 0 || f.w < W || f.h < H)) present_bezel(W, H);
}
}  // namespace

GlFit gl_present_wide_picture(GLuint tex, int32_t top, int32_t rows, int32_t smooth) {
    int32_t W = 0, H = 0;
    if (!gl_window_size(&W, &H)) return GlFit{};
    // At the display aspect, as the other renderers: the surface's own
    // aspect (its width over the 4:3 centre's) falls short of it by less
    // than a column and left black columns at the window's edges.
    const int32_t ww = glw::g_wide_w;
    const GlFit f = gl_fit_window(s_aspect_num, s_aspect_den, W, H);
    gl_clear_window(W, H);
    present_bezel_around(f, W, H);
    if (rows > 0)
        present_target_quad(tex, static_cast<float>(ww), 512.0f, 0, top, ww, rows, smooth, f.x, f.y, f.w, f.h,
                            1, 1, std::max(1, s_out_scale));
    return f;
}

extern "C" {
int32_t g_bdg_applied = 0, g_bdg_prims = 0, g_bdg_cur = 0, g_bdg_base = 0, g_bdg_w = 0, g_bdg_off = 0;
}

namespace {
constexpr uint32_t kPresRing = 4096;
constexpr int32_t kSitePresent = 40;
constexpr int kTimelinePresent = 6, kTimelinePresentSkip = 7;
constexpr int kCohPresent = 12;

GlPresRecord s_pres_ring[kPresRing];
uint64_t s_pres_seq = 0;
uint64_t s_prims_at_present = 0;  // s_scene_prims at the last present
int32_t s_last_dx = 0, s_last_dy = 0, s_last_dw = 0, s_last_dh = 0;
int32_t s_probe_on = -1;
GlPresentCrop s_crop = {};

bool probe_on() {
    if (s_probe_on < 0) {
        const char* v = std::getenv("PSX_GL_PRESENT_PROBE");
        s_probe_on = v && v[0] == '1' ? 1 : 0;
    }
    return s_probe_on == 1;
}

int16_t i16(int32_t v) {
    return static_cast<int16_t>(std::clamp<int32_t>(v, -32768, 32767));
}

struct TileSpan {
    int32_t x0, y0, x1, y1;
    bool empty;
};

TileSpan clamp_to_vram(int32_t x, int32_t y, int32_t w, int32_t h) {
    TileSpan t{std::max(x, 0), std::max(y, 0), std::min(x + w - 1, 1023), std::min(y + h - 1, 511), false};
    t.empty = t.x0 > t.x1 || t.y0 > t.y1;
    return t;
}

uint64_t column_mask(int32_t x0, int32_t x1) {
    const int c0 = x0 / 16, c1 = x1 / 16;
    return c1 - c0 == 63 ? ~0ull : (((1ull << (c1 - c0 + 1)) - 1) << c0);
}

bool tiles_dirty(const TileSpan& t) {
    if (t.empty) return false;
    const uint64_t mask = column_mask(t.x0, t.x1);
    for (int r = t.y0 / 16; r <= t.y1 / 16; ++r)
        if (s_present_dirty[r] & mask) return true;
    return false;
}

void tiles_clear(const TileSpan& t) {
    if (t.empty) return;
    const uint64_t mask = column_mask(t.x0, t.x1);
    for (int r = t.y0 / 16; r <= t.y1 / 16; ++r) s_present_dirty[r] &= ~mask;
}

bool may_skip(int path, int32_t x, int32_t y, int32_t w, int32_t h, const TileSpan& t) {
    // A head-mounted display surface takes every present.
    if (s_force_present_remaining > 0 || s_native_surface_enabled || s_last_present_path != path) return false;
    if (x != s_last_dx || y != s_last_dy || w != s_last_dw || h != s_last_dh) return false;
    if (tiles_dirty(t)) return false;
    return !ov_needs_present() && !psx_present_vsync_owns_cadence() && !gl_renderer_interpolation_owns_cadence();
}

// The swap with its latency marks, counted; the force counter runs down.
void swap_counted() {
    latency_ring_mark(2);
    gl_swap_with_osd();
    latency_ring_mark(3);
    ++s_probe_swap;
    if (s_force_present_remaining > 0) --s_force_present_remaining;
}

bool context_ready() {
    return s_ctx && s_win && s_present_prog;
}

void probe_pixels(GlPresRecord* r, int path, int sx, int sy, int sw, int sh) {
    r->gl_error = static_cast<uint16_t>(glGetError());
    GLint align = 4;
    glGetIntegerv(GL_PACK_ALIGNMENT, &align);
    glPixelStorei(GL_PACK_ALIGNMENT, 1);
    uint8_t px[4] = {0, 0, 0, 0};
    if (r->dw > 0 && r->dh > 0) {
        p_glBindFramebuffer(GL_READ_FRAMEBUFFER, 0);
        glReadPixels(r->dx + r->dw / 2, r->dy + r->dh / 2, 1, 1, GL_RGBA, GL_UNSIGNED_BYTE, px);
        r->win_r = px[0];
        r->win_g = px[1];
        r->win_b = px[2];
    }
    if (path == 0 && sw > 0 && sh > 0 && s_hr_fbo) {
        const int S = s_hiw ? s_hr_scale : std::max(1, s_out_scale);  // the 1x surface in the window mode
        p_glBindFramebuffer(GL_READ_FRAMEBUFFER, s_hr_fbo);
        glReadPixels((sx + sw / 2) * S, (sy + sh / 2) * S, 1, 1, GL_RGBA, GL_UNSIGNED_BYTE, px);
        p_glBindFramebuffer(GL_READ_FRAMEBUFFER, 0);
        r->src_r = px[0];
        r->src_g = px[1];
        r->src_b = px[2];
        r->src_valid = 1;
    }
    glPixelStorei(GL_PACK_ALIGNMENT, 4);
}

}  // namespace

void gl_present_last_rect(int32_t out[4]) {
    out[0] = s_last_dx;
    out[1] = s_last_dy;
    out[2] = s_last_dw;
    out[3] = s_last_dh;
}

void gl_present_set_last_rect(const int32_t in[4]) {
    s_last_dx = in[0];
    s_last_dy = in[1];
    s_last_dw = in[2];
    s_last_dh = in[3];
}

namespace {

void remember_present(int path, int32_t x, int32_t y, int32_t w, int32_t h) {
    s_last_present_path = path;
    s_last_dx = x;
    s_last_dy = y;
    s_last_dw = w;
    s_last_dh = h;
}

// While blending runs the picture goes to its capture and the interval
// presenter shows it, paced to the guest frame.
void present_blended(GLuint fbo, const GlHeldVram& v, int32_t x, int32_t y, int32_t w, int32_t h, bool dirty) {
    const int captured = interp_capture(fbo, v.x0, v.y0, v.sw, v.sh, v.smooth, v.fit_4_3, 0, x, y, dirty ? 1 : 0);
    if (captured == 2) {
        s_hold_kind = 2;
        s_hold_image = {s_interp_tex[s_interp_cur], s_interp_w, s_interp_h};
        s_hold_force_4_3 = v.fit_4_3;
        s_hold_linear = v.smooth;
    } else {
        hold_capture_native_fbo(fbo, v.x0, v.y0, v.sw, v.sh, v.fit_4_3, v.smooth);
    }
    interp_present_source_interval();
    if (s_force_present_remaining > 0) --s_force_present_remaining;
    remember_present(0, x, y, w, h);
}

// Noted by the main thread when the host asks for the present, before it
// may be recorded for the render thread.
void note_crop(int32_t x, int32_t y, int32_t w, int32_t h) {
    if (rt_on_render_thread()) return;
    GpuDisplayInfo info{};
    gpu_get_display_info(&info);
    s_crop = {w, h, x - info.x, y - info.y};
}

// Path 5: a published stereo or local pair side by side (or a VR desktop
// mirror's eye) in place of the display area.
bool present_pair(int32_t x, int32_t y, int32_t w, int32_t h, int32_t smooth) {
    int32_t fit[4], src[4];
    if (!stereo_present_pair(x, y, w, h, smooth, fit, src)) return false;
    pres_record(5, src[0], src[1], src[2], src[3], fit[0], fit[1], fit[2], fit[3]);
    hold_capture_drawable();
    swap_counted();
    tiles_clear(clamp_to_vram(src[0], src[1], src[2], src[3]));
    remember_present(5, x, y, w, h);
    return true;
}

void present_vram_impl(int32_t x, int32_t y, int32_t w, int32_t h, int32_t smooth, int32_t fit_4_3) {
    note_crop(x, y, w, h);
    if (rth_recording()) {
        const int32_t args[6] = {x, y, w, h, smooth, fit_4_3};
        if (rth_record_present(RTH_PRESENT_VRAM, args, 6)) return;
        gl_renderer_render_thread_sync("present_oversize");
    }
    if (!context_ready() || !s_raster_ok) return;
    gl_perf_present_enter();
    gl_end_batches(kSitePresent);
    if (s_up_nrects > 0) flush_cpu_upload();
    if (present_pair(x, y, w, h, smooth)) return;
    const TileSpan t = clamp_to_vram(x, y, w, h);
    if (may_skip(0, x, y, w, h, t)) {
        ++s_probe_skip;
        gpu_timeline_note(kTimelinePresentSkip, x, y);
        return;
    }
    GlHeldVram v{};
    if (!gl_window_size(&v.W, &v.H)) return;
    v.S = std::max(1, s_out_scale);
    v.tw = 1024.0f;
    v.th = 512.0f;
    if (s_hr_alloc > v.S) {
        v.tw = v.tw * s_hr_alloc / v.S;
        v.th = v.th * s_hr_alloc / v.S;
    }
    v.x0 = t.x0;
    v.y0 = t.y0;
    v.sw = t.empty ? 0 : t.x1 - t.x0 + 1;
    v.sh = t.empty ? 0 : t.y1 - t.y0 + 1;
    v.smooth = smooth;
    v.fit_4_3 = fit_4_3;
    // In the window mode the displayed columns come from their tile at the
    // output scale, or from the 1x surface when no tile can be had.
    GLuint src_tex = s_hr_tex, src_fbo = s_hr_fbo;
    const HiwTile* tile = s_hiw && v.sw > 0 ? hiw_ensure(v.x0, v.x0 + v.sw) : nullptr;
    if (tile) {
        src_tex = tile->tex;
        src_fbo = tile->fbo;
        v.x0 -= tile->x0;
        v.tw = static_cast<float>(tile->x1 - tile->x0);
    } else if (s_hiw) {
        v.S = std::max(1, s_hr_scale);
    }
    // Captures read at the output scale: a window-mode picture shown at 1x
    // is presented plainly.
    if (interp_active() && src_fbo && v.sw > 0 && v.sh > 0 && (tile || !s_hiw)) {
        present_blended(src_fbo, v, x, y, w, h, tiles_dirty(t));
        tiles_clear(t);
        return;
    }
    if (tile) hold_compose_begin();
    const GlFit f = compose_vram_picture(src_tex, v);
    postfx_note_source(src_fbo, src_tex, static_cast<int32_t>(v.tw), static_cast<int32_t>(v.th), v.x0, v.y0, v.sw,
                       v.sh);
    pres_record(0, t.x0, t.y0, v.sw, v.sh, f.x, f.y, f.w, f.h);
    gpu_timeline_note(kTimelinePresent, x, y);
    if (tile)
        hold_capture_drawable();
    else
        hold_keep_vram_source(v);
    swap_counted();
    tiles_clear(t);
    remember_present(0, x, y, w, h);
    coh_record(kCohPresent, x, y, x + w - 1, y + h - 1);
}

int32_t present_wide_fbo_impl(int32_t base, int32_t y, int32_t h, int32_t smooth) {
    if (rth_recording()) {
        // A base with no surface falls back to the CPU image rather than
        // dropping the frame on the render thread.
        if (!rth_wide_base_known(base)) return 0;
        const int32_t args[4] = {base, y, h, smooth};
        if (rth_record_present(RTH_PRESENT_WIDE, args, 4)) return 1;
        gl_renderer_render_thread_sync("present_oversize");
    }
    if (!context_ready() || !s_raster_ok || glw::g_wide_w <= 0) return 0;
    const int slot = wide_slot_of_base(base);
    if (slot < 0) return 0;
    gl_perf_present_enter();
    gl_end_batches(kSitePresent);
    hiw_drain();
    if (s_up_nrects > 0) flush_cpu_upload();
    int32_t W = 0, H = 0;
    if (!gl_window_size(&W, &H)) return 0;
    const GLuint fb = glw::s_wide_fbo[slot];
    wide_blit_center(fb, base);
    const int32_t top = std::clamp(y, 0, 512), rows = std::clamp(y + h, 0, 512) - top;
    dyn_note_wide_rows(slot, top, top + rows);
    hold_compose_begin();
    const GlFit f = gl_present_wide_picture(glw::s_wide_tex[slot], top, rows, smooth);
    pres_record(1, 0, top, glw::g_wide_w, rows, f.x, f.y, f.w, f.h);
    gpu_timeline_note(kTimelinePresent, base, y);
    hold_capture_drawable();
    swap_counted();
    s_last_present_path = 1;
    return 1;
}

// The HD movie texture keeps its storage while frames keep their size and is
// written again only when a different frame (serial) arrives.
GLuint s_fmv_hd_tex = 0;
int32_t s_fmv_hd_w = 0, s_fmv_hd_h = 0;
uint64_t s_fmv_hd_serial = 0;

void upload_fmv_hd(const FmvHdFrame& f) {
    p_glActiveTexture(GL_TEXTURE0);
    if (!s_fmv_hd_tex) {
        glGenTextures(1, &s_fmv_hd_tex);
        glBindTexture(GL_TEXTURE_2D, s_fmv_hd_tex);
        glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_S, GL_CLAMP_TO_EDGE);
        glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_T, GL_CLAMP_TO_EDGE);
        s_fmv_hd_w = s_fmv_hd_h = 0;
    }
    glBindTexture(GL_TEXTURE_2D, s_fmv_hd_tex);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_LINEAR);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_LINEAR);
    const int32_t w = static_cast<int32_t>(f.width), h = static_cast<int32_t>(f.height);
    if (w != s_fmv_hd_w || h != s_fmv_hd_h) {
        glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA8, w, h, 0, GL_RGBA, GL_UNSIGNED_BYTE, f.pixels);
        s_fmv_hd_w = w;
        s_fmv_hd_h = h;
    } else if (f.serial != s_fmv_hd_serial) {
        glTexSubImage2D(GL_TEXTURE_2D, 0, 0, 0, w, h, GL_RGBA, GL_UNSIGNED_BYTE, f.pixels);
    }
    s_fmv_hd_serial = f.serial;
}

// An HD movie frame at its own aspect, linear, no sharpening.
void draw_fmv_hd(const FmvHdFrame& f, int32_t W, int32_t H) {
    const int32_t w = static_cast<int32_t>(f.width), h = static_cast<int32_t>(f.height);
    const GlFit p = gl_fit_window(w, h, W, H);
    present_bezel_around(p, W, H);
    upload_fmv_hd(f);
    glViewport(p.x, p.y, p.w, p.h);
    p_glUseProgram(s_present_prog);
    if (s_present_uTex >= 0) p_glUniform1i(s_present_uTex, 0);
    if (s_present_uGamma >= 0) p_glUniform1f(s_present_uGamma, s_present_gamma);
    if (s_present_uExpand5 >= 0) p_glUniform1i(s_present_uExpand5, 0);
    if (s_present_uChroma >= 0) p_glUniform1i(s_present_uChroma, 0);
    present_set_sharp(0, w, h, p.w, p.h);
    present_set_scanline(s_present_uScanline, s_present_uScanStrength, s_present_uScanLines,
                         s_present_uScanScale, static_cast<float>(h), h, p.h);
    present_set_uv_rect(0.0f, 0.0f, 1.0f, 1.0f, 0.5f / w, 0.5f / h);
    present_draw_and_unbind();
    pres_record(2, 0, 0, w, h, p.x, p.y, p.w, p.h);
}

void upload_present_image(const uint32_t* pixels, int32_t w, int32_t h) {
    p_glActiveTexture(GL_TEXTURE0);
    glBindTexture(GL_TEXTURE_2D, s_present_tex);
    if (w != s_present_w || h != s_present_h) {
        glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA8, w, h, 0, GL_BGRA, GL_UNSIGNED_BYTE, pixels);
        s_present_w = w;
        s_present_h = h;
    } else {
        glTexSubImage2D(GL_TEXTURE_2D, 0, 0, 0, w, h, GL_BGRA, GL_UNSIGNED_BYTE, pixels);
    }
}

// Where a CPU image of w x h (visible_width columns shown) lands in fit f.
GlFit cpu_picture(GlFit f, int32_t w, int32_t h, int32_t visible_width) {
    GlFit p = f;
    if (h >= 1 && h <= 191) {
        p.h = std::max<int32_t>(1, static_cast<int32_t>(static_cast<int64_t>(h) * f.h / 240));
        p.y = f.y + (f.h - p.h) / 2;
    }
    if (visible_width > 0 && visible_width < w)
        p.w = std::max<int32_t>(1, static_cast<int32_t>(static_cast<int64_t>(visible_width) * f.w / w));
    return p;
}
}  // namespace

GlFit compose_vram_picture(GLuint tex, const GlHeldVram& v) {
    const int32_t W = v.W, H = v.H;
    const GlFit f = v.fit_4_3 ? gl_fit_window(4, 3, W, H) : gl_fit_window(s_aspect_num, s_aspect_den, W, H);
    if (f.w < W || f.h < H) gl_clear_window(W, H);
    present_bezel_around(f, W, H);
    if (v.sw > 0 && v.sh > 0)
        present_target_quad(tex, v.tw, v.th, v.x0, v.y0, v.sw, v.sh, v.smooth, f.x, f.y, f.w, f.h, 1, 1, v.S);
    return f;
}

bool gl_window_size(int32_t* w, int32_t* h) {
    int ww = 0, wh = 0;
    if (!s_win || !SDL_GetWindowSizeInPixels(s_win, &ww, &wh) || ww <= 0 || wh <= 0) return false;
    *w = ww;
    *h = wh;
    return true;
}

GlFit gl_fit_window(int32_t num, int32_t den, int32_t W, int32_t H) {
    if (num <= 0 || den <= 0) {
        num = 4;
        den = 3;
    }
    const int64_t fh = static_cast<int64_t>(W) * den / num;
    if (fh > H) {
        const int32_t fw = static_cast<int32_t>(static_cast<int64_t>(H) * num / den);
        return {(W - fw) / 2, 0, fw, H};
    }
    return {0, static_cast<int32_t>((H - fh) / 2), W, static_cast<int32_t>(fh)};
}

void gl_present_force(int32_t n) {
    for (uint64_t& row : s_present_dirty) row = ~0ull;
    s_last_present_path = -1;
    s_force_present_remaining = n;
}

GlPresentCrop gl_present_crop(void) {
    return s_crop;
}

void gl_present_crop_reset(void) {
    s_crop = GlPresentCrop{};
}

void gl_perf_present_enter(void) {
    g_bdg_applied = static_cast<int32_t>(std::min<uint64_t>(glw::s_bdg_applied, INT32_MAX));
    glw::s_bdg_applied = 0;
    g_bdg_prims = static_cast<int32_t>(std::min<uint64_t>(s_scene_prims - s_prims_at_present, INT32_MAX));
    s_prims_at_present = s_scene_prims;
    g_bdg_cur = glw::g_wide_cur ? 1 : 0;
    g_bdg_base = glw::g_wide_cur_base;
    g_bdg_w = glw::g_wide_w;
    g_bdg_off = glw::g_wide_off;
    if (!rt_on_render_thread()) psx_ws_dbg_gate_frame_snapshot();
}

void pres_record(int path, int sx, int sy, int sw, int sh, int dx, int dy, int dw, int dh) {
    depth_request_clear(4);  // a new frame starts with an empty depth buffer
    psx_video_telemetry_compose(2, s_out_scale, sw, sh, 0, 0, dw, dh);
    if ((path == 0 || path == 1 || path == 4) && postfx_wanted()) postfx_present(path != 4, 1, dx, dy, dw, dh);
    // A single picture in local-pair mode is shown as both halves.
    if (path != 5) local_pair_present_shared(&dx, &dy, &dw, &dh);
    // A native picture is offered to the VR bridge at the swap.
    if (path <= 3 && s_native_surface_enabled) {
        s_native_surface_pending = 1;
        s_native_surface_rect[0] = dx;
        s_native_surface_rect[1] = dy;
        s_native_surface_rect[2] = dw;
        s_native_surface_rect[3] = dh;
    }
    GlPresRecord* r = &s_pres_ring[s_pres_seq % kPresRing];
    *r = GlPresRecord{};
    r->host_frame = static_cast<uint32_t>(s_frame_count);
    r->ms = static_cast<uint32_t>(SDL_GetTicks());
    r->path = static_cast<uint8_t>(path);
    r->sx = i16(sx);
    r->sy = i16(sy);
    r->sw = i16(sw);
    r->sh = i16(sh);
    r->dx = i16(dx);
    r->dy = i16(dy);
    r->dw = i16(dw);
    r->dh = i16(dh);
    if (probe_on()) probe_pixels(r, path, sx, sy, sw, sh);
    ++s_pres_seq;
}

extern "C" {

void gl_renderer_present_vram(int32_t x, int32_t y, int32_t w, int32_t h, int32_t smooth, int32_t fit_4_3) {
    gpu_fmv_hd_reset_tracking();
    present_vram_impl(x, y, w, h, smooth, fit_4_3);
    dyn_present_done();
}

// 0 when the frame buffer at base_x has no wide surface: the host then
// presents the CPU image.
int32_t gl_renderer_present_wide_fbo(int32_t base_x, int32_t y, int32_t h, int32_t smooth) {
    const int32_t shown = present_wide_fbo_impl(base_x, y, h, smooth);
    dyn_present_done();
    return shown;
}

void gl_renderer_present(const uint32_t* pixels, int32_t w, int32_t h, int32_t smooth, int32_t fit_4_3,
                         int32_t visible_width, uint64_t guest_cycles, uint64_t host_frame, uint64_t epoch,
                         uint64_t stream_generation, int32_t start_sector, int32_t delivered_sector,
                         int32_t decode_count) {
    gl_renderer_render_thread_sync("present");
    if (!context_ready() || !pixels || w <= 0 || h <= 0) return;
    FmvHdFrame hd{};
    bool have_hd = false;
    if (s_present_d24) {
        const FmvHdTimeline tl{guest_cycles,     host_frame,       epoch, stream_generation, start_sector,
                               delivered_sector, uint32_t(decode_count), 0};
        have_hd = gpu_fmv_hd_lookup(pixels, w, h, visible_width, &tl, &hd) == 1;
    } else {
        gpu_fmv_hd_reset_tracking();
    }
    interp_reset();
    int32_t W = 0, H = 0;
    if (!gl_window_size(&W, &H)) return;
    hold_compose_begin();
    gl_clear_window(W, H);
    if (have_hd) {
        draw_fmv_hd(hd, W, H);
        hold_capture_drawable();
        swap_counted();
        s_last_present_path = 2;
        return;
    }
    const GlFit f = fit_4_3 ? gl_fit_window(4, 3, W, H) : gl_fit_window(s_aspect_num, s_aspect_den, W, H);
    const GlFit p = cpu_picture(f, w, h, visible_width);
    present_bezel_around(p, W, H);
    const int mode = smooth ? s_fmv_filter_cfg - 1 : -1;
    upload_present_image(pixels, w, h);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, mode >= 0 ? GL_LINEAR : GL_NEAREST);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, mode >= 0 ? GL_LINEAR : GL_NEAREST);
    glViewport(p.x, p.y, p.w, p.h);
    p_glUseProgram(s_present_prog);
    if (s_present_uTex >= 0) p_glUniform1i(s_present_uTex, 0);
    if (s_present_uGamma >= 0) p_glUniform1f(s_present_uGamma, s_present_gamma);
    if (s_present_uExpand5 >= 0) p_glUniform1i(s_present_uExpand5, 0);
    present_set_sharp(mode, w, h, p.w, p.h);
    present_set_scanline(s_present_uScanline, s_present_uScanStrength, s_present_uScanLines,
                         s_present_uScanScale, static_cast<float>(h), h, p.h);
    const bool chroma = s_fmv_chroma && s_present_d24;
    if (s_present_uChroma >= 0) p_glUniform1i(s_present_uChroma, chroma ? 1 : 0);
    if (chroma) {
        if (s_present_uTexSize >= 0) p_glUniform2f(s_present_uTexSize, static_cast<float>(w), static_cast<float>(h));
        ++s_fmv_chroma_frames;
    }
    const float shown = visible_width > 0 && visible_width < w ? static_cast<float>(visible_width) : w;
    present_set_uv_rect(0.0f, 0.0f, shown / w, 1.0f, 0.5f / w, 0.5f / h);
    present_draw_and_unbind();
    if (s_present_uChroma >= 0) {
        p_glUseProgram(s_present_prog);
        p_glUniform1i(s_present_uChroma, 0);
        p_glUseProgram(0);
    }
    pres_record(2, 0, 0, w, h, p.x, p.y, p.w, p.h);
    hold_capture_drawable();
    swap_counted();
    s_last_present_path = 2;
}

void gl_renderer_present_blank(void) {
    gl_renderer_render_thread_sync("present_blank");
    gpu_fmv_hd_reset_tracking();
    if (!context_ready()) return;
    interp_reset();
    int32_t W = 0, H = 0;
    if (!gl_window_size(&W, &H)) return;
    hold_compose_begin();
    gl_clear_window(W, H);
    pres_record(3, 0, 0, 0, 0, 0, 0, W, H);
    hold_capture_drawable();
    swap_counted();
    s_last_present_path = 3;
}

int32_t gl_renderer_present_hold_last(void) {
    gl_renderer_render_thread_sync("present_hold_last");
    if (!context_ready() || !s_hold_kind || !s_hold_image.tex) return 0;
    int32_t W = 0, H = 0;
    if (!gl_window_size(&W, &H)) return 0;
    hold_materialize();
    gl_clear_window(W, H);
    const int32_t iw = s_hold_image.w, ih = s_hold_image.h;
    GlFit f{};
    int linear = 0;
    if (s_hold_kind == 1) {
        f = gl_fit_window(iw, ih, W, H);
        f.w = std::max(f.w, 1);
        f.h = std::max(f.h, 1);
    } else {
        f = s_hold_force_4_3 ? gl_fit_window(4, 3, W, H) : gl_fit_window(s_aspect_num, s_aspect_den, W, H);
        linear = s_hold_linear;
    }
    // A window copy holds GL rows (bottom first) and the bezel it was shown
    // with; a native capture holds VRAM rows (top first) and gets its bezel.
    const int native = s_hold_kind == 2;
    if (native) present_bezel_around(f, W, H);
    present_target_quad(s_hold_image.tex, static_cast<float>(iw), static_cast<float>(ih), 0, 0, iw, ih, linear,
                        f.x, f.y, f.w, f.h, native, native, 1);
    if (s_hold_kind == 2) hold_capture_drawable();
    gpu_timeline_note(kTimelinePresent, 4, 0);
    latency_ring_mark(2);
    gl_swap_with_osd();
    latency_ring_mark(3);
    ++s_probe_swap;
    return 1;
}

void gl_present_fmv_hd_delete(void) {
    if (s_fmv_hd_tex) glDeleteTextures(1, &s_fmv_hd_tex);
    s_fmv_hd_tex = 0;
    s_fmv_hd_w = s_fmv_hd_h = 0;
    s_fmv_hd_serial = 0;
}

void gl_renderer_invalidate_present(void) {
    gl_renderer_render_thread_sync("invalidate_present");
    gl_present_force(8);
    gl_hold_drop();
    interp_reset();
}

void gl_renderer_present_probe_reset(void) {
    gl_renderer_render_thread_sync("present_probe_reset");
    s_probe_skip = s_probe_swap = s_probe_dirty_marks = 0;
}

void gl_renderer_present_probe_take(uint64_t* skipped, uint64_t* swaps, uint64_t* dirty_marks,
                                    int32_t* force_remaining) {
    gl_renderer_render_thread_sync("present_probe_take");
    if (skipped) *skipped = s_probe_skip;
    if (swaps) *swaps = s_probe_swap;
    if (dirty_marks) *dirty_marks = s_probe_dirty_marks;
    if (force_remaining) *force_remaining = s_force_present_remaining;
    s_probe_skip = s_probe_swap = s_probe_dirty_marks = 0;
}

int32_t gl_renderer_present_rect_dirty(int32_t x, int32_t y, int32_t w, int32_t h) {
    gl_renderer_render_thread_sync("present_rect_dirty");
    if (!s_raster_ok || w <= 0 || h <= 0) return 0;
    return tiles_dirty(clamp_to_vram(x, y, w, h)) ? 1 : 0;
}

uint64_t gl_renderer_pres_total(void) {
    return s_pres_seq;
}

int gl_renderer_pres_get(uint64_t index, GlPresRecord* out) {
    if (!out || index >= s_pres_seq || s_pres_seq - index > kPresRing) return 0;
    *out = s_pres_ring[index % kPresRing];
    return 1;
}

}  // extern "C"
