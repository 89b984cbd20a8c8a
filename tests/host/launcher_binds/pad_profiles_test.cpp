/*
 * Tests saved pad profiles, which tie a name and settings to a pad's GUID: SNES profiles as
 * [Controller.<guid>] sections of config.ini, N64 ones in input.ini. The launcher calls take
 * player numbers from 1, while the model helpers settings() and view() count from 0. Saving goes
 * from model to file, and applying or hydrating goes from file to model, so tests often edit one
 * side and then check the other. The profile id decides whether a call acts at all.
 */
#include "host/launcher_binds/pad_profiles.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "host/launcher_binds/family_pad_stores.h"
#include "host/launcher_binds/launcher_binds_test_support.h"
#include "host/launcher_binds/snes_gamepad.h"

namespace {

using input_test::read_file;
using input_test::write_file;
using launcher_binds_test::kGuidA;
using launcher_binds_test::kGuidB;
using launcher_binds_test::LauncherBindsTest;
using launcher_binds_test::pad;

class SnesProfiles : public LauncherBindsTest {
  protected:
    void SetUp() override {
        LauncherBindsTest::SetUp();
        // The shared fixture builds a PlayStation model, so the id is switched before load(),
        // which then reads the files for SNES.
        model_->profile_id = "snes";
        load();
    }
    // Returns everything from the header to the end of the file, so an exact comparison also
    // proves that nothing follows the section.
    std::string section(const char* guid) {
        const std::string text = read_file(config_);
        const size_t at = text.find(std::string("[Controller.") + guid + "]\n");
        return at == std::string::npos ? "" : text.substr(at);
    }
    void hydrate(const std::vector<LauncherConnectedPad>& pads) {
        launcher_binds_hydrate_snes_pad_names(model_.get(), pads.data(), static_cast<int>(pads.size()));
    }
};

TEST_F(SnesProfiles, SaveRenameDeleteAndApply) {
    gamepad(0, 3, "Pad", kGuidA);
    // Above the limit on purpose: the saved section below shows 100.
    settings(0).deadzone = 130;
    EXPECT_EQ(launcher_binds_snes_profile_exists(model_.get(), 1), 0);
    launcher_binds_save_snes_gamepad(model_.get(), 1);
    EXPECT_EQ(section(kGuidA),
              std::string("[Controller.") + kGuidA +
                  "]\nControls = DpadUp, DpadDown, DpadLeft, DpadRight, Back, Start, B, A, Y, X, "
                  "Lb, Rb\nDeadzone = 100\nName = Pad\n");
    launcher_binds_rename_snes_gamepad(model_.get(), 1, "Couch");
    EXPECT_STREQ(view(0).pad_name, "Couch");
    EXPECT_NE(section(kGuidA).find("Name = Couch\nNameCustom = 1\n"), std::string::npos);
    EXPECT_EQ(launcher_binds_snes_profile_exists(model_.get(), 1), 1);

    // Delete keeps the header and blanks the values, after which the profile no longer counts as
    // existing. The player's name in the model stays.
    launcher_binds_delete_snes_gamepad(model_.get(), 1);
    EXPECT_EQ(section(kGuidA), std::string("[Controller.") + kGuidA +
                                   "]\nControls = \nDeadzone = \nName = \nNameCustom = 0\n");
    EXPECT_EQ(launcher_binds_snes_profile_exists(model_.get(), 1), 0);
    EXPECT_STREQ(view(0).pad_name, "Couch") << "delete leaves the model";

    // The blanked profile has an empty Controls list, so the button order has to come from this
    // [GamepadMap] section, whose first entry is A.
    write_file(config_, read_file(config_) + "[GamepadMap]\nControls = A, B\n");
    // A value other than 10, so the check below can see that applying an empty Deadzone sets 10
    // and does not keep the player's own number.
    settings(0).deadzone = 40;
    launcher_binds_apply_snes_pad_profile(model_.get(), 1);
    EXPECT_EQ(settings(0).deadzone, 10);
    EXPECT_STREQ(view(0).pad_name, "Couch");
    SnesGamepadOrder order;
    snes_gamepad_read_config_order(0, order);
    EXPECT_STREQ(order[0], "A") << "an empty profile list leaves the order";
}

TEST_F(SnesProfiles, ApplyTakesTheListTheDeadzoneWithinRangeAndTheName) {
    struct Case {
        const char* deadzone;
        int32_t expected;
    } cases[] = {{"250", 100}, {"abc", 0}, {"-5", 0}, {"35", 35}};
    gamepad(1, 3, "Pad", kGuidB);
    // The header and keys are in lower case, with indentation and a trailing tab, and must still
    // match. Deadzones are held within 0 to 100: 250 becomes 100, -5 becomes 0, and text that is
    // no number reads as 0.
    for (const Case& c : cases) {
        write_file(config_, std::string("[controller.") + kGuidB +
                                "]\n  controls = X, Y\t\ndeadzone = " + c.deadzone + "\nName = Arcade\n");
        launcher_binds_apply_snes_pad_profile(model_.get(), 2);
        EXPECT_EQ(settings(1).deadzone, c.expected) << c.deadzone;
    }
    EXPECT_STREQ(view(1).pad_name, "Arcade");
    SnesGamepadOrder order;
    snes_gamepad_read_config_order(1, order);
    EXPECT_STREQ(order[0], "X");
    EXPECT_STREQ(order[1], "Y");
    // Applying a profile also refreshes the displayed rows, so they agree with the order just read
    // from the file.
    EXPECT_STREQ(view(1).pad_row[0], "X") << "the rows are rebuilt";
}

TEST_F(SnesProfiles, HydrateGivesEachPlayerItsOwnPad) {
    unbound_gamepad(0);
    unbound_gamepad(1);
    hydrate({pad(4, "One", kGuidA), pad(5, "Two", kGuidB)});
    EXPECT_STREQ(settings(0).pad_guid, kGuidA);
    EXPECT_STREQ(settings(1).pad_guid, kGuidB);
    EXPECT_EQ(view(1).pad_device_id, 5);

    // Runs with one pad and then with two pads of the same GUID. In both cases the second player
    // stays without a GUID, because SNES pads are told apart by GUID alone here; the PlayStation
    // sync would give the twin to the second player.
    for (const auto& pads :
         {std::vector<LauncherConnectedPad>{pad(4, "One", kGuidA)},
          std::vector<LauncherConnectedPad>{pad(4, "One", kGuidA), pad(5, "Twin", kGuidA)}}) {
        unbound_gamepad(0);
        unbound_gamepad(1);
        hydrate(pads);
        EXPECT_STREQ(settings(0).pad_guid, kGuidA);
        EXPECT_STREQ(settings(1).pad_guid, "") << pads.size() << " pads";
    }
}

TEST_F(SnesProfiles, HydrateNamesFromTheProfileElseTheLivePad) {
    write_file(config_, std::string("[Controller.") + kGuidA + "]\nName = Profile name\n");
    gamepad(0, 1, "Old", kGuidA);
    gamepad(1, 2, "Old", kGuidB);
    // Pad A is not connected but has a profile, so its name comes from there. Pad B has no profile
    // and takes the live name, and its device id moves from 2 to 7 by the GUID match.
    hydrate({pad(7, "Live B", kGuidB)});
    EXPECT_STREQ(view(0).pad_name, "Profile name");
    EXPECT_STREQ(view(1).pad_name, "Live B");
    EXPECT_EQ(view(1).pad_device_id, 7);
}

TEST_F(SnesProfiles, OtherProfilesAndPlayersWithoutAPadAreLeftAlone) {
    gamepad(0, 1, "Pad", kGuidA);
    launcher_binds_save_snes_gamepad(model_.get(), 2);  // no GUID
    launcher_binds_save_snes_gamepad(model_.get(), 3);
    // Player 1 does have a pad, so from here on only the profile id stops the SNES calls from
    // writing config.ini.
    model_->profile_id = "n64";
    launcher_binds_save_snes_gamepad(model_.get(), 1);
    launcher_binds_rename_snes_gamepad(model_.get(), 1, "X");
    EXPECT_FALSE(input_test::exists(config_));
    // Filled beforehand to show that a lookup with an empty GUID returns 0 and also clears the
    // caller's buffer.
    char value[8] = "junk";
    EXPECT_EQ(snes_profile_get("", "Name", value, sizeof value), 0);
    EXPECT_STREQ(value, "");
}

class N64Profiles : public LauncherBindsTest {
  protected:
    void SetUp() override {
        LauncherBindsTest::SetUp();
        model_->profile_id = "n64";
        // N64 key bindings live in input.cfg, while its pad profiles go to input.ini. Both paths
        // are set before load(), which passes the binding path on.
        keybinds_ = file("input.cfg");
        pads_file_ = file("input.ini");
        load();
    }
};

TEST_F(N64Profiles, SaveUsesTheDefaultNameAndDeleteFreesEveryPlayerOnThePad) {
    gamepad(0, 0, "Gamepad", kGuidA);
    gamepad(1, 1, "Other", kGuidB);
    // Shares pad A with the first player, which the delete below depends on.
    gamepad(2, 2, "Same", kGuidA);
    settings(0).deadzone = 30;
    // "Gamepad" is only a placeholder, so the save stores a default name ending in the last eight
    // GUID digits, 01000000, and shows it in the model too.
    launcher_binds_save_n64_gamepad(model_.get(), 1);
    EXPECT_STREQ(view(0).pad_name, "Controller \u202601000000");
    EXPECT_NE(read_file(pads_file_).find(std::string(kGuidA) + " = Controller \u202601000000\n"),
              std::string::npos);
    EXPECT_EQ(dui_n64_pad_binds_deadzone(pads_file_.c_str(), kGuidA), 30);
    launcher_binds_rename_n64_gamepad(model_.get(), 1, "Mine");
    EXPECT_EQ(dui_n64_pad_binds_name_is_custom(pads_file_.c_str(), kGuidA), 1);

    // Deleting goes by GUID and not by player: both players on pad A return to the keyboard and
    // the third player's GUID is cleared, while the player on pad B is untouched.
    launcher_binds_delete_n64_gamepad(model_.get(), 1);
    EXPECT_EQ(dui_n64_pad_binds_known_count(pads_file_.c_str()), 0);
    EXPECT_EQ(settings(0).source, LAUNCHER_SOURCE_KEYBOARD);
    EXPECT_EQ(settings(2).source, LAUNCHER_SOURCE_KEYBOARD);
    EXPECT_STREQ(settings(2).pad_guid, "");
    EXPECT_STREQ(settings(1).pad_guid, kGuidB);
}

}  // namespace
