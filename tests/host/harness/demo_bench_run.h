// A disc (the demo's unless `disc`, relative to the build folder, names
// another) booted through the harness library and run for state.range(0)
// headless frames, unpaced: the frame loop holds each frame to 59.94 Hz unless
// fast-forward is held, so the run latches fast-forward to measure the
// emulation alone. Sets the counters frames_per_s and x_realtime (the
// multiple of 59.94 frames per second), the same two over the frames after
// the game's entry (game_frames_per_s, game_x_realtime: the boot before it
// runs the BIOS, the same work in every case), and returns the frame rate (0
// after an error, which skips the benchmark); `game_fps` receives the frame
// rate after the entry. `frame_end`, when given, is called at the end of
// every frame (HarnessOptions::frame_end).
#pragma once

#include <benchmark/benchmark.h>

#include <filesystem>
#include <string>

#include "host/frame/present_cadence.h"
#include "host/harness/harness.h"
#include "support/test_paths.h"

inline double demo_bench_run(benchmark::State& state, const std::string& game, double* game_fps = nullptr,
                             const char* disc = "/demo/demo.cue",
                             bool (*frame_end)(uint32_t, uint32_t) = nullptr) {
    HarnessOptions o;
    o.program = std::string(test_paths::binary_dir) + "/quelvaron-harness";
    o.disc = std::string(test_paths::binary_dir) + disc;
    o.game = game;
    o.out_dir = (std::filesystem::temp_directory_path() / "qv_headless_demo_bench").string();
    o.frames = static_cast<uint32_t>(state.range(0));
    o.frame_end = frame_end;
    double frames = 0, seconds = 0, game_frames = 0, game_seconds = 0;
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
        if (r.game_entry_frame > 0) {
            game_frames += r.frames - r.game_entry_frame;
            game_seconds += r.host_seconds - r.game_entry_seconds;
        }
    }
    g_manual_turbo_latched = 0;
    const double fps = seconds > 0 ? frames / seconds : 0;
    state.counters["frames_per_s"] = fps;
    state.counters["x_realtime"] = fps / 59.94;
    const double after_entry = game_seconds > 0 ? game_frames / game_seconds : 0;
    state.counters["game_frames_per_s"] = after_entry;
    state.counters["game_x_realtime"] = after_entry / 59.94;
    if (game_fps) *game_fps = after_entry;
    std::filesystem::remove_all(o.out_dir);
    return fps;
}
