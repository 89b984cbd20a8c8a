// Hash-named packs: hashing against one-shot XXH3, match-cache hits and
// empty invalidations against one small rectangle hash, and opening a pack
// of 20,000 zero-byte files.
#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <unistd.h>

#define XXH_STATIC_LINKING_ONLY
#include <xxhash.h>

#include <cstdio>

#include "runtime/textures/hash_texture_internal.h"
#include "runtime/textures/texture_pack_fixture.h"
#include "support/allocation_counter.h"

using namespace texture_fixture;

namespace {

// Times four kinds of pack work: hashing a rectangle, answering a remembered match, invalidating
// an area that holds nothing, and opening a folder of files. The benchmarks that need VRAM share
// one constant instance, built on first use. Setup stays ahead of the timed loops, so each loop
// repeats a single call, except the opening case, which also destroys the pack it opened.
const Vram& vram() {
    static const Vram v;
    return v;
}

void BM_HashRect256(benchmark::State& state) {
    const Vram& v = vram();
    // Counting brackets the whole loop, so the reported figure is a total over all iterations, not
    // a count per hash.
    test_support::start_counting_allocations();
    for (auto _ : state) benchmark::DoNotOptimize(v.rect_hash(128, 64, 256, 256));
    state.counters["allocations"] = static_cast<double>(test_support::stop_counting_allocations());
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * 256 * 256 * 2);
}
BENCHMARK(BM_HashRect256);

void BM_OneShotXxh3Contiguous256(benchmark::State& state) {
    std::vector<uint16_t> words(256 * 256);
    // The buffer holds the same 131,072 bytes as the 256 x 256 rectangle but without row gaps, so
    // the two throughputs compare directly.
    for (size_t i = 0; i < words.size(); ++i) words[i] = vram().words[i * 7 % vram().words.size()];
    for (auto _ : state) benchmark::DoNotOptimize(XXH3_64bits(words.data(), words.size() * 2));
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * 256 * 256 * 2);
}
BENCHMARK(BM_OneShotXxh3Contiguous256);

void BM_HashRect16(benchmark::State& state) {
    const Vram& v = vram();
    for (auto _ : state) benchmark::DoNotOptimize(v.rect_hash(300, 200, 16, 16));
}
BENCHMARK(BM_HashRect16);

void BM_MatchCacheHit256Records(benchmark::State& state) {
    TempDir dir;
    PackHandle pack(open_pack(dir.path));
    const Vram& v = vram();
    HashTextureMatch parts[64];
    size_t count = 0;
    HdTextureDrawQuery q{};
    // The right edge u1 equals i, so no two queries are alike and each needs its own record; i =
    // 17 gives page 64 and u1 = 17.
    for (int i = 0; i < 256; ++i) {
        q = HdTextureDrawQuery{static_cast<uint16_t>((i % 16) * 64), 0, 0, 0, static_cast<uint8_t>(i), 0, 15, 0, 480,
                               v.data(), v.words.size()};
        hash_texture_pack_match_parts(pack.pack, &q, 0, parts, 64, &count);
    }
    // The last query sits at the far end of the remembered list.
    for (auto _ : state) benchmark::DoNotOptimize(hash_texture_pack_match_parts(pack.pack, &q, 0, parts, 64, &count));
    state.counters["records"] = static_cast<double>(pack->match_cache.size());
}
BENCHMARK(BM_MatchCacheHit256Records);

void BM_EmptyInvalidation8192Uploads(benchmark::State& state) {
    TempDir dir;
    PackHandle pack(open_pack(dir.path));
    const Vram& v = vram();
    // Uploads are 4 words wide on an 8-word pitch, 128 to a row, filling rows 0 to 63 without
    // overlap. The timed rectangle starts at row 300, so it removes none of them and each
    // iteration meets the same list.
    for (uint32_t i = 0; i < 8192; ++i) {
        hash_texture_pack_track_upload(pack.pack, (i % 128) * 8, i / 128, 4, 1, v.data(), v.words.size());
    }
    for (auto _ : state) hash_texture_pack_invalidate(pack.pack, 0, 300, 64, 64);
    state.counters["uploads"] = static_cast<double>(pack->uploads.size());
}
BENCHMARK(BM_EmptyInvalidation8192Uploads);

void BM_OpenPack20000Files(benchmark::State& state) {
    TempDir dir;
    const fs::path r = dir.path / "replacements";
    constexpr size_t kFiles = 20000;
    // The index doubles as the texture hash in the name, which keeps all 20,000 names distinct
    // across 20 folders of 1,000.
    for (size_t i = 0; i < kFiles; ++i) {
        if (i % 1000 == 0) fs::create_directories(r / std::to_string(i / 1000));
        char name[96];
        std::snprintf(name, sizeof name, "texupload-C16-%016zX-1x1-0-0-1x1.png", i);
        ::close(::open((r / std::to_string(i / 1000) / name).c_str(), O_CREAT | O_WRONLY | O_CLOEXEC, 0644));
    }
    for (auto _ : state) {
        HashTexturePack* pack = open_pack(dir.path);
        benchmark::DoNotOptimize(pack);
        hash_texture_pack_destroy(pack);
    }
    state.SetItemsProcessed(static_cast<int64_t>(state.iterations()) * kFiles);
}
BENCHMARK(BM_OpenPack20000Files)->Unit(benchmark::kMillisecond);

}  // namespace
