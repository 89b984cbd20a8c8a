// The demo natively versus interpreted, in one run: the program links the
// demo's generated code (translated at build time from the demo disc). The
// interpreted case hides the table, as a program without generated code has
// none, and runs the bundled game.toml, which keeps the game text dirty; the
// native case runs the demo project's game.toml with the linked code. Counters (besides frames per
// second and the multiple of real time): the native share of guest CPU
// cycles after the game entry, and for the native case its multiple of the
// interpreted frame rate (over the whole run, and over the frames after the
// game's entry: game_x_interpreted) and how its interrupt checks went: settled
// inline (nothing pending, or masked by SR) or through the gate's call. The
// native case once more with precise slicing on (PSX_PRECISE_SLICE=1): its
// frame rate against the native case's (x_native, game_x_native) and the
// blocks the precise-slice gate ran in the interpreter.
#include <stdlib.h>

#include "harness/demo_bench_run.h"
#include "platform/plat_env.h"
#include "runtime/execution/native_share.h"
#include "runtime/execution/overlay/game_code.h"
#include "runtime/execution/overlay/overlay_callbacks.h"
#include "runtime/execution/overlay/overlay_dispatch.h"
#include "runtime/execution/precise/precise_slice.h"

namespace {

double s_interpreted_fps = 0;
double s_interpreted_game_fps = 0;
double s_native_fps = 0;
double s_native_game_fps = 0;

// Interrupt checks of native code as the gate's diagnostics count them.
struct CheckCounts {
    uint64_t total = 0;
    uint64_t inline_settled = 0;
};
CheckCounts check_counts() {
    uint64_t unit = 0, suppress = 0, none = 0, masked = 0, not_needed = 0, delivered = 0;
    overlay_loader_get_ci_skip_diag(&unit, &suppress, &none, &masked, &not_needed, &delivered);
    return {unit + suppress + none + masked + not_needed + delivered,
            g_overlay_ci_inline_skips + g_overlay_ci_masked_skips};
}

double run_with(benchmark::State& state, const char* game, double* game_fps) {
    native_share_reset();
    const double fps = demo_bench_run(state, std::string(QUELVARON_BENCH_BINARY_DIR) + game, game_fps);
    NativeShareCounts c;
    native_share_counts(&c);
    state.counters["native_share_pct"] = native_share_per_mille(&c) / 10.0;
    return fps;
}

void BM_DemoInterpreted(benchmark::State& state) {
    static const PsxGameCodeEntry kNone[1] = {};
    psx_game_code_set_table(kNone, 0, nullptr, nullptr);
    s_interpreted_fps = run_with(state, "/demo/game.toml", &s_interpreted_game_fps);
    psx_game_code_set_table(nullptr, 0, nullptr, nullptr);
}
BENCHMARK(BM_DemoInterpreted)->Arg(600)->Unit(benchmark::kMillisecond)->Iterations(1);

void BM_DemoNative(benchmark::State& state) {
    const CheckCounts before = check_counts();
    double game_fps = 0;
    const double fps = run_with(state, "/demo/project/game.toml", &game_fps);
    s_native_fps = fps;
    s_native_game_fps = game_fps;
    const CheckCounts after = check_counts();
    if (s_interpreted_fps > 0) state.counters["x_interpreted"] = fps / s_interpreted_fps;
    if (s_interpreted_game_fps > 0) state.counters["game_x_interpreted"] = game_fps / s_interpreted_game_fps;
    state.counters["checks_inline"] = (double)(after.inline_settled - before.inline_settled);
    state.counters["checks_gate"] =
        (double)((after.total - before.total) - (after.inline_settled - before.inline_settled));
}
BENCHMARK(BM_DemoNative)->Arg(600)->Unit(benchmark::kMillisecond)->Iterations(1);

// The session start reads the switch (psx_precise_slice_init_from_env).
void BM_DemoNativePreciseSlices(benchmark::State& state) {
    setenv("PSX_PRECISE_SLICE", "1", 1);
    plat_env_reset_cache();
    const uint64_t fired = g_slice_fired;
    double game_fps = 0;
    const double fps = run_with(state, "/demo/project/game.toml", &game_fps);
    state.counters["slices_fired"] = (double)(g_slice_fired - fired);
    unsetenv("PSX_PRECISE_SLICE");
    plat_env_reset_cache();
    if (s_native_fps > 0) state.counters["x_native"] = fps / s_native_fps;
    if (s_native_game_fps > 0) state.counters["game_x_native"] = game_fps / s_native_game_fps;
}
BENCHMARK(BM_DemoNativePreciseSlices)->Arg(600)->Unit(benchmark::kMillisecond)->Iterations(1);

}  // namespace

BENCHMARK_MAIN();
