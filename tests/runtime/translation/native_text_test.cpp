/*
 * Tests three parts of native text support: loading a JSON catalog of translations, turning UTF-8
 * text into 16-bit glyph words with line, page and end marks, and drawing accented glyphs into a
 * font atlas. The catalog tests assemble their JSON from small string helpers, the encoder tests
 * share one letter table and a set of mark bits, and the font tests read and write single 4-bit
 * pixels. Refusals are checked by their exact message in nearly all cases, and often with old
 * output in place to see that it is cleared.
 */
#include "runtime/translation/native_text.h"

#include <gtest/gtest.h>

using namespace QuelvaronV4;

namespace {

// The shortest well-formed hash text: 64 lower-case hex digits. The refusals below show that 63
// digits or upper case will not do.
const std::string kSha(64, 'a');

// `head` replaces the schema and language fields, so a test can spoil them while the entries stay
// valid.
std::string catalog(const std::string& entries, const std::string& head = R"("schema":1,"language":"fr")") {
    return "{" + head + ",\"entries\":[" + entries + "]}";
}

std::string element(const std::string& id, const std::string& original = "Bonjour",
                    const std::string& sha = kSha) {
    return R"({"id":")" + id + R"(","original":")" + original + R"(","translation":"Hola","source_sha256":")" + sha +
           "\"}";
}

TEST(NativeTextCatalog, LoadsAndFinds) {
    NativeTextCatalog cat;
    std::string error;
    ASSERT_TRUE(cat.load(catalog(element("menu.start") + "," +
                                     R"({"id":"empty","original":"x","translation":"","source_sha256":")" + kSha +
                                     "\"}"),
                         "fr", error))
        << error;
    // Stops the test on null, because the next line dereferences the result.
    ASSERT_NE(cat.find("menu.start"), nullptr);
    EXPECT_EQ(cat.find("menu.start")->translation, "Hola");
    // An empty translation is a valid entry and differs from an ID that is not there, for which
    // find returns null.
    EXPECT_EQ(cat.find("empty")->translation, "");
    EXPECT_EQ(cat.find("other"), nullptr);
    ASSERT_TRUE(cat.load(catalog(element("a")), "", error));  // any language
}

TEST(NativeTextCatalog, Refusals) {
    const std::string long_id(161, 'i');
    // An entry whose ID cannot be read, such as the bare 7, gives a message that ends after the
    // colon. The last case is 8,388,609 spaces, which is no JSON either: the size message shows
    // that the length is checked before parsing.
    const struct {
        std::string json;
        std::string error;
    } cases[] = {
        {catalog(element("a"), R"("schema":2,"language":"fr")"), "Expected native-text schema 1 and the selected language"},
        {catalog(element("a"), R"("schema":1,"language":"de")"), "Expected native-text schema 1 and the selected language"},
        {catalog(element("a"), R"("schema":1,"language":"")"), "Expected native-text schema 1 and the selected language"},
        {R"({"schema":1,"language":"fr","entries":{}})", "Expected native-text schema 1 and the selected language"},
        {"[1]", "Expected native-text schema 1 and the selected language"},
        {catalog(element(long_id)), "Invalid or duplicate translation ID: " + long_id},
        {catalog(element("a", "")), "Invalid or duplicate translation ID: a"},
        {catalog(element("a") + "," + element("a")), "Invalid or duplicate translation ID: a"},
        {catalog(R"({"id":"t","original":"x","translation":5,"source_sha256":")" + kSha + "\"}"),
         "Invalid or duplicate translation ID: t"},
        {catalog("7"), "Invalid or duplicate translation ID: "},
        {catalog(element("a", "Bonjour", std::string(64, 'A'))), "Missing source SHA-256: a"},
        {catalog(element("a", "Bonjour", std::string(63, 'a'))), "Missing source SHA-256: a"},
        {catalog(element("a", "x\\u0000y")), "a: Invalid UTF-8 text"},  // a NUL the reader lets through
        {std::string(8 * 1024 * 1024 + 1, ' '), "Translation catalog exceeds 8 MiB"},
    };
    for (const auto& c : cases) {
        NativeTextCatalog cat;
        std::string error;
        // A good load first, so that a size of 0 after the refusal proves the earlier entries are
        // gone.
        ASSERT_TRUE(cat.load(catalog(element("keep")), "fr", error));
        EXPECT_FALSE(cat.load(c.json, "fr", error)) << c.error;
        EXPECT_EQ(error, c.error);
        EXPECT_EQ(cat.size(), 0u) << c.error;
    }
    // A syntax error carries the reader's own message.
    NativeTextCatalog cat;
    std::string error;
    EXPECT_FALSE(cat.load("{\"schema\":1,", "fr", error));
    // Looks only for a part of the message, since the rest is the JSON reader's own wording.
    EXPECT_NE(error.find("parse error"), std::string::npos) << error;
}

