// Desktop icons: square fitting, the icon file's layout, the RGBA PNG read
// back by python3's zlib, safe saving and save icons from card images.
#include "launcher/platform/game_icon.h"

#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "platform/plat_process.h"

namespace fs = std::filesystem;

namespace {

using Bytes = std::vector<uint8_t>;

// Copied to and from the pixel buffers with memcpy, so it has to stay exactly four bytes in this
// order.
struct Rgba {
    uint8_t r, g, b, a;
    bool operator==(const Rgba& o) const { return r == o.r && g == o.g && b == o.b && a == o.a; }
};

Bytes picture(int32_t w, int32_t h, Rgba fill) {
    Bytes b(static_cast<size_t>(w) * h * 4);
    for (size_t i = 0; i < b.size(); i += 4) std::memcpy(&b[i], &fill, 4);
    return b;
}

Rgba at(const Bytes& square, int32_t size, int32_t x, int32_t y) {
    Rgba p;
    std::memcpy(&p, &square[(static_cast<size_t>(y) * size + x) * 4], 4);
    return p;
}

Bytes square(const Bytes& src, int32_t w, int32_t h, int32_t size, int32_t nearest) {
    // The 0xAB fill makes any pixel the function leaves unwritten stand out, in the transparent
    // areas too.
    Bytes out(static_cast<size_t>(size) * size * 4, 0xAB);
    launcher_icon_square(src.empty() ? nullptr : src.data(), w, h, size, nearest, out.data());
    return out;
}

Bytes read_file(const fs::path& p) {
    std::ifstream in(p, std::ios::binary);
    return Bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

// Reads little-endian numbers by starting at the highest byte: 04 00 gives 4.
uint32_t le(const Bytes& b, size_t at, int bytes) {
    uint32_t v = 0;
    for (int i = bytes - 1; i >= 0; --i) v = v << 8 | b[at + i];
    return v;
}

constexpr Rgba kRed{255, 0, 0, 255};
constexpr Rgba kClear{0, 0, 0, 0};

TEST(GameIconSquare, WidePictureIsCentredWithTransparentBands) {
    const Bytes src = picture(100, 50, kRed);
    for (int32_t nearest : {0, 1}) {
        SCOPED_TRACE(nearest);
        const Bytes out = square(src, 100, 50, 48, nearest);
        for (int32_t y = 0; y < 48; ++y) {
            // Fitting 100 x 50 into 48 scales the height to 24, which leaves (48 - 24) / 2 = 12
            // clear rows above and below.
            const bool inside = y >= 12 && y < 36;  // a 48 x 24 block
            for (int32_t x = 0; x < 48; ++x) ASSERT_EQ(at(out, 48, x, y), inside ? kRed : kClear) << x << "," << y;
        }
    }
}

TEST(GameIconSquare, NearestEnlargesEachPixelToABlock) {
    Bytes src(16 * 16 * 4);
    // Neighbouring pixels all get different bytes, so a block that is shifted or blended by even
    // one pixel is noticed. Each source pixel must fill 256 / 16 = 16 pixels each way.
    for (size_t i = 0; i < src.size(); ++i) src[i] = static_cast<uint8_t>(i * 7 + 1);
    const Bytes out = square(src, 16, 16, 256, 1);
    for (int32_t y = 0; y < 256; ++y)
        for (int32_t x = 0; x < 256; ++x) ASSERT_EQ(at(out, 256, x, y), at(src, 16, x / 16, y / 16)) << x << "," << y;
}

TEST(GameIconSquare, BlendsWeightColoursByAlpha) {
    // Enlarging between opaque red and transparent black: the colour stays
    // red and only the alpha falls.
    Bytes src = picture(2, 1, kRed);
    std::memset(&src[4], 0, 4);
    // The 2 x 1 picture becomes a 64 x 32 block in rows 16 to 47, so row 16 used below is its
    // first row.
    const Bytes out = square(src, 2, 1, 64, 0);
    uint8_t last_alpha = 255;
    for (int32_t x = 0; x < 64; ++x) {
        const Rgba p = at(out, 64, x, 16);
        if (p.a) {
            EXPECT_TRUE(p.r == 255 && p.g == 0 && p.b == 0) << x;
        }
        EXPECT_LE(p.a, last_alpha) << x;
        last_alpha = p.a;
    }
    EXPECT_EQ(at(out, 64, 0, 16).a, 255);
    EXPECT_EQ(at(out, 64, 63, 16), kClear);

    // Shrinking 2 x 2 to one pixel: red, blue, transparent, red gives
    // colour sums 2*255*255 red, 255*255 blue over 3*255 alpha in 4 pixels.
    const Bytes quad = {255, 0, 0, 255, 0, 0, 255, 255, 0, 0, 0, 0, 255, 0, 0, 255};
    // Red is 2*255*255 / (3*255) = 170, blue 255*255 / (3*255) = 85 and alpha 3*255 / 4 = 191
    // rounded down. A plain average over four pixels would darken red to 127.
    EXPECT_EQ(at(square(quad, 2, 2, 1, 0), 1, 0, 0), (Rgba{170, 0, 85, 191}));
}

TEST(GameIconSquare, MissingPictureLeavesTheClearedSquare) {
    const Bytes out = square({}, 4, 4, 8, 0);
    // The helper filled the square with 0xAB, so zeros prove that it is cleared even when there is
    // nothing to draw. A width of 0 with valid data behaves the same.
    EXPECT_EQ(out, Bytes(8 * 8 * 4, 0));
    const Bytes src = picture(4, 4, kRed);
    EXPECT_EQ(square(src, 0, 4, 8, 0), Bytes(8 * 8 * 4, 0));
}

TEST(GameIconFile, IcoHoldsFourSizesWithMasksBottomRowFirst) {
    const Bytes src = picture(100, 50, kRed);
    ASSERT_EQ(launcher_icon_write_ico("icon.ico", src.data(), 100, 50, 0), 1);
    const Bytes f = read_file("icon.ico");
    // The sum of a 6-byte header, four 16-byte entries and the four image sizes listed below.
    ASSERT_EQ(f.size(), 285478u);
    EXPECT_EQ(le(f, 0, 2), 0u);
    EXPECT_EQ(le(f, 2, 2), 1u);
    EXPECT_EQ(le(f, 4, 2), 4u);
    // The size field is a single byte, so 256 is stored as 0.
    const uint32_t sizes[] = {16, 32, 48, 0};
    // Each image is a 40-byte header, four bytes per pixel and a one-bit mask with rows padded to
    // four bytes. For 48 that is 40 + 9216 + 48 * 8 = 9640, as six mask bytes are padded to eight.
    const uint32_t bytes[] = {1128, 4264, 9640, 270376};
    // The first image starts right after the header and the entries: 6 + 4 * 16 = 70.
    uint32_t offset = 70;
    for (int i = 0; i < 4; ++i) {
        const size_t e = 6 + 16 * i;
        EXPECT_EQ(f[e], sizes[i]);
        EXPECT_EQ(f[e + 1], sizes[i]);
        EXPECT_EQ(le(f, e + 4, 2), 1u);
        EXPECT_EQ(le(f, e + 6, 2), 32u);
        EXPECT_EQ(le(f, e + 8, 4), bytes[i]);
        EXPECT_EQ(le(f, e + 12, 4), offset);
        offset += bytes[i];
    }
    // The 16 image: header, then rows from the bottom; the picture is an
    // 16 x 8 block in rows 4..11, so the first stored row is transparent.
    EXPECT_EQ(le(f, 70, 4), 40u);
    EXPECT_EQ(le(f, 74, 4), 16u);
    // The height field counts the colour rows and the mask rows together, so a 16-pixel image says
    // 32.
    EXPECT_EQ(le(f, 78, 4), 32u);
    EXPECT_EQ(le(f, 82, 2), 1u);
    EXPECT_EQ(le(f, 84, 2), 32u);
    EXPECT_EQ(le(f, 90, 4), 1024u + 64u);
    const size_t pixels = 70 + 40;
    const size_t mask = pixels + 1024;
    EXPECT_EQ(le(f, pixels, 4), 0u);                     // bottom row: transparent
    EXPECT_EQ(le(f, pixels + 4 * 16 * 4, 4), 0xFFFF0000u);  // stored row 4 is picture row 11: B G R A of red
    EXPECT_EQ(le(f, mask, 4), 0xFFFFu);                    // a whole transparent row, padded to 4 bytes
    // Mask bits are 0 where the picture shows. Stored row 4 is the lowest row of the red block.
    EXPECT_EQ(le(f, mask + 4 * 4, 4), 0u);
}

TEST(GameIconFile, PngOf1024IsStoredBlocksZlibReads) {
    const Bytes src = picture(3, 2, kRed);
    ASSERT_EQ(launcher_icon_write_png("icon.png", src.data(), 3, 2, 1024, 0), 1);
    // The raw data is 1024 rows of 4097 bytes, or 4195328. Stored blocks hold at most 65535 bytes,
    // so 65 of them add 325, the zlib header and checksum add 6, and the PNG signature and chunk
    // framing add 57.
    EXPECT_EQ(fs::file_size("icon.png"), 4195716u);
    // The script checks each chunk's CRC and lets zlib unpack the data, then walks the stored
    // blocks, starting after the two-byte zlib header and stepping five bytes plus the block's
    // length. Row 512 runs through the middle of the picture.
    const std::string check =
        "import struct, sys, zlib\n"
        "d = open('icon.png', 'rb').read()\n"
        "pos, idat, ihdr = 8, b'', None\n"
        "while pos < len(d):\n"
        "    n, kind = struct.unpack('>I4s', d[pos:pos + 8])\n"
        "    body = d[pos + 8:pos + 8 + n]\n"
        "    assert zlib.crc32(kind + body) == struct.unpack('>I', d[pos + 8 + n:pos + 12 + n])[0]\n"
        "    if kind == b'IHDR': ihdr = body\n"
        "    if kind == b'IDAT': idat += body\n"
        "    pos += 12 + n\n"
        "raw = zlib.decompress(idat)\n"
        "blocks, at = 0, 2\n"
        "while True:\n"
        "    last, n = idat[at], struct.unpack('<H', idat[at + 1:at + 3])[0]\n"
        "    blocks, at = blocks + 1, at + 5 + n\n"
        "    if last: break\n"
        "row = raw[512 * 4097:513 * 4097]\n"
        "print(struct.unpack('>IIBB', ihdr[:10]), len(raw), blocks, row[0], row[1 + 4 * 512:5 + 4 * 512].hex())\n";
    plat_process proc;
    std::string err;
    ASSERT_TRUE(plat_spawn({"python3", "-c", check}, nullptr, "", {}, &proc, &err)) << err;
    std::string line, out;
    while (plat_process_read_line(&proc, &line, -1) == PLAT_READ_LINE) out += line;
    int32_t code = -1;
    ASSERT_TRUE(plat_process_wait(&proc, &code, &err));
    plat_process_close(&proc);
    EXPECT_EQ(code, 0);
    // In order: the size, 8 bits per channel and colour type 6 (RGBA), the unpacked length, the
    // number of blocks, filter byte 0 and an opaque red pixel at the centre.
    EXPECT_EQ(out, "(1024, 1024, 8, 6) 4195328 65 0 ff0000ff");
}

TEST(GameIconFile, WritersRefuseBadArgumentsAndFailedSaves) {
    const Bytes src = picture(8, 8, kRed);
    const std::string long_path(1100, 'a');
    EXPECT_EQ(launcher_icon_write_png("a.png", src.data(), 8, 8, 0, 0), 0);
    // 1024 is accepted in the test above, so 1025 is the first size past the limit.
    EXPECT_EQ(launcher_icon_write_png("a.png", src.data(), 8, 8, 1025, 0), 0);
    EXPECT_EQ(launcher_icon_write_png("", src.data(), 8, 8, 16, 0), 0);
    EXPECT_EQ(launcher_icon_write_png(long_path.c_str(), src.data(), 8, 8, 16, 0), 0);
    EXPECT_EQ(launcher_icon_write_ico(nullptr, src.data(), 8, 8, 0), 0);
    EXPECT_EQ(launcher_icon_write_ico("a.ico", nullptr, 8, 8, 0), 0);
    EXPECT_EQ(launcher_icon_write_ico("a.ico", src.data(), 8, -1, 0), 0);
    EXPECT_EQ(launcher_icon_write_ico("missing/a.ico", src.data(), 8, 8, 0), 0);
    // A folder in the icon's place cannot be replaced: nothing is left
    // behind and the folder keeps what it held.
    fs::create_directories("refused/taken.ico");
    std::ofstream("refused/taken.ico/kept") << "x";
    EXPECT_EQ(launcher_icon_write_ico("refused/taken.ico", src.data(), 8, 8, 0), 0);
    EXPECT_EQ(launcher_icon_write_png("refused/taken.ico", src.data(), 8, 8, 16, 0), 0);
    std::vector<std::string> names;
    // Listing the whole folder catches a leftover temporary file whatever its name is.
    for (const auto& e : fs::directory_iterator("refused")) names.push_back(e.path().filename().string());
    EXPECT_EQ(names, std::vector<std::string>{"taken.ico"});
    EXPECT_TRUE(fs::exists("refused/taken.ico/kept"));
}

// ---- Card images ----

struct Save {
    int32_t entry;
    std::string name;  // the directory frame's file name
    uint8_t icon_flag;
};

// The image is 16 blocks of 8192 bytes. Block 0 holds the 128-byte directory frames, and entry n
// uses frame n and block n, so an entry of 0 would overwrite the signature and directory, and one
// above 15 would run past the end.
Bytes card(const std::vector<Save>& saves) {
    Bytes c(131072, 0);
    c[0] = 'M';
    c[1] = 'C';
    for (const Save& s : saves) {
        uint8_t* frame = &c[128 * s.entry];
        frame[0] = 0x51;
        std::memcpy(frame + 10, s.name.data(), s.name.size());
        uint8_t* block = &c[8192 * s.entry];
        block[0] = 'S';
        block[1] = 'C';
        block[2] = s.icon_flag;
        // Colours have five bits per channel with red lowest, stored low byte first. 0x0000 is
        // transparent, while 0x8000 is opaque black.
        const uint16_t palette[5] = {0x0000, 0x7FFF, 0x001F, 0x8000, 0x0C21};
        for (int i = 0; i < 5; ++i) {
            block[96 + 2 * i] = static_cast<uint8_t>(palette[i]);
            block[97 + 2 * i] = static_cast<uint8_t>(palette[i] >> 8);
        }
        block[128] = 0x21;  // pixels 0 and 1 of row 0: colours 1 and 2
        block[129] = 0x43;
    }
    return c;
}

void write_file(const std::string& path, const Bytes& header, const Bytes& body) {
    std::ofstream out(path, std::ios::binary);
    out.write(reinterpret_cast<const char*>(header.data()), static_cast<std::streamsize>(header.size()));
    out.write(reinterpret_cast<const char*>(body.data()), static_cast<std::streamsize>(body.size()));
}

TEST(GameIconCard, FindsTheFirstMatchingSaveWithAnIcon) {
    // Entry 2 matches but has no icon frames (0x10), entry 3's name is cut
    // short, entry 4 is another game's.
    Bytes c = card({{2, "BASLUS-00594GAME", 0x10},
                    {3, "BASLUS-00594SAV2", 0x11},
                    {4, "BESLES-01234XYZ", 0x13},
                    {5, "BASLUS-00594SAV3", 0x12}});
    // The name starts at byte 10 of the frame, so byte 15 is its sixth character and "BASLUS-..."
    // ends as "BASLU".
    c[128 * 3 + 15] = 0;
    // The null and the overlong text must be passed over without ending the search; only the third
    // one gives a usable serial.
    const char* serials[] = {nullptr, "SLUS0059400000000", "slus_005.94"};
    struct Case {
        const char* label;
        Bytes header;
    } cases[] = {{"raw", {}}, {"64-byte header", Bytes(64, 7)}, {"3904-byte header", Bytes(3904, 7)}};
    for (const Case& k : cases) {
        SCOPED_TRACE(k.label);
        write_file("card.mcd", k.header, c);
        uint8_t icon[1024];
        int32_t entry = 0;
        ASSERT_EQ(launcher_icon_from_memcard("card.mcd", serials, 3, icon, &entry), 1);
        EXPECT_EQ(entry, 5);
        // Bytes 0x21 and 0x43 hold the low half first, so the pixels use colours 1, 2, 3 and 4:
        // white, red, opaque black and 0x0C21, whose channels 1, 1 and 3 widen to 8, 8 and 24.
        const uint8_t expected[] = {255, 255, 255, 255, 255, 0, 0, 255, 0, 0, 0, 255, 8, 8, 24, 255};
        EXPECT_EQ(Bytes(icon, icon + 16), Bytes(expected, expected + 16));
        EXPECT_EQ(Bytes(icon + 16, icon + 20), Bytes(4, 0));  // colour 0 is transparent
    }
    const char* other[] = {"SLES-01234"};
    int32_t entry = 0;
    uint8_t icon[1024];
    write_file("card.mcd", {}, c);
    EXPECT_EQ(launcher_icon_from_memcard("card.mcd", other, 1, icon, &entry), 1);
    // "BESLES-01234XYZ" matches SLES-01234, so the two letters in front of the serial are ignored
    // along with the text after it.
    EXPECT_EQ(entry, 4);
}

TEST(GameIconCard, WrongSizesAndSignaturesGiveNoIcon) {
    const char* serials[] = {"SLUS-00594"};
    uint8_t icon[1024];
    int32_t entry = 0;
    Bytes c = card({{1, "BASLUS-00594GAME", 0x11}});
    // 72 bytes short of a full card.
    write_file("short.mcd", {}, Bytes(c.begin(), c.begin() + 131000));
    EXPECT_EQ(launcher_icon_from_memcard("short.mcd", serials, 1, icon, &entry), 0);
    // A complete card behind 100 extra bytes is refused, as that is not one of the header lengths
    // accepted above.
    write_file("long.mcd", Bytes(100, 0), c);
    EXPECT_EQ(launcher_icon_from_memcard("long.mcd", serials, 1, icon, &entry), 0);
    c[0] = 'X';
    write_file("nomc.mcd", {}, c);
    EXPECT_EQ(launcher_icon_from_memcard("nomc.mcd", serials, 1, icon, &entry), 0);
    EXPECT_EQ(launcher_icon_from_memcard("absent.mcd", serials, 1, icon, &entry), 0);
    c[0] = 'M';
    write_file("ok.mcd", {}, c);
    // None of these normalises to a serial, so nothing can match. The last call repeats the search
    // on the same card with a real serial and succeeds, so the card is not the cause.
    const char* unusable[] = {"", "-_-", "SLUS0059400000000"};
    EXPECT_EQ(launcher_icon_from_memcard("ok.mcd", unusable, 3, icon, &entry), 0);
    EXPECT_EQ(launcher_icon_from_memcard("ok.mcd", serials, 1, icon, &entry), 1);
}

}  // namespace
