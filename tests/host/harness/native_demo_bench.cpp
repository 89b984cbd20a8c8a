// The demo natively versus interpreted (harness/native_bench_run.h), with the
// demo's code generated at build time from the demo disc.
#include "harness/native_bench_run.h"

namespace {

NativeBenchRates s_interpreted;

void BM_DemoInterpreted(benchmark::State& state) {
    s_interpreted = native_bench_interpreted(state, "/demo/demo.cue", "/demo/game.toml");
}
BENCHMARK(BM_DemoInterpreted)->Arg(600)->Unit(benchmark::kMillisecond)->Iterations(1);

void BM_DemoNative(benchmark::State& state) {
    native_bench_native(state, "/demo/demo.cue", "/demo/project/game.toml", s_interpreted);
}
BENCHMARK(BM_DemoNative)->Arg(600)->Unit(benchmark::kMillisecond)->Iterations(1);

}  // namespace

BENCHMARK_MAIN();
