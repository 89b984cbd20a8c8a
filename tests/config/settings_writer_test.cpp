// settings.toml writer: fixed layout, only flagged values, portable paths,
// and a file that reads back to the record it was written from.
#include <gtest/gtest.h>

#include <cmath>
#include <fstream>
#include <sstream>
#include <string>

#include "config/settings_writer.h"
#include "config/user_settings.h"
#include "config_test_support.h"
#include "platform/plat_file.h"

namespace {

namespace fs = std::filesystem;
using QuelvaronV4::UserSettings;

// Every written file starts with exactly this text, blank line included. The tests that compare
// whole files build on it, so a change to the wording, spacing or format number in the writer has
// to be repeated here.
const std::string kHeader =
    "# quelvaron user settings - written by the launcher. Safe to hand-edit.\n"
    "# Overrides the bundled game.toml; the command line overrides this file.\n\n"
    "settings_format = 2\n\n";

// Binary mode keeps line endings as they are on disk, so the result can be compared byte for byte
// with user_settings_text. A file that cannot be opened yields an empty string.
std::string read_file(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream out;
    out << in.rdbuf();
    return out.str();
}

// Gives each test its own temporary folder and a clean installation root. The root is set through
// a free function and outlives the fixture object, so it is cleared both before and after;
// otherwise a root set by one test would change how paths are written in the next.
class SettingsWriter : public testing::Test {
  protected:
    void SetUp() override { QuelvaronV4::set_user_settings_install_root({}); }
    void TearDown() override { QuelvaronV4::set_user_settings_install_root({}); }
    // The text written for a record, beside the settings file of this test.
    std::string text_of(const UserSettings& s) { return QuelvaronV4::user_settings_text(path(), s); }
    // The two folder levels are deliberate: path tests need a parent of the settings folder that
    // is still inside the temporary folder. Neither level is created here, so a test that opens
    // the file directly must save first.
    fs::path path() const { return fs::path(dir_.path()) / "install" / "game" / "settings.toml"; }
    TempDir dir_;
};

// The [video] header is written even with nothing to put in it, while other tables appear only
// when they are needed.
TEST_F(SettingsWriter, EmptyRecordIsHeaderAndVideoTable) {
    EXPECT_EQ(text_of(UserSettings{}), kHeader + "[video]\n");
}

TEST_F(SettingsWriter, ValueForms) {
    UserSettings s;
    s.has_renderer = true;
    s.renderer = 2;
    s.has_vsync = true;
    s.vsync = -1;
    s.has_fov_scale = true;
    s.fov_scale = 1.0;
    // Lines follow the writer's fixed order, not the order of assignment: fov_scale comes before
    // vsync although it was set last. Key names are padded so the equals signs line up, and a
    // whole number loses its decimals.
    EXPECT_EQ(text_of(s), kHeader +
                              "[video]\nrenderer          = \"vulkan\"\nfov_scale         = 1\n"
                              "vsync             = \"adaptive\"\n");
    s.vsync = 0;
    // An unknown renderer number is written as "software", so the file still holds a valid word.
    s.renderer = 7;
    EXPECT_NE(text_of(s).find("renderer          = \"software\"\n"), std::string::npos);
    EXPECT_NE(text_of(s).find("vsync             = \"immediate\"\n"), std::string::npos);

    struct Speed {
        double value;
        const char* line;
    };
    // The speed is limited to 1..5 and rounded to one decimal: 7.3 becomes 5, 0.2 becomes 1 and
    // 2.26 becomes 2.3. NaN cannot be clamped by comparison, so it needs its own result, which is
    // 4.
    for (const Speed& c :
         {Speed{7.3, "fast_forward_speed = 5\n"}, Speed{0.2, "fast_forward_speed = 1\n"},
          Speed{2.26, "fast_forward_speed = 2.3\n"}, Speed{NAN, "fast_forward_speed = 4\n"}}) {
        UserSettings h;
        h.has_fast_forward_speed = true;
        h.fast_forward_speed = c.value;
        EXPECT_EQ(text_of(h), kHeader + "[video]\n\n[hotkeys]\n" + c.line) << c.value;
    }
    UserSettings m;
    m.has_mouse_sensitivity = true;
    // Mouse sensitivity has three decimals even for a whole number, unlike fov_scale and the fast
    // forward speed.
    m.mouse_sensitivity = 1;
    EXPECT_EQ(text_of(m), kHeader + "[video]\n\n[controller]\nmouse_sensitivity = 1.000\n");
}

TEST_F(SettingsWriter, DeadzoneLineFollowsPlayerOne) {
    // The shared deadzone line repeats player one's value when that is set, so the 5000 stored in
    // s.deadzone never reaches the file.
    UserSettings s;
    s.has_player_deadzone[0] = true;
    s.player_deadzone[0] = 100;
    s.has_deadzone = true;
    s.deadzone = 5000;
    EXPECT_EQ(text_of(s), kHeader + "[video]\n\n[controller]\np1_deadzone = 100\ndeadzone  = 100\n");
}

TEST_F(SettingsWriter, ExtraSettingsOpenTheirTables) {
    // Extra settings are keyed as "table.key" and hold their value as text. The writer checks the
    // value again: one that is not valid loses its line but still opens its table, which is why
    // [audio] ends up empty. Strings are quoted and escaped while booleans are written bare.
    UserSettings s;
    s.extra["runtime.gpu_draw_timing"] = "true";
    s.extra["video.post_shader"] = "shaders\\crt.pfx";
    s.extra["video.bloom"] = "9";  // no longer valid: left out, table still opened
    s.extra["audio.buffer_ms"] = "9";
    EXPECT_EQ(text_of(s),
              kHeader +
                  "[video]\npost_shader = \"shaders\\\\crt.pfx\"\n\n[runtime]\ngpu_draw_timing = true\n"
                  "\n[audio]\n");
}

TEST_F(SettingsWriter, PathsAreWrittenPortably) {
    const fs::path install = fs::path(dir_.path()) / "install";
    // The root has to be set before the text is made, since it decides whether a path outside the
    // settings folder may be written with "..".
    QuelvaronV4::set_user_settings_install_root(install);
    UserSettings s;
    s.has_bios_path = true;
    s.bios_path = install / "game" / "bios" / "scph.bin";
    s.has_disc_path = true;
    s.disc_path = install / "disc.cue";  // the parent folder: left absolute
    s.has_memcard_dir = true;
    s.memcard_dir = install / "cards";  // inside the installation folder
    s.has_card1 = true;
    s.card1 = "relative/card1.mcd";  // relative paths are never touched
    // Three outcomes show up in one text: the BIOS lies below the settings folder and becomes
    // "bios/scph.bin", the memory card folder lies elsewhere in the installation and becomes
    // "../cards", and the disc, though also inside the installation, stays absolute. Disc paths
    // thus do not get the "../" form that memory cards do.
    const std::string text = text_of(s);
    EXPECT_NE(text.find("\n[bios]\npath = \"bios/scph.bin\"\n"), std::string::npos) << text;
    EXPECT_NE(text.find("\n[disc]\npath = \"" + (install / "disc.cue").string() + "\"\n"), std::string::npos);
    EXPECT_NE(text.find("dir     = \"../cards\"\ncard1   = \"relative/card1.mcd\"\n"), std::string::npos);

    // Without an installation folder the memory cards stay absolute too.
    QuelvaronV4::set_user_settings_install_root({});
    EXPECT_NE(text_of(s).find("dir     = \"" + (install / "cards").string() + "\"\n"), std::string::npos);
}

TEST_F(SettingsWriter, RelativeToFolderRules) {
    // The arguments are the path, the folder it should be relative to, and the root that limits
    // how far up the result may climb. Neither folder is created in this test, so the rules cannot
    // depend on them existing.
    const fs::path root = fs::path(dir_.path()) / "install";
    const fs::path folder = root / "game";
    using QuelvaronV4::relative_to_folder;
    EXPECT_EQ(relative_to_folder(folder / "a" / "b.bin", folder, root), fs::path("a/b.bin"));
    // The ".." is resolved by name first: x/../b.bin reduces to b.bin.
    EXPECT_EQ(relative_to_folder(folder / "x" / ".." / "b.bin", folder, root), fs::path("b.bin"));
    // One step up is fine because the result still lies inside the root.
    EXPECT_EQ(relative_to_folder(root / "cards", folder, root), fs::path("../cards"));
    // Once ".." is resolved this path lies outside the root, so it is returned exactly as given,
    // with the ".." still in it.
    EXPECT_EQ(relative_to_folder(root / ".." / "elsewhere", folder, root), root / ".." / "elsewhere");
    // A relative path is returned as it is, and an empty one stays empty.
    EXPECT_EQ(relative_to_folder("a/b", folder, root), fs::path("a/b"));
    EXPECT_EQ(relative_to_folder("", folder, root), fs::path());
    // With no folder to be relative to, the path stays absolute.
    EXPECT_EQ(relative_to_folder(root / "cards", {}, root), root / "cards");
}

TEST_F(SettingsWriter, TextsWithQuotesAndControlBytesReadBack) {
    UserSettings s;
    s.has_player_name = true;
    s.player_name = "Ann \"The\" \\Ace\\";
    s.has_lobby_url = true;
    s.lobby_url = std::string("ws://a\nb\tc\x01\x7f");
    const std::string text = text_of(s);
    EXPECT_NE(text.find("player_name = \"Ann \\\"The\\\" \\\\Ace\\\\\"\n"), std::string::npos) << text;
    EXPECT_NE(text.find("lobby_url = \"ws://a\\nb\\tc\\u0001\\u007F\"\n"), std::string::npos) << text;
    // Checking the text alone would miss an escape the loader reads differently, so the record
    // also goes through a real file.
    ASSERT_TRUE(QuelvaronV4::save_user_settings(path(), s));
    const UserSettings back = QuelvaronV4::load_user_settings(path());
    EXPECT_FALSE(back.parse_error);
    EXPECT_EQ(back.player_name, s.player_name);
    EXPECT_EQ(back.lobby_url, s.lobby_url);
}

// The host's own delay and prediction read back; out-of-range values in the
// file are left out (automatic).
TEST_F(SettingsWriter, NetplayManualFramesReadBackAndOnlyInRange) {
    UserSettings s;
    // Both flags are needed, because a value without its flag is not written.
    s.has_netplay_input_delay = s.has_netplay_input_prediction = true;
    s.netplay_input_delay = 9;
    s.netplay_input_prediction = 13;
    ASSERT_TRUE(QuelvaronV4::save_user_settings(path(), s));
    UserSettings back = QuelvaronV4::load_user_settings(path());
    EXPECT_TRUE(back.has_netplay_input_delay && back.has_netplay_input_prediction);
    EXPECT_EQ(back.netplay_input_delay, 9);
    EXPECT_EQ(back.netplay_input_prediction, 13);
    EXPECT_NE(text_of(s).find("[netplay]\ninput_delay = 9\ninput_prediction = 13\n"), std::string::npos) << text_of(s);
    // The temporary stream is destroyed at the end of this statement, which flushes and closes the
    // file before the load. Truncating removes the valid values saved above. 40 is too high for
    // the delay and 1 too low for the prediction.
    std::ofstream(path(), std::ios::trunc) << "[netplay]\ninput_delay = 40\ninput_prediction = 1\n";
    back = QuelvaronV4::load_user_settings(path());
    // A value out of range clears only its flag, so the setting looks as if it had never been
    // given.
    EXPECT_FALSE(back.has_netplay_input_delay);
    EXPECT_FALSE(back.has_netplay_input_prediction);
}

TEST_F(SettingsWriter, PlaintextLobbySettingReadsBackEitherWay) {
    // Saving false must write a line as well; leaving it out would turn a deliberate "no" into
    // "not set". The check after the loop shows that the key is absent only when the flag is not
    // set.
    for (const bool allow : {true, false}) {
        UserSettings s;
        s.has_lobby_allow_plaintext = true;
        s.lobby_allow_plaintext = allow;
        ASSERT_TRUE(QuelvaronV4::save_user_settings(path(), s));
        const UserSettings back = QuelvaronV4::load_user_settings(path());
        EXPECT_TRUE(back.has_lobby_allow_plaintext);
        EXPECT_EQ(back.lobby_allow_plaintext, allow);
    }
    EXPECT_EQ(text_of(UserSettings{}).find("lobby_allow_plaintext"), std::string::npos);
}

// Every flag comes back, except turbo_loads, which is never written.
TEST_F(SettingsWriter, ReadBackKeepsEveryFlag) {
    UserSettings s;
    // Sets the flags of the record in bulk. Fields that get no value below are saved with their
    // defaults, which still proves that their flags survive.
    s.has_renderer = s.has_window_width = s.has_fov_scale = s.has_auto_skip_fmv = s.has_turbo_loads = true;
    s.has_fast_boot = s.has_bios_hle = s.has_fullscreen = s.has_low_latency_input = s.has_render_thread =
        true;
    s.has_present_thread = s.has_frame_generation = s.has_vsync = s.has_frame_interpolation = true;
    s.has_frame_interpolation_fps = s.has_skip_launcher = s.has_player_name = s.has_lobby_url = true;
    s.has_aspect_ratio = s.has_adaptive_view = s.has_rewind_pad = s.has_save_state_menu_pad = true;
    s.has_fast_forward_pad = s.has_fast_forward_speed = s.has_fast_forward_mode = true;
    s.has_fast_forward_toggle_pad = s.has_bios_path = s.has_disc_path = s.has_disc_selected = true;
    s.has_memcard_dir = s.has_card1 = s.has_card2 = s.has_enable1 = s.has_enable2 = true;
    s.has_deadzone = s.has_multitap = s.has_multitap_analog = s.has_jogcon_force_feedback = true;
    s.has_mouse_sensitivity = s.has_mouse_capture = s.has_language = true;
    s.has_rondavi_mode = s.has_extra_early = s.has_extra_late = true;
    s.has_device.fill(true);
    s.has_mode.fill(true);
    s.has_player_deadzone.fill(true);
    s.renderer = 0;
    s.window_width = 1920;
    s.fov_scale = 1.25;
    s.fullscreen = 2;
    s.vsync = 2;
    s.frame_interpolation_fps = 120;
    s.player_name = "p";
    s.lobby_url = "ws://l";
    s.aspect_w = 21;
    s.aspect_h = 9;
    s.rewind_pad = 1016;
    s.fast_forward_speed = 2.5;
    s.fast_forward_toggle = true;
    s.bios_path = "/b.bin";
    s.disc_path = "/d.cue";
    s.disc_selected = 2;
    s.memcard_dir = "/cards";
    s.card1 = "/c1.mcd";
    s.card2 = "/c2.mcd";
    s.enable2 = false;
    s.device = {"gamepad", "keyboard", "none", "none", "mouse"};
    s.mode = {1, 2, 3, 1, 2};
    s.player_deadzone = {100, 200, 300, 400, 500};
    // Equal to player one's deadzone on purpose: the writer puts that value on this line whatever
    // the field holds, so another number could not come back.
    s.deadzone = 100;
    s.mouse_sensitivity = 0.25;
    s.language = "fr";
    s.rondavi_mode = "easy";
    s.extra_early = 5;
    s.extra_late = 6;
    s.extra["controller.select_shortcuts"] = "false";
    // The word must return in this form; the final comparison of the extra settings would fail if
    // "4k" came back as a line count.
    s.extra["video.dynamic_resolution_min"] = "4k";
    ASSERT_TRUE(QuelvaronV4::save_user_settings(path(), s));
    UserSettings back = QuelvaronV4::load_user_settings(path());
    ASSERT_FALSE(back.parse_error);
    EXPECT_FALSE(back.has_turbo_loads);
    // Restores the one flag that is expected to be lost, so that any other difference between the
    // two records stands out.
    back.has_turbo_loads = true;
    back.settings_format = 0;
    // Comparing the two texts covers the written settings in one step: a flag dropped by the
    // loader would remove its line, and a changed value would alter it. The extra settings are
    // also compared directly, because invalid ones would be missing from both texts.
    EXPECT_EQ(QuelvaronV4::user_settings_text(path(), back), QuelvaronV4::user_settings_text(path(), s));
    EXPECT_EQ(back.extra, s.extra);
}

TEST_F(SettingsWriter, ReplacesTheFileAtomically) {
    UserSettings s;
    s.has_language = true;
    s.language = "de";
    // Missing folders are created first.
    ASSERT_TRUE(QuelvaronV4::save_user_settings(path(), s));
    EXPECT_EQ(read_file(path()), QuelvaronV4::user_settings_text(path(), s));
    // A write that cannot finish leaves the previous file whole.
    fs::create_directory(psx::atomic_write_temp_path(path()));
    s.language = "it";
    testing::internal::CaptureStderr();
    // A folder now occupies the temporary path, so opening it for writing fails before the real
    // file is touched. The wording of the reason comes from the operating system.
    EXPECT_FALSE(QuelvaronV4::save_user_settings(path(), s));
    EXPECT_NE(testing::internal::GetCapturedStderr().find("cannot save the settings to " + path().string() +
                                                          ": temporary write failed: Is a directory"),
              std::string::npos);
    // The file still has the earlier language, not the "it" of the failed save.
    EXPECT_NE(read_file(path()).find("language = \"de\""), std::string::npos);
    // The obstacle has to go, or the next save could fail for this reason instead of the syntax
    // error.
    fs::remove(psx::atomic_write_temp_path(path()));

    // A file there that cannot be read is never written over: every setting
    // in it that this record does not hold would be lost.
    const std::string broken = "[network]\nplayer_name = \"Ann\"\n[video\n";
    // The unclosed [video header makes the whole document invalid, although the [network] table
    // before it is well formed. That player name is what an overwrite would lose.
    std::ofstream(path(), std::ios::trunc) << broken;
    testing::internal::CaptureStderr();
    EXPECT_FALSE(QuelvaronV4::save_user_settings(path(), s));
    EXPECT_NE(
        testing::internal::GetCapturedStderr().find(
            path().string() + " has a TOML syntax error; it is left as it is and the change was not saved"),
        std::string::npos);
    // The comparison is with the full text, so even a partial rewrite or a tidied copy would fail.
    EXPECT_EQ(read_file(path()), broken);
}

}  // namespace