TEST(NativeTextUtf8, StrictDecoding) {
    // The first case has one character of each length from 1 to 4 bytes. E0 80 80 is a too long
    // form of U+0000, ED A0 80 is the surrogate U+D800 and F4 90 80 80 is U+110000, past the last
    // code point: all are well formed as bytes but not valid scalars. C0 and F5 can never start a
    // character. The NUL needs an explicit length, or the string would be empty.
    const struct {
        std::string bytes;
        std::vector<uint32_t> cps;
        const char* error;
    } cases[] = {
        {"A\xC3\xA9\xE2\x82\xAC\xF0\x9F\x98\x80", {0x41, 0xE9, 0x20AC, 0x1F600}, ""},
        {"\xC0\x80", {}, "Invalid UTF-8 text"},
        {std::string("\x00", 1), {}, "Invalid UTF-8 text"},
        {"\xF5\x80\x80\x80", {}, "Invalid UTF-8 text"},
        {"\xE0\x80\x80", {}, "Invalid Unicode scalar"},
        {"\xED\xA0\x80", {}, "Invalid Unicode scalar"},
        {"\xF4\x90\x80\x80", {}, "Invalid Unicode scalar"},
        {"\xE2\x82", {}, "Truncated UTF-8 text"},
        {"\xE2\x28\xA1", {}, "Invalid UTF-8 continuation"},
    };
    for (const auto& c : cases) {
        // The 99 must vanish in the failing cases too: none of them leaves a partial result.
        std::vector<uint32_t> cps{99};
        std::string error = "stale";
        EXPECT_EQ(native_text_utf8(c.bytes, cps, error), c.error[0] == 0) << c.error;
        EXPECT_EQ(error, c.error);
        EXPECT_EQ(cps, c.cps);
    }
}

// These bits overlap neither each other nor the glyph numbers used here, 1 to 26 and 0x3F, so each
// part of an output word can be told apart.
constexpr uint16_t kLine = 0x1000, kPage = 0x2000, kEnd = 0x4000, kBase = 0x0100;

// Gives a to z the glyphs 1 to 26. Space has no entry, as the layout supplies its glyph.
std::map<uint32_t, uint16_t> letters() {
    std::map<uint32_t, uint16_t> glyphs;
    for (uint32_t c = 'a'; c <= 'z'; c++) glyphs[c] = uint16_t(c - 'a' + 1);
    return glyphs;
}

