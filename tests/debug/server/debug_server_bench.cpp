// The poll's cost at every interrupt check, serial-port access and
// interpreter dispatch: against an empty function call (the fake watchdog
// feed), with the server not started and with it started but idle. And the
// event ring's append, which the device models make on every event.
#include <benchmark/benchmark.h>

#include <cstdlib>

#include "debug/server/debug_event_ring.h"
#include "debug/server/debug_server.h"
#include "debug/server/debug_server_neighbours.h"

namespace {

void BM_EmptyCall(benchmark::State& state) {
    for (auto _ : state) starvation_watchdog_heartbeat();
}
BENCHMARK(BM_EmptyCall);

void BM_PollNotStarted(benchmark::State& state) {
    for (auto _ : state) debug_server_poll();
}
BENCHMARK(BM_PollNotStarted);

void BM_PollIdleServer(benchmark::State& state) {
    static bool started = false;
    if (!started) {
        static char dir[] = "/tmp/qv-dbgbench-XXXXXX";
        if (!mkdtemp(dir)) std::abort();
        setenv("XDG_RUNTIME_DIR", dir, 1);
        debug_server_init(20000 + static_cast<int>(getpid() % 10000));
        started = true;
    }
    for (auto _ : state) debug_server_poll();
}
BENCHMARK(BM_PollIdleServer);

void BM_EventRingRecord(benchmark::State& state) {
    int i = 0;
    for (auto _ : state) benchmark::DoNotOptimize(event_ring_record_aux(kEventDmaKick, 2, ++i));
}
BENCHMARK(BM_EventRingRecord);

}  // namespace
