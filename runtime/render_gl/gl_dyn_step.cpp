// The internal-scale step. The whole of VRAM is first copied at 1x (one
// sample per native pixel) and enlarged into the new surface; then the
// displayed area and the drawing area, saved at the old scale beforehand,
// are redrawn at the new scale with every new pixel taking the old pixel at
// the same relative place inside its native pixel, so the picture on screen
// keeps its detail. Wide slots are carried the same way, only over the rows
// presentation has shown.
#include "runtime/render_gl/gl_dyn_step.h"

#include <SDL3/SDL.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>

#include "runtime/gpu/gpu_display.h"
#include "runtime/frame/render_ring.h"
#include "runtime/render_gl/gl_api.h"
#include "runtime/render_gl/gl_hiw.h"
#include "runtime/render_gl/gl_rth.h"
#include "runtime/render_gl/gl_shaders.h"
#include "runtime/render_gl/gl_state.h"
#include "runtime/render_gl/passes/gl_pass.h"
#include "runtime/render_gl/gl_wide.h"

// Changes the renderer's scale inside a single dyn_apply call, with the other functions serving as
// its stages. Old pixels are first copied into a 1x texture and the shared scratch, the surface is
// then replaced or reused, and the copies are drawn back before the scale variables change. That
// order matters: the drawing stages take the old and new scale as arguments, while s_hr_scale
// keeps the old value until switch_scale. A step that arrives during a pass waits in s_dyn_pending
// until dyn_present_done picks it up. Statistics sit behind a spin lock because they can be read
// from another thread.
int32_t s_dyn_pending = 0, s_dyn_on = 0;
std::atomic<int32_t> s_dyn_applied{1};
int32_t s_dyn_rth_disp_valid = 0, s_dyn_rth_disp[5] = {};

