// settings.toml reader: lenient per key, every value with its presence flag.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "config/user_settings.h"
#include "config_test_support.h"

namespace {

using QuelvaronV4::UserSettings;

// The tests write a settings text, read it back and compare values with their has_ flags. The flag
// is what tells a value taken from the file from a default that happens to be equal.
class UserSettingsRead : public testing::Test {
  protected:
    // Overwrites the same settings.toml on each call and returns the result by value, so settings
    // from an earlier call can still be checked after a later one.
    UserSettings load(const std::string& text) {
        config_test::write_file(dir_.file("settings.toml"), text);
        return QuelvaronV4::load_user_settings(dir_.file("settings.toml"));
    }
    TempDir dir_;
};

// A file that is not there, or an empty path, counts as having no settings and is no error;
// something that exists but cannot be read sets parse_error. The defaults stay in both cases, so
// parse_error is what tells them apart.
TEST_F(UserSettingsRead, MissingFileGivesDefaultsAndBrokenFileSaysSo) {
    const UserSettings missing = QuelvaronV4::load_user_settings(dir_.file("none.toml"));
    EXPECT_FALSE(missing.parse_error);
    EXPECT_EQ(missing.renderer, 1);
    EXPECT_EQ(missing.device[0], "keyboard");
    EXPECT_EQ(missing.device[1], "none");
    EXPECT_FALSE(QuelvaronV4::load_user_settings("").parse_error);

    // The unclosed header spoils the whole file: the renderer line after it is well formed, yet
    // renderer stays at the default 1 instead of the 2 that vulkan gives.
    const UserSettings broken = load("[video\nrenderer = \"vulkan\"\n");
    EXPECT_TRUE(broken.parse_error);
    EXPECT_FALSE(broken.has_renderer);
    EXPECT_EQ(broken.renderer, 1);

    // A folder where the file should be cannot be read either.
    std::filesystem::create_directory(dir_.file("folder.toml"));
    EXPECT_TRUE(QuelvaronV4::load_user_settings(dir_.file("folder.toml")).parse_error);
}

TEST_F(UserSettingsRead, FormatNumberAndLegacyBootKeys) {
    EXPECT_EQ(load("settings_format = 1000\n").settings_format, 0);
    EXPECT_EQ(load("settings_format = 2\n").settings_format, 2);

    // With no format number in the file, fast_boot is dropped although its value is valid, and
    // legacy_boot_keys_dropped records that. The same line under settings_format = 2 is kept.
    const UserSettings legacy = load("[video]\nfast_boot = true\n");
    EXPECT_TRUE(legacy.legacy_boot_keys_dropped);
    EXPECT_FALSE(legacy.has_fast_boot);

    const UserSettings current = load("settings_format = 2\n[video]\nfast_boot = true\nbios_hle = false\n");
    EXPECT_FALSE(current.legacy_boot_keys_dropped);
    EXPECT_TRUE(current.has_fast_boot && current.fast_boot);
    EXPECT_TRUE(current.has_bios_hle && !current.bios_hle);
}

TEST_F(UserSettingsRead, VideoValuesByRule) {
    struct Case {
        const char* line;
        bool has;
        int32_t value;
    };
    // An integer outside the known modes still counts as present and becomes 0, while a value of
    // the wrong type is left out. Both end at 0, so the flag column carries the difference.
    const Case fullscreen[] = {{"fullscreen = true", true, 1},
                               {"fullscreen = 2", true, 2},
                               {"fullscreen = 7", true, 0},
                               {"fullscreen = -1", true, 0},
                               {"fullscreen = \"yes\"", false, 0}};
    for (const Case& c : fullscreen) {
        const UserSettings s = load(std::string("[video]\n") + c.line + "\n");
        EXPECT_EQ(s.has_fullscreen, c.has) << c.line;
        EXPECT_EQ(s.fullscreen, c.value) << c.line;
    }
    // Words are matched with case, and the number 1 is not a word. The default is also 1, so the
    // refused rows differ from an accepted "vsync" by the flag alone.
    const Case vsync[] = {{"vsync = \"ON\"", false, 1},       {"vsync = \"vsync\"", true, 1},
                          {"vsync = \"immediate\"", true, 0}, {"vsync = \"adaptive\"", true, -1},
                          {"vsync = \"vrr\"", true, 2},       {"vsync = 1", false, 1}};
    for (const Case& c : vsync) {
        const UserSettings s = load(std::string("[video]\n") + c.line + "\n");
        EXPECT_EQ(s.has_vsync, c.has) << c.line;
        EXPECT_EQ(s.vsync, c.value) << c.line;
    }
    // 0 is a real choice here and also the value left when 60 is turned down.
    const Case fps[] = {{"frame_interpolation_fps = 60", false, 0},
                        {"frame_interpolation_fps = 0", true, 0},
                        {"frame_interpolation_fps = 120", true, 120}};
    for (const Case& c : fps) {
        const UserSettings s = load(std::string("[video]\n") + c.line + "\n");
        EXPECT_EQ(s.has_frame_interpolation_fps, c.has) << c.line;
        EXPECT_EQ(s.frame_interpolation_fps, c.value) << c.line;
    }
    const UserSettings s = load(
        "[video]\nrenderer = \"vulkan\"\nwindow_width = 639\nfov_scale = 9\naspect_ratio = \"16:9\"\n"
        "low_latency_input = false\n");
    EXPECT_EQ(s.renderer, 2);
    EXPECT_FALSE(s.has_window_width);
    EXPECT_TRUE(s.has_fov_scale);  // its range is checked when it is applied
    EXPECT_EQ(s.fov_scale, 9.0);
    EXPECT_TRUE(s.has_aspect_ratio);
    EXPECT_EQ(s.aspect_w * 100 + s.aspect_h, 1609);
    EXPECT_TRUE(s.has_low_latency_input && !s.low_latency_input);
    EXPECT_FALSE(load("[video]\nrenderer = \"metal\"\n").has_renderer);
}

// Each value the reader leaves out is named, with its table, so the player
// learns the default stays; a value that passes, an absent key and an empty
// path are not.
TEST_F(UserSettingsRead, ValuesLeftOutAreNamed) {
    // Whole vectors are compared, so order counts as well as text, and strings keep their quotes
    // in the report. enable1 = 1 is listed because an integer does not stand in for a boolean; the
    // accepted words on, hold and digital leave no entry.
    const UserSettings s = load(
        "settings_format = 2\n[video]\nrenderer = \"banana\"\nvsync = \"on\"\nwindow_width = 12\n"
        "fullscreen = \"yes\"\naspect_ratio = \"wide\"\n[hotkeys]\nfast_forward_speed = 9\n"
        "fast_forward_mode = \"hold\"\n[memcard]\ndir = \"\"\nenable1 = 1\n[controller]\np1_mode = \"turbo\"\n"
        "p2_mode = \"digital\"\n");
    const std::vector<std::string> want = {
        "[video] renderer = \"banana\"",  "[video] window_width = 12",      "[video] fullscreen = \"yes\"",
        "[video] aspect_ratio = \"wide\"", "[hotkeys] fast_forward_speed = 9", "[memcard] enable1 = 1",
        "[controller] p1_mode = \"turbo\"",
    };
    EXPECT_EQ(s.ignored_values, want);
    EXPECT_FALSE(s.has_renderer);
    EXPECT_EQ(s.renderer, 1) << "the default stays";
    EXPECT_TRUE(s.has_vsync);
    EXPECT_TRUE(load("[video]\nrenderer = \"vulkan\"\n").ignored_values.empty());
}

TEST_F(UserSettingsRead, HotkeysAndFastForward) {
    struct Speed {
        const char* value;
        bool has;
        double speed;
    };
    // Speeds are rounded to one decimal, so 2.26 is stored as 2.3, and an integer such as 3 is
    // accepted. A speed out of range is left out and the default 4.0 stays. nan is neither below
    // nor above a bound, so testing for too low or too high alone would miss it.
    const Speed speeds[] = {{"2.26", true, 2.3}, {"0.5", false, 4.0}, {"6", false, 4.0},
                            {"3", true, 3.0},    {"5.0", true, 5.0},  {"nan", false, 4.0}};
    for (const Speed& c : speeds) {
        const UserSettings s = load(std::string("[hotkeys]\nfast_forward_speed = ") + c.value + "\n");
        EXPECT_EQ(s.has_fast_forward_speed, c.has) << c.value;
        EXPECT_DOUBLE_EQ(s.fast_forward_speed, c.speed) << c.value;
    }
    // 2098151 is the highest pad value taken; one more is left out.
    const UserSettings over = load("[hotkeys]\nrewind_pad = 2098152\nsave_state_menu_pad = 2098151\n");
    EXPECT_FALSE(over.has_rewind_pad);
    EXPECT_EQ(over.save_state_menu_pad, 2098151u);
    // A stored 0 still sets its flag, which separates it from an absent key.
    const UserSettings none = load("[hotkeys]\nrewind_pad = 0\nfast_forward_mode = \"toggle\"\n");
    EXPECT_TRUE(none.has_rewind_pad);
    EXPECT_EQ(none.rewind_pad, 0u);
    EXPECT_TRUE(none.has_fast_forward_mode && none.fast_forward_toggle);
    EXPECT_FALSE(load("[hotkeys]\nfast_forward_mode = \"Toggle\"\n").has_fast_forward_mode);
}

TEST_F(UserSettingsRead, DiscPathsAndTiming) {
    // Disc numbers start at 1, and a lower number is raised to 1 rather than ignored.
    EXPECT_EQ(load("[disc]\nselected = 0\n").disc_selected, 1);
    EXPECT_EQ(load("[disc]\nselected = -4\n").disc_selected, 1);
    EXPECT_EQ(load("[disc]\nselected = 3\n").disc_selected, 3);
    const UserSettings paths =
        load("[disc]\npath = \"\"\n[bios]\npath = \"b/x.bin\"\n[memcard]\ncard1 = \"c1\"\n");
    EXPECT_FALSE(paths.has_disc_path);
    EXPECT_EQ(paths.bios_path, "b/x.bin");
    EXPECT_EQ(paths.card1, "c1");

    // The mode is matched without regard to case and stored in lower case, unlike
    // fast_forward_mode above. An offset of 60 is accepted, while 61 is left out.
    const UserSettings easy = load("[rondavi_timing]\nmode = \"Easy\"\nextra_early = 61\nextra_late = 60\n");
    EXPECT_EQ(easy.rondavi_mode, "easy");
    EXPECT_FALSE(easy.has_extra_early);
    EXPECT_EQ(easy.extra_late, 60);
    const UserSettings hard = load("[rondavi_timing]\nmode = \"hard\"\n");
    EXPECT_FALSE(hard.has_rondavi_mode);
    EXPECT_EQ(hard.rondavi_mode, "stock");

    // A listed table name holding a plain value is skipped like a bad key.
    const UserSettings flat = load("controller = 3\nnetplay = \"x\"\n[launcher]\nskip_launcher = true\n");
    EXPECT_FALSE(flat.parse_error);
    EXPECT_TRUE(flat.has_skip_launcher && flat.skip_launcher);
}

TEST_F(UserSettingsRead, ControllerPlayers) {
    const UserSettings s = load(
        "[controller]\np2_analog = false\np2_mode = \"negcon\"\np3_mode = \"hybrid\"\np4_analog = false\n"
        "p2_deadzone = 100\ndeadzone = 5000\np1_device = \"\"\np5_device = \"gamepad\"\n");
    // Index 0 is player 1. Player 2's mode word wins over its analog flag, giving 3 for negcon;
    // player 4 has just the flag, and p4_analog = false alone gives 2.
    EXPECT_EQ(s.mode[1], 3);
    EXPECT_EQ(s.mode[2], 1);
    EXPECT_EQ(s.mode[3], 2);
    EXPECT_FALSE(s.has_mode[0]);
    // The plain deadzone fills in for players without their own, whatever the line order:
    // p2_deadzone stands first in the text and still keeps 100.
    for (int p = 0; p < 5; ++p) {
        EXPECT_TRUE(s.has_player_deadzone[p]);
        EXPECT_EQ(s.player_deadzone[p], p == 1 ? 100 : 5000) << p;
    }
    EXPECT_FALSE(s.has_device[0]);
    EXPECT_EQ(s.device[4], "gamepad");

    EXPECT_FALSE(load("[controller]\nmouse_sensitivity = 0.04\n").has_mouse_sensitivity);
    const UserSettings ten = load("[controller]\nmouse_sensitivity = 10\n");
    EXPECT_TRUE(ten.has_mouse_sensitivity);
    EXPECT_EQ(ten.mouse_sensitivity, 10.0);
    EXPECT_FALSE(load("[controller]\ndeadzone = 40000\n").has_player_deadzone[0]);
}

TEST_F(UserSettingsRead, ExtraSettingsAsValidatedText) {
    const UserSettings s = load(
        "[video]\nanisotropic_filtering = 4.0\nbloom = 1.5\ndithering = \"fine\"\ndynamic_resolution_min = "
        "1080\n"
        "pgxp_depth_buffer = true\n[audio]\nbuffer_ms = 20\n[controller]\nanti_deadzone = 300\n"
        "[runtime]\ngpu_draw_timing = \"yes\"\n");
    // Accepted values are kept as text under table.key, whatever their TOML type: 4.0 turns into
    // "4" and true into "true". The map is compared whole, so buffer_ms = 20 and the word given
    // for gpu_draw_timing must leave no entry.
    const std::map<std::string, std::string> expected = {
        {"controller.anti_deadzone", "300"},
        {"video.anisotropic_filtering", "4"},
        {"video.bloom", "1.5"},
        {"video.dithering", "fine"},
        {"video.dynamic_resolution_min", "1080"},
        {"video.pgxp_depth_buffer", "true"},
    };
    EXPECT_EQ(s.extra, expected);
    // 4.0 passes as a whole number; 4.5 does not and is left out.
    EXPECT_TRUE(load("[video]\nanisotropic_filtering = 4.5\n").extra.empty());
}

}  // namespace
