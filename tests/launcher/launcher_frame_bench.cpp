// One launcher frame (new frame, dashboard draw, render, GPU finish) at
// 1100 x 880 over a 300-frame run, as a share of a 16.7 ms frame. Run it on
// llvmpipe: SDL_VIDEO_DRIVER=offscreen (or x11 under Xvfb).
#include <SDL3/SDL.h>
#include <benchmark/benchmark.h>

#include <cstdlib>
#include <memory>

#include "launcher/launcher_neighbours.h"
#include "launcher/model/launcher_model.h"
#include "launcher/platform/launcher_platform.h"
#include "launcher/shell/launcher_frame.h"

// Measures the launcher's average busy time per frame by running the real frame loop on an opened
// window. Busy time and frame counts are read before and after each run, and their differences
// feed the reported counters.
static void BM_LauncherFrame(benchmark::State& state) {
    LauncherPlatform platform{};
    if (!launcher_platform_open(&platform, "bench", 0, 0)) {
        state.SkipWithError("no launcher window here");
        return;
    }
    SDL_SetWindowSize(platform.window, 1100, 880);
    // Window resizing can be asynchronous in SDL, so the sync comes before the metrics are
    // refreshed; otherwise they could describe the old size.
    SDL_SyncWindow(platform.window);
    launcher_platform_refresh_metrics(&platform);
    DorvikLauncherCGameInfo info{};
    info.title = "Bench";
    info.system_name = "PLAYSTATION";
    info.system_id = "psx";
    LauncherTheme theme{};
    launcher_theme_by_name(&theme, "psx");
    setenv("RUV_SMOKE_FRAMES", "300", 1);
    int64_t ns = 0;
    int32_t frames = 0;
    for (auto _ : state) {
        auto model = std::make_unique<LauncherModel>();
        launcher_model_init(model.get(), nullptr, &info, nullptr);
        int64_t ns0 = 0;
        int32_t f0 = 0;
        launcher_frame_busy(&ns0, &f0);
        launcher_backend_run(&platform, model.get(), &theme);
        int64_t ns1 = 0;
        int32_t f1 = 0;
        launcher_frame_busy(&ns1, &f1);
        ns += ns1 - ns0;
        frames += f1 - f0;
    }
    // Zero frames would divide by zero. For example, 600,000,000 ns over 300 frames is 2 ms, a
    // share of about 0.12.
    const double ms = frames ? static_cast<double>(ns) / frames / 1e6 : 0.0;
    state.counters["frame_ms"] = ms;
    state.counters["share_of_16_7ms"] = ms / 16.7;
    state.counters["font_builds"] = launcher_frame_font_builds();
    launcher_platform_close(&platform);
}
// One iteration suffices because a single run already averages many frames.
BENCHMARK(BM_LauncherFrame)->Iterations(1)->Unit(benchmark::kMillisecond);

BENCHMARK_MAIN();
