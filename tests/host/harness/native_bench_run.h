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
// by SR) or through the gate's call. Each run is also a host-work window
// (support/host_work.h) over its game frames: from the end of the
// kHostWorkSkip-th frame after the game's entry to the end of the run, or
// for QUELVARON_HOST_WORK_FRAMES frames, the run ending with the window
// (tools/host_work.py sets it: a shorter run under callgrind); the native
// run over the same frames as the interpreted run before it, whose guest
// instructions it repeats.
#pragma once

#include "harness/demo_bench_run.h"
#include "runtime/execution/native_share.h"
#include "runtime/execution/overlay/game_code.h"
#include "runtime/execution/overlay/overlay_callbacks.h"
#include "runtime/execution/overlay/overlay_dispatch.h"
#include <stdlib.h>

#include "runtime/execution/interpreter.h"
#include "support/host_work.h"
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

namespace native_bench {

constexpr uint32_t kHostWorkSkip = 10;

struct HostWork {
    const char* row = nullptr;  // null: no window
    bool interpreted = false;
    uint32_t last_frame = 0;
    uint32_t frames = 0;         // the window's length (0: to the end of the run)
    uint32_t open_frame = 0;     // the frame the window opened at (0: not yet)
    uint32_t twin_frame = 0;     // the interpreted run's opening frame
    uint64_t insns_from = 0;
    uint64_t twin_insns = 0;     // the interpreted run's guest instructions
};
inline HostWork g_host_work;

inline bool host_work_frame(uint32_t frame, uint32_t entry) {
    HostWork& w = g_host_work;
    if (!w.row || entry == 0) return false;
    if (w.open_frame == 0) {
        const uint32_t at = w.interpreted || w.twin_frame == 0 ? entry + kHostWorkSkip : w.twin_frame;
        if (frame != at || frame >= w.last_frame) return false;
        w.open_frame = frame;
        w.insns_from = g_dirty_ram_insns_run;
        host_work_begin();
        return false;
    }
    if (frame != w.last_frame && frame != w.open_frame + w.frames) return false;
    const uint64_t insns = g_dirty_ram_insns_run - w.insns_from;
    if (w.interpreted) {
        w.twin_frame = w.open_frame;
        w.twin_insns = insns;
    }
    host_work_end(w.row, w.interpreted ? insns : w.twin_insns);
    w.open_frame = 0;
    return w.frames != 0;
}

}  // namespace native_bench

inline NativeBenchRates native_bench_run(benchmark::State& state, const char* disc, const char* game,
                                         const char* host_work_row = nullptr, bool interpreted = false) {
    native_share_reset();
    NativeBenchRates r;
    native_bench::g_host_work.row = host_work_row;
    native_bench::g_host_work.interpreted = interpreted;
    native_bench::g_host_work.last_frame = static_cast<uint32_t>(state.range(0));
    native_bench::g_host_work.open_frame = 0;
    const char* frames = getenv("QUELVARON_HOST_WORK_FRAMES");
    native_bench::g_host_work.frames = frames && host_work_row ? static_cast<uint32_t>(atoi(frames)) : 0;
    r.fps = demo_bench_run(state, std::string(test_paths::binary_dir) + game, &r.game_fps, disc,
                           host_work_row ? native_bench::host_work_frame : nullptr);
    native_bench::g_host_work.row = nullptr;
    NativeShareCounts c;
    native_share_counts(&c);
    state.counters["native_share_pct"] = native_share_per_mille(&c) / 10.0;
    return r;
}

// The program interpreted: the linked table hidden.
inline NativeBenchRates native_bench_interpreted(benchmark::State& state, const char* disc, const char* game,
                                                 const char* host_work_row = nullptr) {
    static const PsxGameCodeEntry kNone[1] = {};
    psx_game_code_set_table(kNone, 0, nullptr, nullptr);
    const NativeBenchRates r = native_bench_run(state, disc, game, host_work_row, true);
    psx_game_code_set_table(nullptr, 0, nullptr, nullptr);
    return r;
}

// The program with its linked code, against the interpreted rates.
inline NativeBenchRates native_bench_native(benchmark::State& state, const char* disc, const char* game,
                                const NativeBenchRates& interpreted, const char* host_work_row = nullptr) {
    const NativeBenchChecks before = native_bench_checks();
    const NativeBenchRates r = native_bench_run(state, disc, game, host_work_row);
    const NativeBenchChecks after = native_bench_checks();
    if (interpreted.fps > 0) state.counters["x_interpreted"] = r.fps / interpreted.fps;
    if (interpreted.game_fps > 0) state.counters["game_x_interpreted"] = r.game_fps / interpreted.game_fps;
    state.counters["checks_inline"] = (double)(after.inline_settled - before.inline_settled);
    state.counters["checks_gate"] =
        (double)((after.total - before.total) - (after.inline_settled - before.inline_settled));
    return r;
}