namespace {
constexpr int32_t kSiteDynStep = 44;
constexpr int64_t kMiB = 1ll << 20;

GLuint s_tl_prog = 0, s_seed_prog = 0, s_rs_prog = 0, s_tl_tex = 0, s_tl_fbo = 0;
GLint s_tl_uHr = -1, s_tl_uS = -1, s_seed_uSrc = -1, s_seed_uS = -1;
GLint s_rs_uSrc = -1, s_rs_uOld = -1, s_rs_uNew = -1, s_rs_uOff = -1, s_rs_uSrcOff = -1;
// Holds -1 until the environment has been read, then 0 or 1.
int32_t s_timing = -1;

GlDynresStats s_stats = {};
std::atomic<uint8_t> s_stats_lock{0};

// Takes the top-left sample of each native pixel: at scale 4, native pixel (10, 3) reads texel
// (40, 12).
const char* const kTlFs =
    "#version 330 core\n"
    "uniform sampler2D u_hr; uniform int u_s;\n"
    "out vec4 frag;\n"
    "void main() { frag = texelFetch(u_hr, ivec2(floor(gl_FragCoord.xy)) * u_s, 0); }\n";
// Integer division repeats one 1x texel over a block: at scale 3, columns 30 to 32 all read texel
// 10.
const char* const kSeedFs =
    "#version 330 core\n"
    "uniform sampler2D u_src; uniform int u_s;\n"
    "out vec4 frag;\n"
    "void main() { frag = texelFetch(u_src, ivec2(floor(gl_FragCoord.xy)) / u_s, 0); }\n";
// Splits the position into a native pixel b and a remainder r, then scales the remainder. Going
// from 4 to 2, d = 5 gives b = 2 and r = 1, so it reads 2 * 4 + (1 * 4) / 2 = 10. Since r is below
// u_new, the scaled remainder stays below u_old and the read never leaves its native pixel.
const char* const kRescaleFs =
    "#version 330 core\n"
    "uniform sampler2D u_src; uniform int u_old; uniform int u_new; uniform ivec2 u_off; uniform ivec2 u_src_off;\n"
    "out vec4 frag;\n"
    "void main() {\n"
    "  ivec2 d = ivec2(floor(gl_FragCoord.xy)) - u_off;\n"
    "  ivec2 b = d / u_new;\n"
    "  ivec2 r = d - b * u_new;\n"
    "  frag = texelFetch(u_src, u_src_off + b * u_old + (r * u_old) / u_new, 0);\n"
    "}\n";

// Spins until the previous value was 0. Hold it only for a few plain assignments, never across GL
// calls, because a waiting thread burns its core.
void stats_lock() {
    while (s_stats_lock.exchange(1, std::memory_order_acquire) != 0) {
    }
}
void stats_unlock() {
    s_stats_lock.store(0, std::memory_order_release);
}

void count_refused() {
    stats_lock();
    ++s_stats.refused;
    stats_unlock();
}

// Reads the variable once and caches the answer. Unset, empty or starting with '0' means off;
// dyn_timing_reread drops the cached value.
bool timing_on() {
    if (s_timing < 0) {
        const char* v = std::getenv("PSX_DYNRES_TIMING");
        s_timing = v && v[0] && v[0] != '0' ? 1 : 0;
    }
    return s_timing == 1;
}

// The difference is unsigned, so a must not be later than b. A zero frequency yields 0 instead of
// a division by zero.
double ms_between(uint64_t a, uint64_t b) {
    const uint64_t f = SDL_GetPerformanceFrequency();
    return f ? static_cast<double>(b - a) * 1000.0 / static_cast<double>(f) : 0.0;
}

// With timing on, glFinish makes the stage include its GPU work. With timing off the marks measure
// only the time spent issuing commands, and the step doesn't stall.
uint64_t mark() {
    if (timing_on()) glFinish();
    return gl_perf_now();
}

void delete_prog(GLuint* p) {
    if (*p && p_glDeleteProgram) p_glDeleteProgram(*p);
    *p = 0;
}

// Each program is guarded by its own handle, so a call after a failure builds only what is still
// absent.
bool build_programs() {
    if (!s_tl_prog) {
        s_tl_prog = build_program_ex(kGlFullVs, kTlFs, 0);
        if (!s_tl_prog) return false;
        s_tl_uHr = gl_uniform(s_tl_prog, "u_hr");
        s_tl_uS = gl_uniform(s_tl_prog, "u_s");
    }
    if (!s_seed_prog) {
        s_seed_prog = build_program_ex(kGlFullVs, kSeedFs, 0);
        if (!s_seed_prog) return false;
        s_seed_uSrc = gl_uniform(s_seed_prog, "u_src");
        s_seed_uS = gl_uniform(s_seed_prog, "u_s");
    }
    if (!s_rs_prog) {
        s_rs_prog = build_program_ex(kGlFullVs, kRescaleFs, 0);
        if (!s_rs_prog) return false;
        s_rs_uSrc = gl_uniform(s_rs_prog, "u_src");
        s_rs_uOld = gl_uniform(s_rs_prog, "u_old");
        s_rs_uNew = gl_uniform(s_rs_prog, "u_new");
        s_rs_uOff = gl_uniform(s_rs_prog, "u_off");
        s_rs_uSrcOff = gl_uniform(s_rs_prog, "u_src_off");
    }
    return true;
}

// Sets the state a copy pass needs, so that leftover blending, stencil tests or colour masks can't
// alter the copied pixels. With the scissor off, the viewport alone bounds what is written.
// pass_end unbinds the program, vertex array and framebuffer but doesn't restore the other
// switches, so later drawing has to set its own.
void pass_begin(GLuint prog, GLuint fbo, int x, int y, int w, int h, GLuint tex) {
    p_glBindFramebuffer(GL_FRAMEBUFFER, fbo);
    glViewport(x, y, w, h);
    glDisable(GL_SCISSOR_TEST);
    glDisable(GL_BLEND);
    glDisable(GL_STENCIL_TEST);
    glColorMask(GL_TRUE, GL_TRUE, GL_TRUE, GL_TRUE);
    p_glUseProgram(prog);
    p_glActiveTexture(GL_TEXTURE0);
    glBindTexture(GL_TEXTURE_2D, tex);
    p_glBindVertexArray(s_empty_vao);
}

void pass_end() {
    p_glBindVertexArray(0);
    p_glUseProgram(0);
    p_glBindFramebuffer(GL_FRAMEBUFFER, 0);
}

// Redraws native rectangle (x, y, w, h) of dst at scale nw from src, whose
// copy of the rectangle starts at pixel (sx, sy) at scale old.
void rescale_rect(GLuint src, int sx, int sy, int old, GLuint dst, int x, int y, int w, int h, int nw) {
    // The source must not be the texture attached to dst, as sampling a texture while rendering
    // into it is undefined in OpenGL. This is why in-place work goes through the scratch.
    pass_begin(s_rs_prog, dst, x * nw, y * nw, w * nw, h * nw, src);
    p_glUniform1i(s_rs_uSrc, 0);
    p_glUniform1i(s_rs_uOld, old);
    p_glUniform1i(s_rs_uNew, nw);
    // gl_FragCoord counts from the framebuffer's corner and not the viewport's, so the shader has
    // to subtract the rectangle's origin.
    p_glUniform2i(s_rs_uOff, x * nw, y * nw);
    p_glUniform2i(s_rs_uSrcOff, sx, sy);
    gl_draw_arrays(GL_TRIANGLES, 0, 3);
    pass_end();
}

struct Rect {
    int32_t x, y, w, h;
};

// Clips to VRAM; a negative origin moves the edge in and shortens it.
Rect clip(Rect r) {
    if (r.x < 0) {
        r.w += r.x;
        r.x = 0;
    }
    if (r.y < 0) {
        r.h += r.y;
        r.y = 0;
    }
    // An origin beyond the right or bottom edge makes this negative, and the checks below turn it
    // into an empty rectangle: x = 1100, w = 50 gives -76, then 0.
    r.w = std::min(r.w, 1024 - r.x);
    r.h = std::min(r.h, 512 - r.y);
    if (r.w < 0) r.w = 0;
    if (r.h < 0) r.h = 0;
    return r;
}

// A limit of 0 or less counts as unknown, and nothing is then too big.
bool too_big(int64_t w, int64_t h) {
    return s_gl_max_dim > 0 && (w > s_gl_max_dim || h > s_gl_max_dim);
}

// The display and drawing areas worth carrying at full detail (at most 2).
int full_detail_rects(int old, Rect out[2]) {
    // Starting as disabled means that a render-thread step without a recorded display carries the
    // drawing area alone.
    int32_t disabled = 1, dx = 0, dy = 0, dw = 0, dh = 0;
    if (rt_on_render_thread()) {
        if (s_dyn_rth_disp_valid) {
            disabled = s_dyn_rth_disp[0];
            dx = s_dyn_rth_disp[1];
            dy = s_dyn_rth_disp[2];
            dw = s_dyn_rth_disp[3];
            dh = s_dyn_rth_disp[4];
        }
    } else {
        GpuDisplayInfo d{};
        gpu_get_display_info(&d);
        disabled = d.display_disabled;
        dx = d.x;
        dy = d.y;
        dw = d.width;
        dh = d.picture_height;
    }
    // The drawing area's corners are inclusive, hence the + 1; reversed corners give a size of
    // zero or less and fail area_ok.
    const Rect area{s_area_x1, s_area_y1, s_area_x2 - s_area_x1 + 1, s_area_y2 - s_area_y1 + 1};
    const bool area_ok = area.w > 0 && area.h > 0;
    Rect cand[2];
    int n = 0;
    if (disabled || dw <= 0 || dh <= 0) {
        if (area_ok) cand[n++] = area;
    } else {
        const Rect disp{dx, dy, dw, dh};
        cand[n++] = disp;
        // A drawing area wholly inside the display would be saved twice, so it is dropped. With a
        // display at (0, 0, 320, 240) and drawing at (0, 240, 320, 240), both are kept.
        const bool inside = area.x >= disp.x && area.y >= disp.y && area.x + area.w <= disp.x + disp.w &&
                            area.y + area.h <= disp.y + disp.h;
        if (area_ok && !inside) cand[n++] = area;
    }
    int kept = 0;
    for (int i = 0; i < n; ++i) {
        const Rect r = clip(cand[i]);
        if (r.w <= 0 || r.h <= 0) continue;
        // Tests the size of the side-by-side layout save_rects will use: two 320x240 rectangles at
        // scale 8 need 5120x1920. The display comes first, so when both don't fit together it is
        // the drawing area that loses its detail and keeps only the 1x seed.
        const int64_t w = (kept ? int64_t{out[0].w} + r.w : r.w) * old;
        const int64_t h = (kept ? std::max<int64_t>(out[0].h, r.h) : r.h) * old;
        if (too_big(w, h)) continue;
        out[kept++] = r;
    }
    return kept;
}

// Saves the rectangles side by side in the scratch at the old scale; the
// number saved (0 when the scratch cannot hold them).
int save_rects(const Rect* r, int n, int old) {
    if (n == 0) return 0;
    int64_t w = 0, h = 0;
    for (int i = 0; i < n; ++i) {
        w += int64_t{r[i].w} * old;
        h = std::max<int64_t>(h, int64_t{r[i].h} * old);
    }
    if (w > INT32_MAX || h > INT32_MAX ||
        !stage_tex_grow(&s_scratch_tex, &s_scratch_w, &s_scratch_h, static_cast<int>(w), static_cast<int>(h),
                        "copy/stencil scratch", &s_scratch_refused_logged))
        return 0;
    p_glBindFramebuffer(GL_READ_FRAMEBUFFER, s_hr_fbo);
    p_glBindFramebuffer(GL_DRAW_FRAMEBUFFER, s_scratch_fbo);
    // Blits obey the scissor test, which would otherwise cut the copy.
    glDisable(GL_SCISSOR_TEST);
    int x = 0;
    for (int i = 0; i < n; ++i) {
        p_glBlitFramebuffer(r[i].x * old, r[i].y * old, (r[i].x + r[i].w) * old, (r[i].y + r[i].h) * old, x, 0,
                            x + r[i].w * old, r[i].h * old, GL_COLOR_BUFFER_BIT, GL_NEAREST);
        // dyn_apply walks the rectangles with the same running x when it draws them back, so the
        // order and spacing here must match that loop.
        x += r[i].w * old;
    }
    return n;
}

// Zeroes all three handles, so a second call does nothing. Callers that compare against the
// framebuffer name must do so first.
void delete_surface(GLuint* tex, GLuint* rb, GLuint* fbo) {
    if (*fbo && p_glDeleteFramebuffers) p_glDeleteFramebuffers(1, fbo);
    if (*rb && p_glDeleteRenderbuffers) p_glDeleteRenderbuffers(1, rb);
    if (*tex) glDeleteTextures(1, tex);
    *tex = *rb = *fbo = 0;
}

// A high-resolution surface at the scale. Every size is computed in 64 bits;
// one beyond the GPU's limit or the memory budget is refused, never wrapped.
bool hr_alloc_surface(int scale, GLuint* tex, GLuint* rb, GLuint* fbo) {
    *tex = *rb = *fbo = 0;
    const int64_t w = int64_t{1024} * scale, h = int64_t{512} * scale;
    if (scale < 1 || w > INT32_MAX || too_big(w, h)) return false;
    // Colour and depth-stencil take 4 bytes each per pixel, and 1024 * 512 * 8 is 4 MiB at scale
    // 1. Scale 4 therefore needs 64 MiB. A budget of 0 means no budget check.
    if (s_vram_budget != 0 && static_cast<uint64_t>(int64_t{scale} * scale * 4 * kMiB) > s_vram_budget) return false;
    if (gl_api_surface_fails_at(scale)) return false;
    // Empties older errors from the queue, so the check after the allocation reports only this
    // surface's failure.
    while (glGetError() != GL_NO_ERROR) {
    }
    *tex = gl_make_texture(GL_RGBA8, static_cast<int>(w), static_cast<int>(h), GL_RGBA, GL_UNSIGNED_BYTE);
    p_glGenRenderbuffers(1, rb);
    p_glBindRenderbuffer(GL_RENDERBUFFER, *rb);
    p_glRenderbufferStorage(GL_RENDERBUFFER, GL_DEPTH24_STENCIL8, static_cast<int>(w), static_cast<int>(h));
    p_glBindRenderbuffer(GL_RENDERBUFFER, 0);
    if (glGetError() != GL_NO_ERROR || !make_fbo(fbo, *tex, *rb)) {
        delete_surface(tex, rb, fbo);
        return false;
    }
    // Clears obey the scissor and the stencil mask, so both are opened first. Colour isn't cleared
    // here; dyn_apply's seed pass writes every pixel of it.
    p_glBindFramebuffer(GL_FRAMEBUFFER, *fbo);
    glDisable(GL_SCISSOR_TEST);
    glStencilMask(0xFF);
    glClearStencil(0);
    glClearDepth(1.0);
    glClear(GL_STENCIL_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
    p_glBindFramebuffer(GL_FRAMEBUFFER, 0);
    return true;
}

// Runs before the first copy, so that work still queued at the old scale reaches the old surface
// and is carried along with it.
void drain(void) {
    gl_end_batches(kSiteDynStep);
    if (s_raster_ok && s_up_nrects > 0) flush_cpu_upload();
    hiw_drain();
    if (s_raster_ok && s_pack_dirty.valid && !s_fg_drawing) pack_flush();
}

struct Band {
    int32_t l, r;
};

int wide_bands(Band out[2]) {
    using namespace glw;
    // With a width of 428 and an offset of 54 the centre is 320, and the bands are columns 0 to 54
    // and 374 to 428. The centre is then not rescaled. Otherwise one band covers the whole width.
    const int32_t centre = g_wide_w - 2 * g_wide_off;
    if (wide_fast_on() && g_wide_off > 0 && centre > 0) {
        out[0] = {0, g_wide_off};
        out[1] = {g_wide_off + centre, g_wide_w};
        return 2;
    }
    out[0] = {0, g_wide_w};
    return 1;
}

// Rescales a slot in place through the scratch, 64 native rows at a time,
// in the order that reads every strip before it is overwritten.
void wide_in_place(int slot, int old, int nw, const Band* bands, int nb) {
    using namespace glw;
    const int64_t sw = int64_t{g_wide_w} * old, sh = int64_t{64} * old;
    if (sw > INT32_MAX || !stage_tex_grow(&s_scratch_tex, &s_scratch_w, &s_scratch_h, static_cast<int>(sw),
                                          static_cast<int>(sh), "copy/stencil scratch", &s_scratch_refused_logged))
        return;
    const bool down = nw < old;
    for (int k = 0; k < 8; ++k) {
        // Shrinking goes from the top and growing from the bottom. From 4 to 2, strip 1 reads rows
        // 256 to 511 and writes 128 to 255, short of the unread strips. From 2 to 4, strip 7 reads
        // rows 896 to 1023 and writes 1792 to 2047, beyond all of them. The opposite order would
        // overwrite rows not yet read.
        const int s = (down ? k : 7 - k) * 64, n = 64;
        p_glBindFramebuffer(GL_READ_FRAMEBUFFER, s_wide_fbo[slot]);
        p_glBindFramebuffer(GL_DRAW_FRAMEBUFFER, s_scratch_fbo);
        glDisable(GL_SCISSOR_TEST);
        p_glBlitFramebuffer(0, s * old, g_wide_w * old, (s + n) * old, 0, 0, g_wide_w * old, n * old,
                            GL_COLOR_BUFFER_BIT, GL_NEAREST);
        p_glBindFramebuffer(GL_READ_FRAMEBUFFER, 0);
        p_glBindFramebuffer(GL_DRAW_FRAMEBUFFER, 0);
        for (int b = 0; b < nb; ++b)
            if (bands[b].r > bands[b].l)
                rescale_rect(s_scratch_tex, bands[b].l * old, 0, old, s_wide_fbo[slot], bands[b].l, s,
                             bands[b].r - bands[b].l, n, nw);
    }
}

// Returns how many slots got a new surface. For each slot it prefers a fresh surface, falls back
// to rescaling in place when the present one is large enough, and gives the slot up otherwise.
uint64_t carry_wide(int old, int nw) {
    using namespace glw;
    if (g_wide_w <= 0) return 0;
    Band bands[2];
    const int nb = wide_bands(bands);
    uint64_t made = 0;
    for (int slot = 0; slot < kSlots; ++slot) {
        if (!s_wide_fbo[slot]) continue;
        int32_t y0 = s_dyn_wide_y0[slot], y1 = s_dyn_wide_y1[slot];
        // An empty range means no rows were noted for this slot, so all 512 are carried.
        if (y0 >= y1) {
            y0 = 0;
            y1 = 512;
        }
        GLuint tex = 0, rb = 0, fbo = 0;
        const bool fits = !too_big(int64_t{g_wide_w} * nw, int64_t{512} * nw);
        if (fits && wide_alloc_surface(nw, &tex, &rb, &fbo)) {
            for (int b = 0; b < nb; ++b)
                if (bands[b].r > bands[b].l)
                    rescale_rect(s_wide_tex[slot], bands[b].l * old, y0 * old, old, fbo, bands[b].l, y0,
                                 bands[b].r - bands[b].l, y1 - y0, nw);
            // Must come before delete_surface, which zeroes the name compared here; otherwise the
            // current target would keep pointing at a deleted framebuffer.
            if (g_wide_cur == s_wide_fbo[slot]) g_wide_cur = fbo;
            delete_surface(&s_wide_tex[slot], &s_wide_rb[slot], &s_wide_fbo[slot]);
            s_wide_tex[slot] = tex;
            s_wide_rb[slot] = rb;
            s_wide_fbo[slot] = fbo;
            s_wide_as[slot] = nw;
            ++made;
        } else if (s_wide_as[slot] < nw) {
            // No new surface could be made and the old one is too small for the new scale, so the
            // slot is emptied. Its current-target reference is cleared too.
            if (g_wide_cur == s_wide_fbo[slot]) g_wide_cur = 0;
            delete_surface(&s_wide_tex[slot], &s_wide_rb[slot], &s_wide_fbo[slot]);
            s_wide_base[slot] = -1;
            s_wide_as[slot] = 0;
            continue;
        } else {
            wide_in_place(slot, old, nw, bands, nb);
        }
        // Covers the whole slot even when only some bands or rows were redrawn. Dropped slots
        // never get here.
        wst_add(slot, 0, 0, g_wide_w, 512);
    }
    return made;
}

// Gives back scratch memory above 2048 in either direction: scale 2 wants 2048x1024, scale 4 wants
// 2048x2048. Respecifying the texture discards its content, so this may run only after the saved
// rectangles and the wide slots have been drawn.
void shrink_scratch(int nw) {
    const int64_t want_w = std::min<int64_t>(int64_t{1024} * nw, 2048);
    const int64_t want_h = std::min<int64_t>(int64_t{512} * nw, 2048);
    if (!s_scratch_tex || (s_scratch_w <= want_w && s_scratch_h <= want_h)) return;
    glBindTexture(GL_TEXTURE_2D, s_scratch_tex);
    glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA8, static_cast<int>(want_w), static_cast<int>(want_h), 0, GL_RGBA,
                 GL_UNSIGNED_BYTE, nullptr);
    glBindTexture(GL_TEXTURE_2D, 0);
    s_scratch_w = static_cast<int32_t>(want_w);
    s_scratch_h = static_cast<int32_t>(want_h);
    if (s_scratch_fbo) {
        p_glBindFramebuffer(GL_FRAMEBUFFER, s_scratch_fbo);
        p_glFramebufferTexture2D(GL_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_TEXTURE_2D, s_scratch_tex, 0);
        p_glBindFramebuffer(GL_FRAMEBUFFER, 0);
    }
}

void switch_scale(int nw) {
    s_hr_scale = s_out_scale = nw;
    // The shift follows half a new pixel in native units: at scale 4 it is 0.125 - 0.015625 =
    // 0.109375.
    s_shift_hr = s_shift_hi = 0.5f / static_cast<float>(nw) - 0.015625f;
    for (GLuint prog : {s_geo_prog, s_tex_prog, s_blit_prog}) {
        if (!prog) continue;
        // glUniform writes to the program in use, so each one is bound before its shift is set.
        p_glUseProgram(prog);
        p_glUniform1f(gl_uniform(prog, "u_shift"), s_shift_hr);
    }
    p_glUseProgram(0);
    // Stored last with release order; dyn_mirror_refresh reads it with acquire on the main thread.
    s_dyn_applied.store(nw, std::memory_order_release);
}

// What depended on the old pixels: stencils, mask stencils, presents.
void invalidate(void) {
    // Called after switch_scale, so whatever is rebuilt here sees the new scale and surface.
    s_stencil_valid = 0;
    s_stencil_stale = {0, 0, 1023, 511, 1};
    if (s_mask_check && s_raster_ok) rebuild_mask_stencils();
    // Render-pass backups and generations hold pictures of the old scale.
    pass_forget_scaled_state();
    for (uint64_t& row : s_present_dirty) row = ~0ull;
}
}  // namespace

