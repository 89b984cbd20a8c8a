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

}  // namespace
