// The dashboard's controller panel: the pad-code labels, the pad-type
// options and choosers with the keyboard restriction, the player tabs'
// shoulder steps, the mouse pairing of a one-player game, the status line,
// the untabbed player row and the Settings view's input block.
#include "launcher/pages/controller/controller_page.h"

#include <SDL3/SDL_gamepad.h>

#include "controller_fixture.h"

namespace {

// Draws the dashboard panel and its parts in an ImGui context and compares the drawn text, the
// window names and the model with what each console profile allows. The profile comes from info,
// which a test sets before model() builds a model from it; settings such as the source or pad type
// are then written straight into that model. Clicks and keys are queued, so a frame has to be
// drawn before their effect is checked. Player indexes count from 0, while captions and ports
// count from 1.
class ControllerPage : public ControllerTest {};

TEST_F(ControllerPage, PadCodesReadAsTheLauncherNamesThem) {
    // A plain button is stored as its SDL number plus 1, which leaves 0 free for unbound. The left
    // stick's x axis takes 100 for minus and 101 for plus. From 1000 on, the rest is a bit mask of
    // buttons: 1005 is 1000 + 5, bits 0 and 2, so a and x, while 1000 has an empty mask and reads
    // as unbound.
    struct Case {
        int32_t code;
        const char* text;
    } cases[] = {
        {SDL_GAMEPAD_BUTTON_BACK + 1, "select"},
        {SDL_GAMEPAD_BUTTON_LEFT_STICK + 1, "l3"},
        {SDL_GAMEPAD_BUTTON_RIGHT_STICK + 1, "r3"},
        {SDL_GAMEPAD_BUTTON_LEFT_SHOULDER + 1, "l1"},
        {SDL_GAMEPAD_BUTTON_RIGHT_SHOULDER + 1, "r1"},
        {SDL_GAMEPAD_BUTTON_START + 1, "start"},
        {99, "button"},  // a button SDL has no name for
        {101, "leftx+"},
        {100, "leftx-"},
        {1000, "(unbound)"},
        {1005, "a + x"},  // buttons 0 and 2
        {0, "(unbound)"},
        {-7, "(unbound)"},
    };
    for (const Case& c : cases) {
        char out[96];
        settings_pad_label(c.code, out, sizeof out);
        EXPECT_STREQ(out, c.text) << c.code;
    }
    // Four bytes hold three characters and the terminator, so "a + x" ends after the plus sign.
    char small[4];
    settings_pad_label(1005, small, sizeof small);
    EXPECT_STREQ(small, "a +") << "cut to the caller's buffer";
}

TEST_F(ControllerPage, PadTypeOptionsFollowTheProfileAndTheFixedType) {
    // With choice 0 the list has a single entry, the fixed type. NeGcon's number depends on the
    // case: it is 0 as a fixed type but 3 in the list the player can choose from, where 1 is
    // called Auto.
    struct Case {
        const char* system;
        uint8_t choice;
        int32_t fixed;
        std::vector<std::pair<int32_t, std::string>> options;
    } cases[] = {
        {"PLAYSTATION", 0, 2, {{2, "D-Pad"}}},
        {"PLAYSTATION", 0, 1, {{1, "Analog"}}},
        {"PLAYSTATION", 0, 0, {{0, "NeGcon"}}},
        {"PLAYSTATION", 1, 0, {{1, "Auto"}, {3, "NeGcon"}}},
        {"SUPER NINTENDO", 1, 0, {{1, "Analog"}, {2, "D-Pad"}}},
        {"SEGA GENESIS", 1, 0, {{0, "3-Button"}, {1, "6-Button"}}},
    };
    for (const Case& c : cases) {
        info.system_name = c.system;
        info.offers_analog = c.choice;
        info.default_pad_mode = c.fixed;
        LauncherModel& lm = model();
        PadModeOpt opts[8];
        const int32_t n = pad_mode_options(&lm, opts);
        // Modes are compared together with their labels and in order, so a right label with a
        // wrong stored number still fails.
        std::vector<std::pair<int32_t, std::string>> got;
        for (int32_t i = 0; i < n; ++i) got.emplace_back(opts[i].mode, opts[i].label);
        EXPECT_EQ(got, c.options) << c.system << " choice " << int(c.choice) << " fixed " << c.fixed;
    }
}

TEST_F(ControllerPage, TheComboShowsTheTypeAKeyboardOrPointerPlayerCanHave) {
    open_imgui(600, 400);
    info.system_name = "SUPER NINTENDO";
    LauncherModel& snes = model();
    snes.settings.SourceP[0] = LAUNCHER_SOURCE_KEYBOARD;
    snes.settings.PadModeP[0] = 1;
    // The restriction changes what is shown, not what is stored: the setting holds 1 while the
    // combo reads 2, D-Pad.
    EXPECT_EQ(controller_shown_pad_mode(&snes, 0), 2) << "a stored Analog reads as D-Pad";
    EXPECT_TRUE(has(drawn([&] { pad_mode_combo(&snes, 0, 150, true, true); }), "D-Pad"));
    // Analog cannot be picked from the open list.
    open_combo([&] { pad_mode_combo(&snes, 0, 150, true, true); });
    activate_in_popup("Analog");
    frame([&] { pad_mode_combo(&snes, 0, 150, true, true); });
    EXPECT_EQ(snes.settings.PadModeP[0], 1) << "unchanged";

    info.system_name = "PLAYSTATION";
    LauncherModel& psx = model();
    psx.settings.SourceP[0] = LAUNCHER_SOURCE_KEYBOARD;
    psx.settings.PadModeP[0] = 1;
    EXPECT_TRUE(has(drawn([&] { pad_mode_combo(&psx, 0, 150, true, true); }), "Auto")) << "no restriction with a table";
    psx.settings.SourceP[0] = LAUNCHER_SOURCE_GUNCON;
    bool disabled = false;
    const std::string text = drawn([&] {
        pad_mode_combo(&psx, 0, 150, false, true);
        // Read inside the draw callback, straight after the combo, because LastItemData describes
        // whichever item was submitted last.
        disabled = (GImGui->LastItemData.ItemFlags & ImGuiItemFlags_Disabled) != 0;
    });
    // With a GunCon as the source there is no pad type to choose, so the combo shows a placeholder
    // in place of a name and is disabled.
    EXPECT_TRUE(has(text, "\xE2\x80\x94")) << text;
    EXPECT_TRUE(disabled);

    // The NeGcon choice explains itself.
    psx.settings.SourceP[0] = LAUNCHER_SOURCE_GAMEPAD;
    const std::string tips = hovered_texts([&] { pad_mode_selector(&psx, theme, 0, 300); }, ImRect(0, 0, 320, 40));
    EXPECT_TRUE(has(tips, "Namco neGcon for racing games.")) << tips;
}

TEST_F(ControllerPage, AMultitapSeatChoosesItsOwnType) {
    open_imgui(600, 400);
    info.player_count = 4;
    LauncherModel& lm = model();
    lm.settings.Multitap = 1;
    lm.settings.PadModeP[1] = 1;
    lm.settings.SourceP[3] = LAUNCHER_SOURCE_GAMEPAD;
    // Opening takes one frame to lay out the combo and one to act on the queued click. The pick
    // below is queued as well and reaches the model in the frame after it.
    open_combo([&] { pad_mode_combo(&lm, 3, 150, true, true); });
    activate_in_popup("NeGcon");
    frame([&] { pad_mode_combo(&lm, 3, 150, true, true); });
    // The type goes into the slot of the player passed in, index 3 here, even though player 2 is
    // the last one with a tab.
    EXPECT_EQ(lm.settings.PadModeP[3], 3);
    EXPECT_EQ(lm.settings.PadModeP[1], 1) << "player 2 keeps its type";
}

// The console has two controller ports and no multitap: a four-player game
// still shows two player tabs, whatever a stored multitap switch says.
TEST_F(ControllerPage, PlayersPastTwoGetNoTab) {
    open_imgui(900, 600);
    info.player_count = 4;
    LauncherModel& lm = model();
    lm.settings.Multitap = 1;
    launcher_model_set_player_tab(&lm, 2);
    // Tab 2 would be the third player; the model holds the selection to the last existing tab,
    // index 1.
    EXPECT_EQ(launcher_model_player_tab(&lm), 1);
    const std::string text = drawn([&] { panel_controller_draw(&lm, &theme); });
    EXPECT_FALSE(has(text, "Player 3") || has(text, "PLAYER 3")) << text;
    EXPECT_FALSE(has(text, "does not reach the game")) << text;
}

TEST_F(ControllerPage, ShoulderButtonsStepThroughTheTabsAndWrap) {
    open_imgui(900, 600);
    info.player_count = 2;
    LauncherModel& lm = model();
    // ImGui clears gamepad keys at the start of a frame while this flag is unset, so without it
    // the presses would never reach the panel.
    ImGui::GetIO().BackendFlags |= ImGuiBackendFlags_HasGamepad;
    const auto press = [&](ImGuiKey key, bool hold_face_left = false) {
        ImGuiIO& io = ImGui::GetIO();
        if (hold_face_left) io.AddKeyEvent(ImGuiKey_GamepadFaceLeft, true);
        io.AddKeyEvent(key, true);
        frame([&] { panel_controller_draw(&lm, &theme); });
        // The key goes up in a frame of its own, so the next call counts as a new press and not as
        // a held key.
        io.AddKeyEvent(key, false);
        io.AddKeyEvent(ImGuiKey_GamepadFaceLeft, false);
        frame([&] { panel_controller_draw(&lm, &theme); });
        return launcher_model_player_tab(&lm);
    };
    frame([&] { panel_controller_draw(&lm, &theme); });
    // The calls build on each other: from tab 1, R1 gives 0, L1 gives 1, L1 gives 0. The last two
    // must stay on 0; with two tabs, an unsuppressed step either way would land on 1.
    lm.player_tab = 1;
    EXPECT_EQ(press(ImGuiKey_GamepadR1), 0) << "R1 on the last tab wraps to the first";
    EXPECT_EQ(press(ImGuiKey_GamepadL1), 1) << "L1 on the first wraps to the last";
    EXPECT_EQ(press(ImGuiKey_GamepadL1), 0);
    EXPECT_EQ(press(ImGuiKey_GamepadR1, true), 0) << "the left face button held suppresses the step";
    EXPECT_EQ(press(ImGuiKey_GamepadL1, true), 0);
}

TEST_F(ControllerPage, CaptionsAndStatus) {
    open_imgui(900, 600);
    LauncherModel& lm = model();
    char caption[64];
    controller_card_caption(&lm, 1, caption, sizeof caption);
    EXPECT_STREQ(caption, "PLAYER 2");
    lm.netplay_available = 1;
    controller_card_caption(&lm, 0, caption, sizeof caption);
    EXPECT_STREQ(caption, "PLAYER 1 / NETPLAY");
    controller_card_caption(&lm, 1, caption, sizeof caption);
    EXPECT_STREQ(caption, "PLAYER 2") << "only player 1 speaks for the netplay seat";

    lm.settings.SourceP[0] = LAUNCHER_SOURCE_NONE;
    std::set<std::string> texts = frame([&] { panel_controller_draw(&lm, &theme); });
    // count() matches a whole text and not a part of one, so the two status words can be told
    // apart without one hiding in a longer line.
    EXPECT_TRUE(texts.count("not assigned") && !texts.count("connected"));
    lm.settings.SourceP[0] = LAUNCHER_SOURCE_KEYBOARD;
    texts = frame([&] { panel_controller_draw(&lm, &theme); });
    // No pad is in the table at this point; a keyboard source counts as connected by itself.
    EXPECT_TRUE(texts.count("connected") && !texts.count("not assigned"));
    EXPECT_TRUE(texts.count("Input") && texts.count("Type"));
    // Configure opens the configuration page on this player.
    activate("player0", "Configure");
    frame([&] { panel_controller_draw(&lm, &theme); });
    EXPECT_EQ(lm.view, LAUNCHER_VIEW_CONTROLLER);
    EXPECT_EQ(lm.config_player, 0);
}

TEST_F(ControllerPage, AOnePlayerGamePairsTheMouseWithAPadPort) {
    open_imgui(900, 600);
    info.player_count = 1;
    LauncherModel& lm = model();
    load_binds(lm);
    launcher_model_set_primary_source(&lm, LAUNCHER_SOURCE_KEYBOARD, 0, nullptr, nullptr);
    // Choosing the mouse after the keyboard makes the pair, with the mouse in port 1 at first.
    launcher_model_set_primary_source(&lm, LAUNCHER_SOURCE_MOUSE, 0, nullptr, nullptr);
    ASSERT_EQ(launcher_model_mouse_pair_port(&lm), 1);
    std::set<std::string> texts = frame([&] { panel_controller_draw(&lm, &theme); });
    EXPECT_TRUE(texts.count("Mouse in port") && texts.count("Controller in port") && texts.count("connected"));
    // Port 2, and the binding rows are rebuilt for the moved seats.
    for (LauncherPlayerView& v : lm.player) std::snprintf(v.key_row[0], kLauncherRowTextSize, "%s", "stale");
    activate_path("player0", {"mouseport2", "##segment"});
    frame([&] { panel_controller_draw(&lm, &theme); });
    EXPECT_EQ(launcher_model_mouse_pair_port(&lm), 2);
    // Port 2 is index 1, so moving the mouse changes the seats' sources and not just the port
    // number.
    EXPECT_EQ(lm.settings.SourceP[1], LAUNCHER_SOURCE_MOUSE);
    EXPECT_STRNE(lm.player[0].key_row[0], "stale") << "the binding rows were refreshed";
    EXPECT_STRNE(lm.player[1].key_row[0], "stale");
}

TEST_F(ControllerPage, TheUntabbedSelectionFallsBackToPlayerOne) {
    open_imgui(900, 600);
    info.system_name = "NINTENDO 64";
    info.player_count = 4;
    LauncherModel& lm = model();
    frame([&] { panel_controller_draw(&lm, &theme); });
    // ImGui hashes a label only from "###" on, so the button's id comes from ptab3 and the caption
    // before it does not matter.
    activate("##host", "PLAYER 4###ptab3");
    frame([&] { panel_controller_draw(&lm, &theme); });
    EXPECT_EQ(controller_untabbed_player(), 3);
    EXPECT_NE(window_named("player3"), nullptr);
    // The selected index 3 is now past the last player. A single draw has to notice this and show
    // player0, since the selection is kept outside the model.
    lm.player_count = 2;
    frame([&] { panel_controller_draw(&lm, &theme); });
    EXPECT_EQ(controller_untabbed_player(), 0);
    EXPECT_NE(window_named("player0"), nullptr);
}

TEST_F(ControllerPage, TheInputBlockOffersOnlyWhatTheGameHas) {
    open_imgui(600, 400);
    LauncherModel& two = model();
    // avail_input says whether the block has anything to offer. Drawing it anyway is allowed and
    // must not bring up controls the game lacks.
    EXPECT_FALSE(avail_input(&two));
    std::string text = drawn([&] { draw_input_controls(&two, theme); });
    EXPECT_FALSE(has(text, "Multitap")) << "the caption alone";

    // Four players and analog pads: still no multitap, which the serial port
    // does not have.
    info.player_count = 4;
    info.offers_analog = 1;
    LauncherModel& four = model();
    EXPECT_FALSE(avail_input(&four));
    text = drawn([&] { draw_input_controls(&four, theme); });
    EXPECT_FALSE(has(text, "Multitap")) << text;

    info.system_name = "NINTENDO DS";
    info.player_count = 1;
    info.offers_virtual_stylus = 1;
    LauncherModel& ds = model();
    EXPECT_TRUE(avail_input(&ds));
    text = drawn([&] { draw_input_controls(&ds, theme); });
    EXPECT_TRUE(has(text, "Virtual Stylus") && !has(text, "Multitap")) << text;
    // The starting state is read, not assumed: the click has to flip it, whichever way the switch
    // stood.
    const bool before = launcher_model_virtual_stylus_enabled(&ds);
    activate("##host", "Virtual Stylus");
    frame([&] { draw_input_controls(&ds, theme); });
    EXPECT_NE(launcher_model_virtual_stylus_enabled(&ds) != 0, before);
}

}  // namespace
