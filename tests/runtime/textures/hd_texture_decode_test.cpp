// The numeric-PNG decode cache: on-demand requests and the worker, the byte
// budget and its eviction, shared handles and the preload.
#include <gtest/gtest.h>

#include <chrono>
#include <thread>

#include "runtime/textures/hd_texture_pack.h"
#include "runtime/textures/texture_image_fixture.h"
#include "runtime/textures/texture_pack_fixture.h"

using namespace texture_fixture;

namespace {

// Owns the folder and the pack opened on it. The destructor body destroys the pack before the
// members, and so the folder, go away.
struct DecodePack {
    TempDir dir;
    HdTexturePack* pack = nullptr;
    // Images 1-0.png ... n-0.png of (8 + i) x 8 pixels, each of one colour,
    // plus "bad" files that are not images.
    explicit DecodePack(uint32_t images, uint32_t bad = 0) {
        // Each image has its own size, so byte totals tell them apart: 9 x 8 pixels take 288
        // bytes, 10 x 8 take 320 and 11 x 8 take 352.
        for (uint32_t i = 1; i <= images; ++i)
            write_bytes(dir.path / (std::to_string(i) + "-0.png"), png_filled(8 + i, 8, 0x11223300u + i));
        // The name is read as hexadecimal, so b0-0.png becomes key 0xB0 and does not clash with
        // the images' keys.
        for (uint32_t i = 0; i < bad; ++i) write_file(dir.path / ("b" + std::to_string(i) + "-0.png"), "not a png");
        char error[128];
        EXPECT_EQ(hd_texture_pack_create(dir.path.c_str(), &pack, error, sizeof error), 1) << error;
    }
    ~DecodePack() { hd_texture_pack_destroy(pack); }
    static uint64_t bytes_of(uint32_t i) { return uint64_t{8 + i} * 8 * 4; }
    // Requests until the worker has finished with the key (liveness bound only).
    int settle(uint32_t key) {
        // If the worker does not finish in time, settle returns 0, which matches neither result
        // the tests expect, so they fail instead of hanging.
        const auto limit = std::chrono::steady_clock::now() + std::chrono::seconds(60);
        int r = 0;
        while ((r = hd_texture_pack_request_decode(pack, key, 0)) == 0 && std::chrono::steady_clock::now() < limit)
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        return r;
    }
};

TEST(HdTextureDecode, OnDemandAndHandles) {
    DecodePack p(2);
    EXPECT_EQ(hd_texture_pack_request_decode(p.pack, 1, 0), 0);
    EXPECT_TRUE(p.pack->decode.worker_started);
    HdTexturePixels px{};
    EXPECT_EQ(p.settle(1), 1);
    ASSERT_EQ(hd_texture_pack_acquire_decoded(p.pack, 1, 0, &px), 1);
    EXPECT_EQ(px.width, 9u);
    EXPECT_EQ(px.height, 8u);
    // 9 pixels of 4 bytes. The fill colour of image 1 is 0x11223301, so its first byte is 0x11 and
    // its fourth 0x01.
    EXPECT_EQ(px.pitch, 36u);
    EXPECT_EQ(px.pixels[0], 0x11) << "R G B A order";
    EXPECT_EQ(px.pixels[3], 0x01);

    EXPECT_EQ(hd_texture_pack_request_decode(p.pack, 9, 0), -1) << "no entry";
    EXPECT_EQ(hd_texture_pack_request_decode(nullptr, 1, 0), -1);
    HdTexturePixels none{};
    // Image 2 has an entry but was not requested, so this is 0, "not yet", and not the -1 of a
    // failure.
    EXPECT_EQ(hd_texture_pack_acquire_decoded(p.pack, 2, 0, &none), 0) << "not requested";
    EXPECT_EQ(hd_texture_pack_acquire_decoded(p.pack, 2, 0, nullptr), -1);

    // The handle outlives the pack.
    hd_texture_pack_destroy(p.pack);
    // Cleared so that the destructor of DecodePack does not destroy the same pack again.
    p.pack = nullptr;
    // Byte 33 is the second channel of pixel 8, the last one in the first row.
    EXPECT_EQ(px.pixels[4 * 8 + 1], 0x22);
    hd_texture_pixels_release(&px);
    EXPECT_EQ(px.handle, nullptr);
    hd_texture_pixels_release(nullptr);
}

TEST(HdTextureDecode, BudgetEvictionAndFailures) {
    DecodePack p(3, 1);
    // 320 bytes hold image 1 (288) or image 2 (320) but not both, while image 3 (352) does not fit
    // even alone.
    hd_texture_pack_set_decode_budget(p.pack, DecodePack::bytes_of(2));  // room for one image
    EXPECT_EQ(p.settle(1), 1);
    EXPECT_EQ(p.settle(2), 1);
    HdTexturePixels px{};
    EXPECT_EQ(hd_texture_pack_acquire_decoded(p.pack, 1, 0, &px), 0) << "the older image was evicted";
    EXPECT_EQ(hd_texture_pack_acquire_decoded(p.pack, 2, 0, &px), 1);
    hd_texture_pixels_release(&px);
    // Bringing image 1 back evicts image 2 in turn, which leaves 288 bytes in use and image 2 out
    // of the cache for the last check of this test.
    EXPECT_EQ(p.settle(1), 1) << "decoded again on request";
    EXPECT_EQ(p.pack->decode.bytes_in_use, DecodePack::bytes_of(1));

    EXPECT_EQ(p.settle(3), -1) << "larger than the budget";
    // The item key holds the first number of the file name in its upper 32 bits; the second number
    // is 0 here. The refused image keeps a record, so acquiring it gives -1 rather than 0.
    EXPECT_EQ(p.pack->decode.items.at(uint64_t{3} << 32).state, 3u);
    EXPECT_EQ(hd_texture_pack_acquire_decoded(p.pack, 3, 0, &px), -1);
    EXPECT_EQ(p.settle(0xB0), -1) << "not an image";

    hd_texture_pack_set_decode_budget(p.pack, 0);
    EXPECT_EQ(p.pack->decode.bytes_in_use, 0u) << "evicted to fit";
    EXPECT_EQ(hd_texture_pack_request_decode(p.pack, 2, 0), -1) << "budget 0 for an image not in the cache";
}

TEST(HdTextureDecode, FullQueueQueuesNothing) {
    DecodePack p(1);
    {
        // 32 waiting keys and a worker that is not running: nothing drains.
        std::lock_guard<std::mutex> lock(p.pack->decode.lock);
        for (uint64_t k = 0; k < 32; ++k) p.pack->decode.queue.push_back(k);
        // With the flag already set, the request does not start a thread that would drain the
        // queue.
        p.pack->decode.worker_started = true;
    }
    EXPECT_EQ(hd_texture_pack_request_decode(p.pack, 1, 0), 0);
    EXPECT_EQ(p.pack->decode.queue.size(), 32u);
    EXPECT_TRUE(p.pack->decode.items.empty());
}

TEST(HdTextureDecode, Preload) {
    DecodePack p(3, 1);
    HdTexturePreloadStats s{};
    // Even with a cap of 0 the files are examined: the three readable images count as over the
    // cap, and the bad one as failed.
    EXPECT_EQ(hd_texture_pack_preload(p.pack, 0, 2, &s), 0);
    EXPECT_EQ(s.considered, 4u);
    EXPECT_EQ(s.resident, 0u);
    EXPECT_EQ(s.over_cap, 3u) << "every readable image";
    EXPECT_EQ(s.failed, 1u);

    // Any two of the three images fit this cap, never all three.
    const uint64_t cap = DecodePack::bytes_of(2) + DecodePack::bytes_of(3);
    // The cap is 320 + 352 = 672 bytes, enough for the two largest images, while all three need
    // 960.
    EXPECT_EQ(hd_texture_pack_preload(p.pack, cap, 2, &s), 0);
    EXPECT_EQ(s.resident, 2u);
    EXPECT_EQ(s.over_cap, 1u);
    EXPECT_LE(s.bytes, cap);
    // Holding the shared pointers keeps the old images alive, so a newly decoded image cannot
    // reuse an address and pass the comparison below by chance.
    std::vector<std::pair<uint64_t, std::shared_ptr<DecodedImage>>> before;
    for (const auto& [key, item] : p.pack->decode.items) before.emplace_back(key, item.image);
    ASSERT_EQ(before.size(), 2u);

    // All three images fit this time, yet the result is still 0 because the bad file fails again.
    EXPECT_EQ(hd_texture_pack_preload(p.pack, 1 << 20, 4, &s), 0);
    EXPECT_EQ(s.resident, 3u);
    EXPECT_EQ(s.failed, 1u);
    EXPECT_EQ(s.bytes, DecodePack::bytes_of(1) + DecodePack::bytes_of(2) + DecodePack::bytes_of(3));
    for (const auto& [key, image] : before)
        EXPECT_EQ(p.pack->decode.items.at(key).image, image) << "only missing entries decoded";
    EXPECT_EQ(p.pack->decode.bytes_in_use, 0u) << "preloaded images are outside the budget";

    // The 960 bytes already preloaded exceed this cap, so the call is refused and the images stay
    // resident.
    EXPECT_EQ(hd_texture_pack_preload(p.pack, 10, 1, &s), -1) << "cap below what is preloaded";
    EXPECT_EQ(s.resident, 3u);
    hd_texture_pack_set_decode_budget(p.pack, 0);
    EXPECT_EQ(hd_texture_pack_request_decode(p.pack, 3, 0), 1) << "preloaded images stay";
    EXPECT_EQ(hd_texture_pack_preload(nullptr, 10, 1, &s), -1);
}

}  // namespace
