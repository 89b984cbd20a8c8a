// The archive installer's speed and memory: the DEFLATE decoder against
// zlib's on the same streams, and an install's peak memory against the
// archive's size plus its largest entry (the two buffers it must hold).
#include <benchmark/benchmark.h>
#include <malloc.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <random>
#include <string>

#include "mods/mod_packages/install/mod_inflate.h"
#include "mods/mod_packages/install/zip_fixture.h"
#include "mods/mod_packages/mod_package_manager.h"

namespace fs = std::filesystem;
using namespace zip_test;

namespace {

// Text-like bytes: a small alphabet with repeats, compressing about 3:1.
Bytes sample(size_t size) {
    std::mt19937 random(94);
    Bytes out(size);
    const char* words[] = {"sprite ", "palette ", "vertex ", "texture ", "0x1F80 ", "\n"};
    size_t i = 0;
    while (i < size) {
        const char* w = words[random() % 6];
        for (; *w && i < size; ++w) out[i++] = uint8_t(*w ^ (random() % 16 == 0 ? random() : 0));
    }
    return out;
}

const Bytes& plain() {
    static const Bytes bytes = sample(16u << 20);
    return bytes;
}

const Bytes& stream(int level) {
    static Bytes streams[10];
    if (streams[level].empty()) streams[level] = zlib_deflate(plain(), level);
    return streams[level];
}

void BM_InflateOurs(benchmark::State& state) {
    const Bytes& compressed = stream(int(state.range(0)));
    Bytes out;
    for (auto _ : state) {
        if (!QuelvaronV4::inflate_deflate(compressed.data(), compressed.size(), plain().size(), out))
            state.SkipWithError("inflate failed");
        benchmark::DoNotOptimize(out.data());
    }
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(plain().size()));
}
BENCHMARK(BM_InflateOurs)->Arg(1)->Arg(6)->Arg(9)->Unit(benchmark::kMillisecond);

void BM_InflateZlib(benchmark::State& state) {
    const Bytes& compressed = stream(int(state.range(0)));
    Bytes out;
    for (auto _ : state) {
        if (!zlib_inflate(compressed, plain().size(), out)) state.SkipWithError("inflate failed");
        benchmark::DoNotOptimize(out.data());
    }
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(plain().size()));
}
BENCHMARK(BM_InflateZlib)->Arg(1)->Arg(6)->Arg(9)->Unit(benchmark::kMillisecond);

uint64_t status_kib(const char* field) {
    std::ifstream in("/proc/self/status");
    std::string line;
    while (std::getline(in, line))
        if (line.rfind(field, 0) == 0) return std::strtoull(line.c_str() + std::strlen(field), nullptr, 10);
    return 0;
}

// One install of a 16 MiB deflated entry and a 4 MiB stored one; the peak
// resident growth over the run, as a multiple of archive + largest entry.
void BM_InstallPeakMemory(benchmark::State& state) {
    // Large buffers mapped afresh and unmapped when freed, so that resident
    // growth shows what an install holds, not what malloc kept from before.
    mallopt(M_MMAP_THRESHOLD, 1 << 16);
    const fs::path dir = fs::temp_directory_path() / ("quelvaron-install-bench-" + std::to_string(::getpid()));
    ZipBuilder zip;
    zip.add("manifest.toml", "format_version = 11\nid = \"bench.mod\"\nversion = \"1.0.0\"\nname = \"B\"\n"
                             "[[target]]\ngame_id = \"*\"\n[[feature]]\nid = \"x\"\nname = \"X\"\n");
    zip.add("big.bin", {}, 8).data = plain();
    zip.add("raw.bin").data = Bytes(plain().begin(), plain().begin() + (4u << 20));
    const Bytes archive = zip.build();
    fs::create_directories(dir);
    std::ofstream(dir / "a.zip", std::ios::binary).write(reinterpret_cast<const char*>(archive.data()),
                                                            std::streamsize(archive.size()));
    double ratio = 0;
    for (auto _ : state) {
        state.PauseTiming();
        fs::remove_all(dir / "mods");
        QuelvaronV4::ModPackageManager store(dir / "mods");
        std::ofstream("/proc/self/clear_refs") << "5";
        const uint64_t before = status_kib("VmRSS:");
        state.ResumeTiming();
        std::string error;
        if (!store.install_archive(dir / "a.zip", nullptr, nullptr, &error)) state.SkipWithError(error.c_str());
        const uint64_t peak = status_kib("VmHWM:");
        ratio = double(peak - before) * 1024.0 / double(archive.size() + plain().size());
    }
    state.counters["peak_over_archive_plus_entry"] = ratio;
    fs::remove_all(dir);
}
BENCHMARK(BM_InstallPeakMemory)->Iterations(3)->Unit(benchmark::kMillisecond);

}  // namespace
