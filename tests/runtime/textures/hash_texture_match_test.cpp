// Hash-named packs: matching textured draws to replacement parts.
#include <gtest/gtest.h>

#include "runtime/textures/hash_texture_internal.h"
#include "runtime/textures/texture_pack_fixture.h"

using namespace texture_fixture;

namespace {

// Registers replacement entries directly in a pack, without image files, and checks which parts a
// draw query finds. Page entries are matched by hashing VRAM at an offset within the drawn page,
// upload entries through a tracked upload. Entry ids count up from 1 in the order of adding, and
// the tests use them to tell parts apart. Results of a search are remembered, so a test that adds
// entries after matching must clear the cache before it repeats a query.
HashTextureKey page_key(uint8_t mode, uint64_t hash, uint16_t ox, uint16_t oy, uint16_t rw, uint16_t rh,
                        uint64_t palette = 0, uint8_t pmin = 0, uint8_t pmax = 0) {
    HashTextureKey k{};
    k.texpage = 1;
    k.mode = mode;
    k.texture_hash = hash;
    k.palette_hash = palette;
    // Key widths are in VRAM words while regions are in texels: a 256-texel page is 64 words wide
    // in mode 0, 128 in mode 1 and 256 in mode 2.
    k.width = static_cast<uint16_t>(256 / hash_texture::texels_per_word(mode));
    k.height = 256;
    k.offset_x = ox;
    k.offset_y = oy;
    k.region_width = rw;
    k.region_height = rh;
    k.palette_min = pmin;
    k.palette_max = pmax;
    return k;
}

struct Matching : testing::Test {
    TempDir dir;
    PackHandle pack{open_pack(dir.path)};
    Vram vram;
    std::vector<HashTextureMatch> parts = std::vector<HashTextureMatch>(64);

