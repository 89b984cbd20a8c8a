/*
 * Checks the launcher's keyboard binding store: loading, rewriting, editing and importing
 * keybinds.ini, and whether the runtime reads the same bindings back. The fixture writes a file,
 * dui_psx_binds_init loads it, and get() queries the store by 0-based player, slot and primary or
 * alternate binding. Edits and successful imports show up both in those queries and in the file. A
 * file is kept on load only if it holds at least one entry that counts, otherwise defaults replace
 * its player sections.
 */
#include "host/input/launcher_keybinds.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <string>

#include "host/input/input_test_support.h"
#include "host/input/keybinds.h"

namespace {

using input_test::read_file;
using input_test::write_file;

// Launcher slot order.
enum Slot {
    // These values index the store directly and follow the order in which a player section is
    // written.
    kUp = 0,
    kTriangle = 4,
    kCircle = 5,
    kCross = 6,
    kSquare = 7,
    kL1 = 8,
    kL2 = 9,
    kR1 = 10,
    kLsUp = 16
};
// Keyboard codes are SDL scancodes. Mouse buttons continue in the same number space from 513,
// which makes Mouse2 514.
constexpr int32_t kA = 4, kK = 14, kX = 27, kZ = 29, kF1 = 58, kMouse2 = 514;

class LauncherKeybinds : public input_test::BindingFileTest {
  protected:
    std::string path() const { return file("keybinds.ini"); }
    void init_with(const std::string& text) {
        write_file(path(), text);
        dui_psx_binds_init(path().c_str());
    }
    // A which of 0 reads the primary binding and 1 the alternate. A result of 0 means unbound, and
    // out-of-range players or slots give it too.
    int32_t get(int player, int slot, int which = 0) {
        return dui_psx_binds_get_slot(path().c_str(), player, slot, which);
    }
};

TEST_F(LauncherKeybinds, WriteKeepsOtherSectionsAfterThePlayers) {
    // Other sections are placed between the players on purpose. The space in "[ player9]" keeps it
    // from being read as a player section, so it has to survive as foreign text.
    init_with(
        "# runtime header\n\n[player1]\ncross = Z\n[guncon]\n# gun comment\ntrigger = Mouse1\n\n[ "
        "player9]\nx = 1\n"
        "[player2]\ncircle = K\n[extra]\nk = v");
    EXPECT_EQ(get(0, kCross), kZ);
    EXPECT_EQ(read_file(path()).find("# runtime header"), 0u) << "a usable file is not rewritten on load";
    // Loading left the file alone, so this edit causes the first rewrite. It replaces the old
    // header, writes the players up to [player5] and then appends the foreign sections in their
    // old order, adding the final newline the input lacked.
    dui_psx_binds_set(path().c_str(), 0, kSquare, kF1);

    const std::string text = read_file(path());
    EXPECT_EQ(text.find("# runtime header"), std::string::npos);
    EXPECT_EQ(text.find("# Quelvaron Keyboard Keybinds (keyboard -> DualShock).\n"
                        "# Written by dorvik-ui's launcher (psx_keybinds-compatible format);\n"),
              0u);
    const size_t player5 = text.find("[player5]\n");
    const size_t guncon = text.find("[guncon]\n");
    ASSERT_NE(player5, std::string::npos);
    ASSERT_NE(guncon, std::string::npos);
    EXPECT_LT(player5, guncon);
    EXPECT_EQ(text.substr(guncon),
              "[guncon]\n# gun comment\ntrigger = Mouse1\n\n[ player9]\nx = 1\n[extra]\nk = v\n");
    EXPECT_NE(text.find("[player1]\nup        = Up\n"), std::string::npos);
    EXPECT_NE(text.find("square    = F1\n"), std::string::npos);
    EXPECT_NE(text.find("circle    = K\n"), std::string::npos);
}

TEST_F(LauncherKeybinds, FilesWithoutCountedEntriesAreRewrittenWithDefaults) {
    const std::string only_guncon = "[guncon]\ntrigger = Mouse2\n";
    // None of these ten inputs counts as proof of a usable file, even though each one is bound.
    // All the K bindings are therefore dropped and up returns to its default, scancode 82.
    const std::string only_uncounted =
        "[player1]\nup = K\ndown = K\nleft = K\nright = K\nl2 = K\nr2 = K\nl3 = K\nr3 = K\nstart = K\nselect "
        "= K\n";
    for (const std::string& before : {only_guncon, only_uncounted}) {
        init_with(before);
        EXPECT_EQ(get(0, kUp), 82) << before;
        EXPECT_EQ(get(0, kL2), 8) << before;
        const std::string text = read_file(path());
        EXPECT_NE(text.find("[player5]\n"), std::string::npos) << before;
        EXPECT_EQ(text.find("= K"), std::string::npos) << before;
        // The foreign section must survive even the rewrite with defaults, and must not appear
        // where there was none.
        EXPECT_EQ(text.find("[guncon]") != std::string::npos, before == only_guncon);
    }
    // One counted entry is enough to keep the file; a player with nothing
    // bound gets the defaults in memory.
    init_with(
        "[player1]\ntriangle = K\n[player2]\n" +
        std::string(
            "up = None\ndown = None\nleft = None\nright = None\ntriangle = None\ncircle = None\ncross = "
            "None\n"
            "square = None\nl1 = None\nl2 = None\nr1 = None\nr2 = None\nl3 = None\nr3 = None\nstart = None\n"
            "select = None\nls_up = None\nls_down = None\nls_left = None\nls_right = None\n"));
    EXPECT_EQ(get(0, kTriangle), kK);
    EXPECT_EQ(get(1, kCross), kX);
    EXPECT_EQ(read_file(path()).find("[player1]\ntriangle = K\n"), 0u);
}

TEST_F(LauncherKeybinds, SettersDoNotClearOtherSlots) {
    init_with("");
    dui_psx_binds_set(path().c_str(), 0, kCross, kA);
    EXPECT_EQ(get(0, kCross), kA);
    EXPECT_EQ(get(0, kTriangle), kA) << "the runtime's setter would clear triangle";
    // Storing A as the alternate clears the same code from the primary. Setting it as the primary
    // again below leaves the alternate at 0.
    dui_psx_binds_set_slot(path().c_str(), 0, kCross, 1, kA);
    EXPECT_EQ(get(0, kCross, 1), kA);
    EXPECT_EQ(get(0, kCross), 0) << "one code is not both bindings of a slot";
    dui_psx_binds_set(path().c_str(), 0, kCross, kA);
    EXPECT_EQ(get(0, kCross, 1), 0);
    // Player 5 and slot 24 are each out of range: players run from 0 to 4, and the call is
    // ignored.
    dui_psx_binds_set(path().c_str(), 5, kCross, kF1);
    dui_psx_binds_set(path().c_str(), 0, 24, kF1);
    EXPECT_EQ(get(5, kCross), 0);
    EXPECT_EQ(get(0, -1), 0);
    dui_psx_binds_reset(path().c_str(), 0);
    EXPECT_EQ(get(0, kCross), kX);
    EXPECT_NE(read_file(path()).find("cross     = X\n"), std::string::npos);
}

TEST_F(LauncherKeybinds, ImportTakesTheSamePlayerElseThePlayer1Section) {
    init_with("");
    const std::string other = file("other.ini");
    // "Mouse 1" with a space is no known name. The entry is present, so l1 becomes unbound instead
    // of taking its default, unlike circle, which is absent from the file.
    write_file(other, "[player1]\ncross = K, Mouse2\nl1 = Mouse 1\n");
    // Index 3 stands for [player4]. The file has no such section, so [player1] is used instead.
    EXPECT_EQ(dui_psx_binds_load_profile(path().c_str(), 3, other.c_str()), 1);
    EXPECT_EQ(get(3, kCross), kK);
    EXPECT_EQ(get(3, kCross, 1), kMouse2);
    EXPECT_EQ(get(3, kL1), 0);
    EXPECT_EQ(get(3, kCircle), 22) << "inputs the file lacks come in as defaults";
    EXPECT_EQ(get(0, kCross), kX) << "other players are untouched";
    EXPECT_NE(
        read_file(path()).find("[player4]\nup        = Up\ndown      = Down\nleft      = Left\n"
                               "right     = Right\ntriangle  = A\ncircle    = S\ncross     = K, Mouse2\n"),
        std::string::npos);

    // Index 2 must pick [player3] and its K. An off-by-one would read [player2] and give Z.
    write_file(other, "[player2]\ncross = Z\n[player3]\ncross = K\n");
    EXPECT_EQ(dui_psx_binds_load_profile(path().c_str(), 2, other.c_str()), 1);
    EXPECT_EQ(get(2, kCross), kK);
    EXPECT_EQ(dui_psx_binds_load_profile(path().c_str(), 4, other.c_str()), 0)
        << "neither [player5] nor [player1]";
    EXPECT_EQ(get(4, kCross), kX);
    write_file(other, "[player1]\nstart = K\n");
    EXPECT_EQ(dui_psx_binds_load_profile(path().c_str(), 4, other.c_str()), 0) << "nothing counted";
    EXPECT_EQ(dui_psx_binds_load_profile(path().c_str(), 4, ""), 0);
    EXPECT_EQ(dui_psx_binds_load_profile(path().c_str(), 5, other.c_str()), 0);
    // Slot 14 is start. It still has its default 40 (Return), which shows that the refused import
    // of "start = K" left nothing behind.
    EXPECT_EQ(get(4, 14), 40);
}

// The launcher's 0-based players and its slot order land on the runtime's
// [playerN] rows and slots.
TEST_F(LauncherKeybinds, RuntimeReadsWhatTheLauncherWrote) {
    init_with("");
    // The code rises with each slot and across players, so a binding that lands in the wrong row
    // or column shows up as a mismatch.
    int32_t code = 4;
    for (int p = 0; p < kLauncherKbPlayers; ++p) {
        for (int s = 0; s < kLauncherKbSlots; ++s, ++code) {
            // The comma key's name cannot stand in a comma-separated value.
            if (code == SDL_SCANCODE_COMMA) ++code;
            dui_psx_binds_set_slot(path().c_str(), p, s, 0, code);
            // Every third slot also gets a mouse alternate, for example slot 6 gets 513 + 6 % 5 =
            // 514. The others check that an empty alternate stays 0.
            if (s % 3 == 0) dui_psx_binds_set_slot(path().c_str(), p, s, 1, 513 + s % 5);
        }
    }
    // Slot 16 got no alternate above, so this leaves one slot fully unbound and checks that the
    // runtime does not fill it with a default.
    dui_psx_binds_set(path().c_str(), 1, kLsUp, 0);
    testing::internal::CaptureStdout();
    psx_keybinds_init(folder().c_str());
    testing::internal::GetCapturedStdout();
    for (int p = 0; p < kLauncherKbPlayers; ++p) {
        for (int s = 0; s < kLauncherKbSlots; ++s) {
            // The two sides order their slots differently, so they are matched by name. The -1
            // makes a name the runtime lacks fail the assertion below instead of comparing a wrong
            // slot.
            int runtime_slot = -1;
            for (int r = 0; r < psx_keybinds_button_count(); ++r) {
                if (std::string(psx_keybinds_button_name(r)) == dui_psx_binds_key_name(s)) runtime_slot = r;
            }
            ASSERT_GE(runtime_slot, 0) << dui_psx_binds_key_name(s);
            // Runtime players are numbered from 1, hence p + 1.
            EXPECT_EQ(psx_keybinds_get_button(p + 1, runtime_slot), get(p, s)) << p << " " << s;
            EXPECT_EQ(psx_keybinds_get_button_alt(p + 1, runtime_slot), get(p, s, 1)) << p << " " << s;
        }
    }
}

TEST_F(LauncherKeybinds, UnreadableFileIsNotRewritten) {
    SKIP_WITHOUT_AN_UNPRIVILEGED_USER();
    const std::string mine = "[player1]\ncross = K\n[guncon]\ntrigger = Mouse2\n";
    write_file(path(), mine);
    chmod(path().c_str(), 0);
    // Both calls have a reason to write, as init may replace a file it finds unusable and set
    // stores an edit. Neither may do so when the old content could not be read, or the [guncon]
    // section would be lost.
    ASSERT_TRUE(input_test::run_unprivileged(dir_.path(), [&] {
        dui_psx_binds_init(path().c_str());
        dui_psx_binds_set(path().c_str(), 0, kCross, kZ);
    }));
    chmod(path().c_str(), 0644);
    EXPECT_EQ(read_file(path()), mine);
}

}  // namespace
