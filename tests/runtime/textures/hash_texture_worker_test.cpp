// Hash-named packs: the decode cache, its worker, the preload and its pool.
#include <gtest/gtest.h>

#include <chrono>
#include <mutex>
#include <set>
#include <stdexcept>
#include <thread>

#include "runtime/textures/hash_texture_internal.h"
#include "runtime/textures/texture_image_fixture.h"
#include "runtime/textures/texture_pack_fixture.h"
#include "runtime/textures/texture_preload.h"

using namespace texture_fixture;

namespace {

constexpr uint64_t kMiB = 1048576;

HashTextureKey c16_key(uint64_t hash) {
    HashTextureKey k{};
    k.texture_hash = hash;
    k.width = k.height = k.region_width = k.region_height = 16;
    k.mode = 2;
    return k;
}

// Gives each test its own folder. Since the fixture is itself called Worker, the tests have to
// write hash_texture::Worker for the real one. Files must be added before open_pack, which builds
// the entries.
struct Worker : testing::Test {
    TempDir dir;

    // Writes replacement `hash` with the given file contents and extension.
    void add(uint64_t hash, const Bytes& bytes, const char* ext = ".png") {
        write_bytes(dir.path / "replacements" / (name_of(c16_key(hash)) + ext), bytes);
    }
    // Returns the one-based handle the pack functions take, or 0 if no entry has this hash.
    static uint64_t entry_of(HashTexturePack* pack, uint64_t hash) {
        for (size_t i = 0; i < pack->entries.size(); ++i) {
            if (pack->entries[i].key.texture_hash == hash) return i + 1;
        }
        return 0;
    }
    // Asks until the worker has settled the request.
    static int settle(HashTexturePack* pack, uint64_t entry) {
        // 0 means not settled, 1 decoded and -1 failed. A full queue also answers 0 without taking
        // the request, so asking again, not just waiting, is what gets it in.
        int r = 0;
        while ((r = hash_texture_pack_request_decode(pack, entry)) == 0) {
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
        return r;
    }
};

TEST_F(Worker, RequestsAreAnsweredAtOnceAndDecodedInTheBackground) {
    add(1, png_filled(4, 4, 0x10203040));
    // Only the first four bytes of the PNG signature: the file gets an entry by its name but
    // cannot be decoded.
    add(2, Bytes{0x89, 'P', 'N', 'G'});
    add(3, png_filled(4, 4, 0));
    // The second file for hash 3 shares the entry of the first, so four files give three entries.
    add(3, webp_image(4, 4, 0), ".webp");
    PackHandle pack(open_pack(dir.path));
    ASSERT_EQ(pack->entries.size(), 3u);
    const uint64_t good = entry_of(pack.pack, 1), bad = entry_of(pack.pack, 2), twice = entry_of(pack.pack, 3);
    // Handles are one-based and there are three entries, so 0 and 4 are the nearest values outside
    // the range on either side.
    EXPECT_EQ(hash_texture_pack_request_decode(pack.pack, 0), -1);
    EXPECT_EQ(hash_texture_pack_request_decode(pack.pack, 4), -1);
    EXPECT_EQ(hash_texture_pack_request_decode(pack.pack, twice), -1) << "ambiguous";
    EXPECT_EQ(hash_texture_pack_request_decode(nullptr, good), -1);

    HashTexturePixels px{};
    // Acquiring does not start a decode; it only reports what a request has already produced.
    EXPECT_EQ(hash_texture_pack_acquire_decoded(pack.pack, good, &px), 0) << "no record yet";
    EXPECT_EQ(hash_texture_pack_request_decode(pack.pack, good), 0);
    EXPECT_EQ(settle(pack.pack, good), 1);
    ASSERT_EQ(hash_texture_pack_acquire_decoded(pack.pack, good, &px), 1);
    EXPECT_EQ(px.width, 4u);
    EXPECT_EQ(px.height, 4u);
    EXPECT_EQ(px.stride, 16u);
    EXPECT_EQ(px.pixels[0], 0x10);
    // Byte 63 is the last of 4 * 4 * 4 and holds the lowest byte of the fill colour, as the colour
    // is stored from its highest byte down.
    EXPECT_EQ(px.pixels[63], 0x40);
    hash_texture_pixels_release(&px);
    EXPECT_EQ(px.pixels, nullptr);
    EXPECT_EQ(px.holder, nullptr);

    EXPECT_EQ(hash_texture_pack_request_decode(pack.pack, bad), 0);
    EXPECT_EQ(settle(pack.pack, bad), -1) << "a failure stays";
    EXPECT_EQ(hash_texture_pack_acquire_decoded(pack.pack, bad, &px), -1);
    EXPECT_EQ(hash_texture_pack_acquire_decoded(pack.pack, good, nullptr), -1);
    const HashTexturePackInfo info = pack.info();
    // The failed decode is not counted and takes no bytes: 64 is the one good image.
    EXPECT_EQ(info.decode_count, 1u);
    EXPECT_EQ(info.cached_bytes, 64u);
}

TEST_F(Worker, TheByteBudgetEvictsLeastRecentlyUsedImagesWhoseBorrowedPixelsStayReadable) {
    for (uint64_t h = 1; h <= 4; ++h) add(h, png_filled(8, 8, uint32_t(h) * 0x01010101u));
    // Images 1 to 4 take 8 * 8 * 4 = 256 bytes each. This one takes 288, which matters for the
    // last budget below.
    add(5, png_filled(8, 9, 0xFFFFFFFF));
    PackHandle pack(open_pack(dir.path));
    hash_texture_pack_set_decode_budget(pack.pack, 3 * 256);
    uint64_t e[6];
    for (uint64_t h = 1; h <= 5; ++h) e[h] = entry_of(pack.pack, h);
    // Settling one image before requesting the next fixes the order of use as 1, 2, 3.
    for (uint64_t h = 1; h <= 3; ++h) {
        hash_texture_pack_request_decode(pack.pack, e[h]);
        ASSERT_EQ(settle(pack.pack, e[h]), 1);
    }
    HashTexturePixels first{};
    // Acquiring renews the last use, so the order becomes 2, 3, 1 and the fourth image pushes out
    // entry 2 rather than entry 1.
    ASSERT_EQ(hash_texture_pack_acquire_decoded(pack.pack, e[1], &first), 1) << "entry 1 is now the newest";
    hash_texture_pack_request_decode(pack.pack, e[4]);
    ASSERT_EQ(settle(pack.pack, e[4]), 1);
    HashTexturePixels px{};
    EXPECT_EQ(hash_texture_pack_acquire_decoded(pack.pack, e[2], &px), 0) << "entry 2 was the least recently used";
    EXPECT_EQ(hash_texture_pack_acquire_decoded(pack.pack, e[3], &px), 1);
    hash_texture_pixels_release(&px);
    EXPECT_EQ(pack.info().eviction_count, 1u);
    EXPECT_EQ(pack.info().cached_bytes, 3u * 256);

    // Lowering the budget evicts within the call. The three images left bring the count from 1 to
    // 4, and the one still borrowed through first no longer counts as cached.
    hash_texture_pack_set_decode_budget(pack.pack, 0);
    EXPECT_EQ(pack.info().cached_bytes, 0u);
    EXPECT_EQ(pack.info().eviction_count, 4u);
    EXPECT_EQ(first.pixels[5], 1) << "pixels borrowed before the eviction";
    hash_texture_pixels_release(&first);
    EXPECT_EQ(hash_texture_pack_request_decode(pack.pack, e[2]), -1) << "budget 0 decodes nothing new";

    hash_texture_pack_set_decode_budget(pack.pack, 256);
    hash_texture_pack_request_decode(pack.pack, e[5]);
    EXPECT_EQ(settle(pack.pack, e[5]), -1) << "above the budget";
}

TEST_F(Worker, AdmissionStopsAt32WaitingRequestsAnd512UnpinnedRecords) {
    add(1, png_filled(2, 2, 0x01020304));
    PackHandle pack(open_pack(dir.path));
    hash_texture::Worker& w = pack->worker;
    const uint64_t e1 = entry_of(pack.pack, 1);
    {
        std::lock_guard<std::mutex> lock(w.mutex);
        // Keys 100 to 131 are 32 placeholders. No worker thread has been started, so nothing takes
        // them off the queue.
        for (uint64_t k = 100; k < 132; ++k) w.decode_queue.push_back(k);
    }
    EXPECT_EQ(hash_texture_pack_request_decode(pack.pack, e1), 0);
    // A refused request still answers 0 but leaves no record and starts no thread, so the caller
    // can simply ask again later.
    EXPECT_EQ(w.decode_map.count(e1), 0u) << "the 33rd request is not queued";
    EXPECT_FALSE(w.thread.joinable());
    {
        std::lock_guard<std::mutex> lock(w.mutex);
        // The placeholders must go before the next request starts the worker, as they belong to no
        // entry.
        w.decode_queue.clear();
        for (uint64_t k = 1000; k < 1512; ++k) {
            hash_texture::Decode d;
            d.state = k % 2 ? hash_texture::Decode::kFailed : hash_texture::Decode::kReady;
            // The stamps run from 1010 to 1521, except for key 1300, whose stamp of 1 makes it the
            // oldest record that may be dropped.
            d.last_use = k == 1300 ? 1 : 10 + k;
            w.decode_map.emplace(k, d);
        }
        w.decode_map[1001].state = hash_texture::Decode::kDecoding;
        // Older still than key 1300, so this record would be the one dropped if the choice went by
        // last use alone and ignored the state.
        w.decode_map[1001].last_use = 0;
        // The clock is set past every stamp given above, so the new record counts as the most
        // recently used.
        w.use_clock = 5000;
    }
    EXPECT_EQ(hash_texture_pack_request_decode(pack.pack, e1), 0);
    EXPECT_EQ(settle(pack.pack, e1), 1);
    // The worker thread is running by now, so the map is read under its lock.
    std::lock_guard<std::mutex> lock(w.mutex);
    EXPECT_EQ(w.decode_map.count(1300), 0u) << "least recently used ready or failed record";
    EXPECT_EQ(w.decode_map.count(1001), 1u) << "a record being decoded stays";
    EXPECT_EQ(w.decode_map.size(), 512u);
    // Dropping a record to admit another leaves the eviction count alone.
    EXPECT_EQ(w.eviction_count, 0u);
}

TEST_F(Worker, PreloadPinsWithinItsBudget) {
    PackHandle empty(open_pack(dir.path));
    HashTexturePreloadStats stats{};
    // With no candidates the preload reports 1 even at a cap of 0. Below, 0 means that some
    // candidates did not become resident, and -1 that the call was refused.
    EXPECT_EQ(hash_texture_pack_preload(empty.pack, 0, 4, &stats), 1);
    EXPECT_EQ(stats.candidates, 0u);
    EXPECT_EQ(hash_texture_pack_preload(nullptr, 0, 4, &stats), -1);

    // 4096 * 4096 * 4 bytes is exactly 64 MiB, so either of the first two images fills the budget
    // and the other is over it.
    add(1, png_filled(4096, 4096, 0x11111111));
    add(2, png_filled(4096, 4096, 0x22222222));
    add(3, png_filled(2, 2, 0x33333333));
    add(3, jpeg_image(2, 2, 0x333333), ".jpg");
    add(4, Bytes{0xFF, 0xD8});
    PackHandle pack(open_pack(dir.path));
    EXPECT_EQ(hash_texture_pack_preload(pack.pack, 64 * kMiB, 0, &stats), 0);
    // Hash 3 has two files and is ambiguous, so the candidates are 1, 2 and the truncated 4.
    EXPECT_EQ(stats.candidates, 3u);
    EXPECT_EQ(stats.resident, 1u);
    EXPECT_EQ(stats.over_budget, 1u);
    EXPECT_EQ(stats.failed, 1u);
    EXPECT_EQ(stats.worker_errors, 0u);
    EXPECT_EQ(stats.resident_bytes, 64 * kMiB);
    EXPECT_EQ(pack->worker.pinned_count, 1u);
    EXPECT_EQ(pack.info().cached_bytes, 0u) << "pinned bytes are not cached bytes";

    // Which of the two large images won is not assumed; the map holds just the pinned record, so
    // its first key is the one.
    const uint64_t pinned = pack->worker.decode_map.begin()->first;
    hash_texture_pack_set_decode_budget(pack.pack, 0);
    EXPECT_EQ(hash_texture_pack_request_decode(pack.pack, pinned), 1) << "pinned images outlive budget 0";
    // One byte less than what is already pinned, so the call is refused. The stats are still
    // filled in: one resident, and the other two candidates as failed.
    EXPECT_EQ(hash_texture_pack_preload(pack.pack, 64 * kMiB - 1, 4, &stats), -1);
    EXPECT_EQ(stats.resident, 1u);
    EXPECT_EQ(stats.failed, 2u);
    EXPECT_EQ(pack->worker.decode_map.size(), 1u) << "a refused preload changes nothing";
    EXPECT_FALSE(pack->worker.thread.joinable()) << "a preload needs no worker";
}

TEST(TexturePreloadPool, RunsEveryItemOnceOnNoMoreThreadsThanItemsAndCountsThrows) {
    for (const uint32_t threads : {0u, 1u, 3u, 64u}) {
        for (const uint64_t count : {0u, 1u, 2u, 50u}) {
            std::mutex m;
            std::multiset<uint64_t> seen;
            std::set<std::thread::id> ids;
            const uint32_t errors = psx_texpreload::run(count, threads, [&](uint64_t i) {
                {
                    // The callback runs on several threads at once, so the sets need the mutex.
                    // Items are recorded before the throw, so throwing ones are in seen as well.
                    std::lock_guard<std::mutex> lock(m);
                    seen.insert(i);
                    ids.insert(std::this_thread::get_id());
                }
                if (i % 7 == 3) throw std::runtime_error("x");
            });
            EXPECT_EQ(seen.size(), count);
            // The multiset keeps duplicates and the set drops them. Both sizes equal to count
            // means that no item ran twice and none was left out.
            EXPECT_EQ(std::set<uint64_t>(seen.begin(), seen.end()).size(), count);
            EXPECT_LE(ids.size(), std::max<uint64_t>(count, 1));
            EXPECT_LE(ids.size(), std::max(threads, 1u));
            // Items 3, 10, 17 and so on throw. For 50 items that is (50 - 4) / 7 + 1 = 7, the last
            // being 45. The condition keeps the unsigned subtraction from wrapping for small
            // counts.
            EXPECT_EQ(errors, count > 3 ? (count - 4) / 7 + 1 : 0);
        }
    }
}

TEST_F(Worker, AStoppingWorkerWritesEveryQueuedDumpAndDecodesNothing) {
    add(1, png_filled(2, 2, 0x01020304));
    PackHandle pack(open_pack(dir.path));
    hash_texture::Worker& w = pack->worker;
    const uint64_t e1 = entry_of(pack.pack, 1);
    auto image = std::make_shared<hash_texture::Image>();
    image->width = image->height = 1;
    image->rgba = {1, 2, 3, 4};
    {
        // The lock is held until the worker has been started, so the thread first sees the queues
        // complete and stopping already set.
        std::lock_guard<std::mutex> lock(w.mutex);
        for (int i = 0; i < 3; ++i) {
            w.dump_queue.push_back(hash_texture::Dump{dir.path / "dumps" / ("d" + std::to_string(i) + ".png"), image});
            w.pending_dump_bytes += 4;
        }
        hash_texture::Decode d;
        // The path is that of a valid image, so a decode attempt would succeed and show up in
        // decode_count.
        d.path = pack->entries[e1 - 1].path;
        w.decode_map.emplace(e1, d);
        w.decode_queue.push_back(e1);
        w.stopping = true;
        hash_texture::start_worker(w);
    }
    // Called after the lock is released. The checks below read the worker's fields without the
    // lock, which relies on the thread having ended here.
    hash_texture::stop_worker(w);
    for (int i = 0; i < 3; ++i) EXPECT_TRUE(fs::exists(dir.path / "dumps" / ("d" + std::to_string(i) + ".png")));
    EXPECT_EQ(w.pending_dump_bytes, 0u);
    // The state was left at its default when the record was made, so this shows that the worker
    // did not touch it.
    EXPECT_EQ(w.decode_map.at(e1).state, hash_texture::Decode::kQueued);
    EXPECT_EQ(w.decode_count, 0u);
}

}  // namespace
