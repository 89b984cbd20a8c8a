// Hash-named packs under ThreadSanitizer: the render path's requests and
// acquisitions, a preload and dump recording run beside the pack's worker.
#include <gtest/gtest.h>

#include <thread>

#include "runtime/textures/hash_texture_internal.h"
#include "runtime/textures/texture_image_fixture.h"
#include "runtime/textures/texture_pack_fixture.h"

using namespace texture_fixture;

namespace {

// Three threads use one pack while its worker decodes and writes. Most of the value lies in the
// sanitizer's report; the expectations mainly check that no call was refused.
TEST(HashTextureThreads, RequestsPreloadAndDumpsShareTheWorkerWithoutRaces) {
    TempDir dir;
    for (uint64_t h = 1; h <= 24; ++h) {
        HashTextureKey k{};
        k.texture_hash = h;
        k.width = k.height = k.region_width = k.region_height = 16;
        k.mode = 2;
        write_bytes(dir.path / "replacements" / (name_of(k) + ".png"), png_filled(16, 16, uint32_t(h)));
    }
    PackHandle pack(open_pack(dir.path));
    ASSERT_EQ(pack->entries.size(), 24u);
    // A 16x16 image takes 1024 bytes at four bytes a pixel, so about 8 of the 24 fit and decoded
    // images have to be evicted while others are requested.
    hash_texture_pack_set_decode_budget(pack.pack, 8 * 1024);
    // Set before the threads start, so this write can't itself race.
    pack->config.DumpC16Textures = true;
    Vram vram;

    std::thread render([&] {
        for (int round = 0; round < 200; ++round) {
            for (uint64_t e = 1; e <= 24; ++e) {
                if (hash_texture_pack_request_decode(pack.pack, e) != 1) continue;
                HashTexturePixels px{};
                if (hash_texture_pack_acquire_decoded(pack.pack, e, &px) == 1) {
                    // The volatile read forces a real access to pixel memory, which would expose
                    // an eviction that frees it too early.
                    volatile uint8_t first = px.pixels[0];
                    (void)first;
                }
                hash_texture_pixels_release(&px);
            }
        }
    });
    std::thread preload([&] {
        HashTexturePreloadStats stats{};
        hash_texture_pack_preload(pack.pack, 12 * 1024, 3, &stats);
    });
    for (uint32_t i = 0; i < 16; ++i) {
        vram.upload(i * 16, 0, 16, 16, uint16_t(i));
        hash_texture_pack_track_upload(pack.pack, i * 16, 0, 16, 16, vram.data(), vram.words.size());
        // Each draw samples just its own 16 columns, giving 16 separate dumps.
        const HdTextureDrawQuery q{0, 0, 2, uint8_t(i * 16), uint8_t(i * 16 + 15), 0, 15, 0, 0,
                                   vram.data(), vram.words.size()};
        EXPECT_EQ(hash_texture_pack_dump_draw(pack.pack, &q, 0, nullptr, 0), 1);
        if (i % 4 == 3) {
            EXPECT_EQ(hash_texture_pack_checkpoint_dumps(pack.pack, nullptr, 0), 1);
        }
    }
    render.join();
    preload.join();
    // Flushed after both joins, so the count below is final.
    EXPECT_EQ(hash_texture_pack_flush_dumps(pack.pack, nullptr, 0), 1);
    EXPECT_EQ(pack.info().dumps_queued, 16u);
}

}  // namespace
