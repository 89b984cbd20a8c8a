// Cost of the DMA controller's clock face when no channel is active (the
// device catch-up asks it for its next event and advances it very often), and
// of a GPU block upload that holds the CPU until its last word.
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

// A fresh controller with every channel enabled and no step recording.
void reset_for_uploads() {
    machine_test::reset_machine();
    machine_fakes::state().record_steps = false;
    dma_fakes::reset();
    dma_test::clear_model_env();
    dma_init();
    psx_write_word(0x1F8010F0, dma_test::kAllEnabled);
}

void clear_gpu_logs() {
    dma_fakes::state().gp0.clear();
    dma_fakes::state().gp0_sources.clear();
    machine_fakes::state().calls.clear();
}

// One upload of state.range(0) words, sync mode 1 in blocks of 16 words: the
// CHCR write returns after the hold moved them one guest cycle at a time.
void BM_DmaGpuBlockHold(benchmark::State& state) {
    reset_for_uploads();
    const uint32_t words = (uint32_t)state.range(0);
    for (auto _ : state) {
        clear_gpu_logs();
        dma_test::start(2, 0x10000, (words / 16) << 16 | 16, 0x01000201);
    }
    state.SetItemsProcessed(state.iterations() * words);
}
BENCHMARK(BM_DmaGpuBlockHold)->Arg(1024)->Arg(16384);

// The same words moved by the ordinary catch-up instead (chopping set, so no
// hold): what the hold's own loop costs on top.
void BM_DmaGpuBlockCatchUp(benchmark::State& state) {
    reset_for_uploads();
    const uint32_t words = (uint32_t)state.range(0);
    for (auto _ : state) {
        clear_gpu_logs();
        dma_test::start(2, 0x10000, words, 0x01000101);
        dma_test::run(words);
    }
    state.SetItemsProcessed(state.iterations() * words);
}
BENCHMARK(BM_DmaGpuBlockCatchUp)->Arg(1024)->Arg(16384);

}  // namespace
