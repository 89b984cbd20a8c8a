// The "HDT1" tracking blob: exact bytes, round trips and refusals that leave
// the pack untouched.
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>

#include "runtime/textures/hd_texture_pack.h"

namespace {

using Bytes = std::vector<uint8_t>;

// Returns the blob as a vector, or an empty one when saving is refused. A valid blob has at least
// its 24-byte header, so an empty result can only mean refusal.
Bytes save(const HdTexturePack* pack) {
    // Both outputs start with junk, so the checks below prove that a refusal resets them.
    uint8_t* data = reinterpret_cast<uint8_t*>(1);
    size_t size = 1;
    if (!hd_texture_pack_tracking_state_save(pack, &data, &size)) {
        EXPECT_EQ(data, nullptr);
        EXPECT_EQ(size, 0u);
        return {};
    }
    Bytes bytes(data, data + size);
    // The buffer belongs to the caller and is released with free, not delete.
    std::free(data);
    return bytes;
}

// Tracks a rectangle filled with a single value, x + y. ASSERT_EQ needs a function returning void,
// and a failure leaves this helper but not the test that called it.
void track(HdTexturePack& pack, uint16_t x, uint16_t y, uint16_t w, uint16_t h) {
    const std::vector<uint16_t> words(size_t{w} * h, static_cast<uint16_t>(x + y));
    ASSERT_EQ(hd_texture_pack_track_upload(&pack, x, y, w, h, words.data(), words.size(), nullptr), 1);
}

// Writes the low byte first, as the blob does: 8193 (0x2001) becomes 01 20 00 00.
void put_u32(Bytes& b, size_t at, uint32_t v) {
    for (int i = 0; i < 4; ++i) b[at + i] = static_cast<uint8_t>(v >> (8 * i));
}

void put_u64(Bytes& b, size_t at, uint64_t v) {
    put_u32(b, at, static_cast<uint32_t>(v));
    put_u32(b, at + 4, static_cast<uint32_t>(v >> 32));
}

TEST(HdTextureState, ExactBytesAndRoundTrip) {
    HdTexturePack fresh;
    const Bytes empty = save(&fresh);
    // Four bytes of magic, a 16-bit version and a reserved half-word, then the next serial as 64
    // bits at offset 8, the upload count at 16 and a zero word at 20.
    const Bytes expected{'H', 'D', 'T', '1', 1, 0, 0, 0, 1, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0};
    EXPECT_EQ(empty, expected);
    // No pack saves as the same blob as an empty pack.
    EXPECT_EQ(save(nullptr), expected);
    HdTexturePack loaded;
    track(loaded, 5, 5, 4, 4);
    // Loading replaces the state and doesn't add to it: the tracked upload is gone and serials
    // start at 1 again.
    ASSERT_EQ(hd_texture_pack_tracking_state_load(&loaded, empty.data(), empty.size()), 1);
    EXPECT_TRUE(loaded.uploads.empty());
    EXPECT_EQ(loaded.next_serial, 1u);
    EXPECT_EQ(loaded.tracked_box.w, 0u);

    HdTexturePack one;
    // Columns 1000 to 1047 cross the edge at 1024, so there are two fragments and the size is 24 +
    // 20 + 2 * 12 = 68 bytes.
    track(one, 1000, 10, 48, 2);
    const Bytes blob = save(&one);
    ASSERT_EQ(blob.size(), 68u);
    const uint32_t key = one.uploads.front().texture_key;
    // The upload record holds a 64-bit serial, the 32-bit key, 16-bit width and height, and a
    // 32-bit fragment count.
    const Bytes upload{1, 0, 0, 0, 0, 0, 0, 0, uint8_t(key), uint8_t(key >> 8), uint8_t(key >> 16), uint8_t(key >> 24),
                       48, 0, 2, 0, 2, 0, 0, 0};
    EXPECT_EQ(Bytes(blob.begin() + 24, blob.begin() + 44), upload);
    // Each fragment is six 16-bit values: x, y, w, h and the source x and y. The bytes 0xE8, 3 are
    // 1000, and the second fragment starts at column 0 with source column 24.
    const Bytes fragments{0xE8, 3, 10, 0, 24, 0, 2, 0, 0, 0, 0, 0, 0, 0, 10, 0, 24, 0, 2, 0, 24, 0, 0, 0};
    EXPECT_EQ(Bytes(blob.begin() + 44, blob.end()), fragments);

    HdTexturePack back;
    ASSERT_EQ(hd_texture_pack_tracking_state_load(&back, blob.data(), blob.size()), 1);
    EXPECT_EQ(back.next_serial, 2u);
    ASSERT_EQ(back.uploads.size(), 1u);
    EXPECT_EQ(back.uploads.front().bounds.w, 1024u) << "bounds computed again";
    EXPECT_EQ(back.uploads.front().index_cells.size(), 32u) << "index rebuilt";
    // Saving again must give the same bytes, so nothing stored is lost or reordered by a load.
    EXPECT_EQ(save(&back), blob);
    EXPECT_EQ(hd_texture_pack_tracking_state_load(nullptr, blob.data(), blob.size()), 1);
}

// Every bad blob must fail both the check and the load. One damaged field per case keeps the
// reasons apart.
TEST(HdTextureState, RefusalsLeaveThePackAsItWas) {
    HdTexturePack source;
    track(source, 0, 0, 8, 8);
    track(source, 100, 100, 8, 8);
    const Bytes blob = save(&source);  // uploads at 24 and 24 + 32
    ASSERT_EQ(blob.size(), 24u + 2 * 32u);
    struct Case {
        const char* what;
        void (*mutate)(Bytes&);
    };
    // The offsets follow from 32 bytes per upload, 20 for the record and 12 for its one fragment.
    // Byte 36 is the first width, 52 the first fragment's source x, where 1 + 8 exceeds the width
    // of 8, and 56 the second serial. Bytes 44 and 45 become 0x0420, column 1056, beyond the 1024
    // columns.
    const Case cases[] = {
        {"one byte appended", [](Bytes& b) { b.push_back(0); }},
        {"one byte short", [](Bytes& b) { b.pop_back(); }},
        {"8,193 uploads", [](Bytes& b) { put_u32(b, 16, 8193); }},
        {"version 2", [](Bytes& b) { b[4] = 2; }},
        {"reserved half-word", [](Bytes& b) { b[6] = 1; }},
        {"non-zero word at offset 20", [](Bytes& b) { put_u32(b, 20, 1); }},
        {"magic", [](Bytes& b) { b[3] = '2'; }},
        {"next serial 0", [](Bytes& b) { put_u64(b, 8, 0); }},
        {"equal serials", [](Bytes& b) { put_u64(b, 56, 1); }},
        {"serial = next serial", [](Bytes& b) { put_u64(b, 56, 3); }},
        {"serial 0", [](Bytes& b) { put_u64(b, 24, 0); }},
        {"width 0", [](Bytes& b) { b[36] = 0; }},
        {"no fragments", [](Bytes& b) { put_u32(b, 40, 0); }},
        {"fragment past the source width", [](Bytes& b) { b[52] = 1; }},
        {"fragment past VRAM", [](Bytes& b) { b[44] = 0x20, b[45] = 0x04; }},
        {"truncated header", [](Bytes& b) { b.resize(23); }},
    };
    // The target tracks something other than the source, so a load that stopped halfway would show
    // up in the saved bytes.
    HdTexturePack target;
    track(target, 7, 7, 3, 3);
    const Bytes before = save(&target);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Bytes bad = blob;
        c.mutate(bad);
        EXPECT_EQ(hd_texture_pack_tracking_state_check(bad.data(), bad.size()), 0);
        EXPECT_EQ(hd_texture_pack_tracking_state_load(&target, bad.data(), bad.size()), 0);
        EXPECT_EQ(save(&target), before);
    }
    EXPECT_EQ(hd_texture_pack_tracking_state_check(nullptr, 24), 0);

