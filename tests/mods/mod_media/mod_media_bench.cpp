// Loading a 45,000-sector raw Mode 2 donor end to end (reading, copying the
// sector bodies into the one buffer, SHA-256) against SHA-256 of the same
// canonical bytes from memory: the load should cost at most about twice the
// hash.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstdio>

#include "mods/mod_media/mod_media.h"
#include "runtime/devices/digest.h"
#include "tools/disckit/disc_fixtures.h"

namespace {

namespace df = disc_fixtures;
using namespace QuelvaronV4;

constexpr uint32_t kSectors = 45000;

std::string hex(const uint8_t* digest) {
    std::string text;
    char pair[3];
    for (int i = 0; i < 32; ++i) {
        std::snprintf(pair, sizeof pair, "%02x", digest[i]);
        text += pair;
    }
    return text;
}

struct Donor {
    Donor() {
        std::vector<uint8_t> cooked = df::patterned_cooked(kSectors);
        uint8_t* pvd = &cooked[16 * df::kCooked];
        std::fill(pvd, pvd + df::kCooked, 0);
        pvd[0] = 1;
        std::memcpy(pvd + 1, "CD001", 5);
        pvd[6] = 1;
        // The volume size is stored in both byte orders, low byte first at 80 and low byte last at
        // 87. 45000 is 0xAFC8, so bytes 80 and 81 become C8 AF and bytes 86 and 87 become AF C8.
        for (int i = 0; i < 4; ++i) {
            pvd[80 + i] = uint8_t(kSectors >> (8 * i));
            pvd[87 - i] = uint8_t(kSectors >> (8 * i));
        }
        // With their zero neighbours, bytes 129 and 130 give a block size of 0x0800, 2048, in both
        // byte orders.
        pvd[129] = 8;
        pvd[130] = 8;
        std::vector<uint8_t> raw = df::raw_from_cooked(cooked, 0);
        // The subheaders must be stamped before the bodies are copied, since each body starts with
        // them: 2352 - 16 = 2336 bytes a sector, 105,120,000 in all.
        df::stamp_data_subheaders(raw);
        for (size_t at = 0; at < raw.size(); at += df::kRaw) bodies.insert(bodies.end(), &raw[at + 16], &raw[at + df::kRaw]);
        path = dir.path() / "donor.bin";
        df::write_file(path, raw);
        uint8_t digest[32];
        psx_sha256_compute(bodies.data(), bodies.size(), digest);
        sha256 = hex(digest);
    }
    df::TempDir dir;
    std::filesystem::path path;
    std::vector<uint8_t> bodies;
    std::string sha256;
};

Donor& donor() {
    // Built on first use and shared by both benchmarks, outside their timed loops, so the image is
    // generated once.
    static Donor d;
    return d;
}

void BM_LoadMode2Donor(benchmark::State& state) {
    Donor& d = donor();
    for (auto _ : state) {
        // A fresh result for each iteration, so releasing it is part of the measured time.
        ModMediaBytes bytes;
        std::string error;
        if (!load_mod_media(d.path, "psx-mode2", d.bodies.size(), d.sha256, bytes, &error))
            state.SkipWithError(error.c_str());
        benchmark::DoNotOptimize(bytes);
    }
    // Both benchmarks count the same bytes, so their throughput figures compare directly.
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(d.bodies.size()));
}
BENCHMARK(BM_LoadMode2Donor)->Unit(benchmark::kMillisecond);

void BM_Sha256OfTheSameBytes(benchmark::State& state) {
    Donor& d = donor();
    uint8_t digest[32];
    for (auto _ : state) {
        psx_sha256_compute(d.bodies.data(), d.bodies.size(), digest);
        benchmark::DoNotOptimize(digest);
    }
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(d.bodies.size()));
}
BENCHMARK(BM_Sha256OfTheSameBytes)->Unit(benchmark::kMillisecond);

}  // namespace
