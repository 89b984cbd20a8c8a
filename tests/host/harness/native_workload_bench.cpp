// The compiled workload natively versus interpreted
// (harness/native_bench_run.h), with its code generated at build time from
// its disc with no seeds but the entry and compiled by the build's C
// compiler: the generated code's speed on a compiled program. Arg: frames,
// about 100 of them the BIOS intro.
#include "harness/native_bench_run.h"

namespace {

NativeBenchRates s_interpreted;

void BM_WorkloadInterpreted(benchmark::State& state) {
    s_interpreted = native_bench_interpreted(state, "/workload/workload.cue", "/workload/game.toml",
                                             "interp-workload");
}
BENCHMARK(BM_WorkloadInterpreted)->Arg(900)->Unit(benchmark::kMillisecond)->Iterations(1);

void BM_WorkloadNative(benchmark::State& state) {
    native_bench_native(state, "/workload/workload.cue", "/workload/project/game.toml", s_interpreted,
                        "native-workload");
}
BENCHMARK(BM_WorkloadNative)->Arg(900)->Unit(benchmark::kMillisecond)->Iterations(1);

}  // namespace

BENCHMARK_MAIN();
