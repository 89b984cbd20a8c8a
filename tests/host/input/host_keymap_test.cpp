/*
 * Checks the hotkey table that host_keymap_load builds: its defaults, how [KeyMap] lines change
 * them, how keys and modifiers are matched, and how a binding is spelled for display. load()
 * writes a config.ini, loads it and returns what went to standard error; the match, down and label
 * calls then read the resulting table. That table lasts between tests, so each test loads a keymap
 * before asking about it.
 */
#include "host/input/host_keymap.h"

#include <gtest/gtest.h>

#include <array>
#include <string>

#include "host/input/input_test_support.h"

namespace {

using input_test::write_file;

constexpr uint32_t kLCtrl = SDL_KMOD_LCTRL, kRCtrl = SDL_KMOD_RCTRL, kLShift = SDL_KMOD_LSHIFT,
                   kLAlt = SDL_KMOD_LALT;

class HostKeymap : public input_test::BindingFileTest {
  protected:
    // Loads a config.ini whose [KeyMap] holds `lines`; returns standard error.
    std::string load(const std::string& lines) {
        // The sections around [keymap] are bait: Fullscreen = None and Rewind = F2 must not reach
        // the table. The lower-case section name shows that its case does not matter.
        write_file(file("config.ini"),
                   "[Video]\nFullscreen = None\n[keymap]\n" + lines + "[Other]\nRewind = F2\n");
        testing::internal::CaptureStderr();
        host_keymap_load(file("config.ini").c_str());
        return testing::internal::GetCapturedStderr();
    }
    std::string label(int action) {
        char buf[64];
        // The returned text may lie in buf, so it is copied into the std::string before buf goes
        // out of scope.
        return host_keymap_label(action, buf, sizeof buf);
    }
};

TEST_F(HostKeymap, NoFileGivesAllDefaults) {
    host_keymap_load(file("config.ini").c_str());
    struct Case {
        int action;
        uint32_t key;
        uint32_t mods;
    };
    // Several keys serve two actions and differ only by modifier, such as F5 for quick save and
    // Shift+F5 for quick load, or F10 and Ctrl+F10.
    const Case cases[] = {
        {HOST_KEY_FULLSCREEN, SDLK_F11, 0},         {HOST_KEY_FULLSCREEN, SDLK_RETURN, kLAlt},
        {HOST_KEY_FULLSCREEN, SDLK_F, kLCtrl},      {HOST_KEY_TURBO, SDLK_TAB, 0},
        {HOST_KEY_VOLUME_UP, SDLK_KP_PLUS, 0},      {HOST_KEY_VOLUME_DOWN, SDLK_KP_MINUS, 0},
        {HOST_KEY_DISPLAY_PERF, SDLK_F, 0},         {HOST_KEY_REWIND, SDLK_F8, 0},
        {HOST_KEY_SAVE_STATE_MENU, SDLK_F7, 0},     {HOST_KEY_SCANLINES, SDLK_F6, 0},
        {HOST_KEY_TURBO_TOGGLE, SDLK_F9, 0},        {HOST_KEY_CAPTURE_MARK, SDLK_M, kLCtrl},
        {HOST_KEY_OPEN_LAUNCHER, SDLK_L, kLCtrl},   {HOST_KEY_OPEN_LAUNCHER, SDLK_F10, 0},
        {HOST_KEY_MOUSE_CAPTURE, SDLK_F10, kLCtrl}, {HOST_KEY_REPLAY_RECORD, SDLK_F12, 0},
        {HOST_KEY_RUNTIME_MENU, SDLK_F1, 0},        {HOST_KEY_SWAP_CONTROLLER_PORTS, SDLK_F6, kLCtrl},
        {HOST_KEY_ANALOG_MODE, SDLK_F3, 0},         {HOST_KEY_QUICK_SAVE, SDLK_F5, 0},
        {HOST_KEY_QUICK_LOAD, SDLK_F5, kLShift},
    };
    for (const Case& c : cases) EXPECT_EQ(host_keymap_match(c.action, c.key, c.mods), 1) << c.action;
    host_keymap_load(nullptr);
    EXPECT_EQ(host_keymap_match(HOST_KEY_QUICK_LOAD, SDLK_F5, kLShift), 1);
}

// Folding makes left and right Ctrl the same and drops Num and Caps Lock. What is left must be
// equal, not merely contain the binding: Ctrl+Shift+F fires neither F nor Ctrl+F.
TEST_F(HostKeymap, ModifiersMustBeEqualAfterFolding) {
    host_keymap_load(nullptr);
    EXPECT_EQ(host_keymap_match(HOST_KEY_DISPLAY_PERF, SDLK_F, 0), 1);
    EXPECT_EQ(host_keymap_match(HOST_KEY_FULLSCREEN, SDLK_F, 0), 0);
    EXPECT_EQ(host_keymap_match(HOST_KEY_FULLSCREEN, SDLK_F, kLCtrl), 1);
    EXPECT_EQ(host_keymap_match(HOST_KEY_DISPLAY_PERF, SDLK_F, kLCtrl), 0);
    EXPECT_EQ(host_keymap_match(HOST_KEY_FULLSCREEN, SDLK_F, kLCtrl | kLShift), 0);
    EXPECT_EQ(host_keymap_match(HOST_KEY_DISPLAY_PERF, SDLK_F, kLCtrl | kLShift), 0);
    EXPECT_EQ(host_keymap_match(HOST_KEY_MOUSE_CAPTURE, SDLK_F10, kRCtrl), 1);
    EXPECT_EQ(host_keymap_match(HOST_KEY_MOUSE_CAPTURE, SDLK_F10, kLCtrl | SDL_KMOD_NUM | SDL_KMOD_CAPS), 1);
    // A scancode match stands in for the key code (another layout).
    EXPECT_EQ(host_keymap_match_event(HOST_KEY_DISPLAY_PERF, 'z', SDL_SCANCODE_F, 0), 1);
    // Scancode 0 means unknown and must not match, or a key without a scancode could fire an
    // action.
    EXPECT_EQ(host_keymap_match_event(HOST_KEY_DISPLAY_PERF, 'z', 0, 0), 0);
    EXPECT_EQ(host_keymap_match(HOST_KEY_ACTION_COUNT, SDLK_F, 0), 0);

    std::array<bool, 512> keys{};
    keys[SDL_SCANCODE_F5] = true;
    // F5 is held in each of these checks; the modifiers alone decide between save and load.
    EXPECT_EQ(host_keymap_down(HOST_KEY_QUICK_SAVE, keys.data(), 0), 1);
    EXPECT_EQ(host_keymap_down(HOST_KEY_QUICK_LOAD, keys.data(), 0), 0);
    EXPECT_EQ(host_keymap_down(HOST_KEY_QUICK_LOAD, keys.data(), SDL_KMOD_RSHIFT), 1);
    EXPECT_EQ(host_keymap_down(HOST_KEY_QUICK_SAVE, nullptr, 0), 0);
}

TEST_F(HostKeymap, LinesReplaceOrEmptyTheDefaults) {
    const std::string err = load(
        "Fullscreen = F11, Alt+Return\n"
        "  quickload\t=\tshift+f5\r\n"
        "TurboToggle = None\n"
        "Turbo =\n"
        "Scanlines = (unbound), none\n"
        "VolumeUp = A, B, C, D, E\n"
        "AnalogMode = Ctrl+, F4\n"
        "ReplayRecord = Ctrl+Nope, F2\n"
        "Rewind = F8 # x\n"
        "Unknown = F4\n"
        "# Turbo = F3\n");
    // Exactly two complaints, in file order. A # opens a comment only at the start of a line, so
    // "F8 # x" is taken as a key name. A bad name costs only its own combination: ReplayRecord
    // keeps F2. The bare "Ctrl+" and the unknown action pass without a message.
    EXPECT_EQ(err, "host_keymap: unknown key 'Nope'\nhost_keymap: unknown key 'F8 # x'\n");
    EXPECT_EQ(host_keymap_match(HOST_KEY_FULLSCREEN, SDLK_F11, 0), 1);
    EXPECT_EQ(host_keymap_match(HOST_KEY_FULLSCREEN, SDLK_RETURN, kLAlt), 1);
    EXPECT_EQ(host_keymap_match(HOST_KEY_FULLSCREEN, SDLK_F, kLCtrl), 0)
        << "a line replaces all three defaults";
    EXPECT_EQ(host_keymap_match(HOST_KEY_QUICK_LOAD, SDLK_F5, kLShift), 1);
    EXPECT_EQ(host_keymap_match(HOST_KEY_TURBO_TOGGLE, SDLK_F9, 0), 0);
    EXPECT_EQ(host_keymap_match(HOST_KEY_TURBO, SDLK_TAB, 0), 0);
    EXPECT_EQ(host_keymap_match(HOST_KEY_SCANLINES, SDLK_F6, 0), 0);
    EXPECT_EQ(host_keymap_match(HOST_KEY_VOLUME_UP, SDLK_D, 0), 1);
    EXPECT_EQ(host_keymap_match(HOST_KEY_VOLUME_UP, SDLK_E, 0), 0) << "a fifth combination is dropped";
    EXPECT_EQ(host_keymap_match(HOST_KEY_ANALOG_MODE, SDLK_F4, 0), 1);
    EXPECT_EQ(host_keymap_match(HOST_KEY_REPLAY_RECORD, SDLK_F2, 0), 1);
    // A line whose only key is bad leaves the action empty; it does not fall back to the default
    // F8.
    EXPECT_EQ(host_keymap_match(HOST_KEY_REWIND, SDLK_F8, 0), 0);
    EXPECT_EQ(label(HOST_KEY_REWIND), "") << "explicitly empty";
    EXPECT_EQ(label(HOST_KEY_TURBO), "");
    EXPECT_EQ(host_keymap_match(HOST_KEY_RUNTIME_MENU, SDLK_F1, 0), 1)
        << "actions without a line keep defaults";

    // A line taken out of the file brings the defaults back at the next load.
    load("");
    EXPECT_EQ(host_keymap_match(HOST_KEY_REWIND, SDLK_F8, 0), 1);
    EXPECT_EQ(host_keymap_match(HOST_KEY_FULLSCREEN, SDLK_F, kLCtrl), 1);
}

TEST_F(HostKeymap, LabelsAreDrawableInTheUpperCaseFont) {
    // Modifiers are printed in the order Ctrl, Alt, Shift however the line has them, and signs
    // such as [ become words. In "Ctrl+Keypad +" the last plus belongs to the key name.
    load(
        "VolumeUp = Ctrl+Keypad +\n"
        "Turbo = [\n"
        "Rewind = Shift+Ctrl+Alt+/\n"
        "Scanlines = Left Ctrl\n"
        "AnalogMode = ;\n");
    EXPECT_EQ(label(HOST_KEY_VOLUME_UP), "Ctrl+KEYPAD +");
    EXPECT_EQ(label(HOST_KEY_TURBO), "LBRK");
    EXPECT_EQ(label(HOST_KEY_REWIND), "Ctrl+Alt+Shift+SLASH");
    EXPECT_EQ(label(HOST_KEY_SCANLINES), "LEFT CTRL");
    EXPECT_EQ(label(HOST_KEY_ANALOG_MODE), "SEMI");
    // Three combinations are bound by default; the label shows the first.
    EXPECT_EQ(label(HOST_KEY_FULLSCREEN), "F11");
    EXPECT_EQ(label(HOST_KEY_ACTION_COUNT), "");
    char tiny[5];
    // Five bytes hold four characters and the terminator, so "Ctrl+KEYPAD +" is cut to "Ctrl".
    EXPECT_STREQ(host_keymap_label(HOST_KEY_VOLUME_UP, tiny, sizeof tiny), "Ctrl");
    EXPECT_STREQ(host_keymap_label(HOST_KEY_VOLUME_UP, nullptr, 8), "");
}

}  // namespace
