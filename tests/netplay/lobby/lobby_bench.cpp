// The lobby pump runs every frame: with an open connection and nothing to
// read it must cost next to nothing.
#include "netplay/fake_lobby/fake_lobby.h"
#include "netplay/lobby/lobby_client.h"
#include "netplay/lobby/lobby_room.h"

#include <benchmark/benchmark.h>

#include <chrono>
#include <string>
#include <thread>

namespace {

void BM_LobbyPumpIdle(benchmark::State& state) {
    FakeLobby lobby;
    psx_lobby_set_allow_plaintext(1);
    const std::string url = "ws://127.0.0.1:" + std::to_string(lobby.port()) + "/lobby";
    psx_lobby_connect(url.c_str());
    const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    // Until the welcome's answers (TURN credentials, list) have been taken.
    while (psx_lobby_online_count() == 0 && std::chrono::steady_clock::now() < end) {
        psx_lobby_pump();
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    if (!psx_lobby_connected()) {
        state.SkipWithError("no connection to the fake lobby");
        return;
    }
    for (auto _ : state) psx_lobby_pump();
    psx_lobby_disconnect();
}
BENCHMARK(BM_LobbyPumpIdle);

}  // namespace
