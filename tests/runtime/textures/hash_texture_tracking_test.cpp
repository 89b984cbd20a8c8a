// Hash-named packs: upload tracking through writes, copies, resets and
// reloads.
#include <gtest/gtest.h>

#include "runtime/textures/hash_texture_internal.h"
#include "runtime/textures/texture_pack_fixture.h"

using namespace texture_fixture;
using hash_texture::Rect;

namespace {

// Shared by the tests below: a pack on an empty folder plus a VRAM image to feed it. The folder is
// declared before the pack because the pack opens it, and members are destroyed in reverse order,
// so the pack closes before the folder goes.
struct Tracking : testing::Test {
    TempDir dir;
    PackHandle pack{open_pack(dir.path)};
    Vram vram;

    int track(uint32_t x, uint32_t y, uint32_t w, uint32_t h, uint16_t seed = 1) {
        // Only the part inside VRAM is written, while the tracker gets the raw rectangle. For x
        // 1000 and width 64 that is 24 columns, and the tracker has to notice the wrap by itself.
        vram.upload(x & 1023, y & 511, std::min(w, 1024 - (x & 1023)), std::min(h, 512 - (y & 511)), seed);
        return hash_texture_pack_track_upload(pack.pack, x, y, w, h, vram.data(), vram.words.size());
    }
    // Flattens each tracked upload to x, y, width, height and split count so that whole lists can
    // be compared, order included.
    std::vector<std::array<uint32_t, 5>> uploads() const {
        std::vector<std::array<uint32_t, 5>> out;
        for (const auto& u : pack->uploads) {
            out.push_back({u.rect.x, u.rect.y, u.rect.width, u.rect.height, static_cast<uint32_t>(u.splits)});
        }
        return out;
    }
    using Records = std::vector<std::array<uint32_t, 5>>;
};

TEST_F(Tracking, AWrappingUploadInvalidatesBothSidesAndIsNotTracked) {
    ASSERT_EQ(track(0, 0, 16, 16), 1);
    ASSERT_EQ(track(1000, 100, 16, 16), 1);
    // Columns 1000 to 1063 wrap round to 0 to 39, which hits the upload at the origin. The one at
    // y 100 lies below the 16 written rows and stays.
    EXPECT_EQ(track(1000, 0, 64, 16), 0);
    EXPECT_EQ(uploads(), (Records{{1000, 100, 16, 16, 0}}));
    EXPECT_EQ(pack->sources.size(), 1u);
    EXPECT_EQ(pack->snapshot_bytes, 16u * 16 * 2);
}

TEST_F(Tracking, WritesDropOrSplitUploads) {
    ASSERT_EQ(track(100, 100, 32, 32), 1);
    hash_texture_pack_invalidate(pack.pack, 110, 110, 4, 4);
    EXPECT_TRUE(uploads().empty()) << "no splits allowed by default";
    EXPECT_EQ(pack->snapshot_bytes, 0u);
    EXPECT_TRUE(pack->sources.empty());

    pack->config.MaxVRAMWriteSplits = 1;
    ASSERT_EQ(track(100, 100, 32, 32), 1);
    const uint64_t hash = pack->uploads[0].source->texture_hash;
    hash_texture_pack_invalidate(pack.pack, 110, 110, 4, 4);
    // The write covers 110 to 113 both ways inside 100 to 131. Above and below it remain
    // full-width strips of 10 and 18 rows; left and right remain pieces 10 and 18 wide and 4 high.
    EXPECT_EQ(uploads(), (Records{{100, 100, 32, 10, 1}, {100, 114, 32, 18, 1}, {100, 110, 10, 4, 1},
                                  {114, 110, 18, 4, 1}}));
    EXPECT_EQ(pack->uploads[3].source->texture_hash, hash) << "fragments keep their source";
    // This hits the top strip, which has already used its one permitted split, so it is dropped
    // rather than cut again.
    hash_texture_pack_invalidate(pack.pack, 100, 100, 1, 1);
    EXPECT_EQ(uploads(), (Records{{100, 114, 32, 18, 1}, {100, 110, 10, 4, 1}, {114, 110, 18, 4, 1}}));
    hash_texture_pack_invalidate(pack.pack, 90, 90, 64, 64);
    EXPECT_TRUE(uploads().empty());
    // Fragments share one source, so its bytes are given back only when the last fragment goes.
    EXPECT_EQ(pack->snapshot_bytes, 0u);
}

TEST_F(Tracking, NeighbouringUploadsCoalesceUntilSampled) {
    pack->config.MaxVRAMWriteCoalesceWidth = 16;
    pack->config.MaxVRAMWriteCoalesceHeight = 8;
    ASSERT_EQ(track(0, 0, 16, 8), 1);
    ASSERT_EQ(track(16, 0, 16, 8), 1);
    // The first two join side by side into 32x8, then this one joins underneath. Its width of 32
    // doesn't matter, because a join downwards is limited by the height of 8.
    ASSERT_EQ(track(0, 8, 32, 8), 1);
    EXPECT_EQ(uploads(), (Records{{0, 0, 32, 16, 0}}));
    EXPECT_EQ(pack->uploads[0].source->texture_hash, vram.rect_hash(0, 0, 32, 16));
    EXPECT_EQ(pack->sources.size(), 1u);
    EXPECT_EQ(pack->snapshot_bytes, 32u * 16 * 2);
    ASSERT_EQ(track(32, 0, 17, 16), 1);
    EXPECT_EQ(uploads().size(), 2u) << "wider than the coalescing width";

    // A draw that samples the last upload keeps the next one apart.
    HdTextureDrawQuery q{0, 0, 2, 32, 40, 0, 3, 0, 0, vram.data(), vram.words.size()};
    size_t count = 0;
    // Called for its side effect of marking the upload as sampled; the match result isn't looked
    // at. The next upload touches column 49 and is only 8 wide, so without this draw it would
    // join.
    hash_texture_pack_match_parts(pack.pack, &q, 0, nullptr, 0, &count);
    ASSERT_EQ(track(49, 0, 8, 16), 1);
    EXPECT_EQ(uploads(), (Records{{0, 0, 32, 16, 0}, {32, 0, 17, 16, 0}, {49, 0, 8, 16, 0}}));
}

TEST_F(Tracking, SnapshotBudget) {
    pack->snapshot_budget = 1024;
    // 32 x 32 words take 2048 bytes, more than the whole budget, so evicting others can't help.
    // The 16x16 uploads below take 512 each, and two fit.
    EXPECT_EQ(track(0, 0, 32, 32), 0);
    EXPECT_EQ(pack->dump_error, "upload snapshot exceeds bounded authoring budget");
    EXPECT_TRUE(uploads().empty());
    ASSERT_EQ(track(0, 0, 16, 16), 1);
    ASSERT_EQ(track(100, 0, 16, 16), 1);
    ASSERT_EQ(track(200, 0, 16, 16), 1);
    EXPECT_EQ(uploads(), (Records{{100, 0, 16, 16, 0}, {200, 0, 16, 16, 0}})) << "the oldest goes first";
    EXPECT_EQ(pack->snapshot_bytes, 1024u);
}

TEST_F(Tracking, CopiesInvalidateOrBecomeNewUploads) {
    ASSERT_EQ(track(100, 100, 32, 32), 1);
    const uint64_t old_hash = pack->uploads[0].source->texture_hash;
    auto copy = [&](uint32_t sx, uint32_t sy, uint32_t dx, uint32_t dy, uint32_t w, uint32_t h) {
        // The copy is announced before the words move and finished after, since the new hash must
        // be taken from the VRAM contents after the copy. The end call also runs after a refused
        // start and then returns 0.
        const int begun = hash_texture_pack_begin_copy(pack.pack, sx, sy, dx, dy, w, h, vram.data(), vram.words.size());
        for (uint32_t j = 0; begun && j < h; ++j) {
            for (uint32_t i = 0; i < w; ++i) vram.at(dx + i, dy + j) = vram.at(sx + i, sy + j);
        }
        return std::make_pair(begun, hash_texture_pack_end_copy(pack.pack, vram.data(), vram.words.size()));
    };
    EXPECT_EQ(copy(0, 0, 500, 300, 4, 4), std::make_pair(1, 1)) << "a copy onto nothing tracked";
    EXPECT_EQ(uploads().size(), 1u);

    pack->config.ConvertCopiesToWrites = true;
    // The 4x4 destination lies inside the tracked upload. That upload survives whole, hashed again
    // with the new words in it.
    EXPECT_EQ(copy(0, 0, 110, 110, 4, 4), std::make_pair(1, 1));
    ASSERT_EQ(uploads(), (Records{{100, 100, 32, 32, 0}}));
    EXPECT_NE(pack->uploads[0].source->texture_hash, old_hash);
    EXPECT_EQ(pack->uploads[0].source->texture_hash, vram.rect_hash(100, 100, 32, 32));

    pack->config.ConvertCopiesToWrites = false;
    EXPECT_EQ(copy(0, 0, 110, 110, 4, 4), std::make_pair(1, 1));
    EXPECT_TRUE(uploads().empty()) << "without conversion the destination is only invalidated";

    ASSERT_EQ(track(0, 0, 16, 16), 1);
    EXPECT_EQ(copy(1000, 0, 8, 8, 64, 4), std::make_pair(0, 0)) << "out of range: only invalidation";
    EXPECT_TRUE(uploads().empty());
}

TEST_F(Tracking, RevisionRisesOnTrackingChanges) {
    auto revision = [&] { return hash_texture_pack_revision(pack.pack); };
    EXPECT_EQ(revision(), 1u);
    ASSERT_EQ(track(100, 100, 16, 16), 1);
    EXPECT_EQ(revision(), 1u) << "a new upload over nothing tracked";
    hash_texture_pack_invalidate(pack.pack, 0, 0, 8, 8);
    EXPECT_EQ(revision(), 1u) << "a write that touches nothing";
    // Columns wrap to 0 to 195 and rows to 0 to 7, above the upload at row 100. With 120 rows, as
    // in the next call, they wrap to 0 to 107 and reach it.
    hash_texture_pack_invalidate(pack.pack, 1020, 500, 200, 20);
    EXPECT_EQ(revision(), 1u) << "its wrapped parts miss the upload";
    hash_texture_pack_invalidate(pack.pack, 1020, 500, 200, 120);
    EXPECT_EQ(revision(), 2u) << "its wrapped corner covers the upload";
    EXPECT_TRUE(uploads().empty());
    ASSERT_EQ(track(100, 100, 16, 16), 1);
    hash_texture_pack_invalidate(pack.pack, 104, 104, 1, 1);
    EXPECT_EQ(revision(), 3u);
    // Starting a copy over untracked words changes nothing yet; the revision rises when the copy
    // ends. A second end finds no copy open and returns 0.
    ASSERT_EQ(hash_texture_pack_begin_copy(pack.pack, 0, 0, 600, 0, 4, 4, vram.data(), vram.words.size()), 1);
    EXPECT_EQ(revision(), 3u);
    ASSERT_EQ(hash_texture_pack_end_copy(pack.pack, vram.data(), vram.words.size()), 1);
    EXPECT_EQ(revision(), 4u);
    EXPECT_EQ(hash_texture_pack_end_copy(pack.pack, vram.data(), vram.words.size()), 0);
    hash_texture_pack_reset_tracking(pack.pack);
    EXPECT_EQ(revision(), 5u);
    hash_texture_pack_invalidate(pack.pack, 0, 0, 2048, 1);
    EXPECT_EQ(revision(), 6u) << "wider than VRAM resets";
}

TEST_F(Tracking, CopyTrackingToAReloadedPack) {
    ASSERT_EQ(track(0, 0, 16, 16), 1);
    ASSERT_EQ(track(64, 0, 16, 16), 1);
    PackHandle same(open_pack(dir.path));
    ASSERT_EQ(hash_texture_pack_copy_tracking(same.pack, pack.pack), 1);
    EXPECT_EQ(same->uploads.size(), 2u);
    EXPECT_EQ(same->sources.size(), 2u);
    EXPECT_EQ(same->snapshot_bytes, 1024u);
    // Sources are duplicated, not shared, because each one points back to the pack that owns it.
    EXPECT_EQ(same->uploads[0].source->owner, same.pack);
    EXPECT_NE(same->uploads[0].source.get(), pack->uploads[0].source.get());
    EXPECT_EQ(same->dump_history, pack->dump_history) << "same root shares what was dumped";
    EXPECT_EQ(hash_texture_pack_revision(same.pack), 2u);

    TempDir other_dir;
    PackHandle other(open_pack(other_dir.path));
    // The two snapshots need 1024 bytes together. Over budget, the copy is refused as a whole and
    // no upload is taken over.
    other->snapshot_budget = 1000;
    EXPECT_EQ(hash_texture_pack_copy_tracking(other.pack, pack.pack), 0) << "over the new pack's budget";
    EXPECT_TRUE(other->uploads.empty());
    other->snapshot_budget = 1024;
    ASSERT_EQ(hash_texture_pack_copy_tracking(other.pack, pack.pack), 1);
    EXPECT_NE(other->dump_history, pack->dump_history);
    // Copying a pack onto itself counts as success, while a null pack on the receiving side is
    // refused.
    EXPECT_EQ(hash_texture_pack_copy_tracking(other.pack, other.pack), 1);
    EXPECT_EQ(hash_texture_pack_copy_tracking(nullptr, other.pack), 0);
}

}  // namespace
