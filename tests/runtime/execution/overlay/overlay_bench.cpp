// A CPU-bound guest program (CRC-32 over 64 KiB, repeated) natively and
// interpreted: guest instructions and guest cycles per host second for both,
// their ratio, and the native rate against the console's clock.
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

struct Timed {
    double seconds;
    uint64_t cycles;
};

Timed time_run(bool native, CPUState* cpu) {
    cpu->gpr[4] = 0x80020000u;
    cpu->gpr[5] = kCrcBytes;
    cpu->gpr[6] = kCrcRepeats;
    uint64_t c0 = psx_get_cycle_count();
    auto t0 = std::chrono::steady_clock::now();
    run_case(cpu, codegen_cases_entries[kCrcCase], native);
    double s = std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
    return {s, psx_get_cycle_count() - c0};
}

void BM_Crc32NativeVersusInterpreted(benchmark::State& state) {
    CPUState cpu{};
    boot(&cpu);
    Timed native{}, interp{};
    for (auto _ : state) {
        Timed n = time_run(true, &cpu), i = time_run(false, &cpu);
        native.seconds += n.seconds, native.cycles += n.cycles;
        interp.seconds += i.seconds, interp.cycles += i.cycles;
    }
    double runs = (double)state.iterations();
    state.counters["native_insns_per_s"] = kInsnsPerRun * runs / native.seconds;
    state.counters["interp_insns_per_s"] = kInsnsPerRun * runs / interp.seconds;
    state.counters["native_cycles_per_s"] = (double)native.cycles / native.seconds;
    state.counters["interp_cycles_per_s"] = (double)interp.cycles / interp.seconds;
    state.counters["native_speedup"] = interp.seconds / native.seconds;
    state.counters["native_realtime_ratio"] = (double)native.cycles / native.seconds / kPsxCyclesPerSecond;
}
BENCHMARK(BM_Crc32NativeVersusInterpreted)->Unit(benchmark::kMillisecond)->Iterations(3);

}  // namespace
