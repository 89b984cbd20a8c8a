// Present cadence telemetry: every present to the host window is counted
// and the time between successful presents goes into a ring of the last
// 4,096 intervals, from which the cadence report (swaps, span, fps, mean,
// median, 95th and 99th percentile, maximum, hitches) is computed. The
// presenters also publish what each present composed. Presenters and
// readers may be different threads: every shared value is an atomic and
// the two multi-word records are read under a version counter.
#pragma once

#include <cstdint>

extern "C" {

inline constexpr uint32_t kPresentIntervals = 4096;

struct HostPresentCadenceStats {
    int32_t valid;
    uint32_t count;
    uint32_t mean_us, p50_us, p95_us, p99_us, max_us;
    uint32_t hitches;  // intervals longer than 1.5 times the median
    double span_ms;
    double fps;
};

struct PsxVideoTelemetrySnapshot {
    uint64_t presents;
    uint64_t errors;
    int32_t status_available;
    int32_t composition_valid;
    int32_t composition[8];  // presenter kind (1 software, 2 OpenGL, 3 Vulkan), then seven sizes
};

// Publishes what the present about to happen composed; returns 1.
int psx_video_telemetry_compose(int32_t kind, int32_t v1, int32_t v2, int32_t v3, int32_t v4, int32_t v5,
                                int32_t v6, int32_t v7);
// A present happened now: non-zero result succeeded, 0 failed, negative
// succeeded without a status.
void psx_video_telemetry_present(int result);
void psx_video_telemetry_present_at(int result, uint64_t time_us);
// The cadence over the newest intervals that fit in window_ms (all kept
// ones when window_ms < 1); a non-zero reset starts a new series at the
// next present.
void psx_video_telemetry_cadence(int window_ms, int reset, HostPresentCadenceStats* out);
// The cadence as a JSON fragment without braces; the formatter's result.
int psx_video_telemetry_cadence_json(int window_ms, int reset, char* buf, int size);
void psx_video_telemetry_snapshot(PsxVideoTelemetrySnapshot* out);

}  // extern "C"
