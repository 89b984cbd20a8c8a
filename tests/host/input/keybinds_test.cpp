/*
 * Fills the key binding tables from keybinds.ini text or through the setters, then checks them by
 * the getters, the pad words, the stick bytes and the file written back. A player has a primary
 * and a second code per input, and a session row can stand in for both. The tables are global, so
 * the fixture resets the players before each test. Held keys come from the fixture's array and
 * mouse buttons from g_mouse_buttons. A pad word is active low: 0xFFFFFFFF means nothing is
 * pressed, and a pressed input clears its bit.
 */
#include "host/input/keybinds.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <array>
#include <filesystem>
#include <sstream>
#include <string>
#include <vector>

#include "host/input/binding_names.h"
#include "host/input/input_test_support.h"

namespace {

using input_test::read_file;
using input_test::write_file;

// Positions in a player's row, just those the tests name. The row has 24 slots, so 24 is the first
// invalid index.
enum Slot {
    kUp = 0,
    kCross = 4,
    kCircle = 5,
    kSquare = 6,
    kTriangle = 7,
    kL1 = 8,
    kR1 = 9,
    kStart = 14,
    kSelect = 15
};
// Codes below 512 are SDL scancodes and index the key array directly; mouse buttons lie above that
// range, so kMouse1 must never be used as an index into keys.
constexpr int32_t kX = 27, kW = 26, kZ = 29, kD = 7, kF1 = 58, kF3 = 60, kF4 = 61, kMouse1 = 513;

class Keybinds : public input_test::BindingFileTest {
  protected:
    // The base class runs first because it starts SDL, which the key names depend on. Suppression
    // flags are separate from the bindings, so each code is released as well; the loop starts at 1
    // because 0 means unbound.
    void SetUp() override {
        BindingFileTest::SetUp();
        for (int p = 1; p <= kPsxKeybindPlayers; ++p) {
            psx_keybinds_reset_player(p);
            for (int32_t code = 1; code < PSX_BIND_CODE_LIMIT; ++code) psx_keybinds_release_control(p, code);
        }
        psx_keybinds_clear_session_players();
    }

    // The file has to exist before the call, or defaults would be written instead. Comparing the
    // whole output also shows that nothing else was printed.
    void init(const std::string& text) {
        write_file(file("keybinds.ini"), text);
        testing::internal::CaptureStdout();
        psx_keybinds_init(folder().c_str());
        EXPECT_EQ(testing::internal::GetCapturedStdout(), "[Keybinds] Loaded " + file("keybinds.ini") + "\n");
    }

