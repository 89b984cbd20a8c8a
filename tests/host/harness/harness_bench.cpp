// BM_HeadlessDemo: the bundled demo disc booted through the harness library
// and run for a number of headless frames, unpaced. Counters: frames per
// host second and the multiple of real time (59.94 frames per second). The
// demo's text runs interpreted, as its game.toml asks; the ROM is native.
// The frame loop holds each frame to 59.94 Hz unless fast-forward is held,
// so the run latches fast-forward to measure the emulation alone.
#include <benchmark/benchmark.h>

#include <filesystem>
#include <string>

#include "host/frame/present_cadence.h"
#include "host/harness/harness.h"

namespace {

void BM_HeadlessDemo(benchmark::State& state) {
    HarnessOptions o;
    o.program = std::string(QUELVARON_BENCH_BINARY_DIR) + "/quelvaron-harness";
    o.disc = std::string(QUELVARON_BENCH_BINARY_DIR) + "/demo/demo.cue";
    o.out_dir = (std::filesystem::temp_directory_path() / "qv_headless_demo_bench").string();
    o.frames = static_cast<uint32_t>(state.range(0));
    double frames = 0, seconds = 0;
    g_manual_turbo_latched = 1;
    for (auto _ : state) {
        const HarnessResult r = harness_run(o, false);
        if (r.rc != 0) {
            g_manual_turbo_latched = 0;
            state.SkipWithError(r.error.c_str());
            return;
        }
        frames += r.frames;
        seconds += r.host_seconds;
    }
    g_manual_turbo_latched = 0;
    const double fps = seconds > 0 ? frames / seconds : 0;
    state.counters["frames_per_s"] = fps;
    state.counters["x_realtime"] = fps / 59.94;
    std::filesystem::remove_all(o.out_dir);
}
BENCHMARK(BM_HeadlessDemo)->Arg(600)->Unit(benchmark::kMillisecond)->Iterations(1);

}  // namespace

BENCHMARK_MAIN();
