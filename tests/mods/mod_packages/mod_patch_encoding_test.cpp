/*
 * Checks how patch text becomes bytes and enum values, whether an integer option's range fits the
 * encoding it is written in, and whether eight bytes form a MIPS lui/ori pair that loads one
 * register. Refused input is tested for what it leaves in the output as well as for the false
 * result.
 */
#include <gtest/gtest.h>

#include <cstdint>
#include <limits>
#include <string>
#include <vector>

#include "mods/mod_packages/mod_patch_encoding.h"

namespace {

using namespace QuelvaronV4;
using Bytes = std::vector<uint8_t>;

TEST(ModPatchEncodingTest, HexTexts) {
    struct Case {
        const char* text;
        bool ok;
        Bytes bytes;  // the output afterwards, starting from {0x99}
    };
    // Digits are counted without separators: "DE ad_BE ef" has 11 characters but 8 digits, so it
    // passes. "12g4" has an even count, so the old output is cleared, 0x12 is stored and only then
    // does 'g' stop the parse.
    const Case cases[] = {
        {"DE ad_BE ef", true, {0xDE, 0xAD, 0xBE, 0xEF}},
        {"DE\tad\nBE\r\n\v\fef", true, {0xDE, 0xAD, 0xBE, 0xEF}},
        {"", true, {}},
        {" _ ", true, {}},
        {"abc", false, {0x99}},  // odd: the output is left alone
        {"0x12", false, {}},     // 'x' is no digit; nothing before it
        {"12g4", false, {0x12}},
    };
    for (const Case& c : cases) {
        Bytes bytes = {0x99};
        EXPECT_EQ(parse_hex_bytes(c.text, bytes), c.ok) << c.text;
        EXPECT_EQ(bytes, c.bytes) << c.text;
    }
}

TEST(ModPatchEncodingTest, NamesAreExact) {
    ModValueEncoding encoding = ModValueEncoding::u8;
    EXPECT_TRUE(parse_value_encoding("mips_lui_ori_u32", encoding));
    EXPECT_EQ(encoding, ModValueEncoding::mips_lui_ori_u32);
    // Case matters, and a refused name leaves the encoding from the last success in place.
    EXPECT_FALSE(parse_value_encoding("U8", encoding));
    EXPECT_EQ(encoding, ModValueEncoding::mips_lui_ori_u32);
    ModIntegerPredicateOp op = ModIntegerPredicateOp::eq;
    EXPECT_TRUE(parse_integer_predicate_op("ge", op));
    EXPECT_EQ(op, ModIntegerPredicateOp::ge);
    EXPECT_FALSE(parse_integer_predicate_op("==", op));
    EXPECT_FALSE(parse_integer_predicate_op("GE", op));
    EXPECT_EQ(mod_encoding_width(ModValueEncoding::mips_lui_ori_u32), 8u);
    EXPECT_EQ(mod_encoding_max(ModValueEncoding::u16le), 65535u);
    // Width 0 is the answer for a value that names no encoding.
    EXPECT_EQ(mod_encoding_width(ModValueEncoding(4)), 0u);
}

TEST(ModPatchEncodingTest, OptionRangesAgainstEncodings) {
    constexpr int64_t kMax = std::numeric_limits<int64_t>::max();
    constexpr int64_t kMin = std::numeric_limits<int64_t>::min();
    struct Case {
        int64_t min, max;
        ModValueEncoding encoding;
        int64_t addend;
        bool fits;
    };
    // After the addend, both ends must lie between 0 and the encoding's maximum. 1..256 with -1
    // becomes 0..255 and fits u8. kMin..kMin + 10 with kMax becomes -1..9 without overflow and
    // fails on its low end.
    const Case cases[] = {
        {0, 255, ModValueEncoding::u8, 0, true},
        {0, 255, ModValueEncoding::u8, 1, false},
        {0, 255, ModValueEncoding::u8, -1, false},
        {1, 256, ModValueEncoding::u8, -1, true},
        {0, 65535, ModValueEncoding::u16le, 0, true},
        {0, 4294967295, ModValueEncoding::u32le, 0, true},
        {0, 4294967295, ModValueEncoding::mips_lui_ori_u32, 1, false},
        {-5, 0, ModValueEncoding::u32le, 5, true},
        {0, kMax, ModValueEncoding::u32le, 1, false},   // the sum would overflow
        {kMin, 0, ModValueEncoding::u32le, -1, false},  // so would this one
        {0, 10, ModValueEncoding::u32le, kMax, false},
        {kMin, kMin + 10, ModValueEncoding::u8, kMax, false},
        {0, 10, ModValueEncoding(9), 0, false},
    };
    for (const Case& c : cases) {
        ModOption option;
        option.type = kModOptionInteger;
        option.min = c.min;
        option.max = c.max;
        EXPECT_EQ(option_range_fits_encoding(option, c.encoding, c.addend), c.fits)
            << c.min << ".." << c.max << " + " << c.addend;
    }
}

TEST(ModPatchEncodingTest, LinkedLuiOriPairs) {
    // lui r4, 0x8001; ori r4, r4, 0x1234
    const Bytes linked = {0x01, 0x80, 0x04, 0x3C, 0x34, 0x12, 0x84, 0x34};
    EXPECT_TRUE(mod_linked_lui_ori(linked, 0));
    Bytes padded = {0, 0, 0, 0};
    padded.insert(padded.end(), linked.begin(), linked.end());
    EXPECT_TRUE(mod_linked_lui_ori(padded, 4));
    EXPECT_FALSE(mod_linked_lui_ori(padded, 0));
    EXPECT_FALSE(mod_linked_lui_ori(padded, 5));  // fewer than 8 bytes left
    // An offset past the 12 bytes must be refused before any subtraction, since an unsigned size
    // minus 99 would wrap to a huge remainder.
    EXPECT_FALSE(mod_linked_lui_ori(padded, 99));

    // Returns a new vector, so each case below differs from the good pair in one byte. The words
    // are little-endian: byte 6 holds the low three bits of ori's rs above its rt, so 0xA4 is 101
    // 00100, which is rs 5 and rt 4.
    const auto changed = [&](size_t at, uint8_t value) {
        Bytes b = linked;
        b[at] = value;
        return b;
    };
    EXPECT_FALSE(mod_linked_lui_ori(changed(6, 0x85), 0));  // ori r5, r4
    EXPECT_FALSE(mod_linked_lui_ori(changed(6, 0xA4), 0));  // ori r4, r5
    EXPECT_FALSE(mod_linked_lui_ori(changed(2, 0x00), 0));  // lui r0
    EXPECT_FALSE(mod_linked_lui_ori(changed(2, 0x24), 0));  // lui with rs 1
    EXPECT_FALSE(mod_linked_lui_ori(changed(7, 0x30), 0));  // andi, not ori
    EXPECT_TRUE(mod_linked_lui_ori(changed(0, 0xFF), 0));   // immediates are free
}

}  // namespace