bool gl_hr_surface_alloc(int scale, GLuint* tex, GLuint* rb, GLuint* fbo) {
    return hr_alloc_surface(scale, tex, rb, fbo);
}

void gl_surface_delete(GLuint* tex, GLuint* rb, GLuint* fbo) {
    delete_surface(tex, rb, fbo);
}

int dyn_resources(void) {
    if (!s_ctx) return 0;
    if (!build_programs()) return 0;
    // The framebuffer is the last piece made, so a nonzero name means the 1x texture exists as
    // well. On failure both are zeroed and a later call tries again.
    if (s_tl_fbo) return 1;
    s_tl_tex = gl_make_texture(GL_RGBA8, 1024, 512, GL_RGBA, GL_UNSIGNED_BYTE);
    if (!make_fbo(&s_tl_fbo, s_tl_tex, 0)) {
        if (s_tl_fbo && p_glDeleteFramebuffers) p_glDeleteFramebuffers(1, &s_tl_fbo);
        s_tl_fbo = 0;
        glDeleteTextures(1, &s_tl_tex);
        s_tl_tex = 0;
        return 0;
    }
    p_glBindFramebuffer(GL_FRAMEBUFFER, s_tl_fbo);
    glDisable(GL_SCISSOR_TEST);
    glClearColor(0, 0, 0, 0);
    glClear(GL_COLOR_BUFFER_BIT);
    p_glBindFramebuffer(GL_FRAMEBUFFER, 0);
    return 1;
}

