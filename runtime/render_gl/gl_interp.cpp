/*
 * Raises the present rate above the guest's frame rate by showing blends of the last two captured
 * pictures. interp_capture copies the displayed area into one of the history textures, and
 * interp_present_source_interval then asks the schedule for ticks, waits for each and draws the
 * pair through interp_present_pair, which swaps the window. gl_interp_objects_build has to succeed
 * before the first capture. The C functions at the end change the settings and report on them; a
 * change of rate, source or suspension goes through interp_reset, which drops the pictures and the
 * schedule together.
 */
#include "runtime/render_gl/gl_interp.h"

#include <SDL3/SDL.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "platform/plat_time.h"
#include "runtime/frame/latency_ring.h"
#include "runtime/frame/render_ring.h"
#include "runtime/render_gl/gl_api.h"
#include "runtime/render_gl/gl_hiw.h"
#include "runtime/render_gl/gl_neighbours.h"
#include "runtime/render_gl/gl_present.h"
#include "runtime/render_gl/gl_present_neighbours.h"
#include "runtime/render_gl/gl_render_thread.h"
#include "runtime/render_gl/gl_rth.h"
#include "runtime/render_gl/gl_state.h"
#include "runtime/render_gl/passes/gl_pass_gen.h"
#include "runtime/frame/vr_bridge.h"

int32_t s_interp_enabled = 0, s_interp_suspended = 0, s_interp_source = 0, s_interp_blend_mode = 0,
        s_interp_hold = 0;
double s_interp_source_hz = 0.0, s_interp_target_hz = 0.0, s_interp_host_hz = 0.0;
FrameInterpolationSchedule s_interp_schedule = {};
FrameFlipTracker s_interp_flip = {0, 1, 0};
// The part of a source frame's time that the next interval covers; 0 to 1 unless the flip-aware
// source narrows it.
double s_interp_phase_lo = 0.0, s_interp_phase_hi = 1.0;
GLuint s_interp_tex[3] = {0, 0, 0};
// s_interp_valid counts the usable pictures, 0 to 2. cur and prev index s_interp_tex and mean
// something only up to that count.
int32_t s_interp_cur = 0, s_interp_prev = 0, s_interp_valid = 0, s_interp_w = 0, s_interp_h = 0,
        s_interp_src_w = 0, s_interp_src_h = 0, s_interp_source_path = -1;
uint64_t s_interp_captures = 0, s_interp_duplicates = 0, s_interp_swaps = 0;

