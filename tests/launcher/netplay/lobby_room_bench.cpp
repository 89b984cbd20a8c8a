// One rebuild of the lobby room's snapshot (twelve member reads: eight
// seats and four spectators, the guests reporting missing files) as a share
// of a 16.7 ms frame: the room and its footer rebuild it every frame, so it
// should stay at or below 0.01.
#include <benchmark/benchmark.h>

#include "fakes/launcher/netplay_table_fake.h"
#include "launcher/model/launcher_model.h"
#include "launcher/netplay/lobby_room.h"

namespace {

void BM_LobbySnapshot(benchmark::State& state) {
    FakeNetplay fake;
    DorvikLauncherCNetplayCallbacks table = fake.seats_table();
    fake.hosting = 1;
    fake.max_slots = 8;
    fake.allow_spectators = 1;
    fake.max_spectators = 4;
    fake.spectator_base = 8;
    for (int32_t i = 0; i < 12; ++i) {
        char name[32];
        std::snprintf(name, sizeof name, "Player %d", i + 1);
        DorvikLauncherCNetplayMember m = FakeNetplay::member(i, name, i % 3 != 1, i == 0, i == 0, 20 + i * 9);
        m.is_spectator = i >= 8;
        m.status_known = 1;
        m.missing_files = i % 2;
        std::snprintf(m.missing_file_codes, sizeof m.missing_file_codes, "pkg.donor/feature-%d;pkg.hd/textures", i);
        fake.members.push_back(m);
    }
    static LauncherModel model{};
    model.netplay_available = 1;
    model.netplay = &table;
    model.media_loaded = 1;
    std::snprintf(model.media_size_text, sizeof model.media_size_text, "1.00 MB");
    LobbySnapshot s;
    for (auto _ : state) {
        np_lobby_snapshot(&model, &table, &s);
        benchmark::DoNotOptimize(s);
        benchmark::ClobberMemory();
    }
    // Seconds per rebuild over 16.7 ms.
    state.counters["of_frame"] =
        benchmark::Counter(0.0167, benchmark::Counter::kIsIterationInvariantRate | benchmark::Counter::kInvert);
}
BENCHMARK(BM_LobbySnapshot)->Unit(benchmark::kMicrosecond);

}  // namespace

BENCHMARK_MAIN();
