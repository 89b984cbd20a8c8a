/*
 * Checks how hotkey lines in a config file become display texts, and how edits travel back to that
 * file. The fixture publishes a scratch path through g_launcher_config_path, reload_hotkey_display
 * fills the model from it, and the launcher_binds calls then change one slot, one action or a bit
 * mask of actions. Tests compare the model's text with the bytes on disk, because an accepted edit
 * has to reach both. Actions without a line in the file take defaults chosen by profile_id.
 */
#include "host/input/launcher_hotkeys.h"

#include <gtest/gtest.h>

#include <string>

#include "host/input/input_test_support.h"

namespace {

using input_test::read_file;
using input_test::write_file;

constexpr int kFullscreen = 0, kTurbo = 4, kRewind = 14, kOpenLauncher = 16, kQuickLoad = 19,
              kCaptureMark = 26;

class LauncherHotkeys : public input_test::BindingFileTest {
  protected:
    void SetUp() override {
        BindingFileTest::SetUp();
        config_ = file("config.ini");
        // The global holds a raw pointer into config_, so the string must not change until
        // TearDown clears the global.
        g_launcher_config_path = config_.c_str();
        model_.profile_id = "psx";
    }
    void TearDown() override {
        g_launcher_config_path = nullptr;
        BindingFileTest::TearDown();
    }
    std::string text(int action) const { return model_.hotkey_text[action]; }
    int slots(int action) { return launcher_binds_hotkey_slots(&model_, action, out_); }

