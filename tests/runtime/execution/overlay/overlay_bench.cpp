// A CPU-bound guest program (CRC-32 over 64 KiB, repeated) natively and
// interpreted: guest instructions per host second for both and their ratio.
#include <benchmark/benchmark.h>

#include <chrono>

#include "overlay_case_support.h"

namespace {

using namespace translation_test;

constexpr uint32_t kCrcCase = 14;
constexpr uint32_t kCrcBytes = 64 * 1024;
constexpr uint32_t kCrcRepeats = 2;
// Per byte: 4 before the bit loop, 8 x 7 in it, 3 after it (the NOP in the
// branch slot included); per pass 5 before and 3 after; 2 for the return.
constexpr double kInsnsPerRun = kCrcRepeats * (kCrcBytes * (4.0 + 8 * 7 + 3) + 8.0) + 2.0;

double seconds_for(bool native, CPUState* cpu) {
    cpu->gpr[4] = 0x80020000u;
    cpu->gpr[5] = kCrcBytes;
    cpu->gpr[6] = kCrcRepeats;
    auto t0 = std::chrono::steady_clock::now();
    run_case(cpu, codegen_cases_entries[kCrcCase], native);
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
}

void BM_Crc32NativeVersusInterpreted(benchmark::State& state) {
    CPUState cpu{};
    boot(&cpu);
    double native_s = 0, interp_s = 0;
    for (auto _ : state) {
        native_s += seconds_for(true, &cpu);
        interp_s += seconds_for(false, &cpu);
    }
    double runs = (double)state.iterations();
    state.counters["native_insns_per_s"] = kInsnsPerRun * runs / native_s;
    state.counters["interp_insns_per_s"] = kInsnsPerRun * runs / interp_s;
    state.counters["native_speedup"] = interp_s / native_s;
}
BENCHMARK(BM_Crc32NativeVersusInterpreted)->Unit(benchmark::kMillisecond)->Iterations(3);

}  // namespace