namespace {

constexpr double kMaxRate = 1000.0;
constexpr double kDiagSeconds = 5.0;
constexpr int kPresentRecordPath = 4;

int32_t s_interp_diag = 0;
// -1 means no display origin has been seen since the last reset.
int32_t s_interp_origin_x = -1, s_interp_origin_y = -1;
int32_t s_interp_linear = 0, s_interp_force_4_3 = 0, s_interp_xr_gated = 0;
// The framebuffer is made on the first copy that needs scaling.
GLuint s_interp_prog = 0, s_interp_fbo = 0;
GLint s_uPrev = -1, s_uCurr = -1, s_uAlpha = -1, s_uBlendMode = -1, s_uGamma = -1, s_uUvRect = -1,
      s_uScanline = -1, s_uScanStrength = -1, s_uScanLines = -1, s_uScanScale = -1;
// Present cost: total ticks and the running average (first sample as is).
uint64_t s_interp_present_ticks = 0, s_interp_idle_ticks = 0;
// Kept in clock ticks, not seconds.
double s_interp_present_avg = 0.0;
// Cadence diagnostics: the measurement start.
uint64_t s_diag_t0 = 0, s_diag_swaps0 = 0, s_diag_captures0 = 0;

// The host's deadline wait reads the platform clock: the schedule runs on it too.
uint64_t platform_now() {
    return plat_time_ns();
}
GlInterpNowFn s_now = platform_now;
// 0 means not known yet; frequency() then asks the platform once and keeps the answer.
uint64_t s_freq = 0;
GlInterpWaitFn s_wait = psx_host_wait_until;

uint64_t frequency() {
    if (!s_freq) s_freq = plat_time_frequency();
    return s_freq;
}

// Mode 1 weighs the blend by how much a pixel changed. At alpha 0.3, a change up to 0.08 blends
// with 0.3, one from 0.20 on snaps to the previous picture, and 0.14 lies half-way and uses 0.15.
// Scanlines fade in between scale 1 and 2 and darken the edges of a line, not its middle. Gamma
// comes last, and 0 or 1 skips it.
const char* const kBlendFs =
    "#version 330 core\n"
    "uniform sampler2D u_prev; uniform sampler2D u_curr;\n"
    "uniform float u_alpha; uniform int u_blend_mode; uniform float u_gamma;\n"
    "uniform int u_scanline; uniform float u_scanline_strength; uniform float u_scanline_lines;\n"
    "uniform float u_scanline_scale;\n"
    "in vec2 v_uv; out vec4 frag;\n"
    "void main() {\n"
    "  vec4 p = texture(u_prev, v_uv); vec4 c = texture(u_curr, v_uv);\n"
    "  float a = u_alpha;\n"
    // Strongly changed pixels snap at the half-way point instead of ghosting.
    "  if (u_blend_mode == 1) {\n"
    "    vec3 d = abs(c.rgb - p.rgb);\n"
    "    float change = max(d.r, max(d.g, d.b));\n"
    "    float safe = 1.0 - smoothstep(0.08, 0.20, change);\n"
    "    a = mix(step(0.5, u_alpha), u_alpha, safe);\n"
    "  }\n"
    "  vec4 o = mix(p, c, a);\n"
    "  if (u_scanline != 0) {\n"
    "    float gate = clamp(u_scanline_scale - 1.0, 0.0, 1.0);\n"
    "    if (gate > 0.0) {\n"
    "      float ph = fract(v_uv.y * u_scanline_lines);\n"
    "      float beam = sin(3.14159265 * ph);\n"
    "      o.rgb *= 1.0 - u_scanline_strength * gate * (1.0 - beam);\n"
    "    }\n"
    "  }\n"
    "  if (u_gamma > 0.0 && u_gamma != 1.0) o.rgb = pow(max(o.rgb, vec3(0.0)), vec3(1.0 / u_gamma));\n"
    "  frag = o;\n"
    "}\n";

// Unset, empty and anything starting with "0" count as off.
bool env_on(const char* name) {
    const char* v = std::getenv(name);
    return v && v[0] && v[0] != '0';
}

const char* blend_label(int32_t blend) {
    if (blend == 2) return "hold, in-between frames from render passes";
    if (blend == 1) return "change-adaptive blend";
    return "linear blend";
}

// A change of the VR-session state since the last look drops the history.
void note_vr_state() {
    const int32_t gated = psx_openxr_session_active() ? 1 : 0;
    if (gated != s_interp_xr_gated) {
        s_interp_xr_gated = gated;
        // Leaves s_interp_valid at 0, so blending shows nothing until a new picture is captured.
        interp_reset();
    }
}

// Gives the textures storage of the current size with undefined contents, so the pictures must
// already be marked invalid.
void respecify_textures() {
    for (GLuint tex : s_interp_tex) {
        glBindTexture(GL_TEXTURE_2D, tex);
        glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA8, s_interp_w, s_interp_h, 0, GL_RGBA, GL_UNSIGNED_BYTE, nullptr);
    }
    glBindTexture(GL_TEXTURE_2D, 0);
}

