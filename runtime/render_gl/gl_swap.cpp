// The tail of every present: the host's overlays, screenshots, the window
// swap with its watchdog and gap histogram, and the held frame.
#include <SDL3/SDL.h>

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>

#include "runtime/frame/render_ring.h"
#include "runtime/frame/vr_bridge.h"
#include "runtime/gpu/gpu_neighbours.h"
#include "runtime/render_gl/framegen/gl_fg_draw.h"
#include "runtime/render_gl/gl_api.h"
#include "runtime/render_gl/gl_dyn_step.h"
#include "runtime/render_gl/gl_png.h"
#include "runtime/render_gl/gl_present.h"
#include "runtime/render_gl/gl_present_neighbours.h"
#include "runtime/render_gl/gl_present_thread.h"
#include "runtime/render_gl/gl_render_thread.h"
#include "runtime/render_gl/gl_renderer.h"
#include "runtime/render_gl/gl_rth.h"
#include "runtime/render_gl/gl_hiw.h"
#include "runtime/render_gl/gl_state.h"
#include "runtime/render_gl/passes/gl_xr.h"
#include "platform/plat_file.h"

int32_t s_hold_kind = 0, s_hold_force_4_3 = 0, s_hold_linear = 0;
GlHeldImage s_hold_image = {0, 0, 0};
GLuint s_hold_tex = 0, s_hold_fbo = 0;
int32_t s_hold_tw = 0, s_hold_th = 0;
int32_t s_hold_composing = 0;
GLuint s_hold_src_tex = 0, s_hold_src_fbo = 0;
int32_t s_hold_src_w = 0, s_hold_src_h = 0;
int32_t s_native_surface_enabled = 0, s_native_surface_pending = 0;
int32_t s_native_surface_rect[4] = {};
double s_native_surface_distance = 0.0, s_native_surface_width = 0.0, s_native_surface_units = 0.0;

namespace {
constexpr int kGapBuckets = 64;
constexpr uint64_t kSlowSwapMs = 250;
constexpr int kShotPath = 512;
constexpr int32_t kMaxBurst = 240;

// What composed the kept VRAM picture besides its source.
struct HeldLook {
    float gamma, scanline_strength;
    int32_t scanline_on, aspect_num, aspect_den;
};
GlHeldVram s_held_vram{};
HeldLook s_held_look{};

HeldLook current_look() {
    return {s_present_gamma, s_scanline_strength, s_scanline_on, s_aspect_num, s_aspect_den};
}

void set_look(const HeldLook& l) {
    s_present_gamma = l.gamma;
    s_scanline_strength = l.scanline_strength;
    s_scanline_on = l.scanline_on;
    s_aspect_num = l.aspect_num;
    s_aspect_den = l.aspect_den;
}

// A colour texture of w x h (at least 1 x 1) with its framebuffer, made or
// resized; false when the framebuffer is not complete.
bool ensure_target(GLuint* tex, GLuint* fbo, int32_t* tw, int32_t* th, int w, int h) {
    if (!*tex) {
        glGenTextures(1, tex);
        p_glGenFramebuffers(1, fbo);
        *tw = *th = 0;
    }
    w = std::max(w, 1);
    h = std::max(h, 1);
    if (w == *tw && h == *th) return true;
    glBindTexture(GL_TEXTURE_2D, *tex);
    glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA8, w, h, 0, GL_RGBA, GL_UNSIGNED_BYTE, nullptr);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_NEAREST);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_NEAREST);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_S, GL_CLAMP_TO_EDGE);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_T, GL_CLAMP_TO_EDGE);
    glBindTexture(GL_TEXTURE_2D, 0);
    p_glBindFramebuffer(GL_FRAMEBUFFER, *fbo);
    p_glFramebufferTexture2D(GL_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_TEXTURE_2D, *tex, 0);
    const bool ok = p_glCheckFramebufferStatus(GL_FRAMEBUFFER) == GL_FRAMEBUFFER_COMPLETE;
    p_glBindFramebuffer(GL_FRAMEBUFFER, 0);
    *tw = ok ? w : 0;  // an incomplete target is made again next time
    *th = ok ? h : 0;
    return ok;
}

