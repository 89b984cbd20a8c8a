/*
 * Feeds one measurement per tick to one of two scale controllers and moves the renderer to the
 * level that controller answers. Setup fixes the floor and ceiling and starts both controllers at
 * the ceiling. Each tick turns running totals into differences, names the reasons for a hold,
 * swaps controllers when the render thread starts or stops, samples the active one and applies its
 * level. The state sits in one static record, so setup must come before the first tick, and the
 * totals saved by one tick are the baseline of the next. The trace, the summary and the status
 * text read the same record.
 */
#include "host/video/dynamic_resolution.h"

#include <SDL3/SDL.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "host/config_layer/host_config_state.h"
#include "host/frame/frame_neighbours.h"
#include "host/frame/host_time.h"
#include "host/frame/present_cadence.h"
#include "host/frame/renderer_calls.h"
#include "host/frame/software_present.h"
#include "host/video/dynres_controller.h"
#include "host/video/internal_resolution.h"
#include "platform/plat_env.h"
#include "runtime/devices/mdec/mdec.h"
#include "runtime/execution/overlay/overlay_autocompile.h"
#include "runtime/gpu/gpu_display.h"
#include "runtime/include/gpu_backend.h"
#include "platform/plat_file.h"

extern "C" int fntrace_is_game_started(void);

