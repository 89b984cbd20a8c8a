// One plain render pass on the booted machine at 2 MiB of guest RAM (the
// renderer's side recorded by the fake): the transaction's four phases
// (checkpoint, span, renderer end, restore) as shares of a 60 Hz frame, with
// a span that stores into RAM and runs guest cycles. Verification off, as
// in the product. And a pair of eyes with and without the eye baseline.
#include <benchmark/benchmark.h>

#include <cstdlib>

#include "render_pass_machine.h"
#include "runtime/machine/clock.h"
#include "runtime/machine/memory.h"
#include "runtime/machine/memory_access.h"

namespace {

constexpr double kFrameMs = 1000.0 / 60.0;

int32_t span(CPUState* cpu, void*, uint32_t) {
    for (uint32_t a = 0; a < 4096; a += 4) psx_write_word(0x80100000u + a, a);
    cpu->gpr[4] ^= 1;
    psx_advance_cycles(20000);
    return 1;
}

void BM_RenderPassTransaction(benchmark::State& state) {
    CPUState cpu{};
    boot_render_pass_machine(&cpu);
    cpu.pc = 0x80010000u;
    const PSXModRenderPassRequest request{16, 32768, 0, 0, 320, 240};
    for (auto _ : state) benchmark::DoNotOptimize(psx_mod_render_pass(&cpu, &request, span, nullptr));
    RenderPassStats s{};
    render_pass_get_stats(&s);
    state.counters["ram_bytes"] = g_psx_ram_size;
    state.counters["committed"] = static_cast<double>(s.committed);
    state.counters["checkpoint_share"] = s.checkpoint_ms / kFrameMs;
    state.counters["span_share"] = s.span_ms / kFrameMs;
    state.counters["renderer_end_share"] = s.renderer_end_ms / kFrameMs;
    state.counters["restore_share"] = s.restore_ms / kFrameMs;
    psx_irq_set_cause_ptr(nullptr);
}
BENCHMARK(BM_RenderPassTransaction)->Unit(benchmark::kMicrosecond);

// Both eyes of a pair, back to back from one state: with the baseline on
// (argument 1) the second eye reuses the first eye's checkpoint.
void BM_EyePair(benchmark::State& state) {
    setenv("PSX_STEREO_BASELINE", state.range(0) ? "1" : "0", 1);
    CPUState cpu{};
    boot_render_pass_machine(&cpu);
    cpu.pc = 0x80010000u;
    const PSXModRenderPassRequest request{16, 0, 0, 0, 320, 240};
    for (auto _ : state) {
        psx_advance_cycles(100);  // the guest ran between two pairs
        benchmark::DoNotOptimize(render_pass_eye(&cpu, &request, span, nullptr, 0));
        benchmark::DoNotOptimize(render_pass_eye(&cpu, &request, span, nullptr, 1));
    }
    StereoPassStats s{};
    render_stereo_get_stats(&s);
    const double pairs = static_cast<double>(state.iterations());
    state.counters["full_checkpoints_per_pair"] = static_cast<double>(s.eye_checkpoints_full) / pairs;
    state.counters["ram_bytes_per_pair"] = static_cast<double>(s.checkpoint_bytes) / pairs;
    unsetenv("PSX_STEREO_BASELINE");
    psx_irq_set_cause_ptr(nullptr);
}
BENCHMARK(BM_EyePair)->Arg(0)->Arg(1)->Unit(benchmark::kMicrosecond);

}  // namespace
