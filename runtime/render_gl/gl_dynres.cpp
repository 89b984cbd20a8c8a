// The renderer's internal scale for the host: dynamic resolution's switch
// and ceiling, level steps, live scale changes and their statistics, and
// the native-wide helpers kept beside them. While the render thread runs a
// step is recorded (command 36 with the display area as the guest shows it
// now) and the main thread never waits for it; the level the render thread
// applied is published back and becomes the main thread's view at the next
// frame boundary, so a refused step can be asked for again.
#include "runtime/render_gl/gl_dynres.h"

#include <algorithm>
#include <climits>
#include <cstring>
#include <numeric>

#include "runtime/frame/render_ring.h"
#include "runtime/gpu/gpu_display.h"
#include "runtime/render_gl/gl_dyn_step.h"
#include "runtime/render_gl/gl_hiw.h"
#include "runtime/render_gl/gl_present.h"
#include "runtime/render_gl/gl_render_thread.h"
#include "runtime/render_gl/gl_rth.h"
#include "runtime/render_gl/gl_scale.h"
#include "runtime/render_gl/gl_state.h"
#include "runtime/render_gl/gl_wide.h"

namespace {
uint64_t s_wide_recoveries = 0;
// Steps recorded by the main thread and steps the render thread ran: the
// mirror is refreshed only when none is in flight.
uint64_t s_steps_recorded = 0;
std::atomic<uint64_t> s_steps_run{0};

bool recording_caller() {
    return s_rth_on && !rt_on_render_thread() && !rt_held();
}

int32_t ceiling() {
    return glw::s_alloc_scale;
}

// The largest scale the GPU's limit (or else the budget) allows.
int32_t max_scale() {
    if (s_gl_max_dim > 0) return std::max(1, std::min(32, s_gl_max_dim / 512));
    if (s_vram_budget == 0) return 32;
    int32_t n = 32;
    while (n > 1 && uint64_t{4} * n * n * (1ull << 20) > s_vram_budget) --n;
    return n;
}

// Applies at once with the context held: 1 when the level is now drawn.
int apply_now(int32_t level) {
    s_dyn_pending = 0;
    if (!dyn_apply(level)) return 0;
    return s_hr_scale == level ? 1 : 0;
}

// Records command 36 with the displayed area; false when the ring refused.
bool record_step(int32_t level) {
    GpuDisplayInfo d{};
    gpu_get_display_info(&d);
    void* p = rt_cmd_begin(RTH_INTERNAL_SCALE, 0, 24);
    if (!p) return false;
    const int32_t words[6] = {level, d.display_disabled ? 1 : 0, d.x, d.y, d.width, d.picture_height};
    std::memcpy(p, words, sizeof words);
    rt_cmd_commit();
    ++s_steps_recorded;
    s_rthm_scale = level;
    return true;
}

// The shared render-thread path of both step calls; -1 when the caller
// holds the context and must apply the step itself.
int step_through_render_thread(int32_t level) {
    if (!recording_caller()) return -1;
    if (gpu_display_is_depth24()) {
        gl_renderer_render_thread_sync("depth24");
        return -1;
    }
    if (level == s_rthm_scale) return 1;
    if (record_step(level)) return 1;
    gl_renderer_render_thread_sync("dyn_step");
    return -1;
}
}  // namespace

// Command 36 on the render thread: the recorded display area stands in for
// the GPU's, which belongs to the emulation thread.
void dyn_exec_step(const uint8_t* payload) {
    int32_t w[6];
    std::memcpy(w, payload, sizeof w);
    s_dyn_rth_disp_valid = 1;
    std::memcpy(s_dyn_rth_disp, w + 1, sizeof s_dyn_rth_disp);
    s_dyn_pending = 0;
    dyn_apply(w[0]);
    s_dyn_rth_disp_valid = 0;
    s_steps_run.fetch_add(1, std::memory_order_release);
}