int32_t s_swap_timing = -1, s_shot_gen_only = -1;
uint64_t s_swap_last_tick = 0, s_swaps_total = 0, s_swap_delay_ns = 0;
std::atomic<uint64_t> s_swap_gap_ms[kGapBuckets];

using OverlayFn = int (*)(const uint32_t**, int32_t*, int32_t*);

struct Overlay {
    const uint32_t* px = nullptr;
    int32_t w = 0, h = 0;
};

bool recorded_overlays() {
    return s_rth_ov.active && rt_on_render_thread();
}

// Plane i of the recorded present on the render thread, else the host's.
Overlay fetch(OverlayFn fn, int plane) {
    Overlay o;
    if (recorded_overlays()) {
        o = {s_rth_ov.px[plane], s_rth_ov.w[plane], s_rth_ov.h[plane]};
    } else if (!fn(&o.px, &o.w, &o.h)) {
        o.px = nullptr;
    }
    if (o.w < 1 || o.h < 1) o.px = nullptr;
    return o;
}

int32_t right_x(int32_t W, int32_t ws, int32_t m) {
    return ws + m < W ? W - ws - m : m;
}

void draw_overlays(int32_t W, int32_t H) {
    int32_t s = 1, m = 8;
    gl_overlay_scale(H, &s, &m);
    const Overlay text = fetch(host_osd_image, 0);
    if (text.px) gl_draw_osd_image(text.px, text.w, text.h, text.w * s, text.h * s, m, m, W, H);
    const Overlay vol = fetch(host_osd_volume_image, 1);
    if (vol.px) {
        const int32_t ws = vol.w * s, hs = vol.h * s;
        gl_draw_osd_image(vol.px, vol.w, vol.h, ws, hs, right_x(W, ws, m), H > hs ? (H - hs) / 2 : m, W, H);
    }
    const Overlay rw = fetch(psx_rewind_overlay_image, 2);
    if (rw.px) {
        const int64_t tall = static_cast<int64_t>(H) * rw.h;
        const int32_t hp = tall >= 3840 ? static_cast<int32_t>(tall / 480) : rw.h;
        const double slide = recorded_overlays() ? s_rth_ov.slide : psx_rewind_slide();
        const int32_t y = H - static_cast<int32_t>(hp * slide + 0.5);
        gl_draw_osd_image(rw.px, rw.w, rw.h, W, hp, 0, y, W, H);
    }
    const Overlay menu = fetch(psx_host_menu_overlay_image, 3);
    if (menu.px) gl_draw_osd_image(menu.px, menu.w, menu.h, W, H, 0, 0, W, H);
    const Overlay rec = fetch(host_osd_rec_image, 4);
    if (rec.px) {
        const int32_t ws = rec.w * s, hs = rec.h * s;
        gl_draw_osd_image(rec.px, rec.w, rec.h, ws, hs, right_x(W, ws, m), m, W, H);
    }
    psx_host_hud_draw(W, H);
    psx_host_overlay_draw(W, H);
}

bool shot_gen_only() {
    if (s_shot_gen_only < 0) {
        const char* v = std::getenv("PSX_PRESENT_SHOT_GENERATED");
        s_shot_gen_only = v && v[0] && v[0] != '0' ? 1 : 0;
    }
    return s_shot_gen_only == 1;
}

// The picture as it is about to be shown, W x H x 3 RGB bytes in GL row
// order (bottom first); null when memory is short.
uint8_t* read_picture(int32_t W, int32_t H) {
    uint8_t* px = static_cast<uint8_t*>(std::malloc(static_cast<size_t>(W) * H * 3));
    if (!px) return nullptr;
    p_glBindFramebuffer(GL_READ_FRAMEBUFFER, 0);
    glPixelStorei(GL_PACK_ALIGNMENT, 1);
    glReadPixels(0, 0, W, H, GL_RGB, GL_UNSIGNED_BYTE, px);
    glPixelStorei(GL_PACK_ALIGNMENT, 4);
    return px;
}

