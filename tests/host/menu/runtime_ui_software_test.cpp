// Expected pixels are worked out by hand from the 5x7 font, the PS palette
// (rule 0x283147, panel 0x121725, select 0x202C45, accent 0x2D7CFF, dim
// 0x7D89A2, text 0xE8EBF5) and the blend (a*src + (255-a)*dst) / 255.
#include "host/menu/runtime_ui_software.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace runtime_ui_software_test {

constexpr uint32_t kGrey = 0xFF808080u;
constexpr uint32_t kAccent = 0xFF2D7CFFu;
constexpr uint32_t kDim = 0xFF7D89A2u;
constexpr uint32_t kSelect = 0xFF202C45u;
// Grey under the default backdrop (alpha 130): 125 * 0x80 / 255 = 62.
constexpr uint32_t kDimmedGrey = 0xFF3E3E3Eu;
// The panel (alpha 238) over the dimmed grey: (238*0x12 + 17*62)/255 = 20,
// (238*0x17 + 17*62)/255 = 25, (238*0x25 + 17*62)/255 = 38.
constexpr uint32_t kPanelOverGrey = 0xFF141926u;

struct Image {
    int w, h;
    std::vector<uint32_t> px;
    Image(int width, int height) : w(width), h(height), px(static_cast<size_t>(width) * height, kGrey) {}
    uint32_t at(int x, int y) const { return px[static_cast<size_t>(y) * w + x]; }
    void draw(DorvikRuntimeUi* ui) { dorvik_runtime_ui_render_argb8888(ui, px.data(), w, h, w * 4); }
};

struct Model {
    std::vector<std::string> names;
    std::vector<DorvikRuntimeUiItem> items;
    DorvikRuntimeUi* ui = nullptr;
    explicit Model(std::vector<std::string> paths, const char* title = nullptr) : names(std::move(paths)) {
        for (const std::string& p : names) {
            DorvikRuntimeUiItem it{};
            it.id = p.c_str();
            it.path = p.c_str();
            it.label = p.c_str();
            it.kind = kRuntimeUiAction;
            items.push_back(it);
        }
        DorvikRuntimeUiSpec s{};
        s.title = title;
        s.items = items.data();
        s.item_count = items.size();
        s.theme = "psx";
        ui = dorvik_runtime_ui_create(&s);
        dorvik_runtime_ui_open(ui);
    }
    ~Model() { dorvik_runtime_ui_destroy(ui); }
};

TEST(RuntimeUiSoftware, PanelTitleAndBackdropAt640x480) {
    Model m({"System"});
    Image img(640, 480);
    img.draw(m.ui);
    // s = 2: the panel is 488 wide at x 76, top 12, outlined 2 pixels thick.
    EXPECT_EQ(img.at(0, 0), kDimmedGrey);
    EXPECT_EQ(img.at(75, 100), kDimmedGrey);
    EXPECT_EQ(img.at(76, 12), kAccent);
    EXPECT_EQ(img.at(77, 13), kAccent);
    EXPECT_EQ(img.at(78, 14), kPanelOverGrey);
    EXPECT_EQ(img.at(563, 100), kAccent);
    EXPECT_EQ(img.at(564, 100), kDimmedGrey);
    // "Settings" in capitals at (92, 28): S's top row is .####, E's #####.
    EXPECT_EQ(img.at(92, 28), kPanelOverGrey);
    EXPECT_EQ(img.at(94, 28), kAccent);
    EXPECT_EQ(img.at(95, 29), kAccent);
    EXPECT_EQ(img.at(104, 28), kAccent);
    // The header rule at unit y 30 from x 92, 472 wide.
    EXPECT_EQ(img.at(92, 60), 0xFF283147u);
    EXPECT_EQ(img.at(563 - 16, 61), 0xFF283147u);
}

TEST(RuntimeUiSoftware, SmallImagesUseScaleOneAndBadStridesDrawNothing) {
    Model m({"System"});
    Image img(300, 200);
    img.draw(m.ui);
    // s = 1: panel 244 wide at x 28, top 6.
    EXPECT_EQ(img.at(28, 6), kAccent);
    EXPECT_EQ(img.at(27, 6), kDimmedGrey);
    EXPECT_EQ(img.at(271, 50), kAccent);

    Image untouched(300, 200);
    dorvik_runtime_ui_render_argb8888(m.ui, untouched.px.data(), 300, 200, 300 * 4 - 1);
    dorvik_runtime_ui_render_argb8888(m.ui, untouched.px.data(), 0, 200, 0);
    dorvik_runtime_ui_render_argb8888(nullptr, untouched.px.data(), 300, 200, 1200);
    dorvik_runtime_ui_render_argb8888(m.ui, nullptr, 300, 200, 1200);
    EXPECT_EQ(untouched.px, std::vector<uint32_t>(300 * 200, kGrey));
}

