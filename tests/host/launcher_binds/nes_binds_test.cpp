/*
 * Tests the NES binding store against the exact text of keybinds.ini: what init creates or adds,
 * how lines are parsed, and what each setter writes back. Keys appear as SDL key names in the file
 * and as SDL scancodes in the calls, with 0 for unbound. The store must be initialised after a
 * test replaces the file, which load() does in one step. The global write counter shows when an
 * init has left a complete file alone.
 */
#include "host/launcher_binds/nes_binds.h"

#include <gtest/gtest.h>

#include <string>

#include "host/launcher_binds/launcher_binds_test_support.h"

namespace {

using input_test::read_file;
using input_test::write_file;
using launcher_binds_test::g_writes;

// Input numbers follow up, down, left, right, a, b, start, select, the order a player reset
// writes. The template lists a, b, select, start first, so a place in that text is not an input
// number.
enum { kUp = 0, kA = 4, kSelect = 7 };

// The order is also the camera index: look_up is 0 and toggle is 11. Tests that put this whole
// block in their file give init nothing to add.
const std::string kCameraDefaults =
    "look_up = Keypad 8\nlook_down = Keypad 2\nlook_left = Keypad 4\nlook_right = Keypad 6\n"
    "roll_left = Keypad 7\nroll_right = Keypad 9\nzoom_in = Keypad +\nzoom_out = Keypad -\n"
    "sprite_smaller = Keypad 1\nsprite_larger = Keypad 3\nreset = Keypad 5\ntoggle = Keypad 0\n";

class NesBinds : public input_test::BindingFileTest {
  protected:
    void SetUp() override {
        input_test::BindingFileTest::SetUp();
        path_ = file("keybinds.ini");
        // The counter is global and outlives a test, so each one starts it at zero.
        g_writes = 0;
    }
    void load(const std::string& text) {
        write_file(path_, text);
        dui_nes_binds_init(path_.c_str());
    }
    int32_t get(int player, int input) { return dui_nes_binds_get(path_.c_str(), player, input); }
    std::string path_;
};

TEST_F(NesBinds, AMissingFileIsCreatedFromTheTemplate) {
    dui_nes_binds_init(path_.c_str());
    EXPECT_EQ(read_file(path_),
              "# NES Controller Keybinds\n"
              "# Edit key names to customize. Use SDL key names.\n"
              "# Common keys: Z, X, Tab, Return, Up, Down, Left, Right\n"
              "# A, B, C, ..., W, S, D, K, L, Space, Left Shift, Right Shift\n"
              "\n"
              "[player1]\na = Z\nb = X\nselect = \\\nstart = Return\nup = Up\ndown = Down\nleft = Left\n"
              "right = Right\n\n"
              "[player2]\na = K\nb = L\nselect = Right Shift\nstart = \\\nup = W\ndown = S\nleft = A\n"
              "right = D\n\n"
              "[zapper]\n"
              "# Mouse as the Zapper light gun (default on for Zapper games):\n"
              "# left click = trigger, mouse position = aim.  Set false to disable.\n"
              "mouse = true\n"
              "# Show a crosshair at the aim point (and hide the OS cursor).\n"
              "crosshair = true\n\n"
              "[camera]\n"
              "# Optional Voxel/3D camera keys. Gamepad look defaults to the right stick.\n" +
                  kCameraDefaults +
                  "\n"
                  "# Gamepad bindings (SDL game-controller button names).\n"
                  "# Values may list multiple buttons separated by commas, e.g. \"a, b\".\n"
                  "# Valid names: a b x y back start guide leftshoulder rightshoulder\n"
                  "#   leftstick rightstick dpup dpdown dpleft dpright (use \"none\" to unbind).\n"
                  "# deadzone: left-stick threshold 0-32767.  analog: stick also moves the d-pad.\n"
                  "# Names are positional (a=bottom, b=right, x=left, y=top on an Xbox pad).\n"
                  "\n"
                  "[gamepad1]\na = a,b\nb = x,y\nselect = back\nstart = start\nup = dpup\ndown = dpdown\n"
                  "left = dpleft\nright = dpright\ndeadzone = 16000\nanalog = true\n\n"
                  "[gamepad2]\na = a,b\nb = x,y\nselect = back\nstart = start\nup = dpup\ndown = dpdown\n"
                  "left = dpleft\nright = dpright\ndeadzone = 16000\nanalog = true\n\n");
    // The second init parses the file the first one wrote. Backslash, scancode 49, is select for
    // player 1 and start (input 6) for player 2, so the template's own spelling of it must be
    // readable.
    dui_nes_binds_init(path_.c_str());
    EXPECT_EQ(get(0, kSelect), 49) << "the template reads back";
    EXPECT_EQ(get(1, 6), 49);
}

TEST_F(NesBinds, SectionsAreExactKeysAreAnyCase) {
    // Covers an upper-case key, spaces around the name and value, and the aliases lshift and esc
    // beside the full SDL names. The camera section is complete, so loading has no missing keys to
    // add.
    load(
        "[Player1]\nup = W\n[player1]\nUP = lshift\n  A   =   Return  \nb = None\nstart = nonsense\n"
        "[player3]\nselect = esc\n" +
        std::string("[camera]\n") + kCameraDefaults);
    EXPECT_EQ(get(0, kUp), 225) << "\"[Player1]\" selected nothing, \"UP\" under [player1] counted";
    EXPECT_EQ(get(0, kA), 40);
    EXPECT_EQ(get(0, 5), 0) << "\"None\" is unbound";
    // An unreadable name unbinds start; it does not fall back to the default Return, which would
    // read as 40.
    EXPECT_EQ(get(0, 6), 0) << "neither a key name nor an alias";
    EXPECT_EQ(get(2, kSelect), 41);
    // Player 4 and player -1 lie outside the four players 0 to 3, and input 8 is one past select;
    // all of them read as 0.
    EXPECT_EQ(get(4, 0), 0);
    EXPECT_EQ(get(0, 8), 0);
    EXPECT_EQ(get(-1, 0), 0);
}

TEST_F(NesBinds, ZapperFlagsTakeOnlyTrueOneOrYes) {
    struct Case {
        const char* text;
        int mouse, crosshair;
    } cases[] = {{"mouse = YES\ncrosshair = on\n", 1, 0},
                 {"mouse = 1\ncrosshair = TRUE\n", 1, 1},
                 {"mouse = false\n", 0, 1}};
    // "on" counts as false, while YES and TRUE count whatever their case. The third text has no
    // crosshair line, so the crosshair keeps its default of 1.
    for (const Case& c : cases) {
        load(std::string("[zapper]\n") + c.text);
        // Both start at -1, which is neither flag value, so the getter has to fill them in.
        int mouse = -1, crosshair = -1;
        dui_nes_zapper_get(path_.c_str(), &mouse, &crosshair);
        EXPECT_EQ(mouse, c.mouse) << c.text;
        EXPECT_EQ(crosshair, c.crosshair) << c.text;
    }
    // Any non-zero flag is written as true, here the 7. The last loaded text had no crosshair
    // line, so the setter adds one under the existing section.
    dui_nes_zapper_set(path_.c_str(), 0, 7);
    EXPECT_NE(read_file(path_).find("[zapper]\nmouse = false\ncrosshair = true\n"), std::string::npos);
}

TEST_F(NesBinds, MissingCameraKeysAreAddedOnceAndACompleteSectionIsLeftAlone) {
    load("[player1]\nup = W\n");
    // Init adds only the camera section. The other players and the gamepad sections of the
    // template are not filled into a file that already exists.
    EXPECT_EQ(read_file(path_), "[player1]\nup = W\n\n[camera]\n" + kCameraDefaults);
    g_writes = 0;
    dui_nes_binds_init(path_.c_str());
    EXPECT_EQ(g_writes, 0);

    // A partial section keeps its own look_up (Q, 20) and gains the rest: toggle, index 11,
    // becomes Keypad 0 (98). Index 12 is past the end and reads as 0.
    load("[camera]\nlook_up = Q\n");
    EXPECT_EQ(dui_nes_camera_bind_get(path_.c_str(), 0), 20);
    EXPECT_EQ(dui_nes_camera_bind_get(path_.c_str(), 11), 98);
    EXPECT_EQ(dui_nes_camera_bind_get(path_.c_str(), 12), 0);
    // The added keys go inside the existing section, right after look_up, and not into a second
    // [camera].
    EXPECT_EQ(read_file(path_).rfind("[camera]\nlook_up = Q\nlook_down = Keypad 2\n", 0), 0u);
}

TEST_F(NesBinds, ChangesAreWrittenOneKeyAtATime) {
    load("# mine\n[player1]\nup = W\n");
    // Player numbers count from 0 here, so 2 creates [player3] with the one changed key. Player 4
    // and input 8 are out of range, and the setter ignores them.
    dui_nes_binds_set(path_.c_str(), 2, kUp, 82);
    dui_nes_binds_set(path_.c_str(), 4, kUp, 82);
    dui_nes_binds_set(path_.c_str(), 0, 8, 82);
    const std::string text = read_file(path_);
    // The user's comment and the W line are still in place after the edit, because only the
    // changed key is touched.
    EXPECT_EQ(text.rfind("# mine\n[player1]\nup = W\n\n[camera]\n", 0), 0u);
    EXPECT_NE(text.find("\n[player3]\nup = Up\n"), std::string::npos);
    EXPECT_EQ(text.find("[player5]"), std::string::npos);

    // The reset changes the existing up line from W to Up and appends the seven missing keys in
    // input order, under the same header.
    dui_nes_binds_reset(path_.c_str(), 0);
    EXPECT_NE(
        read_file(path_).find("[player1]\nup = Up\ndown = Down\nleft = Left\nright = Right\na = Z\nb = X\n"
                              "start = Return\nselect = \\\n"),
        std::string::npos);
    // Scancode 0 is written as the word None, so the key stays unbound on the next load and does
    // not count as missing.
    dui_nes_camera_bind_set(path_.c_str(), 3, 0);
    EXPECT_NE(read_file(path_).find("look_right = None\n"), std::string::npos);
}

}  // namespace
