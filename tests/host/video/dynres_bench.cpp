// Cost of one dynamic-resolution tick on the VBlank path, with the renderer
// as a stand-in (target at most 20 us a call), and of one controller sample.
#include <benchmark/benchmark.h>

#include "host/config_layer/host_config_state.h"
#include "host/counting_new.h"
#include "host/frame/present_cadence.h"
#include "host/video/dynamic_resolution.h"
#include "host/video/dynres_controller.h"
#include "runtime/gpu/gpu.h"
#include "video_fakes.h"

namespace {

void BM_DynresTick(benchmark::State& state) {
    video_fakes_reset();
    video_fakes().dynres_ceiling = 5;
    video_fakes().level = 5;
    g_video_internal_res = 1080;
    g_gl_active = true;
    g_frame_period_ms = kNtscFramePeriodMs;
    gpu_init();
    gpu_write_gp1(0x03000000u);
    dynres_setup();
    if (!dynres_enabled()) {
        state.SkipWithError("dynamic resolution did not come on");
        return;
    }
    for (auto _ : state) {
        video_fakes().ledger[3] += 1000;  // a swap's ticks each frame
        dynres_tick();
    }
    dynres_reset();
    g_gl_active = false;
}
BENCHMARK(BM_DynresTick)->Unit(benchmark::kMicrosecond);

}  // namespace

// One controller sample per host frame, counted against a 16.7 ms frame
// (target at most 0.01 %), with every allocation counted (target none).
namespace {

// Seconds per iteration as a percentage of a 60 Hz frame.
benchmark::Counter frame_share() {
    return benchmark::Counter(kNtscFramePeriodMs / 1000.0 / 100.0,
                              benchmark::Counter::kIsIterationInvariantRate | benchmark::Counter::kInvert);
}

void BM_DynresSample(benchmark::State& state) {
    DynresCtl c{};
    dynres_init(&c, nullptr, 1, 8, 8);
    double t = 0.0;
    uint64_t i = 0;
    g_allocations = 0;
    g_count_allocations = true;
    for (auto _ : state) {
        // A load swinging across the thresholds so windows close, steps and
        // verifications happen along the way.
        const double load = (++i / 200) % 2 ? 0.97 : 0.2;
        const DynresSample s{1.0 / 60.0, (i & 7) == 0 ? 1.2 / 60.0 : 1.0 / 60.0, load / 60.0, 0};
        t += s.interval_s;
        benchmark::DoNotOptimize(dynres_sample(&c, t, &s));
    }
    g_count_allocations = false;
    state.counters["allocations"] = g_allocations.load();
    state.counters["frame_pct"] = frame_share();
}
BENCHMARK(BM_DynresSample);

void BM_DynrtSample(benchmark::State& state) {
    DynrtCtl c{};
    dynrt_init(&c, nullptr, 1, 8, 8);
    double t = 0.0;
    uint64_t i = 0;
    g_allocations = 0;
    g_count_allocations = true;
    for (auto _ : state) {
        const double load = (++i / 100) % 2 ? 1.1 : 0.3;
        const DynrtSample s{1.0 / 60.0, 1.0 / 60.0, 1, load / 60.0, (i & 15) == 0 ? 0.002 : 0.0, 0, 0.0};
        t += s.interval_s;
        benchmark::DoNotOptimize(dynrt_sample(&c, t, &s));
    }
    g_count_allocations = false;
    state.counters["allocations"] = g_allocations.load();
    state.counters["frame_pct"] = frame_share();
}
BENCHMARK(BM_DynrtSample);

}  // namespace
