// Speed of the menu renderer and the frame filters, as shares of a 16.7 ms
// frame: a 640 x 480 software menu frame (the fallback game menu's image),
// and the flash guard and frame blend on a 1920 x 1080 frame.
// (Google Benchmark prints an inverted rate with a time suffix: read
// share_of_frame as a plain ratio, e.g. "0.0174s" is 1.74 % of a frame.)
#include <benchmark/benchmark.h>

#include <vector>

#include "host/menu/flash_guard.h"
#include "host/menu/frame_blend.h"
#include "host/menu/runtime_ui_software.h"

namespace {

constexpr double kFrameSeconds = 0.0167;

void report(benchmark::State& state) {
    state.counters["share_of_frame"] =
        benchmark::Counter(static_cast<double>(state.iterations()) * kFrameSeconds,
                           benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}

const DorvikRuntimeUiItem kItems[] = {
    {"media.disc", "Disc", "Selected disc", "Choose a disc, then select Insert disc and resume.", kRuntimeUiRange, 1,
     2, 1, nullptr, 0, nullptr},
    {"media.insert", "Disc", "Insert disc and resume", "Change the disc while keeping your game running.",
     kRuntimeUiAction, 0, 0, 0, nullptr, 0, nullptr},
    {"system.resume", "Game", "Resume", "Return to your game without changing discs.", kRuntimeUiAction, 0, 0, 0,
     nullptr, 0, nullptr},
};

int one(void*, const DorvikRuntimeUiItem*, int32_t* out) {
    *out = 1;
    return 1;
}

void BM_SoftwareMenu640x480(benchmark::State& state) {
    DorvikRuntimeUiSpec spec{};
    spec.title = "Game menu";
    spec.subtitle = "Mounted: Disc 1";
    spec.items = kItems;
    spec.item_count = 3;
    spec.get_value = one;
    spec.theme = "psx";
    DorvikRuntimeUi* ui = dorvik_runtime_ui_create(&spec);
    dorvik_runtime_ui_open(ui);
    dorvik_runtime_ui_enter_section(ui, 0);
    std::vector<uint32_t> image(640 * 480);
    for (auto _ : state) {
        std::fill(image.begin(), image.end(), 0xFF10151Cu);
        dorvik_runtime_ui_render_argb8888(ui, image.data(), 640, 480, 640 * 4);
        benchmark::DoNotOptimize(image.data());
    }
    report(state);
    dorvik_runtime_ui_destroy(ui);
}
BENCHMARK(BM_SoftwareMenu640x480);

// Alternating black and white frames: every other frame is softened, the
// rest are copied, so both paths are in the figure.
void BM_FlashGuard1920x1080(benchmark::State& state) {
    DorvikFlashGuard* g = dorvik_flash_guard_create();
    std::vector<uint32_t> frame(1920 * 1080);
    bool white = false;
    for (auto _ : state) {
        state.PauseTiming();
        std::fill(frame.begin(), frame.end(), white ? 0xFFFFFFFFu : 0xFF000000u);
        white = !white;
        state.ResumeTiming();
        dorvik_flash_guard_apply(g, reinterpret_cast<uint8_t*>(frame.data()), 1920, 1080, 1920 * 4);
    }
    report(state);
    dorvik_flash_guard_destroy(g);
}
BENCHMARK(BM_FlashGuard1920x1080);

void BM_FrameBlend1920x1080(benchmark::State& state) {
    DorvikFrameBlend* b = dorvik_frame_blend_create();
    std::vector<uint32_t> frame(1920 * 1080, 0xFF336699u);
    dorvik_frame_blend_apply(b, frame.data(), 1920, 1080, 1920 * 4);
    for (auto _ : state) {
        dorvik_frame_blend_apply(b, frame.data(), 1920, 1080, 1920 * 4);
        benchmark::DoNotOptimize(frame.data());
    }
    report(state);
    dorvik_frame_blend_destroy(b);
}
BENCHMARK(BM_FrameBlend1920x1080);

}  // namespace
