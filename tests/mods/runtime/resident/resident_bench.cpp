// Resident packs: loading and verifying a 100 MiB pack file against a plain
// read of the same file, sector lookup, and recording a serve event.
#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "mods/runtime/resident/resident_events.h"
#include "mods/runtime/resident/resident_pack_file.h"
#include "mods/runtime/resident/resident_query.h"
#include "resident_fixture.h"

// Measures what verification adds to reading a pack file, and the cost of the two calls made per
// sector served. Both file benchmarks share one pack that is published on first use, outside the
// timed loops, and deleted at exit. The lookup benchmark builds its own pack in memory.
uint64_t s_frame_count = 0;
struct CPUState;
extern "C" void __wrap_psx_dispatch_call(CPUState*, uint32_t, uint32_t) {}

namespace {

using namespace QuelvaronV4;
constexpr uint32_t kBigBytes = 100u << 20;

struct BigPackFile {
    std::string dir;
    std::string path;
    ResidentDigest key{};
    BigPackFile() {
        // mkdtemp writes the final name over the X characters, so this must be a writable array
        // and not a pointer to a literal.
        char tmpl[] = "/tmp/quelvaron-resident-bench-XXXXXX";
        dir = mkdtemp(tmpl);
        path = dir + "/bench-0.pack";
        std::string error;
        if (!resident_publish(path, resident_test::build_pack({{1000, resident_test::pattern(kBigBytes, 1)}}), key,
                              &error)) {
            std::abort();
        }
    }
    ~BigPackFile() { std::filesystem::remove_all(dir); }
};

BigPackFile& big() {
    static BigPackFile file;
    return file;
}

void BM_LoadAndVerify100MiB(benchmark::State& state) {
    BigPackFile& f = big();
    for (auto _ : state) {
        // The pack is released at the end of each pass, so freeing it is part of the measured
        // time.
        std::unique_ptr<PSXResidentPack> pack = resident_load(f.path, f.key, 1);
        if (!pack) state.SkipWithError("load refused");
        benchmark::DoNotOptimize(pack.get());
    }
    // Both file benchmarks count the payload alone, without the file's tables, so their rates
    // compare directly.
    state.SetBytesProcessed(int64_t(state.iterations()) * kBigBytes);
}
BENCHMARK(BM_LoadAndVerify100MiB)->Unit(benchmark::kMillisecond)->UseRealTime();

// The floor: the same file read into one buffer, nothing checked.
void BM_PlainRead100MiB(benchmark::State& state) {
    BigPackFile& f = big();
    std::vector<uint8_t> buffer(std::filesystem::file_size(f.path));
    for (auto _ : state) {
        const int fd = ::open(f.path.c_str(), O_RDONLY | O_CLOEXEC);
        size_t at = 0;
        // One read may return less than was asked for, so the loop continues from the bytes
        // already there.
        while (at < buffer.size()) {
            const ssize_t n = ::read(fd, buffer.data() + at, buffer.size() - at);
            if (n <= 0) break;
            at += size_t(n);
        }
        ::close(fd);
        benchmark::DoNotOptimize(buffer.data());
    }
    state.SetBytesProcessed(int64_t(state.iterations()) * kBigBytes);
}
BENCHMARK(BM_PlainRead100MiB)->Unit(benchmark::kMillisecond)->UseRealTime();

// 4,096 files of four sectors each, every lookup in a different file.
void BM_FindLba(benchmark::State& state) {
    std::vector<resident_test::TestFile> files(4096);
    // The seed wraps at 256, so files 0 and 256 hold equal bytes and the pack stores 256 distinct
    // blobs for 4,096 files.
    for (uint32_t i = 0; i < files.size(); ++i) files[i] = {1000 + 4 * i, resident_test::pattern(8192, uint8_t(i))};
    const PSXResidentPack pack = resident_test::build_pack(files);
    uint32_t sector = 1000;
    for (auto _ : state) {
        benchmark::DoNotOptimize(psx_resident_find_lba(&pack, sector, 2048, nullptr));
        // The step is 4,085 sectors: 1000, 5085, 9170, 13255, 17340, then 5041. It is odd and the
        // range is 16,384, so each sector comes up once before the order repeats, and no lookup
        // misses.
        sector = 1000 + ((sector - 1000 + 4 * 1021 + 1) % (4096 * 4));
    }
}
BENCHMARK(BM_FindLba);

void BM_RecordEvent(benchmark::State& state) {
    uint32_t lba = 0;
    for (auto _ : state) benchmark::DoNotOptimize(psx_resident_record("serve", 1, ++lba, 2048, 1));
}
BENCHMARK(BM_RecordEvent);

}  // namespace

BENCHMARK_MAIN();
