/*
 * Stores pictures in pairs, one per eye, and shows them side by side or singly in the window or
 * hands them to the headset. Two pairs take turns: passes fill the staging one through
 * gl_renderer_stereo_end, gl_renderer_stereo_publish swaps it with the published one, and
 * stereo_present_pair and psx_mod_openxr_end use the published one. The expected order is a stage
 * reset, a pass for each eye, an optional read-back and then the publish. Both pairs, the
 * presentation mode and the dump state are file-level, and the exported calls sync with the render
 * thread before they touch them.
 */
#include "runtime/render_gl/passes/gl_stereo.h"

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "runtime/frame/render_pass_plan.h"
#include "runtime/frame/render_ring.h"
#include "runtime/frame/vr_bridge.h"
#include "runtime/gpu/gpu_display.h"
#include "runtime/machine/clock.h"
#include "runtime/machine/vblank.h"
#include "runtime/render_gl/gl_api.h"
#include "runtime/render_gl/gl_png.h"
#include "runtime/render_gl/gl_present.h"
#include "runtime/render_gl/gl_render_thread.h"
#include "runtime/render_gl/gl_rth.h"
#include "runtime/render_gl/gl_state.h"
#include "runtime/render_gl/gl_wide.h"
#include "runtime/render_gl/passes/gl_pass.h"
#include "runtime/render_gl/passes/gl_pass_gen.h"
#include "runtime/render_gl/passes/gl_xr.h"
#include "platform/plat_file.h"

