// Numeric-PNG upload tracking: fragments of wrapping uploads, cuts, the cell
// index and draw matching.
#include <gtest/gtest.h>

#include <string>

#include "runtime/textures/hd_texture_pack.h"
#include "runtime/textures/texture_pack_fixture.h"

using texture_fixture::Vram;

namespace {

// The clut half of a key whose file name ends in "-index".
constexpr uint32_t kIndex = 0xFFFFFFFFu;

// Registers a replacement as if its file had been found; the path is made up and nothing opens it
// here. The entry and the set of texture keys must agree, so both are written.
void add_entry(HdTexturePack& pack, uint32_t key, uint32_t clut, bool duplicate = false) {
    pack.entries[uint64_t{key} << 32 | clut] =
        EntryRecord{key, clut, "/p/" + std::to_string(key) + "-" + std::to_string(clut) + ".png", "alias", duplicate};
    pack.texture_keys.insert(key);
}

// Keeps a pack and the VRAM contents in step, so that palettes are hashed from the words a draw
// would see.
struct Tracked {
    HdTexturePack pack;
    Vram vram;
    // Uploads the rectangle's current words (as the session would) and
    // gives it an entry for `clut`.
    uint32_t upload(uint32_t x, uint32_t y, uint32_t w, uint32_t h, uint16_t seed, uint32_t clut = 0,
                    bool entry = true) {
        std::vector<uint16_t> words(size_t{w} * h);
        // The values depend on seed and position alone, so two uploads of equal size and seed hold
        // the same words.
        for (size_t i = 0; i < words.size(); ++i) words[i] = static_cast<uint16_t>(seed + i * 7);
        for (uint32_t j = 0; j < h; ++j) {
            // The masks wrap at 1024 columns and 512 rows, as the tracked rectangle does.
            for (uint32_t i = 0; i < w; ++i) vram.at((x + i) & 1023, (y + j) & 511) = words[size_t{j} * w + i];
        }
        uint32_t key = 1;
        EXPECT_EQ(hd_texture_pack_track_upload(&pack, uint16_t(x), uint16_t(y), uint16_t(w), uint16_t(h),
                                               words.data(), words.size(), &key),
                  1);
        // Without an entry the upload is still tracked and cuts older ones, but no replacement
        // belongs to it.
        if (entry) add_entry(pack, key, clut);
        return key;
    }
    // Runs a draw query against the pack. The texel ranges are inclusive, and the clut position
    // matters only for the paletted modes 0 and 1.
    int match(uint16_t page_x, uint16_t page_y, uint8_t mode, uint8_t u0, uint8_t u1, uint8_t v0, uint8_t v1,
              HdTextureMatch& out, uint16_t clut_x = 0, uint16_t clut_y = 0) {
        const HdTextureDrawQuery q{page_x, page_y, mode, u0, u1, v0, v1, clut_x, clut_y, vram.data(),
                                   vram.words.size()};
        return hd_texture_pack_match(&pack, &q, &out);
    }
    const HdUpload& last() const { return pack.uploads.back(); }
};

void expect_fragment(const HdFragment& f, uint32_t x, uint32_t y, uint32_t w, uint32_t h, uint32_t sx,
                     uint32_t sy) {
    EXPECT_EQ(f.x, x);
    EXPECT_EQ(f.y, y);
    EXPECT_EQ(f.w, w);
    EXPECT_EQ(f.h, h);
    EXPECT_EQ(f.src_x, sx);
    EXPECT_EQ(f.src_y, sy);
}

TEST(HdTextureTracking, WrappingUploadsSplitAndRegister) {
    Tracked t;
    // 24 columns fit before the edge at 1024 and the other 24 continue at column 0, with source x
    // 24.
    t.upload(1000, 40, 48, 2, 1);
    ASSERT_EQ(t.last().fragments.size(), 2u);
    expect_fragment(t.last().fragments[0], 1000, 40, 24, 2, 0, 0);
    expect_fragment(t.last().fragments[1], 0, 40, 24, 2, 24, 0);
    EXPECT_EQ(t.last().bounds.x, 0u);
    EXPECT_EQ(t.last().bounds.w, 1024u);
    EXPECT_EQ(t.last().index_cells.size(), 32u) << "one row of cells, all 32 columns";
    // The index goes by the bounding box, which spans the full width here. Columns 1 to 30
    // therefore list serial 1 although no fragment lies in them.
    for (uint32_t col = 0; col < 32; ++col) EXPECT_EQ(t.pack.cells[col + 32 * 1], std::vector<uint64_t>{1});

    // Rows 500 to 511 take the first 12 lines and the remaining 20 start again at row 0.
    t.upload(0, 500, 16, 32, 2);
    ASSERT_EQ(t.last().fragments.size(), 2u);
    expect_fragment(t.last().fragments[0], 0, 500, 16, 12, 0, 0);
    expect_fragment(t.last().fragments[1], 0, 0, 16, 20, 0, 12);

    // The 7 shows that a refused upload also clears the key. Refusals cover a zero size, a height
    // above 512 and too few words, and none of them changes the count of 2.
    uint32_t key = 7;
    const uint16_t words[4] = {};
    EXPECT_EQ(hd_texture_pack_track_upload(&t.pack, 0, 0, 0, 1, words, 4, &key), 0);
    EXPECT_EQ(key, 0u);
    key = 7;
    EXPECT_EQ(hd_texture_pack_track_upload(&t.pack, 0, 0, 1, 513, words, 4, &key), 0);
    EXPECT_EQ(key, 0u);
    EXPECT_EQ(hd_texture_pack_track_upload(&t.pack, 0, 0, 2, 2, words, 3, &key), 0) << "short word buffer";
    EXPECT_EQ(hd_texture_pack_tracking_upload_count(&t.pack), 2u);
    EXPECT_EQ(hd_texture_pack_track_upload(nullptr, 0, 0, 1, 1, words, 1, &key), 0);
}

TEST(HdTextureTracking, CutsLeaveFragmentsThatStillMatch) {
    Tracked t;
    t.upload(64, 64, 64, 64, 3);  // 15-bit words at (64,64)
    // The hole covers 80 to 95 both ways. The pieces above and below keep the full width, while
    // the side pieces take only the rows of the hole, so no two fragments overlap.
    hd_texture_pack_invalidate(&t.pack, 80, 80, 16, 16);
    ASSERT_EQ(t.last().fragments.size(), 4u);
    expect_fragment(t.last().fragments[0], 64, 64, 64, 16, 0, 0);    // above
    expect_fragment(t.last().fragments[1], 64, 96, 64, 32, 0, 32);   // below
    expect_fragment(t.last().fragments[2], 64, 80, 16, 16, 0, 16);   // left
    expect_fragment(t.last().fragments[3], 96, 80, 32, 16, 32, 16);  // right

    HdTextureMatch m{};
    // The draw samples columns 104 to 114 and rows 100 to 110. Measured from the upload's corner
    // at (64,64) that starts at 40, 36; offsets refer to the original upload and not to the
    // remaining fragment.
    EXPECT_EQ(t.match(64, 0, 2, 40, 50, 100, 110, m), 1) << "below the hole";
    EXPECT_EQ(m.offset_x, 40);
    EXPECT_EQ(m.offset_y, 36);
    EXPECT_EQ(m.upload_width, 64);
    EXPECT_EQ(m.serial, 1u);
    // Columns 74 to 84 and rows 70 to 90 reach into the hole at 80, and one missing word is enough
    // to refuse.
    EXPECT_EQ(t.match(64, 0, 2, 10, 20, 70, 90, m), 0) << "samples the hole";

    hd_texture_pack_invalidate(&t.pack, 0, 0, 1024, 512);
    EXPECT_EQ(hd_texture_pack_tracking_upload_count(&t.pack), 0u);
    EXPECT_EQ(t.pack.tracked_box.w, 0u);
    for (const auto& cell : t.pack.cells) EXPECT_TRUE(cell.empty());

    // A newer upload cuts the older one; an upload cut away completely goes.
    t.upload(0, 0, 32, 32, 4);
    t.upload(0, 0, 32, 16, 5);
    ASSERT_EQ(t.pack.uploads.size(), 2u);
    // Rows 0 to 15 now belong to the newer upload, so the older one keeps its lower half with
    // source row 16.
    expect_fragment(t.pack.uploads.front().fragments[0], 0, 16, 32, 16, 0, 16);
    t.upload(0, 0, 32, 32, 6);
    EXPECT_EQ(t.pack.uploads.size(), 1u);
    // Serials 2 and 3 are both covered completely and go, which leaves only the fourth upload.
    EXPECT_EQ(t.pack.uploads.front().serial, 4u);
    EXPECT_EQ(t.pack.next_serial, 5u);
    hd_texture_pack_reset_tracking(&t.pack);
    EXPECT_EQ(hd_texture_pack_tracking_upload_count(&t.pack), 0u);
    EXPECT_EQ(t.pack.next_serial, 5u) << "serials keep counting";
}

// A draw matches when a single upload covers every word it samples and the pack has an entry for
// its key and palette.
TEST(HdTextureTracking, Matching) {
    Tracked t;
    // Two uploads side by side: together they cover the draw, neither alone.
    t.upload(0, 0, 16, 16, 1);
    t.upload(16, 0, 16, 16, 2);
    HdTextureMatch m{};
    // Columns 8 to 24 cross the seam at 16.
    EXPECT_EQ(t.match(0, 0, 2, 8, 24, 0, 3, m), 0);
    EXPECT_EQ(m.path, nullptr);
    EXPECT_EQ(t.match(0, 0, 2, 16, 31, 0, 3, m), 1);
    EXPECT_EQ(m.serial, 2u);
    EXPECT_STREQ(m.alias, "alias");

    // A 4-bit draw wrapping in u samples words 62-63 and 0-1 of its page.
    t.upload(128, 0, 2, 8, 3);
    t.upload(190, 0, 2, 8, 3, 0, false);
    HdTextureMatch wrap{};
    EXPECT_EQ(t.match(128, 0, 0, 250, 5, 0, 7, wrap, 0, 300), 0) << "words 62-63 have no entry under the draw's CLUT";
    // Row 300 is never written by these uploads, so this hash stays valid for the later draws.
    const uint32_t clut = hd_texture_hash_clut(t.vram.data(), t.vram.words.size(), 0, 300, 0);
    // Uploads are kept in the order they arrived, so positions 2 and 3 are the two small ones.
    add_entry(t.pack, std::next(t.pack.uploads.begin(), 2)->texture_key, clut);
    add_entry(t.pack, std::next(t.pack.uploads.begin(), 3)->texture_key, clut);
    EXPECT_EQ(t.match(128, 0, 0, 250, 5, 0, 7, wrap, 0, 300), 0) << "two uploads, neither covering both pieces";
    t.upload(128, 0, 64, 8, 9, clut);  // the whole page width
    EXPECT_EQ(t.pack.uploads.size(), 3u) << "the two small uploads were cut away";
    // Texel 250 at four texels a word is word 62, which gives the x offset; the y offset is the
    // first row, 2.
    EXPECT_EQ(t.match(128, 0, 0, 250, 5, 2, 7, wrap, 0, 300), 1);
    EXPECT_EQ(wrap.offset_x, 62);
    EXPECT_EQ(wrap.offset_y, 2);
    EXPECT_EQ(wrap.clut, clut);

    // Palettes: only an "-index" file serves a paletted draw; never a 15-bit one.
    Tracked p;
    const uint32_t key = p.upload(512, 256, 8, 8, 11, kIndex);
    HdTextureMatch pm{};
    // At two texels a word, 0 to 15 are exactly the eight words of the upload.
    EXPECT_EQ(p.match(512, 256, 1, 0, 15, 0, 7, pm, 0, 480), 1);
    EXPECT_EQ(pm.clut, kIndex);
    EXPECT_EQ(pm.key, key);
    EXPECT_EQ(p.match(512, 256, 2, 0, 7, 0, 7, pm), 0);
    // The same texture now also has a clut 0 entry, marked as a duplicate, so the 15-bit draw
    // finds it but gets no replacement.
    add_entry(p.pack, key, 0, true);
    EXPECT_EQ(p.match(512, 256, 2, 0, 7, 0, 7, pm), 2) << "a covering duplicate";
    EXPECT_EQ(pm.key, 0u);

    // Unusable queries and the texture-page form.
    EXPECT_EQ(p.match(512, 256, 3, 0, 7, 0, 7, pm), -1);
    // A stale key shows that an unusable query clears the result too.
    pm.key = 5;
    EXPECT_EQ(hd_texture_pack_match_draw(&p.pack, 3 << 7, 0, 0, 0, 7, 0, 7, p.vram.data(), p.vram.words.size(), &pm),
              -1);
    EXPECT_EQ(pm.key, 0u);
    // Bits 7 and 8 hold the mode, the low four bits the page column in steps of 64 words, and 16
    // selects the lower half. That gives x = 512 and y = 256, the place of the upload.
    EXPECT_EQ(hd_texture_pack_match_draw(&p.pack, (1 << 7) | 8 | 16, 0, 480, 0, 15, 0, 7, p.vram.data(),
                                         p.vram.words.size(), &pm),
              1)
        << "page 8 of the lower half, 8-bit";
    EXPECT_EQ(hd_texture_pack_match(&p.pack, nullptr, &pm), -1);
    const HdTextureDrawQuery small{0, 0, 2, 0, 1, 0, 1, 0, 0, p.vram.data(), 1000};
    EXPECT_EQ(hd_texture_pack_match(&p.pack, &small, &pm), -1);
}

// Tracking can't produce this state, since a newer upload cuts whatever it overlaps, so the twin
// is added by hand.
TEST(HdTextureTracking, TwoCoveringUploadsFromLoadedStateAreAmbiguous) {
    Tracked t;
    const uint32_t key = t.upload(0, 0, 8, 8, 1);
    HdUpload twin = t.pack.uploads.front();
    twin.serial = 2;
    t.pack.uploads.push_back(twin);
    // The next serial must stay above the twin's 2.
    t.pack.next_serial = 3;
    // Matching relies on the cell index, which knows nothing of the twin until it is rebuilt.
    hd_upload_index_rebuild(t.pack);
    HdTextureMatch m{};
    EXPECT_EQ(t.match(0, 0, 2, 0, 7, 0, 7, m), 2);
    EXPECT_EQ(key, twin.texture_key);
}

TEST(HdTextureTracking, DebugListsUploadsNewestFirst) {
    Tracked t;
    const uint32_t a = t.upload(0, 0, 8, 8, 1);
    // Columns 4 to 11 cut the first upload down to columns 0 to 3. The listing still gives its
    // uploaded size of 8 by 8 beside the remaining rect.
    t.upload(4, 0, 8, 8, 2, 0, false);
    char buf[512];
    EXPECT_EQ(hd_texture_pack_debug_uploads_at(&t.pack, 5, 1, buf, sizeof buf), 1);
    // Column 1 lies only in the first upload and column 5 above only in the second, so each call
    // lists one.
    EXPECT_EQ(hd_texture_pack_debug_uploads_at(&t.pack, 1, 1, buf, sizeof buf), 1);
    char expected[256];
    std::snprintf(expected, sizeof expected,
                  "{\"serial\":1,\"hash\":\"%08x\",\"w\":8,\"h\":8,\"rect\":[0,0,4,8],\"src\":[0,0],\"in_pack\":1}", a);
    EXPECT_STREQ(buf, expected);
    EXPECT_EQ(hd_texture_pack_debug_uploads_at(&t.pack, 1, 1, buf, 20), 0) << "an object that does not fit";
    EXPECT_EQ(hd_texture_pack_debug_uploads_at(nullptr, 1, 1, buf, sizeof buf), 0);
    EXPECT_STREQ(buf, "");
}

}  // namespace
