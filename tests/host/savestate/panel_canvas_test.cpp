#include "host/savestate/panel_canvas.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

constexpr uint32_t kInk = 0xFF112233u;

// The canvas as rows of 'X' (ink) and '.'.
std::vector<std::string> rows(const std::vector<uint32_t>& px, int w, int h) {
    std::vector<std::string> out;
    for (int y = 0; y < h; ++y) {
        std::string row;
        for (int x = 0; x < w; ++x) row += px[y * w + x] == kInk ? 'X' : '.';
        out.push_back(row);
    }
    return out;
}

struct Small {
    int w, h;
    std::vector<uint32_t> px;
    Small(int w_, int h_) : w(w_), h(h_), px(static_cast<size_t>(w_) * h_, 0) {}
    PanelCanvas canvas() { return {px.data(), w, h}; }
    std::vector<std::string> picture() const { return rows(px, w, h); }
};

}  // namespace

// Worked by hand: (1,1)-(3,2) visits (1,1), (2,1), (3,2), each a 2 x 2 block
// with its top-left one up and one left.
TEST(PanelCanvas, BresenhamPlotsTwoByTwoBlocksUpAndLeftOfEachPoint) {
    Small s(5, 4);
    panel_draw_line(s.canvas(), 1, 1, 3, 2, kInk);
    EXPECT_EQ(s.picture(), (std::vector<std::string>{"XXX..", "XXXX.", "..XX.", "....."}));
}

TEST(PanelCanvas, DiscOutlineAndClipping) {
    Small disc(5, 5);
    panel_fill_disc(disc.canvas(), 2, 2, 2, kInk);
    EXPECT_EQ(disc.picture(), (std::vector<std::string>{"..X..", ".XXX.", "XXXXX", ".XXX.", "..X.."}));

    Small box(5, 4);
    panel_stroke_rect(box.canvas(), 0, 0, 4, 3, kInk);
    EXPECT_EQ(box.picture(), (std::vector<std::string>{"XXXX.", "X..X.", "XXXX.", "....."}));

    // Everything outside the canvas is skipped: a line from far off ends in
    // the corner pixel, a disc far away and a rectangle across the edge draw
    // only what lies inside.
    Small clip(3, 3);
    panel_draw_line(clip.canvas(), -40, -40, 0, 0, kInk);
    panel_fill_disc(clip.canvas(), 100, 100, 5, kInk);
    panel_stroke_rect(clip.canvas(), 2, 2, 10, 10, kInk);
    EXPECT_EQ(clip.picture(), (std::vector<std::string>{"X..", "...", "..X"}));
}

TEST(PanelCanvas, FontLookupFoldsCaseAndShowsQuestionMarksOutsideItsRange) {
    const uint8_t* question = panel_glyph('?');
    const int others[] = {'[', '\\', ']', '^', '_', '`', '{', '|', '~', 0x7F, 0x80, 0xC2, 0xFF, 0x1F, 0};
    for (int c : others) {
        EXPECT_EQ(panel_glyph(static_cast<uint8_t>(c)), question) << c;
    }
    for (char c = 'a'; c <= 'z'; ++c) EXPECT_EQ(panel_glyph(c), panel_glyph(c - 'a' + 'A')) << c;
    EXPECT_NE(panel_glyph('Z'), question);
    EXPECT_NE(panel_glyph(' '), question);
    // font8x8's 'A', bit 0 the leftmost pixel.
    const uint8_t a[8] = {0x0C, 0x1E, 0x33, 0x33, 0x3F, 0x33, 0x33, 0x00};
    EXPECT_EQ(std::vector<uint8_t>(panel_glyph('A'), panel_glyph('A') + 8), std::vector<uint8_t>(a, a + 8));
}

TEST(PanelCanvas, TextAtScaleTwoDrawsEachFontPixelAsABlockAndAdvancesSixteen) {
    Small s(32, 16);
    panel_draw_text(s.canvas(), 0, 0, "Ab", kInk, 2);
    const uint8_t* a = panel_glyph('A');
    const uint8_t* b = panel_glyph('B');
    for (int y = 0; y < 16; ++y) {
        for (int x = 0; x < 32; ++x) {
            const uint8_t* g = x < 16 ? a : b;
            const int col = (x % 16) / 2, row = y / 2;
            EXPECT_EQ(s.px[y * 32 + x] == kInk, (g[row] >> col & 1) != 0) << x << "," << y;
        }
    }
}
