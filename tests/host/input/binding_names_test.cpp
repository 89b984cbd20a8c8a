/*
 * Checks the translation between binding names and numeric codes in both directions, for keys,
 * mouse buttons and the buttons and axes of a pad. Tables of cases are run through the lookups.
 * Unknown key text gives 0, which also means unbound, while unknown pad names give -1, because 0
 * is itself a valid pad index.
 */
#include "host/input/binding_names.h"

#include <gtest/gtest.h>

#include <string>

#include "host/input/input_test_support.h"

namespace {

using BindingNames = input_test::BindingFileTest;

TEST_F(BindingNames, TextToCodeByVocabulary) {
    // One text can mean different things in the three vocabularies: "Mouse Left" is known to the
    // runtime alone, and "lalt" to the runtime and the launcher but not as a scancode name. Mouse
    // buttons are 512 plus their number, so "mouse5" is 517, while "Mouse 1" with a space is
    // unknown.
    struct Case {
        const char* text;
        int32_t runtime, launcher, scancodes;
    };
    const Case cases[] = {
        {"Return", 40, 40, 40},    {"return", 40, 40, 40},  {"Enter", 40, 40, 40},
        {"enter", 40, 40, 40},     {"X", 27, 27, 27},       {"Right Shift", 229, 229, 229},
        {"RSHIFT", 229, 229, 229}, {"esc", 41, 41, 41},     {"lalt", 226, 226, 0},
        {"Mouse1", 513, 513, 0},   {"mouse5", 517, 517, 0}, {"Mouse 1", 0, 0, 0},
        {"Mouse6", 0, 0, 0},       {"MMB", 514, 514, 0},    {"Mouse Left", 513, 0, 0},
        {"mouse x2", 517, 0, 0},   {"None", 0, 0, 0},       {"", 0, 0, 0},
        {"NoSuchKey", 0, 0, 0},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(psx_binding_code_from_name(c.text, PSX_BIND_VOCAB_RUNTIME), c.runtime) << c.text;
        EXPECT_EQ(psx_binding_code_from_name(c.text, PSX_BIND_VOCAB_LAUNCHER), c.launcher) << c.text;
        EXPECT_EQ(psx_binding_code_from_name(c.text, PSX_BIND_VOCAB_SCANCODES), c.scancodes) << c.text;
    }
    EXPECT_EQ(psx_binding_code_from_name(nullptr, PSX_BIND_VOCAB_RUNTIME), 0);
}

TEST_F(BindingNames, CodeToFileNameAndLauncherName) {
    // Codes 512 and 518 lie just outside the five mouse buttons. Anything without a name is
    // written to a file as "None" but shown as "(unbound)".
    struct Case {
        int32_t code;
        const char* file;
        const char* shown;
    };
    const Case cases[] = {
        {513, "Mouse1", "Mouse1"},  {514, "Mouse2", "Mouse2"},  {517, "Mouse5", "Mouse5"},
        {0, "None", "(unbound)"},   {300, "None", "(unbound)"}, {512, "None", "(unbound)"},
        {518, "None", "(unbound)"}, {-4, "None", "(unbound)"},  {229, "Right Shift", "Right Shift"},
    };
    for (const Case& c : cases) {
        EXPECT_STREQ(psx_binding_code_file_name(c.code), c.file) << c.code;
        char shown[64];
        launcher_binding_code_name(c.code, shown, sizeof shown);
        EXPECT_STREQ(shown, c.shown) << c.code;
    }
    // Six bytes hold five characters and the terminator, so "Right Shift" is cut to "Right".
    char small[6];
    launcher_binding_code_name(229, small, sizeof small);
    EXPECT_STREQ(small, "Right");
}

// The game's direct-shortcut button and input.ini sources name pad buttons
// the same way: "back" is button 4, whose pad hotkey word is 1000 + 2^4.
TEST_F(BindingNames, GamepadButtonAndAxisNames) {
    const int32_t back = psx_pad_button_from_name("back");
    EXPECT_EQ(back, 4);
    EXPECT_EQ(1000 + (1 << back), 1016);
    EXPECT_EQ(psx_pad_button_from_name("Back"), 4);
    EXPECT_EQ(psx_pad_button_from_name("leftshoulder"), 9);
    EXPECT_EQ(psx_pad_button_from_name("misc1"), 15);
    EXPECT_EQ(psx_pad_button_from_name("dp-up"), -1);
    EXPECT_EQ(psx_pad_button_from_name(nullptr), -1);
    EXPECT_STREQ(psx_pad_button_name(4), "back");
    EXPECT_EQ(psx_pad_axis_from_name("lefty"), 1);
    // "a" names a button, not an axis, so the axis lookup refuses it.
    EXPECT_EQ(psx_pad_axis_from_name("a"), -1);
    EXPECT_STREQ(psx_pad_axis_name(5), "righttrigger");
    // The axes end at index 5, and the name of an index beyond that is null.
    EXPECT_EQ(psx_pad_axis_name(6), nullptr);
}

}  // namespace
