// Cost of one launcher frame's pad synchronisation in the worst case the
// launcher allows (eight Gamepad players, eight connected pads, names
// unchanged so nothing is written), as a share of a 16.7 ms frame.
// (Google Benchmark prints an inverted rate with a time suffix: read
// share_of_frame as a plain ratio, e.g. "0.001s" is 0.1 % of a frame.)
#include <benchmark/benchmark.h>

#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>

#include "host/launcher_binds/launcher_binds.h"
#include "host/launcher_binds/pad_assignment.h"

namespace {

constexpr double kFrameSeconds = 0.0167;

void BM_PadSyncEightPlayersEightPads(benchmark::State& state) {
    char folder[] = "/tmp/quelvaron_pad_sync_XXXXXX";
    if (!mkdtemp(folder)) {
        state.SkipWithError("no temporary folder");
        return;
    }
    const std::string keybinds = std::string(folder) + "/keybinds.ini";
    const std::string config = std::string(folder) + "/config.ini";
    const std::string input = std::string(folder) + "/input.ini";
    auto model = std::make_unique<LauncherModel>();
    model->profile_id = "psx";
    model->player_count = 8;
    model->settings.Multitap = 1;
    LauncherConnectedPad pads[kLauncherPlayers] = {};
    for (int i = 0; i < kLauncherPlayers; ++i) {
        pads[i].instance_id = 20 + i;
        std::snprintf(pads[i].name, sizeof pads[i].name, "Pad %d", i);
        std::snprintf(pads[i].guid, sizeof pads[i].guid, "0300000000000000000000000000000%d", i);
        model->settings.SourceP[i] = LAUNCHER_SOURCE_GAMEPAD;
    }
    launcher_binds_load(model.get(), config.c_str(), keybinds.c_str());
    launcher_binds_sync_psx_pad_sources(model.get(), pads, kLauncherPlayers);  // claims and names
    for (auto _ : state) {
        launcher_binds_sync_psx_pad_sources(model.get(), pads, kLauncherPlayers);
        benchmark::DoNotOptimize(model->settings.GamepadIndexP[7]);
    }
    state.counters["share_of_frame"] =
        benchmark::Counter(static_cast<double>(state.iterations()) * kFrameSeconds,
                           benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
    for (const std::string& f : {keybinds, input}) unlink(f.c_str());
    rmdir(folder);
}
BENCHMARK(BM_PadSyncEightPlayersEightPads);

}  // namespace

BENCHMARK_MAIN();
