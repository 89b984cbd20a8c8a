// Cost of the DMA controller's clock face when no channel is active: the
// device catch-up asks it for its next event and advances it very often.
#include <benchmark/benchmark.h>

#include "dma_test_support.h"

namespace {

void BM_DmaIdleCatchUp(benchmark::State& state) {
    machine_test::reset_machine();
    dma_fakes::reset();
    dma_test::clear_model_env();
    dma_init();
    uint32_t sum = 0;
    for (auto _ : state) {
        sum += dma_cycles_to_internal_event();
        dma_advance(64);
    }
    benchmark::DoNotOptimize(sum);
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_DmaIdleCatchUp);

void BM_DmaIdleDeliverableIrq(benchmark::State& state) {
    machine_test::reset_machine();
    dma_init();
    uint32_t sum = 0;
    for (auto _ : state) sum += dma_cycles_to_deliverable_irq(0xFFFFFFFF);
    benchmark::DoNotOptimize(sum);
}
BENCHMARK(BM_DmaIdleDeliverableIrq);

}  // namespace
