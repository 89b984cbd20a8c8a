// Display options behind the present program's uniforms: scanlines, gamma,
// aspect, movie filter and chroma smoothing, swap interval, bezel and the
// present-thread request, and the status fragments (with the HD movies').
#include <SDL3/SDL.h>

#include <algorithm>
#include <cmath>
#include <cstdio>

#include "runtime/render_gl/gl_api.h"
#include "runtime/render_gl/gl_present.h"
#include "runtime/render_gl/gl_render_thread.h"
#include "runtime/render_gl/gl_renderer.h"
#include "runtime/render_gl/gl_state.h"
#include "runtime/textures/fmv_hd.h"

// Holds the settings that the present passes read while drawing, with the entry points that change
// them. Most setters wait on gl_renderer_render_thread_sync before they write, because the render
// thread may be using the same globals; the value is then brought into range and stored. Little
// takes effect at once: only the swap interval and the bezel touch the GL context here, and a
// gamma change also drops the held frame and forces new presents.
int32_t s_scanline_on = 0, s_aspect_num = 4, s_aspect_den = 3, s_fmv_filter_cfg = 0, s_fmv_chroma = 0,
        s_present_d24 = 0;
float s_scanline_strength = 0.5f, s_present_gamma = 1.0f;
uint64_t s_fmv_chroma_frames = 0;
int32_t s_swap_interval = 1, s_pt_interval_gen = 0;
int32_t g_present_vsync_disabled = 0;
uint32_t g_present_slow_count = 0;
int32_t s_pt_want = 0, s_pt_slots = 3;

// Values within 0.005 of 1 become exactly 1, so 1.004 turns the shader's gamma step off, as that
// step tests for exactly 1.0. Infinity and NaN also give 1.
float gl_clamp_gamma(float gamma) {
    if (!std::isfinite(gamma)) return 1.0f;
    gamma = std::clamp(gamma, 0.5f, 3.0f);
    return std::fabs(gamma - 1.0f) <= 0.005f ? 1.0f : gamma;
}