    // Indexed by scancode and all released at the start of a test.
    std::array<bool, 512> keys{};
};

TEST_F(Keybinds, ReaderSectionsValuesAndFallbackNames) {
    // Unbinds each of player 2's inputs first. The extra cross line that follows replaces the one
    // from the loop and leaves only a second binding.
    std::string player2 = "[player2]\n";
    for (int s = 0; s < kPsxKeybindSlots; ++s)
        player2 += std::string(psx_keybinds_button_name(s)) + " = None\n";
    player2 += "cross = None, F4\n";
    // The file may give one code to several inputs: start, triangle and square all become 40,
    // which the setters would not allow. "enter" is accepted beside SDL's own "Return", an empty
    // first item leaves the primary unbound, and "Mouse 1" with a space is no known name, so
    // select is unbound.
    init(
        "up = W\n"
        "[player1]\n"
        "cross = X, Mouse1\n"
        "circle = , D\n"
        "start = enter\n"
        "triangle = Return\n"
        "select = Mouse 1\n"
        "; comment\n"
        "SQUARE = Enter\n"
        "[Player1]\n"
        "l1 = F1\n"
        "[GUNCON]\n"
        "trigger = F1\n"
        "[guncon]\n"
        "a = F3\n"
        "[player6]\n"
        "cross = F1\n" +
        player2);
    EXPECT_EQ(psx_keybinds_get_button(1, kUp), 82) << "keys before the first section are ignored";
    EXPECT_EQ(psx_keybinds_get_button(1, kCross), kX);
    EXPECT_EQ(psx_keybinds_get_button_alt(1, kCross), kMouse1);
    EXPECT_EQ(psx_keybinds_get_button(1, kCircle), 0);
    EXPECT_EQ(psx_keybinds_get_button_alt(1, kCircle), kD);
    EXPECT_EQ(psx_keybinds_get_button(1, kStart), 40);
    EXPECT_EQ(psx_keybinds_get_button(1, kTriangle), 40);
    EXPECT_EQ(psx_keybinds_get_button(1, kSquare), 40) << "keys are read in lower case";
    EXPECT_EQ(psx_keybinds_get_button(1, kSelect), 0);
    // Section names are matched exactly although keys are not, so the F1 under [Player1] is
    // dropped and L1 keeps its default.
    EXPECT_EQ(psx_keybinds_get_button(1, kL1), 20) << "[Player1] is not a player section";
    EXPECT_EQ(psx_keybinds_guncon_get(0, 0), kMouse1) << "[GUNCON] is not the GunCon section";
    EXPECT_EQ(psx_keybinds_guncon_get(1, 0), kF3);
    // A line with a single name clears the second binding too; the default for this input is
    // Mouse3, A.
    EXPECT_EQ(psx_keybinds_guncon_get(1, 1), 0);
    EXPECT_EQ(psx_keybinds_guncon_get(2, 1), kD) << "GunCon keys missing from the file keep their defaults";
    // Player 2 bound nothing at all: its primary row falls back to the
    // defaults, its second row stays as read.
    EXPECT_EQ(psx_keybinds_get_button(2, kCross), kX);
    EXPECT_EQ(psx_keybinds_get_button_alt(2, kCross), kF4);
    // Player 3 has no section and keeps the defaults, and [player6] is past the last player, so
    // its F1 goes nowhere.
    EXPECT_EQ(psx_keybinds_get_button(3, kCross), kX);

    // A reload starts from the current tables: keys the file lacks keep them.
    psx_keybinds_set_button(1, kL1, kF1);
    init("[player1]\ncross = Z\n");
    EXPECT_EQ(psx_keybinds_get_button(1, kL1), kF1);
    EXPECT_EQ(psx_keybinds_get_button(1, kCross), kZ);
    // The earlier load had put Mouse1 here. The new line names only Z, so it empties the second
    // binding, while L1 above, absent from the file, keeps F1.
    EXPECT_EQ(psx_keybinds_get_button_alt(1, kCross), 0);
}

TEST_F(Keybinds, HeldKeysAndMouseButtonsPressInputs) {
    init("[player1]\ncross = X, Mouse1\nls_left = Left\nls_right = A\nrs_up = I\n");
    EXPECT_EQ(psx_keybinds_pad_word(keys.data(), 1), 0xFFFFFFFFu);
    keys[kX] = true;
    // Cross is bit 0x4000, the only one cleared while X is held.
    EXPECT_EQ(psx_keybinds_pad_word(keys.data(), 1), ~0x4000u);
    EXPECT_EQ(psx_keybinds_pad_word(keys.data(), 2), ~0x4000u) << "player 2 has the default map";
    keys[kX] = false;
    input_test::g_mouse_buttons = SDL_BUTTON_LMASK;
    EXPECT_EQ(psx_keybinds_pad_word(keys.data(), 1), ~0x4000u);
    // The mouse binding belongs to player 1 alone, so the same button does nothing for player 2.
    EXPECT_EQ(psx_keybinds_pad_word(keys.data(), 2), 0xFFFFFFFFu);
    input_test::g_mouse_buttons = 0;

    // Left also presses d-pad Left; A (triangle's default) drives the stick
    // right, and the later direction of a pair wins.
    keys[SDL_SCANCODE_LEFT] = true;
    keys[SDL_SCANCODE_A] = true;
    keys[SDL_SCANCODE_I] = true;
    // 128 is the centre. The bytes run left x, left y, right x, right y, so ls_right sets the
    // first to 255 and rs_up sets the last to 0.
    uint8_t sticks[4] = {128, 128, 128, 128};
    psx_keybinds_sticks(keys.data(), 1, sticks);
    EXPECT_EQ(sticks[0], 255);
    EXPECT_EQ(sticks[1], 128);
    EXPECT_EQ(sticks[3], 0);
    EXPECT_NE(psx_keybinds_dpad_active(keys.data(), 1), 0);
    // Driving a stick does not take a key away from its button: Left still clears 0x0080 and A
    // still clears 0x1000.
    EXPECT_EQ(psx_keybinds_pad_word(keys.data(), 1), ~(0x0080u | 0x1000u));
}

TEST_F(Keybinds, OutOfRangeArgumentsAreIgnored) {
    // Bad arguments give the idle word, not 0, which would read as everything pressed.
    EXPECT_EQ(psx_keybinds_pad_word(nullptr, 1), 0xFFFFFFFFu);
    EXPECT_EQ(psx_keybinds_pad_word(keys.data(), 0), 0xFFFFFFFFu);
    EXPECT_EQ(psx_keybinds_pad_word(keys.data(), 6), 0xFFFFFFFFu);
    EXPECT_EQ(psx_keybinds_get_button(6, 0), 0);
    EXPECT_EQ(psx_keybinds_get_button(1, 24), 0);
    EXPECT_STREQ(psx_keybinds_button_name(24), "?");
    EXPECT_STREQ(psx_keybinds_button_label(4), "Cross (X)");
    EXPECT_STREQ(psx_keybinds_guncon_name(5), "?");
    EXPECT_EQ(psx_keybinds_guncon_held(keys.data(), 5), 0);
    EXPECT_EQ(psx_keybinds_set_session_player(6, nullptr), 0);
    psx_keybinds_set_button(0, kCross, kW);
    psx_keybinds_set_button(1, 24, kW);
    // W is R1's default. Had either call above bound it for player 1, R1 would have lost it, since
    // a code belongs to one input of a player.
    EXPECT_EQ(psx_keybinds_get_button(1, kR1), kW);
    uint8_t sticks[4] = {1, 2, 3, 4};
    // An invalid player leaves the caller's bytes as they were instead of centring them.
    psx_keybinds_sticks(keys.data(), 9, sticks);
    EXPECT_EQ(sticks[0], 1);
}

TEST_F(Keybinds, ACodeIsBoundToOneInputOfAPlayer) {
    psx_keybinds_set_button_alt(1, kCircle, kD);
    // W belongs to R1 by default, so giving it to cross must leave R1 unbound.
    psx_keybinds_set_button(1, kCross, kW);
    EXPECT_EQ(psx_keybinds_get_button(1, kCross), kW);
    EXPECT_EQ(psx_keybinds_get_button(1, kR1), 0);
    EXPECT_EQ(psx_keybinds_get_button(2, kR1), kW) << "other players keep it";
    psx_keybinds_set_button(1, kSquare, kD);
    EXPECT_EQ(psx_keybinds_get_button_alt(1, kCircle), 0)
        << "a primary takes the code from every second binding";

    // The second binding's setter clears the code from every primary, this
    // slot's included, and from the other second bindings.
    psx_keybinds_set_button_alt(1, kCross, kW);
    // Cross held W as its primary, so moving W to its second binding leaves the primary empty
    // instead of listing the code twice.
    EXPECT_EQ(psx_keybinds_get_button(1, kCross), 0);
    EXPECT_EQ(psx_keybinds_get_button_alt(1, kCross), kW);
    psx_keybinds_set_button_alt(1, kTriangle, kW);
    EXPECT_EQ(psx_keybinds_get_button_alt(1, kCross), 0);
    EXPECT_EQ(psx_keybinds_get_button_alt(1, kTriangle), kW);
}

TEST_F(Keybinds, SuppressedControlStaysOffUntilReleasedOnce) {
    keys[kX] = true;
    psx_keybinds_suppress_control(1, kX);
    // Reading the pad is what updates the flag, so several reads with the key still down show that
    // only a release ends the suppression.
    for (int frame = 0; frame < 3; ++frame) EXPECT_EQ(psx_keybinds_pad_word(keys.data(), 1), 0xFFFFFFFFu);
    EXPECT_EQ(psx_keybinds_pad_word(keys.data(), 2), ~0x4000u) << "suppression is per player";
    bool host[512];
    // Fills a copy of the key state with the suppressed key shown as up; the caller's own array is
    // not changed, as X still counts for the later reads.
    psx_keybinds_host_keys(keys.data(), host);
    EXPECT_FALSE(host[kX]);
    keys[kX] = false;
    // This read with the key up is the one that lifts the suppression. Without it, the next press
    // would still be ignored.
    EXPECT_EQ(psx_keybinds_pad_word(keys.data(), 1), 0xFFFFFFFFu);
    EXPECT_EQ(psx_keybinds_control_suppressed(1, kX), 0);
    keys[kX] = true;
    EXPECT_EQ(psx_keybinds_pad_word(keys.data(), 1), ~0x4000u);

    // The GunCon reads player 1's flags.
    input_test::g_mouse_buttons = SDL_BUTTON_LMASK;
    psx_keybinds_suppress_control(1, kMouse1);
    EXPECT_EQ(psx_keybinds_guncon_held(keys.data(), 0), 0);
    input_test::g_mouse_buttons = 0;
    // The GunCon read sees the button up and clears the flag in the same way, so the next press
    // counts.
    EXPECT_EQ(psx_keybinds_guncon_held(keys.data(), 0), 0);
    input_test::g_mouse_buttons = SDL_BUTTON_LMASK;
    EXPECT_EQ(psx_keybinds_guncon_held(keys.data(), 0), 1);
}

TEST_F(Keybinds, SessionRowReplacesBothBindings) {
    psx_keybinds_set_button_alt(1, kCross, kD);
    // Slots left at 0 are unbound for the session; they do not fall back to the player's own
    // bindings.
    int32_t row[kPsxKeybindSlots] = {};
    row[kCross] = kZ;
    ASSERT_EQ(psx_keybinds_set_session_player(1, row), 1);
    keys[kX] = true;
    keys[kD] = true;
    // X and D are cross's stored primary and second binding. Both are held, and neither counts
    // while the session row is set.
    EXPECT_EQ(psx_keybinds_pad_word(keys.data(), 1), 0xFFFFFFFFu);
    keys[kZ] = true;
    EXPECT_EQ(psx_keybinds_pad_word(keys.data(), 1), ~0x4000u);
    keys[kZ] = false;
    psx_keybinds_clear_session_players();
    // Z is up by now, so the press comes from the stored bindings, which the session row had only
    // covered, not overwritten.
    EXPECT_EQ(psx_keybinds_pad_word(keys.data(), 1), ~0x4000u);
}

TEST_F(Keybinds, WriterListsEverySection) {
    // A missing file is written from the tables, defaults included.
    psx_keybinds_set_button_alt(1, kCross, kMouse1);
    testing::internal::CaptureStdout();
    psx_keybinds_init(folder().c_str());
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "[Keybinds] Wrote " + file("keybinds.ini") + "\n");

