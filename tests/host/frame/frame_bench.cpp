// Speed of the per-frame host work, reported as shares of a 16.68 ms frame:
// the host work of one headless VBlank with the neighbours' stand-ins, the
// software present of a 320 x 240 frame at scale 1 and 4, and the pacer's
// period and deadline accuracy over 600 frames on the real clock.
// (Google Benchmark prints an inverted rate with a time suffix: read
// share_of_frame as a plain ratio, e.g. "0.0174s" is 1.74 % of a frame.)
#include <SDL3/SDL.h>
#include <benchmark/benchmark.h>

#include <algorithm>
#include <cmath>
#include <vector>

#include "host/config_layer/host_config_state.h"
#include "host/frame/host_time.h"
#include "host/frame/present_cadence.h"
#include "host/frame/software_present.h"
#include "host/frame/vblank_routine.h"
#include "host/host_startup.h"
#include "runtime/devices/sio/sio.h"

namespace {

constexpr double kFrameSeconds = kNtscFramePeriodMs / 1000.0;  // share = time per iteration / frame

void BM_HeadlessVblankHostWork(benchmark::State& state) {
    g_headless = 1;
    sio_init();
    vblank_routine_reset_for_tests();
    for (auto _ : state) sdl_vblank_present();
    state.counters["share_of_frame"] =
        benchmark::Counter(static_cast<double>(state.iterations()) * kFrameSeconds,
                           benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
    g_headless = 0;
}
BENCHMARK(BM_HeadlessVblankHostWork);

void BM_SoftwarePresent320x240(benchmark::State& state) {
    const int32_t scale = static_cast<int32_t>(state.range(0));
    SDL_SetHint(SDL_HINT_VIDEO_DRIVER, "offscreen");
    if (!SDL_InitSubSystem(SDL_INIT_VIDEO)) {
        state.SkipWithError(SDL_GetError());
        return;
    }
    g_video_scale = scale;
    software_present_reset_for_tests();
    sdl_window = SDL_CreateWindow("bench", 640, 480, SDL_WINDOW_HIDDEN);
    if (!sdl_window || ensure_sw_sdl_present() != 0) {
        state.SkipWithError("no SDL presenter");
        return;
    }
    std::vector<uint32_t> image(static_cast<size_t>(320 * scale) * (240 * scale), 0xFF336699u);
    for (auto _ : state) software_present_image(image.data(), 320 * scale, 240 * scale, true, false, 0, 0);
    state.counters["share_of_frame"] =
        benchmark::Counter(static_cast<double>(state.iterations()) * kFrameSeconds,
                           benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
    software_present_reset_for_tests();
    SDL_DestroyWindow(sdl_window);
    sdl_window = nullptr;
    SDL_QuitSubSystem(SDL_INIT_VIDEO);
    g_video_scale = 1;
}
BENCHMARK(BM_SoftwarePresent320x240)->Arg(1)->Arg(4)->Unit(benchmark::kMicrosecond);

// 600 paced frames: the mean period against 16.6834 ms and the share of
// frames whose wait ended within 1 ms of the deadline.
void BM_PacerAccuracy(benchmark::State& state) {
    constexpr int kFrames = 600;
    for (auto _ : state) {
        uint64_t deadline = 0;
        frame_pacer_wait(&deadline, kNtscFramePeriodMs);
        const uint64_t start = host_time_now();
        int on_time = 0;
        for (int i = 0; i < kFrames; ++i) {
            const uint64_t due = deadline;
            frame_pacer_wait(&deadline, kNtscFramePeriodMs);
            const double late_ms = (static_cast<double>(host_time_now()) - static_cast<double>(due)) / 1e6;
            on_time += std::fabs(late_ms) <= 1.0;
        }
        const double mean_ms = static_cast<double>(host_time_now() - start) / 1e6 / kFrames;
        state.counters["period_ratio"] = mean_ms / kNtscFramePeriodMs;
        state.counters["within_1ms_share"] = static_cast<double>(on_time) / kFrames;
    }
}
BENCHMARK(BM_PacerAccuracy)->Iterations(1)->Unit(benchmark::kMillisecond);

}  // namespace
