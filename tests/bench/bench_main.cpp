#include <benchmark/benchmark.h>

#include "platform/plat_crypto.h"

#include <vector>

// Hashing speed matters for disc and BIOS identification at start-up.
static void BM_Sha256OneMiB(benchmark::State& state) {
    std::vector<uint8_t> data(1u << 20, 0x5A);
    for (auto _ : state) {
        auto digest = plat_sha256(data.data(), data.size());
        benchmark::DoNotOptimize(digest);
    }
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(data.size()));
}
BENCHMARK(BM_Sha256OneMiB);
