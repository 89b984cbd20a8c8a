// The launcher's pictures: TGA and BMP files built by hand, with pixels
// worked out from the formats' layouts, and the refusals a hostile header
// or body must get before or while its pixels are read.
#include "launcher/platform/launcher_image.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <string>
#include <vector>

namespace {

using Bytes = std::vector<uint8_t>;

// An 18-byte TGA header; `descriptor` 0x20 stores the top row first.
Bytes tga(uint8_t type, uint16_t width, uint16_t height, uint8_t bits, uint8_t descriptor, uint8_t map_bits = 0,
          uint16_t map_length = 0) {
    Bytes b(18, 0);
    // The flag follows the length, so a case gets a colour map simply by passing a non-zero
    // map_length.
    b[1] = map_length ? 1 : 0;
    b[2] = type;
    // Two-byte fields are little-endian: a map of 300 entries, 0x012C, is stored as 0x2C and then
    // 0x01.
    b[5] = uint8_t(map_length), b[6] = uint8_t(map_length >> 8);
    b[7] = map_bits;
    b[12] = uint8_t(width), b[13] = uint8_t(width >> 8);
    b[14] = uint8_t(height), b[15] = uint8_t(height >> 8);
    b[16] = bits;
    b[17] = descriptor;
    return b;
}

// The left side is taken by value and grown, so header + map + pixels can be chained without
// changing a named operand.
Bytes operator+(Bytes a, const Bytes& b) {
    a.insert(a.end(), b.begin(), b.end());
    return a;
}

// A bottom-up 24-bit BMP with a 40-byte information header; rows of B G R
// bytes padded to four.
Bytes bmp(int32_t width, int32_t height, const Bytes& rows) {
    Bytes b(54, 0);
    // The pixels start at byte 54, after a 14-byte file header and the 40-byte information header,
    // and the total has to count the rows too.
    const uint32_t size = 54 + uint32_t(rows.size());
    b[0] = 'B', b[1] = 'M';
    for (int i = 0; i < 4; ++i) {
        b[2 + i] = uint8_t(size >> (8 * i));
        b[10 + i] = uint8_t(54u >> (8 * i));
        b[14 + i] = uint8_t(40u >> (8 * i));
        // The cast lets the shift work on the plain bit pattern whatever the sign; 100000, or
        // 0x000186A0, is stored as A0 86 01 00.
        b[18 + i] = uint8_t(uint32_t(width) >> (8 * i));
        b[22 + i] = uint8_t(uint32_t(height) >> (8 * i));
    }
    b[26] = 1;   // planes
    b[28] = 24;  // bits per pixel
    return b + rows;
}

struct Decoded {
    int32_t w = 0, h = 0;
    Bytes rgba;
    std::string error;
};

// A null result leaves rgba empty, which is how the refusal test sees that no picture came back.
// The sizes are widened to size_t before they are multiplied.
Decoded decode(const Bytes& file) {
    Decoded d;
    uint8_t* px = launcher_image_decode_memory(file.data(), file.size(), kLauncherImageMaxPixels, &d.w, &d.h, &d.error);
    if (px) d.rgba.assign(px, px + size_t(d.w) * size_t(d.h) * 4);
    launcher_image_free(px);
    return d;
}

TEST(LauncherImage, DecodesTgaAndBmpLayouts) {
    struct Case {
        const char* name;
        Bytes file;
        int32_t w, h;
        Bytes rgba;
    };
    // Stored pixels are B G R, so in the first row the second stored line opens the picture and
    // its 7, 8, 9 comes out as 9, 8, 7 with alpha 255. Descriptor 0x38 is top row first (0x20),
    // right to left (0x10) and eight alpha bits. Packet byte 0x82 repeats one pixel three times;
    // 0x00 announces one raw pixel. The 16-bit value 0x7C00 has its five red bits set and gives
    // 255.
    const std::vector<Case> cases = {
        {"24-bit, bottom row stored first", tga(2, 2, 2, 24, 0x00) + Bytes{1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12}, 2, 2,
         {9, 8, 7, 255, 12, 11, 10, 255, 3, 2, 1, 255, 6, 5, 4, 255}},
        {"32-bit, right to left", tga(2, 2, 1, 32, 0x38) + Bytes{1, 2, 3, 4, 5, 6, 7, 8}, 2, 1,
         {7, 6, 5, 8, 3, 2, 1, 4}},
        // A run of three crosses into the second row, then one raw pixel.
        {"run-length 32-bit", tga(10, 2, 2, 32, 0x28) + Bytes{0x82, 10, 20, 30, 40, 0x00, 1, 2, 3, 4}, 2, 2,
         {30, 20, 10, 40, 30, 20, 10, 40, 30, 20, 10, 40, 3, 2, 1, 4}},
        {"colour-mapped", tga(1, 2, 2, 8, 0x20, 24, 2) + Bytes{0, 0, 255, 255, 0, 0} + Bytes{0, 1, 1, 0}, 2, 2,
         {255, 0, 0, 255, 0, 0, 255, 255, 0, 0, 255, 255, 255, 0, 0, 255}},
        {"grey", tga(3, 1, 2, 8, 0x20) + Bytes{0, 200}, 1, 2, {0, 0, 0, 255, 200, 200, 200, 255}},
        {"5:5:5", tga(2, 1, 1, 16, 0x20) + Bytes{0x00, 0x7C}, 1, 1, {255, 0, 0, 255}},
        {"BMP", bmp(2, 1, {0, 0, 255, 0, 255, 0, 0, 0}), 2, 1, {255, 0, 0, 255, 0, 255, 0, 255}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const Decoded d = decode(c.file);
        EXPECT_EQ(d.error, "");
        EXPECT_EQ(d.w, c.w);
        EXPECT_EQ(d.h, c.h);
        EXPECT_EQ(d.rgba, c.rgba);
    }
}

TEST(LauncherImage, RefusesHostileFilesWithAReason) {
    // The JPEG whose Huffman table claims 2,040 codes.
    Bytes huffman = {0xFF, 0xD8, 0xFF, 0xC4, 0x08, 0x0B, 0x00};
    // Eight counts of 0 and eight of 255 make the 2,040 codes, and the segment length 0x080B
    // (2,059) agrees with them: 2 + 1 + 16 + 2,040. The file ends at 76 bytes, long before those
    // codes could.
    huffman.insert(huffman.end(), 8, 0x00);
    huffman.insert(huffman.end(), 8, 0xFF);
    huffman.resize(76, 0x41);
    struct Case {
        const char* name;
        Bytes file;
        const char* error;
    };
    // The 2 x 2 TGA needs 12 pixel bytes and has 9; packet 0x83 promises four pixels and brings
    // none; index 1 is past a map of one entry. A map that overruns the file is answered as an
    // unknown format, not as bad pixels. 100000 x 100000 does not fit in 32 bits, so the limit has
    // to hold for a wider product.
    const std::vector<Case> cases = {
        {"nothing", {}, "the picture is empty"},
        {"unknown bytes", Bytes(40, 0x55), "the picture must be PNG, JPEG, WebP, TGA or BMP"},
        {"JPEG tables past their end", huffman, "malformed JPEG texture image header"},
        {"TGA of 5000 x 5000", tga(2, 5000, 5000, 24, 0x20), "the picture has too many pixels"},
        {"TGA body cut short", tga(2, 2, 2, 24, 0x20) + Bytes(9, 1), "malformed TGA pixels"},
        {"TGA run cut short", tga(10, 4, 1, 24, 0x20) + Bytes{0x83}, "malformed TGA pixels"},
        {"TGA colour index past the map", tga(1, 1, 1, 8, 0x20, 24, 1) + Bytes{0, 0, 0, 1}, "malformed TGA pixels"},
        {"TGA map past the end", tga(1, 1, 1, 8, 0x20, 24, 300), "the picture must be PNG, JPEG, WebP, TGA or BMP"},
        {"BMP of 100000 x 100000", bmp(100000, 100000, {}), "the picture has too many pixels"},
        {"BMP without pixels", bmp(2, 2, {}), "malformed BMP pixels"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const Decoded d = decode(c.file);
        EXPECT_TRUE(d.rgba.empty());
        // The width stays 0 even where the header was readable, so a caller never sees a size
        // without pixels.
        EXPECT_EQ(d.w, 0);
        EXPECT_EQ(d.error, c.error);
    }
    LauncherImageInfo info{};
    std::string error;
    // Only the 18 header bytes are passed, and 4 x 4 = 16 is one pixel over the limit of 15: the
    // limit is judged from the header alone.
    EXPECT_FALSE(launcher_image_probe_memory(tga(2, 4, 4, 24, 0x20).data(), 18, 15, &info, &error));
    EXPECT_EQ(error, "the picture has too many pixels") << "the caller's limit";
}

}  // namespace
