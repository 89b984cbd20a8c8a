// Hash-named packs' worker: request and acquisition latency while the worker
// decodes a 4096 x 4096 image (p99 against an uncontended mutex pair), a
// preload of 64 images on 1 and 4 threads, and the dump writer against a
// plain fwrite of the same bytes.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <mutex>

#include "runtime/textures/hash_texture_internal.h"
#include "runtime/textures/texture_image_fixture.h"
#include "runtime/textures/texture_pack_fixture.h"

using namespace texture_fixture;

namespace {

using Clock = std::chrono::steady_clock;

// Keys built here differ only in texture_hash, so the hash alone is enough to find an entry again.
HashTextureKey c16_key(uint64_t hash) {
    HashTextureKey k{};
    k.texture_hash = hash;
    k.width = k.height = k.region_width = k.region_height = 16;
    k.mode = 2;
    return k;
}

void add(const fs::path& root, uint64_t hash, const Bytes& png) {
    write_bytes(root / "replacements" / (name_of(c16_key(hash)) + ".png"), png);
}

// Entry handles are one-based, the index plus 1, which leaves 0 free for "not found". The search
// makes no assumption about the order in which the pack lists its files.
uint64_t entry_of(HashTexturePack* pack, uint64_t hash) {
    for (size_t i = 0; i < pack->entries.size(); ++i) {
        if (pack->entries[i].key.texture_hash == hash) return i + 1;
    }
    return 0;
}

// Sorts the caller's samples in place. With 200 samples the index is 198, the second largest; with
// one sample it is 0. The index stays below the size for every non-empty vector.
double p99(std::vector<double>& ns) {
    if (ns.empty()) return 0;
    std::sort(ns.begin(), ns.end());
    return ns[ns.size() * 99 / 100];
}

void BM_UncontendedMutexPair(benchmark::State& state) {
    std::mutex m;
    std::vector<double> ns;
    // Reserving up front keeps reallocation out of the loop. Once the capacity is used up the loop
    // goes on without recording.
    ns.reserve(1 << 20);
    for (auto _ : state) {
        const auto t0 = Clock::now();
        m.lock();
        m.unlock();
        if (ns.size() < ns.capacity()) ns.push_back(double((Clock::now() - t0).count()));
    }
    state.counters["p99_ns"] = p99(ns);
}
BENCHMARK(BM_UncontendedMutexPair);

// The worker keeps decoding 4096 x 4096 images (each evicts the last) while
// the render path asks for a pinned small one.
void BM_RequestAcquireWhileDecoding(benchmark::State& state) {
    TempDir dir;
    add(dir.path, 1, png_filled(16, 16, 0x11223344));
    for (uint64_t h = 2; h <= 5; ++h) add(dir.path, h, png_filled(4096, 4096, uint32_t(h)));
    PackHandle pack(open_pack(dir.path));
    HashTexturePreloadStats stats{};
    // The small image decodes to 16 * 16 * 4 = 1024 bytes, exactly this cap, so it alone is
    // pinned. The large ones take 64 MiB each and are left for the worker.
    hash_texture_pack_preload(pack.pack, 1024, 1, &stats);
    const uint64_t small = entry_of(pack.pack, 1);
    uint64_t big[4];
    for (uint64_t h = 2; h <= 5; ++h) big[h - 2] = entry_of(pack.pack, h);
    std::vector<double> ns;
    ns.reserve(1 << 20);
    uint64_t k = 0;
    for (auto _ : state) {
        // A result of 0 means the image is still waiting, so k moves to the next large image only
        // once the current one has settled. This call stays outside the timed stretch.
        if (hash_texture_pack_request_decode(pack.pack, big[k % 4]) != 0) ++k;
        const auto t0 = Clock::now();
        hash_texture_pack_request_decode(pack.pack, small);
        HashTexturePixels px{};
        hash_texture_pack_acquire_decoded(pack.pack, small, &px);
        // Releasing inside the loop keeps borrowed pixels from piling up, and counts the release
        // as part of the measured latency.
        hash_texture_pixels_release(&px);
        if (ns.size() < ns.capacity()) ns.push_back(double((Clock::now() - t0).count()));
    }
    state.counters["p99_ns"] = p99(ns);
    state.counters["decodes"] = double(pack.info().decode_count);
}
BENCHMARK(BM_RequestAcquireWhileDecoding)->MinTime(10.0);

// The static locals write the 64 files on the first call only, and both thread counts then share
// them. dir has to be declared before made, whose initializer writes into it.
const fs::path& preload_pack() {
    static TempDir dir;
    static const bool made = [] {
        for (uint64_t h = 1; h <= 64; ++h) add(dir.path, h, png_filled(512, 512, uint32_t(h * 0x01020304u)));
        return true;
    }();
    (void)made;
    return dir.path;
}

void BM_Preload64Images512(benchmark::State& state) {
    const fs::path& root = preload_pack();
    for (auto _ : state) {
        // A fresh pack for each iteration means nothing is resident from the one before. Opening
        // and closing it are part of the measured time.
        PackHandle pack(open_pack(root));
        HashTexturePreloadStats stats{};
        // Each image decodes to 512 * 512 * 4 bytes, 1 MiB, so all 64 fit well inside the 128 MiB
        // cap and a lower resident count is an error.
        hash_texture_pack_preload(pack.pack, 128ull << 20, uint32_t(state.range(0)), &stats);
        if (stats.resident != 64) state.SkipWithError("not all resident");
    }
}
// Wall time is reported because the CPU time of the calling thread would leave out work done on
// other threads.
BENCHMARK(BM_Preload64Images512)->Arg(1)->Arg(4)->Unit(benchmark::kMillisecond)->UseRealTime();

constexpr uint32_t kDumpWidth = 1024, kDumpHeight = 512;

void BM_DumpWriter(benchmark::State& state) {
    TempDir dir;
    auto image = std::make_shared<hash_texture::Image>();
    image->width = kDumpWidth;
    image->height = kDumpHeight;
    image->rgba.assign(size_t{kDumpWidth} * kDumpHeight * 4, 0x5A);
    // The job runs on this thread: the figure is the writer's, not the
    // low-priority worker's share of a loaded machine.
    hash_texture::Worker worker;
    uint64_t n = 0;
    for (auto _ : state) {
        std::unique_lock<std::mutex> lock(worker.mutex);
        // The byte count goes up together with the queue, under the lock that is then handed to
        // run_dump_job. The image is shared by pointer, so queueing copies no pixels.
        worker.pending_dump_bytes += image->bytes();
        worker.dump_queue.push_back(hash_texture::Dump{dir.path / (std::to_string(n++) + ".png"), image});
        hash_texture::run_dump_job(worker, lock);
    }
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(image->bytes()));
}
BENCHMARK(BM_DumpWriter)->UseRealTime();

void BM_PlainFwrite(benchmark::State& state) {
    TempDir dir;
    // 1024 * 512 * 4 bytes make 2 MiB, the same size and fill value as the image in BM_DumpWriter,
    // so the two throughput figures compare directly.
    const std::vector<uint8_t> bytes(size_t{kDumpWidth} * kDumpHeight * 4, 0x5A);
    uint64_t n = 0;
    for (auto _ : state) {
        std::FILE* f = std::fopen((dir.path / (std::to_string(n++) + ".raw")).c_str(), "wb");
        std::fwrite(bytes.data(), 1, bytes.size(), f);
        std::fclose(f);
    }
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(bytes.size()));
}
BENCHMARK(BM_PlainFwrite)->UseRealTime();

}  // namespace