TEST(NativeTextEncode, LinesPagesAndMarks) {
    // Five glyphs a line, two lines a page, 0x3F for a space.
    NativeTextLayout layout{5, 2, 0x3F, kLine, kPage, kEnd, kBase, 0};
    std::vector<uint16_t> out;
    std::string error;
    auto g = [](char c) { return uint16_t(kBase | (c - 'a' + 1)); };
    ASSERT_TRUE(native_text_encode("hello world", letters(), layout, out, error)) << error;
    // Breaks take no word of their own: the mark is set on the last glyph before them, and the
    // space where the line wraps is dropped, so 11 characters give 10 words. The final glyph
    // carries both the end and the page mark.
    EXPECT_EQ(out, (std::vector<uint16_t>{g('h'), g('e'), g('l'), g('l'), uint16_t(g('o') | kLine), g('w'), g('o'),
                                          g('r'), g('l'), uint16_t(g('d') | kEnd | kPage)}));
    // Two words on one line keep their space; a third line starts a page.
    ASSERT_TRUE(native_text_encode("ab c\nd\ne", letters(), layout, out, error)) << error;
    EXPECT_EQ(out, (std::vector<uint16_t>{g('a'), g('b'), uint16_t(kBase | 0x3F), uint16_t(g('c') | kLine),
                                          uint16_t(g('d') | kPage), uint16_t(g('e') | kEnd | kPage)}));
    // With one line a page, every break is a page break; a form feed too.
    layout.page_lines = 1;
    ASSERT_TRUE(native_text_encode("ab\ncd\fe", letters(), layout, out, error)) << error;
    // Glyphs 1 and 3 are b and d, the last ones before the line feed and the form feed; both get
    // the same mark.
    EXPECT_EQ(out[1], g('b') | kPage);
    EXPECT_EQ(out[3], g('d') | kPage);
    // A trailing space after a shorter line is the last glyph.
    ASSERT_TRUE(native_text_encode("ab ", letters(), layout, out, error)) << error;
    EXPECT_EQ(out.back(), kBase | 0x3F | kEnd | kPage);
}

TEST(NativeTextEncode, Refusals) {
    const NativeTextLayout layout{5, 2, 0x3F, kLine, kPage, kEnd, 0, 0};
    // "hello " fills all five places, so its space becomes a line break with nothing after it and
    // is refused, unlike a space that still fits on the line. "cdefgh" has six letters and is not
    // split over two lines.
    const struct {
        std::string text;
        std::string error;
    } cases[] = {
        {"hello ", "Translation ends with an empty line/page"},
        {"ab\n", "Translation ends with an empty line/page"},
        {"ab\n\ncd", "Empty translated line/page"},
        {"\nab", "Empty translated line/page"},
        {"ab cdefgh", "A translated word exceeds the native line width"},
        {"abcdef", "A translated word exceeds the native line width"},
        {"ab\xC3\xA9", "Unsupported native glyph U+00E9"},
        {"", "Empty translated message"},
        {"\xE2\x82", "Truncated UTF-8 text"},
    };
    for (const auto& c : cases) {
        std::vector<uint16_t> out{1};
        std::string error;
        EXPECT_FALSE(native_text_encode(c.text, letters(), layout, out, error)) << c.error;
        EXPECT_EQ(error, c.error);
        EXPECT_TRUE(out.empty());
    }
    std::vector<uint16_t> out;
    std::string error;
    EXPECT_FALSE(native_text_encode("a", letters(), NativeTextLayout{0, 1, 0, 0, 0, 0, 0, 0}, out, error));
    EXPECT_EQ(error, "Invalid native text layout");
    // 129 lines a page are refused as a layout, while the 128 used below get as far as the length
    // check.
    EXPECT_FALSE(native_text_encode("a", letters(), NativeTextLayout{5, 129, 0, 0, 0, 0, 0, 0}, out, error));
    std::string long_text;
    for (int i = 0; i < 17000; i++) long_text += "a ";  // 33 lines of 1,023 glyphs
    // 17,001 words of one letter lose a space at each of 33 wraps and come to 33,968 glyphs, too
    // many for the buffer although each line and the layout are valid.
    EXPECT_FALSE(native_text_encode(long_text + "a", letters(), NativeTextLayout{1024, 128, 0, 0, 0, 0, 0, 0}, out,
                                    error));
    EXPECT_EQ(error, "Translated message exceeds native buffer limit");
}