void dyn_mirror_refresh(void) {
    if (!recording_caller()) return;
    if (s_steps_run.load(std::memory_order_acquire) != s_steps_recorded) return;
    s_rthm_scale = s_dyn_applied.load(std::memory_order_acquire);
}

extern "C" {

int32_t gl_renderer_set_dynamic_resolution(int32_t on) {
    gl_renderer_render_thread_sync("set_dynamic_resolution");
    s_dyn_on = on != 0;
    if (!s_ctx) return s_dyn_on;
    if (!s_raster_ok) return 0;
    if (!s_dyn_on) {
        if (ceiling() <= 0) return 0;
        s_dyn_pending = ceiling();
        return ceiling();
    }
    if (ceiling() > 0) return ceiling();
    if (s_hiw || s_cpu_auth_dual || s_hr_scale < 2) return 0;
    if (!dyn_resources()) return 0;
    glw::s_alloc_scale = s_hr_scale;
    return ceiling();
}

int32_t gl_renderer_dynamic_resolution_ceiling(void) {
    return s_dyn_on && s_raster_ok ? ceiling() : 0;
}

int gl_renderer_step_internal_scale_now(int32_t level) {
    if (ceiling() <= 0 || !s_raster_ok) return 0;
    level = std::clamp(level, 1, ceiling());
    const int r = step_through_render_thread(level);
    return r >= 0 ? r : apply_now(level);
}

int gl_renderer_request_internal_scale(int32_t level) {
    if (ceiling() <= 0 || !s_raster_ok) return 0;
    level = std::clamp(level, 1, ceiling());
    if (step_through_render_thread(level) >= 0) return 1;
    s_dyn_pending = level == s_hr_scale ? 0 : level;
    return 1;
}

int gl_renderer_internal_scale_live_capable(void) {
    return s_ctx && s_raster_ok && !s_hiw && !s_cpu_auth_dual ? 1 : 0;
}

int32_t gl_renderer_set_internal_scale_live(int32_t n) {
    gl_renderer_render_thread_sync("set_internal_scale_live");
    if (!s_ctx || !s_raster_ok || s_hiw || s_cpu_auth_dual || s_pass_active) return 0;
    const int32_t target = n <= 1 ? 1 : gl_choose_scale(n, s_gl_max_dim, s_vram_budget).scale;
    int32_t restore = ceiling();
    if (restore <= 0) {
        if (!dyn_resources()) return 0;
        restore = s_hr_scale;
    }
    glw::s_alloc_scale = target;
    if (dyn_apply(target) && s_hr_scale == target) {
        s_dyn_pending = 0;
        s_rthm_scale = s_req_scale = target;
        return target;
    }
    glw::s_alloc_scale = restore;
    return 0;
}

void gl_renderer_dynres_stats(GlDynresStats* out) {
    if (!out) return;
    dyn_stats_copy(out);
    const int32_t ceil = s_dyn_on ? ceiling() : 0;
    if (recording_caller()) {
        out->level = s_raster_ok ? s_rthm_scale : 0;
        out->ceiling = s_raster_ok ? ceil : 0;
        out->pending = 0;
        return;
    }
    out->level = s_raster_ok ? s_hr_scale : 0;
    out->ceiling = s_raster_ok ? ceil : 0;
    out->pending = s_dyn_pending;
}

int gl_renderer_scale_info(GlScaleInfo* out) {
    gl_renderer_render_thread_sync("scale_info");
    if (!out) return 0;
    *out = GlScaleInfo{};
    out->requested = s_req_scale;
    out->gl_max_dim = s_gl_max_dim;
    out->gl_clamp_reason = s_scale_clamp_reason;
    out->gl_alloc_retries = s_scale_alloc_retries;
    out->gl_budget_mib = static_cast<int32_t>(std::min<uint64_t>(s_vram_budget >> 20, INT32_MAX));
    out->gl_max_scale = max_scale();
    gl_window_size(&out->window_w, &out->window_h);
    out->windowed = s_hiw;
    const int64_t S = std::max(s_out_scale, 1);
    if (s_hiw_n > 0) {
        const HiwTile* t = &s_hiw_t[0];
        for (int i = 0; i < s_hiw_n; ++i)
            if (s_hiw_t[i].x0 <= s_hiw_last_x0 && s_hiw_last_x1 <= s_hiw_t[i].x1) {
                t = &s_hiw_t[i];
                break;
            }
        out->hires_window_x = t->x0;
        out->hires_window_w = t->x1 - t->x0;
        out->hires_fbo_w = static_cast<int32_t>(int64_t{out->hires_window_w} * s_out_scale);
        out->hires_fbo_h = 512 * s_out_scale;
    }
    out->hires_window_grows = static_cast<int32_t>(std::min<uint64_t>(s_hiw_grows, INT32_MAX));
    out->hires_window_tiles = s_hiw_n;
    uint64_t bytes = 0;
    for (int i = 0; i < s_hiw_n; ++i) bytes += static_cast<uint64_t>(s_hiw_t[i].x1 - s_hiw_t[i].x0) * S * S * 4096;
    out->hires_window_mib = static_cast<int32_t>(bytes >> 20);
    if (s_raster_ok) {
        out->output = s_out_scale;
        out->fbo_w = 1024 * s_hr_alloc;
        out->fbo_h = 512 * s_hr_alloc;
        out->hr_scale = s_hr_scale;
        out->alloc_scale = ceiling();
    }
    return s_raster_ok;
}

int gl_wide_aspect_fit(int32_t width, int32_t max_dim, int32_t scale, int32_t* num, int32_t* den) {
    if (!num || !den || width <= 0 || max_dim <= 0) return 0;
    const int64_t s = std::max(scale, 1);
    const int64_t cap = 512 * s > max_dim ? 1 : max_dim / s;
    int64_t need = width;
    const int64_t n = *num, d = *den;
    if (n > 0 && d > 0 && 3 * n > 4 * d) need = width + 2 * ((4 * d + (3 * n - 4 * d) * width) / (8 * d));
    if (need <= cap) return 0;
    if (width >= cap - 1) {
        *num = 4;
        *den = 3;
        return 1;
    }
    const int64_t a = 4 * (cap - 1), b = 3 * int64_t{width}, g = std::gcd(a, b);
    *num = static_cast<int32_t>(a / g);
    *den = static_cast<int32_t>(b / g);
    return 1;
}

int gl_renderer_fit_wide_aspect(int32_t width, int32_t* num, int32_t* den) {
    if (!s_raster_ok) return 0;
    const int32_t s = std::max({s_out_scale, ceiling(), 1});
    return gl_wide_aspect_fit(width, s_gl_max_dim, s, num, den);
}

int32_t gl_renderer_set_wide_fast(int32_t on) {
    gl_renderer_render_thread_sync("set_wide_fast");
    glw::s_wide_fast = on != 0;
    return glw::s_wide_fast;
}

int32_t gl_renderer_get_wide_fast(void) {
    return glw::s_wide_fast;
}

void gl_renderer_set_ws_ablate(int32_t mode) {
    gl_renderer_render_thread_sync("set_ws_ablate");
    glw::s_ws_ablate = static_cast<uint32_t>(mode) <= 3u ? mode : 0;
}

int32_t gl_renderer_get_ws_ablate(void) {
    return glw::s_ws_ablate;
}

void gl_renderer_note_wide_triangle_recovery(int32_t flag) {
    if (recording_caller() && rth_recording()) {
        if (void* p = rt_cmd_begin(RTH_NOTE_WIDE_TRIANGLE_RECOVERY, 0, 4)) {
            std::memcpy(p, &flag, 4);
            rt_cmd_commit();
        }
        return;
    }
    if (flag && s_raster_ok && glw::g_wide_cur) ++s_wide_recoveries;
}

uint64_t gl_renderer_wide_triangle_recovery_count(void) {
    gl_renderer_render_thread_sync("wide_triangle_recovery_count");
    return s_wide_recoveries;
}

}  // extern "C"
