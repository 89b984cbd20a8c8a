// One frame of the built-in file browser over a folder of 10,000 files
// (listed, filtered and sorted every frame), in a renderer-less ImGui
// context, as a share of a 16.7 ms frame.
#include <benchmark/benchmark.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <fstream>

#include "../imgui_test_context.h"
#include "launcher/pages/builtin_picker.h"

namespace fs = std::filesystem;

static void BM_BuiltinPickerFrame10k(benchmark::State& state) {
    char pattern[] = "/tmp/quelvaron-picker-bench-XXXXXX";
    const fs::path root = mkdtemp(pattern);
    for (int i = 0; i < 10000; ++i)
        std::ofstream(root / ("Game " + std::to_string(i) + (i % 2 ? ".cue" : ".bin"))).close();
    LauncherTheme theme{};
    launcher_test_imgui_open(&theme);
    PickRequest r;
    r.patterns = {"*.cue", "*.bin", "*.chd"};
    r.start_path = root.string();
    open_builtin_picker(nullptr, std::move(r));
    double seconds = 0.0;
    for (auto _ : state) {
        const auto t0 = std::chrono::steady_clock::now();
        ImGui::NewFrame();
        ImGui::Begin("##host");
        draw_builtin_rom_picker_contents(nullptr, theme, false);
        ImGui::End();
        ImGui::Render();
        seconds += std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
    }
    state.counters["share_of_16_7ms"] = seconds / static_cast<double>(state.iterations()) / 0.0167;
    builtin_picker_finish(nullptr);
    ImGui::DestroyContext();
    fs::remove_all(root);
}
BENCHMARK(BM_BuiltinPickerFrame10k)->Unit(benchmark::kMillisecond)->MinTime(2.0);

BENCHMARK_MAIN();