// Writes GL-ordered rows top first into path; true when the file is whole.
bool write_rows(const char* path, const uint8_t* gl_rows, int32_t W, int32_t H) {
    const size_t row = static_cast<size_t>(W) * 3;
    std::unique_ptr<uint8_t[]> top_first(new (std::nothrow) uint8_t[row * H]);
    if (!top_first) return false;
    for (int32_t y = 0; y < H; ++y) std::memcpy(top_first.get() + row * y, gl_rows + row * (H - 1 - y), row);
    std::FILE* f = plat_fopen_regular_mode(path, "wb");
    if (!f) return false;
    const int ok = png_write_channels(f, top_first.get(), W, H, 3);
    return std::fclose(f) == 0 && ok;
}

bool write_shot(const char* path, int32_t W, int32_t H) {
    uint8_t* px = read_picture(W, H);
    if (!px) return false;
    const bool ok = write_rows(path, px, W, H);
    std::free(px);
    return ok;
}

// A burst of consecutive presents, written when it is complete.
struct Burst {
    int32_t count = -1, i = 0, w = 0, h = 0;
    char path[kShotPath] = "";
    uint8_t** px = nullptr;
    char* kind = nullptr;
    uint64_t flip[kMaxBurst] = {};
};
Burst s_burst;

void burst_read_count() {
    if (s_burst.count >= 0) return;
    s_burst.count = present_shot_burst_count(std::getenv("PSX_PRESENT_SHOT_BURST"));
    if (s_burst.count == 0) return;
    s_burst.px = static_cast<uint8_t**>(std::calloc(s_burst.count, sizeof(uint8_t*)));
    s_burst.kind = static_cast<char*>(std::calloc(s_burst.count, 1));
    if (!s_burst.px || !s_burst.kind) {
        std::free(s_burst.px);
        std::free(s_burst.kind);
        s_burst.px = nullptr;
        s_burst.kind = nullptr;
        s_burst.count = 0;
    }
}

// Each frame is marked generated ('g') or real ('r') with the flip count.
void burst_capture(int32_t W, int32_t H) {
    s_burst.px[s_burst.i] = read_picture(W, H);
    s_burst.kind[s_burst.i] = s_fg_presenting ? 'g' : 'r';
    s_burst.flip[s_burst.i] = s_fg_flips;
    ++s_burst.i;
}

void burst_finish() {
    int ok = 1;
    for (int32_t i = 0; i < s_burst.count; ++i) {
        if (!s_burst.px[i]) {
            ok = 0;
            continue;
        }
        char name[600];
        std::snprintf(name, sizeof(name), "%s_%02d_%c_f%llu.png", s_burst.path, i, s_burst.kind[i],
                      static_cast<unsigned long long>(s_burst.flip[i]));
        if (!write_rows(name, s_burst.px[i], s_burst.w, s_burst.h)) ok = 0;
        std::free(s_burst.px[i]);
        s_burst.px[i] = nullptr;
    }
    s_burst.i = 0;
    present_shot_done(ok);
}

void burst_step() {
    int32_t W = 0, H = 0;
    const bool sized = gl_window_size(&W, &H);
    if (s_burst.i == 0) {
        if (!present_shot_take(s_burst.path, sizeof(s_burst.path))) return;
        if (!sized) {
            present_shot_done(0);
            return;
        }
        s_burst.w = W;
        s_burst.h = H;
        burst_capture(W, H);
    } else if (sized && W == s_burst.w && H == s_burst.h) {
        burst_capture(W, H);
    } else {
        burst_finish();  // the size changed: what was captured is written, the result is 0
        return;
    }
    if (s_burst.i >= s_burst.count || !s_burst.px[s_burst.i - 1]) burst_finish();
}

void take_shot() {
    burst_read_count();
    if (s_burst.count > 0) {
        burst_step();
        return;
    }
    if (shot_gen_only() && !s_fg_presenting) return;
    char path[kShotPath] = "";
    if (!present_shot_take(path, sizeof(path))) return;
    int32_t W = 0, H = 0;
    if (!gl_window_size(&W, &H)) {
        present_shot_done(0);
        return;
    }
    present_shot_done(write_shot(path, W, H) ? 1 : 0);
}

