// Numeric-PNG packs under ThreadSanitizer: requests, acquisitions and budget
// changes on the render thread beside the pack's worker and a preload.
#include <gtest/gtest.h>

#include <chrono>
#include <thread>

#include "runtime/textures/fmv_hd.h"
#include "runtime/textures/hd_texture_pack.h"
#include "runtime/textures/texture_image_fixture.h"
#include "runtime/textures/texture_pack_fixture.h"

using namespace texture_fixture;

namespace {

// The render thread requests, acquires and releases while the test's own thread preloads from the
// same pack. Correct results are only part of it; the aim is to have real accesses overlap under
// ThreadSanitizer.
TEST(HdTextureThreads, RequestsPreloadAndWorkerWithoutRaces) {
    TempDir dir;
    for (uint32_t k = 1; k <= 24; ++k) write_bytes(dir.path / (std::to_string(k) + "-0.png"), png_filled(16, 16, k));
    HdTexturePack* pack = nullptr;
    char error[128];
    ASSERT_EQ(hd_texture_pack_create(dir.path.c_str(), &pack, error, sizeof error), 1) << error;
    hd_texture_pack_set_decode_budget(pack, 8 * 1024);
    // Written by the render thread alone and read here only after join, so it needs no lock.
    HdTexturePixels kept{};
    std::thread render([&] {
        for (int round = 0; round < 200; ++round) {
            for (uint32_t k = 1; k <= 24; ++k) {
                if (hd_texture_pack_request_decode(pack, k, 0) != 1) continue;
                HdTexturePixels px{};
                if (hd_texture_pack_acquire_decoded(pack, k, 0, &px) == 1) {
                    // The volatile read can't be optimised away, so pixel memory is really touched
                    // while other threads work.
                    volatile uint8_t first = px.pixels[0];
                    (void)first;
                    if (!kept.handle) {
                        // The first handle moves to kept, and continue skips the release below,
                        // which would otherwise end it here.
                        kept = px;
                        continue;
                    }
                }
                hd_texture_pixels_release(&px);
            }
            // The budget is halved midway, while images may be held or still decoding.
            if (round == 100) hd_texture_pack_set_decode_budget(pack, 4 * 1024);
        }
    });
    HdTexturePreloadStats stats{};
    // EXPECT and not ASSERT: returning while render is still joinable would end the process
    // through std::terminate.
    EXPECT_GE(hd_texture_pack_preload(pack, 12 * 1024, 4, &stats), 0);
    EXPECT_EQ(stats.considered, 24u);
    // The render thread uses the pack until it ends, so the join has to come before the destroy.
    render.join();
    hd_texture_pack_destroy(pack);
    if (kept.handle) {
        EXPECT_EQ(kept.width, 16u) << "a handle outlives the pack";
    }
    hd_texture_pixels_release(&kept);
}

// HD movie lookups while the six decoders fill and recycle the ring, then a
// shutdown that joins them.
TEST(HdTextureThreads, MovieDecodersWithoutRaces) {
    TempDir dir;
    Bytes index{'F', 'M', 'V', 'H', 'D', '0', '0', '3'};
    auto u32 = [&](uint32_t v) {
        for (int i = 0; i < 4; ++i) index.push_back(static_cast<uint8_t>(v >> (8 * i)));
    };
    for (uint32_t v : {2u, 1u, 1u, 20u, 15u, 1u, 0u, 0u, 0u, 0u, ~0u, ~0u, 0u, 10u}) u32(v);
    // 40 and 80 are the grey levels painted into the picture below, and the words 0 and 5 after
    // them are the values given as delivered_lba.
    index.push_back(40);
    index.push_back(80);
    u32(0);
    u32(5);
    write_bytes(dir.path / "m" / "index.bin", index);
    for (uint32_t n = 0; n < 40; ++n) {
        char name[16];
        std::snprintf(name, sizeof name, "%06u.png", n);
        // The frame number sits in the top byte, so the forty images differ.
        write_bytes(dir.path / "m" / "frames" / name, png_filled(8, 8, n << 24 | 0xFF));
    }
    write_file(dir.path / "liste.txt", "m\n");
    setenv("PSX_FMV_HD_DIR", dir.path.c_str(), 1);
    std::vector<uint32_t> picture(32 * 32);
    FmvHdTimeline tl{};
    for (int i = 0; i < 400; ++i) {
        // The source changes every 100 passes, 0, 1, 0, 1, and the serial rises with each change.
        const uint32_t src = (i / 100) & 1, v = src ? 80 : 40;
        std::fill(picture.begin(), picture.end(), v | v << 8 | v << 16);
        tl.delivered_lba = src ? 5 : 0;
        // Time restarts with each source and moves by 112,896 per pass. The product reaches about
        // 3.35 billion, too much for a 32-bit int, hence the 64-bit type.
        tl.guest_cycle = uint64_t(i % 100) * 33868800 / 300;
        tl.decode_serial = uint32_t(i / 100);
        FmvHdFrame out{};
        // A miss is fine while the frames are still being decoded, so only a match is checked.
        if (gpu_fmv_hd_lookup(picture.data(), 32, 32, 0, &tl, &out) == 1) { EXPECT_EQ(out.width, 8u); }
    }
    // The last match's frames arrive (liveness bound only).
    FmvHdFrame out{};
    // The loop repeats the final query, grey 80 with serial 3. A steady clock keeps the limit free
    // from changes to the system time.
    const auto limit = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    while (gpu_fmv_hd_lookup(picture.data(), 32, 32, 0, &tl, &out) != 1 && std::chrono::steady_clock::now() < limit)
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    EXPECT_EQ(out.width, 8u);
    // The decoders are joined before dir goes out of scope and deletes the frames that they read.
    gpu_fmv_hd_shutdown();
    unsetenv("PSX_FMV_HD_DIR");
}

}  // namespace