// A 16 x 12 atlas of two 8 x 12 cells.
NativeFontAtlas two_cells() { return NativeFontAtlas{16, 12, 8, 12, std::vector<uint8_t>(16 * 12 / 2)}; }
// Two pixels share a byte, the even one in the low half. In an atlas 16 wide, (3, 1) is pixel 19:
// the high half of byte 9.
uint8_t pixel(const NativeFontAtlas& a, uint32_t x, uint32_t y) {
    const size_t i = size_t(y) * a.width + x;
    return (i & 1) ? a.pixels[i / 2] >> 4 : a.pixels[i / 2] & 0x0F;
}
// Keeps the other pixel of the byte. `c` must be from 0 to 15, or an even pixel would spill into
// its neighbour.
void set_pixel(NativeFontAtlas& a, uint32_t x, uint32_t y, uint8_t c) {
    const size_t i = size_t(y) * a.width + x;
    a.pixels[i / 2] = (i & 1) ? uint8_t((a.pixels[i / 2] & 0x0F) | c << 4) : uint8_t((a.pixels[i / 2] & 0xF0) | c);
}
// Gives a cell as one string per row, so that a mismatch prints as a picture. `x0` is the cell's
// left edge in pixels, 8 for cell 1, and colours above 9 would not show as digits.
std::vector<std::string> cell_rows(const NativeFontAtlas& a, uint32_t x0) {
    std::vector<std::string> rows;
    for (uint32_t y = 0; y < a.cell_height; y++) {
        std::string r;
        for (uint32_t x = 0; x < a.cell_width; x++) r += char('0' + pixel(a, x0 + x, y));
        rows.push_back(r);
    }
    return rows;
}

TEST(NativeFontCompose, AcuteMovesAHighGlyphDown) {
    NativeFontAtlas atlas = two_cells();
    // A bar of colour 5 on rows 1-3, a dot of colour 2 on row 4.
    for (uint32_t y = 1; y <= 3; y++)
        for (uint32_t x = 2; x <= 5; x++) set_pixel(atlas, x, y, 5);
    set_pixel(atlas, 3, 4, 2);
    std::string error;
    // The accent takes the two rows that end one blank row above the glyph, so the ink must start
    // at row 3 or lower. Here it starts at row 1, and the whole glyph moves down by 2: the bar to
    // rows 3 to 5, the dot to row 6. The accent has the bar's colour 5, not the dot's 2.
    ASSERT_TRUE(native_font_compose(atlas, 0, 1, kNativeMarkAcute, error, 0)) << error;
    const std::vector<std::string> expected = {
        "00005500",  // row t-3: D, D+1 (D = 4)
        "00055000",  // row t-2: D-1, D
        "00000000",  // was row 0
        "00555500", "00555500", "00555500", "00020000", "00000000", "00000000", "00000000", "00000000", "00000000",
    };
    EXPECT_EQ(cell_rows(atlas, 8), expected);
}