void dyn_resources_free(void) {
    delete_prog(&s_tl_prog);
    delete_prog(&s_seed_prog);
    delete_prog(&s_rs_prog);
    if (s_tl_fbo && p_glDeleteFramebuffers) p_glDeleteFramebuffers(1, &s_tl_fbo);
    if (s_tl_tex) glDeleteTextures(1, &s_tl_tex);
    s_tl_fbo = s_tl_tex = 0;
}

// A ceiling of 0 makes dyn_apply refuse every step until dynamic resolution or a live scale change
// sets one.
void dyn_context_reset(void) {
    glw::s_alloc_scale = 0;
    s_dyn_pending = 0;
    s_dyn_rth_disp_valid = 0;
    s_dyn_applied.store(s_hr_scale, std::memory_order_release);
}

int dyn_apply(int32_t level) {
    if (glw::s_alloc_scale <= 0 || !s_raster_ok || !s_ctx || s_hiw) {
        count_refused();
        return 0;
    }
    // The check above guarantees a ceiling of at least 1, which clamp needs for a valid range.
    // With a ceiling of 4, a request for 6 becomes 4.
    const int nw = std::clamp(level, 1, glw::s_alloc_scale), old = s_hr_scale;
    if (nw == old) return 1;
    // The surface can't be swapped under a running pass, so the clamped level is kept for
    // dyn_present_done.
    if (s_pass_active) {
        stats_lock();
        ++s_stats.deferred;
        stats_unlock();
        s_dyn_pending = nw;
        return 0;
    }
    if (!dyn_resources()) {
        count_refused();
        return 0;
    }
    s_dyn_pending = 0;
    const uint64_t t0 = gl_perf_now();
    drain();
    const uint64_t t1 = mark();
    pass_begin(s_tl_prog, s_tl_fbo, 0, 0, 1024, 512, s_hr_tex);
    p_glUniform1i(s_tl_uHr, 0);
    p_glUniform1i(s_tl_uS, old);
    gl_draw_arrays(GL_TRIANGLES, 0, 3);
    pass_end();
    Rect rects[2];
    const int carried = save_rects(rects, full_detail_rects(old, rects), old);
    p_glBindFramebuffer(GL_READ_FRAMEBUFFER, 0);
    p_glBindFramebuffer(GL_DRAW_FRAMEBUFFER, 0);
    const uint64_t t2 = mark();
    GLuint tex = 0, rb = 0, fbo = 0;
    // Allocated while the old surface still exists, so a failure leaves the old picture and scale
    // usable.
    const bool reallocated = hr_alloc_surface(nw, &tex, &rb, &fbo);
    if (reallocated) {
        delete_surface(&s_hr_tex, &s_hr_rb, &s_hr_fbo);
        s_hr_tex = tex;
        s_hr_rb = rb;
        s_hr_fbo = fbo;
        s_hr_alloc = nw;
    } else if (s_hr_alloc < nw) {
        // Reached only if the old surface is also too small. When it is large enough it is reused:
        // a 4x surface holds a 2x picture in its first 2048x1024 pixels, and s_hr_alloc stays 4.
        count_refused();
        std::printf("quelvaron: dynamic resolution %dx -> %dx refused (the surface could not be allocated)\n", old,
                    nw);
        std::fflush(stdout);
        return 0;
    }
    // Fills all of VRAM from the 1x copy first; the detailed rectangles then go over it.
    pass_begin(s_seed_prog, s_hr_fbo, 0, 0, 1024 * nw, 512 * nw, s_tl_tex);
    p_glUniform1i(s_seed_uSrc, 0);
    p_glUniform1i(s_seed_uS, nw);
    gl_draw_arrays(GL_TRIANGLES, 0, 3);
    pass_end();
    const uint64_t t3 = mark();
    int x = 0;
    for (int i = 0; i < carried; ++i) {
        rescale_rect(s_scratch_tex, x, 0, old, s_hr_fbo, rects[i].x, rects[i].y, rects[i].w, rects[i].h, nw);
        x += rects[i].w * old;
    }
    const uint64_t t4 = mark();
    const uint64_t wide_made = carry_wide(old, nw);
    // Has to follow carry_wide, whose in-place path may still use the scratch.
    shrink_scratch(nw);
    const uint64_t t5 = mark();
    switch_scale(nw);
    invalidate();
    const uint64_t t6 = gl_perf_now();
    stats_lock();
    ++s_stats.steps;
    s_stats.last_from = old;
    s_stats.last_to = nw;
    s_stats.last_ms = ms_between(t0, t6);
    s_stats.last_prep_ms = ms_between(t0, t1);
    // Includes the 1x copy and the saving of the rectangles as well as the reseed.
    s_stats.last_seed_ms = ms_between(t1, t2) + ms_between(t2, t3);
    s_stats.last_rects_ms = ms_between(t3, t4);
    s_stats.last_wide_ms = ms_between(t4, t5);
    s_stats.rects = carried;
    if (reallocated) ++s_stats.hr_reallocs;
    s_stats.wide_reallocs += wide_made;
    stats_unlock();
    if (timing_on()) {
        std::fprintf(stderr,
                     "quelvaron: dynamic resolution %dx -> %dx in %.2f ms (drain %.2f, 1x+rects %.2f, reseed %.2f, "
                     "rects back %.2f, wide %.2f)\n",
                     old, nw, ms_between(t0, t6), ms_between(t0, t1), ms_between(t1, t2), ms_between(t2, t3),
                     ms_between(t3, t4), ms_between(t4, t5));
    }
    return 1;
}

