/*
 * Checks how emoji sequences are found in UTF-8 text, how two regional indicators become a country
 * code, and how a sequence becomes an image from a flag sheet or a colour font. Inputs and
 * expected results are joined from the same byte-string constants. The sheet tests write small PNG
 * files, load them and draw from them; a loaded sheet is shared state that answers later calls
 * until another load succeeds. The font test compares sizes and a stored picture, and is skipped
 * where no colour font is present.
 */
#include "launcher/netplay/emoji.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#define STB_IMAGE_WRITE_STATIC
#define STB_IMAGE_WRITE_IMPLEMENTATION
#include <stb/stb_image_write.h>
#define STB_IMAGE_STATIC
#define STB_IMAGE_IMPLEMENTATION
#define STBI_ONLY_PNG
#include <stb/stb_image.h>

#include "support/test_paths.h"

namespace {

namespace fs = std::filesystem;

// The sequences the scanner finds in `text`, as byte strings.
std::vector<std::string> scan_all(const std::string& text) {
    std::vector<std::string> found;
    size_t from = 0, off = 0, len = 0;
    while (dorvik_emoji_scan(text.data(), text.size(), from, &off, &len)) {
        found.push_back(text.substr(off, len));
        // The offset counts from the start of the text, not from the search position. Going on
        // after the whole sequence keeps its inner parts from being reported again.
        from = off + len;
    }
    return found;
}

const std::string kVs16 = "\xEF\xB8\x8F";
const std::string kKeycap = "\xE2\x83\xA3";
const std::string kZwj = "\xE2\x80\x8D";
const std::string kHeart = "\xE2\x9D\xA4";           // U+2764, text by default
const std::string kThumbs = "\xF0\x9F\x91\x8D";       // U+1F44D
const std::string kTone = "\xF0\x9F\x8F\xBD";         // U+1F3FD
const std::string kMan = "\xF0\x9F\x91\xA8", kWoman = "\xF0\x9F\x91\xA9", kGirl = "\xF0\x9F\x91\xA7";
const std::string kBlackFlag = "\xF0\x9F\x8F\xB4";    // U+1F3F4
const std::string kTagG = "\xF3\xA0\x81\xA7", kTagB = "\xF3\xA0\x81\xA2", kTagEnd = "\xF3\xA0\x81\xBF";
const std::string kJ = "\xF0\x9F\x87\xAF", kP = "\xF0\x9F\x87\xB5";  // regional indicators J and P

TEST(EmojiScan, ElementsAndSequences) {
    const std::string family = kMan + kZwj + kWoman + kZwj + kGirl;
    const std::string scotland = kBlackFlag + kTagG + kTagB + kTagEnd;
    struct Case {
        std::string text;
        std::vector<std::string> want;
    };
    // A digit needs the keycap mark, with or without the selector; the selector alone does not
    // make it an emoji, though it does so for the heart. A joiner followed by plain text is left
    // out of the match, and a tag run without its end mark is dropped, leaving just the flag.
    // Indicators pair up from the left, so three give a pair and a single. Broken bytes are
    // stepped over.
    const Case cases[] = {
        {"1" + kKeycap, {"1" + kKeycap}},
        {"#" + kVs16 + kKeycap, {"#" + kVs16 + kKeycap}},
        {"1", {}},
        {"1" + kVs16, {}},
        {kHeart, {}},
        {"I " + kHeart + kVs16 + " it", {kHeart + kVs16}},
        {kThumbs + kTone, {kThumbs + kTone}},
        {family, {family}},
        {family + kZwj + "x", {family}},
        {scotland, {scotland}},
        {kBlackFlag + kTagG + kTagB, {kBlackFlag}},
        {kJ + kP + kJ, {kJ + kP, kJ}},
        {"a\xFF" + kThumbs + "\xC3", {kThumbs}},
        {"plain text", {}},
    };
    for (const Case& c : cases) EXPECT_EQ(scan_all(c.text), c.want) << c.text;
}

TEST(EmojiFlags, CodeNeedsExactlyTwoIndicators) {
    char a = 0, b = 0;
    const std::string jp = kJ + kP;
    EXPECT_EQ(dorvik_emoji_flags_code(jp.data(), jp.size(), &a, &b), 1);
    EXPECT_EQ(std::string({a, b}), "JP");
    // Each indicator is four bytes long, so this length covers only the J.
    EXPECT_EQ(dorvik_emoji_flags_code(jp.data(), 4, &a, &b), 0);
    const std::string three = jp + kJ;
    EXPECT_EQ(dorvik_emoji_flags_code(three.data(), three.size(), &a, &b), 0);
    const std::string not_flags = kThumbs + kTone;
    EXPECT_EQ(dorvik_emoji_flags_code(not_flags.data(), not_flags.size(), &a, &b), 0);
}

class EmojiFlagSheet : public ::testing::Test {
protected:
    void SetUp() override {
        char tmpl[] = "/tmp/emoji_flags_XXXXXX";
        // The template must be a writable array, because mkdtemp puts the real name into it. A
        // failed assertion in SetUp keeps the test body from running.
        ASSERT_NE(mkdtemp(tmpl), nullptr);
        dir_ = tmpl;
    }
    void TearDown() override { fs::remove_all(dir_); }
    // A sheet of w by h: cell (J, P) opaque red on the left half, the rest transparent.
    std::string sheet(int w, int h) {
        std::vector<uint8_t> px(static_cast<size_t>(w) * h * 4, 0);
        // The sheet is a grid of 26 by 26 cells, with the row taken from the first letter and the
        // column from the second. J is 9 and P is 15, so on a 104 by 52 sheet, with cells 4 by 2,
        // the red pixels lie in rows 18 and 19, columns 60 and 61.
        const int cw = w / 26, ch = h / 26;
        for (int y = 0; y < ch; ++y) {
            for (int x = 0; x < cw / 2; ++x) {
                uint8_t* p = &px[((static_cast<size_t>(('J' - 'A') * ch + y)) * w + ('P' - 'A') * cw + x) * 4];
                p[0] = 255;
                p[3] = 255;
            }
        }
        // The size is part of the name, so sheets of different sizes do not overwrite each other.
        const std::string path = (dir_ / ("sheet" + std::to_string(w) + "x" + std::to_string(h) + ".png")).string();
        // An ASSERT cannot be used here, since it returns without a value and this function
        // returns a string.
        EXPECT_NE(stbi_write_png(path.c_str(), w, h, 4, px.data(), w * 4), 0);
        return path;
    }
    fs::path dir_;
};

TEST_F(EmojiFlagSheet, CellsSizesAndRefusals) {
    ASSERT_EQ(dorvik_emoji_flags_load(sheet(52, 52).c_str()), 1);  // 2 by 2 cells
    EXPECT_EQ(dorvik_emoji_flags_available(), 1);
    // Letters match in either case, but their order matters: P then J is a different cell, and a
    // fully transparent one counts as no flag.
    EXPECT_EQ(dorvik_emoji_flags_has('j', 'P'), 1);
    EXPECT_EQ(dorvik_emoji_flags_has('P', 'J'), 0);
    EXPECT_EQ(dorvik_emoji_flags_has('J', '1'), 0);
    // 100 is not a multiple of 26, so the cells would not come out whole.
    EXPECT_EQ(dorvik_emoji_flags_load(sheet(100, 52).c_str()), 0);  // refused, the old sheet stays
    EXPECT_EQ(dorvik_emoji_flags_has('J', 'P'), 1);

    ASSERT_EQ(dorvik_emoji_flags_load(sheet(104, 52).c_str()), 1);  // cells 4 wide, 2 high
    EmojiImage img{};
    // The cell is 4 by 2, so drawing it 4 high doubles both sides and gives 8 by 4.
    ASSERT_EQ(dorvik_emoji_flags_render('J', 'P', 4, &img), 1);  // twice the height: twice the width
    EXPECT_EQ(img.width, 8);
    EXPECT_EQ(img.height, 4);
    EXPECT_EQ(img.pixels[0], 255);  // the left half red and opaque
    EXPECT_EQ(img.pixels[3], 255);
    // Pixel 7 is the last of the first row, well inside the transparent half.
    EXPECT_EQ(img.pixels[(7) * 4 + 3], 0);  // the right half transparent black
    EXPECT_EQ(img.pixels[(7) * 4 + 0], 0);
    // Freeing also resets the image, so the same variable can be filled again below.
    dorvik_emoji_free(&img);
    EXPECT_EQ(img.pixels, nullptr);
    EXPECT_EQ(img.width, 0);
    // Through the render front: the sheet answers for the flag it has.
    const std::string jp = kJ + kP;
    ASSERT_EQ(dorvik_emoji_render(jp.data(), jp.size(), 4, &img), 1);
    // The width shows who answered: at this height the font's images would be 4 wide, from 136 * 4
    // / 128 rounded, and the sheet's is 8.
    EXPECT_EQ(img.width, 8);
    dorvik_emoji_free(&img);
}

TEST(EmojiFreetype, RendersOneStraightImageASequence) {
    if (std::string(dorvik_emoji_backend_name()) == "none") GTEST_SKIP() << "no colour emoji font on this machine";
    EXPECT_STREQ(dorvik_emoji_backend_name(), "freetype");
    const std::string family = kMan + kZwj + kWoman + kZwj + kGirl;
    // One sequence of each kind: joined people, a flag, a keycap and a skin tone. Each must come
    // out as a single image.
    for (const std::string& seq : {family, kJ + kP, "1" + kVs16 + kKeycap, kThumbs + kTone}) {
        for (int px : {1, 16, 32}) {
            EmojiImage img{};
            ASSERT_EQ(dorvik_emoji_render_freetype(seq.data(), seq.size(), px, &img), 1) << seq << " at " << px;
            EXPECT_EQ(img.height, px);
            // The width follows from the height by the ratio 136 to 128, rounded: 1 gives 1, 16
            // gives 17 and 32 gives 34.
            EXPECT_EQ(img.width, static_cast<int>(std::lround(136.0 * px / 128.0)));
            dorvik_emoji_free(&img);
        }
    }
    // The thumb at 32 px against its checked-in picture (Noto Color Emoji
    // 2.042), every channel within 2: its middle opaque and coloured, its
    // corner transparent.
    EmojiImage img{};
    ASSERT_EQ(dorvik_emoji_render(kThumbs.data(), kThumbs.size(), 32, &img), 1);
    const std::string golden = std::string(test_paths::source_dir) + "/tests/launcher/netplay/golden/thumbs_32.png";
    int gw = 0, gh = 0, gc = 0;
    stbi_uc* want = stbi_load(golden.c_str(), &gw, &gh, &gc, 4);
    ASSERT_NE(want, nullptr) << golden;
    // Both sizes are asserted before the loop, which indexes the two buffers with the same count
    // and would read past the end of the smaller one.
    ASSERT_EQ(gw, img.width);
    ASSERT_EQ(gh, img.height);
    int worst = 0;
    for (int i = 0; i < gw * gh * 4; ++i) worst = std::max(worst, std::abs(int(want[i]) - int(img.pixels[i])));
    stbi_image_free(want);
    EXPECT_LE(worst, 2);
    // Row 16, column 17 of a 34 by 32 image, four bytes a pixel: the offset is (16 * 34 + 17) * 4
    // = 2244.
    const uint8_t* mid = &img.pixels[(16 * img.width + img.width / 2) * 4];
    EXPECT_GT(mid[3], 200);
    EXPECT_GT(mid[0] + mid[1] + mid[2], 0);
    EXPECT_EQ(img.pixels[3], 0);
    // The image is empty again from here on, so the null check at the end shows that the refused
    // calls left nothing in it to free.
    dorvik_emoji_free(&img);
    // Outside 1..1,024 pixels, or text that shapes to more than one glyph: nothing.
    for (int px : {0, 1025}) EXPECT_EQ(dorvik_emoji_render_freetype(kThumbs.data(), kThumbs.size(), px, &img), 0);
    const std::string two = kThumbs + kThumbs;
    EXPECT_EQ(dorvik_emoji_render_freetype(two.data(), two.size(), 32, &img), 0);
    EXPECT_EQ(img.pixels, nullptr);
}

}  // namespace
