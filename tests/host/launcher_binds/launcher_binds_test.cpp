/*
 * Edits bindings through the launcher model and checks where a change shows: the row texts in the
 * model, the key binding file and the gamepad file. The `launcher_binds_` calls that take a player
 * count from 1, while `view`, `settings`, `gamepad` and `launcher_model_set_source` count from 0,
 * so an edit for player 2 appears in `view(1)`. Stored pad names and deadzones belong to a GUID,
 * so players with the same GUID share them. `load` also fills in pad names, so its place relative
 * to `gamepad` matters.
 */
#include "host/launcher_binds/launcher_binds.h"

#include <SDL3/SDL.h>
#include <dirent.h>
#include <gtest/gtest.h>

#include <string>

#include "host/input/launcher_keybinds.h"
#include "host/input/pad_binds.h"
#include "host/launcher_binds/launcher_binds_test_support.h"

namespace {

using input_test::exists;
using input_test::read_file;
using input_test::write_file;
using launcher_binds_test::LauncherBindsTest;

using launcher_binds_test::kGuidA;
using launcher_binds_test::kGuidB;
constexpr int kCross = 6;

using LauncherRows = LauncherBindsTest;

TEST_F(LauncherRows, FiveKeyboardPlayersThenUnboundRowsAndPadLabels) {
    load();
    for (int p = 0; p < kLauncherPlayers; ++p) {
        for (int i = 0; i < kLauncherRowInputs; ++i) {
            if (p >= 5) {
                EXPECT_STREQ(view(p).key_row[i], "(unbound)") << "player " << p + 1 << " input " << i;
            }
            EXPECT_STREQ(view(p).alt_key_row[i], "(unbound)");
        }
    }
    EXPECT_STRNE(view(0).key_row[0], "(unbound)");
    EXPECT_STREQ(view(0).pad_row[kCross], "a");
    EXPECT_STREQ(view(7).pad_row[kCross], "a");
}

TEST_F(LauncherRows, KeySlotEditsReachTheFileAndBothRows) {
    load();
    launcher_binds_set_button(model_.get(), 2, 0, SDL_SCANCODE_W);
    // Slot 1 fills the alternative row, and 513 shows that a slot can hold a mouse button as well
    // as a scancode.
    launcher_binds_set_button_slot(model_.get(), 2, 0, 1, 513);
    EXPECT_STREQ(view(1).key_row[0], "W");
    EXPECT_STREQ(view(1).alt_key_row[0], "Mouse1");
    EXPECT_EQ(dui_psx_binds_get_slot(keybinds_.c_str(), 1, 0, 0), SDL_SCANCODE_W);
    EXPECT_NE(read_file(keybinds_).find("Mouse1"), std::string::npos);
}

TEST_F(LauncherRows, OutOfRangeArgumentsAndOtherProfilesChangeNothing) {
    load();
    const std::string keys = read_file(keybinds_);
    const std::string pads = read_file(pads_file_);
    gamepad(0, 3, "Pad", kGuidA);
    // Taken after the pad is attached, so the byte comparison at the end covers only what the
    // refused calls might change.
    const LauncherModel before = *model_;
    struct Case {
        int player, input, slot;
    } cases[] = {{0, 0, 0}, {9, 0, 0}, {1, -1, 0}, {1, 24, 0}, {1, 0, 2}, {1, 0, -1}};
    for (const Case& c : cases) {
        launcher_binds_set_button_slot(model_.get(), c.player, c.input, c.slot, SDL_SCANCODE_Q);
        // The pad call has no slot argument. For the two cases where only the slot is bad, 99 is
        // added to the input so that this call is out of range too.
        launcher_binds_set_pad_button(model_.get(), c.player, c.input + (c.slot == 0 ? 0 : 99), 1, 0, 0);
    }
    launcher_binds_reset_player(model_.get(), 0);
    launcher_binds_reset_player(model_.get(), 9);
    launcher_binds_save_psx_gamepad(model_.get(), 9);
    launcher_binds_delete_psx_gamepad(model_.get(), 0);
    // The player is in range here; it is the empty name that goes with no change.
    launcher_binds_rename_psx_gamepad(model_.get(), 1, "");
    EXPECT_EQ(read_file(keybinds_), keys);
    EXPECT_EQ(read_file(pads_file_), pads);
    EXPECT_EQ(std::memcmp(&before, model_.get(), sizeof before), 0);
    EXPECT_EQ(launcher_binds_psx_name_is_custom(""), 0);
    EXPECT_EQ(launcher_binds_psx_name_is_custom(nullptr), 0);
}

TEST_F(LauncherRows, ResetWithAPadGuidResetsThePadMappingWhateverTheSource) {
    load();
    gamepad(0, 0, "Pad", kGuidA);
    launcher_binds_set_pad_button(model_.get(), 1, kCross, 1, SDL_GAMEPAD_BUTTON_EAST, 0);
    EXPECT_STREQ(view(0).pad_row[kCross], "b");
    launcher_binds_set_button(model_.get(), 1, kCross, SDL_SCANCODE_Q);
    settings(0).source = LAUNCHER_SOURCE_KEYBOARD;  // the GUID stays behind

    // The reset goes by the pad GUID and not by the source, so a keyboard player with a leftover
    // GUID gets the pad mapping reset.
    launcher_binds_reset_player(model_.get(), 1);
    EXPECT_STREQ(view(0).pad_row[kCross], "a") << "the gamepad mapping is back to its default";
    EXPECT_STREQ(view(0).key_row[kCross], "Q") << "the keys are not reset";

    // Passing no GUID clears the old one, so the same reset call now reaches the keys.
    launcher_model_set_source(model_.get(), 0, LAUNCHER_SOURCE_KEYBOARD, 0, nullptr, nullptr);
    launcher_binds_reset_player(model_.get(), 1);
    EXPECT_STRNE(view(0).key_row[kCross], "Q") << "without a GUID the keys are reset";
}

TEST_F(LauncherRows, DeletingAPadSwitchesEveryPlayerOnItToTheKeyboard) {
    load();
    gamepad(0, 0, "Pad A", kGuidA);
    gamepad(1, 1, "Pad B", kGuidB);
    gamepad(2, 2, "Pad A too", kGuidA);
    // Stores the pad first, so that there is a known entry for the delete to remove.
    launcher_binds_save_psx_gamepad(model_.get(), 1);
    ASSERT_EQ(launcher_binds_psx_known_count(), 1);

    launcher_binds_delete_psx_gamepad(model_.get(), 1);
    EXPECT_EQ(launcher_binds_psx_known_count(), 0);
    for (int p : {0, 2}) {
        EXPECT_EQ(settings(p).source, LAUNCHER_SOURCE_KEYBOARD) << p;
        EXPECT_STREQ(settings(p).pad_guid, "") << p;
        EXPECT_EQ(settings(p).pad_slot, 0) << p;
        EXPECT_STREQ(view(p).pad_name, "") << p;
    }
    EXPECT_EQ(settings(1).source, LAUNCHER_SOURCE_GAMEPAD);
    EXPECT_STREQ(settings(1).pad_guid, kGuidB);
    // Device 1 is stored as slot 2: slots count from 1, which leaves 0 for a player without a pad.
    EXPECT_EQ(settings(1).pad_slot, 2);
}

TEST_F(LauncherRows, DefaultPadNames) {
    struct Case {
        const char* guid;
        const char* name;
    } cases[] = {{"", "Controller"},
                 {"abc", "Controller abc"},
                 {"1234567", "Controller 1234567"},
                 {"12345678", "Controller \u202612345678"},
                 {kGuidA, "Controller \u202601000000"}};
    for (const Case& c : cases) {
        char name[64];
        psx::launcher_binds::default_pad_name(c.guid, name, sizeof name);
        EXPECT_STREQ(name, c.name) << c.guid;
    }
}

TEST_F(LauncherRows, SavingAPadNamedGamepadStoresTheDefaultNameAndDeadzone) {
    load();
    // "Gamepad" counts as a generic name, so saving replaces it with the default built from the
    // GUID.
    gamepad(0, 0, "Gamepad", kGuidA);
    settings(0).deadzone = 140;
    launcher_binds_save_psx_gamepad(model_.get(), 1);
    EXPECT_STREQ(view(0).pad_name, "Controller \u202601000000");
    const std::string text = read_file(pads_file_);
    EXPECT_NE(text.find(std::string(kGuidA) + " = Controller \u202601000000\n"), std::string::npos) << text;
    EXPECT_NE(text.find("deadzone  = 100\n"), std::string::npos) << "the deadzone is kept within 0..100";
}

TEST_F(LauncherRows, RenameMarksTheNameCustomAndApplyTakesTheStoredProfile) {
    load();
    gamepad(0, 0, "Pad", kGuidA);
    settings(0).deadzone = 25;
    launcher_binds_save_psx_gamepad(model_.get(), 1);
    launcher_binds_rename_psx_gamepad(model_.get(), 1, "Living room");
    EXPECT_STREQ(view(0).pad_name, "Living room");
    EXPECT_EQ(launcher_binds_psx_name_is_custom(kGuidA), 1);

    gamepad(1, 1, "Gamepad", kGuidA);
    // Differs from the stored 25, so the check below shows that the value came from the profile.
    settings(1).deadzone = 5;
    launcher_binds_apply_psx_pad_profile(model_.get(), 1);
    EXPECT_STREQ(view(1).pad_name, "Living room");
    EXPECT_EQ(settings(1).deadzone, 25);

    char guid[40], name[64];
    ASSERT_EQ(launcher_binds_psx_known_at(0, guid, sizeof guid, name, sizeof name), 1);
    EXPECT_STREQ(guid, kGuidA);
    EXPECT_STREQ(name, "Living room");
    // Two players use this GUID, yet it is stored once, so index 1 is already past the end.
    EXPECT_EQ(launcher_binds_psx_known_at(1, guid, sizeof guid, name, sizeof name), 0);
}

TEST_F(LauncherRows, HydrateFillsMissingNamesFromInputIniOrTheDefault) {
    write_file(pads_file_, "[gamepads]\n" + std::string(kGuidA) + " = Arcade stick\n");
    gamepad(0, 0, "Gamepad", kGuidA);
    gamepad(1, 1, "", kGuidB);
    // Shares its GUID with the player above, but a name that is already set is not replaced.
    gamepad(2, 2, "Kept", kGuidB);
    launcher_model_set_source(model_.get(), 3, LAUNCHER_SOURCE_KEYBOARD, 0, nullptr, nullptr);
    // Must come after the file is written and the pads are set, as the names are filled in during
    // this call.
    load();  // hydrates
    EXPECT_STREQ(view(0).pad_name, "Arcade stick");
    EXPECT_STREQ(view(1).pad_name, "Controller \u202610010000");
    EXPECT_STREQ(view(2).pad_name, "Kept");
    EXPECT_STREQ(view(3).pad_name, "") << "a keyboard player has no pad name to fill";
}

TEST_F(LauncherRows, KeyboardProfilesLoadOnlyForThePlayStationProfile) {
    const std::string other = file("other.ini");
    write_file(other, "[player1]\ncross = K\n");
    model_->profile_id = "n64";
    EXPECT_EQ(launcher_binds_load_psx_keyboard(model_.get(), 1, other.c_str()), 0);
    DIR* dir = opendir(folder().c_str());
    // Names starting with a dot are skipped, which leaves out "." and "..", so the one entry
    // expected is other.ini.
    int entries = 0;
    while (const dirent* e = readdir(dir)) entries += e->d_name[0] != '.';
    closedir(dir);
    EXPECT_EQ(entries, 1) << "no binding file was created";

    model_->profile_id = "psx";
    load();
    EXPECT_EQ(launcher_binds_load_psx_keyboard(model_.get(), 9, other.c_str()), 0);
    // The file's section is `[player1]`, but its keys go to the player named in the call, here
    // player 2.
    EXPECT_NE(launcher_binds_load_psx_keyboard(model_.get(), 2, other.c_str()), 0);
    EXPECT_STREQ(view(1).key_row[kCross], "K");
}

}  // namespace
