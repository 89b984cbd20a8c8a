// Numeric-PNG packs under ThreadSanitizer: requests, acquisitions and budget
// changes on the render thread beside the pack's worker and a preload.
#include <gtest/gtest.h>

#include <thread>

#include "runtime/textures/hd_texture_pack.h"
#include "runtime/textures/texture_image_fixture.h"
#include "runtime/textures/texture_pack_fixture.h"

using namespace texture_fixture;

namespace {

TEST(HdTextureThreads, RequestsPreloadAndWorkerWithoutRaces) {
    TempDir dir;
    for (uint32_t k = 1; k <= 24; ++k) write_bytes(dir.path / (std::to_string(k) + "-0.png"), png_filled(16, 16, k));
    HdTexturePack* pack = nullptr;
    char error[128];
    ASSERT_EQ(hd_texture_pack_create(dir.path.c_str(), &pack, error, sizeof error), 1) << error;
    hd_texture_pack_set_decode_budget(pack, 8 * 1024);
    HdTexturePixels kept{};
    std::thread render([&] {
        for (int round = 0; round < 200; ++round) {
            for (uint32_t k = 1; k <= 24; ++k) {
                if (hd_texture_pack_request_decode(pack, k, 0) != 1) continue;
                HdTexturePixels px{};
                if (hd_texture_pack_acquire_decoded(pack, k, 0, &px) == 1) {
                    volatile uint8_t first = px.pixels[0];
                    (void)first;
                    if (!kept.handle) {
                        kept = px;
                        continue;
                    }
                }
                hd_texture_pixels_release(&px);
            }
            if (round == 100) hd_texture_pack_set_decode_budget(pack, 4 * 1024);
        }
    });
    HdTexturePreloadStats stats{};
    EXPECT_GE(hd_texture_pack_preload(pack, 12 * 1024, 4, &stats), 0);
    EXPECT_EQ(stats.considered, 24u);
    render.join();
    hd_texture_pack_destroy(pack);
    if (kept.handle) {
        EXPECT_EQ(kept.width, 16u) << "a handle outlives the pack";
    }
    hd_texture_pixels_release(&kept);
}

}  // namespace
