// The demo disc booted through the harness library and run for state.range(0)
// headless frames, unpaced: the frame loop holds each frame to 59.94 Hz unless
// fast-forward is held, so the run latches fast-forward to measure the
// emulation alone. Sets the counters frames_per_s and x_realtime (the
// multiple of 59.94 frames per second) and returns the frame rate (0 after an
// error, which skips the benchmark).
#pragma once

#include <benchmark/benchmark.h>

#include <filesystem>
#include <string>

#include "host/frame/present_cadence.h"
#include "host/harness/harness.h"

inline double demo_bench_run(benchmark::State& state, const std::string& game) {
    HarnessOptions o;
    o.program = std::string(QUELVARON_BENCH_BINARY_DIR) + "/quelvaron-harness";
    o.disc = std::string(QUELVARON_BENCH_BINARY_DIR) + "/demo/demo.cue";
    o.game = game;
    o.out_dir = (std::filesystem::temp_directory_path() / "qv_headless_demo_bench").string();
    o.frames = static_cast<uint32_t>(state.range(0));
    double frames = 0, seconds = 0;
    g_manual_turbo_latched = 1;
    for (auto _ : state) {
        const HarnessResult r = harness_run(o, false);
        if (r.rc != 0) {
            g_manual_turbo_latched = 0;
            state.SkipWithError(r.error.c_str());
            return 0;
        }
        frames += r.frames;
        seconds += r.host_seconds;
    }
    g_manual_turbo_latched = 0;
    const double fps = seconds > 0 ? frames / seconds : 0;
    state.counters["frames_per_s"] = fps;
    state.counters["x_realtime"] = fps / 59.94;
    std::filesystem::remove_all(o.out_dir);
    return fps;
}