    void add(const HashTextureKey& key) { hash_texture::add_entry(*pack.pack, key, "image.png"); }
    HdTextureDrawQuery query(uint16_t px, uint16_t py, uint8_t mode, uint8_t u0, uint8_t u1, uint8_t v0, uint8_t v1,
                             uint16_t cx = 0, uint16_t cy = 0) const {
        return HdTextureDrawQuery{px, py, mode, u0, u1, v0, v1, cx, cy, vram.data(), vram.words.size()};
    }
    // Returns 1 when parts were found, 0 for none, 2 when entries are ambiguous and -1 on failure
    // or an exceeded limit.
    int match(const HdTextureDrawQuery& q, size_t& count, int semi = 0) {
        return hash_texture_pack_match_parts(pack.pack, &q, semi, parts.data(), parts.size(), &count);
    }
    // A P4 upload of 16 x 32 words at (64, 0) with a palette at (0, 480).
    HdTextureDrawQuery p4_upload() {
        // Fill the words before hashing and tracking them; the key and the tracked upload match
        // only if both see the same contents.
        vram.upload(64, 0, 16, 32, 5);
        HashTextureKey k{};
        k.mode = 0;
        k.texture_hash = vram.rect_hash(64, 0, 16, 32);
        k.palette_hash = vram.palette_hash(0, 480, 16);
        k.width = 16;
        k.height = 32;
        k.region_width = 64;
        k.region_height = 32;
        k.palette_max = 15;
        add(k);
        EXPECT_EQ(hash_texture_pack_track_upload(pack.pack, 64, 0, 16, 32, vram.data(), vram.words.size()), 1);
        // The draw starts inside the region and runs past its far edges, so only part of the
        // region is visible.
        return query(64, 0, 0, 8, 100, 4, 40, 0, 480);
    }
};

void expect_part(const HashTextureMatch& m, uint64_t id, int32_t ou, int32_t ov, uint16_t rw, uint16_t rh, int32_t cu,
                 int32_t cv, uint16_t cw, uint16_t ch) {
    EXPECT_EQ(m.id, id);
    EXPECT_EQ(m.origin_u, ou);
    EXPECT_EQ(m.origin_v, ov);
    EXPECT_EQ(m.region_width, rw);
    EXPECT_EQ(m.region_height, rh);
    EXPECT_EQ(m.clip_u, cu);
    EXPECT_EQ(m.clip_v, cv);
    EXPECT_EQ(m.clip_width, cw);
    EXPECT_EQ(m.clip_height, ch);
}

TEST_F(Matching, PartsCarryOriginAndClipOfThePartlyVisibleRegion) {
    size_t count = 0;
    ASSERT_EQ(match(p4_upload(), count), 1);
    ASSERT_EQ(count, 1u);
    // The clip is the overlap of draw and region: 64 - 8 = 56 wide and 32 - 4 = 28 high.
    expect_part(parts[0], 1, 0, 0, 64, 32, 8, 4, 56, 28);
    EXPECT_STREQ(parts[0].path, "image.png");

    add(page_key(2, vram.rect_hash(528, 288, 48, 40), 16, 32, 48, 40));
    ASSERT_EQ(match(query(512, 256, 2, 0, 40, 0, 50), count), 1);
    ASSERT_EQ(count, 1u);
    // Draw bounds are inclusive. The region covers u 16 to 63 and v 32 to 71, the draw ends at 40
    // and 50, so 40 - 16 + 1 = 25 and 50 - 32 + 1 = 19 remain.
    expect_part(parts[0], 2, 16, 32, 48, 40, 16, 32, 25, 19);
    EXPECT_EQ(parts[0].key.texpage, 1);
}

TEST_F(Matching, RepeatedQueriesComeFromTheCacheUntilVramUnderThemChanges) {
    const HdTextureDrawQuery q = p4_upload();
    size_t count = 0;
    ASSERT_EQ(match(q, count), 1);
    const uint16_t palette0 = vram.at(0, 480);
    vram.at(0, 480) ^= 0x5555;  // not reported: the cache must not look
    EXPECT_EQ(match(q, count), 1);
    EXPECT_EQ(count, 1u);
    hash_texture_pack_invalidate(pack.pack, 0, 480, 1, 1);
    EXPECT_EQ(match(q, count), 0) << "a write into the palette row searches again";
    // Restoring the word without a report leaves the remembered miss in place; misses are cached
    // just like hits.
    vram.at(0, 480) = palette0;
    EXPECT_EQ(match(q, count), 0) << "remembered";
    // Word 15 is the last of the 16-word palette and its value has not changed, yet reporting it
    // is enough to force a new search.
    hash_texture_pack_invalidate(pack.pack, 15, 480, 1, 1);
    EXPECT_EQ(match(q, count), 1);
    vram.upload(600, 300, 4, 4, 9);
    ASSERT_EQ(hash_texture_pack_track_upload(pack.pack, 600, 300, 4, 4, vram.data(), vram.words.size()), 1);
    EXPECT_TRUE(pack->match_cache.empty()) << "a new upload forgets every search";
    EXPECT_EQ(match(q, count), 1);
    // (70, 10) lies within the upload at (64, 0). The write unregisters it even though its words
    // are the same, so a new search cannot find it either.
    hash_texture_pack_invalidate(pack.pack, 70, 10, 1, 1);
    EXPECT_EQ(match(q, count), 0) << "a write into the page dropped the upload";
}

TEST_F(Matching, PaletteRules) {
    struct Case {
        const char* what;
        HashTextureKey key;
        uint16_t clut_x;
        int result;
    };
    const uint64_t p8_hash = vram.rect_hash(0, 0, 8, 16);
    const uint64_t p4_hash = vram.rect_hash(0, 0, 4, 16);
    // A palette is cut off at the end of its row: from 896 only 1024 - 896 = 128 words remain to
    // hash. A key hashed from 880 covers 144 words and cannot match a draw whose palette starts at
    // 896.
    const Case cases[] = {
        {"P8 full range at 896 reads the 128 words left", page_key(1, p8_hash, 0, 0, 16, 16, vram.palette_hash(896, 200, 128), 0, 255), 896, 1},
        {"P8 full range hashes from the palette start", page_key(1, p8_hash, 0, 0, 16, 16, vram.palette_hash(880, 200, 144), 0, 255), 896, 0},
        {"a palette off the 16-word grid", page_key(1, p8_hash, 0, 0, 16, 16, vram.palette_hash(8, 200, 256), 0, 255), 8, 0},
        {"P4 index 16", page_key(0, p4_hash, 0, 0, 16, 16, vram.palette_hash(32, 200, 17), 0, 16), 32, 0},
        {"P4 reduced range 2-5 hashes 4 words from the start", page_key(0, p4_hash, 0, 0, 16, 16, vram.palette_hash(32, 200, 4), 2, 5), 32, 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // Each case gets its own pack, so neither entries nor remembered searches carry over to
        // the next.
        TempDir d;
        PackHandle p(open_pack(d.path));
        hash_texture::add_entry(*p.pack, c.key, "x.png");
        const HdTextureDrawQuery q = query(0, 0, c.key.mode, 0, 15, 0, 15, c.clut_x, 200);
        size_t count = 0;
        EXPECT_EQ(hash_texture_pack_match_parts(p.pack, &q, 0, parts.data(), parts.size(), &count), c.result);
        // The expected result is 0 or 1, so it serves as the part count as well.
        EXPECT_EQ(count, static_cast<size_t>(c.result));
    }
}

TEST_F(Matching, TheDrawsTransparencyPicksBetweenStMarkedTwins) {
    HashTextureKey plain = page_key(2, vram.rect_hash(512, 256, 8, 8), 0, 0, 8, 8);
    HashTextureKey marked = plain;
    marked.semi_transparent = 1;
    // The marked twin goes in first and takes id 1, so a draw that is not semi-transparent has to
    // pass over the earlier entry.
    add(marked);
    add(plain);
    size_t count = 0;
    for (int semi : {1, 0}) {
        ASSERT_EQ(match(query(512, 256, 2, 0, 7, 0, 7), count, semi), 1);
        ASSERT_EQ(count, 1u);
        EXPECT_EQ(parts[0].key.semi_transparent, semi);
        EXPECT_EQ(parts[0].id, semi ? 1u : 2u);
    }
}

TEST_F(Matching, PartLimitsCapacityAndCovering) {
    // 64 regions of one texel sit side by side in the page's first row, exactly as many as one
    // match may return.
    for (uint16_t i = 0; i < 64; ++i) add(page_key(2, vram.rect_hash(512 + i, 256, 1, 1), i, 0, 1, 1));
    const HdTextureDrawQuery q = query(512, 256, 2, 0, 64, 0, 0);
    // Starts at a value other than zero to show that a failed call resets the count.
    size_t count = 7;
    EXPECT_EQ(hash_texture_pack_match_parts(pack.pack, &q, 0, nullptr, 0, &count), -1);
    EXPECT_EQ(count, 0u);
    EXPECT_EQ(hash_texture_pack_match_parts(pack.pack, &q, 0, nullptr, 1, &count), -1);
    EXPECT_EQ(hash_texture_pack_match_parts(pack.pack, &q, 0, nullptr, 0, nullptr), -1);
    // The search succeeded earlier although its parts did not fit the caller's buffer, so it was
    // remembered and is now delivered.
    EXPECT_EQ(match(q, count), 1) << "served from the cache";
    EXPECT_EQ(count, 64u);
    HashTextureMatch one{};
    EXPECT_EQ(hash_texture_pack_match_draw(pack.pack, &q, 0, &one), 0) << "no part covers the whole draw";
    EXPECT_EQ(hash_texture_pack_match_draw(pack.pack, &q, 0, nullptr), -1);

    // Overlaps the one-texel regions at columns 0 and 1, so a draw of either column is fully
    // covered by two parts.
    add(page_key(2, vram.rect_hash(512, 256, 2, 1), 0, 0, 2, 1));
    // Adding an entry directly does not touch the cache, so older results would otherwise be
    // returned.
    pack->match_cache.clear();
    const HdTextureDrawQuery first = query(512, 256, 2, 0, 0, 0, 0);
    EXPECT_EQ(hash_texture_pack_match_draw(pack.pack, &first, 0, &one), 2) << "two parts cover it";
    // An ambiguous result hands back no part, which shows as id 0.
    EXPECT_EQ(one.id, 0u);
    const HdTextureDrawQuery second = query(512, 256, 2, 1, 1, 0, 0);
    EXPECT_EQ(hash_texture_pack_match(pack.pack, &second, &one), 2);
    // Column 64 is the draw's last and had no region until now; with it the parts exceed the limit
    // of 64.
    add(page_key(2, vram.rect_hash(512 + 64, 256, 1, 1), 64, 0, 1, 1));
    pack->match_cache.clear();
    EXPECT_EQ(match(q, count), -1) << "65 parts";
    EXPECT_EQ(pack->note_count, 0u);
}

TEST_F(Matching, AmbiguousEntriesAndBudgets) {
    const HashTextureKey key = page_key(2, vram.rect_hash(512, 256, 8, 8), 0, 0, 8, 8);
    add(key);
    // The same key twice leaves no rule for choosing between the entries, so the search reports 2
    // and returns no part.
    add(key);
    size_t count = 0;
    EXPECT_EQ(match(query(512, 256, 2, 0, 7, 0, 7), count), 2);
    EXPECT_EQ(count, 0u);

    // With no room for cached hashes, each of the 40 differently sized regions below has to be
    // hashed from VRAM, which uses up the budget of one search.
    pack->hash_cache_capacity = 0;
    for (uint16_t i = 0; i < 40; ++i) add(page_key(2, 0, 0, 0, static_cast<uint16_t>(256 - i), 256));
    EXPECT_EQ(match(query(512, 256, 2, 0, 255, 0, 255), count), -1);
    // A different v range makes this a new query. It fails in the same way, but the repeated
    // message is noted only once.
    EXPECT_EQ(match(query(512, 256, 2, 0, 255, 1, 255), count), -1);
    EXPECT_EQ(pack->note_count, 1u);
    EXPECT_EQ(pack->notes, "page candidate geometry/hash budget exceeded");
}

TEST_F(Matching, PartOrder) {
    vram.upload(512, 256, 64, 64, 3);
    HashTextureKey upload{};
    upload.mode = 2;
    upload.texture_hash = vram.rect_hash(512, 256, 64, 64);
    upload.width = upload.height = upload.region_width = upload.region_height = 64;
    add(upload);
    ASSERT_EQ(hash_texture_pack_track_upload(pack.pack, 512, 256, 64, 64, vram.data(), vram.words.size()), 1);
    add(page_key(2, vram.rect_hash(512, 256, 8, 8), 0, 0, 8, 8));
    // The hash position is the page origin plus the region's offset: 512 + 8 = 520.
    add(page_key(2, vram.rect_hash(520, 256, 16, 16), 8, 0, 16, 16));
    add(page_key(2, vram.rect_hash(536, 256, 8, 8), 24, 0, 8, 8));
    size_t count = 0;
    ASSERT_EQ(match(query(512, 256, 2, 0, 63, 0, 63), count), 1);
    ASSERT_EQ(count, 4u);
    // Page parts come before the upload part, although the upload is the largest. Among them the
    // 16 x 16 region leads, followed by the two 8 x 8 ones, with id 2 at offset 0 ahead of id 4 at
    // offset 24.
    EXPECT_EQ(std::vector<uint64_t>({parts[0].id, parts[1].id, parts[2].id, parts[3].id}),
              (std::vector<uint64_t>{3, 2, 4, 1}));
}

}  // namespace
