/*
 * Turns the per-frame counters into readouts: a timed stdout report, a one-off bench line, a
 * once-a-second FPS readout and a stack depth ring, plus a timed exit. The tick functions take the
 * current frame number, except exit_after_tick, and most read their environment switch on the
 * first call, then cost a test while off. Each rate is the difference between running totals and
 * the values saved at the previous report, so those baselines must be renewed together. Present
 * gaps arrive through netplay_note_present_gap and wait in a fixed array until an FPS line with
 * netplay timing uses them up.
 */
#include "host/frame/frame_telemetry.h"

#include <SDL3/SDL.h>

#include <algorithm>
#include <cinttypes>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "host/frame/frame_neighbours.h"
#include "host/frame/host_time.h"
#include "host/frame/on_screen_display.h"
#include "host/frame/renderer_calls.h"
#include "host/diagnostics/runtime_perf.h"
#include "host/host_neighbours.h"
#include "host/session/session_end.h"
#include "host/video/dynamic_resolution.h"
#include "platform/plat_env.h"
#include "runtime/frame/render_ring.h"
#include "runtime/machine/vblank.h"

#include <pthread.h>

extern "C" {
// A running total in host_time_now ticks; print_report subtracts the value saved at the last
// report, so it must grow and not be cleared between reports.
uint64_t g_frame_report_wait_ticks = 0;
// The sequence number counts samples ever written, not the slots in use; the ring index is this
// number modulo kStackProfRecords.
uint32_t g_stack_frame_now = 0, g_stack_used_now_kb = 0, g_stack_used_max_kb = 0, g_stack_prof_seq = 0;
StackProfRecord g_stack_prof[kStackProfRecords];
}