namespace {

// Number of slots gl_renderer_host_ledger fills. The tick reads 0 to 3 as tick totals and 4 as a
// count of pairs.
constexpr int kLedger = 6;
// Seconds of hold used instead of the full one after a game entry or state load in render-thread
// mode.
constexpr double kShortHold = 0.5;
// A new entry starts only while at most 231 bytes are used, which leaves 25 for it and the
// terminator; an entry such as ,"12":160.0 needs 11.
constexpr size_t kUpBlockedSize = 256, kUpBlockedStop = 231;

// Both controllers live here side by side, but a tick samples only the one rt_mode selects. The
// range in vb (floor and ceiling) serves both modes. Assigning a fresh DynresState drops the trace
// pointer, so close_trace has to run first.
struct DynresState {
    bool enabled = false;
    DynresCtl vb{};
    DynrtCtl rt{};
    uint64_t prev_tick = 0;
    uint64_t pacer_wait = 0, pacer_wait_last = 0;
    uint64_t ledger[kLedger] = {};
    uint64_t step_ticks = 0;
    bool seen_game = false;
    int32_t win_w = 0, win_h = 0;
    // Seconds left by dynres_note_load_hold; classify uses them once and sets them back to zero.
    double pending_load_hold = 0.0;
    std::string hold_text;
    uint64_t printed_window = 0;
    int32_t step_from = 0, step_to = 0;
    double step_ms = 0.0, step_interval_ms = 0.0;
    bool step_taken = false;
    FILE* trace = nullptr;
    double t0 = 0.0;
    bool rt_mode = false;
    uint64_t rt_costs[6] = {};
    uint64_t rt_blocked_ns = 0;
    uint64_t gen_count = 0, gen_presented = 0, gen_ns = 0;
    double gen_s_per_frame = 0.0, gen_pending_s = 0.0;
    double cpu_ms_sum = 0.0, gpu_ms_sum = 0.0;
    uint64_t cpu_frames = 0, gpu_frames = 0;
    double cpu_ms_avg = 0.0, gpu_ms_avg = 0.0;
    bool rt_header = false;
};

DynresState g_dynres;

double now_s() {
    return static_cast<double>(host_time_now()) / static_cast<double>(host_time_frequency());
}

double ticks_s(uint64_t ticks) {
    return static_cast<double>(ticks) / static_cast<double>(host_time_frequency());
}

// Display height in pixels, capped only when the limit is positive: 2160 with a limit of 1440
// gives 1440, with a limit of 0 it stays 2160.
int32_t primary_lines() {
    const int32_t d = psx_sdl_display_pixel_height(nullptr);
    return g_video_match_max_lines > 0 ? std::min(d, g_video_match_max_lines) : d;
}

// Turns a resolution setting into a scale. Values from -101 to -132 name scales 1 to 32 directly,
// -1 follows the display, and a larger line count is rounded up. With ref 240, a 1080-line display
// gives (1080 + 239) / 240 = 5 and a setting of 720 gives 3; the rest falls back to 1.
int32_t level_for(int32_t v, int32_t display, int32_t ref) {
    if (v >= -132 && v <= -101) return -100 - v;
    if (v == -1) return display > ref ? (display + ref - 1) / ref : 1;
    if (v > ref) return (v + ref - 1) / ref;
    return 1;
}

// The environment value wins over the setting unless it is 0. A floor of -1 or -2 takes the
// internal resolution when that is set, else the display height. The ceiling must be at least 1,
// since std::clamp needs ordered bounds; dynres_setup returns earlier for 1 or less.
int32_t floor_for(int32_t ceiling) {
    const int32_t ref = g_video_ref_lines > 0 ? g_video_ref_lines : 240;
    const int32_t r = effective_internal_resolution();
    int32_t m = g_video_dynres_min_env != 0 ? g_video_dynres_min_env : g_video_dynres_min;
    if (m == -2) m = -1;
    const int32_t v = (m == -1 && r != 0) ? r : m;
    return std::clamp(level_for(v, primary_lines(), ref), 1, ceiling);
}

void close_trace() {
    if (g_dynres.trace) std::fclose(g_dynres.trace);
    g_dynres.trace = nullptr;
}

// An unset or empty path, or a file that cannot be opened, leaves the pointer null, and the
// writers test it before printing.
void open_trace() {
    const char* path = plat_env_cached("PSX_DYNRES_TRACE");
    if (!path || !*path) return;
    g_dynres.trace = plat_fopen_regular_mode(path, "w");
    if (g_dynres.trace) std::fputs("t_s,level,load,late,vblank_hz,decision\n", g_dynres.trace);
}

int32_t renderer_level() {
    GlDynresStats s{};
    gl_renderer_dynres_stats(&s);
    return s.level;
}

// The decision text when made at this tick, else "".
const char* decision_now(const char* reason, double reason_time, double now) {
    // Comparing doubles for equality works here because the controllers store the very same now
    // that the tick passed in.
    return reason && reason_time == now ? reason : "";
}

// What one tick found out about itself. A transient frame makes the controller throw its open
// window away; hold is in seconds; short_hold lets render-thread mode cut the hold to kShortHold.
struct Frame {
    const char* reason = nullptr;
    double hold = 0.0;
    bool transient = false;
    bool short_hold = false;
};

bool fmv_or_no_display() {
    GpuDisplayInfo d{};
    gpu_get_display_info(&d);
    return d.depth24 || d.display_disabled || mdec_recently_active(2);
}

// The text of the last call wins, while the longest hold and a transient mark are kept.
// Fast-forward followed by a resize reads "window resize" but stays transient.
void set_reason(Frame* f, const char* reason, double hold, bool transient) {
    f->reason = reason;
    f->hold = std::max(f->hold, hold);
    f->transient = f->transient || transient;
}

// Later tests override the reason of earlier ones, so their order sets which text is shown. A
// savestate load comes last and wins over the others.
Frame classify() {
    Frame f;
    const bool started = fntrace_is_game_started() != 0;
    bool entry = false;
    if (!started) {
        set_reason(&f, "boot", 0.0, true);
    } else if (!g_dynres.seen_game) {
        set_reason(&f, "game entry", 5.0, false);
        entry = true;
    }
    // Following the flag both ways makes a return to boot and a second start count as a new game
    // entry with its own 5 second hold.
    g_dynres.seen_game = started;
    if (psx_presentation_fast_forward()) set_reason(&f, "fast-forward", 1.0, true);
    if (fmv_or_no_display()) set_reason(&f, "FMV or no display", 1.0, true);
    if (autocompile_busy() == AUTOCOMPILE_STATE_RUNNING) set_reason(&f, "overlay compile", 1.0, true);
    if (psx_netplay_is_resimulating()) set_reason(&f, "resim", 1.0, true);
    if (sdl_window) {
        int w = 0, h = 0;
        SDL_GetWindowSizeInPixels(sdl_window, &w, &h);
        // A stored width of 0 means no size has been read yet, so the first reading is not taken
        // for a resize.
        if (g_dynres.win_w != 0 && (w != g_dynres.win_w || h != g_dynres.win_h)) {
            set_reason(&f, "window resize", 1.0, false);
        }
        g_dynres.win_w = w;
        g_dynres.win_h = h;
    }
    // This has to compare before the pending hold is merged into f.hold below. A load hold of 2.0
    // beside a resize hold of 1.0 is marked short; a transient frame is never marked.
    if (!f.transient && (entry || g_dynres.pending_load_hold > f.hold)) f.short_hold = true;
    if (g_dynres.pending_load_hold > 0.0) {
        f.hold = std::max(f.hold, g_dynres.pending_load_hold);
        f.reason = "savestate load";
        g_dynres.pending_load_hold = 0.0;
    }
    return f;
}

// Does nothing until the render thread's state changes. It then restarts the controller being
// entered at the level the renderer is really on, so the swap itself causes no step. What that
// controller had learned is lost.
void switch_mode(Frame* f) {
    const bool active = gl_renderer_render_thread_active() != 0;
    if (active == g_dynres.rt_mode) return;
    g_dynres.rt_mode = active;
    const int32_t level = renderer_level();
    if (active) {
        gl_renderer_render_thread_measure(1);
        // The forced level is read first because the init call clears the whole controller.
        const int32_t forced = g_dynres.rt.forced;
        dynrt_init(&g_dynres.rt, nullptr, g_dynres.vb.floor, g_dynres.vb.ceiling, level);
        if (forced > 0) dynrt_force(&g_dynres.rt, forced);
        // Takes the present totals as baseline; without this the first sample would count all cost
        // and waiting since the totals began.
        gl_renderer_render_thread_costs(g_dynres.rt_costs);
        HostRenderThreadStats rs{};
        host_render_thread_stats(&rs);
        g_dynres.rt_blocked_ns = rs.wait_ns;
        // A short hold replaces the usual minimum of one second, so a game entry that coincides
        // with the thread's start waits 0.5 seconds.
        f->hold = f->short_hold ? kShortHold : std::max(f->hold, 1.0);
        if (!f->reason) f->reason = "render thread started";
    } else {
        gl_renderer_render_thread_measure(0);
        const int32_t forced = g_dynres.vb.forced;
        dynres_init(&g_dynres.vb, nullptr, g_dynres.vb.floor, g_dynres.vb.ceiling, level);
        if (forced > 0) dynres_force(&g_dynres.vb, forced);
        f->hold = std::max(f->hold, 1.0);
        if (!f->reason) f->reason = "render thread stopped";
    }
}

// Passes the hold to the active controller and keeps the text for the status output. In
// render-thread mode a load, game entry or resize also allows a fast descent again, as the cost
// may have changed at once.
void apply_holds(const Frame& f, double now, bool switched) {
    if (!g_dynres.rt_mode) {
        if (f.hold > 0.0) dynres_hold(&g_dynres.vb, now, f.hold);
    } else {
        const double hold = f.short_hold ? std::min(f.hold, kShortHold) : f.hold;
        // The reasons are matched by their text, so these strings must stay the same as those set
        // in classify.
        if (f.reason && (!std::strcmp(f.reason, "savestate load") || !std::strcmp(f.reason, "game entry") ||
                         !std::strcmp(f.reason, "window resize"))) {
            dynrt_arm_descent(&g_dynres.rt);
        }
        if (hold > 0.0 || switched) dynrt_hold(&g_dynres.rt, now, hold);
    }
    // A reason's text outlives its tick: it is cleared only on a tick without a reason once the
    // hold has run out.
    const double until = g_dynres.rt_mode ? g_dynres.rt.hold_until : g_dynres.vb.hold_until;
    if (f.reason) {
        g_dynres.hold_text = f.reason;
    } else if (now > until) {
        g_dynres.hold_text.clear();
    }
}

// Hands the frame to the VBlank controller and writes a trace row when its window count has
// changed, so rows follow windows and not frames.
int32_t vblank_sample(double now, double interval, double busy, bool transient) {
    DynresSample s{g_frame_period_ms / 1000.0, interval, busy, transient ? 1 : 0};
    const int32_t level = dynres_sample(&g_dynres.vb, now, &s);
    if (g_dynres.trace && g_dynres.vb.windows != g_dynres.printed_window) {
        g_dynres.printed_window = g_dynres.vb.windows;
        std::fprintf(g_dynres.trace, "%.3f,%d,%.3f,%d,%.2f,%s\n", now - g_dynres.t0, level, g_dynres.vb.load,
                     g_dynres.vb.late, g_dynres.vb.vblank_hz,
                     decision_now(g_dynres.vb.reason, g_dynres.vb.reason_time, now));
        std::fflush(g_dynres.trace);
    }
    return level;
}

// Averages are computed and the sums cleared even without a trace, because the status text shows
// them. No measured frames gives 0 instead of a division by zero.
void close_rt_window(int32_t level, double now) {
    g_dynres.cpu_ms_avg = g_dynres.cpu_frames ? g_dynres.cpu_ms_sum / g_dynres.cpu_frames : 0.0;
    g_dynres.gpu_ms_avg = g_dynres.gpu_frames ? g_dynres.gpu_ms_sum / g_dynres.gpu_frames : 0.0;
    g_dynres.cpu_ms_sum = g_dynres.gpu_ms_sum = 0.0;
    g_dynres.cpu_frames = g_dynres.gpu_frames = 0;
    if (!g_dynres.trace) return;
    // These rows have other columns than the header written by open_trace, so a second header goes
    // in once, before the first of them.
    if (!g_dynres.rt_header) {
        std::fputs("# render thread: t_s,level,load,bp_share,guest_hz,cpu_ms,gpu_ms,guest_bound,decision\n",
                   g_dynres.trace);
        g_dynres.rt_header = true;
    }
    const DynrtCtl& c = g_dynres.rt;
    std::fprintf(g_dynres.trace, "%.3f,%d,%.3f,%.3f,%.2f,%.2f,%.2f,%d,%s\n", now - g_dynres.t0, level, c.load,
                 c.bp_share, c.guest_hz, g_dynres.cpu_ms_avg, g_dynres.gpu_ms_avg, c.guest_bound,
                 decision_now(c.reason, c.reason_time, now));
    std::fflush(g_dynres.trace);
}

// Works on differences of running totals: slot 0 counts frames, 1 to 3 are nanoseconds of busy,
// CPU and GPU time, and 4 counts GPU-timed frames. Baselines move on each call, transient frames
// included, so time spent in a transient is not charged to a later sample.
int32_t render_thread_sample(double now, double interval, bool transient) {
    uint64_t costs[6] = {};
    gl_renderer_render_thread_costs(costs);
    const uint64_t frames = costs[0] - g_dynres.rt_costs[0];
    const double busy = (costs[1] - g_dynres.rt_costs[1]) * 1e-9;
    g_dynres.cpu_ms_sum += (costs[2] - g_dynres.rt_costs[2]) * 1e-6;
    g_dynres.gpu_ms_sum += (costs[3] - g_dynres.rt_costs[3]) * 1e-6;
    g_dynres.cpu_frames += frames;
    g_dynres.gpu_frames += costs[4] - g_dynres.rt_costs[4];
    std::memcpy(g_dynres.rt_costs, costs, sizeof costs);
    HostRenderThreadStats rs{};
    host_render_thread_stats(&rs);
    const uint64_t blocked_ns = rs.wait_ns;
    const double blocked = (blocked_ns - g_dynres.rt_blocked_ns) * 1e-9;
    g_dynres.rt_blocked_ns = blocked_ns;
    uint64_t generated = 0, presented = 0, gen_ns = 0;
    gl_renderer_frame_gen_costs(&generated, &presented, &gen_ns);
    // Learns the mean cost of a presented generated frame and keeps the last value when none was
    // presented. Two frames in 6,000,000 ns give 0.003 s each, so two newly generated ones add
    // 0.006 s to the pending cost.
    if (presented > g_dynres.gen_presented) {
        g_dynres.gen_s_per_frame = (gen_ns - g_dynres.gen_ns) * 1e-9 / static_cast<double>(presented - g_dynres.gen_presented);
    }
    if (generated > g_dynres.gen_count) {
        g_dynres.gen_pending_s += (generated - g_dynres.gen_count) * g_dynres.gen_s_per_frame;
    }
    g_dynres.gen_count = generated;
    g_dynres.gen_presented = presented;
    g_dynres.gen_ns = gen_ns;
    double gen = 0.0;
    // The controller ignores the cost of a sample without frames, so generation cost waits in
    // gen_pending_s for a tick that has some. A transient tick drops it.
    if (transient) {
        g_dynres.gen_pending_s = 0.0;
    } else if (frames > 0) {
        gen = g_dynres.gen_pending_s;
        g_dynres.gen_pending_s = 0.0;
    }
    DynrtSample s{g_frame_period_ms / 1000.0, interval, frames, busy + gen, blocked, transient ? 1 : 0, gen};
    // Level and window count are saved before sampling so that a down step and a closed window can
    // be recognised afterwards.
    const int32_t before = g_dynres.rt.level;
    const uint64_t windows = g_dynres.rt.windows;
    const int32_t level = dynrt_sample(&g_dynres.rt, now, &s);
    if (level < before) {
        // A down step asks for the 0 hold. Otherwise the 1 hold needs the load itself at the
        // budget, 1 - 0.15 = 0.85 by default, because a full queue also sets over at a lower load.
        gl_renderer_frame_gen_hold(0, 0.25);
    } else if (g_dynres.rt.over && g_dynres.rt.load >= 1.0 - g_dynres.rt.params[1]) {
        gl_renderer_frame_gen_hold(1, 0.1);
    }
    if (g_dynres.rt.windows != windows) close_rt_window(level, now);
    return level;
}

// Runs on the tick after a step, whose interval is the one that contained the step's work.
// Clearing the flag gives each step a single note.
void step_note(double interval) {
    if (!g_dynres.step_taken) return;
    g_dynres.step_interval_ms = interval * 1000.0;
    g_dynres.step_taken = false;
    if (g_dynres.trace) {
        std::fprintf(g_dynres.trace, "%.3f,%d,,,,step %d->%d %.2f ms interval %.2f ms\n", now_s() - g_dynres.t0,
                     g_dynres.step_to, g_dynres.step_from, g_dynres.step_to, g_dynres.step_ms,
                     g_dynres.step_interval_ms);
        std::fflush(g_dynres.trace);
    }
}

// Writes the inside of a JSON object, for example "3":9.5,"4":20.0, without braces. The buffer
// must hold kUpBlockedSize bytes; it is left as an empty string when nothing is blocked.
void up_blocked(char* out, double now) {
    out[0] = '\0';
    if (!g_dynres.enabled) return;
    size_t used = 0;
    const int32_t top = std::min(g_dynres.vb.ceiling, kDynresLevels - 1);
    for (int32_t lvl = g_dynres.vb.floor; lvl <= top && used <= kUpBlockedStop; ++lvl) {
        const double s = g_dynres.rt_mode ? dynrt_up_blocked_s(&g_dynres.rt, lvl, now)
                                          : dynres_up_blocked_s(&g_dynres.vb, lvl, now);
        if (s <= 0.0) continue;
        const int n = std::snprintf(out + used, kUpBlockedSize - used, "%s\"%d\":%.1f", used ? "," : "", lvl, s);
        if (n < 0) break;
        // snprintf returns the length it wanted, not what it wrote, so the sum is capped to keep
        // the next write inside the buffer.
        used = std::min(used + static_cast<size_t>(n), kUpBlockedSize - 1);
    }
}

// Seconds until a deadline, 0 once it has passed; a deadline that was never set lies far in the
// past and gives 0 too.
double left(double until, double now) {
    return std::max(0.0, until - now);
}

}  // namespace

