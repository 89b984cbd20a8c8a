// The demo natively versus interpreted, in one run: the program links the
// demo's generated code (translated at build time from the demo disc). The
// interpreted case hides the table, as a program without generated code has
// none, and runs the bundled game.toml, which keeps the game text dirty; the
// native case runs the demo project's game.toml with the linked code. Counters (besides frames per
// second and the multiple of real time): the native share of guest CPU
// cycles after the game entry, and for the native case its multiple of the
// interpreted frame rate.
#include "harness/demo_bench_run.h"
#include "runtime/execution/native_share.h"
#include "runtime/execution/overlay/game_code.h"

namespace {

double s_interpreted_fps = 0;

double run_with(benchmark::State& state, const char* game) {
    native_share_reset();
    const double fps = demo_bench_run(state, std::string(QUELVARON_BENCH_BINARY_DIR) + game);
    NativeShareCounts c;
    native_share_counts(&c);
    state.counters["native_share_pct"] = native_share_per_mille(&c) / 10.0;
    return fps;
}

void BM_DemoInterpreted(benchmark::State& state) {
    static const PsxGameCodeEntry kNone[1] = {};
    psx_game_code_set_table(kNone, 0, nullptr, nullptr);
    s_interpreted_fps = run_with(state, "/demo/game.toml");
    psx_game_code_set_table(nullptr, 0, nullptr, nullptr);
}
BENCHMARK(BM_DemoInterpreted)->Arg(600)->Unit(benchmark::kMillisecond)->Iterations(1);

void BM_DemoNative(benchmark::State& state) {
    const double fps = run_with(state, "/demo/project/game.toml");
    if (s_interpreted_fps > 0) state.counters["x_interpreted"] = fps / s_interpreted_fps;
}
BENCHMARK(BM_DemoNative)->Arg(600)->Unit(benchmark::kMillisecond)->Iterations(1);

}  // namespace

BENCHMARK_MAIN();
