// GPU timing model speed: the state_frames guest loop interpreted under the
// test BIOS with the model off and on (every probe off; the ratio of the two
// is the model's cost), and the off model's entry points alone.
#include <benchmark/benchmark.h>

#include "runtime/state/source_gpu/source_gpu_boundary.h"
#include "runtime/state/source_gpu/source_gpu_model.h"
#include "runtime/state/source_gpu/source_gpu_records.h"
#include "runtime/state/state_machine_fixture.h"

// The model's capture path reaches the save-state machine, whose front end
// the benchmarks do without.
extern "C" {
void psx_frontend_on_savestate_refused(int, int, const char*) {}
void psx_frontend_on_savestate_notify(int, int, int) {}
int psx_frontend_savestate_mount_disc(int, char*, size_t) {
    return 0;
}
void psx_frontend_savestate_mount_result(int, int) {}
}

namespace {

using namespace state_test;

constexpr uint32_t kFrames = 10;

void stop_model() {
    g_source_gpu_runtime_enabled = 0;
    g_psx_cpu_step_boundary_callback = nullptr;
    source_gpu_records_reset();
}

// Arg 0: model off; 1: on. Boot and start are not timed.
void BM_GuestFrames(benchmark::State& state) {
    const bool model = state.range(0) != 0;
    const Bytes program = testing_guest::load_program("state_frames");
    CPUState cpu{};
    uint64_t cycles = 0;
    for (auto _ : state) {
        state.PauseTiming();
        cpu = CPUState{};
        boot_machine(&cpu);
        stop_model();
        if (model) {
            psx_cycles_reset_for_boot();
            source_gpu_runtime_init();
        }
        const uint64_t c0 = psx_get_cycle_count();
        state.ResumeTiming();
        if (run_program_to(&cpu, program, kFrames) != 0) state.SkipWithError("the guest loop failed");
        state.PauseTiming();
        cycles += psx_get_cycle_count() - c0;
        stop_model();
        psx_irq_set_cause_ptr(nullptr);
        state.ResumeTiming();
    }
    state.counters["guest_cycles_per_s"] = benchmark::Counter((double)cycles, benchmark::Counter::kIsRate);
}
BENCHMARK(BM_GuestFrames)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);

// What the machine asks of a model that is off, per call of each entry point.
void BM_ModelOffEntryPoints(benchmark::State& state) {
    stop_model();
    for (auto _ : state) {
        benchmark::DoNotOptimize(source_gpu_runtime_active());
        benchmark::DoNotOptimize(source_gpu_runtime_cycles_to_event());
        benchmark::DoNotOptimize(source_gpu_runtime_cycles_to_slice_deadline());
    }
    state.SetItemsProcessed((int64_t)state.iterations() * 3);
}
BENCHMARK(BM_ModelOffEntryPoints);

}  // namespace