TEST(RuntimeUiSoftware, TheListScrollsToKeepTheSelectionLast) {
    std::vector<std::string> names;
    for (int i = 0; i <= 10; ++i) names.push_back("S" + std::to_string(i));
    Model m(names);
    Image img(256, 224);
    // px = 6; rows at y 38 + 15k; the second character of a name at x 20.
    img.draw(m.ui);
    EXPECT_EQ(img.at(21, 38), 0xFFE8EBF5u);  // "S0" selected: '0' top row .###. in text colour
    EXPECT_EQ(img.at(10, 35), kSelect);       // its bar at (px + 4, y - 3)
    m.ui->section = 10;
    img = Image(256, 224);
    img.draw(m.ui);
    // Ten visible rows: S1..S10, the selection last (bar at y 38 + 135 - 3).
    EXPECT_NE(img.at(21, 38), kDim);
    EXPECT_EQ(img.at(22, 38), kDim);  // '1' top row ..#..
    EXPECT_EQ(img.at(10, 170), kSelect);
    EXPECT_NE(img.at(10, 185), kSelect);
}

TEST(RuntimeUiSoftware, WideCharactersTakeNoRoom) {
    Model m({"System"}, "A\xC3\xA9" "B");
    Image img(256, 224);
    img.draw(m.ui);
    // Title at (14, 14): A's top row .###., then B's ####. right after it.
    EXPECT_NE(img.at(14, 14), kAccent);
    EXPECT_EQ(img.at(15, 14), kAccent);
    EXPECT_EQ(img.at(20, 14), kAccent);
}

TEST(RuntimeUiSoftware, ToastShowsAtMostEightLines) {
    Model m({"System"});
    dorvik_runtime_ui_close(m.ui);
    dorvik_runtime_ui_set_toast(m.ui, "T", "1\n2\n3\n4\n5\n6\n7\n8\n9\n");
    Image img(256, 224);
    img.draw(m.ui);
    // Closed: only the toast. Widest line 6 -> box 14 wide at x 121, y 4,
    // 9 * 8 + 6 = 78 high, outlined 1 pixel thick.
    EXPECT_EQ(img.at(0, 0), kGrey);
    EXPECT_EQ(img.at(121, 4), kAccent);
    EXPECT_EQ(img.at(134, 81), kAccent);
    EXPECT_EQ(img.at(125, 82), kGrey);
    EXPECT_EQ(img.at(120, 40), kGrey);
    // The title's top row in accent ("T" is #####) at (125, 8).
    EXPECT_EQ(img.at(125, 8), kAccent);
}

TEST(RuntimeUiSoftware, StatusCountsDownWhileDrawn) {
    Model m({"System"});
    dorvik_runtime_ui_set_status(m.ui, "Hi");
    Image img(256, 224);
    img.draw(m.ui);
    EXPECT_EQ(m.ui->status_frames, 179u);
    // Right-aligned to 242 at y 206: "HI" starts at 230; H's top row #...#.
    EXPECT_EQ(img.at(230, 206), kAccent);
    EXPECT_EQ(img.at(234, 206), kAccent);
    dorvik_runtime_ui_close(m.ui);
    img.draw(m.ui);
    EXPECT_EQ(m.ui->status_frames, 179u);
}

// The whole 640x480 PS-theme picture of a menu page (a range, an action and
// a folder row, a wrapped subtitle, the status line and a toast), pinned by
// a 64-bit FNV-1a digest of its bytes; the digest was taken from a picture
// checked by eye.
int32_t two(void*, const DorvikRuntimeUiItem*, int32_t* out) {
    *out = 2;
    return 1;
}

TEST(RuntimeUiSoftware, GoldenPicture) {
    const DorvikRuntimeUiItem items[] = {
        {"media.disc", "Disc", "Selected disc", "Choose a disc, then select Insert disc and resume.", kRuntimeUiRange,
         1, 3, 1, nullptr, 0, nullptr},
        {"media.insert", "Disc", "Insert disc and resume", "", kRuntimeUiAction, 0, 0, 0, nullptr, 0, nullptr},
        {"media.more", "Disc/Advanced", "Hidden", "", kRuntimeUiToggle, 0, 1, 1, nullptr, 0, nullptr},
        {"system.resume", "Game", "Resume", "", kRuntimeUiAction, 0, 0, 0, nullptr, 0, nullptr},
    };
    DorvikRuntimeUiSpec spec{};
    spec.title = "Game menu";
    spec.subtitle = "Mounted: Disc 2 of a long disc roster";
    spec.items = items;
    spec.item_count = 4;
    spec.get_value = two;
    spec.theme = "psx";
    DorvikRuntimeUi* ui = dorvik_runtime_ui_create(&spec);
    dorvik_runtime_ui_open_section(ui, "Disc");
    dorvik_runtime_ui_set_status(ui, "Saved");
    dorvik_runtime_ui_set_toast(ui, "Disc 2", "Inserted\nEnjoy");
    std::vector<uint32_t> image(640 * 480, 0xFF10151Cu);
    dorvik_runtime_ui_render_argb8888(ui, image.data(), 640, 480, 640 * 4);
    dorvik_runtime_ui_destroy(ui);
    uint64_t h = 0xCBF29CE484222325ull;
    for (uint32_t p : image) {
        for (int b = 0; b < 4; ++b) {
            h ^= (p >> (8 * b)) & 0xFF;
            h *= 0x100000001B3ull;
        }
    }
    EXPECT_EQ(h, 0xA23AFA3B7C44C4B1ull) << std::hex << h;
}

}  // namespace runtime_ui_software_test
