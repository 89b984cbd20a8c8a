// The launcher's rows and edits for the family's other console profiles,
// routed to their binding files.
#include <SDL3/SDL.h>
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <string>

#include "host/launcher_binds/console_rows.h"
#include "host/launcher_binds/gb_binds.h"
#include "host/launcher_binds/genesis_binds.h"
#include "host/launcher_binds/launcher_binds.h"
#include "host/launcher_binds/launcher_binds_test_support.h"
#include "host/launcher_binds/n64_binds.h"
#include "host/launcher_binds/nes_binds.h"

namespace {

using input_test::exists;
using input_test::read_file;
using input_test::write_file;
using launcher_binds_test::kGuidA;
using launcher_binds_test::LauncherBindsTest;

using ProfileRows = LauncherBindsTest;

TEST_F(ProfileRows, N64RowsEditsAndResets) {
    model_->profile_id = "n64";
    // The N64 store has its own file, so the path is changed before load() reads it.
    keybinds_ = file("input.cfg");
    load();
    EXPECT_STREQ(view(0).key_row[0], "X");
    EXPECT_STREQ(view(0).pad_row[2], "lefttrigger+");

    gamepad(1, 4, "Pad", kGuidA);
    // Player 2, input 2 (Z), kind 2 for an axis, and direction -1. SDL numbers the right trigger
    // as axis 5, so the row shows righttrigger- and the file gets axis-:5.
    launcher_binds_set_pad_button(model_.get(), 2, 2, 2, SDL_GAMEPAD_AXIS_RIGHT_TRIGGER, -1);
    EXPECT_STREQ(view(1).pad_row[2], "righttrigger-");
    EXPECT_NE(read_file(keybinds_).find("pad.Z.0=axis-:5\n"), std::string::npos);
    // Writes the second binding of A, index 1. The default button:0 stays as the primary line,
    // since a file with only a second line would not describe the input in full.
    launcher_binds_set_field(model_.get(), 2, 0, 1, N64_BIND_BUTTON, 3);
    EXPECT_NE(read_file(keybinds_).find("pad.A.0=button:0\npad.A.1=button:3\n"), std::string::npos)
        << "a Gamepad player's non-key field goes to the pad device";
    // An edit made as player 8 appears in player 1's row, because N64 bindings belong to a device
    // and not to a player.
    launcher_binds_set_button(model_.get(), 8, 0, SDL_SCANCODE_G);
    EXPECT_STREQ(view(0).key_row[0], "G") << "one keyboard device for every player";

    settings(1).source = LAUNCHER_SOURCE_KEYBOARD;  // a GUID left behind
    // The player's source picks the device to reset. Although a pad GUID is still set, the
    // keyboard goes back to X and the changed pad line stays.
    launcher_binds_reset_player(model_.get(), 2);
    EXPECT_STREQ(view(0).key_row[0], "X") << "reset on the keyboard device";
    EXPECT_NE(read_file(keybinds_).find("pad.Z.0=axis-:5\n"), std::string::npos);
    // The same call with a Gamepad source now resets the pad device and removes the axis-:5 line.
    settings(1).source = LAUNCHER_SOURCE_GAMEPAD;
    launcher_binds_reset_player(model_.get(), 2);
    EXPECT_STREQ(view(1).pad_row[2], "lefttrigger+");
    EXPECT_EQ(read_file(keybinds_).find("pad.Z.0=axis-:5\n"), std::string::npos);
}

TEST_F(ProfileRows, GameBoyHasOnePlayerWithTwoKeyRows) {
    model_->profile_id = "gbc";
    keybinds_ = file("runtime_prefs.ini");
    load();
    EXPECT_STREQ(view(0).alt_key_row[0], "W");
    // Game Boy has a single player, so an edit for player 2 is dropped before any file is created.
    launcher_binds_set_button(model_.get(), 2, 0, SDL_SCANCODE_G);
    EXPECT_FALSE(exists(keybinds_));
    // The fourth argument picks the key row: slot 1 is the alternative row, whose default for
    // input 0 is W.
    launcher_binds_set_button_slot(model_.get(), 1, 0, 1, SDL_SCANCODE_G);
    EXPECT_STREQ(view(0).alt_key_row[0], "G");
    launcher_binds_reset_player(model_.get(), 1);
    EXPECT_STREQ(view(0).alt_key_row[0], "W");
}

TEST_F(ProfileRows, GenesisEditsPlayersOneAndTwo) {
    model_->profile_id = "genesis";
    keybinds_ = file("settings.ini");
    load();
    // Player 3 still gets rows to display, with unbound keys and the default pad buttons.
    EXPECT_STREQ(view(2).key_row[0], "(unbound)");
    EXPECT_STREQ(view(2).pad_row[0], "dpup");
    // Neither a key nor a pad edit is accepted for player 3, so the settings file is still not
    // created.
    launcher_binds_set_button(model_.get(), 3, 0, SDL_SCANCODE_G);
    launcher_binds_set_pad_button(model_.get(), 3, 0, 1, 0, 0);
    EXPECT_FALSE(exists(keybinds_));
    // Direction -1 on the left stick's vertical axis gives lefty-, saved under player 2's own
    // section.
    launcher_binds_set_pad_button(model_.get(), 2, 0, 2, SDL_GAMEPAD_AXIS_LEFTY, -1);
    EXPECT_STREQ(view(1).pad_row[0], "lefty-");
    EXPECT_NE(read_file(keybinds_).find("[input.p2]\n"), std::string::npos);
}

TEST_F(ProfileRows, NesCameraAndZapperFollowWhereTheBindingsLive) {
    model_->profile_id = "nes";
    // Only mouse and look_up are given. The crosshair comes up as 1 by default, and the missing
    // camera keys are filled in, the last one as Keypad 0.
    write_file(keybinds_, "[zapper]\nmouse = false\n[camera]\nlook_up = Q\n");
    load();
    EXPECT_EQ(model_->zapper_mouse, 0);
    EXPECT_EQ(model_->zapper_crosshair, 1);
    EXPECT_STREQ(model_->camera_text[0], "Q");
    EXPECT_STREQ(model_->camera_text[11], "Keypad 0");
    // Player 3 is within the four players of the file and shows the new key; player 6 is not, and
    // its row stays unbound.
    launcher_binds_set_button(model_.get(), 3, 0, SDL_SCANCODE_G);
    launcher_binds_set_button(model_.get(), 6, 0, SDL_SCANCODE_G);
    EXPECT_STREQ(view(2).key_row[0], "G");
    EXPECT_STREQ(view(5).key_row[0], "(unbound)") << "the file keeps four players";
    // Scancode 0 unbinds the camera key. Index 12, tried next, is past the twelve keys, and the
    // reset then brings look_up back to Keypad 8.
    launcher_binds_set_camera(model_.get(), 0, 0);
    EXPECT_STREQ(model_->camera_text[0], "(unbound)");
    launcher_binds_set_camera(model_.get(), 12, SDL_SCANCODE_G);
    launcher_binds_reset_camera(model_.get());
    EXPECT_STREQ(model_->camera_text[0], "Keypad 8");

    // With settings_binds set, the zapper flags come from the launcher settings and not from
    // keybinds.ini: a stored 0 shows as on and -1 as off, the opposite of what the file gave
    // above.
    model_->settings_binds = 1;
    model_->settings.ZapperMouse = 0;
    model_->settings.ZapperCrosshair = -1;
    load();
    EXPECT_EQ(model_->zapper_mouse, 1);
    EXPECT_EQ(model_->zapper_crosshair, 0);
    // Taken after load(), so the comparison covers only the camera edit, which must leave the file
    // alone while the bindings live in the settings.
    const std::string before = read_file(keybinds_);
    launcher_binds_set_camera(model_.get(), 0, SDL_SCANCODE_G);
    EXPECT_EQ(read_file(keybinds_), before);
}

TEST_F(ProfileRows, FamilyProfilesUseTheGenericKeybindsOrder) {
    model_->profile_id = "gba";
    load();
    launcher_binds_set_button(model_.get(), 1, 6, SDL_SCANCODE_G);  // "l" is input 6 on the gba
    EXPECT_STREQ(view(0).key_row[6], "G");
    // Neither this edit of input 10 nor the one for player 3 may disturb the G on input 6. The
    // refresh builds the rows again, so the checks do not rest on text left from the first edit.
    launcher_binds_set_button(model_.get(), 1, 10, SDL_SCANCODE_H);
    launcher_binds_set_button(model_.get(), 3, 0, SDL_SCANCODE_H);
    launcher_binds_refresh(model_.get());
    EXPECT_STREQ(view(0).key_row[6], "G");
    EXPECT_STREQ(view(2).key_row[0], "") << "players beyond 2 have no rows";
}

}  // namespace

