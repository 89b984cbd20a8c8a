// Numeric-PNG packs: layouts, names, Hashes.ini and identity.
#include "runtime/textures/hd_texture_pack.h"

#include <gtest/gtest.h>
#include <zlib.h>

#include <cstdlib>

#include "runtime/textures/texture_pack_fixture.h"

using namespace texture_fixture;

namespace {

// Owns one pack for the length of a scope. Construction records whatever error text the create
// call left, and the destructor hands the pointer back even after a failed create, when it is
// still null.
struct HdPack {
    HdTexturePack* pack = nullptr;
    std::string error;
    explicit HdPack(const char* root) {
        // The buffer starts as "x", so an empty error after a successful create proves that the
        // call wrote the terminator itself.
        char buf[256] = "x";
        hd_texture_pack_create(root, &pack, buf, sizeof buf);
        error = buf;
    }
    explicit HdPack(const fs::path& root) : HdPack(root.string().c_str()) {}
    ~HdPack() { hd_texture_pack_destroy(pack); }
    const EntryRecord& entry(uint32_t texture, uint32_t clut) const {
        // The texture half is widened before the shift, because shifting a 32-bit value by 32 is
        // undefined. Texture 1 with clut 0xFF gives 0x00000001000000FF. A missing key makes at()
        // throw, so a lookup by a test can't add an empty entry.
        return pack->entries.at(uint64_t{texture} << 32 | clut);
    }
};

// Each broken root has its own message. The folders are all built first, and then one loop creates
// a pack from each and compares the text.
TEST(HdTexturePack, FailureMessages) {
    TempDir dir;
    char buf[128];
    EXPECT_EQ(hd_texture_pack_create(dir.path.c_str(), nullptr, buf, sizeof buf), 0);
    EXPECT_STREQ(buf, "out_pack is null");

    write_file(dir.path / "file.txt");
    // This root passes the layout check but yields no image: one PNG sits a level too deep in
    // "sub", and 3-4.png is itself a folder.
    write_file(dir.path / "hashes" / "Hashes.ini");
    fs::create_directories(dir.path / "hashes" / "a-texture-replacements");
    write_file(dir.path / "hashes" / "a-texture-replacements" / "sub" / "1-2.png");
    fs::create_directories(dir.path / "hashes" / "a-texture-replacements" / "3-4.png");
    write_file(dir.path / "two" / "Hashes.ini");
    fs::create_directories(dir.path / "two" / "a-texture-replacements");
    // The capitals matter: this folder has to count as a second replacements directory beside the
    // lower-case one for the "exactly one" message to appear.
    fs::create_directories(dir.path / "two" / "B-Texture-Replacements");
    fs::create_directories(dir.path / "empty");
    struct Case {
        fs::path root;
        const char* message;
    };
    const Case cases[] = {
        {dir.path / "file.txt", "HD asset root is not a directory"},
        {dir.path / "missing", "HD asset root is not a directory"},
        {dir.path / "empty", "no numeric PNGs or Hashes.ini + replacement directory found"},
        {dir.path / "two", "pack root must contain exactly one *-texture-replacements directory"},
        {dir.path / "hashes", "replacement directory has no numeric PNGs"},
    };
    for (const Case& c : cases) {
        // Capture starts and ends inside each pass, so the text compared for "hashes" comes from
        // that create call alone.
        testing::internal::CaptureStderr();
        HdPack pack(c.root);
        const std::string said = testing::internal::GetCapturedStderr();
        EXPECT_EQ(pack.pack, nullptr);
        EXPECT_EQ(pack.error, c.message);
        if (c.root == dir.path / "hashes")  // a folder under a replacement's name is named
            EXPECT_NE(said.find("quelvaron: texture pack: " +
                                (dir.path / "hashes" / "a-texture-replacements" / "3-4.png").string() +
                                " skipped: a folder, not an image\n"),
                      std::string::npos)
                << said;
    }
    // A value inherited from the shell would supply a root and hide the message, so the variable
    // goes first.
    unsetenv("QUELVARON_HD_TEXTURE_ROOT");
    HdPack unset(nullptr);
    EXPECT_EQ(unset.error, "HD asset root is unset (QUELVARON_HD_TEXTURE_ROOT)");

    write_file(dir.path / "env" / "12-34.png");
    setenv("QUELVARON_HD_TEXTURE_ROOT", (dir.path / "env").c_str(), 1);
    HdPack from_env("");
    unsetenv("QUELVARON_HD_TEXTURE_ROOT");
    ASSERT_NE(from_env.pack, nullptr);
    EXPECT_EQ(from_env.error, "");
    // The variable is already unset here, so the pack must hold its own copy of the root.
    EXPECT_EQ(from_env.pack->root, (dir.path / "env").string());
}

// One tree is opened four times, with files added or removed in between, so the order of the
// blocks is part of the test. Each pack is created after the change that it is meant to see.
TEST(HdTexturePack, LayoutsAndHashesIni) {
    TempDir dir;
    // Layout B: Hashes.ini beside one replacements folder.
    const fs::path b = dir.path / "pack";
    const fs::path r = b / "Game-Texture-Replacements";
    // The first two keys are equal once read as hex (0xff and 0x00FF), and the later value wins.
    // An empty value, a missing dash and a leading semicolon or hash each drop the line. That
    // leaves 1a2b3c4d-ff, abc-index and dead-beef, hence the alias count of 3.
    write_file(b / "Hashes.ini",
               "[section]\n"
               "# comment\n"
               "  1a2b3c4d-00ff =  first name  \r\n"
               "1a2b3c4d-00FF=second name\n"
               "abc-index=index name\n"
               "abc-0=\n"
               "abc=x\n"
               ";abc-1=x\n"
               "dead-beef = no png\n");
    // This name and the next differ only in case, so the count of six files needs a file system
    // that keeps such names apart.
    write_file(r / "1a2b3c4d-00ff.png");
    write_file(r / "1A2B3C4D-00FF.PNG");
    // "index" and "ffffffff" both give clut 0xFFFFFFFF, so these two files share a key.
    write_file(r / "abc-index.png");
    write_file(r / "abc-ffffffff.png");
    // Leading zeros don't count: 0001 and 1 are the same texture key, which makes the third pair.
    write_file(r / "0001-ff.png");
    write_file(r / "1-ff.png");
    // In order: no dash, nine digits, two dashes, letters that aren't hex, and another extension.
    // None of them may raise png_count.
    for (const char* ignored : {"1a2b3c4d.png", "123456789-1.png", "a-b-c.png", "1a-zz.png", "1a-2b.jpg"}) {
        write_file(r / ignored);
    }
    // Only the folder itself is scanned; this file would otherwise add a fourth key.
    write_file(r / "sub" / "5-5.png");
    {
        HdPack pack(b);
        ASSERT_NE(pack.pack, nullptr) << pack.error;
        EXPECT_EQ(pack.error, "");
        EXPECT_EQ(pack.pack->replacement_dir, r.string());
        EXPECT_EQ(pack.pack->png_count, 6u);
        EXPECT_EQ(pack.pack->entries.size(), 3u);
        // Six files fold into three keys with two files each.
        EXPECT_EQ(pack.pack->duplicate_count, 3u);
        EXPECT_EQ(pack.pack->alias_count, 3u) << "keys with values, also without a PNG";
        const EntryRecord& e = pack.entry(0x1A2B3C4D, 0xFF);
        EXPECT_TRUE(e.duplicate);
        // Upper-case letters sort before lower-case ones in byte order, so 1A2B... comes before
        // 1a2b.... In the same way 0001-ff.png comes before 1-ff.png, since '0' is below '1'.
        EXPECT_EQ(e.path, (r / "1A2B3C4D-00FF.PNG").string()) << "the first in path order";
        EXPECT_EQ(e.alias, "second name");
        EXPECT_EQ(pack.entry(0xABC, 0xFFFFFFFF).alias, "index name");
        EXPECT_EQ(pack.entry(1, 0xFF).path, (r / "0001-ff.png").string());
        EXPECT_EQ(pack.pack->texture_keys.size(), 3u);
        EXPECT_EQ(pack.pack->identity, 0x8414527au) << "FNV-1a over the sorted keys, low byte first";
    }
    // Layout A: a folder of PNGs, with Hashes.ini taken from its parent.
    {
        // The root is now the replacements folder, which has no Hashes.ini of its own.
        HdPack pack(r);
        ASSERT_NE(pack.pack, nullptr) << pack.error;
        EXPECT_EQ(pack.pack->alias_count, 3u) << "Hashes.ini from the folder's parent";
    }
    // The parent's file has one alias and the root's own has three, so alias_count tells which of
    // the two was read.
    write_file(dir.path / "Hashes.ini", "1a2b3c4d-ff=from parent\n");
    write_file(b / "2-2.png");
    {
        HdPack pack(b);
        ASSERT_NE(pack.pack, nullptr) << pack.error;
        EXPECT_EQ(pack.pack->replacement_dir, b.string()) << "PNGs in the root win over the subfolder";
        EXPECT_EQ(pack.pack->alias_count, 3u) << "the root's own Hashes.ini";
    }
    // With its own file gone the root falls back to the parent's, and the count drops from 3 to 1.
    fs::remove(b / "Hashes.ini");
    HdPack parent(b);
    ASSERT_NE(parent.pack, nullptr);
    EXPECT_EQ(parent.pack->alias_count, 1u);
    // Only 2-2.png counts; the PNGs in the subfolder are not merged in.
    EXPECT_EQ(parent.pack->entries.size(), 1u);
}

// With one key there is no sorting to do, so a wrong value here points at the hashing or byte
// order and not at the order of the keys.
TEST(HdTexturePack, SingleKeyIdentity) {
    TempDir dir;
    write_file(dir.path / "1a2b3c4d-00ff.png");
    HdPack pack(dir.path);
    ASSERT_NE(pack.pack, nullptr);
    EXPECT_EQ(pack.pack->identity, 0xd45d116eu);
}

// A key is hex digits, one dash, then hex digits or the word "index" in either case, which reads
// as 0xFFFFFFFF. Leading zeros are accepted within eight digits, and nine digits are refused.
TEST(HdTexturePack, KeyText) {
    struct Case {
        const char* text;
        bool ok;
        uint32_t texture, clut;
    };
    const Case cases[] = {{"ABCDEF01-index", true, 0xABCDEF01, 0xFFFFFFFF}, {"abcdef01-INDEX", true, 0xABCDEF01, 0xFFFFFFFF},
                          {"7-0", true, 7, 0},        {"00000abc-1", true, 0xABC, 1},
                          {"abc", false, 0, 0},       {"a-b-c", false, 0, 0},
                          {"-12", false, 0, 0},       {"123456789-0", false, 0, 0},
                          {"12-xyz", false, 0, 0},    {"12- 3", false, 0, 0}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        uint32_t t = 0, k = 0;
        // A wrong verdict ends the test before the outputs are compared. For refused text the
        // outputs are not looked at, so callers can't rely on them.
        ASSERT_EQ(parse_key_text(c.text, t, k), c.ok);
        if (!c.ok) continue;
        EXPECT_EQ(t, c.texture);
        EXPECT_EQ(k, c.clut);
    }
    uint32_t t = 0, k = 0;
    // The folder part is skipped and the extension is compared without regard to case.
    EXPECT_TRUE(parse_png_filename("dir/ABC-0.Png", t, k));
    EXPECT_FALSE(parse_png_filename("12-3.jpg", t, k));
}

// Checks the key hashes against zlib's crc32 over bytes laid out by hand, so both the polynomial
// and the byte order are pinned.
TEST(HdTexturePack, CrcKeys) {
    Vram vram;
    // The low byte 0x61 is 'a' and the high byte 0x62 is 'b', so hashing low byte first equals the
    // CRC of "ab".
    const uint16_t word = 0x6261;
    EXPECT_EQ(hd_texture_crc32_words_le(&word, 1), crc32(0, reinterpret_cast<const Bytef*>("ab"), 2));
    std::vector<uint8_t> bytes;
    for (uint32_t i = 0; i < 256; ++i) {
        // Starting at column 1000, entry 24 reaches column 1024, which wraps to column 0 of the
        // same row.
        const uint16_t w = vram.at((1000 + i) & 1023, 7);
        bytes.push_back(static_cast<uint8_t>(w & 0xFF));
        bytes.push_back(static_cast<uint8_t>(w >> 8));
    }
    // Row 7 + 512 wraps to row 7. Mode 1 hashes 256 entries, which is 512 bytes, while mode 0
    // below hashes 16 entries, 32 bytes.
    EXPECT_EQ(hd_texture_hash_clut(vram.data(), vram.words.size(), 1000, 7 + 512, 1), crc32(0, bytes.data(), 512))
        << "the palette wraps to column 0 of its row";
    EXPECT_EQ(hd_texture_hash_clut(vram.data(), vram.words.size(), 1000, 7, 0), crc32(0, bytes.data(), 32));
    // Mode 2 has no palette, so the result is 0.
    EXPECT_EQ(hd_texture_hash_clut(vram.data(), vram.words.size(), 0, 0, 2), 0u);
    // A VRAM buffer one word short is refused, although the 16 entries asked for lie at its very
    // start.
    EXPECT_EQ(hd_texture_hash_clut(vram.data(), vram.words.size() - 1, 0, 0, 0), 0u);
    EXPECT_EQ(hd_texture_crc32_words_le(nullptr, 3), 0u);
}

}  // namespace

