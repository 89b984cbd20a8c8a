// What the rollback self-check costs a frame: inside a window, the seventeen
// digests each recorded or re-simulated frame takes (main RAM, VRAM, sound
// RAM and the device images; goal at most 0.3 of a 16.7 ms frame); outside
// a window, the per-frame call against an empty hook (goal at most 2x).
#include <benchmark/benchmark.h>

#include <cstdlib>
#include <cstring>

#include "debug/selfcheck/rb_selfcheck.h"
#include "netplay/rollback/netplay_state_digest.h"
#include "runtime/include/cpu_state.h"
#include "runtime/machine/memory.h"

namespace {

__attribute__((noinline)) void empty_hook(int flag) {
    benchmark::DoNotOptimize(flag);
}

void BM_SelfcheckFrameDigests(benchmark::State& state) {
    static CPUState cpu{};
    for (uint32_t i = 0; i < (2u << 20); i += 4) std::memcpy(g_psx_ram + i, &i, 4);
    for (auto _ : state) {
        PsxSelfcheckRecord r{};
        NetplayCoreDigest core{};
        netplay_core_digest_parts(&cpu, &core);
        r.cpu = core.cpu;
        r.ram = core.ram;
        r.av = netplay_av_digest();
        r.aux = netplay_aux_digest();
        r.cd = netplay_cdrom_digest();
        r.spad = netplay_spad_digest();
        r.dma = netplay_dma_digest();
        netplay_sio_digest_parts(r.sio);
        benchmark::DoNotOptimize(r);
    }
}
BENCHMARK(BM_SelfcheckFrameDigests)->Unit(benchmark::kMillisecond);

void BM_SelfcheckFrameOutsideWindow(benchmark::State& state) {
    static CPUState cpu{};
    setenv("PSX_RB_SELFCHECK", "1", 1);
    psx_selfcheck_init(&cpu, 0, 0x80010000u);
    if (!psx_selfcheck_enabled()) {
        state.SkipWithError("the self-check did not start (HLE scheduler off?)");
        return;
    }
    for (auto _ : state) psx_selfcheck_finish_frame(1);
}
BENCHMARK(BM_SelfcheckFrameOutsideWindow);

void BM_EmptyFrameHook(benchmark::State& state) {
    for (auto _ : state) empty_hook(1);
}
BENCHMARK(BM_EmptyFrameHook);

}  // namespace