void copy_into(int32_t index, GLuint fbo, int32_t sx, int32_t sy, int32_t sw, int32_t sh, int32_t linear) {
    const GLuint tex = s_interp_tex[index];
    p_glBindFramebuffer(GL_READ_FRAMEBUFFER, fbo);
    // Equal sizes copy straight into the texture. A capture that hiw_capture_size made smaller
    // goes through a scaling blit instead.
    if (sw == s_interp_w && sh == s_interp_h) {
        glBindTexture(GL_TEXTURE_2D, tex);
        glCopyTexSubImage2D(GL_TEXTURE_2D, 0, 0, 0, sx, sy, sw, sh);
        glBindTexture(GL_TEXTURE_2D, 0);
    } else {
        if (!s_interp_fbo) p_glGenFramebuffers(1, &s_interp_fbo);
        p_glBindFramebuffer(GL_DRAW_FRAMEBUFFER, s_interp_fbo);
        p_glFramebufferTexture2D(GL_DRAW_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_TEXTURE_2D, tex, 0);
        // The scissor test would also clip the blit's destination.
        glDisable(GL_SCISSOR_TEST);
        p_glBlitFramebuffer(sx, sy, sx + sw, sy + sh, 0, 0, s_interp_w, s_interp_h, GL_COLOR_BUFFER_BIT,
                            linear ? GL_LINEAR : GL_NEAREST);
    }
    p_glBindFramebuffer(GL_READ_FRAMEBUFFER, 0);
    p_glBindFramebuffer(GL_DRAW_FRAMEBUFFER, 0);
}

// Waits for a tick and counts the ticks waited as idle time.
void wait_for(uint64_t tick, uint64_t f) {
    const uint64_t waited = s_wait(tick, f, f);
    // A tick or frequency of 0 means no real deadline, so that wait is not counted.
    if (tick && f) s_interp_idle_ticks += waited;
}

void cadence_diagnostics(uint64_t f) {
    const uint64_t now = s_now();
    // The first call only marks the start, as there is no span to measure yet.
    if (!s_diag_t0) {
        s_diag_t0 = now;
        s_diag_swaps0 = s_interp_swaps;
        s_diag_captures0 = s_interp_captures;
        return;
    }
    // A frequency of 0 gives 0 seconds and leaves through the next test, so neither division can
    // be by zero.
    const double seconds = f ? static_cast<double>(now - s_diag_t0) / static_cast<double>(f) : 0.0;
    if (!s_interp_diag || seconds < kDiagSeconds) return;
    std::fprintf(stderr, "quelvaron: GL temporal-blend cadence: %.2f captures/s, %.2f presents/s (single context)\n",
                 static_cast<double>(s_interp_captures - s_diag_captures0) / seconds,
                 static_cast<double>(s_interp_swaps - s_diag_swaps0) / seconds);
    std::fflush(stderr);
    // Starts a new span, so the next line reports its own rates: 300 captures in 5 seconds read as
    // 60.00.
    s_diag_t0 = now;
    s_diag_swaps0 = s_interp_swaps;
    s_diag_captures0 = s_interp_captures;
}

void sync(const char* tag) {
    // Settings are shared with the render thread, so a caller on another thread waits for it to
    // catch up before touching them.
    if (s_rth_on && !rt_on_render_thread()) gl_renderer_render_thread_sync(tag);
}

}  // namespace

void gl_interp_set_clock(GlInterpNowFn now, uint64_t freq, GlInterpWaitFn wait) {
    s_now = now ? now : platform_now;
    // A frequency counts only together with its own clock; 0 makes frequency() read the platform's
    // again.
    s_freq = now ? freq : 0;
    s_wait = wait ? wait : psx_host_wait_until;
    // The old start was taken from the previous clock and cannot be compared with ticks of the new
    // one.
    s_diag_t0 = 0;
}

uint64_t gl_interp_now(void) {
    return s_now();
}

uint64_t gl_interp_frequency(void) {
    return frequency();
}

void gl_interp_tick_totals(uint64_t* idle, uint64_t* present, double* present_cost) {
    if (idle) *idle = s_interp_idle_ticks;
    if (present) *present = s_interp_present_ticks;
    if (present_cost) *present_cost = s_interp_present_avg;
}

