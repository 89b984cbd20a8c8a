/*
 * Checks the controller bindings kept in keybinds.ini: the file is written with defaults when
 * missing, and otherwise read into scancodes that turn a keyboard state into a button word. The
 * ini is looked for beside the path given to init. Bindings stay in the module between tests, so
 * the fixture resets both players first.
 */
#include "host/input/generic_keybinds.h"

#include <gtest/gtest.h>

#include <array>
#include <string>

#include "host/input/input_test_support.h"

namespace {

using input_test::read_file;
using input_test::write_file;

constexpr int32_t kK = 14, kX = 27, kZ = 29;

class GenericKeybinds : public input_test::BindingFileTest {
  protected:
    void SetUp() override {
        BindingFileTest::SetUp();
        dorvikui_keybinds_reset_player(1);
        dorvikui_keybinds_reset_player(2);
    }
    std::string init() {
        testing::internal::CaptureStdout();
        dorvikui_keybinds_init(file("game").c_str());
        return testing::internal::GetCapturedStdout();
    }
};

TEST_F(GenericKeybinds, MissingFileIsWrittenWithBothPlayers) {
    EXPECT_EQ(init(), "[Keybinds] Wrote " + file("keybinds.ini") + "\n");
    const std::string text = read_file(file("keybinds.ini"));
    EXPECT_EQ(text.find("# Controller Keybinds\n"), 0u);
    const size_t p1 = text.find("# put BOTH players on the keyboard -- rebind one if you do.\n\n[player1]\n");
    ASSERT_NE(p1, std::string::npos);
    EXPECT_NE(text.find("[player1]\na       = X\nb       = Z\n"), std::string::npos);
    EXPECT_NE(text.find("select  = Right Shift\n"), std::string::npos);
    EXPECT_NE(text.find("r3      = None\n\n[player2]\na       = X\n"), std::string::npos);
    // The last 16 characters are player 2's r3 line and a blank line, so nothing follows the
    // second section.
    EXPECT_EQ(text.substr(text.size() - 16), "r3      = None\n\n");
}

TEST_F(GenericKeybinds, ReadsTwoPlayersOfScancodes) {
    // The a = K before the first section is ignored, and so is b = K under [Player1]: player 1
    // keeps X and Z. Button names do ignore case, as A = K shows.
    write_file(file("keybinds.ini"),
               "a = K\n[player2]\nA = K\nl3 = Mouse1\nstart =\nselect = rshift\n[Player1]\nb = "
               "K\n[player1]\nx = Z\n");
    EXPECT_EQ(init(), "[Keybinds] Loaded " + file("keybinds.ini") + "\n");
    EXPECT_EQ(dorvikui_keybinds_get_button(2, 0), kK);
    EXPECT_EQ(dorvikui_keybinds_get_button(2, 15), 0) << "no mouse buttons in this file";
    EXPECT_EQ(dorvikui_keybinds_get_button(2, 6), 0);
    EXPECT_EQ(dorvikui_keybinds_get_button(2, 7), 229);
    EXPECT_EQ(dorvikui_keybinds_get_button(1, 0), kX);
    EXPECT_EQ(dorvikui_keybinds_get_button(1, 1), kZ);
    EXPECT_EQ(dorvikui_keybinds_get_button(7, 2), kZ) << "any player but 2 is player 1";
    EXPECT_EQ(dorvikui_keybinds_get_button(1, 16), 0);
    EXPECT_STREQ(dorvikui_keybinds_button_name(16), "?");

    std::array<bool, 512> keys{};
    keys[kK] = true;               // player 2's a: bit 3
    keys[SDL_SCANCODE_E] = true;   // r2: not in the word
    keys[SDL_SCANCODE_UP] = true;  // up: bit 7
    // Bits 3 and 7 give 8 + 128 = 136. Player 1 has X on a, so K adds nothing there and 128 is
    // left.
    EXPECT_EQ(dorvikui_keybinds_read_player(keys.data(), 2), (1u << 3) | (1u << 7));
    EXPECT_EQ(dorvikui_keybinds_read_player(keys.data(), 1), 1u << 7);
    EXPECT_EQ(dorvikui_keybinds_read_player(nullptr, 1), 0u);
}

}  // namespace