    std::string config_;
    LauncherModel model_;
    char out_[4][64] = {};
};

TEST_F(LauncherHotkeys, DisplayTextsFromDefaultsAndKeyMap) {
    // Turbo under [Video] must not count, while [keymap] and turbo match in any case. The remark
    // and the CR are cut from F8, None and an empty value both unbind, and the commented
    // CaptureMark line leaves the default in place.
    write_file(config_,
               "[Video]\nTurbo = X\n"
               "[keymap]\n"
               "  Rewind = F8 # remark\r\n"
               "turbo\t=\tNone\n"
               "QuickLoad =\n"
               "#CaptureMark = Ctrl+K\n"
               "Unknown = F3\n");
    reload_hotkey_display(&model_);
    EXPECT_EQ(text(kRewind), "F8");
    EXPECT_EQ(text(kTurbo), "(unbound)");
    EXPECT_EQ(text(kQuickLoad), "(unbound)");
    EXPECT_EQ(text(kCaptureMark), "Ctrl+M");
    EXPECT_EQ(text(kFullscreen), "F11,Alt+Return,Ctrl+F");
    EXPECT_EQ(text(kOpenLauncher), "Ctrl+L,F10");
    EXPECT_EQ(text(5), "") << "WindowBigger has no default";

    model_.profile_id = "snes";
    reload_hotkey_display(&model_);
    EXPECT_EQ(text(kFullscreen), "Alt+Return");
    EXPECT_EQ(text(kOpenLauncher), "Ctrl+L");
}

TEST_F(LauncherHotkeys, SlotsAppendReplaceRemoveAndRefuse) {
    reload_hotkey_display(&model_);
    ASSERT_EQ(slots(kOpenLauncher), 2);
    EXPECT_STREQ(out_[0], "Ctrl+L");
    EXPECT_STREQ(out_[1], "F10");

    launcher_binds_set_hotkey_slot(&model_, kOpenLauncher, 3, SDLK_F2, 0);
    EXPECT_EQ(text(kOpenLauncher), "Ctrl+L,F10") << "slot 3 of a two-piece list is refused";
    // A slot equal to the current count appends, here index 2 of a two-piece list. Left and right
    // modifiers fold into one name, written as Alt before Shift.
    launcher_binds_set_hotkey_slot(&model_, kOpenLauncher, 2, SDLK_L, SDL_KMOD_LSHIFT | SDL_KMOD_RALT);
    EXPECT_EQ(text(kOpenLauncher), "Ctrl+L,F10,Alt+Shift+L");
    EXPECT_NE(read_file(config_).find("[KeyMap]\nOpenLauncher = Ctrl+L,F10,Alt+Shift+L\n"),
              std::string::npos);
    launcher_binds_set_hotkey_slot(&model_, kOpenLauncher, 3, SDLK_F4, 0);
    EXPECT_EQ(slots(kOpenLauncher), 4);
    launcher_binds_set_hotkey_slot(&model_, kOpenLauncher, 4, SDLK_F5, 0);
    EXPECT_EQ(text(kOpenLauncher), "Ctrl+L,F10,Alt+Shift+L,F4") << "a fifth combination is refused";
    launcher_binds_set_hotkey_slot(&model_, kOpenLauncher, -1, SDLK_F5, 0);
    // Removing index 1 closes the gap, so Alt+Shift+L moves from slot 2 to slot 1.
    launcher_binds_set_hotkey_slot(&model_, kOpenLauncher, 1, 0, 0);
    EXPECT_EQ(text(kOpenLauncher), "Ctrl+L,Alt+Shift+L,F4") << "key 0 removes the piece";

    // Unbinding writes an explicit None, since a missing line would bring the default back.
    launcher_binds_set_hotkey(&model_, kTurbo, 0, 0);
    EXPECT_EQ(text(kTurbo), "(unbound)");
    EXPECT_NE(read_file(config_).find("Turbo = None\n"), std::string::npos);
    EXPECT_EQ(slots(kTurbo), 0);
    launcher_binds_set_hotkey_slot(&model_, kTurbo, 0, SDLK_KP_PLUS, SDL_KMOD_RCTRL);
    EXPECT_EQ(text(kTurbo), "Ctrl+Keypad +");
    launcher_binds_set_hotkey(&model_, 27, SDLK_F1, 0);
    EXPECT_EQ(slots(27), 0);
    EXPECT_EQ(launcher_binds_hotkey_slots(nullptr, 0, out_), 0);
}

TEST_F(LauncherHotkeys, EqualityParsesOneCombinationEach) {
    struct Case {
        const char* a;
        const char* b;
        int equal;
    };
    // Text that names no key equals nothing, not even itself, so Nope and the empty string give 0.
    // The plus that ends "Keypad +" belongs to the key name and is no separator.
    const Case cases[] = {
        {"Ctrl+F", "ctrl+f", 1},      {"Shift+Ctrl+F", "Ctrl+Shift+F", 1},
        {"Ctrl+Ctrl+F", "Ctrl+F", 1}, {"  Alt+Return\t", "alt+return", 1},
        {"F", "Ctrl+F", 0},           {"Nope", "Nope", 0},
        {"Keypad +", "Keypad +", 1},  {"", "", 0},
    };
    for (const Case& c : cases)
        EXPECT_EQ(launcher_binds_hotkeys_equal(c.a, c.b), c.equal) << c.a << " / " << c.b;
}

TEST_F(LauncherHotkeys, ResetWritesTheProfileDefaults) {
    write_file(config_, "[KeyMap]\nOpenLauncher = F2\nWindowBigger = F3\nTurbo = F4\n");
    reload_hotkey_display(&model_);
    model_.hotkey_capture = 1;
    // Bits 16 and 5 select the actions. Action 5 has no default and is written as None, while
    // Turbo's bit is clear and its F4 survives.
    launcher_binds_reset_hotkeys(&model_, (1u << kOpenLauncher) | (1u << 5));
    EXPECT_EQ(model_.hotkey_capture, 0) << "a pending capture is cancelled";
    EXPECT_EQ(read_file(config_), "[KeyMap]\nOpenLauncher = Ctrl+L,F10\nWindowBigger = None\nTurbo = F4\n");
    EXPECT_EQ(text(kOpenLauncher), "Ctrl+L,F10");
    EXPECT_EQ(text(5), "(unbound)");
    EXPECT_EQ(text(kTurbo), "F4");
    launcher_binds_reset_hotkeys(nullptr, ~0u);
}

}  // namespace