int gl_interp_objects_build(void) {
    s_interp_prog = build_program_ex(gl_present_vertex_source(), kBlendFs, 0);
    // On failure the textures have not been generated yet, so there is nothing to undo.
    if (!s_interp_prog) return 0;
    const GLuint p = s_interp_prog;
    s_uPrev = p_glGetUniformLocation(p, "u_prev");
    s_uCurr = p_glGetUniformLocation(p, "u_curr");
    s_uAlpha = p_glGetUniformLocation(p, "u_alpha");
    s_uBlendMode = p_glGetUniformLocation(p, "u_blend_mode");
    s_uGamma = p_glGetUniformLocation(p, "u_gamma");
    s_uUvRect = p_glGetUniformLocation(p, "u_uv_rect");
    s_uScanline = p_glGetUniformLocation(p, "u_scanline");
    s_uScanStrength = p_glGetUniformLocation(p, "u_scanline_strength");
    s_uScanLines = p_glGetUniformLocation(p, "u_scanline_lines");
    s_uScanScale = p_glGetUniformLocation(p, "u_scanline_scale");
    glGenTextures(3, s_interp_tex);
    for (GLuint tex : s_interp_tex) {
        glBindTexture(GL_TEXTURE_2D, tex);
        glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_S, GL_CLAMP_TO_EDGE);
        glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_T, GL_CLAMP_TO_EDGE);
        glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_NEAREST);
        glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_NEAREST);
    }
    glBindTexture(GL_TEXTURE_2D, 0);
    // Zeroes the stored size, so the first capture sees changed geometry and gives the textures
    // their storage.
    interp_reset();
    return 1;
}

void gl_interp_objects_delete(void) {
    if (s_interp_prog && p_glDeleteProgram) p_glDeleteProgram(s_interp_prog);
    s_interp_prog = 0;
    // The three names are generated in one call, so the first one speaks for them all.
    if (s_interp_tex[0]) glDeleteTextures(3, s_interp_tex);
    s_interp_tex[0] = s_interp_tex[1] = s_interp_tex[2] = 0;
    if (s_interp_fbo && p_glDeleteFramebuffers) p_glDeleteFramebuffers(1, &s_interp_fbo);
    s_interp_fbo = 0;
    interp_reset();
}

// Drops the history but keeps settings and counters. Size 0 and source path -1 match no real
// capture, which forces new texture storage on the next one.
void interp_reset(void) {
    s_interp_valid = 0;
    s_interp_w = s_interp_h = s_interp_src_w = s_interp_src_h = 0;
    s_interp_source_path = -1;
    s_interp_cur = s_interp_prev = 0;
    frame_interpolation_schedule_reset(&s_interp_schedule);
    frame_flip_tracker_reset(&s_interp_flip);
    s_interp_origin_x = s_interp_origin_y = -1;
    s_interp_phase_lo = 0.0;
    s_interp_phase_hi = 1.0;
}

bool interp_active(void) {
    return s_interp_enabled && !s_interp_suspended && !psx_openxr_session_active();
}

