// The lobby pump runs every frame: with an open connection and nothing to
// read it must cost next to nothing, and a host's room must not wait for
// the STUN discovery of its public endpoint.
#include "fakes/net/fake_stun_server.h"
#include "netplay/fake_lobby/fake_lobby.h"
#include "netplay/lobby/lobby_advert.h"
#include "netplay/lobby/lobby_client.h"
#include "netplay/lobby/lobby_room.h"
#include "netplay/lobby/lobby_signal.h"
#include "netplay/lobby/lobby_state.h"

#include <benchmark/benchmark.h>

#include <chrono>
#include <functional>
#include <string>
#include <thread>

namespace {

bool pump_until(const std::function<bool()>& done) {
    const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (!done() && std::chrono::steady_clock::now() < end) {
        psx_lobby_pump();
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    return done();
}

bool connect_to(const FakeLobby& lobby) {
    psx_lobby_set_allow_plaintext(1);
    psx_lobby_set_display_name("Bench");  // the player list then names this client
    const std::string url = "ws://127.0.0.1:" + std::to_string(lobby.port()) + "/lobby";
    psx_lobby_connect(url.c_str());
    // Until the welcome's answers (TURN credentials, list) have been taken.
    return pump_until([] { return psx_lobby_online_count() > 0 && psx_lobby_turn_credentials()->valid; });
}

void BM_LobbyPumpIdle(benchmark::State& state) {
    FakeLobby lobby;
    if (!connect_to(lobby)) {
        state.SkipWithError("no connection to the fake lobby");
        return;
    }
    for (auto _ : state) psx_lobby_pump();
    psx_lobby_disconnect();
}
BENCHMARK(BM_LobbyPumpIdle);

// A host's fresh room while its STUN server has not answered: the pump goes
// on (the discovery waits on its worker).
void BM_LobbyPumpHostAdvertising(benchmark::State& state) {
    FakeStunServer stun("203.0.113.5");
    stun.hold();
    FakeLobby lobby;
    if (!connect_to(lobby)) {
        state.SkipWithError("no connection to the fake lobby");
        return;
    }
    g_lc.turn.stun_port = stun.port();
    psx_lobby_create("Bench", "Racer", "1.0", "", "0.0.0.0:47690", nullptr);
    if (!pump_until([] { return lobby_host_adv_busy() != 0; })) {
        state.SkipWithError("the advertisement did not start");
        return;
    }
    for (auto _ : state) psx_lobby_pump();
    stun.release();
    psx_lobby_disconnect();
}
BENCHMARK(BM_LobbyPumpHostAdvertising);

}  // namespace
