// The runtime performance record and the cadence report: while
// PSX_RUNTIME_PERF_DIAG is on, one line every interval with the guest rate,
// audio, upload and overlay counters since the previous report. The bench
// window (frame_telemetry) takes the same snapshots.
#pragma once

#include <cstdint>

extern "C" {

struct RuntimePerfSnapshot {
    uint64_t now;  // counter ticks (host_time_now)
    uint64_t frames;
    uint64_t guest_work_ticks, pacer_ticks, autocapture_ticks, provider_poll_ticks;
    uint64_t dirty_insns, dirty_dispatches;
    uint32_t overlay_loads, overlay_invalidations, overlay_unregistered;
    uint64_t overlay_native, overlay_interp, overlay_stale;
    uint32_t overlay_revalidations;
    uint32_t hot_native_owner;  // taken: the loader clears its per-owner counts
    uint64_t hot_native_activations;
    uint64_t shadow, div;
    uint32_t first_div;
    uint32_t capture_triggers;
    uint64_t capture_last_dispatch_delta;
    int32_t capture_overlays;
};

inline constexpr uint32_t kRuntimePerfIntervalDefaultMs = 5000;

struct RuntimePerf {
    uint8_t initialised = 0, enabled = 0;
    uint32_t interval_ms = kRuntimePerfIntervalDefaultMs;
    uint64_t counter_frequency = 0;
    uint64_t frame_end_counter = 0;
    uint64_t guest_work_ticks = 0, pacer_ticks = 0, autocapture_ticks = 0, provider_poll_ticks = 0;
    uint8_t bench_armed = 0, bench_started = 0, bench_done = 0;
    uint64_t bench_start_frame = 0, bench_end_frame = 0;
    RuntimePerfSnapshot bench_start{};
};

extern RuntimePerf g_runtime_perf;

RuntimePerfSnapshot runtime_perf_snapshot(uint64_t now);
// Once per VBlank; prints nothing unless the diagnostics are on.
void runtime_perf_diag_tick(void);
// Guest work since the previous VBlank's end, the pacer's waits and the end
// of the VBlank body; each a flag test while the diagnostics are off.
void runtime_perf_note_guest_work(void);
void runtime_perf_note_pacer_wait(uint64_t ticks);
void runtime_perf_note_frame_end(void);

}  // extern "C"

// Forgets the record and the last report (tests run several sessions).
void runtime_perf_reset_for_tests(void);
