// RAM word load/store speed through the public access functions with every
// hook off (the common case for interpreted and native guest code).
#include <benchmark/benchmark.h>

#include "machine_test_support.h"

namespace {

void setup_machine() {
    static bool done = false;
    if (!done) machine_test::reset_machine();
    done = true;
}

void BM_RamWordLoad(benchmark::State& state) {
    setup_machine();
    uint32_t address = 0x80010000;
    uint32_t sum = 0;
    for (auto _ : state) {
        sum += psx_read_word(address);
        address = 0x80010000 + ((address + 4) & 0xFFFF);
    }
    benchmark::DoNotOptimize(sum);
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_RamWordLoad);

void BM_RamWordStore(benchmark::State& state) {
    setup_machine();
    uint32_t address = 0x80100000;
    uint32_t value = 0;
    for (auto _ : state) {
        psx_write_word(address, value++);
        address = 0x80100000 + ((address + 4) & 0xFFFF);
    }
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_RamWordStore);

void BM_RamWordStoreKernelArea(benchmark::State& state) {
    setup_machine();
    uint32_t address = 0x80001000;
    uint32_t value = 0;
    for (auto _ : state) {
        psx_write_word(address, value++);
        address = 0x80001000 + ((address + 4) & 0x3FFF);
    }
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_RamWordStoreKernelArea);

// The charge fast path with no device event due: a few adds and a compare.
void BM_AdvanceCyclesNoEvent(benchmark::State& state) {
    setup_machine();
    machine_test::reset_timing();
    machine_fakes::state().record_steps = false;
    for (auto _ : state) psx_advance_cycles_inline(3);
    benchmark::DoNotOptimize(psx_cycle_count);
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_AdvanceCyclesNoEvent);

// One emulated second of guest time charged in instruction-sized pieces with
// idle devices: the device service's share of host time is the difference to
// the same loop with the service point pushed out of reach.
void emulate_one_second(bool with_service) {
    uint64_t end = psx_cycle_count + kPsxCyclesPerSecond;
    while (psx_cycle_count < end) {
        if (!with_service) psx_next_service_cycle = ~0ull;
        psx_advance_cycles_inline(2);
    }
}

void BM_OneSecondWithDeviceService(benchmark::State& state) {
    setup_machine();
    machine_test::reset_timing();
    machine_fakes::state().record_steps = false;
    for (auto _ : state) emulate_one_second(true);
    state.SetItemsProcessed(state.iterations() * kPsxCyclesPerSecond);
}
BENCHMARK(BM_OneSecondWithDeviceService)->Unit(benchmark::kMillisecond);

void BM_OneSecondWithoutDeviceService(benchmark::State& state) {
    setup_machine();
    machine_test::reset_timing();
    machine_fakes::state().record_steps = false;
    for (auto _ : state) emulate_one_second(false);
    psx_cycles_reset_for_boot();
    state.SetItemsProcessed(state.iterations() * kPsxCyclesPerSecond);
}
BENCHMARK(BM_OneSecondWithoutDeviceService)->Unit(benchmark::kMillisecond);

}  // namespace
