// Numeric-PNG tracking and HD movie matching against the frame budget:
// 300 uploads of 16 x 16 into a pack tracking 2,048, one draw match among
// 2,048 tracked uploads, and one movie lookup that stays on the current
// match (twenty source frames of 64 x 64 thumbnails at one offset). And
// what a crafted progressive JPEG costs before it is refused: 64 scans of
// 4096 x 4096 (the bound lets 16 through) and 704 of 1024 x 1024 (256),
// beside a well-formed one of each size decoded whole.
#include <benchmark/benchmark.h>

#include <cstdlib>

#include "runtime/textures/fmv_hd.h"
#include "runtime/textures/hd_texture_pack.h"
#include "runtime/textures/texture_image.h"
#include "runtime/textures/texture_image_fixture.h"
#include "runtime/textures/texture_pack_fixture.h"

using namespace texture_fixture;

namespace {

constexpr double kFrameNs = 16.7e6;

// Percent of a 16.7 ms frame one iteration takes.
void frame_share(benchmark::State& state) {
    state.counters["frame_share_pct"] =
        benchmark::Counter(double(state.iterations()) * kFrameNs / 1e11,
                           benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}

// 2,048 uploads of 16 x 16 tiling VRAM, each with a palette-less entry.
void fill(HdTexturePack& pack, std::vector<uint16_t>& words) {
    words.assign(256, 0);
    for (uint32_t i = 0; i < 2048; ++i) {
        for (uint16_t& w : words) w = static_cast<uint16_t>(w * 31 + i + 1);
        uint32_t key = 0;
        hd_texture_pack_track_upload(&pack, uint16_t(i % 64 * 16), uint16_t(i / 64 * 16), 16, 16, words.data(), 256,
                                     &key);
        pack.entries[uint64_t{key} << 32] = EntryRecord{key, 0, "x.png", "", false};
        pack.texture_keys.insert(key);
    }
}

void BM_Track300UploadsInto2048(benchmark::State& state) {
    HdTexturePack pack;
    std::vector<uint16_t> words;
    fill(pack, words);
    uint32_t n = 0;
    for (auto _ : state) {
        for (int i = 0; i < 300; ++i, ++n) {
            words[0] = static_cast<uint16_t>(n);
            hd_texture_pack_track_upload(&pack, uint16_t(n * 16 % 1024), uint16_t(n / 64 * 16 % 512), 16, 16,
                                         words.data(), 256, nullptr);
        }
    }
    frame_share(state);
}
BENCHMARK(BM_Track300UploadsInto2048)->Unit(benchmark::kMillisecond);

void BM_MatchAmong2048(benchmark::State& state) {
    HdTexturePack pack;
    std::vector<uint16_t> words;
    fill(pack, words);
    Vram vram;
    const HdTextureDrawQuery q{512, 256, 2, 0, 15, 0, 15, 0, 0, vram.data(), vram.words.size()};
    HdTextureMatch out{};
    for (auto _ : state) benchmark::DoNotOptimize(hd_texture_pack_match(&pack, &q, &out));
    frame_share(state);
}
BENCHMARK(BM_MatchAmong2048);

void BM_FmvLookupPass1(benchmark::State& state) {
    TempDir dir;
    constexpr uint32_t kFrames = 20, kThumb = 64;
    Bytes index{'F', 'M', 'V', 'H', 'D', '0', '0', '2'};
    for (uint32_t v : {kFrames, kThumb, kThumb, 1u, 0u, 1u, 0u, 0u, 0u, 0u, ~0u, ~0u}) {
        for (int b = 0; b < 4; ++b) index.push_back(static_cast<uint8_t>(v >> (8 * b)));
    }
    for (uint32_t f = 0; f < kFrames; ++f) index.insert(index.end(), kThumb * kThumb, static_cast<uint8_t>(f * 10));
    write_bytes(dir.path / "m" / "index.bin", index);
    write_file(dir.path / "liste.txt", "m\n");
    setenv("PSX_FMV_HD_DIR", dir.path.c_str(), 1);
    setenv("PSX_FMV_HD_LEGACY", "1", 1);
    std::vector<uint32_t> picture(320 * 240, 0x505050);  // source frame 8
    FmvHdTimeline tl{};
    FmvHdFrame out{};
    gpu_fmv_hd_lookup(picture.data(), 320, 240, 0, &tl, &out);
    for (auto _ : state) benchmark::DoNotOptimize(gpu_fmv_hd_lookup(picture.data(), 320, 240, 0, &tl, &out));
    gpu_fmv_hd_shutdown();
    frame_share(state);
}
BENCHMARK(BM_FmvLookupPass1)->Unit(benchmark::kMicrosecond);

void BM_ProgressiveJpeg(benchmark::State& state) {
    const uint32_t side = static_cast<uint32_t>(state.range(0));
    const Bytes file = jpeg_progressive(side, side, static_cast<int>(state.range(1)));
    DecodedTextureImage image;
    std::string error;
    for (auto _ : state)
        benchmark::DoNotOptimize(texture_image_decode(file.data(), file.size(), 64u << 20, image, error));
    state.SetLabel(error.empty() ? "decoded" : error);
}
BENCHMARK(BM_ProgressiveJpeg)
    ->Args({4096, -1})
    ->Args({4096, 0})
    ->Args({1024, -1})
    ->Args({1024, 10})
    ->Unit(benchmark::kMillisecond);

}  // namespace
