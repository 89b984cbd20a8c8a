// What a guest's JOIN costs the host: every accepted JOIN (each guest sends
// one every 400 ms) reads the room file and replaces it whole. The room of
// eight seats with a capabilities text is the largest file a room writes.
#include <benchmark/benchmark.h>
#include <stdlib.h>

#include <filesystem>
#include <string>

#include "host/host_paths.h"
#include "netplay/lan/lan_state.h"

namespace {

void BM_RoomFileReadAndReplace(benchmark::State& state) {
    char pattern[] = "/tmp/qv_lan_bench_XXXXXX";
    const std::filesystem::path dir = mkdtemp(pattern);
    host_paths_set_executable(dir / "quelvaron");
    AeLanLobbyState room;
    room.room_name = "Den";
    room.game_name = "PSX";
    room.host_endpoint = "10.0.0.1:7777";
    room.max_players = 8;
    for (int i = 0; i < kLanSeats; ++i) {
        room.seat_names[static_cast<size_t>(i)] = "Player " + std::to_string(i);
        room.seat_ids[static_cast<size_t>(i)] = "01234567-89ab-cdef-0123-4567890abcd" + std::to_string(i);
    }
    room.match_caps_text = std::string(600, 'c');
    room.match_key = std::string(64, 'k');
    ae_np_write_lan_state(room);
    for (auto _ : state) {
        AeLanLobbyState s;
        benchmark::DoNotOptimize(ae_np_read_lan_state(&s));
        s.started = 0;
        benchmark::DoNotOptimize(ae_np_write_lan_state(s));
    }
    state.SetItemsProcessed(state.iterations());
    std::error_code ec;
    std::filesystem::remove_all(dir, ec);
    host_paths_set_executable({});
}
BENCHMARK(BM_RoomFileReadAndReplace);

}  // namespace

BENCHMARK_MAIN();
