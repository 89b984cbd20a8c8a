// One frame of the controller configuration view (player row, source card
// with its PlayStation options, the cards beside it) for a PlayStation game
// with four connected pads and three remembered ones, as a share of a
// 16.7 ms frame.
#include <benchmark/benchmark.h>

#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>

#include "../imgui_test_context.h"
#include "fake_mod_provider.h"
#include "host/launcher_binds/launcher_binds.h"
#include "launcher/launcher_neighbours.h"
#include "launcher/model/launcher_model.h"
#include "launcher/platform/launcher_gamepads.h"

// Writes an input.ini into a temporary folder, fills the options table, the model and the shell's
// pad table, then times whole ImGui frames that hold just the configuration panel. Setup and
// teardown stay outside the loop and so outside the measurement. The benchmark library may call
// the function more than once while it settles on an iteration count, so a call makes its own
// folder and ImGui context, and clears the global pad count and path pointers before it returns.
static void BM_ControllerConfigFrame(benchmark::State& state) {
    char pattern[] = "/tmp/quelvaron-cfgbench-XXXXXX";
    const std::filesystem::path root = mkdtemp(pattern);
    // The temporary stream is closed at the end of this statement, so the file is complete on disk
    // before launcher_binds_load runs.
    std::ofstream(root / "input.ini") << "[gamepads]\n"
                                         "03000000de280000ff11000001000000 = Arcade\n"
                                         "030000005e0400008e02000010010000 = Pad B\n"
                                         "050000004c050000c405000000010000 = Wheel\n";
    FakeModProvider mods;
    FakeModFeature& general = mods.add("psx.runtime.settings", "general");
    general.option("controller.rumble", 0, "true", "Rumble");
    general.option("controller.analog_deadzone", 2, "4000", "Analog anti-deadzone");
    general.option("controller.mouse_speed", 2, "5", "Mouse speed");
    for (int i = 0; i < 20; ++i) general.option(("video.option" + std::to_string(i)).c_str(), 0, "false");
    LauncherTheme theme{};
    launcher_test_imgui_open(&theme);
    ImGui::GetIO().DisplaySize = ImVec2(1280, 800);
    DorvikLauncherCGameInfo info{};
    info.system_name = "PLAYSTATION";
    info.offers_pad_modes = info.offers_analog = info.offers_bindings_card = 1;
    info.mods = mods.table();
    static LauncherModel m;
    launcher_model_init(&m, nullptr, &info, nullptr);
    // Named strings, not temporaries: their c_str() pointers go to launcher_binds_load, and the
    // global path pointers are nulled below before these strings are destroyed.
    const std::string config = (root / "config.ini").string(), keybinds = (root / "keybinds.ini").string();
    launcher_binds_load(&m, config.c_str(), keybinds.c_str());
    m.settings.Fullscreen = 1;
    // The first three GUIDs are the ones written to input.ini; the fourth has no entry there, so
    // one connected pad has no remembered name.
    static const char* const kGuids[] = {"03000000de280000ff11000001000000", "030000005e0400008e02000010010000",
                                         "050000004c050000c405000000010000", "03000000ff1100004133000000000000"};
    g_pad_count = 4;
    for (int i = 0; i < 4; ++i) {
        g_pads[i] = LauncherGamepadInfo{};
        g_pads[i].id = static_cast<uint32_t>(10 + i);
        std::snprintf(g_pads[i].name, sizeof g_pads[i].name, "Pad %d", i);
        std::snprintf(g_pads[i].guid, sizeof g_pads[i].guid, "%s", kGuids[i]);
    }
    launcher_model_set_source(&m, 0, LAUNCHER_SOURCE_GAMEPAD, 10, "Pad 0", kGuids[0]);
    double seconds = 0.0;
    for (auto _ : state) {
        const auto t0 = std::chrono::steady_clock::now();
        ImGui::NewFrame();
        ImGui::SetNextWindowPos(ImVec2(0, 0));
        ImGui::SetNextWindowSize(ImGui::GetIO().DisplaySize);
        ImGui::Begin("##host", nullptr, ImGuiWindowFlags_NoDecoration);
        panel_controller_config_draw(&m, &theme);
        ImGui::End();
        ImGui::Render();
        seconds += std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
    }
    // Mean seconds per frame over the frame budget: 100 iterations that take 0.167 s together give
    // 0.00167 / 0.0167 = 0.1, a tenth of a frame.
    state.counters["share_of_16_7ms"] = seconds / static_cast<double>(state.iterations()) / 0.0167;
    ImGui::DestroyContext();
    g_pad_count = 0;
    g_launcher_config_path = g_launcher_keybinds_path = nullptr;
    std::filesystem::remove_all(root);
}
BENCHMARK(BM_ControllerConfigFrame)->Unit(benchmark::kMicrosecond);

BENCHMARK_MAIN();