void gap_histogram(uint64_t now) {
    if (s_swap_timing < 0) {
        const char* v = std::getenv("PSX_PRESENT_TIMING");
        s_swap_timing = v && v[0] == '1' ? 1 : 0;
    }
    if (!s_swap_timing) return;
    if (s_swap_last_tick) {
        const uint64_t f = SDL_GetPerformanceFrequency();
        const uint64_t ms = f ? (now - s_swap_last_tick) * 1000 / f : 0;
        s_swap_gap_ms[std::min<uint64_t>(ms, kGapBuckets - 1)].fetch_add(1, std::memory_order_relaxed);
    }
    s_swap_last_tick = now;
}

}  // namespace

int32_t present_shot_burst_count(const char* value) {
    if (!value || !*value) return 0;
    const long n = std::strtol(value, nullptr, 10);
    return n <= 0 ? 0 : n > kMaxBurst ? kMaxBurst : static_cast<int32_t>(n);
}

void gl_present_shot_env_reset(void) {
    for (int32_t i = 0; i < s_burst.count; ++i) std::free(s_burst.px ? s_burst.px[i] : nullptr);
    std::free(s_burst.px);
    std::free(s_burst.kind);
    s_burst = Burst{};
    s_shot_gen_only = -1;
}

void gl_overlay_scale(int32_t h, int32_t* scale, int32_t* margin) {
    *scale = std::clamp(h / 480, 1, 8);
    *margin = 8 * *scale;
}

namespace {

// Hands the picture the last native present drew to the VR bridge as a
// quad layer, once per present.
void native_surface_submit() {
    if (!s_native_surface_enabled || !s_native_surface_pending || s_pass_active) return;
    s_native_surface_pending = 0;
    const int32_t* r = s_native_surface_rect;
    int32_t W = 0, H = 0;
    if (r[0] < 0 || r[1] < 0 || r[2] <= 0 || r[3] <= 0 || !gl_window_size(&W, &H) || r[0] + r[2] > W ||
        r[1] + r[3] > H)
        return;
    if (!psx_openxr_begin(512, 240, s_native_surface_units)) return;
    const double height = s_native_surface_width * r[3] / r[2];
    if (psx_openxr_quad(s_native_surface_distance, s_native_surface_width, height)) {
        psx_openxr_native_metadata(s_frame_count);
        psx_openxr_end(1, openxr_copy_native);
    } else {
        psx_openxr_end(0, nullptr);
    }
}

}  // namespace

int ov_needs_present(void) {
    if (recorded_overlays()) return s_rth_ov.needs_present;
    return host_osd_needs_present() != 0;
}

void native_surface_clear(void) {
    s_native_surface_enabled = s_native_surface_pending = 0;
    std::memset(s_native_surface_rect, 0, sizeof(s_native_surface_rect));
}

void gl_swap_with_osd(void) {
    native_surface_submit();
    int32_t W = 0, H = 0;
    if (s_present_prog && s_ctx && gl_window_size(&W, &H)) draw_overlays(W, H);
    if (!rt_on_render_thread()) host_osd_present_done();
    take_shot();
    if (s_fg_capture_real && fg_keep_real()) return;
    gl_swap_now();
}

void gl_swap_now(void) {
    ++s_swaps_total;
    if (!rt_on_render_thread()) {
        // The swap's blocking is not frame work for the frame-time controller.
        const uint64_t t0 = s_dyn_on ? SDL_GetTicksNS() : 0;
        gl_present_swap();
        if (s_dyn_on) {
            s_dyn_ledger[3] += SDL_GetTicksNS() - t0;
            ++s_dyn_ledger[5];
        }
        return;
    }
    const uint64_t t0 = rt_now_ns();
    gl_present_swap();
    const uint64_t ns = rt_now_ns() - t0;
    s_rthf_swap_ns.fetch_add(ns);
    fg_note_swap(ns);
}

