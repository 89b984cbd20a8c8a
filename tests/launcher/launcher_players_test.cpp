// Players, input sources, pad modes and binding captures of the launcher
// model.
#include <gtest/gtest.h>

#include <memory>
#include <vector>

#include "launcher/model/launcher_model.h"

namespace {

// Calls the launcher model's functions directly and checks what each leaves in the model and its
// settings. Each test starts with a new PlayStation model for two players with pad modes and
// analog on offer, then writes profile, player count, offers or sources straight into the fields
// to set up a case. State carries over inside a test, so later expectations depend on the calls
// above them. Player numbers are zero based, and flags are often summed and compared with 0 to
// show that they are all clear.
class LauncherPlayersTest : public ::testing::Test {
  protected:
    void SetUp() override {
        m_.reset(new LauncherModel());
        m_->profile = &kSystemProfilePsx;
        m_->player_count = 2;
        m_->offers_pad_modes = m_->offers_analog = 1;
    }
    LauncherModel* m() { return m_.get(); }
    DorvikLauncherCSettings& s() { return m_->settings; }
    std::unique_ptr<LauncherModel> m_;
};

TEST_F(LauncherPlayersTest, SourcesAndTheirLabels) {
    // The settings keep the device id plus one, so id 4 is stored as 5, while a player without a
    // gamepad has 0, as the keyboard step below shows. The player record keeps the plain id.
    launcher_model_set_source(m(), 1, LAUNCHER_SOURCE_GAMEPAD, 4, nullptr, nullptr);
    EXPECT_EQ(s().GamepadIndexP[1], 5);
    EXPECT_EQ(m()->player[1].pad_device_id, 4);
    EXPECT_STREQ(launcher_model_player_src_label(m(), 1), "Gamepad") << "a null name";
    // The generic name "Gamepad" tells two pads apart no better than no name, so the label falls
    // back to the identity text. A specific name such as "Pad Pro" wins over it.
    launcher_model_set_source(m(), 1, LAUNCHER_SOURCE_GAMEPAD, 4, "Gamepad", "03000000de280000");
    EXPECT_STREQ(launcher_model_player_src_label(m(), 1), "03000000de280000");
    launcher_model_set_source(m(), 1, LAUNCHER_SOURCE_GAMEPAD, 4, "Pad Pro", "03000000de280000");
    EXPECT_STREQ(launcher_model_player_src_label(m(), 1), "Pad Pro");
    // Choosing the keyboard drops the gamepad's index, identity and name, even though a name and
    // an identity are passed in the same call.
    launcher_model_set_source(m(), 1, LAUNCHER_SOURCE_KEYBOARD, 4, "Pad Pro", "guid");
    EXPECT_EQ(s().GamepadIndexP[1], 0);
    EXPECT_STREQ(s().GuidP[1], "");
    EXPECT_STREQ(m()->player[1].pad_name, "");

    // Sources are first limited to 0 to 4, so 9 becomes 4 and -2 becomes 0. Sources 3 and 4 then
    // hold only on the PlayStation profile; with the SNES profile or no profile at all they become
    // 0.
    struct Case {
        const LauncherSystemProfile* profile;
        int32_t source, stored;
        const char* label;
    } cases[] = {
        {&kSystemProfilePsx, 3, 3, "PS1 Mouse"}, {&kSystemProfilePsx, 9, 4, "GunCon"},
        {&kSystemProfilePsx, -2, 0, "None"},     {&kSystemProfileSnes, 3, 0, "None"},
        {&kSystemProfileSnes, 4, 0, "None"},     {nullptr, 3, 0, "None"},
    };
    for (const Case& c : cases) {
        m()->profile = c.profile;
        // Player 12 is clamped to the last seat, which is why the result is read at index 7.
        launcher_model_set_source(m(), 12, c.source, 0, nullptr, nullptr);
        EXPECT_EQ(s().SourceP[7], c.stored) << c.source;
        EXPECT_STREQ(launcher_model_player_src_label(m(), 7), c.label);
    }
    m()->profile = &kSystemProfilePsx;
    m()->offers_mouse = 1;
    s().MousePaired = 1;
    // The label names the mouse too because the mouse is offered and paired; the stored source is
    // still the plain keyboard.
    launcher_model_set_source(m(), 0, LAUNCHER_SOURCE_KEYBOARD, 0, nullptr, nullptr);
    EXPECT_STREQ(launcher_model_player_src_label(m(), 0), "Keyboard + Mouse");
    std::vector<int32_t> cycle;
    // Starting from the keyboard, source 1, five steps pass 2, 3 and 4, wrap to 0 and come back to
    // 1, so no source is skipped on the PlayStation.
    for (int i = 0; i < 5; ++i) {
        launcher_model_cycle_player_src(m(), 0);
        cycle.push_back(s().SourceP[0]);
    }
    EXPECT_EQ(cycle, (std::vector<int32_t>{2, 3, 4, 0, 1}));
}

TEST_F(LauncherPlayersTest, PadModes) {
    launcher_model_set_pad_mode(m(), 5, 3);
    EXPECT_EQ(s().PadModeP[5], 3) << "a multitap seat keeps its own type";
    EXPECT_NE(s().PadModeP[1], 3) << "and leaves player 2's alone";
    launcher_model_set_pad_mode(m(), 9, 3);
    EXPECT_EQ(s().PadModeP[7], 3) << "players past 8 are clamped";
    // Mode 3 is stored first so that the refused request for mode 2 is visible: the value stays 3
    // and is not replaced by a nearby mode.
    launcher_model_set_pad_mode(m(), 1, 3);
    launcher_model_set_pad_mode(m(), 1, 2);
    EXPECT_EQ(s().PadModeP[1], 3) << "the PlayStation table has no D-Pad mode";
    launcher_model_set_pad_mode(m(), 1, 1);
    EXPECT_EQ(s().PadModeP[1], 1);
    EXPECT_EQ(launcher_model_active_button_count(m(), 1), 24);

    // A profile without a mode table.
    m()->profile = &kSystemProfileSnes;
    // The source is written directly because launcher_model_set_source would also choose a pad
    // mode and overwrite the starting value this step needs.
    s().SourceP[0] = LAUNCHER_SOURCE_KEYBOARD;
    s().PadModeP[0] = 2;
    launcher_model_set_pad_mode(m(), 0, 1);
    EXPECT_EQ(s().PadModeP[0], 2) << "a keyboard player takes only the D-Pad";
    launcher_model_set_pad_mode(m(), 0, 3);
    EXPECT_EQ(s().PadModeP[0], 2) << "NeGcon only on the PlayStation";
    s().SourceP[0] = LAUNCHER_SOURCE_GAMEPAD;
    // Each pair is the requested mode and the stored one. For a gamepad player the request is
    // limited to 1 or 2, so -1 gives 1 and 7 gives 2.
    const int32_t modes[][2] = {{-1, 1}, {7, 2}, {2, 2}, {1, 1}};
    for (const auto& md : modes) {
        launcher_model_set_pad_mode(m(), 0, md[0]);
        EXPECT_EQ(s().PadModeP[0], md[1]) << md[0];
    }
    // Choosing a source follows up with its mode.
    launcher_model_set_source(m(), 0, LAUNCHER_SOURCE_KEYBOARD, 0, nullptr, nullptr);
    // The keyboard forces mode 2, and going back to a gamepad picks mode 1 while analog is
    // offered, so no separate mode call is needed after a source change.
    EXPECT_EQ(s().PadModeP[0], 2);
    launcher_model_set_source(m(), 0, LAUNCHER_SOURCE_GAMEPAD, 0, nullptr, nullptr);
    EXPECT_EQ(s().PadModeP[0], 1);
    m()->offers_analog = 0;
    launcher_model_set_pad_mode(m(), 0, 2);
    EXPECT_EQ(s().PadModeP[0], 1) << "without the analog offer nothing changes";
    // Mode 1 counts 12 inputs on this profile, against 24 for the same mode on the PlayStation
    // above.
    EXPECT_EQ(launcher_model_active_button_count(m(), 0), 12);
    m()->profile = &kSystemProfileGenesis;
    s().PadModeP[0] = 0;
    EXPECT_EQ(launcher_model_active_button_count(m(), 0), 8) << "the mode table's count";
}

// One PlayStation player: the keyboard and the PS1 Mouse take separate
// seats, and one gamepad never drives both.
TEST_F(LauncherPlayersTest, PrimarySourceSeatRules) {
    m()->player_count = 1;
    s().SourceP[0] = LAUNCHER_SOURCE_KEYBOARD;
    // The keyboard is not lost when the mouse takes the first seat; it moves to the second one.
    launcher_model_set_primary_source(m(), LAUNCHER_SOURCE_MOUSE, 0, nullptr, nullptr);
    EXPECT_EQ(s().SourceP[0], LAUNCHER_SOURCE_MOUSE);
    EXPECT_EQ(s().SourceP[1], LAUNCHER_SOURCE_KEYBOARD);
    // The port counts from 1 and the pad seat from 0. With the mouse in SourceP[0] the port is 1
    // and the other seat is 1; moving the mouse to port 2 puts it in SourceP[1] and makes the
    // other seat 0.
    EXPECT_EQ(launcher_model_mouse_pair_port(m()), 1);
    EXPECT_EQ(launcher_model_mouse_pair_pad_seat(m()), 1);
    launcher_model_set_mouse_pair_port(m(), 2);
    EXPECT_EQ(s().SourceP[1], LAUNCHER_SOURCE_MOUSE);
    EXPECT_EQ(launcher_model_mouse_pair_pad_seat(m()), 0);
    launcher_model_set_primary_source(m(), LAUNCHER_SOURCE_MOUSE, 0, nullptr, nullptr);
    EXPECT_EQ(s().SourceP[1], LAUNCHER_SOURCE_MOUSE) << "the mouse again changes nothing";
    launcher_model_set_primary_source(m(), LAUNCHER_SOURCE_GAMEPAD, 3, "Pad", "guid-a");
    EXPECT_EQ(s().SourceP[1], LAUNCHER_SOURCE_NONE) << "seat 2 gives up the mouse";
    EXPECT_EQ(s().SourceP[0], LAUNCHER_SOURCE_GAMEPAD);

    // launcher_model_set_source applies no seat rule, so it can put the same pad in seat 2. The
    // primary source call is what clears that seat; a pad with another id and identity, as in the
    // next step, keeps it.
    launcher_model_set_source(m(), 1, LAUNCHER_SOURCE_GAMEPAD, 3, "Pad", "guid-a");
    launcher_model_set_primary_source(m(), LAUNCHER_SOURCE_GAMEPAD, 3, "Pad", "guid-a");
    EXPECT_EQ(s().SourceP[1], LAUNCHER_SOURCE_NONE) << "one gamepad never drives both seats";
    launcher_model_set_source(m(), 1, LAUNCHER_SOURCE_GAMEPAD, 5, "Pad", "guid-b");
    launcher_model_set_primary_source(m(), LAUNCHER_SOURCE_GAMEPAD, 3, "Pad", "guid-a");
    EXPECT_EQ(s().SourceP[1], LAUNCHER_SOURCE_GAMEPAD);

    // With two players the second seat belongs to somebody else, so pairing is unavailable and the
    // primary source call changes seat 1 alone.
    m()->player_count = 2;
    EXPECT_EQ(launcher_model_mouse_pair_available(m()), 0);
    launcher_model_set_primary_source(m(), LAUNCHER_SOURCE_MOUSE, 0, nullptr, nullptr);
    EXPECT_EQ(s().SourceP[0], LAUNCHER_SOURCE_MOUSE);
    EXPECT_EQ(s().SourceP[1], LAUNCHER_SOURCE_GAMEPAD) << "two players: no seat rules";
}

TEST_F(LauncherPlayersTest, MouseAndMotion) {
    // Starting on a gamepad makes both outcomes visible: the refused call leaves it in place, and
    // the accepted one moves player 1 to the keyboard.
    launcher_model_set_source(m(), 0, LAUNCHER_SOURCE_GAMEPAD, 1, "Pad", "g");
    launcher_model_set_mouse_source(m(), 1);
    EXPECT_EQ(s().SourceP[0], LAUNCHER_SOURCE_GAMEPAD) << "not offered";
    m()->offers_mouse = 1;
    // The argument acts as a flag, so 7 is stored as 1 in MousePaired. Turning it on also clears
    // the gamepad identity.
    launcher_model_set_mouse_source(m(), 7);
    EXPECT_EQ(s().SourceP[0], LAUNCHER_SOURCE_KEYBOARD);
    EXPECT_STREQ(s().GuidP[0], "");
    EXPECT_EQ(s().MousePaired, 1);
    // Requested and stored values: the sensitivity is held between 0.01 and 0.5, so a request for
    // 0 cannot stop the mouse altogether.
    const float sens[][2] = {{0.0f, 0.01f}, {0.9f, 0.5f}, {0.2f, 0.2f}};
    for (const auto& v : sens) {
        launcher_model_set_mouse_sensitivity(m(), v[0]);
        EXPECT_FLOAT_EQ(s().MouseSensitivity, v[1]);
    }
    // Values below -1 are raised to -1. The two calls after it use slots 3 and -1, and the check
    // on slot 2 shows that neither 5 was redirected there.
    launcher_model_set_mouse_bind(m(), 2, -9);
    launcher_model_set_mouse_bind(m(), 3, 5);
    launcher_model_set_mouse_bind(m(), -1, 5);
    EXPECT_EQ(s().MouseBind[2], -1);
    launcher_model_set_gyro_sensitivity(m(), 9.0f);
    EXPECT_FLOAT_EQ(s().GyroSensitivity, 0.0f) << "not offered";
    m()->offers_gyro = 1;
    // The same request counts once the gyro is offered, and is then cut from 9 to the limit of 4.
    launcher_model_set_gyro_sensitivity(m(), 9.0f);
    EXPECT_FLOAT_EQ(s().GyroSensitivity, 4.0f);
    // Deltas and direct values share the range 0 to 100: going 20 down stops at 0, and 140 is
    // stored as 100.
    launcher_model_deadzone_delta(m(), 3, -20);
    EXPECT_EQ(s().Deadzone[3], 0);
    launcher_model_set_deadzone(m(), 3, 140);
    EXPECT_EQ(s().Deadzone[3], 100);
}

TEST_F(LauncherPlayersTest, CapturesAndWhatTheyStore) {
    // Button 30 starts no capture and the call returns 24, so a nonzero result alone does not mean
    // that a capture is running.
    EXPECT_EQ(launcher_model_begin_capture(m(), 30), 24);
    EXPECT_EQ(m()->capture_active, 0);
    // Both flags are raised by hand so that the key capture has something to clear.
    m()->camera_capture = m()->hotkey_capture = 1;
    EXPECT_EQ(launcher_model_begin_capture_slot(m(), 3, 1), 1);
    EXPECT_EQ(m()->capture_active, 1);
    EXPECT_EQ(m()->capture_second_slot, 1);
    EXPECT_EQ(m()->capture_mouse_ok, 1);
    EXPECT_EQ(m()->camera_capture + m()->hotkey_capture, 0);

    // The player is picked after the capture began, and the binding still lands in that player's
    // row.
    m()->config_player = 1;
    launcher_model_set_captured_pad(m(), 77);
    EXPECT_EQ(s().PadBinds[1][3], 0) << "a key capture takes no pad element";
    launcher_model_set_captured_key(m(), 44);
    EXPECT_EQ(s().KeyBinds[1][3], 44);
    // Button 99 is ignored because a capture is already active: only its kind changes, and the pad
    // element 77 goes to button 3, the one chosen at the start.
    launcher_model_begin_pad_capture(m(), 99);
    EXPECT_EQ(m()->capture_pad, 1) << "an active capture turns into a pad capture";
    launcher_model_set_captured_pad(m(), 77);
    EXPECT_EQ(s().PadBinds[1][3], 77);
    launcher_model_cancel_capture(m());
    launcher_model_set_captured_key(m(), 45);
    EXPECT_EQ(s().KeyBinds[1][3], 44) << "nothing is stored after a cancel";

    // Hotkey captures clear key and camera captures; camera captures clear
    // key, pad and hotkey captures.
    launcher_model_begin_pad_capture(m(), 2);
    m()->camera_capture = 1;
    launcher_model_begin_hk_capture(m(), 26);
    EXPECT_EQ(m()->hotkey_capture, 1);
    EXPECT_EQ(m()->hotkey_action, 26);
    EXPECT_EQ(m()->capture_active + m()->camera_capture, 0);
    launcher_model_begin_capture(m(), 2);
    // An action out of range is refused before other captures are cleared, so the key capture for
    // button 2 survives.
    launcher_model_begin_hk_capture(m(), 27);
    EXPECT_EQ(m()->capture_active, 1) << "action 27 is refused";
    launcher_model_begin_camera_capture(m(), 11);
    EXPECT_EQ(m()->camera_capture, 1);
    EXPECT_EQ(m()->capture_active + m()->capture_pad + m()->hotkey_capture, 0);

    // Assist Tools shortcuts.
    m()->assist_shortcut_count = 4;
    m()->direct_shortcut = 0;
    launcher_model_begin_assist_capture(m(), 2, 1);
    launcher_model_set_captured_pad(m(), 1008);
    EXPECT_EQ(s().AssistPads[2], 1008);
    EXPECT_EQ(launcher_model_assist_pad_button_capture_binding(m(), 0, 3), 1008);
    // With 1 as the second argument a button becomes its index plus one, so 3 gives 4, and button
    // 32 gives 0. A null model gives the same 4 even when 0 is passed.
    EXPECT_EQ(launcher_model_assist_pad_button_capture_binding(m(), 1, 3), 4);
    EXPECT_EQ(launcher_model_assist_pad_button_capture_binding(m(), 1, 32), 0);
    EXPECT_EQ(launcher_model_assist_pad_button_capture_binding(nullptr, 0, 3), 4);
    m()->assist_pad_defaults[2] = 5;
    launcher_model_reset_assist_bindings(m());
    EXPECT_EQ(s().AssistPads[2], 5);

    // 26 and 11 are the last valid indices of their tables; one past the end gives "?" and not a
    // null pointer.
    EXPECT_STREQ(launcher_hotkey_name(26), "Diagnostic capture mark");
    EXPECT_STREQ(launcher_hotkey_name(27), "?");
    EXPECT_STREQ(launcher_button_name(11), "Select");
    EXPECT_STREQ(launcher_button_name(12), "?");
}

// Map All walks the PlayStation order, capturing keys unless the player has
// a gamepad with an identity, and ends after the 24th input.
TEST_F(LauncherPlayersTest, MapAllWalksTheBindOrder) {
    m()->config_player = 1;
    launcher_model_set_source(m(), 1, LAUNCHER_SOURCE_GAMEPAD, 0, "Pad", nullptr);
    launcher_model_begin_map_all(m());
    EXPECT_EQ(m()->capture_pad, 0) << "a gamepad without an identity maps keys";
    // The start call already selects the first input, so one entry plus 23 advances make the full
    // 24.
    std::vector<int32_t> order{m()->capture_button};
    for (int i = 0; i < 23; ++i) {
        // Each input gets a different key, so a binding tells its place in the walk: 104 was
        // stored at i = 4, the fifth input, which is button 16.
        launcher_model_set_captured_key(m(), 100 + i);
        launcher_model_map_all_advance(m());
        order.push_back(m()->capture_button);
    }
    EXPECT_EQ(order, std::vector<int32_t>(kPsxGamepadBindOrder, kPsxGamepadBindOrder + 24));
    EXPECT_EQ(m()->map_all_active, 1);
    // The 24th advance finds no further input, so it ends the walk, closes the capture and returns
    // the position to 0.
    launcher_model_map_all_advance(m());
    EXPECT_EQ(m()->map_all_active + m()->capture_active + m()->map_all_position, 0);
    EXPECT_EQ(s().KeyBinds[1][16], 104) << "the fifth input mapped is the left stick's up";

    launcher_model_set_source(m(), 1, LAUNCHER_SOURCE_GAMEPAD, 0, "Pad", "guid");
    launcher_model_begin_map_all(m());
    EXPECT_EQ(m()->capture_pad, 1);
    EXPECT_EQ(m()->map_all_pad, 1);
    m()->profile = &kSystemProfileSnes;
    // The PlayStation walk is cancelled first, so that the flag checked below can only come from
    // the start attempted on the SNES profile.
    launcher_model_cancel_capture(m());
    launcher_model_begin_map_all(m());
    EXPECT_EQ(m()->map_all_active, 0) << "PlayStation only";
}

TEST_F(LauncherPlayersTest, ResetPlayerBindingsNeedsSettingsBindsAndDefaults) {
    m()->defaults.KeyBinds[2][5] = 9;
    m()->defaults.PadBinds[2][5] = 8;
    // The current value differs from the default 9, so a reset that did nothing and one that
    // copied can be told apart.
    s().KeyBinds[2][5] = 1;
    launcher_model_reset_player_bindings(m(), 2);
    EXPECT_EQ(s().KeyBinds[2][5], 1);
    // Both flags are 0 during the first call, which therefore leaves the binding alone. With both
    // set, the player's key and pad rows are copied from the defaults.
    m()->settings_binds = m()->has_defaults = 1;
    launcher_model_reset_player_bindings(m(), 2);
    EXPECT_EQ(s().KeyBinds[2][5], 9);
    EXPECT_EQ(s().PadBinds[2][5], 8);
}

}  // namespace
