// What the instruction fetch histogram's callback costs per interpreted
// fetch, as a ratio to one interpreter instruction step, on an interpreted
// RAM loop (its window counting every fetch into the fixed tables, one
// chosen site).
#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>

#include "debug/server/debug_fetch_histogram.h"
#include "fakes/execution/bios_backend_fake.h"
#include "guest_programs.h"
#include "runtime/execution/dirty_dispatch.h"
#include "runtime/execution/interpreter.h"
#include "runtime/include/psx_memory.h"
#include "runtime/machine/clock.h"
#include "runtime/machine/dirty_ram.h"
#include "runtime/machine/icache.h"
#include "support/test_paths.h"

// The window's files are not what is measured: they go nowhere.
extern "C" std::FILE* debug_route_output(const char*) {
    return std::fopen("/dev/null", "wb");
}
extern "C" void debug_server_freeze_dump_dma_trace_json(FILE*, unsigned) {}

namespace {

struct Machine {
    CPUState cpu{};
    Machine() {
        const std::string rom = std::string(test_paths::guest_out) + "/testrom.bin";
        bios_fake::boot_machine(&cpu, rom.c_str());
        auto program = testing_guest::load_program("interp_alu_loop");
        bios_fake::load_ram(0x800A0000u, program.data(), (uint32_t)program.size());
        g_overlay_region_floor = 0x98000;
    }
    // One pass of the loop: nanoseconds and instructions.
    double pass(uint64_t* insns) {
        cpu.gpr[4] = 2000;
        const uint64_t before = g_dirty_ram_insns_run;
        const auto t0 = std::chrono::steady_clock::now();
        dirty_ram_dispatch(&cpu, 0x800A0000u, 0);
        const auto t1 = std::chrono::steady_clock::now();
        *insns += g_dirty_ram_insns_run - before;
        return std::chrono::duration<double, std::nano>(t1 - t0).count();
    }
};

void empty_callback(uint32_t) {}

// Three passes in turn: no sampler; the interpreter's sampling path with a
// callback that does nothing; the histogram counting into a fresh window.
// "callback_per_step" is the histogram's own work per fetch, (counted -
// empty) / plain; "sampling_path_per_step" is what the interpreter's
// out-of-line fetch costs with any sampler on, (empty - plain) / plain.
void BM_HistogramPerFetchRatio(benchmark::State& state) {
    setenv("PSX_INPUT_HISTOGRAM_RANGE", "1,1", 1);
    setenv("PSX_INPUT_HISTOGRAM_SITES", "800A0010", 1);
    input_instruction_histogram_reset_for_tests();
    if (!input_instruction_histogram_configure()) {
        state.SkipWithError("the histogram settings were refused");
        return;
    }
    Machine m;
    double ns[3] = {};
    uint64_t insns[3] = {};
    for (auto _ : state) {
        ns[0] += m.pass(&insns[0]);
        g_input_instruction_histogram_callback = empty_callback;
        g_input_instruction_histogram_active = 1;
        ns[1] += m.pass(&insns[1]);
        g_input_instruction_histogram_active = 0;
        g_input_instruction_histogram_callback = input_instruction_histogram_record;
        state.PauseTiming();
        input_instruction_histogram_boundary(1);  // a fresh window: every fetch is counted
        state.ResumeTiming();
        ns[2] += m.pass(&insns[2]);
        state.PauseTiming();
        input_instruction_histogram_boundary(2);  // written (to nowhere) and closed
        state.ResumeTiming();
    }
    double per[3];
    for (int i = 0; i < 3; ++i) per[i] = ns[i] / double(insns[i] ? insns[i] : 1);
    state.counters["ns_per_step"] = per[0];
    state.counters["callback_per_step"] = (per[2] - per[1]) / per[0];
    state.counters["sampling_path_per_step"] = (per[1] - per[0]) / per[0];
    input_instruction_histogram_reset_for_tests();
}
BENCHMARK(BM_HistogramPerFetchRatio)->Unit(benchmark::kMillisecond);

}  // namespace