void gl_window_swap(void) {
    const uint64_t t0 = SDL_GetPerformanceCounter();
    const bool ok = SDL_GL_SwapWindow(s_win);
    psx_video_telemetry_present(ok ? 1 : 0);
    const uint64_t f = SDL_GetPerformanceFrequency();
    const uint64_t t1 = SDL_GetPerformanceCounter() + (f ? s_swap_delay_ns * f / 1000000000ull : 0);
    if (t1 >= t0 && f && !g_present_vsync_disabled && (t1 - t0) * 1000 / f > kSlowSwapMs && s_swap_interval != 0) {
        ++g_present_slow_count;
        if (g_present_slow_count >= 3 && SDL_GL_SetSwapInterval(0)) {
            ++s_pt_interval_gen;
            s_swap_interval = 0;
            g_present_vsync_disabled = 1;
            std::fprintf(stderr, "quelvaron: OpenGL swap blocked repeatedly; disabled driver vsync\n");
        }
    }
    gap_histogram(t1);
}

void hold_ensure_tex(int w, int h) {
    ensure_target(&s_hold_tex, &s_hold_fbo, &s_hold_tw, &s_hold_th, w, h);
}

// The capture keeps the source's size at the output scale, or in the
// high-resolution window mode at most what the window shows.
void hold_capture_native_fbo(GLuint fbo, int x, int y, int w, int h, int force_4_3, int linear) {
    if (!s_ctx || !fbo || w <= 0 || h <= 0) return;
    const int O = std::max(1, s_out_scale);
    int cw = 0, ch = 0;
    hiw_capture_size(w * O, h * O, force_4_3, &cw, &ch);
    hold_ensure_tex(cw, ch);
    p_glBindFramebuffer(GL_READ_FRAMEBUFFER, fbo);
    p_glBindFramebuffer(GL_DRAW_FRAMEBUFFER, s_hold_fbo);
    glDisable(GL_SCISSOR_TEST);
    p_glBlitFramebuffer(x * O, y * O, (x + w) * O, (y + h) * O, 0, 0, cw, ch, GL_COLOR_BUFFER_BIT,
                        linear ? GL_LINEAR : GL_NEAREST);
    p_glBindFramebuffer(GL_FRAMEBUFFER, 0);
    s_hold_kind = 2;
    s_hold_image = {s_hold_tex, s_hold_tw, s_hold_th};
    s_hold_force_4_3 = force_4_3 != 0;
    s_hold_linear = linear != 0;
}

// llvmpipe copies out of the window far more slowly than between its own
// textures (the demo frame's window copy cost more than its drawing). Without
// the present thread, a picture that will be held is composed in the hold
// texture (framebuffer 0 leads there) and then put in the window with one
// blit; the hold then already holds the window's picture.
void hold_compose_begin(void) {
    int32_t W = 0, H = 0;
    if (!s_ctx || s_pt_on || !gl_window_size(&W, &H)) return;
    hold_ensure_tex(W, H);
    s_hold_composing = 1;
}

void hold_capture_drawable(void) {
    int32_t W = 0, H = 0;
    const bool composed = s_hold_composing != 0;
    s_hold_composing = 0;
    if (!s_ctx || !gl_window_size(&W, &H)) return;
    if (composed && W == s_hold_tw && H == s_hold_th) {
        p_glBindFramebuffer(GL_READ_FRAMEBUFFER, s_hold_fbo);
        p_glBindFramebuffer(GL_DRAW_FRAMEBUFFER, 0);
        glDisable(GL_SCISSOR_TEST);
        p_glBlitFramebuffer(0, 0, W, H, 0, 0, W, H, GL_COLOR_BUFFER_BIT, GL_NEAREST);
        p_glBindFramebuffer(GL_FRAMEBUFFER, 0);
    } else {
        hold_ensure_tex(W, H);
        p_glBindFramebuffer(GL_READ_FRAMEBUFFER, 0);
        glBindTexture(GL_TEXTURE_2D, s_hold_tex);
        glCopyTexSubImage2D(GL_TEXTURE_2D, 0, 0, 0, 0, 0, W, H);
        glBindTexture(GL_TEXTURE_2D, 0);
    }
    s_hold_kind = 1;
    s_hold_image = {s_hold_tex, s_hold_tw, s_hold_th};
    s_hold_force_4_3 = 0;
    s_hold_linear = 0;
}

