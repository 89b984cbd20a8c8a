/*
 * Drives the save-state panel through its menu calls and checks the returned values, the dirty
 * mark and the 640 by 480 picture. The fixture resets the fakes and the panel, a test changes
 * state through the setters, and fetching the overlay image brings the picture up to date and
 * clears the mark. Text is checked against a second drawing of it, whole pages against stored
 * pictures. Panel and fakes outlive a single call, so within one test each step builds on what
 * earlier steps left.
 */
#include "host/savestate/savestate_panel.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <ctime>
#include <string>
#include <vector>

#include "host/savestate/panel_canvas.h"
#include "host/savestate/panel_golden.h"
#include "host/savestate/savestate_fakes.h"

namespace {

constexpr uint32_t kBand = 0xFF171B25u, kSecondary = 0xFF7F8796u, kHighlight = 0xFFFFD24Du;
constexpr int64_t kNoon = 1700049600;  // 2023-11-15 12:00 UTC

class SavestatePanel : public ::testing::Test {
  protected:
    void SetUp() override {
        // A fixed time zone keeps any local-time text made from the slot times the same on every
        // machine; tzset makes the C library take up the new value.
        setenv("TZ", "UTC", 1);
        tzset();
        savestate_fakes_reset();
        savestate_panel_reset_for_tests();
    }
    // Fetching also leaves the panel not dirty, so some tests call this only to settle it. The
    // checks are EXPECT because gtest's ASSERT macros cannot be used in a function that returns a
    // value.
    const uint32_t* image() {
        const uint32_t* px = nullptr;
        int32_t w = 0, h = 0;
        EXPECT_EQ(psx_savestate_menu_overlay_image(&px, &w, &h), 1);
        EXPECT_EQ(w, 640);
        EXPECT_EQ(h, 480);
        return px;
    }
};

// Whether the canvas shows `text` at (x, y) over `background`: every pixel
// of the text's cells equals a scratch drawing of it.
bool shows(const uint32_t* px, int x, int y, const char* text, uint32_t colour, uint32_t background, int scale = 1) {
    const int w = static_cast<int>(std::string(text).size()) * 8 * scale, h = 8 * scale;
    // Filled with the background first, so the pixels between the strokes are compared too. "SAVE
    // STATES" at scale 2 needs 11 * 8 * 2 = 176 by 16 pixels.
    std::vector<uint32_t> scratch(static_cast<size_t>(w) * h, background);
    panel_draw_text(PanelCanvas{scratch.data(), w, h}, 0, 0, text, colour, scale);
    for (int r = 0; r < h; ++r) {
        for (int c = 0; c < w; ++c) {
            if (px[(y + r) * 640 + x + c] != scratch[r * w + c]) return false;
        }
    }
    return true;
}

}  // namespace

TEST_F(SavestatePanel, SelectionIsClampedAndPagesShowThreeSlotsAroundIt) {
    // The selection counts from 0, the counter from 1. The page starts one slot before the
    // selection and is held inside the 12 slots: 5 gives 05-07, while 11 would start at 11 and is
    // pulled back to 10-12.
    const struct {
        int selected, shown;
        const char* counter;
    } cases[] = {{0, 0, "01-03 / 12"}, {1, 1, "01-03 / 12"}, {5, 5, "05-07 / 12"},
                 {11, 11, "10-12 / 12"}, {40, 11, "10-12 / 12"}, {-3, 0, "01-03 / 12"}};
    for (const auto& c : cases) {
        psx_savestate_menu_set_state(1, c.selected);
        int open = 0, selected = -1;
        psx_savestate_menu_get_state(&open, &selected, nullptr);
        EXPECT_EQ(open, 1);
        EXPECT_EQ(selected, c.shown);
        EXPECT_TRUE(shows(image(), 24, 42, c.counter, kSecondary, kBand)) << c.selected;
    }
}

