// The Mods view's features page for one frame with 300 features (the list
// and the detail ask the provider again every frame), as a share of a
// 16.7 ms frame, with the provider's fetches per frame.
#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdio>
#include <string>

#include "../imgui_test_context.h"
#include "fake_mod_provider.h"
#include "launcher/launcher_neighbours.h"
#include "launcher/model/launcher_model.h"

// Fills a fake provider with 300 features, then times whole ImGui frames from NewFrame to Render
// and reports two averages per frame. The features spread over 40 packages and 10 groups, so each
// group header covers 30 of them. The benchmark library may call this function several times with
// growing iteration counts, so each call opens its own ImGui context, initialises the static model
// again and destroys the context at the end.
static void BM_ModFeaturesFrame300(benchmark::State& state) {
    FakeModProvider mods;
    for (int i = 0; i < 300; ++i) {
        const std::string pkg = "pkg" + std::to_string(i % 40);
        const std::string id = "feature" + std::to_string(i);
        FakeModFeature& f = mods.add(pkg.c_str(), id.c_str(), i % 2 == 0);
        std::snprintf(f.feature.group, sizeof f.feature.group, "Group %d", i % 10);
        std::snprintf(f.feature.description, sizeof f.feature.description, "Feature number %d of the bench", i);
        f.feature.channel = i % 3;
        f.option("level", 2, "3");
        f.option("name", 3, "text");
        f.option("on", 0, "true");
    }
    LauncherTheme theme{};
    launcher_test_imgui_open(&theme);
    ImGui::GetIO().DisplaySize = ImVec2(1280, 800);
    DorvikLauncherCGameInfo info{};
    info.system_name = "PLAYSTATION";
    info.mods = mods.table();
    static LauncherModel m;
    launcher_model_init(&m, nullptr, &info, nullptr);
    // Index 150 is one of the 300 features, so each frame draws a filled detail panel beside the
    // list.
    m.mod_selected_feature = 150;
    double seconds = 0.0;
    int64_t fetches = 0;
    for (auto _ : state) {
        // The provider's counter keeps running, so the frame's share is the difference from this
        // value.
        const int32_t before = mods.fetches;
        const auto t0 = std::chrono::steady_clock::now();
        ImGui::NewFrame();
        ImGui::SetNextWindowPos(ImVec2(0, 0));
        ImGui::SetNextWindowSize(ImGui::GetIO().DisplaySize);
        ImGui::Begin("##host", nullptr, ImGuiWindowFlags_NoDecoration);
        draw_mod_features(&m, &theme);
        ImGui::End();
        ImGui::Render();
        seconds += std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
        fetches += mods.fetches - before;
    }
    // For example, 1.67 seconds over 1000 frames is 0.00167 seconds a frame, a share of 0.1.
    state.counters["share_of_16_7ms"] = seconds / static_cast<double>(state.iterations()) / 0.0167;
    state.counters["provider_fetches_per_frame"] =
        static_cast<double>(fetches) / static_cast<double>(state.iterations());
    ImGui::DestroyContext();
}
BENCHMARK(BM_ModFeaturesFrame300)->Unit(benchmark::kMicrosecond);

BENCHMARK_MAIN();