namespace {

// Once this many gaps are held, further ones are dropped until print_fps_line empties the array.
constexpr uint32_t kMaxPresentGaps = 4096;
constexpr uint32_t kStackProfEvery = 128;
constexpr size_t kTitleMax = 256;
constexpr size_t kStatusMax = 96;
constexpr uint32_t kPerfIntervalMin = 250, kPerfIntervalMax = 600000;

// interval_ms is -1 until the environment has been read, 0 when the report is off, and otherwise
// the period. first_ms stays fixed for the average; the last_ fields move on with each report.
struct FrameReport {
    int32_t interval_ms = -1;
    uint64_t first_ms = 0, last_ms = 0, last_frames = 0, last_ticks = 0, last_wait = 0;
    uint64_t last_gen = 0, last_real = 0;  // the renderer's running totals at the last report
    HostRenderThreadStats last_rt{};
};
// The same three states as the frame report: -1 not read yet, 0 off, above 0 the delay counted
// from first_ms.
struct ExitAfter {
    int64_t ms = -1;
    uint64_t first_ms = 0;
};
// last_ticks at 0 means no measuring window is open, and the next tick opens one. base_title holds
// the window title without the readout, so each update can be built from it.
struct FpsTelemetry {
    int32_t enabled = -1;
    int32_t netplay_timing = -1;
    uint64_t last_ticks = 0, last_frame = 0;
    bool base_title_set = false;
    char base_title[kTitleMax] = {};
};

FrameReport s_report;
ExitAfter s_exit;
FpsTelemetry s_fps;
uint32_t s_present_gaps_ms[kMaxPresentGaps];
uint32_t s_present_gaps_n = 0;
// Filled by the first stack_profile_tick from the calling thread; depths make sense only if later
// ticks run on that same thread.
uintptr_t s_stack_base = 0;

// A decimal integer, or `fallback` when unset, empty or unreadable.
int64_t env_integer(const char* name, int64_t fallback) {
    const char* v = plat_env_cached(name);
    if (!v || !*v) return fallback;
    char* end = nullptr;
    const long long n = std::strtoll(v, &end, 10);
    // An end pointer that has not moved means no digits were found. Trailing text is accepted:
    // "500ms" gives 500.
    return end == v ? fallback : static_cast<int64_t>(n);
}

// The top of this thread's stack (stacks grow down), or `fallback` when the
// thread's attributes cannot be read.
uintptr_t thread_stack_base(uintptr_t fallback) {
    pthread_attr_t attr;
    // With the caller's own position as the fallback, depth is then measured from where the first
    // tick stood, not from the thread's real start.
    if (pthread_getattr_np(pthread_self(), &attr) != 0) return fallback;
    void* lo = nullptr;
    size_t size = 0;
    const int rc = pthread_attr_getstack(&attr, &lo, &size);
    pthread_attr_destroy(&attr);
    // pthread_attr_getstack gives the lowest address, so adding the size gives the end the stack
    // grows down from.
    return rc == 0 ? reinterpret_cast<uintptr_t>(lo) + size : fallback;
}

double seconds(uint64_t ticks) {
    return static_cast<double>(ticks) / static_cast<double>(host_time_frequency());
}

// Frame rates come from the millisecond clock, and busy shares and renderer rates from the tick
// counter, each over the span since the last report.
void print_report(uint64_t frame, uint64_t now_ms) {
    const uint64_t ticks = host_time_now();
    const double dt = seconds(ticks - s_report.last_ticks);
    const double since_last = static_cast<double>(now_ms - s_report.last_ms) / 1000.0;
    const double since_first = static_cast<double>(now_ms - s_report.first_ms) / 1000.0;
    HostRenderThreadStats rt{};
    host_render_thread_stats(&rt);
    const HostRenderThreadStats& was = s_report.last_rt;
    uint64_t gen = 0, real = 0;
    gl_renderer_frame_gen_counts(&gen, &real);
    int32_t level = 0;
    double load = 0.0;
    host_dynres_stats(&level, &load);
    double fps = 0.0, emu_busy = 0.0, render_busy = 0.0, gen_fps = 0.0, real_fps = 0.0;
    if (dt > 0.0) {
        // Nanosecond totals are subtracted as integers before scaling, which keeps small
        // differences exact however long the process has run.
        const double rt_wait = (rt.wait_ns - was.wait_ns + rt.acquire_ns - was.acquire_ns) * 1e-9;
        const double wait = seconds(g_frame_report_wait_ticks - s_report.last_wait) + rt_wait;
        // Whatever the main thread did not spend waiting counts as busy: 1 s of waits in a 5 s
        // span gives 80%.
        emu_busy = (1.0 - wait / dt) * 100.0;
        render_busy = rt.running ? (rt.busy_ns - was.busy_ns) * 1e-9 / dt * 100.0 : 0.0;
        gen_fps = static_cast<double>(gen - s_report.last_gen) / dt;
        real_fps = static_cast<double>(real - s_report.last_real) / dt;
    }
    if (since_last > 0.0) fps = static_cast<double>(frame - s_report.last_frames) / since_last;
    const double avg = since_first > 0.0 ? static_cast<double>(frame) / since_first : 0.0;
    std::printf(
        "quelvaron: frames=%llu elapsed_ms=%llu fps=%.1f avg_fps=%.1f emu_busy=%.1f%% render_busy=%.1f%% "
        "dynres=%d load=%.2f gen_fps=%.1f real_fps=%.1f\n",
        static_cast<unsigned long long>(frame), static_cast<unsigned long long>(now_ms - s_report.first_ms),
        fps, avg, emu_busy, render_busy, level, load, gen_fps, real_fps);
    std::fflush(stdout);
    // The readings taken at the top become the next baselines, so time spent printing falls into
    // the next report instead of being lost.
    s_report.last_ms = now_ms;
    s_report.last_frames = frame;
    s_report.last_ticks = ticks;
    s_report.last_wait = g_frame_report_wait_ticks;
    s_report.last_gen = gen;
    s_report.last_real = real;
    s_report.last_rt = rt;
}

// Runs once, from the first runtime_perf_bench_tick. A bench window is parsed even with the
// diagnostics off, but the tick then returns before using it.
void read_perf_switches() {
    RuntimePerf& p = g_runtime_perf;
    p.initialised = 1;
    p.enabled = plat_env_flag("PSX_RUNTIME_PERF_DIAG") ? 1 : 0;
    if (const char* v = plat_env_cached("PSX_RUNTIME_PERF_DIAG_MS")) {
        char* end = nullptr;
        const long long n = std::strtoll(v, &end, 10);
        // The whole text must be a number, unlike env_integer. Valid values are clamped, so 100
        // becomes 250; after a rejected one the interval keeps its earlier value.
        if (*v && end && *end == '\0') {
            p.interval_ms = static_cast<uint32_t>(std::clamp<long long>(n, kPerfIntervalMin, kPerfIntervalMax));
        } else {
            std::fprintf(stderr, "quelvaron: ignoring invalid PSX_RUNTIME_PERF_DIAG_MS='%s'\n", v);
        }
    }
    if (const char* v = plat_env_cached("PSX_BENCH_WINDOW")) {
        if (bench_window_parse(v, &p.bench_start_frame, &p.bench_end_frame)) {
            p.bench_armed = 1;
        } else {
            std::fprintf(stderr,
                         "quelvaron: ignoring invalid PSX_BENCH_WINDOW='%s' (expected start:end, start >= 1, "
                         "end > start)\n",
                         v);
        }
    }
    if (!p.enabled) return;
    p.counter_frequency = host_time_frequency();
    std::printf("quelvaron: runtime perf diagnostics enabled: interval=%u ms", p.interval_ms);
    if (p.bench_armed) {
        std::printf(", bench=%llu:%llu", static_cast<unsigned long long>(p.bench_start_frame),
                    static_cast<unsigned long long>(p.bench_end_frame));
    }
    std::printf("\n");
    std::fflush(stdout);
}

// The earlier reading goes first: the subtraction is unsigned, and swapped arguments would wrap to
// a huge time.
double ms_between(uint64_t a, uint64_t b) {
    return seconds(b - a) * 1000.0;
}

// Prints the growth from a to b, except capture_last_dispatch_delta, which is b's value as it
// stands.
void print_bench(const RuntimePerfSnapshot& a, const RuntimePerfSnapshot& b) {
    std::printf(
        "[BENCH] window=%llu:%llu frames=%llu wall_ms=%.3f guest_work_ms=%.3f pacer_ms=%.3f "
        "autocapture_main_ms=%.3f provider_poll_ms=%.3f dirty_insns=+%llu dirty_dispatches=+%llu "
        "overlay_native=+%llu overlay_interp=+%llu overlay_loads=+%u overlay_invalidations=+%u "
        "overlay_unregistered=+%u overlay_stale=+%llu overlay_revalidations=+%u capture_triggers=+%u "
        "capture_overlays=+%d capture_last_dispatch_delta=%llu\n",
        static_cast<unsigned long long>(g_runtime_perf.bench_start_frame),
        static_cast<unsigned long long>(g_runtime_perf.bench_end_frame),
        static_cast<unsigned long long>(b.frames - a.frames), ms_between(a.now, b.now),
        ms_between(a.guest_work_ticks, b.guest_work_ticks), ms_between(a.pacer_ticks, b.pacer_ticks),
        ms_between(a.autocapture_ticks, b.autocapture_ticks),
        ms_between(a.provider_poll_ticks, b.provider_poll_ticks),
        static_cast<unsigned long long>(b.dirty_insns - a.dirty_insns),
        static_cast<unsigned long long>(b.dirty_dispatches - a.dirty_dispatches),
        static_cast<unsigned long long>(b.overlay_native - a.overlay_native),
        static_cast<unsigned long long>(b.overlay_interp - a.overlay_interp),
        b.overlay_loads - a.overlay_loads, b.overlay_invalidations - a.overlay_invalidations,
        b.overlay_unregistered - a.overlay_unregistered,
        static_cast<unsigned long long>(b.overlay_stale - a.overlay_stale),
        b.overlay_revalidations - a.overlay_revalidations, b.capture_triggers - a.capture_triggers,
        b.capture_overlays - a.capture_overlays,
        static_cast<unsigned long long>(b.capture_last_dispatch_delta));
    std::fflush(stdout);
}

void set_window_title(double game_fps, double speed, double display_fps) {
    SDL_Window* w = host_frontend_window();
    char title[kTitleMax];
    if (display_fps > 0.0) {
        std::snprintf(title, sizeof title, "%s  [Game %.0f fps %.2fx | Display %.0f fps]", s_fps.base_title,
                      game_fps, speed, display_fps);
    } else {
        std::snprintf(title, sizeof title, "%s  [Game %.0f fps %.2fx]", s_fps.base_title, game_fps, speed);
    }
    HostPresentCadenceStats st{};
    // The cadence part is appended behind whatever fitted. snprintf always leaves len below the
    // buffer size, so the remaining size is at least 1 and a long base title only cuts the text
    // short.
    psx_video_telemetry_cadence(1000, 0, &st);
    const size_t len = std::strlen(title);
    std::snprintf(title + len, sizeof title - len, " [Present %.1f fps, %u hitch, max %u ms]", st.fps, st.hitches,
                  st.max_us / 1000u);
    if (w) SDL_SetWindowTitle(w, title);
}

void print_fps_line(double game_fps, double speed, uint64_t frame) {
    HostNetplayTiming t{};
    if (s_fps.netplay_timing == -1) s_fps.netplay_timing = plat_env_flag("PSX_NETPLAY_TIMING") ? 1 : 0;
    // The order of tests matters: taking the counters starts a new netplay span, so it happens
    // only when the timing line is wanted.
    if (s_fps.netplay_timing == 1 && host_netplay_timing_take(&t) && t.frames > 0) {
        const uint32_t n = s_present_gaps_n;
        // This call sorts the array in place, which is why the last element below is the maximum.
        const uint32_t p95 = present_gap_p95(s_present_gaps_ms, n);
        const uint32_t max = n ? s_present_gaps_ms[n - 1] : 0;
        const double per = static_cast<double>(t.frames);
        std::fprintf(
            stderr,
            "[FPS] game: %.1f fps (%.2fx) | frames: %llu | guest=%.2f ms/f admit=%.2f ms/f replay=%.0f%% "
            "present_gap_p95=%u ms max=%u ms (n=%llu)\n",
            game_fps, speed, static_cast<unsigned long long>(frame), seconds(t.guest_ticks) * 1000.0 / per,
            seconds(t.admit_ticks) * 1000.0 / per, t.replay_share * 100.0, p95, max,
            static_cast<unsigned long long>(n));
        s_present_gaps_n = 0;
    } else {
        std::fprintf(stderr, "[FPS] game: %.1f fps (%.2fx) | frames: %llu\n", game_fps, speed,
                     static_cast<unsigned long long>(frame));
    }
    std::fflush(stderr);
}

}  // namespace

