// One frame of the controller configuration's cards (the PlayStation
// binding card in its keyboard and gamepad forms, with the assist card),
// drawn in a renderer-less ImGui frame over temporary binding files, as a
// share of a 16.7 ms frame.
#include <SDL3/SDL.h>
#include <benchmark/benchmark.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <string>

#include "../imgui_test_context.h"
#include "host/launcher_binds/launcher_binds.h"
#include "launcher/model/launcher_model.h"
#include "launcher/pages/controller/assist_tools.h"
#include "launcher/pages/controller/binding_card.h"
#include "tests/fakes/launcher/psx_assist_info.h"

namespace fs = std::filesystem;

// Measures how long the two controller cards take to draw and reports the mean frame as a share of
// 16.7 ms. The folder, SDL, ImGui, the model and the bindings are set up once before the loop, so
// their cost stays out of the measured frames. Both benchmarks run through this function in one
// process, so the end of it has to undo the global state for the next call.
static void cards_frame(benchmark::State& state, bool gamepad) {
    // mkdtemp writes the final name over the X's, so this must be a writable array.
    char pattern[] = "/tmp/quelvaron-cards-bench-XXXXXX";
    const fs::path root = mkdtemp(pattern);
    const std::string config = (root / "config.ini").string(), keybinds = (root / "keybinds.ini").string();
    // Has to come before SDL_Init, which picks the video driver.
    SDL_SetHint(SDL_HINT_VIDEO_DRIVER, "dummy");
    SDL_Init(SDL_INIT_VIDEO | SDL_INIT_GAMEPAD);
    LauncherTheme theme{};
    launcher_test_imgui_open(&theme);
    ImGui::GetIO().DisplaySize = ImVec2(1280, 900);
    DorvikLauncherCGameInfo info{};
    info.system_name = "PLAYSTATION";
    info.system_id = "psx";
    fake_psx_assist_info(info);
    // Static, so each call works on the same object and launcher_model_init has to set it up
    // afresh.
    static LauncherModel m;
    launcher_model_init(&m, nullptr, &info, nullptr);
    launcher_binds_load(&m, config.c_str(), keybinds.c_str());
    if (gamepad)
        launcher_model_set_source(&m, 0, LAUNCHER_SOURCE_GAMEPAD, 0, "Bench Pad", "03000000de280000ff11000001000000");
    else
        launcher_model_set_source(&m, 0, LAUNCHER_SOURCE_KEYBOARD, 0, nullptr, nullptr);
    launcher_binds_refresh(&m);
    double seconds = 0.0;
    for (auto _ : state) {
        // The timed part runs from NewFrame to Render, which prepares ImGui's draw data; nothing
        // is sent to a screen.
        const auto t0 = std::chrono::steady_clock::now();
        ImGui::NewFrame();
        ImGui::SetNextWindowPos(ImVec2(0, 0));
        ImGui::SetNextWindowSize(ImGui::GetIO().DisplaySize);
        ImGui::Begin("##host", nullptr, ImGuiWindowFlags_NoDecoration);
        cfg_card_binds(&m, &theme, 0);
        cfg_card_assist(&m, &theme, 0);
        ImGui::End();
        ImGui::Render();
        seconds += std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
    }
    // Total seconds divided by frames and by 0.0167: a mean of 0.00167 s gives 0.1, a tenth of a
    // frame.
    state.counters["share_of_16_7ms"] = seconds / static_cast<double>(state.iterations()) / 0.0167;
    ImGui::DestroyContext();
    // The path strings end with this function, so the globals must not go on pointing at them.
    g_launcher_config_path = g_launcher_keybinds_path = nullptr;
    SDL_Quit();
    fs::remove_all(root);
}

static void BM_ControllerCardsKeyboard(benchmark::State& state) {
    cards_frame(state, false);
}
BENCHMARK(BM_ControllerCardsKeyboard)->Unit(benchmark::kMicrosecond);

static void BM_ControllerCardsGamepad(benchmark::State& state) {
    cards_frame(state, true);
}
BENCHMARK(BM_ControllerCardsGamepad)->Unit(benchmark::kMicrosecond);

BENCHMARK_MAIN();
