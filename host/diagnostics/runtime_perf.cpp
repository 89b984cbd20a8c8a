/*
 * Measures where host time goes and prints a cadence report at a set interval. The notes made
 * around each frame add ticks to g_runtime_perf while it is enabled. The diagnostic tick gathers
 * these and the counters of other subsystems into one reading, prints rates against the previous
 * reading and keeps the new one for the next report. The first reading only sets the baseline, so
 * the first report comes an interval later.
 */
#include "host/diagnostics/runtime_perf.h"

#include <cstdio>

#include "host/audio/host_audio.h"
#include "host/frame/frame_neighbours.h"
#include "host/frame/host_time.h"
#include "host/frame/renderer_calls.h"
#include "runtime/execution/dirty_dispatch.h"
#include "runtime/frame/render_pass.h"
#include "runtime/execution/interpreter.h"
#include "runtime/execution/overlay/overlay_capture.h"
#include "runtime/execution/overlay/overlay_dispatch.h"
#include "runtime/execution/overlay/overlay_loader.h"
#include "runtime/devices/spu/audio_trace.h"
#include "runtime/execution/overlay/overlay_shadow.h"

extern "C" {
RuntimePerf g_runtime_perf;
}

namespace {

// Everything one report compares with the previous one.
struct Readings {
    // Mostly running totals, which need an older reading to give a rate. fill_ms, adjust and the
    // maximum and last load times are printed as they stand.
    RuntimePerfSnapshot snap;
    uint64_t spu_frames;
    double fill_ms, adjust;
    uint64_t underruns, overflows;
    uint64_t up[6];  // upload calls, rectangles, pixels, cpu, texture and draw ticks
    uint64_t load_total_us, load_max_us, load_last_us;
};

bool s_have_last = false;
Readings s_last{};

// `now` comes from the caller, so the interval check and the elapsed time of the report use the
// same instant.
Readings take_readings(uint64_t now) {
    Readings r{};
    r.snap = runtime_perf_snapshot(now);
    r.spu_frames = audio_trace_tap_total(0);
    double target = 0.0;
    int32_t legacy = 0, rate = 0;
    psx_audio_out_stats(&r.fill_ms, &target, &r.underruns, &r.overflows, &r.adjust, &legacy, &rate);
    gl_renderer_runtime_diag(&r.up[0], &r.up[1], &r.up[2], &r.up[3], &r.up[4], &r.up[5]);
    overlay_loader_get_load_timing(&r.load_total_us, &r.load_max_us, &r.load_last_us);
    return r;
}

void print_vr_line() {
    PsxOpenxrStats xr{};
    psx_openxr_stats(&xr);
    // Without OpenXR there is no VR line. Its numbers are printed as the subsystems report them,
    // not as changes since the last report.
    if (!xr.enabled) return;
    StereoPassStats stereo{};
    render_stereo_get_stats(&stereo);
    const uint64_t pairs = stereo.pairs_published, shed = stereo.pairs_shed;
    const double avg_ms = stereo.avg_pair_ms, last_ms = stereo.last_pair_ms;
    RenderPassStats passes{};
    render_pass_get_stats(&passes);
    const uint64_t verify = passes.verifications, mismatch = passes.verify_mismatches;
    std::printf("quelvaron: VR pairs=%llu shed=%llu empty=%llu failures=%llu avg_pair_ms=%.3f last_pair_ms=%.3f "
                "verify=%llu mismatch=%llu\n",
                static_cast<unsigned long long>(pairs), static_cast<unsigned long long>(shed),
                static_cast<unsigned long long>(xr.empty), static_cast<unsigned long long>(xr.failures), avg_ms,
                last_ms, static_cast<unsigned long long>(verify), static_cast<unsigned long long>(mismatch));
}

// a is the older reading and b the newer. Fields with a plus sign in front of the number are
// mostly changes over the interval; hot_native_activations, first_div, last_dispatch_delta and
// corr come from the newer reading alone.
void print_cadence(const Readings& a, const Readings& b) {
    const double freq = static_cast<double>(g_runtime_perf.counter_frequency);
    const double s = freq > 0.0 ? static_cast<double>(b.snap.now - a.snap.now) / freq : 0.0;
    // 300 frames over 5 seconds give 60.00 per second. With no elapsed time the rate is 0 instead
    // of a division by zero.
    auto per_s = [s](uint64_t d) { return s > 0.0 ? static_cast<double>(d) / s : 0.0; };
    // Milliseconds spent per second of wall time: at 10000000 ticks per second, 25000000 ticks
    // over 5 seconds are 2500 ms, or 500 ms/s, half of the time.
    auto ms_per_s = [s, freq](uint64_t ticks) {
        return s > 0.0 && freq > 0.0 ? static_cast<double>(ticks) * 1000.0 / freq / s : 0.0;
    };
    auto ull = [](uint64_t v) { return static_cast<unsigned long long>(v); };
    const RuntimePerfSnapshot& p = a.snap;
    const RuntimePerfSnapshot& c = b.snap;
    std::printf(
        "quelvaron: runtime cadence: guest=%.2f Hz, spu=%.1f Hz, audio_fill=%.1f ms, underruns=+%llu, "
        "overflows=+%llu, corr=%+.5f; GL upload=%.1f calls/s %.1f rect/s %.2f Mpix/s, cpu=%.1f tex=%.1f "
        "draw=%.1f ms/s; work guest=%.1f pacer=%.1f autocapture=%.1f provider_poll=%.1f ms/s, dirty=%.0f "
        "insn/s %.0f dispatch/s; overlay native=+%llu interp=+%llu hot_native_owner=0x%08X/activations>=+%llu "
        "shadow=+%llu div=+%llu first_div=0x%08X loads=+%u revalidations=+%u load_wall=%.1f ms max=%.1f "
        "last=%.1f ms; capture triggers=+%u overlays=+%d last_dispatch_delta=%llu\n",
        per_s(c.frames - p.frames), per_s(b.spu_frames - a.spu_frames), b.fill_ms, ull(b.underruns - a.underruns),
        ull(b.overflows - a.overflows), b.adjust, per_s(b.up[0] - a.up[0]), per_s(b.up[1] - a.up[1]),
        per_s(b.up[2] - a.up[2]) / 1e6, ms_per_s(b.up[3] - a.up[3]), ms_per_s(b.up[4] - a.up[4]),
        ms_per_s(b.up[5] - a.up[5]), ms_per_s(c.guest_work_ticks - p.guest_work_ticks),
        ms_per_s(c.pacer_ticks - p.pacer_ticks), ms_per_s(c.autocapture_ticks - p.autocapture_ticks),
        ms_per_s(c.provider_poll_ticks - p.provider_poll_ticks), per_s(c.dirty_insns - p.dirty_insns),
        per_s(c.dirty_dispatches - p.dirty_dispatches), ull(c.overlay_native - p.overlay_native),
        ull(c.overlay_interp - p.overlay_interp), c.hot_native_owner, ull(c.hot_native_activations),
        ull(c.shadow - p.shadow), ull(c.div - p.div), c.first_div, c.overlay_loads - p.overlay_loads,
        c.overlay_revalidations - p.overlay_revalidations,
        static_cast<double>(b.load_total_us - a.load_total_us) / 1000.0,
        static_cast<double>(b.load_max_us) / 1000.0, static_cast<double>(b.load_last_us) / 1000.0,
        c.capture_triggers - p.capture_triggers, c.capture_overlays - p.capture_overlays,
        ull(c.capture_last_dispatch_delta));
}

}  // namespace