// Accepts "start:end" only, and writes the outputs only on success. For "60:120", %n stores 6 and
// text[6] is the terminator; "60:120x" leaves an x there and is refused.
bool bench_window_parse(const char* text, uint64_t* start, uint64_t* end) {
    if (!text) return false;
    unsigned long long a = 0, b = 0;
    int used = 0;
    if (std::sscanf(text, "%llu:%llu%n", &a, &b, &used) != 2 || text[used] != '\0') return false;
    if (text[0] < '0' || text[0] > '9') return false;  // no sign
    if (a < 1 || b <= a) return false;
    *start = a;
    *end = b;
    return true;
}

// Reorders the caller's array. For 100 gaps the index is 99 * 95 / 100 = 94, the 95th smallest; a
// single gap gives index 0.
uint32_t present_gap_p95(uint32_t* gaps, uint32_t n) {
    if (n == 0) return 0;
    std::sort(gaps, gaps + n);
    return gaps[(n - 1) * 95 / 100];
}

// Speed is relative to the console's field rate: 25 fps reads 0.50x on PAL, and 59.94 fps reads
// 1.00x otherwise. A display rate of 0 leaves out the second half.
std::string fps_status_line(double game_fps, bool pal, double display_fps) {
    const double speed = game_fps / (pal ? 50.0 : 59.94);
    char line[kStatusMax + 1];
    if (display_fps > 0.0) {
        std::snprintf(line, sizeof line, "Game %.0f FPS  %.2fx | Display %.0f FPS", game_fps, speed,
                      display_fps);
    } else {
        std::snprintf(line, sizeof line, "Game %.0f FPS  %.2fx", game_fps, speed);
    }
    return line;
}

