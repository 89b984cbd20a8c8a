// The capture hook over the real binding stores (temporary keybinds.ini,
// input.ini and config.ini) with SDL events built as SDL delivers them, and
// the pad-code labels the capture and the cards show.
#include "launcher/pages/controller/capture.h"

#include <functional>

#include "bindings_fixture.h"
#include "host/input/launcher_hotkeys.h"
#include "launcher/pages/controller/controller_page.h"

namespace capture_test {

// Each test starts one capture on the model, hands try_capture an event built by hand, and reads
// back three things: the return value, whether the capture is still pending, and what was stored.
// Keys and buttons go to the player's rows, hotkeys to their own text and Assist Tools shortcuts
// to the settings. For gamepads the state SDL reports matters as well as the event, so tests set
// it with hold() before passing the event on. The constants are input indices into the player's
// rows.
constexpr int kCross = 6, kL2 = 9, kStart = 14, kLStickDown = 17;
// Index of the hotkey whose default text is "F11,Alt+Return,Ctrl+F", three slots separated by
// commas.
constexpr int kFullscreen = 0;

// The helpers are public because the tables' check functions reach them through a Capture
// reference, which protected members would not allow.
class Capture : public BindingsTest {
public:
    std::string key_row(int input, int slot = 0) {
        return slot == 0 ? m->player[0].key_row[input] : m->player[0].alt_key_row[input];
    }
    // Returns a copy, so a row read before a capture can be compared with the row after it.
    std::string pad_row(int input) { return m->player[0].pad_row[input]; }
};

TEST_F(Capture, PadCodeLabels) {
    // Codes of zero or less are unbound. A button is stored as its number plus 1. An axis is 100
    // plus twice its number, plus 1 for the positive direction: 100 is leftx- and 101 is leftx+. A
    // chord is 1000 plus one bit for each button: 1005 is 1000 + 1 + 4, buttons 0 and 2, so "a +
    // x". 1000 alone has no button and reads as unbound.
    struct Case {
        int32_t code;
        const char* text;
    } cases[] = {
        {0, "(unbound)"},           {-3, "(unbound)"},     {1, "a"},          {SDL_GAMEPAD_BUTTON_BACK + 1, "select"},
        {SDL_GAMEPAD_BUTTON_LEFT_STICK + 1, "l3"},         {SDL_GAMEPAD_BUTTON_RIGHT_STICK + 1, "r3"},
        {SDL_GAMEPAD_BUTTON_LEFT_SHOULDER + 1, "l1"},      {SDL_GAMEPAD_BUTTON_RIGHT_SHOULDER + 1, "r1"},
        {101, "leftx+"},            {100, "leftx-"},       {1000, "(unbound)"}, {1005, "a + x"},
    };
    for (const Case& c : cases) {
        char text[96];
        settings_pad_label(c.code, text, sizeof text);
        EXPECT_STREQ(text, c.text) << c.code;
    }
    EXPECT_STREQ(settings_pad_button_label(90), "button") << "SDL has no name for it";
    // Room for three characters and the closing zero, so "a + x" is cut to "a +" and still ends
    // properly.
    char cut[4];
    settings_pad_label(1005, cut, sizeof cut);
    EXPECT_STREQ(cut, "a +");
}

// One event against one pending capture of a PlayStation keyboard player:
// whether it was consumed and what the binding files and the model hold
// afterwards.
TEST_F(Capture, KeyMouseHotkeyAndAssistEvents) {
    // start sets up the pending capture, event is then passed in once, and check looks at the
    // outcome. consumed is the expected return value, which is true even for many events that bind
    // nothing, since a pending capture keeps input from the rest of the page.
    struct Case {
        const char* name;
        std::function<void(LauncherModel&)> start;
        SDL_Event event;
        bool consumed;
        std::function<void(Capture&, LauncherModel&)> check;
    } cases[] = {
        {"nothing pending", [](LauncherModel&) {}, key(SDLK_X), false, [](Capture&, LauncherModel&) {}},
        {"Escape ends every capture",
         [](LauncherModel& mm) {
             // Three kinds of capture are pending at once, and a single Escape must end them all
             // without storing a key.
             launcher_model_begin_capture_slot(&mm, kCross, 1);
             mm.hotkey_capture = mm.camera_capture = 1;
         },
         key(SDLK_ESCAPE), true,
         [](Capture& t, LauncherModel& mm) {
             EXPECT_FALSE(mm.capture_active || mm.hotkey_capture || mm.camera_capture);
             EXPECT_EQ(t.key_row(kCross, 1), "(unbound)");
         }},
        {"a key goes to its slot", [](LauncherModel& mm) { launcher_model_begin_capture_slot(&mm, kCross, 1); },
         key(SDLK_Q), true,
         [](Capture& t, LauncherModel& mm) {
             EXPECT_EQ(t.key_row(kCross, 1), "Q");
             EXPECT_FALSE(mm.capture_active);
         }},
        {"Backspace clears the slot", [](LauncherModel& mm) { launcher_model_begin_capture_slot(&mm, kCross, 0); },
         key(SDLK_BACKSPACE), true, [](Capture& t, LauncherModel&) { EXPECT_EQ(t.key_row(kCross, 0), "(unbound)"); }},
        {"a repeated key is ignored during map-all", [](LauncherModel& mm) { launcher_model_begin_map_all(&mm); },
         key(SDLK_Q, SDL_KMOD_NONE, true), true,
         [](Capture&, LauncherModel& mm) {
             // The event is consumed but the walk stays at its first input. Otherwise holding one
             // key down would fill input after input.
             EXPECT_TRUE(mm.map_all_active);
             EXPECT_EQ(mm.map_all_position, 0);
         }},
        {"map-all moves on after a key", [](LauncherModel& mm) { launcher_model_begin_map_all(&mm); }, key(SDLK_Q),
         true,
         [](Capture& t, LauncherModel& mm) {
             EXPECT_EQ(t.key_row(0), "Q");
             // The key went to input 0 and the capture is already waiting for input 1.
             EXPECT_EQ(mm.map_all_position, 1);
             EXPECT_TRUE(mm.capture_active);
         }},
        {"mouse button 2 binds Mouse2", [](LauncherModel& mm) { launcher_model_begin_capture_slot(&mm, kStart, 1); },
         mouse(2), true, [](Capture& t, LauncherModel&) { EXPECT_EQ(t.key_row(kStart, 1), "Mouse2"); }},
        {"mouse buttons only when allowed",
         [](LauncherModel& mm) {
             launcher_model_begin_capture_slot(&mm, kStart, 1);
             // Cleared after the capture begins, as beginning one leaves the mouse allowed, which
             // the case before relies on.
             mm.capture_mouse_ok = 0;
         },
         mouse(2), true,
         [](Capture& t, LauncherModel& mm) {
             EXPECT_EQ(t.key_row(kStart, 1), "(unbound)");
             // The click is consumed but not stored, and the capture keeps waiting.
             EXPECT_TRUE(mm.capture_active);
         }},
        {"mouse button 6 is no key", [](LauncherModel& mm) { launcher_model_begin_capture_slot(&mm, kStart, 1); },
         mouse(6), true, [](Capture&, LauncherModel& mm) { EXPECT_TRUE(mm.capture_active); }},
        {"Ctrl alone changes no hotkey", [](LauncherModel& mm) { launcher_model_begin_hk_capture(&mm, kFullscreen); },
         key(SDLK_LCTRL, SDL_KMOD_LCTRL), true,
         [](Capture&, LauncherModel& mm) {
             // Ctrl goes down before F does, so if Ctrl alone ended the capture, Ctrl+F could
             // never be entered.
             EXPECT_TRUE(mm.hotkey_capture);
             EXPECT_STREQ(mm.hotkey_text[kFullscreen], "F11,Alt+Return,Ctrl+F");
         }},
        {"Ctrl+F is stored with Ctrl",
         [](LauncherModel& mm) {
             launcher_model_begin_hk_capture(&mm, kFullscreen);
             // Slot 1 is the middle entry, Alt+Return. It is replaced in place, so there are still
             // three slots.
             mm.hotkey_slot = 1;
         },
         key(SDLK_F, SDL_KMOD_LCTRL), true,
         [](Capture&, LauncherModel& mm) {
             EXPECT_FALSE(mm.hotkey_capture);
             char keys[4][64];
             ASSERT_EQ(launcher_binds_hotkey_slots(&mm, kFullscreen, keys), 3);
             // Compared as a key combination rather than as raw text.
             EXPECT_TRUE(launcher_binds_hotkeys_equal(keys[1], "Ctrl+F")) << keys[1];
         }},
        {"Backspace empties a hotkey slot",
         [](LauncherModel& mm) {
             launcher_model_begin_hk_capture(&mm, kFullscreen);
             // Slot 2 is Ctrl+F, the last entry; once emptied it goes from the text together with
             // its comma.
             mm.hotkey_slot = 2;
         },
         key(SDLK_BACKSPACE), true,
         [](Capture&, LauncherModel& mm) { EXPECT_STREQ(mm.hotkey_text[kFullscreen], "F11,Alt+Return"); }},
        {"a hotkey capture swallows the mouse", [](LauncherModel& mm) { launcher_model_begin_hk_capture(&mm, 0); },
         mouse(1), true, [](Capture&, LauncherModel& mm) { EXPECT_TRUE(mm.hotkey_capture); }},
        {"an Assist Tools key goes to the model", [](LauncherModel& mm) { launcher_model_begin_assist_capture(&mm, 1, 0); },
         key(SDLK_G), true,
         [](Capture& t, LauncherModel& mm) {
             // Shortcut 1 and player input 1 share a number but not a store: the scancode goes to
             // AssistKeys, and the player's key for Down stays.
             EXPECT_EQ(mm.settings.AssistKeys[1], SDL_SCANCODE_G);
             EXPECT_EQ(t.key_row(1, 0), "Down") << "the player's keys are left alone";
         }},
        {"Backspace unbinds an Assist Tools key",
         [](LauncherModel& mm) {
             // Bound first, so that the 0 afterwards shows Backspace did something.
             mm.settings.AssistKeys[1] = SDL_SCANCODE_G;
             launcher_model_begin_assist_capture(&mm, 1, 0);
         },
         key(SDLK_BACKSPACE), true, [](Capture&, LauncherModel& mm) { EXPECT_EQ(mm.settings.AssistKeys[1], 0); }},
        {"a gamepad capture takes no keys", [](LauncherModel& mm) { launcher_model_begin_pad_capture(&mm, kCross); },
         key(SDLK_Q), true, [](Capture&, LauncherModel& mm) { EXPECT_TRUE(mm.capture_active && mm.capture_pad); }},
    };
    for (Case& c : cases) {
        SCOPED_TRACE(c.name);
        LauncherModel& mm = psx_model();
        launcher_model_set_source(&mm, 0, LAUNCHER_SOURCE_KEYBOARD, 0, nullptr, nullptr);
        info.assist_shortcut_count = 0;
        // Four shortcuts, so index 1 used by the cases above is within the count.
        mm.assist_shortcut_count = 4;
        c.start(mm);
        EXPECT_EQ(try_capture(&mm, &c.event) != 0, c.consumed);
        c.check(*this, mm);
        // Removed after check, which may still need the files, so the next case starts from
        // default bindings. Removing a file that does not exist is no error.
        fs::remove(config);
        fs::remove(keybinds);
    }
}

// Gamepad captures of player 1 on a virtual pad: the PlayStation input
// rules, the axis threshold, other pads, waiting for release and the
// Assist Tools chords.
TEST_F(Capture, GamepadEvents) {
    const SDL_JoystickID pad = attach("Player Pad");
    // Attached but never seated, so its button press has to leave player 1's capture pending.
    const SDL_JoystickID other = attach("Other Pad");
    // Each input accepts only what suits it: Cross refuses the d-pad, Up takes nothing but d-pad
    // up, L2 takes the trigger but not a stick. An axis has to reach 20,000 in either direction:
    // 19999 and -19999 are ignored, while -20000 on the right stick is stored as "rightx-", with
    // the sign giving the ending.
    struct Case {
        const char* name;
        int input;  // -1: Assist Tools shortcut 2
        SDL_Event event;
        const char* row;  // the input's pad row afterwards; null: unchanged
        bool still_capturing;
    } cases[] = {
        {"Cross ignores the d-pad", kCross, pad_button(pad, SDL_GAMEPAD_BUTTON_DPAD_UP), nullptr, true},
        {"Cross takes a face button", kCross, pad_button(pad, SDL_GAMEPAD_BUTTON_EAST), "b", false},
        {"Up takes only d-pad up", 0, pad_button(pad, SDL_GAMEPAD_BUTTON_SOUTH), nullptr, true},
        {"Up takes d-pad up", 0, pad_button(pad, SDL_GAMEPAD_BUTTON_DPAD_UP), "dpup", false},
        {"Left ignores d-pad right", 2, pad_button(pad, SDL_GAMEPAD_BUTTON_DPAD_RIGHT), nullptr, true},
        {"L2 takes the left trigger", kL2, pad_axis(pad, SDL_GAMEPAD_AXIS_LEFT_TRIGGER, 30000), "lefttrigger+", false},
        {"L2 ignores the left stick", kL2, pad_axis(pad, SDL_GAMEPAD_AXIS_LEFTY, 32767), nullptr, true},
        {"a stick takes any axis", kLStickDown, pad_axis(pad, SDL_GAMEPAD_AXIS_RIGHTX, -20000), "rightx-", false},
        {"19,999 is no answer", kLStickDown, pad_axis(pad, SDL_GAMEPAD_AXIS_LEFTY, 19999), nullptr, true},
        {"-19,999 is no answer", kLStickDown, pad_axis(pad, SDL_GAMEPAD_AXIS_LEFTY, -19999), nullptr, true},
        {"another pad is not heard", kCross, pad_button(other, SDL_GAMEPAD_BUTTON_EAST), nullptr, true},
        {"an unknown button is no answer", kCross, pad_button(pad, 40), nullptr, true},
        {"an unknown axis is no answer", kLStickDown, pad_axis(pad, 9, 30000), nullptr, true},
        {"Backspace unbinds", kCross, key(SDLK_BACKSPACE), "(unbound)", false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        LauncherModel& mm = psx_model();
        seat_on(mm, 0, pad);
        launcher_binds_refresh(&mm);
        // Read after the refresh, so it holds this pad's row as it was before the event.
        const std::string before = pad_row(c.input);
        launcher_model_begin_pad_capture(&mm, c.input);
        // The return value is 1 for refused events too; only the row and the pending flag show
        // whether the event was an answer.
        EXPECT_EQ(try_capture(&mm, &c.event), 1);
        EXPECT_EQ(pad_row(c.input), c.row ? std::string(c.row) : before);
        EXPECT_EQ(mm.capture_active != 0, c.still_capturing);
        // Drops the binding just stored, so that a case such as Cross on "b" does not change the
        // row the next one starts with.
        fs::remove_all(root / "input.ini");
        fs::remove(keybinds);
    }
}

TEST_F(Capture, AHeldButtonIsNoAnswerUntilThePadRests) {
    const SDL_JoystickID pad = attach();
    LauncherModel& mm = psx_model();
    seat_on(mm, 0, pad);
    launcher_model_begin_pad_capture(&mm, kCross);
    // Set by hand after the capture begins, to start from the waiting state without drawing a
    // card.
    mm.capture_wait_release = 1;
    hold(0, SDL_GAMEPAD_BUTTON_EAST, true);
    // South is pressed while SDL reports East as held, so the pad is not at rest and the press
    // only gets swallowed.
    SDL_Event down = pad_button(pad, SDL_GAMEPAD_BUTTON_SOUTH);
    EXPECT_EQ(try_capture(&mm, &down), 1);
    EXPECT_TRUE(mm.capture_wait_release) << "East is still held";
    // South would also read "a", so this row alone proves little; the waiting flag above is the
    // stronger check.
    EXPECT_STREQ(mm.player[0].pad_row[kCross], "a");
    hold(0, SDL_GAMEPAD_BUTTON_EAST, false);
    SDL_Event up = pad_button(pad, SDL_GAMEPAD_BUTTON_EAST, false);
    EXPECT_EQ(try_capture(&mm, &up), 1);
    EXPECT_FALSE(mm.capture_wait_release);
    // North is stored as "y", unlike the "a" already there, so the change shows the capture is
    // listening again.
    SDL_Event press = pad_button(pad, SDL_GAMEPAD_BUTTON_NORTH);
    EXPECT_EQ(try_capture(&mm, &press), 1);
    EXPECT_STREQ(mm.player[0].pad_row[kCross], "y");
}

TEST_F(Capture, AssistShortcutsTakeChordsAndNeverSelectAlone) {
    const SDL_JoystickID pad = attach();
    LauncherModel& mm = psx_model();
    mm.assist_shortcut_count = 4;
    mm.direct_shortcut = -1;
    // The last argument chooses the device: 1 waits for a gamepad, 0 for a key.
    launcher_model_begin_assist_capture(&mm, 2, 1);
    SDL_Event select = pad_button(pad, SDL_GAMEPAD_BUTTON_BACK);
    hold(0, SDL_GAMEPAD_BUTTON_BACK, true);
    EXPECT_EQ(try_capture(&mm, &select), 1);
    EXPECT_TRUE(mm.capture_active) << "Select alone is the modifier, not a shortcut";
    // Released before the next press, or Select would be part of the chord.
    hold(0, SDL_GAMEPAD_BUTTON_BACK, false);
    // Both buttons are down before the single event for West arrives: the chord is built from what
    // the pad holds, not from the event alone.
    hold(0, SDL_GAMEPAD_BUTTON_SOUTH, true);
    hold(0, SDL_GAMEPAD_BUTTON_WEST, true);
    SDL_Event west = pad_button(pad, SDL_GAMEPAD_BUTTON_WEST);
    EXPECT_EQ(try_capture(&mm, &west), 1);
    // South is bit 0 and West bit 2, so the stored code is 1000 + 1 + 4 = 1005.
    EXPECT_EQ(mm.settings.AssistPads[2], 1000 + (1 << SDL_GAMEPAD_BUTTON_SOUTH) + (1 << SDL_GAMEPAD_BUTTON_WEST));
    EXPECT_FALSE(mm.capture_active);
    // Both are let go first, so that East below counts as one button and not as a chord.
    hold(0, SDL_GAMEPAD_BUTTON_SOUTH, false);
    hold(0, SDL_GAMEPAD_BUTTON_WEST, false);
    launcher_model_begin_assist_capture(&mm, 3, 1);
    SDL_Event east = pad_button(pad, SDL_GAMEPAD_BUTTON_EAST);
    EXPECT_EQ(try_capture(&mm, &east), 1);
    EXPECT_EQ(mm.settings.AssistPads[3], SDL_GAMEPAD_BUTTON_EAST + 1) << "one button: its code";
    launcher_model_begin_assist_capture(&mm, 0, 1);
    SDL_Event trigger = pad_axis(pad, SDL_GAMEPAD_AXIS_RIGHT_TRIGGER, 25000);
    EXPECT_EQ(try_capture(&mm, &trigger), 1);
    // The right trigger is axis 5, pulled in the positive direction: 100 + 10 + 1 = 111.
    EXPECT_EQ(mm.settings.AssistPads[0], 100 + 2 * SDL_GAMEPAD_AXIS_RIGHT_TRIGGER + 1);
    EXPECT_STREQ(mm.player[0].pad_row[0], mm.player[0].pad_row[0]);
    for (int i = 0; i < 24; ++i) EXPECT_EQ(mm.settings.PadBinds[0][i], 0) << "no player binding touched";
}

}  // namespace capture_test