void dyn_note_wide_rows(int slot, int32_t y0, int32_t y1) {
    using namespace glw;
    if (!s_dyn_on || slot < 0 || slot >= kSlots || y0 >= y1) return;
    // An empty record is replaced, not merged: taking the minimum with a stored 0 would stretch
    // rows 16 to 240 up to row 0.
    if (s_dyn_wide_y0[slot] >= s_dyn_wide_y1[slot]) {
        s_dyn_wide_y0[slot] = y0;
        s_dyn_wide_y1[slot] = y1;
        return;
    }
    // Grows to one range covering both, including any gap: 16 to 240 joined with 0 to 224 gives 0
    // to 240.
    s_dyn_wide_y0[slot] = std::min(s_dyn_wide_y0[slot], y0);
    s_dyn_wide_y1[slot] = std::max(s_dyn_wide_y1[slot], y1);
}

void dyn_present_done(void) {
    if (!s_dyn_pending) return;
    // While the render thread runs and isn't held, this caller must not apply the step, so the
    // level stays pending.
    if (s_rth_on && !rt_on_render_thread() && !rt_held()) return;
    const int32_t level = s_dyn_pending;
    // Cleared before the call because dyn_apply may set it again when it defers.
    s_dyn_pending = 0;
    dyn_apply(level);
}

void dyn_timing_reread(void) {
    s_timing = -1;
}

// Copies under the lock, so the fields of one step are never mixed with those of the next.
void dyn_stats_copy(GlDynresStats* out) {
    stats_lock();
    *out = s_stats;
    stats_unlock();
}