namespace {

// Two spellings of abc-0 make one duplicate key, which leaves abc-index as the only usable one.
// The queries must tell these apart: 2 for a duplicate, 1 for a usable entry, 0 for none and -1
// without a pack.
TEST(HdTexturePack, QueriesAndDuplicates) {
    TempDir dir;
    write_file(dir.path / "00000abc-0.png");
    write_file(dir.path / "ABC-0.png");
    write_file(dir.path / "abc-index.png");
    write_file(dir.path / "Hashes.ini", "abc-index = sprite\n");
    HdPack pack(dir.path);
    ASSERT_NE(pack.pack, nullptr);
    HdTexturePackInfo info{};
    hd_texture_pack_get_info(pack.pack, &info);
    EXPECT_STREQ(info.root, dir.path.c_str());
    EXPECT_EQ(info.png_files, 3u);
    EXPECT_EQ(info.usable_keys, 1u);
    EXPECT_EQ(info.duplicate_keys, 1u);
    EXPECT_EQ(info.hashes_ini_entries, 1u);
    HdTextureEntryInfo entry{};
    EXPECT_EQ(hd_texture_pack_lookup(pack.pack, 0xABC, 0, &entry), 2);
    // A duplicate gives no path, so a caller can't pick one of the two files by accident.
    EXPECT_EQ(entry.path, nullptr);
    EXPECT_EQ(hd_texture_pack_lookup(pack.pack, 0xABC, 0xFFFFFFFF, &entry), 1);
    EXPECT_STREQ(entry.alias, "sprite");
    EXPECT_EQ(hd_texture_pack_lookup(pack.pack, 0xABD, 0, nullptr), 0);
    EXPECT_EQ(hd_texture_pack_has_texture(pack.pack, 0xABC), 1);
    EXPECT_EQ(hd_texture_pack_has_texture(pack.pack, 0xABD), 0);
    EXPECT_EQ(hd_texture_pack_identity(pack.pack), pack.pack->identity);

    EXPECT_EQ(hd_texture_pack_lookup(nullptr, 1, 1, &entry), -1);
    EXPECT_EQ(hd_texture_pack_identity(nullptr), 0u);
    EXPECT_EQ(hd_texture_pack_has_texture(nullptr, 0xABC), 0);
    // The stale 9 shows that a null pack clears the struct and doesn't leave it as it was.
    info.png_files = 9;
    hd_texture_pack_get_info(nullptr, &info);
    EXPECT_EQ(info.png_files, 0u);
}

TEST(HdTexturePack, HashesIniLines) {
    std::unordered_map<uint64_t, std::string> values;
    // Blanks and the carriage return are trimmed, and the bracketed line is skipped although it
    // holds an equals sign. The last line needs no newline, and its value replaces "first".
    parse_hashes_ini_text("  abc-0 = value  \r\nabc-1=\nabc=x\n;abc-2=x\n[abc-3=x]\nabc-4=first\nabc-4=second", values);
    ASSERT_EQ(values.size(), 2u);
    EXPECT_EQ(values.at(uint64_t{0xABC} << 32), "value");
    EXPECT_EQ(values.at(uint64_t{0xABC} << 32 | 4), "second");
}

}  // namespace
