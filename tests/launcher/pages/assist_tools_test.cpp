// The Assist Tools view and card with the PlayStation host's shortcuts:
// the fast-forward speed forms, the pad texts and hints, the Controller
// column's conditions and player 2's read-only card.
#include "launcher/pages/controller/assist_tools.h"

#include "bindings_fixture.h"
#include "host/input/launcher_hotkeys.h"
#include "tests/fakes/launcher/psx_assist_info.h"

namespace assist_tools_test {

// Draws the assist view and the per-player card in ImGui frames and checks their text, the
// settings they change and the conditions that hide parts of them. SetUp describes a host with
// shortcuts in `info`; tests that need another host change `info` first and ask psx_model() for a
// model afterwards. Text is read with drawn(), while frame() is used where just the effect counts.
// The model lasts through a test, so a capture or a source set in one step still shows in later
// draws until it is ended or replaced.
class AssistTools : public BindingsTest {
protected:
    void SetUp() override {
        BindingsTest::SetUp();
        fake_psx_assist_info(info);
    }
    static bool has(const std::string& text, const char* part) { return text.find(part) != std::string::npos; }
};

TEST_F(AssistTools, ThePlayStationSpeedIsSetOnTheCardInTenths) {
    LauncherModel& mm = psx_model();
    open_imgui(900, 900);
    const std::string view = drawn([&] { draw_assist_tools(&mm, &theme); });
    EXPECT_TRUE(has(view, "Enable Assist Tools / Cheats"));
    EXPECT_FALSE(has(view, "FAST-FORWARD SPEED")) << "no whole-number slider at scale 10";
    EXPECT_TRUE(has(view, "This optional host mode enables game-specific convenience features."));
    const std::string card = drawn([&] { cfg_card_assist(&mm, &theme, 0); });
    EXPECT_TRUE(has(card, "FAST FORWARD"));
    EXPECT_TRUE(has(card, "HOST SHORTCUTS"));

    // Typed speeds become tenths, rounded to the nearest and held between 10 and 50. So 7.0 gives
    // 70 and is cut to 50, 2.04 gives 20.4 and becomes 20, 0.2 gives 2 and is raised to 10, and
    // 3.15 becomes 32. Values that are not finite numbers give -1, which cannot be mistaken for a
    // speed.
    struct Case {
        double typed;
        int32_t units;
    } cases[] = {{7.0, 50}, {2.04, 20}, {0.2, 10}, {3.15, 32}, {NAN, -1}, {INFINITY, -1}};
    for (const Case& c : cases) EXPECT_EQ(assist_speed_units(&mm, c.typed), c.units) << c.typed;

    // The button has to have been drawn before it can be activated, and the activation takes
    // effect in the frame after it, where 3x is stored as 30 tenths.
    frame([&] { cfg_card_assist(&mm, &theme, 0); });
    ASSERT_TRUE(activate("cfg_assist_binds", "3x"));
    frame([&] { cfg_card_assist(&mm, &theme, 0); });
    EXPECT_EQ(mm.settings.FastForwardSpeed, 30);
}

TEST_F(AssistTools, PadTextsHintsAndTheHiddenControllerColumn) {
    const SDL_JoystickID pad = attach();
    LauncherModel& mm = psx_model();
    // A chord is stored as 1000 plus one bit for each button, here 1000 + 1 + 2 = 1003. A single
    // button is stored as its number plus one, so that button 0 differs from 0, which means
    // unbound.
    mm.settings.AssistPads[0] = 1000 + (1 << SDL_GAMEPAD_BUTTON_SOUTH) + (1 << SDL_GAMEPAD_BUTTON_EAST);
    mm.settings.AssistPads[1] = 1000 + (1 << SDL_GAMEPAD_BUTTON_SOUTH) + (1 << SDL_GAMEPAD_BUTTON_WEST);
    // With the other two unbound there are just chords left, so the hint about holding Select must
    // not appear.
    mm.settings.AssistPads[2] = mm.settings.AssistPads[3] = 0;
    char text[96];
    assist_pad_text(&mm, 0, text, sizeof text);
    EXPECT_STREQ(text, "a + b") << "a chord needs no Select";
    open_imgui(900, 900);
    seat_on(mm, 0, pad);
    std::string card = drawn([&] { cfg_card_assist(&mm, &theme, 0); });
    EXPECT_TRUE(has(card, "Controller"));
    EXPECT_FALSE(has(card, "Single-button shortcuts fire with Select held"));

    // One single-button shortcut among the chords is enough to bring the hint back, and its text
    // names Select as the button to hold.
    mm.settings.AssistPads[2] = SDL_GAMEPAD_BUTTON_NORTH + 1;
    assist_pad_text(&mm, 2, text, sizeof text);
    EXPECT_STREQ(text, "select + y");
    card = drawn([&] { cfg_card_assist(&mm, &theme, 0); });
    EXPECT_TRUE(has(card, "Single-button shortcuts fire with Select held; capture two buttons together for a chord "
                          "without Select."));

    launcher_model_begin_assist_capture(&mm, 1, 1);
    card = drawn([&] { cfg_card_assist(&mm, &theme, 0); });
    EXPECT_TRUE(has(card, "[ button... ]"));
    EXPECT_TRUE(has(card, "Listening... (Esc cancels, Backspace unbinds)"));
    // Ends the capture, so that the draws below show the card at rest.
    launcher_model_cancel_capture(&mm);

    // The seat still names this pad, but the pad is gone once poll() has handled the removal. The
    // card then asks for the connection, whereas with the keyboard as source it asks for another
    // input source.
    SDL_DetachVirtualJoystick(pad);
    poll();
    card = drawn([&] { cfg_card_assist(&mm, &theme, 0); });
    EXPECT_TRUE(has(card, "Controller shortcuts hidden: Player 1's gamepad is not connected."));
    launcher_model_set_source(&mm, 0, LAUNCHER_SOURCE_KEYBOARD, 0, nullptr, nullptr);
    EXPECT_FALSE(assist_pad_column_available(&mm));
    card = drawn([&] { cfg_card_assist(&mm, &theme, 0); });
    EXPECT_TRUE(has(card, "Controller shortcuts hidden: set Player 1's input source to a gamepad."));
    // The keyboard is still the source here, so it is the profile alone that brings the column
    // back.
    mm.profile = &kSystemProfileNes;
    mm.profile_id = "nes";
    EXPECT_TRUE(assist_pad_column_available(&mm)) << "other profiles always have the column";
}

// The host's keyboard shortcuts are its hotkeys: the card shows the keys
// the Hotkeys tab shows, follows a change made there, and captures into it.
TEST_F(AssistTools, HostShortcutKeysAreTheHotkeys) {
    info.launcher_binds = 1;  // the launcher keeps them in keybinds.ini, as for the product
    LauncherModel& mm = psx_model();
    open_imgui(900, 900);
    std::string card = drawn([&] { cfg_card_assist(&mm, &theme, 0); });
    for (const char* key : {"F8", "F7", "Tab", "F9"}) EXPECT_TRUE(has(card, key)) << key << " in\n" << card;
    EXPECT_FALSE(has(card, "(unbound)")) << card;
    // An index into the launcher's hotkeys, not into the assist shortcuts; the slot change and the
    // capture below both use it.
    constexpr int kRewind = 14;
    // Fills the second slot and leaves the first alone, so the card lists both keys in slot order.
    launcher_binds_set_hotkey_slot(&mm, kRewind, 1, SDLK_G, 0);
    card = drawn([&] { cfg_card_assist(&mm, &theme, 0); });
    EXPECT_TRUE(has(card, "F8, G")) << card;
    // Started as a hotkey capture, yet the assist card shows it, because both places work on the
    // same binding.
    launcher_model_begin_hk_capture(&mm, kRewind);
    card = drawn([&] { cfg_card_assist(&mm, &theme, 0); });
    EXPECT_TRUE(has(card, "[ key... ]")) << card;
    launcher_model_cancel_hk_capture(&mm);
}

TEST_F(AssistTools, OtherPlayersSeeTheShortcutsReadOnly) {
    LauncherModel& mm = psx_model();
    open_imgui(900, 900);
    // Players are counted from 0, so 1 is player 2.
    const std::string card = drawn([&] { cfg_card_assist(&mm, &theme, 1); });
    EXPECT_TRUE(has(card, "Host shortcuts fire from Player 1's controller."));
    EXPECT_TRUE(has(card, "Rewind"));

    info.assist_shortcut_count = 0;
    LauncherModel& none = psx_model();
    // Starts as true, so that the false below can come from nothing but the card itself, which has
    // nothing to draw without shortcuts.
    bool drew = true;
    frame([&] { drew = cfg_card_assist(&none, &theme, 0); });
    EXPECT_FALSE(drew);
}

// A host that keeps its bindings in the settings record lists the
// shortcuts on the view too, with a whole-number speed at scale 1.
TEST_F(AssistTools, TheViewListsShortcutsOfAHostHoldingItsBindings) {
    info.launcher_binds = 0;
    // At scale 1 the limits are whole speeds, 2 to 8, and the view offers the slider that it
    // leaves out at scale 10.
    info.fast_forward_min = 2;
    info.fast_forward_max = 8;
    info.fast_forward_scale = 1;
    info.assist_text = "Cheats for this game.";
    LauncherModel& mm = psx_model();
    mm.settings.AssistKeys[0] = SDL_SCANCODE_R;
    open_imgui(900, 900);
    const std::string view = drawn([&] { draw_assist_tools(&mm, &theme); });
    EXPECT_TRUE(has(view, "Cheats for this game."));
    EXPECT_TRUE(has(view, "FAST-FORWARD SPEED"));
    EXPECT_TRUE(has(view, "HOST SHORTCUTS"));
    EXPECT_TRUE(has(view, "Reset Host Shortcuts"));
    EXPECT_TRUE(has(view, "R"));
    // Set on the live model: the next draw already uses the other heading and the other name on
    // the reset button.
    mm.settings.AssistShortcutMode = 1;
    const std::string controls = drawn([&] { draw_assist_tools(&mm, &theme); });
    EXPECT_TRUE(has(controls, "ASSIST CONTROLS"));
    EXPECT_TRUE(has(controls, "Reset Assist Controls"));
}

}  // namespace assist_tools_test
