// Connection set-up over ICE on loopback (direct and through coturn), and
// one host relay update while the host port waits for its STUN answer.
// Run inside run_isolated.sh so nothing leaves the machine.
#include <benchmark/benchmark.h>

#include <cstdlib>

#include "net/connect/dnet_host_relay.h"
#include "net/connect/ice_test_support.h"
#include "net/dnet_ice.h"

namespace {

void connect_pair(benchmark::State& state, const IceTurnServer* turn) {
    for (auto _ : state) {
        IceMailbox to_b, to_a;
        DNetIceConfig ca{}, cb{};
        ca.bind_address = cb.bind_address = "127.0.0.1";
        ca.controlling = 1;
        if (turn) {
            for (DNetIceConfig* c : {&ca, &cb}) {
                c->turn_host = "127.0.0.1";
                c->turn_port = static_cast<uint16_t>(turn->port);
                c->turn_username = "u";
                c->turn_password = "p";
                c->force_relay = 1;
            }
        }
        DNetIceAgent* a = dnet_ice_agent_create(&ca, &IceMailbox::emit, &to_b);
        DNetIceAgent* b = dnet_ice_agent_create(&cb, &IceMailbox::emit, &to_a);
        dnet_ice_agent_start_gathering(a);
        dnet_ice_agent_start_gathering(b);
        const bool ok = ice_wait_until(
            [&] {
                return dnet_ice_agent_state(a) == DNET_ICE_COMPLETED && dnet_ice_agent_state(b) == DNET_ICE_COMPLETED;
            },
            30000, [&] {
                dnet_ice_agent_poll(a);
                dnet_ice_agent_poll(b);
                to_b.deliver([&](const DNetIceSignal* s) { dnet_ice_agent_push_signal(b, s); });
                to_a.deliver([&](const DNetIceSignal* s) { dnet_ice_agent_push_signal(a, s); });
            });
        state.PauseTiming();
        if (!ok) state.SkipWithError("no connection");
        dnet_ice_agent_destroy(a);
        dnet_ice_agent_destroy(b);
        state.ResumeTiming();
    }
}

void BM_IceConnectDirect(benchmark::State& state) { connect_pair(state, nullptr); }
BENCHMARK(BM_IceConnectDirect)->Unit(benchmark::kMillisecond)->Iterations(5);

void BM_IceConnectRelayed(benchmark::State& state) {
    IceTurnServer turn;
    if (!turn.running) {
        state.SkipWithError("coturn did not start");
        return;
    }
    connect_pair(state, &turn);
}
BENCHMARK(BM_IceConnectRelayed)->Unit(benchmark::kMillisecond)->Iterations(5);

int no_send(const char*, uint64_t) { return 0; }

void BM_HostRelayUpdate(benchmark::State& state) {
    setenv("DNET_HOST_RELAY_NO_ROUTER", "1", 1);
    DNetHostRelay* r = dnet_host_relay_create();
    DNetHostRelayInput in{};
    in.active = 1;
    in.is_host = 1;
    in.stun_server = "127.0.0.1:9";
    in.send = no_send;
    for (auto _ : state) dnet_host_relay_update(r, &in);
    dnet_host_relay_destroy(&r);
}
BENCHMARK(BM_HostRelayUpdate)->Unit(benchmark::kMicrosecond);

}  // namespace
