// Guest programs natively and interpreted: a CPU-bound one (CRC-32 over
// 64 KiB, repeated) and the mixed program of the determinism check under the
// scheduler with its VBlank interrupts. Guest instructions (CRC) and guest
// cycles per host second for both, their ratio, and the native rate against
// the console's clock.
#include <benchmark/benchmark.h>

#include <chrono>

#include "overlay_case_support.h"
#include "runtime/execution/interrupts.h"
#include "runtime/execution/mixed_program.h"
#include "runtime/execution/scheduler.h"
#include "runtime/machine/irq.h"
#include "support/host_work.h"

extern "C" {
typedef void (*mixed_program_fn)(CPUState*);
void mixed_program_init(void* const* cb);
mixed_program_fn mixed_program_lookup(uint32_t pc);
}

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
    host_work_begin();
    run_case(cpu, codegen_cases_entries[kCrcCase], native);
    host_work_end(native ? "native-crc" : "interp-crc", (uint64_t)kInsnsPerRun);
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
    state.counters["native_realtime_ratio"] = (double)native.cycles / native.seconds / (double)kPsxCyclesPerSecond;
}
BENCHMARK(BM_Crc32NativeVersusInterpreted)->Unit(benchmark::kMillisecond)->Iterations(3);

constexpr uint32_t kMixedFrames = 2;

void run_mixed_native(CPUState* cpu) {
    mixed_program_lookup(mixed_program::kEntry)(cpu);
}

// Guest instructions of the last interpreted run of the mixed program: a
// native run does the same guest work.
uint64_t s_mixed_interpreted_insns = 0;

// The test ROM's boot and kMixedFrames frames of the mixed program, the
// program translated or interpreted (the ROM and the interrupt vector stub
// are interpreted in both); the boot of the machine is not timed.
Timed time_mixed(bool native) {
    CPUState cpu{};
    boot_bare(&cpu);
    interrupts_init();
    psx_irq_set_cause_ptr(&cpu.cop0[kCop0Cause]);
    mixed_program::load(kMixedFrames);
    if (native) {
        mixed_program_init(overlay_loader_callbacks());
        bios_fake::set_host_routine(mixed_program::kEntry, run_mixed_native);
    }
    uint64_t c0 = psx_get_cycle_count();
    const uint64_t i0 = g_dirty_ram_insns_run;
    auto t0 = std::chrono::steady_clock::now();
    host_work_begin();
    psx_scheduler_run(&cpu);
    if (!native) s_mixed_interpreted_insns = g_dirty_ram_insns_run - i0;
    host_work_end(native ? "native-mixed" : "interp-mixed", s_mixed_interpreted_insns);
    double s = std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
    Timed t{s, psx_get_cycle_count() - c0};
    psx_irq_set_cause_ptr(nullptr);
    return t;
}

void BM_MixedNativeVersusInterpreted(benchmark::State& state) {
    if (!mixed_program_lookup(mixed_program::kEntry)) {
        state.SkipWithError("the mixed program was not translated");
        return;
    }
    Timed native{}, interp{};
    for (auto _ : state) {
        Timed i = time_mixed(false), n = time_mixed(true);
        native.seconds += n.seconds, native.cycles += n.cycles;
        interp.seconds += i.seconds, interp.cycles += i.cycles;
    }
    state.counters["native_cycles_per_s"] = (double)native.cycles / native.seconds;
    state.counters["interp_cycles_per_s"] = (double)interp.cycles / interp.seconds;
    state.counters["native_speedup"] = ((double)native.cycles / native.seconds) / ((double)interp.cycles / interp.seconds);
    state.counters["native_realtime_ratio"] = (double)native.cycles / native.seconds / (double)kPsxCyclesPerSecond;
    state.counters["interp_realtime_ratio"] = (double)interp.cycles / interp.seconds / (double)kPsxCyclesPerSecond;
}
BENCHMARK(BM_MixedNativeVersusInterpreted)->Unit(benchmark::kMillisecond)->Iterations(10);

}  // namespace
