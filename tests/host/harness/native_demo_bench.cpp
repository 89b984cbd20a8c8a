// The demo natively versus interpreted (harness/native_bench_run.h), with the
// demo's code generated at build time from the demo disc. The native case
// once more with precise slicing on (PSX_PRECISE_SLICE=1): its frame rate
// against the native case's (x_native, game_x_native) and the blocks the
// precise-slice gate ran in the interpreter.
#include <stdlib.h>

#include "harness/native_bench_run.h"
#include "platform/plat_env.h"
#include "runtime/execution/precise/precise_slice.h"

namespace {

NativeBenchRates s_interpreted;
NativeBenchRates s_native;

void BM_DemoInterpreted(benchmark::State& state) {
    s_interpreted = native_bench_interpreted(state, "/demo/demo.cue", "/demo/game.toml");
}
BENCHMARK(BM_DemoInterpreted)->Arg(600)->Unit(benchmark::kMillisecond)->Iterations(1);

void BM_DemoNative(benchmark::State& state) {
    s_native = native_bench_native(state, "/demo/demo.cue", "/demo/project/game.toml", s_interpreted);
}
BENCHMARK(BM_DemoNative)->Arg(600)->Unit(benchmark::kMillisecond)->Iterations(1);

// The session start reads the switch (psx_precise_slice_init_from_env).
void BM_DemoNativePreciseSlices(benchmark::State& state) {
    setenv("PSX_PRECISE_SLICE", "1", 1);
    plat_env_reset_cache();
    const uint64_t fired = g_slice_fired;
    const NativeBenchRates r = native_bench_run(state, "/demo/demo.cue", "/demo/project/game.toml");
    state.counters["slices_fired"] = (double)(g_slice_fired - fired);
    unsetenv("PSX_PRECISE_SLICE");
    plat_env_reset_cache();
    if (s_native.fps > 0) state.counters["x_native"] = r.fps / s_native.fps;
    if (s_native.game_fps > 0) state.counters["game_x_native"] = r.game_fps / s_native.game_fps;
}
BENCHMARK(BM_DemoNativePreciseSlices)->Arg(600)->Unit(benchmark::kMillisecond)->Iterations(1);

}  // namespace

BENCHMARK_MAIN();