    std::istringstream in(read_file(file("keybinds.ini")));
    std::vector<std::string> lines;
    for (std::string line; std::getline(in, line);) lines.push_back(line);
    ASSERT_GT(lines.size(), 150u);
    for (int i = 0; i < 16; ++i) EXPECT_EQ(lines[i][0], '#') << i;
    EXPECT_EQ(lines[8], "# assert the input:  cross = X, Mouse1");
    EXPECT_EQ(lines[16], "");
    for (int p = 0; p < 5; ++p) {
        // A section takes 26 lines: the header, 24 inputs and a blank one. Player 3, with p = 2,
        // therefore starts at 17 + 2 * 26 = 69.
        const size_t at = 17 + p * 26;
        EXPECT_EQ(lines[at], "[player" + std::to_string(p + 1) + "]");
        EXPECT_EQ(lines[at + 1], "up        = Up");
        EXPECT_EQ(lines[at + 5], p == 0 ? "cross     = X, Mouse1" : "cross     = X");
        EXPECT_EQ(lines[at + 16], "select    = Right Shift");
        EXPECT_EQ(lines[at + 24], "rs_right  = None");
        EXPECT_EQ(lines[at + 25], "");
    }
    // Five player sections put the GunCon header at 17 + 130 = 147. Four comment lines and five
    // inputs follow it, and one more line makes 158 in total.
    const size_t g = 17 + 5 * 26;
    EXPECT_EQ(lines[g], "[guncon]");
    for (int i = 1; i <= 4; ++i) EXPECT_EQ(lines[g + i].substr(0, 2), "# ");
    EXPECT_EQ(lines[g + 4].substr(0, 44), "# offscreen_shot: held, no light AND trigger");
    EXPECT_EQ(lines[g + 4].substr(lines[g + 4].size() - 2), ").");
    EXPECT_EQ(lines[g + 5], "trigger        = Mouse1");
    EXPECT_EQ(lines[g + 6], "a              = Mouse3, A");
    EXPECT_EQ(lines[g + 9], "offscreen_shot = W");
    EXPECT_EQ(lines.size(), g + 11);

