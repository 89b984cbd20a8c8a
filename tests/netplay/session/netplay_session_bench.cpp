// What a netplay match costs every frame, against a 16.7 ms frame: the core
// digest of the console (2 MiB of main RAM and the CPU record; goal at most
// 1 ms) with no heap growth once warm, and the pump of a session with
// nothing to do (goal at most 0.1 ms).
#include <benchmark/benchmark.h>
#include <malloc.h>

#include <cstdio>
#include <cstring>

#include "netplay/rollback/netplay_state_digest.h"
#include "netplay/session/netplay_config.h"
#include "netplay/session/netplay_frame.h"
#include "netplay/session/netplay_session.h"
#include "runtime/include/cpu_state.h"
#include "runtime/machine/memory.h"

namespace {

void BM_CoreDigest2MiB(benchmark::State& state) {
    CPUState cpu{};
    cpu.pc = 0x80010000u;
    for (uint32_t i = 0; i < (2u << 20); i += 4) std::memcpy(g_psx_ram + i, &i, 4);
    benchmark::DoNotOptimize(netplay_core_digest(&cpu));  // scratch set up once
    const size_t heap_before = mallinfo2().uordblks;
    for (auto _ : state) {
        ++cpu.gpr[1];
        benchmark::DoNotOptimize(netplay_core_digest(&cpu));
    }
    state.counters["heap_growth_bytes"] = static_cast<double>(mallinfo2().uordblks - heap_before);
}
BENCHMARK(BM_CoreDigest2MiB)->Unit(benchmark::kMicrosecond);

void BM_PumpIdle(benchmark::State& state) {
    PsxNetplayConfig c;
    psx_netplay_config_defaults(&c);
    c.enabled = 1;
    c.allow_plaintext = 1;
    std::snprintf(c.bind, sizeof c.bind, "127.0.0.1:42900");
    if (psx_netplay_start(&c) != 0) {
        state.SkipWithError("the session did not start");
        return;
    }
    for (auto _ : state) psx_netplay_pump();
    psx_netplay_shutdown();
}
BENCHMARK(BM_PumpIdle)->Unit(benchmark::kMicrosecond);

}  // namespace