    // Overlapping fragments within one upload, pairwise and through the
    // bitmap used for uploads of many fragments.
    for (uint32_t count : {2u, 200u}) {
        SCOPED_TRACE(count);
        HdTexturePack many;
        HdUpload u;
        u.serial = 1;
        u.width = 1024;
        u.height = 1;
        // Fragments of four words lie side by side, and even 200 of them need only 800 of the 1024
        // columns.
        for (uint32_t i = 0; i < count; ++i) u.fragments.push_back({i * 4, 0, 4, 1, i * 4, 0});
        many.uploads.push_back(u);
        many.next_serial = 2;
        Bytes good = save(&many);
        ASSERT_FALSE(good.empty());
        EXPECT_EQ(hd_texture_pack_tracking_state_check(good.data(), good.size()), 1);
        Bytes bad = good;
        bad.back() = 0;
        // The last 12 bytes are the last fragment, with x at its start and source x 8 bytes in.
        // For two fragments x goes from 4 to 2. For 200, only the low byte of 796 (0x31C) changes,
        // giving 770, inside the fragment at 768.
        const size_t last = bad.size() - 12;
        bad[last] = 2;  // the last fragment now starts inside the one before
        bad[last + 8] = 2;
        EXPECT_EQ(hd_texture_pack_tracking_state_check(bad.data(), bad.size()), 0);
    }
}

// Saving applies the limits that loading does, so a pack can't write a blob that it would later
// refuse.
TEST(HdTextureState, SavingChecksTheLimits) {
    HdTexturePack pack;
    for (uint32_t i = 0; i < 8193; ++i) {
        HdUpload u;
        u.serial = i + 1;
        u.width = 1;
        u.height = 1;
        // Every upload gets a word of its own, running along the rows: number 8192 lands at column
        // 0 of row 8. Overlap therefore can't be the reason for a refusal.
        u.fragments.push_back({i % 1024, i / 1024, 1, 1, 0, 0});
        pack.uploads.push_back(u);
    }
    pack.next_serial = 8194;
    EXPECT_TRUE(save(&pack).empty()) << "8,193 uploads";
    pack.uploads.pop_back();
    const Bytes full = save(&pack);
    EXPECT_EQ(full.size(), 24u + 8192u * 32u);
    EXPECT_EQ(hd_texture_pack_tracking_state_check(full.data(), full.size()), 1);
    // The next serial is 8194 too, and serials must stay below it.
    pack.uploads.front().serial = 8194;
    EXPECT_TRUE(save(&pack).empty()) << "a serial not below the next serial";
    uint8_t* data = nullptr;
    EXPECT_EQ(hd_texture_pack_tracking_state_save(&pack, &data, nullptr), 0);
}

}  // namespace
