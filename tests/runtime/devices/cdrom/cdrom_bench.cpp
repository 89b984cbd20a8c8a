// Idle cost of the catch-up entry points: with nothing due they must stay flag tests.
#include <benchmark/benchmark.h>

#include "fakes/device_harness/device_harness.h"
#include "runtime/devices/cdrom/cdrom.h"

namespace {

void BM_CdromAdvanceIdle(benchmark::State& state) {
    device_harness::reset();
    cdrom_init(nullptr);
    for (auto _ : state) {
        device_harness::advance_cycles(64);
        cdrom_advance(64);
    }
}
BENCHMARK(BM_CdromAdvanceIdle);

void BM_CdromCyclesToIrqIdle(benchmark::State& state) {
    device_harness::reset();
    cdrom_init(nullptr);
    for (auto _ : state) benchmark::DoNotOptimize(cdrom_cycles_to_irq(0xFF));
}
BENCHMARK(BM_CdromCyclesToIrqIdle);

}  // namespace
