// What the rollback driver costs every frame, against a 16.7 ms frame: a
// snapshot of a console with 2 MiB of main RAM into the ring (goal at most
// 2 ms, 12 % of a frame; VRAM is captured incrementally) and the driver's
// pump of a rollback match with nothing to do (goal at most 50 us).
#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstring>

#include "netplay/rollback/netplay_rb.h"
#include "netplay/rollback/netplay_state_digest.h"
#include "netplay/session/netplay_config.h"
#include "netplay/session/netplay_neighbours.h"
#include "netplay/session/netplay_session.h"
#include "runtime/include/cpu_state.h"
#include "runtime/machine/memory.h"
#include "runtime/state/snap_ring.h"

extern "C" int psx_mod_netplay_has_state_digest(void) {
    return 0;
}
extern "C" uint32_t psx_mod_netplay_state_digest(void) {
    return 0;
}

namespace {

void BM_RbSnapshot2MiB(benchmark::State& state) {
    CPUState cpu{};
    cpu.pc = 0x80010000u;
    for (uint32_t i = 0; i < (2u << 20); i += 4) std::memcpy(g_psx_ram + i, &i, 4);
    RbeSnapRing* ring = rbe_snap_ring_create(40);
    uint32_t tick = 0;
    for (auto _ : state) {
        g_psx_ram[(tick * 4096u) % (2u << 20)] ^= 1;  // a page changes per frame
        if (!netplay_snap_ring_save(ring, tick++, &cpu, 0x1234ABCDu, 0x80010000u)) {
            state.SkipWithError("the snapshot was not stored");
            break;
        }
    }
    rbe_snap_ring_destroy(ring);
}
BENCHMARK(BM_RbSnapshot2MiB)->Unit(benchmark::kMillisecond);

void BM_RbPumpIdle(benchmark::State& state) {
    PsxNetplayConfig c;
    psx_netplay_config_defaults(&c);
    c.enabled = 1;
    c.rollback = 1;
    c.allow_plaintext = 1;
    std::snprintf(c.bind, sizeof c.bind, "127.0.0.1:42901");
    static CPUState cpu{};
    psx_netplay_bind_cpu(&cpu);
    if (psx_netplay_start(&c) != 0) {
        state.SkipWithError("the session did not start");
        return;
    }
    for (auto _ : state) psx_netplay_rb_pump();
    psx_netplay_shutdown();
    psx_netplay_bind_cpu(nullptr);
}
BENCHMARK(BM_RbPumpIdle)->Unit(benchmark::kMicrosecond);

}  // namespace