namespace {

constexpr int32_t kMaxCaptures = 100;
constexpr uint64_t kMaxEyeBytes = 268435456;  // 16 bytes per pixel at most 16 Mi pixels
enum : int32_t { kModeOff = 0, kModeStereo = 1, kModeLocalPair = 2 };

// Bit e of mask says that eye e was captured since the last reset. The textures and their sizes
// outlive a cleared mask, so the next capture of the same size reuses them.
struct StereoPair {
    GLuint fbo[2], tex[2];
    uint32_t w[2], h[2];
    uint32_t mask;
    uint64_t serial, start_cycle;
    int32_t views[2][3];
    // The eye passes' VRAM rectangle and the scale they were captured at.
    int32_t rect[4];
    int32_t scale;
};

StereoPair s_stereo_pair[2] = {};
// Index of the published pair; the other one is staging. Publishing flips this index, so no
// picture is copied.
int32_t s_stereo_current = 0;
int32_t s_stereo_valid = 0;
int32_t s_stereo_mode = kModeOff;
uint64_t s_stereo_presents = 0;
char s_stereo_dump_dir[400] = {};
int32_t s_stereo_dump_left = 0;
int32_t s_stereo_capture_count = 0;
GlStereoCapture s_stereo_captures[kMaxCaptures] = {};
uint64_t s_stereo_dump_skipped = 0;
// Noted when a pass begins and copied into the staging pair once its capture has worked, so a
// failed pass leaves the pair's rectangle alone.
int32_t s_note_rect[4] = {};
// Serial of the pair that was published when the headset frame began, or 0 if there was none;
// psx_mod_openxr_end compares against it.
uint64_t s_xr_begin_pair = 0;
// -2 means the environment has not been read yet.
int32_t s_xr_mirror = -2;
// Target of the read-back, with the two eyes stacked one above the other.
GLuint s_readback_fbo = 0, s_readback_tex = 0;
int32_t s_readback_w = 0, s_readback_h = 0;
GLuint s_local_shared_tex = 0;
int32_t s_local_shared_w = 0, s_local_shared_h = 0;

void sync(const char* tag) {
    if (s_rth_on && !rt_on_render_thread()) gl_renderer_render_thread_sync(tag);
}

StereoPair& staging() {
    return s_stereo_pair[s_stereo_current ^ 1];
}
StereoPair& published() {
    return s_stereo_pair[s_stereo_current];
}

// GL keeps an error until it is asked for. Emptying the queue first means that an error found
// after the next call belongs to that call.
void drain_errors() {
    while (glGetError() != GL_NO_ERROR) {}
}

// Both names become 0 even without a context, so a stale name cannot be taken for a live target
// later.
void delete_target(GLuint* fbo, GLuint* tex) {
    if (s_ctx) {
        if (*fbo) p_glDeleteFramebuffers(1, fbo);
        if (*tex) glDeleteTextures(1, tex);
    }
    *fbo = *tex = 0;
}

// (Re)makes an RGBA8 colour framebuffer of w x h; keeps one of that size.
bool color_target(GLuint* fbo, GLuint* tex, int32_t* have_w, int32_t* have_h, int32_t w, int32_t h) {
    if (*fbo && *have_w == w && *have_h == h) return true;
    // The size is zeroed along with the names, so after a failure the next call tries again
    // instead of accepting a missing target.
    delete_target(fbo, tex);
    *have_w = *have_h = 0;
    *tex = gl_make_texture(GL_RGBA8, w, h, GL_RGBA, GL_UNSIGNED_BYTE);
    if (!*tex || !make_fbo(fbo, *tex, 0)) {
        delete_target(fbo, tex);
        return false;
    }
    *have_w = w;
    *have_h = h;
    return true;
}

bool depth24_displayed() {
    GpuDisplayInfo info{};
    gpu_get_display_info(&info);
    return info.depth24 != 0;
}

bool pass_active() {
    return s_pass_active != 0;
}

// The GL state a read-back or a dump touches.
struct PackState {
    GLboolean scissor, srgb;
    GLint read_fb, draw_fb, tex, align, row_length, skip_rows, skip_pixels, pack_buffer;
};

// Saves the state and then sets the one that the reads expect: tightly packed rows into plain
// memory. pack_restore must follow on every path, or the renderer goes on with scissor and sRGB
// switched off.
PackState pack_save() {
    PackState s{};
    s.scissor = glIsEnabled(GL_SCISSOR_TEST);
    s.srgb = glIsEnabled(GL_FRAMEBUFFER_SRGB);
    glGetIntegerv(GL_READ_FRAMEBUFFER_BINDING, &s.read_fb);
    glGetIntegerv(GL_DRAW_FRAMEBUFFER_BINDING, &s.draw_fb);
    glGetIntegerv(GL_TEXTURE_BINDING_2D, &s.tex);
    glGetIntegerv(GL_PACK_ALIGNMENT, &s.align);
    glGetIntegerv(GL_PACK_ROW_LENGTH, &s.row_length);
    glGetIntegerv(GL_PACK_SKIP_ROWS, &s.skip_rows);
    glGetIntegerv(GL_PACK_SKIP_PIXELS, &s.skip_pixels);
    glGetIntegerv(GL_PIXEL_PACK_BUFFER_BINDING, &s.pack_buffer);
    // The scissor box would clip the blit of the read-back, and sRGB conversion could change the
    // colour values on the way.
    glDisable(GL_SCISSOR_TEST);
    glDisable(GL_FRAMEBUFFER_SRGB);
    // With a pixel pack buffer bound, glReadPixels takes its pointer as an offset into that buffer
    // instead of as a memory address.
    p_glBindBuffer(GL_PIXEL_PACK_BUFFER, 0);
    glPixelStorei(GL_PACK_ALIGNMENT, 1);
    glPixelStorei(GL_PACK_ROW_LENGTH, 0);
    glPixelStorei(GL_PACK_SKIP_ROWS, 0);
    glPixelStorei(GL_PACK_SKIP_PIXELS, 0);
    return s;
}

void pack_restore(const PackState& s) {
    // Both switches were turned off by pack_save, so it is enough to turn on those that were on
    // before.
    if (s.scissor) glEnable(GL_SCISSOR_TEST);
    if (s.srgb) glEnable(GL_FRAMEBUFFER_SRGB);
    p_glBindFramebuffer(GL_READ_FRAMEBUFFER, static_cast<GLuint>(s.read_fb));
    p_glBindFramebuffer(GL_DRAW_FRAMEBUFFER, static_cast<GLuint>(s.draw_fb));
    glBindTexture(GL_TEXTURE_2D, static_cast<GLuint>(s.tex));
    glPixelStorei(GL_PACK_ALIGNMENT, s.align);
    glPixelStorei(GL_PACK_ROW_LENGTH, s.row_length);
    glPixelStorei(GL_PACK_SKIP_ROWS, s.skip_rows);
    glPixelStorei(GL_PACK_SKIP_PIXELS, s.skip_pixels);
    p_glBindBuffer(GL_PIXEL_PACK_BUFFER, static_cast<GLuint>(s.pack_buffer));
}

bool write_png(const char* path, const uint8_t* rgb, int32_t w, int32_t h) {
    std::FILE* f = plat_fopen_regular_mode(path, "wb");
    if (!f) return false;
    const int ok = png_write_channels(f, rgb, w, h, 3);
    // The file is closed in either case, and the result of closing counts, because buffered data
    // may fail to reach the disk only then.
    return std::fclose(f) == 0 && ok;
}

// Writes a published pair as left, right and side-by-side PNG files. Eyes
// of different sizes are skipped (counted): each eye is read at exactly its
// own size, so neither can overrun the other's half.
void stereo_dump(const StereoPair& p) {
    const int32_t w = static_cast<int32_t>(p.w[0]), h = static_cast<int32_t>(p.h[0]);
    if (w <= 0 || h <= 0 || p.w[1] != p.w[0] || p.h[1] != p.h[0]) {
        ++s_stereo_dump_skipped;
        return;
    }
    // Three bytes per pixel: an eye of 1280 x 960 takes 3686400 bytes, and each of the two buffers
    // holds two eyes.
    const size_t eye_bytes = static_cast<size_t>(w) * static_cast<size_t>(h) * 3;
    std::vector<uint8_t> eyes, sbs;
    try {
        eyes.resize(eye_bytes * 2);
        sbs.resize(eye_bytes * 2);
    } catch (...) {
        return;
    }
    const PackState saved = pack_save();
    static const char* const kNames[2] = {"left", "right"};
    char path[512];
    for (int eye = 0; eye < 2; ++eye) {
        p_glBindFramebuffer(GL_READ_FRAMEBUFFER, p.fbo[eye]);
        glReadPixels(0, 0, w, h, GL_RGB, GL_UNSIGNED_BYTE, eyes.data() + eye * eye_bytes);
        std::snprintf(path, sizeof(path), "%s/p%06llu_%s.png", s_stereo_dump_dir,
                      static_cast<unsigned long long>(p.serial), kNames[eye]);
        if (!write_png(path, eyes.data() + eye * eye_bytes, w, h) && eye == 1) break;
    }
    pack_restore(saved);
    const size_t row = static_cast<size_t>(w) * 3;
    for (int32_t y = 0; y < h; ++y) {
        std::memcpy(sbs.data() + y * row * 2, eyes.data() + y * row, row);
        std::memcpy(sbs.data() + y * row * 2 + row, eyes.data() + eye_bytes + y * row, row);
    }
    std::snprintf(path, sizeof(path), "%s/p%06llu_sbs.png", s_stereo_dump_dir,
                  static_cast<unsigned long long>(p.serial));
    write_png(path, sbs.data(), 2 * w, h);
    if (s_stereo_capture_count < kMaxCaptures) {
        GlStereoCapture& c = s_stereo_captures[s_stereo_capture_count++];
        c.serial = p.serial;
        c.start_cycle = p.start_cycle;
        c.w = w;
        c.h = h;
        std::memcpy(c.views, p.views, sizeof(c.views));
    }
    // Reached after a full run; a skipped pair or a failed allocation does not use up an armed
    // dump.
    --s_stereo_dump_left;
}

// Clearing both masks also discards a half-filled staging pair, so an eye from before cannot be
// joined with one captured later.
void forget_published() {
    s_stereo_valid = 0;
    s_stereo_pair[0].mask = s_stereo_pair[1].mask = 0;
}

int32_t openxr_frame_open() {
    PsxOpenxrStats xr;
    psx_openxr_stats(&xr);
    return xr.frame_open ? 1 : 0;
}

bool in_range(double v, double low, double high) {
    return v >= low && v <= high;
}

// The capture put the pass rectangle at the texture's origin, so the source starts at 0, 0 and
// needs just the rectangle's size and the scale of the capture.
void draw_eye(const StereoPair& p, int eye, int32_t smooth, int32_t x, int32_t y, int32_t w, int32_t h) {
    present_target_quad(p.tex[eye], static_cast<float>(p.rect[2]), static_cast<float>(p.rect[3]), 0, 0, p.rect[2],
                        p.rect[3], smooth, x, y, w, h, 1, 1, p.scale);
}

}  // namespace

