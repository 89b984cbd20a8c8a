// The shader row's scan of assets/shaders, which runs on every frame the
// video page draws the row (twice while its list is open): 200 shader
// files in 20 folders plus other files, as a share of a 16.7 ms frame.
#include <benchmark/benchmark.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>

#include "../imgui_test_context.h"
#include "launcher/model/launcher_model.h"
#include "launcher/pages/settings/shader_presets.h"

namespace fs = std::filesystem;

static void BM_ShaderPresetScan200(benchmark::State& state) {
    char pattern[] = "/tmp/quelvaron-shader-bench-XXXXXX";
    const fs::path root = mkdtemp(pattern);
    for (int i = 0; i < 200; ++i) {
        const fs::path dir = root / ("pack" + std::to_string(i % 20));
        fs::create_directories(dir);
        std::ofstream(dir / ("crt_" + std::to_string(i) + (i % 3 ? ".glsl" : ".glslp"))).close();
        if (i % 4 == 0) std::ofstream(dir / ("readme_" + std::to_string(i) + ".txt")).close();
    }
    std::vector<ShaderPresetEntry> list;
    double seconds = 0.0;
    for (auto _ : state) {
        const auto t0 = std::chrono::steady_clock::now();
        shader_presets_scan(root.string(), &list);
        seconds += std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
        benchmark::DoNotOptimize(list.data());
    }
    state.counters["presets"] = static_cast<double>(list.size());
    state.counters["share_of_16_7ms"] = seconds / static_cast<double>(state.iterations()) / 0.0167;
    fs::remove_all(root);
}
BENCHMARK(BM_ShaderPresetScan200)->Unit(benchmark::kMicrosecond);

// The whole row for one frame, its list closed, the stored shader the last
// preset by name (every preset compared before it matches).
static void BM_ShaderRowFrame200(benchmark::State& state) {
    char pattern[] = "/tmp/quelvaron-shader-bench-XXXXXX";
    const fs::path root = mkdtemp(pattern);
    const fs::path shaders = root / "assets" / "shaders";
    for (int i = 0; i < 200; ++i) {
        const fs::path dir = shaders / ("pack" + std::to_string(i % 20));
        fs::create_directories(dir);
        std::ofstream(dir / ("crt_" + std::to_string(i) + ".glsl")).close();
    }
    shader_presets_set_base_for_test(root.c_str());
    LauncherTheme theme{};
    launcher_test_imgui_open(&theme);
    DorvikLauncherCGameInfo info{};
    info.system_name = "PLAYSTATION";
    info.offers_shader = 1;
    static LauncherModel m;
    launcher_model_init(&m, nullptr, &info, nullptr);
    std::snprintf(m.settings.Shader, sizeof m.settings.Shader, "%s", (shaders / "pack19/crt_99.glsl").c_str());
    double seconds = 0.0;
    for (auto _ : state) {
        const auto t0 = std::chrono::steady_clock::now();
        ImGui::NewFrame();
        ImGui::Begin("##host");
        draw_shader_row(&m, theme);
        ImGui::End();
        ImGui::Render();
        seconds += std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
    }
    state.counters["share_of_16_7ms"] = seconds / static_cast<double>(state.iterations()) / 0.0167;
    ImGui::DestroyContext();
    shader_presets_set_base_for_test(nullptr);
    fs::remove_all(root);
}
BENCHMARK(BM_ShaderRowFrame200)->Unit(benchmark::kMicrosecond);

BENCHMARK_MAIN();
