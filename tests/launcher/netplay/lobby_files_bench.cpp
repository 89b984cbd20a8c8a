// What the lobby room asks of the mod files every frame: the files this
// machine lacks for a plan of 8 installed mods (3 features of 3 resources
// each) and the labels of 7 members' reported codes, as a share of a
// 16.7 ms frame.
#include <benchmark/benchmark.h>

#include <chrono>
#include <string>

#include "fakes/launcher/netplay_table_fake.h"
#include "launcher/model/launcher_model.h"
#include "launcher/netplay/lobby_files.h"
#include "launcher/pages/fake_mod_provider.h"

static void BM_LobbyFilesFrame(benchmark::State& state) {
    FakeModProvider mods;
    FakeNetplay fake;
    std::string codes;
    for (int p = 0; p < 8; ++p) {
        const std::string pkg = "pkg" + std::to_string(p);
        std::string features;
        for (int f = 0; f < 3; ++f) {
            const std::string id = "feature" + std::to_string(f);
            FakeModFeature& feature = mods.add(pkg.c_str(), id.c_str());
            for (int r = 0; r < 3; ++r) {
                const std::string res = "res" + std::to_string(r);
                const std::string label = "File " + std::to_string(p * 9 + f * 3 + r);
                feature.resource(res.c_str(), label.c_str(), r < 2).ok = r == 0;
            }
            features += (f ? "," : "") + id;
            if (p < 4 && f == 0) codes += pkg + "/" + id + ";";
        }
        fake.plan_mod(pkg.c_str(), pkg.c_str(), true, features.c_str());
    }
    DorvikLauncherCNetplayCallbacks table = fake.table();
    fake.room_table(table);
    static LauncherModel m;
    m.mods = mods.table();
    double seconds = 0.0;
    size_t missing = 0;
    for (auto _ : state) {
        const auto t0 = std::chrono::steady_clock::now();
        missing = lobby_local_missing_files(&m, &table).size();
        for (int member = 0; member < 7; ++member) benchmark::DoNotOptimize(lobby_files_labels(&m, codes.c_str()));
        seconds += std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
    }
    state.counters["share_of_16_7ms"] = seconds / static_cast<double>(state.iterations()) / 0.0167;
    state.counters["missing_files"] = static_cast<double>(missing);
}
BENCHMARK(BM_LobbyFilesFrame)->Unit(benchmark::kMicrosecond);

BENCHMARK_MAIN();