void stereo_note_pass_rect(int32_t x, int32_t y, int32_t w, int32_t h) {
    s_note_rect[0] = x;
    s_note_rect[1] = y;
    s_note_rect[2] = w;
    s_note_rect[3] = h;
}

void stereo_delete_objects(void) {
    for (StereoPair& p : s_stereo_pair) {
        for (int e = 0; e < 2; ++e) delete_target(&p.fbo[e], &p.tex[e]);
        // Clears masks, serials and sizes with the names, so the next capture starts from an empty
        // pair.
        p = StereoPair{};
    }
    delete_target(&s_readback_fbo, &s_readback_tex);
    s_readback_w = s_readback_h = 0;
    if (s_ctx && s_local_shared_tex) glDeleteTextures(1, &s_local_shared_tex);
    s_local_shared_tex = 0;
    s_local_shared_w = s_local_shared_h = 0;
    s_stereo_valid = 0;
}

// An eye outside 0 and 1 gives an empty image. The names are not tied to s_stereo_valid: after a
// reset they still point to the kept textures.
StereoEyeImage stereo_published_eye(int32_t eye) {
    if (eye < 0 || eye > 1) return StereoEyeImage{};
    const StereoPair& p = published();
    return {p.fbo[eye], p.tex[eye], static_cast<int32_t>(p.w[eye]), static_cast<int32_t>(p.h[eye])};
}

