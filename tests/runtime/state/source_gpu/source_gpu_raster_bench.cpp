// The GPU timing model's raster step over N lines, against one 64-bit
// multiply per line crossed: the step's cost should grow with the lines it
// crosses and stay within a small factor of the yardstick.
#include <benchmark/benchmark.h>

#include "runtime/state/source_gpu/source_gpu_model_internal.h"

namespace {

// Guest cycles of `lines` NTSC lines of 3,413 GPU clocks.
uint64_t cycles_for_lines(uint64_t lines) {
    return lines * 3413u * 65536u / 103896u;
}

void BM_RasterStepLines(benchmark::State& state) {
    const uint64_t lines = (uint64_t)state.range(0);
    source_gpu_records_reset();
    const PsxRasterState start = source_gpu_records_live()->clock.raster;
    const uint64_t step = cycles_for_lines(lines);
    for (auto _ : state) {
        PsxRasterState r = start;
        source_gpu_raster_step(&r, r.cycle + step);
        benchmark::DoNotOptimize(r);
    }
    state.SetItemsProcessed((int64_t)(state.iterations() * lines));
}
BENCHMARK(BM_RasterStepLines)->Arg(1)->Arg(263)->Arg(2630);

// The yardstick: one dependent 64-bit multiply per line.
void BM_MultiplyPerLine(benchmark::State& state) {
    const uint64_t lines = (uint64_t)state.range(0);
    for (auto _ : state) {
        uint64_t acc = 1;
        for (uint64_t i = 0; i < lines; ++i) {
            acc = acc * 0x9E3779B97F4A7C15ull + i;
            benchmark::DoNotOptimize(acc);
        }
    }
    state.SetItemsProcessed((int64_t)(state.iterations() * lines));
}
BENCHMARK(BM_MultiplyPerLine)->Arg(1)->Arg(263)->Arg(2630);

}  // namespace