// Returns 2 when a picture was stored and 1 when the flip-aware source found a repeat of the last
// one. x, y, w and h are native pixels; the copy works at the output scale.
int interp_capture(GLuint fbo, int32_t x, int32_t y, int32_t w, int32_t h, int32_t linear, int32_t force_4_3,
                   int32_t source_path, int32_t origin_x, int32_t origin_y, int32_t change_flags) {
    const int32_t S = std::max(1, s_out_scale);
    const int32_t sw = w * S, sh = h * S;
    int32_t cw = sw, ch = sh;
    hiw_capture_size(sw, sh, force_4_3, &cw, &ch);
    // The source size is compared as well as the stored size, because two different sources can be
    // capped to the same window size.
    const bool geometry_changed = cw != s_interp_w || ch != s_interp_h || sw != s_interp_src_w ||
                                  sh != s_interp_src_h || source_path != s_interp_source_path ||
                                  force_4_3 != s_interp_force_4_3;
    if (!s_interp_source) {
        s_interp_phase_lo = 0.0;
        s_interp_phase_hi = 1.0;
    } else {
        const int fresh = frame_flip_is_new_frame(geometry_changed, s_interp_valid == 0, change_flags, origin_x,
                                                  origin_y, s_interp_origin_x, s_interp_origin_y);
        // Updated before the early return below, so the next capture is compared with this one
        // even if it was a repeat.
        s_interp_origin_x = origin_x;
        s_interp_origin_y = origin_y;
        // Told about repeats too, since it also sets the phase range that the coming interval
        // presents.
        frame_flip_tracker_vblank(&s_interp_flip, fresh, &s_interp_phase_lo, &s_interp_phase_hi);
        if (!fresh) {
            ++s_interp_duplicates;
            return 1;
        }
    }
    if (geometry_changed) {
        s_interp_w = cw;
        s_interp_h = ch;
        s_interp_src_w = sw;
        s_interp_src_h = sh;
        // Pictures of the old size cannot be blended with new ones, and giving the textures new
        // storage discards their contents anyway.
        s_interp_valid = s_interp_cur = s_interp_prev = 0;
        respecify_textures();
    }
    // The first capture goes to texture 0 and the second to 1; from then on the older picture is
    // overwritten, so captures alternate 0, 1, 0, 1 and the latest stays intact as the previous
    // one.
    const int32_t index = s_interp_valid == 0 ? 0 : s_interp_valid == 1 ? 1 - s_interp_cur : s_interp_prev;
    copy_into(index, fbo, x * S, y * S, sw, sh, linear);
    // Must come before s_interp_cur takes the new index, or the link to the older picture is lost.
    if (s_interp_valid > 0) s_interp_prev = s_interp_cur;
    s_interp_valid = s_interp_valid > 0 ? 2 : 1;
    s_interp_cur = index;
    ++s_interp_captures;
    s_interp_linear = linear;
    s_interp_force_4_3 = force_4_3;
    s_interp_source_path = source_path;
    pass_gen_note_capture(origin_x, origin_y, w, h, source_path);
    return 2;
}

void interp_present_source_interval(void) {
    const uint64_t f = frequency();
    // When the schedule does not begin an interval, nothing is presented and nothing is waited
    // for.
    if (!frame_interpolation_schedule_begin_phase(&s_interp_schedule, s_now(), f, s_interp_source_hz,
                                                  s_interp_target_hz, s_interp_phase_lo, s_interp_phase_hi)) {
        return;
    }
    pass_gen_interval_start();
    uint64_t tick = 0;
    float alpha = 0.0f;
    while (frame_interpolation_schedule_next(&s_interp_schedule, s_now(), &tick, &alpha)) {
        wait_for(tick, f);
        latency_ring_mark(2);
        // pass_gen_present gets the first chance at the tick; the blend is drawn only if it
        // returns 0.
        if (!pass_gen_present(tick) && s_ctx && s_interp_enabled) {
            // Holding pins alpha to 1, which shows the current picture unmixed.
            const float a = s_interp_hold ? 1.0f : alpha;
            // Checked for each tick, because a VR session can start in the middle of an interval.
            note_vr_state();
            if (!s_interp_xr_gated && !s_interp_suspended && s_interp_valid > 0) {
                const GLuint cur = s_interp_tex[s_interp_cur];
                // With a single picture both inputs are the same, so any alpha shows it unchanged.
                const GLuint prev = s_interp_valid > 1 ? s_interp_tex[s_interp_prev] : cur;
                interp_present_pair(prev, cur, a, s_interp_blend_mode);
            }
        }
        latency_ring_mark(3);
    }
    // Waits out the rest of the interval, so the next one does not start early after the last
    // present.
    wait_for(frame_interpolation_schedule_end(&s_interp_schedule), f);
    cadence_diagnostics(f);
}