extern "C" {

// Starts from a cleared record, so an early return leaves the feature off. A ceiling of 1 or less
// offers no range, and the message appears only if the feature was asked for.
void dynres_setup(void) {
    close_trace();
    g_dynres = DynresState{};
    const int32_t ceiling = gl_renderer_dynamic_resolution_ceiling();
    if (!g_gl_active || ceiling <= 1) {
        if (g_gl_active && host_dynres_wanted()) {
            std::printf(
                "quelvaron: dynamic resolution off: the internal scale is fixed here (1x, the high-resolution "
                "window, or dual raster)\n");
            std::fflush(stdout);
        }
        return;
    }
    const int32_t floor = floor_for(ceiling);
    dynres_init(&g_dynres.vb, nullptr, floor, ceiling, ceiling);
    dynrt_init(&g_dynres.rt, nullptr, floor, ceiling, ceiling);
    // An equal floor and ceiling leaves nothing to choose, so ticks stay off unless a level is
    // forced below.
    g_dynres.enabled = ceiling > floor;
    if (const char* f = plat_env_cached("PSX_DYNRES_FORCE")) {
        const long level = std::strtol(f, nullptr, 10);
        // Text that is no number parses as 0 and is ignored. A forced level is clamped: 9 with a
        // ceiling of 5 gives 5. Both controllers get it, so it survives a change of mode.
        if (level > 0) {
            g_dynres.enabled = true;
            const int32_t got = dynres_force(&g_dynres.vb, static_cast<int32_t>(level));
            dynrt_force(&g_dynres.rt, static_cast<int32_t>(level));
            gl_renderer_step_internal_scale_now(got);
        }
    }
    open_trace();
    g_dynres.t0 = now_s();
    std::printf("quelvaron: dynamic resolution %s: %dx..%dx (%d..%d lines)\n",
                g_dynres.enabled ? "on" : "inert (floor = ceiling)", g_dynres.vb.floor, g_dynres.vb.ceiling,
                g_dynres.vb.floor * g_video_ref_lines, g_dynres.vb.ceiling * g_video_ref_lines);
    std::fflush(stdout);
}

// Order matters here: differences are taken, baselines moved, the earlier step noted, holds
// applied, and only then is a sample made and its level applied.
void dynres_tick(void) {
    if (!g_dynres.enabled || !g_gl_active) return;
    const uint64_t now_ticks = host_time_now();
    uint64_t ledger[kLedger] = {};
    gl_renderer_host_ledger(ledger);
    // The first tick has no earlier totals to subtract, so it only records baselines.
    if (g_dynres.prev_tick == 0) {
        g_dynres.prev_tick = now_ticks;
        g_dynres.pacer_wait_last = g_dynres.pacer_wait;
        std::memcpy(g_dynres.ledger, ledger, sizeof ledger);
        return;
    }
    const double now = ticks_s(now_ticks);
    const double interval = ticks_s(now_ticks - g_dynres.prev_tick);
    const double pacer = ticks_s(g_dynres.pacer_wait - g_dynres.pacer_wait_last);
    const double idle = ticks_s(ledger[0] - g_dynres.ledger[0]);
    const double pass = ticks_s(ledger[1] - g_dynres.ledger[1]);
    const double pairs_t = ticks_s(ledger[2] - g_dynres.ledger[2]);
    double swap = ticks_s(ledger[3] - g_dynres.ledger[3]);
    const uint64_t pairs = ledger[4] - g_dynres.ledger[4];
    // All pairs but one count as extra work and are taken off the busy time. Four pairs in 8 ms
    // remove 8 * 3 / 4 = 6 ms; a single pair removes nothing.
    const double interp = pairs > 1 ? pairs_t * static_cast<double>(pairs - 1) / static_cast<double>(pairs) : 0.0;
    // The step was made at the end of an earlier tick or by a force call, so its time lies inside
    // this interval and must not count as frame load.
    const double step = ticks_s(g_dynres.step_ticks);
    g_dynres.step_ticks = 0;
    // For an interval over 1.1 periods with no pass time, the swap time is left in busy, so the
    // wait shows up as load.
    if (interval > g_frame_period_ms / 1000.0 * g_dynres.vb.params[1] && pass <= 0.0) swap = 0.0;
    g_dynres.prev_tick = now_ticks;
    g_dynres.pacer_wait_last = g_dynres.pacer_wait;
    std::memcpy(g_dynres.ledger, ledger, sizeof ledger);
    step_note(interval);
    Frame f = classify();
    // switch_mode may change rt_mode, so the old value is kept to see whether it did.
    const bool before = g_dynres.rt_mode;
    switch_mode(&f);
    const bool switched = before != g_dynres.rt_mode;
    if (g_dynres.rt_mode && f.short_hold) f.hold = std::min(f.hold, kShortHold);
    apply_holds(f, now, switched);
    int32_t level;
    if (!g_dynres.rt_mode) {
        // What remains of the interval after the waits and extra work. 16.7 ms less 5 pacer, 1
        // idle and 0.7 swap is 10 ms busy. Rounding can make it negative; the controller counts
        // that as 0.
        const double busy = interval - pacer - idle - swap - pass - interp - step;
        level = vblank_sample(now, interval, busy, f.transient);
    } else {
        level = render_thread_sample(now, interval, f.transient);
    }
    // Called on each tick, not only after a decision: a step the renderer refused is asked for
    // again while the levels differ.
    dynres_apply_level(level);
}

// Compares with the renderer's own level, so equal levels cost nothing. A refused step leaves no
// cost or note behind.
void dynres_apply_level(int32_t level) {
    const int32_t current = renderer_level();
    if (level == current) return;
    const uint64_t t0 = host_time_now();
    if (!gl_renderer_step_internal_scale_now(level)) return;
    const uint64_t ticks = host_time_now() - t0;
    // The measured time tunes how much slack the VBlank controller wants before an up step;
    // step_ticks keeps the same time out of the next busy value.
    dynres_note_step_cost(&g_dynres.vb, ticks_s(ticks));
    g_dynres.step_ticks += ticks;
    g_dynres.step_from = current;
    g_dynres.step_to = level;
    g_dynres.step_ms = ticks_s(ticks) * 1000.0;
    g_dynres.step_taken = true;
}

// Null outputs are skipped. Level and ceiling come from the renderer even when the feature is off,
// while the floor is then 0.
void psx_dynres_summary(int32_t* out_enabled, int32_t* out_level, int32_t* out_floor, int32_t* out_ceiling) {
    GlDynresStats s{};
    gl_renderer_dynres_stats(&s);
    if (out_enabled) *out_enabled = g_dynres.enabled ? 1 : 0;
    if (out_level) *out_level = s.level;
    if (out_floor) *out_floor = g_dynres.enabled ? g_dynres.vb.floor : 0;
    if (out_ceiling) *out_ceiling = s.ceiling;
}

// Forces the active controller only. A level of 0 or less releases the force and returns the level
// now held; -1 means the feature is off.
int32_t psx_dynres_force(int32_t level) {
    if (!g_dynres.enabled) return -1;
    const int32_t got = g_dynres.rt_mode ? dynrt_force(&g_dynres.rt, level) : dynres_force(&g_dynres.vb, level);
    dynres_apply_level(got);
    return got;
}

// Writes members without the outer braces, so the caller supplies them. snprintf cuts the text to
// fit size, and a null or empty buffer is left alone.
void psx_dynres_status_json(char* buf, size_t size) {
    if (!buf || size == 0) return;
    GlDynresStats s{};
    gl_renderer_dynres_stats(&s);
    const double now = now_s();
    char blocked[kUpBlockedSize];
    up_blocked(blocked, now);
    // An environment value of 0 or more overrides the setting, so 0 can switch it off; a negative
    // one means not given.
    const int requested = g_video_dynres_env >= 0 ? g_video_dynres_env : g_video_dynres;
    const int floor = g_dynres.enabled ? g_dynres.vb.floor : 0;
    const int lines = s.level * g_video_ref_lines;
    using ull = unsigned long long;
    if (g_dynres.rt_mode) {
        const DynrtCtl& c = g_dynres.rt;
        std::snprintf(
            buf, size,
            "\"mode\":\"render_thread\",\"enabled\":%d,\"requested\":%d,\"ceiling\":%d,\"floor\":%d,\"level\":%d,"
            "\"internal_lines\":%d,\"forced\":%d,\"load\":%.3f,\"budget\":%.3f,\"bp_share\":%.3f,\"guest_hz\":%.2f,"
            "\"cpu_ms\":%.3f,\"gpu_ms\":%.3f,\"guest_bound\":%d,\"over\":%d,\"scaled_share\":%.3f,\"hold\":\"%s\","
            "\"hold_s\":%.2f,\"last_reason\":\"%s\",\"downs\":%llu,\"ups\":%llu,\"undos\":%llu,\"relapses\":%llu,"
            "\"windows\":%llu,\"held_windows\":%llu,\"guest_bound_windows\":%llu,\"thin_windows\":%llu,"
            "\"steps\":%llu,\"last_from\":%d,\"last_to\":%d,\"last_ms\":%.3f,\"frames_measured\":%llu,"
            "\"gpu_frames\":%llu,\"frames_dropped\":%llu,\"down_blocked_s\":%.1f,\"up_blocked\":{%s},"
            "\"fast_downs\":%llu,\"descent_armed\":%d",
            g_dynres.enabled ? 1 : 0, requested, s.ceiling, floor, s.level, lines, c.forced, c.load,
            1.0 - c.params[1], c.bp_share, c.guest_hz, g_dynres.cpu_ms_avg, g_dynres.gpu_ms_avg, c.guest_bound,
            c.over, c.scaled_share, g_dynres.hold_text.c_str(), left(c.hold_until, now), c.reason ? c.reason : "",
            (ull)c.downs, (ull)c.ups, (ull)c.undos, (ull)c.relapses, (ull)c.windows, (ull)c.held_windows,
            (ull)c.guest_bound_windows, (ull)c.thin_windows, (ull)s.steps, s.last_from, s.last_to, s.last_ms,
            (ull)g_dynres.rt_costs[0], (ull)g_dynres.rt_costs[4], (ull)g_dynres.rt_costs[5],
            left(c.down_block_until, now), blocked, (ull)c.fast_downs, c.descent_armed);
        return;
    }
    const DynresCtl& c = g_dynres.vb;
    std::snprintf(
        buf, size,
        "\"enabled\":%d,\"requested\":%d,\"ceiling\":%d,\"floor\":%d,\"level\":%d,\"internal_lines\":%d,"
        "\"forced\":%d,\"load\":%.3f,\"late\":%d,\"vblank_hz\":%.2f,\"scaled_share\":%.3f,\"hold\":\"%s\","
        "\"hold_s\":%.2f,\"last_reason\":\"%s\",\"downs\":%llu,\"ups\":%llu,\"undos\":%llu,\"relapses\":%llu,"
        "\"windows\":%llu,\"held_windows\":%llu,\"steps\":%llu,\"deferred\":%llu,\"last_from\":%d,\"last_to\":%d,"
        "\"last_ms\":%.3f,\"last_interval_ms\":%.3f,\"last_prep_ms\":%.3f,\"last_seed_ms\":%.3f,"
        "\"last_rects_ms\":%.3f,\"last_wide_ms\":%.3f,\"hr_reallocs\":%llu,\"wide_reallocs\":%llu,"
        "\"step_cost_ms\":%.3f,\"down_blocked_s\":%.1f,\"up_blocked\":{%s}",
        g_dynres.enabled ? 1 : 0, requested, s.ceiling, floor, s.level, lines, c.forced, c.load, c.late,
        c.vblank_hz, c.scaled_share, g_dynres.hold_text.c_str(), left(c.hold_until, now), c.reason ? c.reason : "",
        (ull)c.downs, (ull)c.ups, (ull)c.undos, (ull)c.relapses, (ull)c.windows, (ull)c.held_windows,
        (ull)s.steps, (ull)s.deferred, s.last_from, s.last_to, s.last_ms, g_dynres.step_interval_ms,
        s.last_prep_ms, s.last_seed_ms, s.last_rects_ms, s.last_wide_ms, (ull)s.hr_reallocs,
        (ull)s.wide_reallocs, 1000.0 * c.step_cost, left(c.down_block_until, now), blocked);
}

void host_dynres_stats(int32_t* level, double* load) {
    if (level) *level = g_dynres.enabled ? renderer_level() : 0;
    if (load) *load = g_dynres.enabled ? (g_dynres.rt_mode ? g_dynres.rt.load : g_dynres.vb.load) : 0.0;
}

}  // extern "C"

bool dynres_enabled(void) {
    return g_dynres.enabled;
}

// Changes the flag alone; controllers and baselines stay. After a time off, the first interval
// covers all of it and, beyond four periods, normally becomes a gap hold.
void dynres_set_enabled(int on) {
    g_dynres.enabled = on != 0;
}

void dynres_note_load_hold(double seconds) {
    // Replaces an earlier value that no tick has used yet, even a longer one.
    g_dynres.pending_load_hold = seconds;
}

void dynres_note_pacer_wait(uint64_t ticks) {
    if (g_dynres.enabled) g_dynres.pacer_wait += ticks;
}

const char* dynres_hold_text(void) {
    // The pointer belongs to the record's string and is good only until the text next changes.
    return g_dynres.hold_text.c_str();
}

void dynres_reset(void) {
    close_trace();
    g_dynres = DynresState{};
}