// Composing the window-sized copy at every present cost llvmpipe more than
// drawing the picture itself; the display area is copied instead (with a
// texel around it, where filters reach with no weight).
void hold_keep_vram_source(const GlHeldVram& v) {
    const int A = std::max(1, s_hr_alloc);
    // The source copy has the VRAM surface's size, so the picture is
    // composed from it with the very coordinates the window's picture used.
    if (!s_ctx || !s_hr_fbo ||
        !ensure_target(&s_hold_src_tex, &s_hold_src_fbo, &s_hold_src_w, &s_hold_src_h, 1024 * A, 512 * A)) {
        gl_hold_drop();
        return;
    }
    if (v.sw > 0 && v.sh > 0) {
        const int x0 = std::max(v.x0 * v.S - 1, 0), y0 = std::max(v.y0 * v.S - 1, 0);
        const int x1 = std::min((v.x0 + v.sw) * v.S + 1, s_hold_src_w);
        const int y1 = std::min((v.y0 + v.sh) * v.S + 1, s_hold_src_h);
        p_glBindFramebuffer(GL_READ_FRAMEBUFFER, s_hr_fbo);
        p_glBindFramebuffer(GL_DRAW_FRAMEBUFFER, s_hold_src_fbo);
        glDisable(GL_SCISSOR_TEST);
        p_glBlitFramebuffer(x0, y0, x1, y1, x0, y0, x1, y1, GL_COLOR_BUFFER_BIT, GL_NEAREST);
        p_glBindFramebuffer(GL_FRAMEBUFFER, 0);
    }
    s_held_vram = v;
    s_held_look = current_look();
    s_hold_kind = 3;
    s_hold_image = {s_hold_src_tex, s_hold_src_w, s_hold_src_h};
    s_hold_force_4_3 = 0;
    s_hold_linear = 0;
}

void hold_materialize(void) {
    if (s_hold_kind != 3 || !s_ctx) return;
    const HeldLook now = current_look();
    set_look(s_held_look);
    hold_ensure_tex(s_held_vram.W, s_held_vram.H);
    glDisable(GL_SCISSOR_TEST);
    glDisable(GL_BLEND);
    s_hold_composing = 1;
    compose_vram_picture(s_hold_src_tex, s_held_vram);
    // A read straight after the compose was seen to return the hold's
    // previous picture on llvmpipe; the copy is built rarely, so it waits.
    glFinish();
    s_hold_composing = 0;
    p_glBindFramebuffer(GL_FRAMEBUFFER, 0);
    set_look(now);
    s_hold_kind = 1;
    s_hold_image = {s_hold_tex, s_hold_tw, s_hold_th};
}

void gl_hold_drop(void) {
    s_hold_kind = 0;
    s_hold_image = {0, 0, 0};
}

extern "C" {

void gl_renderer_test_swap_delay_ns(uint64_t ns) {
    s_swap_delay_ns = ns;
}

uint64_t gl_renderer_swaps_total(void) {
    return s_swaps_total;
}

int gl_renderer_swap_timing_json(char* buf, int32_t size) {
    if (!buf || size <= 0) return 0;
    int n = std::snprintf(buf, static_cast<size_t>(size), "\"measured\":%d,\"gap_ms\":[", s_swap_timing == 1 ? 1 : 0);
    for (int i = 0; i < kGapBuckets && n >= 0 && n < size; ++i) {
        const unsigned long long v = s_swap_gap_ms[i].load(std::memory_order_relaxed);
        n += std::snprintf(buf + n, static_cast<size_t>(size - n), i ? ",%llu" : "%llu", v);
    }
    if (n >= 0 && n < size) n += std::snprintf(buf + n, static_cast<size_t>(size - n), "]");
    return std::min(n, size - 1);
}

}  // extern "C"
