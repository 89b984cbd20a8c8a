// GTE throughput (RTPT commands per second) and what the precision hooks
// cost the interpreter while precision tracking is off.
#include <benchmark/benchmark.h>
#include <string.h>

#include "fakes/machine/gte_fakes.h"
#include "runtime/machine/gte/gte.h"
#include "runtime/machine/gte/pgxp_hooks.h"

namespace {

using namespace Quelvaron::GTE;

// Builds a zeroed CPU with an identity rotation (0x1000 is 1.0), H 256 and three vertices at
// different depths, so that RTPT has three real divisions to do.
CPUState make_cpu() {
    CPUState cpu;
    memset(&cpu, 0, sizeof(cpu));
    cpu.gte_ctrl[0] = cpu.gte_ctrl[2] = cpu.gte_ctrl[4] = 0x1000;
    cpu.gte_ctrl[26] = 256;
    cpu.gte_data[0] = 0x00200010;
    cpu.gte_data[1] = 300;
    cpu.gte_data[2] = 0xFFE00030;
    cpu.gte_data[3] = 400;
    cpu.gte_data[4] = 0x00100040;
    cpu.gte_data[5] = 500;
    return cpu;
}

void BM_Rtpt(benchmark::State& state) {
    gte_fakes::reset();
    CPUState cpu = make_cpu();
    for (auto _ : state) {
        // Bit 19 selects the 12-bit shift of the results, which the 4.12 rotation needs.
        psx_hle_gte_execute(&cpu, kOpRtpt | (1u << 19));
        benchmark::DoNotOptimize(cpu.gte_data[14]);
    }
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_Rtpt);

void BM_PgxpOffHooks(benchmark::State& state) {
    gte_fakes::reset();
    CPUState cpu = make_cpu();
    uint32_t v = 1;
    for (auto _ : state) {
        psx_pgxp_load(&cpu, 0x8C050000u, 0x80001000u, v);
        psx_pgxp_store(&cpu, 0xAC050000u, 0x80001000u, v);
        psx_pgxp_alu(&cpu, 0x00A62021u, v, v, v);
        psx_pgxp_cop2(&cpu, 0x48057000u, v, 0);
        // The value changes on each pass and is kept observable, so the hook arguments do not
        // become constants.
        benchmark::DoNotOptimize(v++);
    }
    // Each pass calls four hooks, so the rate is per hook and not per pass.
    state.SetItemsProcessed(state.iterations() * 4);
}
BENCHMARK(BM_PgxpOffHooks);

}  // namespace