extern "C" {

int gl_renderer_set_scanlines(int32_t on, float strength) {
    gl_renderer_render_thread_sync("set_scanlines");
    s_scanline_on = on != 0;
    // NaN is tested first because std::clamp would let it through: its comparisons with NaN are
    // all false.
    s_scanline_strength = std::isnan(strength) ? 0.0f : std::clamp(strength, 0.0f, 1.0f);
    return on != 0;
}

int gl_renderer_get_scanlines(float* strength) {
    if (strength) *strength = s_scanline_strength;
    return s_scanline_on;
}

void gl_renderer_set_post_gamma(float gamma) {
    gl_renderer_render_thread_sync("set_post_gamma");
    const float g = gl_clamp_gamma(gamma);
    // The clamped value is compared, so asking for 5.0 while 3.0 is set changes nothing and keeps
    // the held frame.
    if (g == s_present_gamma) return;
    // A held window copy has the old gamma in its pixels, so it is dropped, and the forced
    // presents redraw even an unchanged picture.
    gl_hold_drop();
    s_present_gamma = g;
    gl_present_force(2);
}

float gl_renderer_get_post_gamma(void) {
    return s_present_gamma;
}

void gl_renderer_set_display_aspect(int32_t num, int32_t den) {
    gl_renderer_render_thread_sync("set_display_aspect");
    // One bad term resets both, so 16:0 becomes 4:3 and not 16:3.
    if (num <= 0 || den <= 0) {
        num = 4;
        den = 3;
    }
    s_aspect_num = num;
    s_aspect_den = den;
}

void gl_renderer_set_fmv_filter(int32_t mode) {
    gl_renderer_render_thread_sync("set_fmv_filter");
    // A mode outside 0 to 3 is ignored and the earlier choice stays; it is not clamped.
    if (mode >= 0 && mode <= 3) s_fmv_filter_cfg = mode;
}

int gl_renderer_set_fmv_chroma_smoothing(int32_t on) {
    gl_renderer_render_thread_sync("fmv_chroma");
    s_fmv_chroma = on != 0;
    return on != 0;
}

int gl_renderer_fmv_chroma_smoothing(void) {
    return s_fmv_chroma;
}

uint64_t gl_renderer_fmv_chroma_frames(void) {
    gl_renderer_render_thread_sync("fmv_chroma_stats");
    return s_fmv_chroma_frames;
}

int gl_renderer_fmv_hd_debug_json(char* buf, size_t size) {
    gl_renderer_render_thread_sync("fmv_hd_debug_json");
    return gpu_fmv_hd_debug_json(buf, size);
}

int gl_renderer_note_present_depth24(int32_t flag) {
    gl_renderer_render_thread_sync("present_d24");
    s_present_d24 = flag != 0;
    return flag != 0;
}

void gl_renderer_set_swap_interval(int32_t interval) {
    gl_renderer_render_thread_sync("set_swap_interval");
    if (g_present_vsync_disabled) interval = 0;
    ++s_pt_interval_gen;
    s_swap_interval = interval;
    if (!s_ctx) return;
    // Negative intervals ask for adaptive vsync, which a driver may refuse; plain vsync then takes
    // its place and is what gets recorded.
    if (!SDL_GL_SetSwapInterval(interval) && interval < 0) {
        SDL_GL_SetSwapInterval(1);
        s_swap_interval = 1;
    }
}

int32_t gl_renderer_get_swap_interval(void) {
    gl_renderer_render_thread_sync("get_swap_interval");
    // -2 means no answer, since -1 is itself a valid interval.
    if (!s_ctx) return -2;
    if (gl_renderer_present_thread_active()) return s_swap_interval;
    int interval = 0;
    return SDL_GL_GetSwapInterval(&interval) ? interval : -2;
}

// Returns 1 when the bezel was set or cleared, 0 when it could not be made. The old one goes
// first, so a failure leaves no bezel.
int32_t gl_renderer_set_bezel(const uint8_t* rgba, int32_t width, int32_t height) {
    gl_renderer_render_thread_sync("set_bezel");
    if (s_bezel_tex && s_ctx) glDeleteTextures(1, &s_bezel_tex);
    s_bezel_tex = 0;
    if (!rgba || width <= 0 || height <= 0) return 1;
    if (!s_ctx || !s_raster_ok) return 0;
    glGenTextures(1, &s_bezel_tex);
    if (!s_bezel_tex) return 0;
    glBindTexture(GL_TEXTURE_2D, s_bezel_tex);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_LINEAR);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_LINEAR);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_S, GL_CLAMP_TO_EDGE);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_T, GL_CLAMP_TO_EDGE);
    GLint align = 4;
    glGetIntegerv(GL_UNPACK_ALIGNMENT, &align);
    // Rows are packed without padding. Under an alignment of 8, a row 3 pixels wide (12 bytes)
    // would be read as 16, so 1 is set for the upload and the earlier value put back.
    glPixelStorei(GL_UNPACK_ALIGNMENT, 1);
    glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA8, width, height, 0, GL_RGBA, GL_UNSIGNED_BYTE, rgba);
    glPixelStorei(GL_UNPACK_ALIGNMENT, align);
    glBindTexture(GL_TEXTURE_2D, 0);
    return 1;
}

int gl_renderer_has_bezel(void) {
    return s_bezel_tex != 0;
}

void gl_renderer_set_present_thread(int32_t on, int32_t slots) {
    // Only records the request, without a sync. Slots are held to 2 to 4, so 1 becomes 2.
    s_pt_want = on != 0;
    s_pt_slots = std::clamp(slots, 2, 4);
}

int gl_renderer_present_thread_slots(void) {
    return s_pt_slots;
}

}  // extern "C"