TEST(NativeFontCompose, CedillaInvertedAndRefusals) {
    NativeFontAtlas atlas = two_cells();
    set_pixel(atlas, 1, 5, 7);
    set_pixel(atlas, 2, 5, 7);
    std::string error;
    ASSERT_TRUE(native_font_compose(atlas, 0, 1, kNativeMarkCedilla, error, 0)) << error;
    std::vector<std::string> rows = cell_rows(atlas, 8);
    // The glyph stays on row 5 and the cedilla takes the three rows below it. It sits around
    // column 4, the middle of the cell, although the ink is in columns 1 and 2.
    EXPECT_EQ(rows[5], "07700000");
    EXPECT_EQ(rows[6], "00007000");
    EXPECT_EQ(rows[7], "00000700");
    EXPECT_EQ(rows[8], "00077000");

    NativeFontAtlas inv = two_cells();
    set_pixel(inv, 0, 0, 3);
    ASSERT_TRUE(native_font_compose(inv, 0, 1, kNativeMarkInverted, error, 0)) << error;
    // The inverted mark turns the glyph by 180 degrees: (0, 0) of cell 0 lands on (7, 11) of cell
    // 1, which is x 15 in the atlas. The next check rules out a plain copy.
    EXPECT_EQ(pixel(inv, 15, 11), 3);
    EXPECT_EQ(pixel(inv, 8, 0), 0);

    // A 16 x 12 atlas needs 96 bytes, so 95 are refused, as is a cell width of 5, which does not
    // divide 16. Source and target must differ, the atlas has only cells 0 and 1, and clearing 12
    // rows would take the whole cell. The byte 0x11 gives every pixel colour 1, so the target is
    // already in use.
    const struct {
        NativeFontAtlas atlas;
        uint16_t source, target;
        NativeGlyphMark mark;
        uint32_t clear_rows;
        const char* error;
    } cases[] = {
        {NativeFontAtlas{16, 12, 8, 12, std::vector<uint8_t>(95)}, 0, 1, kNativeMarkAcute, 0, "Invalid native font atlas"},
        {NativeFontAtlas{16, 12, 5, 12, std::vector<uint8_t>(96)}, 0, 1, kNativeMarkAcute, 0, "Invalid native font atlas"},
        {two_cells(), 0, 0, kNativeMarkAcute, 0, "Glyph cell outside native atlas"},
        {two_cells(), 0, 2, kNativeMarkAcute, 0, "Glyph cell outside native atlas"},
        {two_cells(), 0, 1, kNativeMarkAcute, 12, "Glyph cell outside native atlas"},
        {two_cells(), 0, 1, kNativeMarkAcute, 0, "Source font glyph is blank"},
        {NativeFontAtlas{8, 8, 4, 8, std::vector<uint8_t>(32, 0x11)}, 0, 1, kNativeMarkAcute, 0,
         "Destination glyph cell is occupied"},
    };
    // Each case is copied because native_font_compose changes the atlas it is given.
    for (auto c : cases) {
        EXPECT_FALSE(native_font_compose(c.atlas, c.source, c.target, c.mark, error, c.clear_rows)) << c.error;
        EXPECT_EQ(error, c.error);
    }
    // Ink down to the last rows leaves no room for a cedilla or headroom.
    NativeFontAtlas low = two_cells();
    for (uint32_t y = 0; y < 12; y++) set_pixel(low, 3, y, 1);
    EXPECT_FALSE(native_font_compose(low, 0, 1, kNativeMarkCedilla, error, 0));
    EXPECT_EQ(error, "No native-font room for cedilla");
    EXPECT_FALSE(native_font_compose(low, 0, 1, kNativeMarkGrave, error, 0));
    EXPECT_EQ(error, "No native-font headroom for accent");
    // Clearing the top rows hides a stray pixel there from the accent's
    // placement: without it the glyph would have to move down past the cell.
    NativeFontAtlas stray = two_cells();
    set_pixel(stray, 6, 0, 1);
    // With the pixel in row 0 the glyph would have to move down 3 rows, taking its last row from
    // 10 to 13 in a cell that ends at 11. Without it the ink starts at row 4, and the accent fits
    // on rows 1 and 2 with no move.
    for (uint32_t y = 4; y <= 10; y++) set_pixel(stray, 3, y, 1);
    EXPECT_FALSE(native_font_compose(stray, 0, 1, kNativeMarkAcute, error, 0));
    EXPECT_EQ(error, "No native-font headroom for accent");
    // Uses the same atlas again, which works only because the refused call left the target cell
    // blank.
    ASSERT_TRUE(native_font_compose(stray, 0, 1, kNativeMarkAcute, error, 1)) << error;
    EXPECT_EQ(cell_rows(stray, 8)[0], "00000000");
    EXPECT_EQ(cell_rows(stray, 8)[1], "00001100");
    EXPECT_EQ(cell_rows(stray, 8)[2], "00011000");
    NativeFontAtlas small{8, 8, 4, 8, std::vector<uint8_t>(32)};
    // One pixel of ink, so that the blank glyph check does not answer first.
    small.pixels[0] = 1;
    EXPECT_FALSE(native_font_compose(small, 0, 1, kNativeMarkAcute, error, 0));
    EXPECT_EQ(error, "Native cell too small for an accent");
}

}  // namespace
