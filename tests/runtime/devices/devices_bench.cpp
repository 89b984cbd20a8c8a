// Throughput of the disc digests and of sequential CHD reads. Not part of ctest.
#include <benchmark/benchmark.h>

#include <random>
#include <vector>

#include "fakes/devices/fake_chd_read.h"
#include "runtime/devices/digest.h"
#include "runtime/devices/disc/chd_writer.h"
#include "tools/disckit/disc_fixtures.h"
#include "runtime/devices/disc/disc_image.h"

namespace {

// The constant seed gives both CRC benchmarks the same block, so their throughputs can be compared
// directly.
std::vector<uint8_t> random_block(size_t n) {
    std::mt19937 rng(1);
    std::vector<uint8_t> v(n);
    for (auto& b : v) b = uint8_t(rng());
    return v;
}

// The plain definition, for comparison with the slicing-by-8 loop.
uint32_t crc32_bytewise(const uint8_t* p, size_t n) {
    // The table is built once, on the first call, and later calls only look it up. Each entry is
    // the effect of eight single-bit steps: 128 shifts down to 1 in seven steps, and the eighth
    // leaves 0xEDB88320.
    static const auto table = [] {
        std::vector<uint32_t> t(256);
        for (uint32_t i = 0; i < 256; ++i) {
            uint32_t c = i;
            for (int k = 0; k < 8; ++k) c = (c & 1) ? (c >> 1) ^ 0xEDB88320u : c >> 1;
            t[i] = c;
        }
        return t;
    }();
    // For n = 0 the loop does not run and inverting the register gives 0, the CRC of no data.
    uint32_t c = 0xFFFFFFFFu;
    while (n--) c = (c >> 8) ^ table[(c ^ *p++) & 0xFF];
    return ~c;
}

void BM_Crc32SlicingBy8(benchmark::State& state) {
    const auto data = random_block(1u << 20);
    // The result is otherwise unused; DoNotOptimize keeps the compiler from dropping the call
    // being timed.
    for (auto _ : state) benchmark::DoNotOptimize(crc32_compute(data.data(), data.size()));
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(data.size()));
}
BENCHMARK(BM_Crc32SlicingBy8);

void BM_Crc32Bytewise(benchmark::State& state) {
    const auto data = random_block(1u << 20);
    for (auto _ : state) benchmark::DoNotOptimize(crc32_bytewise(data.data(), data.size()));
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(data.size()));
}
BENCHMARK(BM_Crc32Bytewise);

void BM_Sha256Portable(benchmark::State& state) {
    // The input is made before the timed loop, so generating it does not count towards the
    // throughput.
    const auto data = random_block(1u << 20);
    uint8_t out[32];
    for (auto _ : state) {
        psx_sha256_compute(data.data(), data.size(), out);
        benchmark::DoNotOptimize(out);
    }
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(data.size()));
}
BENCHMARK(BM_Sha256Portable);

void BM_ChdSequentialRead(benchmark::State& state) {
    disc_fixtures::TempDir dir;
    const uint32_t sectors = 4000;
    disc_fixtures::write_chd(
        dir / "b.chd",
        {disc_fixtures::ChdTrack{
            "MODE2_RAW", disc_fixtures::raw_from_cooked(disc_fixtures::patterned_cooked(sectors), 0)}});
    PS1::ISOReader reader;
    if (!reader.Open((dir / "b.chd").string())) {
        state.SkipWithError("CHD fixture did not open");
        return;
    }
    std::vector<uint8_t> buf(PS1::kRawSectorBytes);
    // Opening a disc can itself read hunks, so the count restarts here and covers only the
    // sequential passes. A rise in hunk_reads_per_pass means that hunks are being decompressed
    // more than once.
    fake_chd_read_reset();
    for (auto _ : state)
        for (uint32_t lba = 0; lba < sectors; ++lba) reader.ReadRawSector(lba, buf.data());
    state.counters["hunk_reads_per_pass"] = double(fake_chd_read_calls()) / double(state.iterations());
    // The product starts from a 64-bit value; at 4000 sectors of 2352 bytes a pass, 32 bits would
    // overflow after 456 passes.
    state.SetBytesProcessed(int64_t(state.iterations()) * sectors * PS1::kRawSectorBytes);
}
BENCHMARK(BM_ChdSequentialRead);

}  // namespace