uint64_t stereo_dump_skipped(void) {
    return s_stereo_dump_skipped;
}

// 0 is no mirror, 1 the left eye, 2 both eyes and 3 the right eye. An unset or unknown value gives
// 1, and any text that begins with 0 switches the mirror off. The answer is kept until
// xr_mirror_env_reset.
int32_t xr_mirror_mode(void) {
    if (s_xr_mirror == -2) {
        const char* v = std::getenv("PSX_VR_DESKTOP_MIRROR");
        if (!v || !v[0]) {
            s_xr_mirror = 1;
        } else if (v[0] == '0') {
            s_xr_mirror = 0;
        } else if (!std::strcmp(v, "sbs") || !std::strcmp(v, "both") || !std::strcmp(v, "2")) {
            s_xr_mirror = 2;
        } else if (!std::strcmp(v, "right") || !std::strcmp(v, "r") || !std::strcmp(v, "3")) {
            s_xr_mirror = 3;
        } else {
            s_xr_mirror = 1;
        }
    }
    return s_xr_mirror;
}

void xr_mirror_env_reset(void) {
    s_xr_mirror = -2;
}

// With the mirror off, the headset state is not asked for. The call also fills s_xr_mirror, on
// which stereo_present_pair relies.
int32_t xr_mirror_active(void) {
    if (xr_mirror_mode() == 0) return 0;
    PsxOpenxrStats xr;
    psx_openxr_stats(&xr);
    return xr.running ? 1 : 0;
}

// Centres the largest 8:3 box in the window, which gives two 4:3 halves. A window of 1920 x 1080
// gives 1920 x 720 at y 180; 1920 x 600 is too low for that and gives 1600 x 600 at x 160.
void local_pair_layout(int32_t W, int32_t H, int32_t out[4]) {
    const int32_t o = W * 3 / 8;
    if (H < o) {
        const int32_t t = H * 8 / 3;
        out[0] = (W - t) / 2;
        out[1] = 0;
        out[2] = t;
        out[3] = H;
    } else {
        out[0] = 0;
        out[1] = (H - o) >> 1;
        out[2] = W;
        out[3] = o;
    }
}

