// Weak stand-ins for the neighbours of the picture services (see
// video_neighbours.h and dynres_controller.h) until their owners exist.
//
// The builtin enhancements are not built: their request record says
// "resolution: default" (the title's own internal resolution), asks for
// rewind exactly as the launcher or the runtime menu left it, and nothing
// else; live appliers are not called. The in-game menu's
// comparison of two settings records follows its documented bits. The
// frame pipeline's controllers keep their level: they count measurement
// windows, holds, forces and step costs but never decide a step.
#include <algorithm>

#include "host/session/session_states.h"
#include "host/video/dynres_controller.h"
#include "host/video/internal_resolution.h"
#include "host/video/video_neighbours.h"

#define VIDEO_DEFAULT __attribute__((weak))

namespace {

constexpr double kDynresDefaults[kDynresParams] = {0.5, 1.1, 4.0,  1.0,  0.9, 2,  0.92, 0.8, 2.0,
                                                    6,   0.3, 1.0,  30,   480, 300, 0.75, 3,   3,
                                                    5,   10,  10,   160,  60,  0.6, 0.3,  0.004};
constexpr double kDynrtDefaults[kDynrtParams] = {0.5, 0.15, 4.0, 1.0, 0.9, 2, 30, 0.3};
constexpr int kWindowFrames = 30;

template <typename Ctl>
const char* ctl_init(Ctl* c, const double* params, const double* defaults, int n, int32_t floor, int32_t ceiling,
                     int32_t start) {
    *c = Ctl{};
    std::copy(params ? params : defaults, (params ? params : defaults) + n, c->params);
    c->ceiling = std::clamp(ceiling, 1, 32);
    c->floor = std::clamp(floor, 1, c->ceiling);
    c->level = std::clamp(start, c->floor, c->ceiling);
    c->reason = "start";
    return c->reason;
}

template <typename Ctl>
int32_t ctl_force(Ctl* c, int32_t level) {
    c->window_frames = 0;
    if (level > 0) {
        c->forced = std::clamp(level, c->floor, c->ceiling);
        c->level = c->forced;
        c->reason = "forced";
        return c->level;
    }
    c->forced = 0;
    c->reason = "force released";
    return c->level;
}

template <typename Ctl>
void ctl_hold(Ctl* c, double now_s, double seconds) {
    c->hold_until = std::max(c->hold_until, now_s + seconds);
    if (c->window_frames > 0) ++c->held_windows;
    c->window_frames = 0;
}

// One frame into the window; the level never changes here.
template <typename Ctl>
int32_t ctl_sample(Ctl* c, double now_s, double period, double interval, double busy, int32_t transient) {
    if (c->forced > 0) return c->level;
    if (period > 0.0 && interval > c->params[2] * period) {
        c->reason = "gap";
        c->reason_time = now_s;
        ctl_hold(c, now_s, 1.0);
        return c->level;
    }
    if (transient || now_s < c->hold_until) return c->level;
    c->load = period > 0.0 ? busy / period : 0.0;
    if (++c->window_frames >= kWindowFrames) {
        ++c->windows;
        c->window_frames = 0;
    }
    return c->level;
}

template <typename Ctl>
double ctl_up_blocked(const Ctl* c, int32_t level, double now_s) {
    if (level < 0 || level >= kDynresLevels) return 0.0;
    return std::max(0.0, c->up_block_until[level] - now_s);
}

}  // namespace