namespace {

using input_test::read_file;
using input_test::write_file;

using BindingFileFailures = launcher_binds_test::LauncherBindsTest;

// A file that cannot be written leaves the change in memory (and says why);
// one that exists but cannot be read is never replaced (its other lines and
// the runtime's own options would be lost).
TEST_F(BindingFileFailures, UnwritableFilesKeepTheChangeInMemoryUnreadableOnesAreNotReplaced) {
    // Root can read a file whatever its mode, so the second half proves something only when it can
    // run as an ordinary user.
    SKIP_WITHOUT_AN_UNPRIVILEGED_USER();
    // The parent folders do not exist, so every save to this path fails. Each store must still
    // answer with the value just set, from memory.
    const std::string missing = folder() + "no/such/folder/file.ini";
    dui_gb_binds_init(missing.c_str());
    dui_gb_binds_set_slot(missing.c_str(), 0, 0, 20);
    EXPECT_EQ(dui_gb_binds_get_slot(missing.c_str(), 0, 0), 20);
    dui_n64_binds_init(missing.c_str());
    dui_n64_binds_set(missing.c_str(), 0, 0, 0, 1, 9);
    // Starts at 0, so the 9 checked below can only come from the getter.
    int32_t kind = 0, code = 0;
    dui_n64_binds_get(missing.c_str(), 0, 0, 0, &kind, &code);
    EXPECT_EQ(code, 9);
    dui_genesis_binds_init(missing.c_str());
    dui_genesis_binds_set_key(missing.c_str(), 0, 0, 9);
    EXPECT_EQ(dui_genesis_binds_get_key(missing.c_str(), 0, 0), 9);
    dui_nes_binds_init(missing.c_str());
    dui_nes_binds_set(missing.c_str(), 0, 0, 9);
    EXPECT_EQ(dui_nes_binds_get(missing.c_str(), 0, 0), 9);
    // A failed save must not create the missing folders either.
    EXPECT_FALSE(input_test::exists(folder() + "no"));

    const std::string nes = file("keybinds.ini"), gb = file("runtime_prefs.ini"), gen = file("settings.ini");
    // Contains a line that is no binding, volume=3, which would be lost if a store replaced the
    // file with its own text.
    const std::string mine = "[player1]\nup = W\nvolume=3\n";
    for (const std::string& path : {nes, gb, gen}) {
        write_file(path, mine);
        // Mode 0 makes the file present but unreadable, a different case from a missing file,
        // which init may create.
        chmod(path.c_str(), 0);
    }
    // Both init and the setters run without privileges, since either one could be the call that
    // writes over the file.
    ASSERT_TRUE(input_test::run_unprivileged(dir_.path(), [&] {
        dui_nes_binds_init(nes.c_str());
        dui_gb_binds_init(gb.c_str());
        dui_gb_binds_set_slot(gb.c_str(), 0, 0, 20);
        dui_genesis_binds_init(gen.c_str());
        dui_genesis_binds_set_key(gen.c_str(), 0, 0, 9);
    }));
    for (const std::string& path : {nes, gb, gen}) {
        // Reading has to be allowed again before the test can compare the contents, which must be
        // unchanged byte for byte.
        chmod(path.c_str(), 0644);
        EXPECT_EQ(read_file(path), mine) << path;
    }
}

}  // namespace