// Takes the picture already drawn in the window and shows it twice, once per half. The four
// pointers carry the picture's rectangle in and the rectangle of the whole pair out; on an early
// return they are unchanged.
void local_pair_present_shared(int32_t* x, int32_t* y, int32_t* w, int32_t* h) {
    if (!x || !y || !w || !h || s_stereo_mode != kModeLocalPair || pass_active() || !s_ctx || !s_win) return;
    int32_t W = 0, H = 0;
    if (!gl_window_size(&W, &H)) return;
    const int32_t sx = *x, sy = *y, sw = *w, sh = *h;
    // The rectangle must lie inside the window, since pixels read from outside it are undefined.
    if (sw <= 0 || sh <= 0 || sx < 0 || sy < 0 || sx + sw > W || sy + sh > H) return;
    p_glBindFramebuffer(GL_READ_FRAMEBUFFER, 0);
    p_glActiveTexture(GL_TEXTURE0);
    // The copy is needed because the window is both source and target: the clear below wipes the
    // original. The texture is kept between frames and made again when the size changes.
    if (!s_local_shared_tex || s_local_shared_w != sw || s_local_shared_h != sh) {
        if (s_local_shared_tex) glDeleteTextures(1, &s_local_shared_tex);
        s_local_shared_tex = gl_make_texture(GL_RGBA8, sw, sh, GL_RGBA, GL_UNSIGNED_BYTE);
        s_local_shared_w = sw;
        s_local_shared_h = sh;
    }
    glBindTexture(GL_TEXTURE_2D, s_local_shared_tex);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_S, GL_CLAMP_TO_EDGE);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_T, GL_CLAMP_TO_EDGE);
    glCopyTexSubImage2D(GL_TEXTURE_2D, 0, 0, 0, sx, sy, sw, sh);
    glBindTexture(GL_TEXTURE_2D, 0);
    glDisable(GL_SCISSOR_TEST);
    glDisable(GL_BLEND);
    gl_clear_window(W, H);
    int32_t r[4];
    local_pair_layout(W, H, r);
    *x = r[0];
    *y = r[1];
    *w = r[2];
    *h = r[3];
    // The second half gets the remainder, so an odd width leaves no empty column: 1365 splits into
    // 682 and 683.
    const int32_t half = r[2] / 2;
    present_target_quad(s_local_shared_tex, static_cast<float>(sw), static_cast<float>(sh), 0, 0, sw, sh, 1, r[0],
                        r[1], half, r[3], 0, 0, 1);
    present_target_quad(s_local_shared_tex, static_cast<float>(sw), static_cast<float>(sh), 0, 0, sw, sh, 1,
                        r[0] + half, r[1], r[2] - half, r[3], 0, 0, 1);
}

// Returns false when the pair cannot stand in for the current picture: it is too old, or its size
// or scale no longer fits. On true, out_fit is the area used in the window and src the VRAM
// rectangle of the pair.
bool stereo_present_pair(int32_t x, int32_t y, int32_t w, int32_t h, int32_t smooth, int32_t out_fit[4],
                         int32_t src[4]) {
    if (!s_stereo_valid || s_stereo_mode == kModeOff || pass_active()) return false;
    const StereoPair& p = published();
    if (!render_pass_stereo_pair_fresh(p.start_cycle, psx_get_cycle_count(), g_psx_vblank_cycles)) return false;
    if (p.rect[2] != w || p.rect[3] != h || p.scale != s_hr_scale) return false;
    const int32_t unavailable =
        s_stereo_mode == kModeLocalPair ? gl_renderer_local_pair_unavailable() : gl_renderer_stereo_unavailable();
    if (unavailable) return false;
    int32_t W = 0, H = 0;
    if (!gl_window_size(&W, &H)) return false;
    (void)x;
    (void)y;
    // The clear comes after every test, so a false result leaves the window as it was.
    gl_clear_window(W, H);
    // Read directly because xr_mirror_active has just loaded it. Mode 2 takes the side-by-side
    // branch below, as does a pair without a mirror.
    const int32_t mirror = s_stereo_mode == kModeStereo && xr_mirror_active() ? s_xr_mirror : 0;
    GlFit f{};
    if (mirror == 1 || mirror == 3) {
        const int eye = mirror == 3 ? 1 : 0;
        f = gl_fit_window(static_cast<int32_t>(p.w[eye]), static_cast<int32_t>(p.h[eye]), W, H);
        draw_eye(p, eye, smooth, f.x, f.y, f.w, f.h);
    } else {
        // Two pictures next to each other need twice the width: an aspect of 4:3 is fitted as 8:3.
        f = s_stereo_mode == kModeLocalPair ? gl_fit_window(8, 3, W, H)
                                            : gl_fit_window(2 * s_aspect_num, s_aspect_den, W, H);
        const int32_t half = f.w / 2;
        draw_eye(p, 0, smooth, f.x, f.y, half, f.h);
        draw_eye(p, 1, smooth, f.x + half, f.y, f.w - half, f.h);
    }
    out_fit[0] = f.x;
    out_fit[1] = f.y;
    out_fit[2] = f.w;
    out_fit[3] = f.h;
    std::memcpy(src, p.rect, sizeof(p.rect));
    ++s_stereo_presents;
    return true;
}

