// Hash-named packs: names, hashing and opening a pack folder with its
// config.yaml.
#include <gtest/gtest.h>
#include <sys/stat.h>

#define XXH_STATIC_LINKING_ONLY
#include <xxhash.h>

#include <cstring>
#include <functional>

#include "runtime/textures/hash_texture_internal.h"
#include "runtime/textures/texture_pack_fixture.h"

using namespace texture_fixture;

namespace {

// --- Names -------------------------------------------------------------

struct NameCase {
    std::string name;
    const char* canonical;  // nullptr: refused
};

// The base is 47 bytes and ".png" adds 4, so long_name(192) inserts 141 letters. A request below
// 51 bytes would wrap the unsigned subtraction and ask std::string for an enormous length.
std::string long_name(size_t bytes) {
    // A valid name padded inside its extension part to the wanted length.
    std::string base = "texpage-C16-0123456789ABCDEF-256x256-0-0-64x64.";
    return base + std::string(bytes - base.size() - 4, 'a') + ".png";
}

// Each accepted name goes through parse and then print, and the printed text must equal the
// canonical form: upper-case hash digits, no leading zeros and no file extension.
TEST(HashTextureNames, ParseAndPrintCanonically) {
    // Letter case is free in hash digits and in the extension, but not in "P4" or in the "x"
    // between dimensions. Text between the first dot and the last extension is ignored, so
    // ".hd.png" passes while ".png.txt" fails on its last part. A hash needs exactly 16 digits; 15
    // and 17 are refused. A palette range belongs to the indexed modes, must not run backwards
    // (P1-0) and ends at 15 for P4 and 255 for P8. The length limit of 192 bytes counts the
    // extension too.
    const NameCase cases[] = {
        {"texupload-P4-0123456789ABCDEF-FEDCBA9876543210-64x256-0-192-64x64-P0-14.png",
         "texupload-P4-0123456789ABCDEF-FEDCBA9876543210-64x256-0-192-64x64-P0-14"},
        {"texpage-STC16-00000000000a1b2c-256x256-16-32-48x40.webp",
         "texpage-STC16-00000000000A1B2C-256x256-16-32-48x40"},
        {"texupload-P8-0000000000000001-0000000000000002-0128x064-2-0-254x64-P0-255.jpeg",
         "texupload-P8-0000000000000001-0000000000000002-128x64-2-0-254x64-P0-255"},
        {"texupload-P4-0123456789ABCDEF-FEDCBA9876543210-64x256-1-192-64x64-P0-14", nullptr},
        {"texupload-P4-0123456789ABCDEF-FEDCBA9876543210-64x256-0-192-64x64-P0-16", nullptr},
        {"texupload-p4-0123456789ABCDEF-FEDCBA9876543210-64x256-0-192-64x64-P0-14", nullptr},
        {"texpage-C16-0123456789ABCDEF-256x128-0-0-16x16", nullptr},
        {"texupload-C16-0123456789ABCDEF-FEDCBA9876543210-16x16-0-0-16x16-P0-0", nullptr},
        {"vram-write-0123456789ABCDEF-64x64.png", nullptr},
        {long_name(192), "texpage-C16-0123456789ABCDEF-256x256-0-0-64x64"},
        {long_name(193), nullptr},
        {"texpage-C16-0123456789ABCDEF-256x256-0-0-64x64", "texpage-C16-0123456789ABCDEF-256x256-0-0-64x64"},
        {"texpage-C16-0123456789ABCDEF-256x256-0-0-64x64.PNG", "texpage-C16-0123456789ABCDEF-256x256-0-0-64x64"},
        {"texpage-C16-0123456789ABCDEF-256x256-0-0-64x64.Jpeg", "texpage-C16-0123456789ABCDEF-256x256-0-0-64x64"},
        {"texpage-C16-0123456789ABCDEF-256x256-0-0-64x64.hd.png", "texpage-C16-0123456789ABCDEF-256x256-0-0-64x64"},
        {"texpage-C16-0123456789ABCDEF-256x256-0-0-64x64.bmp", nullptr},
        {"texpage-C16-0123456789ABCDEF-256x256-0-0-64x64.png.txt", nullptr},
        {".png", nullptr},
        {"texpage-C16-0123456789ABCDEF-256X256-0-0-64x64", nullptr},
        {"texpage-C16-0123456789ABCDE-256x256-0-0-64x64", nullptr},
        {"texpage-C16-0123456789ABCDEF0-256x256-0-0-64x64", nullptr},
        {"texpage-C16-0123456789abcdef-256x256-0-0-64x64", "texpage-C16-0123456789ABCDEF-256x256-0-0-64x64"},
        {"texpage-ST-0123456789ABCDEF-256x256-0-0-64x64", nullptr},
        {"texpage-C16-0123456789ABCDEF-256x256-+0-0-64x64", nullptr},
        {"texupload-P8-0000000000000001-0000000000000002-128x64-2-0-254x64-P1-0", nullptr},
        {"dir/texpage-C16-0123456789ABCDEF-256x256-0-0-64x64", nullptr},
    };
    for (const NameCase& c : cases) {
        SCOPED_TRACE(c.name);
        HashTextureKey key{};
        // Accepted names in the table have widths 64, 128 and 256, so 7 can only survive if the
        // parser wrote nothing. A parser that filled fields one by one before finding the error
        // would change it.
        key.width = 7;
        ASSERT_EQ(hash_texture_parse_name(c.name.c_str(), &key), c.canonical ? 1 : 0);
        if (!c.canonical) {
            EXPECT_EQ(key.width, 7) << "a refused name leaves the key untouched";
            continue;
        }
        EXPECT_EQ(name_of(key), c.canonical);
    }
    // The round trip above can't notice two fields swapped in both the parser and the printer, so
    // single fields are read here. "0128x064" also shows that leading zeros don't mean octal: 064
    // has to give 64, not 52.
    HashTextureKey key{};
    ASSERT_EQ(hash_texture_parse_name("texupload-P8-0000000000000001-0000000000000002-0128x064-2-0-254x64-P0-255.jpeg",
                                      &key), 1);
    EXPECT_EQ(key.width, 128);
    EXPECT_EQ(key.height, 64);
    EXPECT_EQ(key.offset_x, 2);
    // Offset 2 plus region 254 makes 256, twice the width of 128. For P8 the region counts texels,
    // two to each 16-bit word of width.
    EXPECT_EQ(key.region_width, 254);
    EXPECT_EQ(key.palette_max, 255);
}

// The two kinds of failure differ in what they leave behind: a short buffer still gets as much of
// the name as fits, while an invalid key writes nothing.
TEST(HashTextureNames, FormatNeedsRoomForTheTerminatorAndAValidKey) {
    HashTextureKey key{};
    ASSERT_EQ(hash_texture_parse_name("texpage-STC16-00000000000a1b2c-256x256-16-32-48x40", &key), 1);
    const std::string name = "texpage-STC16-00000000000A1B2C-256x256-16-32-48x40";
    // Filled with 'z' rather than zeros, so the terminator read back below has to come from the
    // call. The name has 50 characters: a capacity of 50 yields 49 of them plus the terminator and
    // returns 0, and 51 is the first capacity that succeeds.
    std::vector<char> buf(name.size() + 1, 'z');
    EXPECT_EQ(hash_texture_format_name(&key, buf.data(), name.size()), 0);
    EXPECT_EQ(std::string(buf.data()), name.substr(0, name.size() - 1)) << "cut and terminated";
    EXPECT_EQ(hash_texture_format_name(&key, buf.data(), name.size() + 1), 1);
    EXPECT_EQ(std::string(buf.data()), name);

    HashTextureKey p4{};
    ASSERT_EQ(hash_texture_parse_name("texupload-P4-0123456789ABCDEF-FEDCBA9876543210-64x256-0-192-64x64-P0-14", &p4), 1);
    // A key can be changed by hand after a good parse, so the printer must check it again; here
    // the palette range runs backwards from 15 to 14.
    p4.palette_min = 15;
    p4.palette_max = 14;
    char untouched[8] = "keep";
    EXPECT_EQ(hash_texture_format_name(&p4, untouched, sizeof untouched), 0);
    EXPECT_STREQ(untouched, "keep");
    EXPECT_EQ(hash_texture_format_name(nullptr, untouched, sizeof untouched), 0);
    // The key is valid here, so the capacity alone causes the refusal: with zero bytes there is no
    // room even for a terminator.
    EXPECT_EQ(hash_texture_format_name(&key, untouched, 0), 0);
}

// The values sit on both sides of each type's limit. 65536 would wrap to 0 in 16 bits, and sixteen
// F digits fill 64 bits exactly, so a seventeenth digit has to fail rather than drop the top bits.
TEST(HashTextureNames, NumbersAndDimensions) {
    uint16_t w = 0, h = 0;
    EXPECT_TRUE(hash_texture::dimensions("0128x064", w, h));
    EXPECT_EQ(w, 128);
    EXPECT_EQ(h, 64);
    EXPECT_FALSE(hash_texture::dimensions("64X64", w, h));
    // This reads as zero by 64, not as a hexadecimal prefix, and a zero dimension is refused.
    EXPECT_FALSE(hash_texture::dimensions("0x64", w, h));
    uint16_t small = 0;
    EXPECT_TRUE(hash_texture::number<uint16_t>("65535", small, 10));
    EXPECT_FALSE(hash_texture::number<uint16_t>("65536", small, 10));
    uint64_t big = 0;
    EXPECT_TRUE(hash_texture::number<uint64_t>("FFFFFFFFFFFFFFFF", big, 16));
    EXPECT_FALSE(hash_texture::number<uint64_t>("10000000000000000", big, 16));
    EXPECT_FALSE(hash_texture::number<uint64_t>("", big, 16));
}

// --- Hashing -----------------------------------------------------------

uint64_t reference_hash(const std::vector<uint16_t>& words) {
    // The bytes are split by hand so that the expected digest doesn't depend on the host's byte
    // order: the word 0x1234 is hashed as 34 12.
    std::vector<uint8_t> bytes;
    for (uint16_t w : words) {
        bytes.push_back(static_cast<uint8_t>(w & 0xFF));
        bytes.push_back(static_cast<uint8_t>(w >> 8));
    }
    return XXH3_64bits(bytes.data(), bytes.size());
}

TEST(HashTextureHashing, DigestsAreXxh3OfLowByteFirstWords) {
    // No words is valid input even with a null pointer and gives a nonzero digest. That keeps 0
    // free as the sign of refusal in the checks below.
    EXPECT_EQ(hash_texture_hash_words_le(nullptr, 0), 0x2D06800538D394C2ull);
    Vram vram;
    const std::vector<uint16_t> all(vram.words);
    EXPECT_EQ(hash_texture_hash_words_le(all.data(), all.size()), reference_hash(all));
    // One word more than the whole VRAM array is the smallest count that must be refused.
    std::vector<uint16_t> more(all.size() + 1);
    EXPECT_EQ(hash_texture_hash_words_le(more.data(), more.size()), 0u);
    EXPECT_EQ(hash_texture_hash_words_le(nullptr, 1), 0u);

    struct RectCase {
        uint32_t x, y, w, h;
        bool hashed;
    };
    // The first three rectangles probe the far corner: 1000 + 24 = 1024 and 500 + 12 = 512 just
    // fit, and one more column or row does not. Hashing doesn't wrap around the edges. A zero
    // width is refused as well, unlike the empty word list above.
    const RectCase rects[] = {{1000, 500, 24, 12, true}, {1000, 500, 25, 12, false}, {1000, 500, 24, 13, false},
                              {0, 0, 1024, 512, true},  {3, 7, 0, 4, false},         {5, 9, 300, 2, true}};
    for (const RectCase& r : rects) {
        SCOPED_TRACE(testing::Message() << r.x << "," << r.y << " " << r.w << "x" << r.h);
        std::vector<uint16_t> rows;
        // The loop is skipped for refused rectangles, since collecting their words would read
        // outside the array.
        for (uint32_t j = 0; r.hashed && j < r.h; ++j) {
            for (uint32_t i = 0; i < r.w; ++i) rows.push_back(vram.at(r.x + i, r.y + j));
        }
        EXPECT_EQ(vram.rect_hash(r.x, r.y, r.w, r.h), r.hashed ? reference_hash(rows) : 0u);
    }
    // A single row lies contiguous in memory, so the rectangle hash must equal the plain word hash
    // over the same 300 words.
    EXPECT_EQ(vram.rect_hash(5, 9, 300, 1), hash_texture_hash_words_le(&vram.at(5, 9), 300));
    // The rectangle needs only the first word, yet it is refused: the buffer must cover the whole
    // of VRAM whatever part is read.
    EXPECT_EQ(hash_texture_hash_rect(vram.data(), vram.words.size() - 1, 0, 0, 1, 1), 0u);
}

// Turns a draw's page, colour mode and inclusive texel range into a rectangle of VRAM words. Modes
// 0, 1 and 2 hold four, two and one texels in a word.
TEST(HashTextureHashing, QueryRectangle) {
    Vram vram;
    struct Case {
        uint16_t page_x, page_y;
        uint8_t mode, u_min, u_max;
        bool usable;
        uint32_t x, width;
    };
    // The whole page must fit, not just the sampled part. At x 960 a mode 0 page spans 64 words
    // and ends at 1024, but a mode 1 page spans 128 and is refused even for texels 0 to 10. Texels
    // 1 to 2 in mode 0 share word 0, giving width 1, while 3 to 4 straddle words 0 and 1, giving
    // width 2. Page x 32, page y 128, a reversed range and mode 3 are refused too.
    const Case cases[] = {
        {960, 0, 0, 0, 255, true, 960, 64},  {960, 0, 1, 0, 10, false, 0, 0},  {960, 0, 2, 0, 10, false, 0, 0},
        {896, 0, 1, 0, 255, true, 896, 128}, {0, 128, 0, 0, 10, false, 0, 0},  {0, 256, 0, 1, 2, true, 0, 1},
        {0, 0, 0, 3, 4, true, 0, 2},         {64, 0, 2, 5, 4, false, 0, 0},    {32, 0, 0, 0, 4, false, 0, 0},
        {0, 0, 3, 0, 4, false, 0, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.page_x << "," << c.page_y << " mode " << int(c.mode));
        HdTextureDrawQuery q{c.page_x, c.page_y, c.mode, c.u_min, c.u_max, 3, 9, 0, 0, vram.data(), vram.words.size()};
        // 77 matches no expected x, so a refused query that wrote its result early would be
        // caught.
        hash_texture::Rect rect{77, 77, 77, 77};
        ASSERT_EQ(hash_texture::query_rect(&q, rect), c.usable);
        if (!c.usable) {
            EXPECT_EQ(rect.x, 77u) << "untouched";
            continue;
        }
        EXPECT_EQ(rect.x, c.x);
        EXPECT_EQ(rect.width, c.width);
        EXPECT_EQ(rect.y, c.page_y + 3u);
        // Rows 3 to 9 are inclusive, hence 9 - 3 + 1 = 7.
        EXPECT_EQ(rect.height, 7u);
    }
}

// --- Pack loading ------------------------------------------------------

const char* kPageName = "texpage-C16-0123456789ABCDEF-256x256-0-0-64x64";
const char* kUploadName = "texupload-P4-0123456789ABCDEF-FEDCBA9876543210-64x256-0-192-64x64-P0-14";

// Covers which folder becomes the root: a missing one opens as an empty pack without a note, a
// plain file is an error, and the replacements folder itself may be given in place of its parent.
TEST(HashTexturePackLoading, RootsAndTheirReplacementsFolder) {
    TempDir dir;
    {
        PackHandle pack(open_pack(dir.path / "missing"));
        ASSERT_TRUE(pack.pack);
        EXPECT_EQ(pack.info().entry_count, 0u);
        EXPECT_EQ(pack.info().note_count, 0u);
        EXPECT_STREQ(pack.info().info, "");
    }
    write_file(dir.path / "plain.txt");
    std::string error;
    EXPECT_EQ(open_pack(dir.path / "plain.txt", &error), nullptr);
    EXPECT_EQ(error, "texture pack root is not a directory");
    // Starts as a non-null value so the check below proves that a failed create clears the
    // caller's pointer.
    HashTexturePack* none = reinterpret_cast<HashTexturePack*>(1);
    char small[8];
    EXPECT_EQ(hash_texture_pack_create("", &none, small, sizeof small), 0);
    EXPECT_EQ(none, nullptr);
    EXPECT_STREQ(small, "texture") << "cut to the buffer";

    // Both levels hold the page name. Which of the two files are found, and whether they clash,
    // therefore shows which folder the scan started from.
    write_file(dir.path / "Replacements" / (std::string(kPageName) + ".png"));
    write_file(dir.path / "Replacements" / "replacements" / (std::string(kUploadName) + ".png"));
    write_file(dir.path / "Replacements" / "replacements" / (std::string(kPageName) + ".webp"));
    {
        // The last path component matches regardless of case, so the root moves up to the parent
        // and the scan covers both levels.
        PackHandle pack(open_pack(dir.path / "Replacements"));
        EXPECT_EQ(pack->root, dir.path.string());
        EXPECT_EQ(pack->dumps_dir, dir.path / "dumps");
        EXPECT_EQ(pack.info().entry_count, 2u) << "the page name twice, the upload once";
        EXPECT_EQ(pack.info().ambiguous_count, 1u);
    }
    {
        // With a trailing slash the last path component is empty and doesn't match, so the folder
        // is taken as the root itself. Only its inner "replacements" folder is scanned: one
        // upload, one page, no clash.
        PackHandle pack(open_pack((dir.path / "Replacements").string() + "/"));
        EXPECT_EQ(pack->replacements_dir, dir.path / "Replacements" / "" / "replacements");
        EXPECT_EQ(pack.info().entry_count, 2u);
        EXPECT_EQ(pack.info().ambiguous_count, 0u);
    }
}

TEST(HashTexturePackLoading, NotesForDepthPrefixesAndNames) {
    TempDir dir;
    fs::path deep = dir.path / "replacements";
    // Writes one file at each depth from 0 to 16, then steps one folder down.
    for (int depth = 0; depth < 17; ++depth) {
        char digits[3];
        std::snprintf(digits, sizeof digits, "%02d", depth);
        // Position 13 is where the first hash starts, right after "texupload-P4-". Overwriting its
        // first two digits gives 17 different valid names, so none merge as duplicates and the
        // entry count equals the number of depths reached.
        write_file(deep / (std::string(kUploadName).replace(13, 2, digits) + ".png"));
        deep /= "d" + std::to_string(depth);
    }
    // By now the path is one level below the deepest image, so this file makes the folder that
    // exceeds the limit exist.
    write_file(deep / "ignored.txt");
    const fs::path r = dir.path / "replacements";
    write_file(r / "readme.txt");
    write_file(r / "texupload-readme.txt");
    write_file(r / "texupload-readme.png");
    write_file(r / "vram-write-0123456789ABCDEF-64x64.png");
    PackHandle pack(open_pack(dir.path));
    const HashTexturePackInfo info = pack.info();
    // Depth 16 holds one file and one folder; the folder is not entered.
    EXPECT_EQ(info.entry_count, 17u);
    EXPECT_EQ(info.note_count, 2u + 1 + 2);
    EXPECT_NE(std::string(info.info).find("replacement nesting exceeds 16 levels"), std::string::npos);
    EXPECT_NE(std::string(info.info).find("unsupported replacement image format"), std::string::npos);
    EXPECT_NE(std::string(info.info).find("invalid or unsupported replacement filename"), std::string::npos);
}

// Entries under a replacement's name that are no file are named with what
// they are, not passed over in silence ("0 replacements" and no reason).
TEST(HashTexturePackLoading, EntriesThatAreNoFileAreNamed) {
    TempDir dir;
    const fs::path r = dir.path / "replacements";
    const std::string folder = std::string(kUploadName) + ".png";
    const std::string fifo = std::string(kPageName) + ".png";
    fs::create_directories(r / folder);
    // Opening a FIFO for reading blocks until a writer appears. The pack must recognise it by its
    // file type, because a scan that tried to read it would hang this test.
    ASSERT_EQ(::mkfifo((r / fifo).c_str(), 0600), 0);
    PackHandle pack(open_pack(dir.path));
    const HashTexturePackInfo info = pack.info();
    EXPECT_EQ(info.entry_count, 0u);
    EXPECT_EQ(info.note_count, 2u);
    EXPECT_NE(std::string(info.info).find(folder + " is a folder, not an image"), std::string::npos)
        << info.info;
    EXPECT_NE(std::string(info.info).find(fifo + " is not a regular file"), std::string::npos) << info.info;
}

TEST(HashTexturePackLoading, FirstSortedFileWinsAndIsMarkedAmbiguous) {
    TempDir dir;
    const fs::path r = dir.path / "replacements";
    write_file(r / "a" / (std::string(kPageName) + ".png"));
    // Same key as the file in "a", but with lower-case digits, a padded width and another
    // extension. Duplicates are found by canonical name, not by spelling.
    write_file(r / "b" / "texpage-C16-0123456789abcdef-0256x256-0-0-64x64.webp");
    PackHandle pack(open_pack(dir.path));
    EXPECT_EQ(pack.info().entry_count, 1u);
    EXPECT_EQ(pack.info().ambiguous_count, 1u);
    EXPECT_EQ(pack->entries[0].path, (r / "a" / (std::string(kPageName) + ".png")).string());
    EXPECT_TRUE(pack->entries[0].ambiguous);
    EXPECT_EQ(pack.info().note_count, 0u);

    // A third copy leaves the count at 1, since it counts entries that have rivals and not the
    // rival files. The pack is opened anew because the folder is scanned at opening.
    write_file(r / "c" / (std::string(kPageName) + ".jpg"));
    PackHandle three(open_pack(dir.path));
    EXPECT_EQ(three.info().entry_count, 1u);
    EXPECT_EQ(three.info().ambiguous_count, 1u);
}

TEST(HashTexturePackLoading, NotesStopGrowingButKeepCounting) {
    TempDir dir;
    std::string config;
    for (int i = 0; i < 200; ++i) config += "Unknown" + std::to_string(i) + ": 1\n";
    write_file(dir.path / "config.yaml", config);
    PackHandle pack(open_pack(dir.path));
    const HashTexturePackInfo info = pack.info();
    EXPECT_EQ(info.note_count, 200u);
    const std::string text = info.info;
    EXPECT_GE(text.size(), 2048u);
    // Notes are kept whole. The first ten take 40 characters each and the next ones 41, with two
    // for each separator, so 48 notes give 400 + 1558 + 94 = 2052 characters. A 49th would pass
    // the upper bound.
    EXPECT_LT(text.size(), 2048u + 40);
    EXPECT_EQ(text.substr(0, 42), "unsupported config.yaml option: Unknown0; ");
}

struct ConfigCase {
    std::string text;
    const char* note;  // expected notes text
    // Empty when a case is only about its notes.
    std::function<void(const HashTexturePack&)> check;
};

// An option that fails to parse leaves a note and keeps its earlier value, usually the default. A
// cache size that parses but is too large is lowered without a note.
TEST(HashTexturePackLoading, ConfigOptions) {
    // MaxHashCacheEntries 5000 becomes 4096, and 65 MB becomes 64 MiB, or 67108864 bytes. A cache
    // limit of 0 is kept as 0, but -1 is refused. Quotes are accepted around a key or value,
    // though not with a comment after the quoted value. In the MaxVRAMWriteSplits case the valid
    // first line stands when the second fails. The padded line is 30 + 4070 + 4 = 4104 bytes and
    // is dropped whole. A last line without a newline still counts.
    const ConfigCase cases[] = {
        {"DumpTextureWidthThreshold: 65536\n", "invalid config.yaml integer: DumpTextureWidthThreshold",
         [](const HashTexturePack& p) { EXPECT_EQ(p.config.DumpTextureWidthThreshold, 16); }},
        {"DumpTextureWidthThreshold: 65535", "",
         [](const HashTexturePack& p) { EXPECT_EQ(p.config.DumpTextureWidthThreshold, 65535); }},
        {"DumpC16Textures: Yes\n", "", [](const HashTexturePack& p) { EXPECT_TRUE(p.config.DumpC16Textures); }},
        {"DumpC16Textures: 2\n", "invalid config.yaml boolean: DumpC16Textures",
         [](const HashTexturePack& p) { EXPECT_FALSE(p.config.DumpC16Textures); }},
        {"MaxHashCacheEntries: 5000\n", "", [](const HashTexturePack& p) { EXPECT_EQ(p.hash_cache_capacity, 4096u); }},
        {"MaxHashCacheVRAMUsageMB: 65\n", "",
         [](const HashTexturePack& p) { EXPECT_EQ(p.snapshot_budget, 67108864u); }},
        {"MaxHashCacheVRAMUsageMB: 3\n", "", [](const HashTexturePack& p) { EXPECT_EQ(p.snapshot_budget, 3145728u); }},
        {"MaxReplacementCacheVRAMUsage: 0\n", "",
         [](const HashTexturePack& p) { EXPECT_EQ(p.worker.decode_budget, 0u); }},
        {"MaxReplacementCacheVRAMUsage: -1\n", "invalid config.yaml cache limit: MaxReplacementCacheVRAMUsage",
         [](const HashTexturePack& p) { EXPECT_EQ(p.worker.decode_budget, 67108864u); }},
        {"ReducePaletteRange: false # c\n", "",
         [](const HashTexturePack& p) { EXPECT_FALSE(p.config.ReducePaletteRange); }},
        {"ReducePaletteRange: 'false' # c\n", "invalid config.yaml boolean: ReducePaletteRange",
         [](const HashTexturePack& p) { EXPECT_TRUE(p.config.ReducePaletteRange); }},
        {"\"ConvertCopiesToWrites\": 'on'\r\n# comment\n\n", "",
         [](const HashTexturePack& p) { EXPECT_TRUE(p.config.ConvertCopiesToWrites); }},
        {"MaxVRAMWriteSplits: 1\nMaxVRAMWriteSplits: x\n", "invalid config.yaml integer: MaxVRAMWriteSplits",
         [](const HashTexturePack& p) { EXPECT_EQ(p.config.MaxVRAMWriteSplits, 1); }},
        {"no colon here\n  Nested: 1\nunknown: 2\n",
         "unsupported config.yaml syntax; unsupported nested config.yaml option: Nested; "
         "unsupported config.yaml option: unknown",
         nullptr},
        {"ReplacementScaleLinearFilter: " + std::string(4070, ' ') + "true\n", "oversized config.yaml line",
         [](const HashTexturePack& p) { EXPECT_EQ(hash_texture_pack_linear_filter(&p), 0); }},
        {"ReplacementScaleLinearFilter: TRUE", "",
         [](const HashTexturePack& p) { EXPECT_EQ(hash_texture_pack_linear_filter(&p), 1); }},
    };
    for (const ConfigCase& c : cases) {
        // Shortened because one case carries a line of over four thousand bytes.
        SCOPED_TRACE(c.text.substr(0, 60));
        TempDir dir;
        write_file(dir.path / "config.yaml", c.text);
        PackHandle pack(open_pack(dir.path));
        ASSERT_TRUE(pack.pack);
        EXPECT_STREQ(pack.info().info, c.note);
        // Calling an empty std::function throws, so cases without a check are skipped.
        if (c.check) c.check(*pack.pack);
    }
}

// An alias gives an existing image under "replacements" a further hash name. Each bad alias must
// leave one note and not stop the lines after it.
TEST(HashTexturePackLoading, ConfigAliases) {
    TempDir dir;
    const fs::path r = dir.path / "replacements";
    write_file(r / "sub" / "image.png");
    write_file(r / (std::string(kPageName) + ".png"));
    write_file(dir.path / "outside.png");
    // The link's target exists but lies outside the replacements folder, and the alias to it is
    // reported as missing.
    fs::create_symlink(dir.path / "outside.png", r / "link.png");
    const std::string upload_p8 = "texupload-P8-0000000000000001-0000000000000002-128x64-2-0-254x64-P0-255";
    // Used for each refused alias below, so this name must not turn up among the entries.
    const std::string upload_c16 = "texupload-C16-0000000000000003-16x16-0-0-16x16";
    const std::string page_p8 = "texpage-P8-0000000000000005-0000000000000002-128x256-0-0-16x16-P0-255";
    // The block accepts tabs or spaces as indentation and survives comments and blank lines. A
    // value of "|" or ">-" takes the path from the next line, which must be indented deeper than
    // the key; "short.png" is not, hence the unsupported block. An unindented option closes the
    // block, so the C16 name after DumpC16Textures counts as a nested option. A second "Aliases:"
    // line opens the block again, whatever its value.
    write_file(dir.path / "config.yaml",
               "Aliases:\n"
               "\t" + upload_p8 + ": sub/image.png\n"
               "  # a comment and a blank line keep the block\n\n"
               "  " + std::string(kPageName) + ": sub/image.png\n"
               "  not-a-name: sub/image.png\n"
               "  " + upload_c16 + ": |\n"
               "      ../x.png\n"
               "  " + upload_c16 + ": >-\n"
               "  short.png\n"
               "  " + upload_c16 + ": /abs.png\n"
               "  " + upload_c16 + ": sub/missing.png\n"
               "  " + upload_c16 + ": link.png\n"
               "  " + upload_c16 + ": sub/image.bmp\n"
               "DumpC16Textures: true\n"
               "  " + upload_c16 + ": sub/image.png\n"
               "Aliases: again\n"
               "    " + page_p8 + ": |-\n"
               "        sub/image.png\n");
    PackHandle pack(open_pack(dir.path));
    const HashTexturePackInfo info = pack.info();
    EXPECT_EQ(std::string(info.info),
              "invalid alias key; unsupported alias path; unsupported alias block; unsupported alias path; "
              "alias target missing; alias target missing; unsupported alias path; "
              "unsupported nested config.yaml option: " + upload_c16);
    EXPECT_EQ(info.entry_count, 3u) << "the file, the P8 upload alias and the page alias";
    EXPECT_EQ(info.ambiguous_count, 0u) << "an alias equal to a file's name is dropped";
    EXPECT_TRUE(pack->config.DumpC16Textures);
    // Checked first because at() throws for a missing name. The index maps a canonical name to a
    // position in the entries.
    ASSERT_EQ(pack->name_index.count(page_p8), 1u);
    EXPECT_EQ(pack->entries[pack->name_index.at(page_p8)].path, (r / "sub" / "image.png").string());
}

TEST(HashTexturePackLoading, ConfigSizeLimit) {
    for (size_t size : {size_t{1048576}, size_t{1048577}}) {
        TempDir dir;
        std::string text = "DumpC16Textures: true\n";
        // Padding with blank lines reaches the exact size without adding notes of its own.
        text += std::string(size - text.size(), '\n');
        write_file(dir.path / "config.yaml", text);
        PackHandle pack(open_pack(dir.path));
        // At 1048576 bytes the file is read; one byte more and it is ignored whole, even the valid
        // option on its first line.
        EXPECT_EQ(pack->config.DumpC16Textures, size == 1048576);
        EXPECT_STREQ(pack.info().info, size == 1048576 ? "" : "config.yaml exceeds 1 MiB");
    }
}

TEST(HashTexturePackLoading, InfoJoinsDumpAndWorkerErrors) {
    TempDir dir;
    PackHandle pack(open_pack(dir.path));
    pack->dump_error = "dump failed";
    pack->worker.worker_error = "worker failed";
    // Each error brings its own separator, so the text starts with one when there are no notes
    // before it.
    EXPECT_STREQ(pack.info().info, "; dump failed; worker failed");
    hash_texture_pack_reset_dump(pack.pack);
    EXPECT_STREQ(pack.info().info, "");
    HashTexturePackInfo info{};
    // A stale value, to prove that a null pack clears the caller's struct instead of leaving it
    // alone.
    info.entry_count = 9;
    hash_texture_pack_get_info(nullptr, &info);
    EXPECT_EQ(info.entry_count, 0u);
    HashTexturePackConfig config{};
    hash_texture_pack_get_config(pack.pack, &config);
    EXPECT_EQ(config.DumpTextureWidthThreshold, 16);
    EXPECT_TRUE(config.DumpVRAMWriteForceAlphaChannel);
    EXPECT_EQ(hash_texture_pack_revision(pack.pack), 1u);
}

}  // namespace