TEST_F(SavestatePanel, RedrawsOnlyWhenWhatItShowsChanges) {
    const uint32_t* px = nullptr;
    // Starting from 7 proves that the closed panel writes zeros and does not just leave the sizes
    // alone.
    int32_t w = 7, h = 7;
    EXPECT_EQ(psx_savestate_menu_overlay_image(&px, &w, &h), 0);
    EXPECT_EQ(px, nullptr);
    EXPECT_EQ(w, 0);
    EXPECT_EQ(h, 0);
    EXPECT_EQ(psx_savestate_menu_overlay_image(nullptr, nullptr, nullptr), 0);

    psx_savestate_menu_set_state(1, 4);
    image();
    EXPECT_EQ(savestate_panel_dirty(), 0);
    // These repeat the values already in force, and a setter given an equal value must not cause a
    // redraw.
    psx_savestate_menu_set_state(1, 4);
    psx_savestate_menu_set_replays(0);
    psx_savestate_menu_set_unavailable(nullptr);
    psx_savestate_menu_set_runtime_settings(0, 0, 0);
    EXPECT_EQ(savestate_panel_dirty(), 0);
    // No value held by the panel changes here, yet the call must mark it dirty.
    psx_savestate_menu_note_slots_changed();
    EXPECT_EQ(savestate_panel_dirty(), 1);
    image();

    // A notice is taken only when its first 95 bytes differ.
    const std::string base(95, 'N');
    // The result is the full length, 95 + 1 = 96. The "B" text below differs only in byte 96,
    // beyond the compared part, so it counts as unchanged and returns 0.
    EXPECT_EQ(psx_savestate_menu_set_notice((base + "A").c_str()), 96);
    EXPECT_EQ(savestate_panel_dirty(), 1);
    image();
    EXPECT_EQ(psx_savestate_menu_set_notice((base + "B").c_str()), 0);
    EXPECT_EQ(savestate_panel_dirty(), 0);
    EXPECT_EQ(psx_savestate_menu_set_notice("Replay deleted"), 14);
    EXPECT_EQ(psx_savestate_menu_set_unavailable("X"), 1);
    EXPECT_EQ(psx_savestate_menu_set_unavailable("X"), 0);
    int unavailable = 0;
    psx_savestate_menu_get_state(nullptr, nullptr, &unavailable);
    EXPECT_EQ(unavailable, 1);
}

TEST_F(SavestatePanel, RuntimePageWinsWhileOpen) {
    psx_savestate_menu_set_state(1, 0);
    EXPECT_TRUE(shows(image(), 24, 14, "SAVE STATES", kHighlight, kBand, 2));
    EXPECT_EQ(psx_savestate_menu_set_runtime_settings(1, 0, 1), 1);
    EXPECT_TRUE(shows(image(), 24, 16, "RUNTIME SETTINGS", kHighlight, kBand, 2));
    psx_savestate_menu_set_runtime_settings(0, 0, 1);
    EXPECT_TRUE(shows(image(), 24, 14, "SAVE STATES", kHighlight, kBand, 2));
    // With the runtime page closed above, this closes the last open page, so nothing needs
    // presenting. Opening the runtime page alone is enough to need it again.
    psx_savestate_menu_set_state(0, 0);
    EXPECT_EQ(psx_savestate_menu_needs_present(), 0);
    psx_savestate_menu_set_runtime_settings(1, 1, 1);
    EXPECT_EQ(psx_savestate_menu_needs_present(), 1);
    EXPECT_EQ(psx_savestate_menu_overlay_image(nullptr, nullptr, nullptr), 1);
}

// The pictures themselves, each looked at once before it was frozen.
TEST_F(SavestatePanel, GoldenPictures) {
    SavestateFakes& f = savestate_fakes();
    f.thumb_colour[0] = 0xFF3FA0E0u;
    f.thumb_colour[1] = 0xFFE0A030u;
    f.slot_time[0] = kNoon;
    f.slot_time[1] = kNoon + 3600 + 60 * 7;
    psx_savestate_menu_set_state(1, 1);
    EXPECT_EQ(panel_golden_check("states_tab", image(), 640, 480), "");

    // Replay tab: slot 1 with a picture and a 36-character name, slot 2
    // without a picture (red dot) and a 37-character UTF-8 name, slot 3 empty.
    f.replay_exists = 0x3;
    f.replay_names[0] = std::string(36, 'R');
    // 13 characters and 24 more make 37, but 40 bytes, as the dot takes two and the dash three;
    // cutting by bytes would give another picture.
    f.replay_names[1] = "Boss \xC2\xB7 run \xE2\x80\x94 " + std::string(24, 'x');
    f.thumb_colour[1] = 0;
    psx_savestate_menu_set_replays(1);
    psx_savestate_menu_set_state(1, 0);
    EXPECT_EQ(panel_golden_check("replays_tab", image(), 640, 480), "");

    psx_savestate_menu_set_replays(0);
    psx_savestate_menu_set_unavailable("SAVE STATES ARE UNAVAILABLE IN THIS GAME MODE");
    // Refusal and notice are both set, so the picture fixes which one is drawn. The notice picture
    // needs the refusal cleared first.
    psx_savestate_menu_set_notice("Hidden behind the refusal");
    EXPECT_EQ(panel_golden_check("refusal", image(), 640, 480), "");

    psx_savestate_menu_set_unavailable(nullptr);
    psx_savestate_menu_set_notice("Press Delete / Triangle again to delete this replay");
    EXPECT_EQ(panel_golden_check("notice", image(), 640, 480), "");
}