void frame_telemetry_reset_for_tests(void) {
    s_report = FrameReport{};
    s_exit = ExitAfter{};
    runtime_perf_reset_for_tests();
    s_fps = FpsTelemetry{};
    s_present_gaps_n = 0;
    g_frame_report_wait_ticks = 0;
}

extern "C" {

void host_render_thread_stats(HostRenderThreadStats* out) {
    if (!out) return;
    // The frame limit and ring space waits are summed into one field, since both are time the main
    // thread stood blocked.
    RtStats st{};
    rt_get_stats(&st);
    *out = HostRenderThreadStats{st.frame_wait_ns + st.space_wait_ns, st.acquire_wait_ns, st.render_busy_ns,
                                 st.running};
}

void netplay_note_present_gap(uint32_t gap_ms) {
    if (s_present_gaps_n < kMaxPresentGaps) s_present_gaps_ms[s_present_gaps_n++] = gap_ms;
}

void frame_report_tick(uint64_t frame) {
    if (s_report.interval_ms == -1) {
        const int64_t v = env_integer("PSX_FRAME_REPORT_MS", 0);
        // Capped before narrowing, because a larger value could turn negative in 32 bits and be
        // taken for off or not yet read.
        s_report.interval_ms = v > 0 ? static_cast<int32_t>(std::min<int64_t>(v, INT32_MAX)) : 0;
        if (s_report.interval_ms > 0) {
            std::printf("quelvaron: frame report every %d ms\n", s_report.interval_ms);
            // The first call only sets baselines, so the first report comes a full interval later
            // and covers just that time.
            s_report.first_ms = s_report.last_ms = psx_host_mono_ms();
            s_report.last_ticks = host_time_now();
            s_report.last_wait = g_frame_report_wait_ticks;
            s_report.last_frames = frame;
            host_render_thread_stats(&s_report.last_rt);
        }
    }
    if (s_report.interval_ms <= 0) return;
    const uint64_t now = psx_host_mono_ms();
    if (now - s_report.last_ms >= static_cast<uint64_t>(s_report.interval_ms)) print_report(frame, now);
}

// The delay runs from the first call, not from process start, and is checked only when called, so
// the exit comes at the first tick past the limit.
void exit_after_tick(void) {
    if (s_exit.ms == -1) {
        const int64_t v = env_integer("PSX_EXIT_AFTER_MS", 0);
        s_exit.ms = v > 0 ? v : 0;
        if (s_exit.ms > 0) {
            std::printf("quelvaron: will exit after %lld ms (PSX_EXIT_AFTER_MS)\n",
                        static_cast<long long>(s_exit.ms));
            std::fflush(stdout);
            s_exit.first_ms = psx_host_mono_ms();
        }
    }
    if (s_exit.ms <= 0) return;
    if (psx_host_mono_ms() - s_exit.first_ms < static_cast<uint64_t>(s_exit.ms)) return;
    std::printf("quelvaron: PSX_EXIT_AFTER_MS reached, exiting\n");
    std::fflush(stdout);
    std::fflush(stderr);
    // The origin is recorded and the output flushed before shutdown begins; std::exit does not
    // return.
    psx_crash_trace_set_exit_origin("exit_after_ms");
    shutdown_runtime();
    std::exit(0);
}

void runtime_perf_bench_tick(uint64_t frame) {
    RuntimePerf& p = g_runtime_perf;
    if (!p.initialised) read_perf_switches();
    if (!p.enabled) return;
    // Booked ahead of the snapshots below, so the guest work leading up to this VBlank belongs to
    // the reading taken here.
    runtime_perf_note_guest_work();
    if (!p.bench_armed || p.bench_done) return;
    // Frames are matched by equality, so the tick must see both numbers. A window of 60:120 takes
    // snapshots at those frames, spans 60 frames and prints once.
    if (frame == p.bench_start_frame && !p.bench_started) {
        p.bench_start = runtime_perf_snapshot(host_time_now());
        p.bench_started = 1;
    } else if (frame == p.bench_end_frame && p.bench_started) {
        print_bench(p.bench_start, runtime_perf_snapshot(host_time_now()));
        p.bench_done = 1;
    }
}

void fps_readout_toggle(void) {
    bool on = false;
    if (s_fps.enabled == -1) {
        const char* v = plat_env_cached("PSX_FPS_TELEMETRY");
        // Before the first tick the state is still unread, so this inverts what the variable asks
        // for: unset, empty or a leading 0 turns the readout on, "1" turns it off.
        on = !v || !(v[0] != '\0' && v[0] != '0');
    } else {
        on = s_fps.enabled != 1;
    }
    s_fps.enabled = on ? 1 : 0;
    s_fps.last_ticks = s_fps.last_frame = 0;
    if (!on) {
        SDL_Window* w = host_frontend_window();
        // The plain title must go back before base_title is cleared below; the next tick that
        // opens a window then reads it afresh, with any change made meanwhile.
        if (w && s_fps.base_title_set && s_fps.base_title[0]) SDL_SetWindowTitle(w, s_fps.base_title);
        host_osd_set_status(nullptr);
    }
    s_fps.base_title_set = false;
    s_fps.base_title[0] = '\0';
    host_osd_push(on ? "FPS readout on" : "FPS readout off", 1500);
}

// Drops the open window so that a break does not count as slow frames. The base title is kept,
// because the window's current title may already carry the readout.
void fps_telemetry_restart(void) {
    s_fps.last_ticks = s_fps.last_frame = 0;
}

void fps_telemetry_tick(uint64_t frame) {
    if (s_fps.enabled == -1) s_fps.enabled = plat_env_flag("PSX_FPS_TELEMETRY") ? 1 : 0;
    if (s_fps.enabled != 1) return;
    const uint64_t now = host_time_now();
    if (s_fps.last_ticks == 0) {
        s_fps.last_ticks = now;
        s_fps.last_frame = frame;
        SDL_Window* w = host_frontend_window();
        if (w && !s_fps.base_title_set) {
            const char* t = SDL_GetWindowTitle(w);
            std::snprintf(s_fps.base_title, sizeof s_fps.base_title, "%s", t ? t : "");
            s_fps.base_title_set = true;
        }
        return;
    }
    const double dt = seconds(now - s_fps.last_ticks);
    // A window lasts at least one second and is divided by its true length: 90 frames in 1.5 s
    // give 60 fps.
    if (dt < 1.0) return;
    const double game_fps = static_cast<double>(frame - s_fps.last_frame) / dt;
    const bool pal = psx_video_timing_is_pal() != 0;
    const double speed = game_fps / (pal ? 50.0 : 59.94);
    // Without a display the title and status are skipped, but the stderr line is still printed.
    if (!host_frontend_headless()) {
        const double display = host_interpolation_display_fps();
        set_window_title(game_fps, speed, display);
        host_osd_set_status(fps_status_line(game_fps, pal, display).c_str());
    }
    print_fps_line(game_fps, speed, frame);
    s_fps.last_ticks = now;
    s_fps.last_frame = frame;
}

// The address of a local marks the current depth. The maximum is therefore the deepest position
// seen at a tick, not the deepest call made between ticks.
void stack_profile_tick(uint64_t frame) {
    char here = 0;
    const uintptr_t pos = reinterpret_cast<uintptr_t>(&here);
    if (s_stack_base == 0) s_stack_base = thread_stack_base(pos);
    g_stack_frame_now = static_cast<uint32_t>(frame);
    // A position at or above the base gives 0 rather than an unsigned wrap; 40,960 bytes below it
    // gives 40.
    g_stack_used_now_kb = pos < s_stack_base ? static_cast<uint32_t>((s_stack_base - pos) / 1024) : 0;
    g_stack_used_max_kb = std::max(g_stack_used_max_kb, g_stack_used_now_kb);
    if (frame % kStackProfEvery != 0) return;
    g_stack_prof[g_stack_prof_seq % kStackProfRecords] = {static_cast<uint32_t>(frame), g_stack_used_now_kb};
    ++g_stack_prof_seq;
}

int32_t stack_profile_json(char* buf, size_t size) {
    if (buf == nullptr || size == 0) return 0;
    // snprintf reports what it would have written; keep the real length.
    size_t len = 0;
    // Keeps len at most size - 1, so buf + len stays inside the buffer and the next call has at
    // least one byte for its terminator.
    auto put = [&](int n) {
        if (n > 0) len = std::min(len + static_cast<size_t>(n), size - 1);
    };
    const uint32_t count = std::min(g_stack_prof_seq, kStackProfRecords);
    put(std::snprintf(buf, size, "{\"now\":{\"f\":%u,\"kb\":%u},\"max_kb\":%u,\"stride\":%u,\"count\":%u,\"samples\":[",
                      g_stack_frame_now, g_stack_used_now_kb, g_stack_used_max_kb, kStackProfEvery, count));
    // A record takes at most 33 characters with its comma and two ten-digit numbers, so the
    // 48-byte margin keeps one from being cut and leaves room for the ending.
    for (uint32_t i = 0; i < count && len + 48 < size; ++i) {
        // Walks from the oldest kept sample to the newest: with 3 written, the indices are 0, 1
        // and 2; once the ring is full it starts at the slot to be overwritten next.
        const StackProfRecord& r = g_stack_prof[(g_stack_prof_seq - count + i) % kStackProfRecords];
        put(std::snprintf(buf + len, size - len, "%s{\"f\":%u,\"kb\":%u}", i ? "," : "", r.frame, r.used_kb));
    }
    if (size < 3) return static_cast<int32_t>(len);
    // Reserves three bytes for the two closing characters and the terminator, overwriting the tail
    // if the text reached that far. The returned length leaves out the terminator.
    len = std::min(len, size - 3);
    std::memcpy(buf + len, "]}", 3);
    return static_cast<int32_t>(len + 2);
}

}  // extern "C"
