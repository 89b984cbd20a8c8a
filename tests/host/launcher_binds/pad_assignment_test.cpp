/*
 * Tests how Gamepad players of the PlayStation launcher get their pads, first in the per-frame
 * sync and then in the final step before a launch. A player's pad is held as a GUID, which may
 * match several pads or a disconnected one, and a slot, which is the live instance id plus 1, or 0
 * for no live pad. Sync claims pads and follows their names for the players on show, while the
 * launch step also covers hidden players and saves the pad profiles. Both work on the shared model
 * and input.ini, so each test loads first and then passes in its list of connected pads.
 */
#include "host/launcher_binds/pad_assignment.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "host/input/pad_binds.h"
#include "host/launcher_binds/launcher_binds_test_support.h"

namespace {

using input_test::read_file;
using input_test::write_file;
using launcher_binds_test::g_writes;
using launcher_binds_test::LauncherBindsTest;
using launcher_binds_test::pad;

using launcher_binds_test::kGuidA;
using launcher_binds_test::kGuidB;

class PadSync : public LauncherBindsTest {
  protected:
    void sync(const std::vector<LauncherConnectedPad>& pads) {
        launcher_binds_sync_psx_pad_sources(model_.get(), pads.data(), static_cast<int>(pads.size()));
    }
    void prepare(const std::vector<LauncherConnectedPad>& pads) {
        launcher_binds_prepare_psx_launch(model_.get(), pads.data(), static_cast<int>(pads.size()));
    }
    // Cuts one pad's section out of input.ini, from its header to the blank line that ends it. The
    // + 1 keeps the newline of the last entry, so the result can be compared as whole lines.
    std::string section(const char* guid) {
        const std::string text = read_file(pads_file_);
        const size_t at = text.find(std::string("[mapping.") + guid + "]\n");
        if (at == std::string::npos) return "";
        return text.substr(at, text.find("\n\n", at) - at + 1);
    }
};

// Pad id 4 gives slot 5 to the first player. The second gets the same GUID but slot 0 and device
// 0, so one pad never drives two players.
TEST_F(PadSync, OnePadForTwoPlayersGoesToTheFirstAndTheSecondWaitsWithItsGuid) {
    load();
    unbound_gamepad(0);
    unbound_gamepad(1);
    sync({pad(4, "Arcade", kGuidA)});
    EXPECT_STREQ(settings(0).pad_guid, kGuidA);
    EXPECT_EQ(settings(0).pad_slot, 5);
    EXPECT_EQ(view(0).pad_device_id, 4);
    EXPECT_STREQ(settings(1).pad_guid, kGuidA);
    EXPECT_EQ(settings(1).pad_slot, 0);
    EXPECT_EQ(view(1).pad_device_id, 0);
}

TEST_F(PadSync, TwoPadsWithOneGuidStayWithTheirPlayersAcrossFramesAndHotPlug) {
    load();
    unbound_gamepad(0);
    unbound_gamepad(1);
    // The GUIDs are equal, so only the instance ids 7 and 9, kept as slots 8 and 10, tell the two
    // pads apart.
    const auto first = pad(7, "Twin", kGuidA), second = pad(9, "Twin", kGuidA);
    sync({first, second});
    EXPECT_EQ(settings(0).pad_slot, 8);
    EXPECT_EQ(settings(1).pad_slot, 10);
    // Reversing the list would swap the players if pads were handed out by list position or by
    // first matching GUID.
    sync({second, first});
    EXPECT_EQ(settings(0).pad_slot, 8) << "each player keeps its own pad by its slot";
    EXPECT_EQ(settings(1).pad_slot, 10);

    // The pad left over matches the first player's GUID, but the second player holds it by slot
    // 10, so the first one gets nothing. It keeps its GUID and name, which lets the returning pad
    // be claimed again.
    sync({second});
    EXPECT_EQ(settings(0).pad_slot, 0) << "unplugged: the next frame has no live device";
    EXPECT_EQ(view(0).pad_device_id, 0);
    EXPECT_STREQ(settings(0).pad_guid, kGuidA);
    EXPECT_STREQ(view(0).pad_name, "Twin");
    EXPECT_EQ(settings(1).pad_slot, 10);

    sync({second, first});
    EXPECT_EQ(settings(0).pad_slot, 8) << "plugged back";
    EXPECT_EQ(view(0).pad_device_id, 7);
    EXPECT_EQ(settings(1).pad_slot, 10);
}

TEST_F(PadSync, WithNothingConnectedPlayersTakeDistinctKnownPadsInFileOrder) {
    write_file(pads_file_,
               "[gamepads]\n" + std::string(kGuidB) + " = Listed first\n" + kGuidA + " = Arcade\n");
    load();
    unbound_gamepad(0);
    unbound_gamepad(1);
    // With no live pads, the [gamepads] list supplies the GUIDs, top line first. Slots stay 0,
    // since a remembered pad has no device.
    sync({});
    EXPECT_STREQ(settings(0).pad_guid, kGuidB);
    EXPECT_STREQ(settings(1).pad_guid, kGuidA);
    EXPECT_STREQ(view(1).pad_name, "Arcade");
    EXPECT_EQ(settings(0).pad_slot, 0);
    EXPECT_EQ(settings(1).pad_slot, 0);

    // A new model is needed, because the players of the first one already hold GUIDs and would not
    // claim again.
    new_model();
    unbound_gamepad(0);
    unbound_gamepad(1);
    write_file(pads_file_, "[gamepads]\n" + std::string(kGuidA) + " = Arcade\n");
    load();
    sync({});
    EXPECT_STREQ(settings(0).pad_guid, kGuidA);
    EXPECT_STREQ(settings(1).pad_guid, "") << "a known pad is never taken twice";
}

TEST_F(PadSync, CustomNamesSurviveAndOtherNamesFollowSdlWithOneWritePerChange) {
    load();
    gamepad(0, 1, "Old name", kGuidA);
    gamepad(1, 2, "Mine", kGuidB);
    // The text stays "Mine", but the rename marks it as custom. That mark is what keeps the name
    // when SDL reports another one below.
    dui_psx_pad_binds_rename(pads_file_.c_str(), kGuidB, "Mine");
    // Clears the writes made while setting up, so the next count belongs to the sync alone.
    g_writes = 0;

    sync({pad(1, "Sdl name A", kGuidA), pad(2, "Sdl name B", kGuidB)});
    EXPECT_STREQ(view(0).pad_name, "Sdl name A");
    EXPECT_STREQ(view(1).pad_name, "Mine");
    EXPECT_EQ(g_writes, 1) << "the new name of pad A is remembered";
    EXPECT_NE(read_file(pads_file_).find(std::string(kGuidA) + " = Sdl name A\n"), std::string::npos);

    g_writes = 0;
    // Sync runs each frame, so an unchanged pad list must not rewrite the file.
    for (int frame = 0; frame < 100; ++frame)
        sync({pad(1, "Sdl name A", kGuidA), pad(2, "Sdl name B", kGuidB)});
    EXPECT_EQ(g_writes, 0);
    sync({pad(1, "Gamepad", kGuidA), pad(2, "Sdl name B", kGuidB)});
    EXPECT_EQ(g_writes, 0) << "SDL's placeholder name is no new name";
    EXPECT_STREQ(view(0).pad_name, "Sdl name A");
    // A real new name is saved once, in contrast to the placeholder above.
    sync({pad(1, "Renamed by SDL", kGuidA), pad(2, "Sdl name B", kGuidB)});
    EXPECT_EQ(g_writes, 1);
}

TEST_F(PadSync, LostPadTakesTheStoredNameOrTheDefault) {
    write_file(pads_file_, "[gamepads]\n" + std::string(kGuidA) + " = Stored\n");
    load();
    gamepad(0, 1, "Live", kGuidA);
    gamepad(1, 2, "Gamepad", kGuidB);
    // No pad is connected. "Live" gives way to the name stored for its GUID, and the placeholder
    // "Gamepad", with nothing stored, becomes a default name built from the last eight GUID
    // digits, 10010000. Looking up names writes nothing.
    sync({});
    EXPECT_STREQ(view(0).pad_name, "Stored");
    EXPECT_STREQ(view(1).pad_name, "Controller \u202610010000");
    EXPECT_EQ(settings(0).pad_slot, 0);
    EXPECT_EQ(settings(1).pad_slot, 0);
    EXPECT_EQ(g_writes, 0);
}

TEST_F(PadSync, HiddenPlayersWaitForTheLaunchWhichSavesEveryPadProfile) {
    load();
    model_->player_count = 4;  // multitap off: two tabs
    // Index 3 is the fourth player, who has no tab while multitap is off although the model counts
    // four players.
    unbound_gamepad(3);
    settings(3).deadzone = 35;
    const std::vector<LauncherConnectedPad> pads = {pad(6, "Arcade", kGuidA)};
    sync(pads);
    EXPECT_STREQ(settings(3).pad_guid, "");
    EXPECT_EQ(g_writes, 0);

    // The launch step does claim for the hidden player: pad id 6 becomes slot 7. It also saves the
    // player's deadzone of 35 with the default mapping under the pad's GUID.
    prepare(pads);
    EXPECT_STREQ(settings(3).pad_guid, kGuidA);
    EXPECT_EQ(settings(3).pad_slot, 7);
    EXPECT_STREQ(view(3).pad_name, "Arcade");
    const std::string saved = section(kGuidA);
    EXPECT_EQ(saved, std::string("[mapping.") + kGuidA +
                         "]\n"
                         "deadzone  = 35\nname_custom = 0\n"
                         "up        = dpup\ndown      = dpdown\nleft      = dpleft\nright     = dpright\n"
                         "triangle  = y\ncircle    = b\ncross     = a\nsquare    = x\n"
                         "l1        = leftshoulder\nl2        = lefttrigger\nr1        = rightshoulder\n"
                         "r2        = righttrigger\nl3        = leftstick\nr3        = rightstick\n"
                         "start     = start\nselect    = back\nls_up     = lefty-\nls_down   = lefty+\n"
                         "ls_left   = leftx-\nls_right  = leftx+\nrs_up     = righty-\nrs_down   = righty+\n"
                         "rs_left   = rightx-\nrs_right  = rightx+\n");
    EXPECT_NE(read_file(pads_file_).find(std::string(kGuidA) + " = Arcade\n"), std::string::npos);
}

TEST_F(PadSync, LaunchKeepsCustomNamesAndTakesALivePadsNameEvenGamepad) {
    write_file(pads_file_, "[mapping]\ncross = b\n");
    load();
    gamepad(0, 1, "Mine", kGuidA);
    dui_psx_pad_binds_rename(pads_file_.c_str(), kGuidA, "Mine");
    gamepad(1, 2, "Old", kGuidB);
    // Without a slot, the launch step has to find the pad by GUID; id 2 then gives slot 3.
    settings(1).pad_slot = 0;
    // The custom name "Mine" stays, while "Old" is replaced even by the placeholder "Gamepad",
    // which the per-frame sync would have ignored.
    prepare({pad(1, "Sdl A", kGuidA), pad(2, "Gamepad", kGuidB)});
    EXPECT_STREQ(view(0).pad_name, "Mine");
    EXPECT_STREQ(view(1).pad_name, "Gamepad");
    EXPECT_EQ(settings(1).pad_slot, 3);
    EXPECT_NE(section(kGuidA).find("name_custom = 1\n"), std::string::npos);
    EXPECT_NE(section(kGuidB).find("cross     = b\n"), std::string::npos)
        << "a new pad starts from [mapping]";
}

TEST_F(PadSync, OnlyThePlayStationProfileIsTouched) {
    load();
    unbound_gamepad(0);
    // Changes the profile before taking the copy, so that the switch itself is not counted as a
    // difference.
    const LauncherModel before = [&] {
        model_->profile_id = "snes";
        return *model_;
    }();
    sync({pad(1, "Arcade", kGuidA)});
    prepare({pad(1, "Arcade", kGuidA)});
    // Comparing the bytes of the whole model covers every field, not only those concerned with
    // pads.
    EXPECT_EQ(std::memcmp(&before, model_.get(), sizeof before), 0);
    // A null model with an empty list must return without touching anything.
    launcher_binds_sync_psx_pad_sources(nullptr, nullptr, 0);
    launcher_binds_prepare_psx_launch(nullptr, nullptr, 0);
    EXPECT_EQ(g_writes, 0);
}

}  // namespace