void runtime_perf_reset_for_tests(void) {
    // This also clears `enabled`, the interval and the counter frequency, so they have to be set
    // again before the tick reports anything.
    g_runtime_perf = RuntimePerf{};
    s_have_last = false;
    s_last = Readings{};
}

extern "C" {

RuntimePerfSnapshot runtime_perf_snapshot(uint64_t now) {
    RuntimePerfSnapshot s{};
    s.now = now;
    s.frames = s_frame_count;
    s.guest_work_ticks = g_runtime_perf.guest_work_ticks;
    s.pacer_ticks = g_runtime_perf.pacer_ticks;
    s.autocapture_ticks = g_runtime_perf.autocapture_ticks;
    s.provider_poll_ticks = g_runtime_perf.provider_poll_ticks;
    s.dirty_insns = g_dirty_ram_insns_run;
    s.dirty_dispatches = g_dirty_window_dispatches;
    // The loader fills 64-bit counters, and the snapshot keeps the low 32 bits of these four.
    // Differences in uint32_t stay right across a wrap: 2 minus 0xFFFFFFFF gives 3.
    uint64_t loads = 0, invalidations = 0, unregistered = 0, revalidations = 0;
    overlay_loader_get_counters(&loads, &invalidations, &unregistered, &s.overlay_native, &s.overlay_interp,
                                &s.overlay_stale, nullptr, nullptr, nullptr, nullptr, &revalidations);
    s.overlay_loads = static_cast<uint32_t>(loads);
    s.overlay_invalidations = static_cast<uint32_t>(invalidations);
    s.overlay_unregistered = static_cast<uint32_t>(unregistered);
    s.overlay_revalidations = static_cast<uint32_t>(revalidations);
    overlay_loader_take_hot_native(&s.hot_native_owner, &s.hot_native_activations);
    overlay_loader_get_shadow_summary(&s.shadow, &s.div, &s.first_div);
    uint32_t capture_on = 0;
    overlay_autocapture_get_status(&capture_on, &s.capture_triggers, &s.capture_last_dispatch_delta);
    s.capture_overlays = static_cast<int32_t>(overlay_capture_count());
    return s;
}

void runtime_perf_diag_tick(void) {
    if (!g_runtime_perf.enabled) return;
    const uint64_t now = host_time_now();
    // Multiplying before dividing keeps the precision: 5000 ms at 10000000 ticks per second gives
    // 50000000 ticks. A frequency below 1000 would otherwise round to nothing.
    const uint64_t interval_ticks =
        static_cast<uint64_t>(g_runtime_perf.interval_ms) * g_runtime_perf.counter_frequency / 1000u;
    // Checked before take_readings(), so the other subsystems are only queried when a report or
    // the first baseline is due.
    if (s_have_last && now - s_last.snap.now < interval_ticks) return;
    const Readings cur = take_readings(now);
    if (!s_have_last) {
        s_last = cur;
        s_have_last = true;
        return;
    }
    print_cadence(s_last, cur);
    print_vr_line();
    // Standard output may be buffered when it goes to a file or pipe; flushing makes each report
    // visible at once.
    std::fflush(stdout);
    s_last = cur;
}

// Adds the time from the last frame end to now. The start mark is left in place, so a second call
// before the next frame end would count the same stretch again.
void runtime_perf_note_guest_work(void) {
    if (!g_runtime_perf.enabled) return;
    const uint64_t now = host_time_now();
    // 0 means no frame end was noted yet, so there is no start to measure from. The second test
    // keeps the unsigned subtraction from wrapping.
    if (g_runtime_perf.frame_end_counter != 0 && now > g_runtime_perf.frame_end_counter) {
        g_runtime_perf.guest_work_ticks += now - g_runtime_perf.frame_end_counter;
    }
}

void runtime_perf_note_pacer_wait(uint64_t ticks) {
    if (g_runtime_perf.enabled) g_runtime_perf.pacer_ticks += ticks;
}

// Sets the point from which the next guest work is measured. Called before the pacer wait, it
// would make that wait count as guest work too.
void runtime_perf_note_frame_end(void) {
    if (g_runtime_perf.enabled) g_runtime_perf.frame_end_counter = host_time_now();
}

}  // extern "C"
