/*
 * Checks how a player's SNES button order travels between the [GamepadMap] section of the config
 * file and the launcher's rows. Some tests write config text and compare the tokens read back with
 * the default list, its front replaced. Others change a row through the model, then look at both
 * the stored token and the label shown. The two sides number the buttons differently, so a row
 * number is not a position in the stored order.
 */
#include "host/launcher_binds/snes_gamepad.h"

#include <SDL3/SDL.h>
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "host/launcher_binds/family_pad_stores.h"
#include "host/launcher_binds/launcher_binds_test_support.h"

namespace {

using input_test::read_file;
using input_test::write_file;
using launcher_binds_test::LauncherBindsTest;

class SnesGamepad : public LauncherBindsTest {
  protected:
    void SetUp() override {
        // The base set-up runs first because the lines below use its model_ and config_. The
        // global keeps a bare pointer into config_, so config_ must not be reassigned while a test
        // runs.
        LauncherBindsTest::SetUp();
        model_->profile_id = "snes";
        g_launcher_config_path = config_.c_str();
    }
    std::vector<std::string> order(int player) {
        SnesGamepadOrder entries;
        snes_gamepad_read_config_order(player, entries);
        return std::vector<std::string>(entries, entries + kSnesOrderEntries);
    }
    // Lays front over the start of the twelve defaults: {"B", "A"} gives B, A, DpadLeft, DpadRight
    // and so on. There is no length check, so front may hold at most twelve tokens.
    static std::vector<std::string> defaults_with(std::vector<std::string> front) {
        std::vector<std::string> out = {"DpadUp", "DpadDown", "DpadLeft", "DpadRight", "Back", "Start",
                                        "B",      "A",        "Y",        "X",         "Lb",   "Rb"};
        for (size_t i = 0; i < front.size(); ++i) out[i] = front[i];
        return out;
    }
};

TEST_F(SnesGamepad, ReadingTheOrder) {
    // Section and key match in any letter case, but spaces inside the brackets spoil the section
    // name. Text after # is dropped, tokens past the twelfth are ignored, and an empty token keeps
    // its place. Player 1 reads ControlsP2, and just inside [GamepadMap].
    struct Case {
        const char* text;
        int player;
        std::vector<std::string> front;
    } cases[] = {
        {"[GamepadMap]\nControls = B, A\n", 0, {"B", "A"}},
        {"[gamepadmap]\r\n  controls=X\t\r\n", 0, {"X"}},
        {"[ GamepadMap ]\nControls = B, A\n", 0, {}},
        {"[GamepadMap]\nControls = A,B,X,Y,L2,R2,Start,Back,L3,R3,Lb,Rb,Guide,DpadUp\n",
         0,
         {"A", "B", "X", "Y", "L2", "R2", "Start", "Back", "L3", "R3", "Lb", "Rb"}},
        {"[GamepadMap]\nControls = DpadUp # mine, A\n", 0, {"DpadUp"}},
        {"[GamepadMap]\nControls = A,,B\n", 0, {"A", "", "B"}},
        {"[GamepadMap]\nControls = A\nControlsP2 = Y\nControls = B\n", 1, {"Y"}},
        {"[GamepadMap]\nControls = A\n[Other]\nControlsP2 = Y\n", 1, {}},
    };
    for (const Case& c : cases) {
        write_file(config_, c.text);
        EXPECT_EQ(order(c.player), defaults_with(c.front)) << c.text;
    }
}

TEST_F(SnesGamepad, AnEmptyTokenIsWrittenBackBetweenSeparators) {
    write_file(config_, "[GamepadMap]\nControls = A,,B\n");
    SnesGamepadOrder entries;
    snes_gamepad_read_config_order(0, entries);
    // Reading filled positions 3 to 11 from the defaults, so twelve tokens are written. A and B
    // then occur twice: duplicates are kept.
    snes_gamepad_write_config_order(0, entries);
    EXPECT_EQ(read_file(config_),
              "[GamepadMap]\nControls = A, , B, DpadRight, Back, Start, B, A, Y, X, Lb, Rb\n");
    snes_gamepad_reset_player(1);
    EXPECT_NE(read_file(config_).find(
                  "ControlsP2 = DpadUp, DpadDown, DpadLeft, DpadRight, Back, Start, B, A, Y, X, Lb, Rb\n"),
              std::string::npos);
}

TEST_F(SnesGamepad, CapturedElementsBecomeTokensInTheRowsPosition) {
    // Row 8 is stored at position 10 and row 9 at 11. Kind 1 takes an SDL button and kind 2 an SDL
    // axis.
    snes_gamepad_set_button(model_.get(), 0, 8, 1, SDL_GAMEPAD_BUTTON_LEFT_SHOULDER, 0);
    EXPECT_EQ(order(0)[10], "Lb");
    EXPECT_STREQ(view(0).pad_row[8], "L1");
    snes_gamepad_set_button(model_.get(), 1, 9, 2, SDL_GAMEPAD_AXIS_RIGHT_TRIGGER, 0);
    EXPECT_EQ(order(1)[11], "R2");
    EXPECT_STREQ(view(1).pad_row[9], "R2");

    const std::string before = read_file(config_);
    // None of these calls may touch the file: a stick axis, a trigger in the negative direction,
    // button 15, row 12 when the last row is 11, and a null model.
    snes_gamepad_set_button(model_.get(), 0, 0, 2, SDL_GAMEPAD_AXIS_LEFTX, 1);
    snes_gamepad_set_button(model_.get(), 0, 0, 2, SDL_GAMEPAD_AXIS_RIGHT_TRIGGER, -1);
    snes_gamepad_set_button(model_.get(), 0, 0, 1, 15, 0);
    snes_gamepad_set_button(model_.get(), 0, 12, 1, 0, 0);
    snes_gamepad_set_button(nullptr, 0, 0, 1, 0, 0);
    EXPECT_EQ(read_file(config_), before);

    // Kind 0 clears the row. Row 11 is Back, held at position 4.
    snes_gamepad_set_button(model_.get(), 0, 11, 0, 0, 0);
    EXPECT_EQ(order(0)[4], "");
    EXPECT_STREQ(view(0).pad_row[11], "(unbound)");
}

TEST_F(SnesGamepad, LabelsLegacyTokensAndRows) {
    struct Label {
        const char* token;
        const char* text;
    } labels[] = {{"dpadup", "D-Pad Up"}, {"Lb", "L1"}, {"r1", "R1"},      {"l3", "L3"},
                  {"guide", "Guide"},     {"A", "A"},   {"", "(unbound)"}, {"Whatever", "Whatever"}};
    for (const Label& l : labels) {
        char text[32];
        snes_gamepad_label(l.token, text);
        EXPECT_STREQ(text, l.text) << l.token;
    }
    EXPECT_STREQ(dui_snes_pad_binds_legacy_token("LB"), "leftshoulder");
    EXPECT_STREQ(dui_snes_pad_binds_legacy_token("DpadUp"), "dpup");
    EXPECT_EQ(dui_snes_pad_binds_legacy_token("Lt"), nullptr);
    EXPECT_EQ(dui_snes_pad_binds_legacy_token(std::string(24, 'a').c_str()), nullptr);
    EXPECT_EQ(dui_snes_pad_binds_legacy_token(""), nullptr);
    // Rows 4 to 9 map to positions 6 to 11, rows 10 and 11 to 5 and 4; outside 0 to 11 the result
    // is -1.
    EXPECT_EQ(dui_snes_pad_binds_index_from_ui(10), 5);
    EXPECT_EQ(dui_snes_pad_binds_index_from_ui(4), 6);
    EXPECT_EQ(dui_snes_pad_binds_index_from_ui(12), -1);
    EXPECT_EQ(dui_snes_pad_binds_index_from_ui(-1), -1);
}

TEST_F(SnesGamepad, TheLaunchersRowsShowTheOrderInRowOrder) {
    // The leading comma makes position 0 an empty token. Rb sits at position 6 and so appears in
    // row 4, as R1.
    write_file(config_, "[GamepadMap]\nControls = , DpadDown, DpadLeft, DpadRight, Back, Start, Rb\n");
    load();
    const char* expected[] = {"(unbound)", "D-Pad Down", "D-Pad Left", "D-Pad Right", "R1",    "A",
                              "Y",         "X",          "L1",         "R1",          "Start", "Back"};
    for (int row = 0; row < kSnesOrderEntries; ++row)
        EXPECT_STREQ(view(0).pad_row[row], expected[row]) << row;
}

TEST_F(SnesGamepad, StoreDescriptorsWriteTheirSeeds) {
    const std::string snes = file("snes_input.ini"), n64 = file("n64_input.ini");
    dui_snes_pad_binds_init(snes.c_str());
    dui_n64_pad_binds_init(n64.c_str());
    // With a start of 0, rfind can match just at the very beginning, so this tests the file's
    // first line.
    EXPECT_EQ(
        read_file(snes).rfind("; snesdorvik input mapping. A SNES button is active when any listed\n", 0),
        0u);
    EXPECT_NE(read_file(snes).find("[mapping]\nup          = dpup\n"), std::string::npos)
        << "an 11-wide key column";
    EXPECT_NE(read_file(n64).find(
                  "; Keyboard binds are NOT here \u2014 they stay in the runners' own input.cfg.\n\n"),
              std::string::npos);
    EXPECT_EQ(dui_n64_pad_binds_deadzone(n64.c_str(), "unknown"), 15);
    char path[64];
    dui_n64_pad_binds_path("games/x/input.cfg", path, sizeof path);
    EXPECT_STREQ(path, "games/x/input.ini");
}

}  // namespace
