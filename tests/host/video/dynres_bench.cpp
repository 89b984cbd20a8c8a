// Cost of one dynamic-resolution tick on the VBlank path, with the renderer
// and controllers as stand-ins (target at most 20 us a call).
#include <benchmark/benchmark.h>

#include "host/config_layer/host_config_state.h"
#include "host/frame/present_cadence.h"
#include "host/video/dynamic_resolution.h"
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
