// One launch timing scope against one clock read: the scope should cost a
// handful of stores beyond its two clock reads and two lock round trips.
#include <benchmark/benchmark.h>

#include "host/launch/launch_timing.h"
#include "platform/plat_time.h"

static void BM_ClockRead(benchmark::State& state) {
    for (auto _ : state) benchmark::DoNotOptimize(plat_time_ns());
}
BENCHMARK(BM_ClockRead);

static void BM_LaunchTimingScope(benchmark::State& state) {
    QuelvaronV4::HostLaunchTimingRing* ring = QuelvaronV4::host_launch_timing_ring();
    for (auto _ : state) {
        QuelvaronV4::HostLaunchTimingScope scope(QuelvaronV4::HostLaunchStage::Resolve, "bench", nullptr, ring);
    }
}
BENCHMARK(BM_LaunchTimingScope);
