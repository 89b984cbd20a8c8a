// BM_HeadlessDemo: the bundled demo disc booted through the harness library
// and run for a number of headless frames, unpaced. Counters: frames per
// host second and the multiple of real time (59.94 frames per second). The
// demo's text runs interpreted (the harness loads no game.toml, so its pages
// stay dirty); the ROM is native.
#include "harness/demo_bench_run.h"

namespace {

void BM_HeadlessDemo(benchmark::State& state) {
    demo_bench_run(state, "");
}
BENCHMARK(BM_HeadlessDemo)->Arg(600)->Unit(benchmark::kMillisecond)->Iterations(1);

}  // namespace

BENCHMARK_MAIN();