    // The written file reads back to the same tables.
    psx_keybinds_reset_player(1);
    // Player 1 was reset just before, so Mouse1 can only come back from the file. The text is read
    // before init writes it to the same path.
    init(read_file(file("keybinds.ini")));
    EXPECT_EQ(psx_keybinds_get_button_alt(1, kCross), kMouse1);
}

TEST_F(Keybinds, PathIsDerivedFromAFolderOrAFileInIt) {
    namespace fs = std::filesystem;
    fs::create_directory(file("sub"));
    struct Case {
        std::string given;
        std::string written;
    };
    // An existing folder is used with or without its trailing slash. Otherwise the last part of
    // the path is replaced, so "quelvaron", which does not exist here, leads to the folder around
    // it.
    const Case cases[] = {
        {folder(), file("keybinds.ini")},
        {file("sub"), file("sub/keybinds.ini")},
        {file("quelvaron"), file("keybinds.ini")},
        {file("sub/input.ini"), file("sub/keybinds.ini")},
    };
    for (const Case& c : cases) {
        // Two pairs of cases share a target file; left in place, it would be loaded and "Wrote"
        // would not be printed.
        fs::remove(c.written);
        testing::internal::CaptureStdout();
        psx_keybinds_init(c.given.c_str());
        EXPECT_EQ(testing::internal::GetCapturedStdout(), "[Keybinds] Wrote " + c.written + "\n") << c.given;
    }
    // The working directory belongs to the whole process, so it is put back before the temporary
    // folder goes away. A null path means the current directory, hence the bare file name in the
    // output.
    const fs::path cwd = fs::current_path();
    fs::current_path(file("sub"));
    fs::remove("keybinds.ini");
    testing::internal::CaptureStdout();
    psx_keybinds_init(nullptr);
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "[Keybinds] Wrote keybinds.ini\n");
    fs::current_path(cwd);
}

// A keybinds.ini that exists but cannot be read is not replaced by defaults.
TEST_F(Keybinds, UnreadableFileIsLeftUntouched) {
    SKIP_WITHOUT_AN_UNPRIVILEGED_USER();
    const std::string path = file("keybinds.ini");
    const std::string mine = "[player1]\ncross = K\n";
    write_file(path, mine);
    // Mode 0 does not stop root, which is why the next step runs as nobody in a child process.
    // Tables and output of the child are lost to this test; the file is the evidence.
    chmod(path.c_str(), 0);
    ASSERT_TRUE(input_test::run_unprivileged(dir_.path(), [&] { psx_keybinds_init(folder().c_str()); }));
    // Readable again, so that the check below also works when the test itself does not run as
    // root.
    chmod(path.c_str(), 0644);
    EXPECT_EQ(read_file(path), mine);

    std::filesystem::remove(path);
    std::filesystem::create_directory(path);
    testing::internal::CaptureStdout();
    psx_keybinds_init(folder().c_str());
    // Neither "Loaded" nor "Wrote" may appear: a folder under that name is not read, and not
    // replaced either.
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "");
    EXPECT_TRUE(std::filesystem::is_directory(path));
}

}  // namespace