int interp_present_pair(GLuint prev_tex, GLuint cur_tex, float alpha, int32_t blend_mode) {
    const uint64_t t0 = s_now();
    int32_t W = 0, H = 0;
    // Without a window size there is nothing to fit to; no swap is made or counted.
    if (!gl_window_size(&W, &H)) return 1;
    const GlFit fit = s_interp_force_4_3 ? gl_fit_window(4, 3, W, H)
                                         : gl_fit_window(s_aspect_num, s_aspect_den, W, H);
    glDisable(GL_SCISSOR_TEST);
    glViewport(0, 0, W, H);
    // Only a picture that leaves bars needs the window cleared and the bezel drawn behind it.
    if (fit.w < W || fit.h < H) {
        gl_clear_window(W, H);
        if (s_bezel_tex) present_bezel(W, H);
    }
    p_glBindFramebuffer(GL_FRAMEBUFFER, 0);
    glViewport(fit.x, fit.y, fit.w, fit.h);
    const GLint filter = s_interp_linear ? GL_LINEAR : GL_NEAREST;
    const GLuint units[2] = {prev_tex, cur_tex};
    for (int unit = 0; unit < 2; ++unit) {
        p_glActiveTexture(GL_TEXTURE0 + unit);
        glBindTexture(GL_TEXTURE_2D, units[unit]);
        // The filter is stored in the texture, and the latest capture may have asked for a
        // different one.
        glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, filter);
        glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, filter);
    }
    p_glUseProgram(s_interp_prog);
    p_glUniform1i(s_uPrev, 0);
    p_glUniform1i(s_uCurr, 1);
    p_glUniform1f(s_uAlpha, alpha);
    p_glUniform1i(s_uBlendMode, blend_mode);
    if (s_uGamma >= 0) p_glUniform1f(s_uGamma, s_present_gamma);
    p_glUniform4f(s_uUvRect, 0.0f, 0.0f, 1.0f, 1.0f);
    // Uses the source height, not the stored one, so a capture capped to the window keeps the same
    // number of scanlines.
    present_set_scanline(s_uScanline, s_uScanStrength, s_uScanLines, s_uScanScale,
                         static_cast<float>(s_interp_src_h), s_interp_src_h, fit.h);
    // No vertex attributes are supplied; the vertex shader makes the three corners by itself.
    p_glBindVertexArray(s_empty_vao);
    gl_draw_arrays(GL_TRIANGLES, 0, 3);
    p_glBindVertexArray(0);
    p_glUseProgram(0);
    p_glActiveTexture(GL_TEXTURE1);
    glBindTexture(GL_TEXTURE_2D, 0);
    p_glActiveTexture(GL_TEXTURE0);
    glBindTexture(GL_TEXTURE_2D, 0);
    pres_record(kPresentRecordPath, 0, 0, s_interp_w, s_interp_h, fit.x, fit.y, fit.w, fit.h);
    gl_swap_with_osd();
    ++s_interp_swaps;
    // Includes the buffer swap, so a driver that blocks there raises the measured cost.
    const uint64_t elapsed = s_now() - t0;
    s_interp_present_ticks += elapsed;
    // Later samples weigh a quarter: an average of 400 ticks followed by 800 becomes 500.
    s_interp_present_avg = s_interp_swaps == 1 ? static_cast<double>(elapsed)
                                               : 0.75 * s_interp_present_avg + 0.25 * static_cast<double>(elapsed);
    return 1;
}

