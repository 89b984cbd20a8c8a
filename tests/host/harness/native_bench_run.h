// A program natively versus interpreted, in one run: the benchmark executable
// links the program's generated code (translated at build time from its
// disc). The interpreted case hides the table, as a program without
// generated code has none, and runs a game.toml that keeps the game text
// dirty; the native case runs the game project's game.toml with the linked
// code. Counters (besides frames per second and the multiple of real time):
// the native share of guest CPU cycles after the game entry, and for the
// native case its multiple of the interpreted frame rate (over the whole
// run, and over the frames after the game's entry: game_x_interpreted) and
// how its interrupt checks went: settled inline (nothing pending, or masked
// by SR) or through the gate's call.
#pragma once

#include "harness/demo_bench_run.h"
#include "runtime/execution/native_share.h"
#include "runtime/execution/overlay/game_code.h"
#include "runtime/execution/overlay/overlay_callbacks.h"
#include "runtime/execution/overlay/overlay_dispatch.h"
#include "support/test_paths.h"

struct NativeBenchRates {
    double fps = 0;
    double game_fps = 0;
};

// Interrupt checks of native code as the gate's diagnostics count them.
struct NativeBenchChecks {
    uint64_t total = 0;
    uint64_t inline_settled = 0;
};

inline NativeBenchChecks native_bench_checks() {
    uint64_t unit = 0, suppress = 0, none = 0, masked = 0, not_needed = 0, delivered = 0;
    overlay_loader_get_ci_skip_diag(&unit, &suppress, &none, &masked, &not_needed, &delivered);
    return {unit + suppress + none + masked + not_needed + delivered,
            g_overlay_ci_inline_skips + g_overlay_ci_masked_skips};
}

inline NativeBenchRates native_bench_run(benchmark::State& state, const char* disc, const char* game) {
    native_share_reset();
    NativeBenchRates r;
    r.fps = demo_bench_run(state, std::string(test_paths::binary_dir) + game, &r.game_fps, disc);
    NativeShareCounts c;
    native_share_counts(&c);
    state.counters["native_share_pct"] = native_share_per_mille(&c) / 10.0;
    return r;
}

// The program interpreted: the linked table hidden.
inline NativeBenchRates native_bench_interpreted(benchmark::State& state, const char* disc, const char* game) {
    static const PsxGameCodeEntry kNone[1] = {};
    psx_game_code_set_table(kNone, 0, nullptr, nullptr);
    const NativeBenchRates r = native_bench_run(state, disc, game);
    psx_game_code_set_table(nullptr, 0, nullptr, nullptr);
    return r;
}

// The program with its linked code, against the interpreted rates.
inline NativeBenchRates native_bench_native(benchmark::State& state, const char* disc, const char* game,
                                const NativeBenchRates& interpreted) {
    const NativeBenchChecks before = native_bench_checks();
    const NativeBenchRates r = native_bench_run(state, disc, game);
    const NativeBenchChecks after = native_bench_checks();
    if (interpreted.fps > 0) state.counters["x_interpreted"] = r.fps / interpreted.fps;
    if (interpreted.game_fps > 0) state.counters["game_x_interpreted"] = r.game_fps / interpreted.game_fps;
    state.counters["checks_inline"] = (double)(after.inline_settled - before.inline_settled);
    state.counters["checks_gate"] =
        (double)((after.total - before.total) - (after.inline_settled - before.inline_settled));
    return r;
}