extern "C" {

VIDEO_DEFAULT void psx_host_enh_requests(PsxHostEnhRequests* out) {
    if (!out) return;
    *out = PsxHostEnhRequests{};
    out->resolution.requested = 1;
    out->resolution.value = 0;
    out->crt = {0, -1, -1, 50};
    out->image = {0, -1, -1, -1};
    out->rewind = {g_rewind_enabled ? 1 : 0, g_rewind_depth, g_rewind_interval};
}
VIDEO_DEFAULT void psx_host_enh_set_live_applier(PsxHostEnhApplier) {}
VIDEO_DEFAULT void psx_host_enh_set_resolution_applier(PsxHostEnhApplier) {}
VIDEO_DEFAULT int32_t psx_mod_internal_resolution_request(void) {
    return 0;
}

VIDEO_DEFAULT uint32_t psx_host_video_live_changes(const PsxHostVideoSettings* cur, const PsxHostVideoSettings* want) {
    if (!cur || !want) return 0;
    uint32_t bits = 0;
    if (cur->fullscreen != want->fullscreen) bits |= 0x01;
    if (cur->frame_gen != want->frame_gen) bits |= 0x40;
    if (cur->internal_res != want->internal_res || cur->ss_milli != want->ss_milli) bits |= 0x80;
    return bits;
}
VIDEO_DEFAULT uint32_t psx_host_video_restart_bits_backend(const PsxHostVideoSettings* boot,
                                                           const PsxHostVideoSettings* want, int32_t) {
    if (!boot || !want) return 0;
    uint32_t bits = 0;
    if (boot->renderer != want->renderer) bits |= 1;
    if (boot->scale != want->scale || boot->internal_res != want->internal_res || boot->ss_milli != want->ss_milli) {
        bits |= 2;
    }
    if (boot->render_thread != want->render_thread || boot->present_thread != want->present_thread) bits |= 4;
    return bits;
}

VIDEO_DEFAULT void dynres_default_params(double* params) {
    std::copy(kDynresDefaults, kDynresDefaults + kDynresParams, params);
}
VIDEO_DEFAULT const char* dynres_init(DynresCtl* c, const double* params, int32_t floor, int32_t ceiling,
                                      int32_t start) {
    return ctl_init(c, params, kDynresDefaults, kDynresParams, floor, ceiling, start);
}
VIDEO_DEFAULT int32_t dynres_force(DynresCtl* c, int32_t level) {
    return ctl_force(c, level);
}
VIDEO_DEFAULT void dynres_hold(DynresCtl* c, double now_s, double seconds) {
    ctl_hold(c, now_s, seconds);
}
VIDEO_DEFAULT void dynres_note_step_cost(DynresCtl* c, double seconds) {
    if (seconds > 0.0) c->step_cost += 0.3 * (seconds - c->step_cost);
}
VIDEO_DEFAULT int32_t dynres_sample(DynresCtl* c, double now_s, const DynresSample* s) {
    if (s && s->interval_s > 0.0) c->vblank_hz = 1.0 / s->interval_s;
    if (s) c->late = s->period_s > 0.0 && s->interval_s > c->params[1] * s->period_s;
    return s ? ctl_sample(c, now_s, s->period_s, s->interval_s, s->busy_s, s->transient) : c->level;
}
VIDEO_DEFAULT double dynres_up_blocked_s(const DynresCtl* c, int32_t level, double now_s) {
    return ctl_up_blocked(c, level, now_s);
}

VIDEO_DEFAULT void dynrt_default_params(double* params) {
    std::copy(kDynrtDefaults, kDynrtDefaults + kDynrtParams, params);
}
VIDEO_DEFAULT const char* dynrt_init(DynrtCtl* c, const double* params, int32_t floor, int32_t ceiling,
                                     int32_t start) {
    return ctl_init(c, params, kDynrtDefaults, kDynrtParams, floor, ceiling, start);
}
VIDEO_DEFAULT int32_t dynrt_force(DynrtCtl* c, int32_t level) {
    return ctl_force(c, level);
}
VIDEO_DEFAULT void dynrt_hold(DynrtCtl* c, double now_s, double seconds) {
    ctl_hold(c, now_s, seconds);
}
VIDEO_DEFAULT void dynrt_arm_descent(DynrtCtl* c) {
    c->descent_armed = 1;
}
VIDEO_DEFAULT int32_t dynrt_sample(DynrtCtl* c, double now_s, const DynrtSample* s) {
    return s ? ctl_sample(c, now_s, s->period_s, s->interval_s, s->busy_s, s->transient) : c->level;
}
VIDEO_DEFAULT double dynrt_up_blocked_s(const DynrtCtl* c, int32_t level, double now_s) {
    return ctl_up_blocked(c, level, now_s);
}

}  // extern "C"