extern "C" {

void gl_renderer_set_interpolation(int32_t enable, double host_hz, int32_t present_hz, double guest_hz,
                                   int32_t blend) {
    sync("set_interpolation");
    double rate = present_hz > 0 ? static_cast<double>(present_hz) : host_hz;
    // Presents cannot be fewer than guest frames. A 144 Hz host with a 60 Hz guest gives 144; a 50
    // Hz host gives 60, one present a frame.
    rate = std::max(guest_hz, rate);
    const bool on = enable && guest_hz >= 1.0 && guest_hz <= kMaxRate && rate >= guest_hz && rate <= kMaxRate;
    s_interp_diag = env_on("PSX_GL_INTERP_DIAG") ? 1 : 0;
    const double new_target = on ? rate : 0.0, new_source = on ? guest_hz : 0.0;
    // Repeating the same settings keeps the history, so the picture does not restart.
    if ((on ? 1 : 0) != s_interp_enabled || new_source != s_interp_source_hz || new_target != s_interp_target_hz) {
        interp_reset();
    }
    s_interp_enabled = on ? 1 : 0;
    s_interp_host_hz = host_hz;
    // Modes 1 and 2 exclude each other, and any other value means the plain linear blend.
    s_interp_blend_mode = blend == 1 ? 1 : 0;
    s_interp_hold = blend == 2 ? 1 : 0;
    s_interp_target_hz = new_target;
    s_interp_source_hz = new_source;
    if (on) {
        std::fprintf(stderr,
                     "quelvaron: GL temporal frame blending enabled: %.1f presents/s from %.3f guest frames/s on the "
                     "render thread (%s; no motion vectors)\n",
                     rate, guest_hz, blend_label(blend));
    } else {
        std::fprintf(stderr, "quelvaron: GL temporal frame blending disabled (host %.1f Hz)\n", host_hz);
    }
}

int gl_renderer_set_interpolation_blend(int32_t blend) {
    sync("set_interpolation_blend");
    s_interp_blend_mode = blend == 1 ? 1 : 0;
    s_interp_hold = blend == 2 ? 1 : 0;
    return s_interp_hold;
}

void gl_renderer_set_interpolation_suspended(int32_t suspended) {
    const int32_t flag = suspended ? 1 : 0;
    // While commands are being recorded the change joins the stream, so it takes effect in order
    // with the work around it. If it cannot be recorded, the render thread is synced and the flag
    // is set directly.
    if (rth_recording()) {
        if (void* p = rt_cmd_begin(RTH_SET_INTERPOLATION_SUSPENDED, 0, 4)) {
            const uint32_t word = static_cast<uint32_t>(flag);
            std::memcpy(p, &word, 4);
            rt_cmd_commit();
            return;
        }
        gl_renderer_render_thread_sync("record_failed");
    }
    if (flag != s_interp_suspended) interp_reset();
    s_interp_suspended = flag;
}

void gl_renderer_set_interpolation_source(int32_t source) {
    sync("set_interpolation_source");
    const int32_t flip = source == 1 ? 1 : 0;
    // The two sources time their pictures differently, so the schedule and the origins start
    // afresh.
    if (flip != s_interp_source) interp_reset();
    s_interp_source = flip;
    if (s_interp_enabled && flip) {
        std::fprintf(stderr, "quelvaron: GL temporal blending follows guest frame flips (flip-aware source)\n");
    }
}

void gl_renderer_interpolation_source_diag(int32_t* out_source, int32_t* out_cadence, uint64_t* out_captures,
                                           uint64_t* out_duplicates) {
    sync("interpolation_source_diag");
    if (out_source) *out_source = s_interp_source;
    if (out_cadence) *out_cadence = static_cast<int32_t>(s_interp_flip.cadence);
    if (out_captures) *out_captures = s_interp_captures;
    if (out_duplicates) *out_duplicates = s_interp_duplicates;
}

void gl_renderer_interpolation_diag(int32_t* out_enabled, int32_t* out_suspended, int32_t* out_valid,
                                    double* out_host_hz, double* out_target_hz, uint64_t* out_swaps) {
    sync("interpolation_diag");
    if (out_enabled) *out_enabled = s_interp_enabled;
    if (out_suspended) *out_suspended = s_interp_suspended;
    if (out_valid) *out_valid = s_interp_valid;
    if (out_host_hz) *out_host_hz = s_interp_host_hz;
    if (out_target_hz) *out_target_hz = s_interp_target_hz;
    if (out_swaps) *out_swaps = s_interp_swaps;
}

int gl_renderer_interpolation_owns_cadence(void) {
    if (!s_ctx || !s_interp_enabled) return 0;
    // Besides answering, this can drop the history when a VR session has begun or ended since the
    // last look.
    note_vr_state();
    return !s_interp_xr_gated && !s_interp_suspended ? 1 : 0;
}

int gl_renderer_interpolation_enabled(void) {
    return s_interp_enabled;
}

double gl_renderer_interpolation_display_fps(void) {
    return s_interp_enabled ? s_interp_target_hz : 0.0;
}
}