extern "C" {

// Returns 0 when eye passes can run, 1 when the context, the surfaces or a 24-bit display rule
// them out, and 2 when a renderer mode or the refuse switch does. The tests for 1 come first, so 1
// wins if both apply.
int32_t gl_renderer_stereo_unavailable(void) {
    sync("stereo_unavailable");
    const int32_t refused = pass_force_refused();
    if (!s_ctx || !s_raster_ok || !s_hr_fbo) return 1;
    if (!rt_on_render_thread() && depth24_displayed()) return 1;
    if (s_cpu_auth_dual || s_hd_native_authority || s_hiw || glw::g_wide_w > 0) return 2;
    return refused ? 2 : 0;
}

// Once a pass is active, each way out rolls it back exactly once. Ending without a capture is a
// success and returns 1; asking for a capture with an eye outside 0 and 1 returns 0.
int32_t gl_renderer_stereo_end(int32_t eye, int32_t capture) {
    sync("stereo_end");
    if (!s_pass_active) return 0;
    // Draws still in the batch have to reach the surface before it is copied or rolled back.
    pass_flush_pending();
    if (!capture || eye < 0 || eye > 1) {
        transaction_restore_ex(0);
        return capture ? 0 : 1;
    }
    const int32_t S = s_hr_scale;
    const int32_t w = s_pass_w * S, h = s_pass_h * S;
    // The limit comes to 16777216 pixels: a rectangle of 1024 x 512 passes at scale 5 with
    // 13107200 pixels and is refused at scale 6 with 18874368.
    if (static_cast<uint64_t>(w) * static_cast<uint64_t>(h) * 16 > kMaxEyeBytes) {
        transaction_restore_ex(0);
        return 0;
    }
    StereoPair& p = staging();
    int32_t have_w = static_cast<int32_t>(p.w[eye]), have_h = static_cast<int32_t>(p.h[eye]);
    const bool made = color_target(&p.fbo[eye], &p.tex[eye], &have_w, &have_h, w, h);
    // Written back before the result is tested, so a failed allocation records size 0 and not the
    // old size.
    p.w[eye] = static_cast<uint32_t>(have_w);
    p.h[eye] = static_cast<uint32_t>(have_h);
    if (!made) {
        transaction_restore_ex(0);
        return 0;
    }
    drain_errors();
    pass_capture_into(p.tex[eye], s_pass_x, s_pass_y, s_pass_w, s_pass_h, 0);
    if (glGetError() != GL_NO_ERROR) {
        drain_errors();
        transaction_restore_ex(0);
        return 0;
    }
    // Set after the copy went through without an error, so publishing never sees a bit for a
    // failed copy.
    p.mask |= 1u << eye;
    std::memcpy(p.rect, s_note_rect, sizeof(p.rect));
    p.scale = S;
    // The roll-back comes last because the capture reads the surface that it restores.
    transaction_restore_ex(0);
    return 1;
}

void gl_renderer_stereo_stage_reset(void) {
    sync("stereo_stage_reset");
    // The textures stay; clearing the mask is enough to make both eyes count as missing.
    staging().mask = 0;
}

// Publishes when both eyes are captured (mask 3) and have equal sizes; otherwise it returns 0 and
// the old pair stays in place. Without views, the slot keeps the values it held before.
int32_t gl_renderer_stereo_publish(uint64_t serial, uint64_t start_cycle, const int32_t views[6]) {
    sync("stereo_publish");
    StereoPair& p = staging();
    if (p.mask != 3u || p.w[0] != p.w[1] || p.h[0] != p.h[1]) return 0;
    p.serial = serial;
    p.start_cycle = start_cycle;
    if (views) std::memcpy(p.views, views, sizeof(p.views));
    s_stereo_current ^= 1;
    // After the flip, staging is the pair shown until now. Its mask still has both bits, which
    // would let its old eyes pass for new ones.
    staging().mask = 0;
    s_stereo_valid = 1;
    if (s_stereo_dump_left > 0) stereo_dump(published());
    return 1;
}

// Reads the staging pair, so it has to run before the publish. The buffer needs width x 2 x height
// x 4 bytes, 614400 for 320 x 240, with eye 0 in the first half and eye 1 in the second.
int32_t gl_renderer_stereo_stage_readback_pair(int32_t width, int32_t height, uint8_t* out) {
    sync("capture_readback_pair");
    const StereoPair& p = staging();
    if (width < 1 || width > 1024 || height < 1 || height > 512 || !out || p.mask != 3u) return 0;
    const PackState saved = pack_save();
    const bool made = color_target(&s_readback_fbo, &s_readback_tex, &s_readback_w, &s_readback_h, width,
                                   2 * height);
    if (made) {
        p_glBindFramebuffer(GL_DRAW_FRAMEBUFFER, s_readback_fbo);
        for (int eye = 0; eye < 2; ++eye) {
            // The blit scales each eye to the requested size, and eye 1 lands directly above the
            // rows of eye 0, so one read fetches both.
            p_glBindFramebuffer(GL_READ_FRAMEBUFFER, p.fbo[eye]);
            p_glBlitFramebuffer(0, 0, static_cast<GLint>(p.w[eye]), static_cast<GLint>(p.h[eye]), 0, eye * height,
                                width, (eye + 1) * height, GL_COLOR_BUFFER_BIT, GL_NEAREST);
        }
        p_glBindFramebuffer(GL_READ_FRAMEBUFFER, s_readback_fbo);
        glReadPixels(0, 0, width, 2 * height, GL_RGBA, GL_UNSIGNED_BYTE, out);
    }
    pack_restore(saved);
    return made ? 1 : 0;
}

void gl_renderer_stereo_reset(void) {
    sync("stereo_reset");
    forget_published();
    s_stereo_mode = kModeOff;
    s_stereo_dump_left = 0;
    s_stereo_capture_count = 0;
    s_stereo_presents = 0;
}

int32_t gl_renderer_stereo_set_presentation(int32_t mode) {
    sync("stereo_set_presentation");
    // The local pair mode is refused here; it has its own setter.
    if (mode != kModeOff && mode != kModeStereo) return 0;
    s_stereo_mode = mode;
    return 1;
}

int32_t gl_renderer_local_pair_set_presentation(int32_t on) {
    sync("local_pair_set_presentation");
    const int32_t mode = on ? kModeLocalPair : kModeOff;
    // A pair made for another mode must not appear under the new one. Setting the same mode again
    // keeps the pair.
    if (mode != s_stereo_mode) forget_published();
    s_stereo_mode = mode;
    return 1;
}

void gl_renderer_stereo_diag(GlStereoDiag* out) {
    sync("stereo_diag");
    if (!out) return;
    const StereoPair& p = published();
    out->serial = p.serial;
    out->start_cycle = p.start_cycle;
    out->presents = s_stereo_presents;
    out->valid = static_cast<uint32_t>(s_stereo_valid);
    out->staging_mask = staging().mask;
    out->mode = static_cast<uint32_t>(s_stereo_mode);
    // Eye 0 stands for both, because a pair with unequal sizes is not published.
    out->width = p.w[0];
    out->height = p.h[0];
}

void gl_renderer_stereo_dump_arm(const char* folder, int32_t count) {
    sync("stereo_dump_arm");
    if (!folder || !folder[0] || count <= 0) {
        s_stereo_dump_left = 0;
        return;
    }
    std::snprintf(s_stereo_dump_dir, sizeof(s_stereo_dump_dir), "%s", folder);
    s_stereo_capture_count = 0;
    // Capped at the size of the record array, and the records start over with each arming.
    // Disarming leaves the existing records readable.
    s_stereo_dump_left = count < kMaxCaptures ? count : kMaxCaptures;
}

int32_t gl_renderer_stereo_capture_records(GlStereoCapture* dst, int32_t max) {
    sync("stereo_capture_records");
    if (!dst || max <= 0) return 0;
    const int32_t n = max < s_stereo_capture_count ? max : s_stereo_capture_count;
    std::memcpy(dst, s_stereo_captures, static_cast<size_t>(n) * sizeof(GlStereoCapture));
    return n;
}

int32_t psx_mod_openxr_enable(int32_t on) {
    sync("openxr_enable");
    // Switching is refused while a headset frame is open or a pass is running.
    if (openxr_frame_open() || pass_active()) return 0;
    return psx_openxr_enable(on);
}

uint64_t psx_mod_openxr_recenter(void) {
    sync("openxr_recenter");
    return psx_openxr_recenter();
}

int32_t psx_mod_openxr_quad(void) {
    sync("openxr_quad");
    return pass_active() ? 0 : psx_openxr_quad(0.0, 0.0, 0.0);
}

int32_t psx_mod_openxr_surface(const PsxOpenxrSurface* desc) {
    sync("openxr_surface");
    return pass_active() ? 0 : psx_openxr_surface(desc);
}

// A distance of 0 switches the surface off and skips the range checks, but all three values must
// still be finite. Otherwise distance must be 0.25 to 20, width above 0 and up to 10, and units 1
// to 65536; a refused call changes nothing.
int32_t psx_mod_openxr_native_surface(double distance, double width, double units) {
    sync("openxr_native_surface");
    PsxOpenxrStats xr;
    psx_openxr_stats(&xr);
    if (xr.frame_open || pass_active() || !xr.compiled) return 0;
    if (!std::isfinite(distance) || !std::isfinite(width) || !std::isfinite(units)) return 0;
    if (distance != 0.0 &&
        (!in_range(distance, 0.25, 20.0) || !(width > 0.0 && width <= 10.0) || !in_range(units, 1.0, 65536.0)))
        return 0;
    s_native_surface_distance = distance;
    s_native_surface_width = width;
    s_native_surface_units = units;
    s_native_surface_pending = 0;
    s_native_surface_enabled = distance != 0.0 ? 1 : 0;
    return 1;
}

int32_t psx_mod_openxr_begin(int32_t width, int32_t height) {
    sync("openxr_begin");
    if (s_native_surface_enabled || pass_active() || gl_renderer_stereo_unavailable() != 0) return 0;
    if (width < 1 || width > 1024 || height < 1 || height > 512) return 0;
    // Remembered so that the end of the frame can tell whether a new pair was published in
    // between.
    s_xr_begin_pair = s_stereo_valid ? published().serial : 0;
    return psx_openxr_begin(width, height, 0.0);
}

int32_t psx_mod_openxr_view(int32_t eye) {
    sync("openxr_view");
    return psx_openxr_view(eye);
}

int32_t psx_mod_openxr_input(PsxOpenxrInput* record) {
    sync("openxr_input");
    return pass_active() ? 0 : psx_openxr_input(record);
}

int32_t psx_mod_openxr_hands(PsxOpenxrHands* record) {
    sync("openxr_hands");
    return psx_openxr_hands(record);
}

int32_t psx_mod_openxr_end(int32_t submit) {
    sync("openxr_end");
    const StereoPair& p = published();
    // A pair is sent if it is new since the begin: with serial 41 at the begin, 42 is sent and 41
    // is not. psx_openxr_end is called in both cases, with 0 when there is nothing to send.
    const int32_t send = submit && s_stereo_valid && !pass_active() && p.serial != s_xr_begin_pair ? 1 : 0;
    if (send) psx_openxr_pair_metadata(p.serial, p.start_cycle, &p.views[0][0]);
    return psx_openxr_end(send, openxr_copy_eye);
}

}  // extern "C"
