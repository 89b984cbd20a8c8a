// settings.toml over the title's defaults, the broken file moved aside, and
// the environment over both.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <functional>

#include "config_layer_support.h"
#include "host/config_layer/config_neighbours.h"
#include "host/config_layer/host_config_state.h"
#include "host/config_layer/pad_hotkeys.h"
#include "host/frame/present_cadence.h"
#include "host/input/pad_sampling.h"
#include "runtime/devices/sio/sio_pad.h"

namespace {

using namespace config_layer_test;

class UserSettingsStep : public ConfigStep {};

// Everything the warning says before its details, including the blank line at its end. The tests
// compare it word for word, so a change of the host's wording has to be made here too.
std::string warning_head(const std::string& problem) {
    return "settings.toml " + problem +
           ", so ALL settings in it were ignored this run (renderer, BIOS/disc paths, everything).\n\n";
}
// The closing advice. Only the word for the fault varies: "syntax error" for text the parser
// refuses, "problem" for a file of the wrong kind, too large or nested too deep.
std::string warning_tail(const char* fix) {
    return std::string("\n\nFix the ") + fix +
           " and restore the file, or set your options again from the launcher (a fresh settings.toml will be "
           "written).";
}

// The broken file moves to ".bad", an older one to the first free numbered
// name; the warning carries the parser's description.
TEST_F(UserSettingsStep, BrokenFileIsMovedAsideWithAWarning) {
    write_settings("[video\nrenderer = \"software\"\n");
    // With .bad and .bad.1 both taken, the earlier .bad has to go on to .bad.2. The newest broken
    // file always ends as .bad, and "older" stays where it was.
    write_file(exe_dir_ / "settings.toml.bad", "old");
    write_file(exe_dir_ / "settings.toml.bad.1", "older");
    const StepResult r = run_game(game_toml("", "[video]\nrenderer = \"vulkan\"\noffer_vulkan = true\n"));
    ASSERT_EQ(r.rc, -1);
    const fs::path bad = exe_dir_ / "settings.toml.bad";
    EXPECT_FALSE(fs::exists(exe_dir_ / "settings.toml"));
    EXPECT_EQ(read_file(bad), "[video\nrenderer = \"software\"\n");
    EXPECT_EQ(read_file(exe_dir_ / "settings.toml.bad.1"), "older");
    EXPECT_EQ(read_file(exe_dir_ / "settings.toml.bad.2"), "old");
    ASSERT_EQ(fake_message_boxes().size(), 1u);
    EXPECT_EQ(fake_message_boxes()[0].title, "Settings file ignored");
    const std::string text = fake_message_boxes()[0].text;
    const std::string head = warning_head("has a TOML syntax error");
    const std::string tail = "\n\nThe broken file was preserved as:\n" + bad.string() + warning_tail("syntax error");
    EXPECT_EQ(text.rfind(head, 0), 0u) << text;
    // Strictly longer, so some description stands between head and tail. It also keeps the
    // subtraction below from wrapping around on a short text, which would make substr throw.
    ASSERT_GT(text.size(), head.size() + tail.size()) << text;
    EXPECT_EQ(text.substr(text.size() - tail.size()), tail) << text;
    EXPECT_TRUE(contains(text.substr(head.size()), "settings.toml")) << "the parser's description: " << text;
    EXPECT_TRUE(contains(r.err, "Settings file ignored: " + text + "\n")) << r.err;
    EXPECT_EQ(g_video_renderer, 2);  // the title's value stands

    // Headless: no box. With every numbered name taken nothing moves and
    // nothing is deleted.
    reset_state();
    g_headless = 1;
    write_settings("[video\n");
    // The first run's settings.toml.bad is still there, and these 99 files leave it no number to
    // move to. The new broken file then has no place either, since taking .bad would overwrite the
    // earlier one.
    for (int n = 1; n <= 99; ++n) write_file(exe_dir_ / ("settings.toml.bad." + std::to_string(n)), "kept");
    const StepResult left = run();
    EXPECT_TRUE(fake_message_boxes().empty());
    EXPECT_TRUE(contains(left.err, "The broken file was left at:\n" + (exe_dir_ / "settings.toml").string() +
                                       warning_tail("syntax error")))
        << left.err;
    EXPECT_EQ(read_file(exe_dir_ / "settings.toml"), "[video\n");
    EXPECT_EQ(read_file(bad), "[video\nrenderer = \"software\"\n");
    EXPECT_EQ(read_file(exe_dir_ / "settings.toml.bad.99"), "kept");
}

// A settings.toml that cannot be read at all says why, and is moved aside
// like a broken one.
TEST_F(UserSettingsStep, UnusableFileSaysWhatIsWrong) {
    // 200 brackets opened and closed again are well-formed TOML, so only the depth can be the
    // reason for the refusal.
    const auto deep = [] { return "a = " + std::string(200, '[') + std::string(200, ']') + "\n"; };
    struct Case {
        const char* problem;
        // A std::function and not a plain function pointer, because the last maker captures deep.
        // The makers return void, which ASSERT_EQ needs, as it leaves by a bare return.
        std::function<void(const fs::path&)> make;
    } cases[] = {
        {"is not a regular file", [](const fs::path& p) { fs::create_directory(p); }},
        {"is not a regular file", [](const fs::path& p) { ASSERT_EQ(mkfifo(p.c_str(), 0600), 0); }},
        {"is too large (over 1 MiB)",
         [](const fs::path& p) { write_file(p, "# " + std::string(1024 * 1024, 'x') + "\n"); }},
        {"is nested too deep", [&](const fs::path& p) { write_file(p, deep()); }},
    };
    // Opening a fifo for reading normally waits for a writer, so a host that simply opened the
    // path would hang here. The large file is one comment of 2 + 1048576 + 1 = 1048579 bytes,
    // three over 1 MiB, so its size alone is at fault.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.problem);
        reset_state();
        g_headless = 1;
        std::error_code ec;
        for (const char* name : {"settings.toml", "settings.toml.bad"}) fs::remove_all(exe_dir_ / name, ec);
        const fs::path path = exe_dir_ / "settings.toml";
        c.make(path);
        const StepResult r = run();
        EXPECT_TRUE(contains(r.err, "Settings file ignored: " + warning_head(c.problem) +
                                        "The broken file was preserved as:\n" + path.string() + ".bad" +
                                        warning_tail("problem") + "\n"))
            << r.err;
        // symlink_status looks at the name itself and does not follow a link, so even a dangling
        // link left there would fail the test.
        EXPECT_FALSE(fs::exists(fs::symlink_status(path)));
    }
}

TEST_F(UserSettingsStep, VulkanOnlyWhenTheTitleOffersIt) {
    write_settings("[video]\nrenderer = \"vulkan\"\n");
    StepResult r = run_game(game_toml());
    EXPECT_EQ(g_video_renderer, 1);
    EXPECT_TRUE(contains(r.out,
                         "quelvaron: settings requested Vulkan, but this game does not offer Vulkan in the "
                         "launcher; using OpenGL.\n"));
    reset_state();
    write_settings("[video]\nrenderer = \"vulkan\"\n");
    r = run_game(game_toml("", "[video]\noffer_vulkan = true\n"));
    EXPECT_EQ(g_video_renderer, 2);
    EXPECT_FALSE(contains(r.out, "settings requested Vulkan"));
}

// Values the host does not take reach the launcher as one notice, as the
// console names them.
TEST_F(UserSettingsStep, RefusedValuesMakeTheLaunchersNotice) {
    write_settings("[video]\nrenderer = \"banana\"\nfov_scale = 0\n");
    run();
    EXPECT_EQ(
        g_lnch_settings_notice,
        "settings.toml: [video] renderer = \"banana\"; [video] fov_scale = 0: values their keys do not take; "
        "the defaults are used.");
    reset_state();
    write_settings("[video]\nvsync = \"on\"\n");
    run();
    EXPECT_EQ(g_lnch_settings_notice, "") << "every value taken";
    // A single entry puts the sentence in the singular, where the two refused values above took
    // "values their keys do not take".
    EXPECT_EQ(refused_values_notice({"[memcard] enable1 = 1"}),
              "settings.toml: [memcard] enable1 = 1 is not a value its key takes; the default is used.");
}

TEST_F(UserSettingsStep, FovScaleRangeAndItsEnvironmentOverride) {
    struct Case {
        const char* value;
        const char* message;
    };
    // Zero is outside the range and 8 is inside it. Every ordered comparison with nan is false, so
    // a check written as "v <= 0 or v > 8" would let it through.
    const Case cases[] = {
        {"0", "quelvaron: settings.toml [video] fov_scale 0 ignored (must be > 0 and <= 8)\n"},
        {"8.5", "quelvaron: settings.toml [video] fov_scale 8.5 ignored (must be > 0 and <= 8)\n"},
        {"nan", "quelvaron: settings.toml [video] fov_scale nan ignored (must be > 0 and <= 8)\n"},
        {"8", ""}};
    for (const Case& c : cases) {
        reset_state();
        write_settings(std::string("[video]\nfov_scale = ") + c.value + "\n");
        const StepResult r = run();
        EXPECT_EQ(r.err, c.message) << c.value;
        // *c.message is the first character, so an empty message reads as false and expects 8.0; a
        // refused value leaves 1.0.
        EXPECT_EQ(g_fov_scale, *c.message ? 1.0 : 8.0) << c.value;
    }
    reset_state();
    ScopedEnv env{{"PSX_GTE_FOV_SCALE", "9"}};
    EXPECT_EQ(run().err, "quelvaron: PSX_GTE_FOV_SCALE=\"9\" ignored (must be a number > 0 and <= 8)\n");
    reset_state();
    // This second ScopedEnv sets the same variable while env is still alive, so the later value is
    // the one read. The space after 1.5 does not make it invalid.
    ScopedEnv good{{"PSX_GTE_FOV_SCALE", "1.5 "}};
    run();
    EXPECT_EQ(g_fov_scale, 1.5);
}

TEST_F(UserSettingsStep, PadHotkeysFallBackToTheTitle) {
    // 27 lies between the accepted ranges 1 to 26 and 100 to 111, 112 is just past the second, and
    // 1000 is a button code with no button in it. 0 is accepted and stands as the player's choice.
    write_settings(
        "[hotkeys]\nrewind_pad = 27\nsave_state_menu_pad = 0\nfast_forward_pad = 1000\n"
        "fast_forward_toggle_pad = 112\nfast_forward_speed = 2.26\nfast_forward_mode = \"toggle\"\n");
    run();
    // A controller code is 1000 plus one bit per button. 1272 - 1000 = 272 = 256 + 16, which is
    // buttons 8 and 4; 1528 below is 1000 + 512 + 16, buttons 9 and 4.
    EXPECT_EQ(g_hotkey_pad_rewind, 1272u);
    EXPECT_EQ(g_hotkey_pad_save_state_menu, 0u);
    EXPECT_EQ(g_hotkey_pad_fast_forward, 1528u);
    EXPECT_EQ(g_hotkey_pad_fast_forward_toggle, 0u);
    EXPECT_DOUBLE_EQ(g_fast_forward_preference, 2.3);
    EXPECT_EQ(g_fast_forward_toggle_mode, 1);

    // With the title's own shortcut on a button, that button is the fallback.
    reset_state();
    write_settings("[hotkeys]\nrewind_pad = 50\n");
    run_game(
        game_toml("", "[controller]\ndirect_shortcut = \"rewind\"\ndirect_shortcut_button = \"start\"\n"));
    // 50 is refused, and start is button 6: 1000 + 64 = 1064, in place of the 1272 used when the
    // title has no shortcut.
    EXPECT_EQ(g_hotkey_pad_rewind, 1064u);
}

TEST_F(UserSettingsStep, BiosPathOnlyWithoutOneChosen) {
    write_settings("[bios]\npath = \"bios/mine.bin\"\n");
    run();
    // A path from the settings counts as chosen too, and a relative one is completed with the
    // program folder.
    EXPECT_TRUE(options_.bios_chosen);
    EXPECT_EQ(fs::path(options_.bios_path), exe_dir_ / "bios/mine.bin");

    reset_state();
    write_settings("[bios]\npath = \"bios/mine.bin\"\n");
    set_bios("/cli/scph.bin");
    run();
    EXPECT_STREQ(options_.bios_path, "/cli/scph.bin");
}

TEST_F(UserSettingsStep, OfferedDiscOfASet) {
    const std::string set = game_toml("discs = [\"d/a.cue\", \"d/b.cue\", \"d/c.cue\"]\n");
    struct Case {
        const char* settings;
        int offered;
        const char* remembered;
    };
    // Places count from 1, and selected is brought into 1 to 3: 0 becomes 1 and 9 becomes 3. For a
    // path, c.bin matches d/c.cue by its stem and gives place 3, while the remembered disc stays
    // the player's own c.bin.
    const Case cases[] = {
        {"[disc]\nselected = 0\n", 1, "a.cue"},
        {"[disc]\nselected = 9\n", 3, "c.cue"},
        {"[disc]\nselected = 2\n", 2, "b.cue"},
        {"[disc]\npath = \"elsewhere/c.bin\"\n", 3, "c.bin"},  // its place found by its name
        {"", 1, "a.cue"},
    };
    for (const Case& c : cases) {
        reset_state();
        write_settings(c.settings);
        ASSERT_EQ(run_game(set).rc, -1);
        EXPECT_EQ(options_.config.offered_disc, c.offered) << c.settings;
        EXPECT_EQ(fs::path(options_.remembered_disc).filename(), c.remembered) << c.settings;
    }
}

TEST_F(UserSettingsStep, PrecedenceOfTitleSettingsAndEnvironment) {
    const std::string title = game_toml("", "[video]\nvsync = \"off\"\n");
    run_game(title);
    EXPECT_EQ(g_video_vsync, 0);
    reset_state();
    write_settings("[video]\nvsync = \"on\"\n");
    run_game(title);
    EXPECT_EQ(g_video_vsync, 1);
    reset_state();
    // The title says off as well, so this 0 shows the environment winning only together with the
    // run before, where "on" beat the title. Keep the two runs together.
    ScopedEnv env{{"PSX_VSYNC", "0"}};
    write_settings("[video]\nvsync = \"on\"\n");
    run_game(title);
    EXPECT_EQ(g_video_vsync, 0);
}

TEST_F(UserSettingsStep, EnvironmentFrameInterpolationRate) {
    struct Case {
        const char* env;
        int fps;
    };
    // 60 and 89 end as 0 and are not raised to a rate that is accepted; 120 is taken unchanged.
    for (const Case& c : {Case{"60", 0}, Case{"89", 0}, Case{"0", 0}, Case{"120", 120}}) {
        reset_state();
        ScopedEnv env{{"PSX_FRAME_INTERPOLATION_FPS", c.env}, {"PSX_LOW_LATENCY_INPUT", "0"}};
        run();
        EXPECT_EQ(g_frame_interpolation_fps, c.fps) << c.env;
        EXPECT_EQ(g_low_latency_input, 0);
    }
}

TEST_F(UserSettingsStep, PlayerChoicesAndTitleLocks) {
    // settings_format = 2 has to stay: without it the fast_boot line would be dropped, as the
    // legacy test below shows for bios_hle. p1_mode asks for analog so that the title's lock has
    // something to overrule.
    write_settings(
        "settings_format = 2\n[video]\nfast_boot = true\nfullscreen = 1\naspect_ratio = \"16:9\"\n"
        "[launcher]\nskip_launcher = true\n[netplay]\nplayer_name = \"Ann\"\nlobby_url = \"ws://x\"\n"
        "[memcard]\ndir = \"cards\"\nenable2 = false\n[controller]\np1_mode = \"analog\"\np2_device = "
        "\"gamepad\"\n"
        "p2_deadzone = 100\nmouse_sensitivity = 2.5\nmouse_capture = false\nmultitap_analog = true\n"
        "[localization]\nlanguage = \"de\"\n");
    const StepResult r = run_game(game_toml("players = 2\n",
                                            "[controller]\np1_mode = \"digital\"\n"
                                            "p2_mode = \"digital\"\nlock_mode = true\n"));
    ASSERT_EQ(r.rc, -1) << r.err;
    const HostStartupConfig& c = options_.config;
    EXPECT_TRUE(c.fast_boot && c.has_fast_boot_setting);
    EXPECT_EQ(g_fullscreen, 1);
    // Both halves of the ratio in one number: 16 * 100 + 9 = 1609.
    EXPECT_EQ(g_video_aspect_num * 100 + g_video_aspect_den, 1609);
    EXPECT_TRUE(options_.skip_launcher_setting);
    EXPECT_EQ(c.player_name, "Ann");
    EXPECT_EQ(g_lnch_lobby_url, "ws://x");
    EXPECT_EQ(c.memcard_dir, exe_dir_ / "cards");
    EXPECT_FALSE(c.card2_enabled);
    EXPECT_EQ(c.pads[1].device, "gamepad");
    EXPECT_EQ(c.pads[1].deadzone, 100);
    EXPECT_EQ(g_mouse_sensitivity, 2.5);
    EXPECT_EQ(g_mouse_sensitivity_set, 1);
    EXPECT_EQ(g_mouse_capture_wanted, 0);
    EXPECT_EQ(c.language, "de");
    EXPECT_EQ(g_offline_pad_count, 2);
    // The title locks the modes to digital: the player's analog does not
    // stand, and pads behind a multitap cannot report analog either.
    EXPECT_EQ(c.pads[0].mode, 2);
    EXPECT_EQ(g_force_digital_pads, 1);
    EXPECT_EQ(sio_get_multitap_analog(), 0);
    EXPECT_FALSE(c.multitap_analog);
    // The first number follows the file's settings_format, 2 here and 0 in the legacy test, which
    // has no such line. The last is 0 here because no old line was dropped.
    EXPECT_EQ(fake_host_neighbours().settings_note, (std::vector<int32_t>{2, 2, 0}));
    EXPECT_EQ(g_lnch_settings_path, exe_dir_ / "settings.toml");
}

TEST_F(UserSettingsStep, LegacyAndModOwnedValuesAreReported) {
    // Each of the three lines is set aside for a reason of its own and reported on stdout:
    // bios_hle because settings_format is absent, turbo_loads as deprecated, auto_skip_fmv as
    // owned by mods.
    write_settings("[video]\nbios_hle = false\nturbo_loads = true\nauto_skip_fmv = true\n");
    const StepResult r = run();
    EXPECT_TRUE(
        contains(r.out, "quelvaron: settings.toml [video] turbo_loads = true is DEPRECATED and ignored;"));
    EXPECT_TRUE(contains(
        r.out, "quelvaron: settings.toml has fast_boot or bios_hle lines but no settings_format = 2"));
    EXPECT_TRUE(
        contains(r.out, "quelvaron: Skip FMVs is mod-owned on PSX; ignoring the legacy Settings value\n"));
    EXPECT_EQ(g_auto_skip_fmv, 0);
    EXPECT_TRUE(options_.config.bios_hle);  // the dropped line leaves the title's value
    EXPECT_EQ(fake_host_neighbours().settings_note, (std::vector<int32_t>{0, 2, 1}));
}

TEST(PadHotkeyCodes, ValidationTable) {
    struct Case {
        int64_t code;
        bool valid;
    };
    // The accepted codes are 0, 1 to 26, 100 to 111, and 1000 plus a mask of buttons. 1000 itself
    // has an empty mask and is refused. 2098151 - 1000 = 2097151 = 2^21 - 1, so bits 0 to 20 are
    // all set.
    const Case cases[] = {{0, true},    {1, true},   {26, true},     {27, false},  {99, false},
                          {100, true},  {111, true}, {112, false},   {999, false}, {1000, false},
                          {1001, true}, {-1, false}, {2098151, true}};
    for (const Case& c : cases) EXPECT_EQ(pad_hotkey_code_valid(c.code), c.valid) << c.code;
    EXPECT_EQ(pad_hotkey_button("back"), 4);
    EXPECT_EQ(pad_hotkey_button("touchpad"), 20);
    EXPECT_EQ(pad_hotkey_button("misc2"), -1);
    EXPECT_EQ(pad_hotkey_button(""), -1);
    // 1000 + 2^20 = 1000 + 1048576 = 1049576; button 20 is the top bit of the largest code in the
    // table.
    EXPECT_EQ(pad_hotkey_button_code(20), 1049576u);
}

TEST(HostValueRules, FastForwardPreferenceAndProjectionScale) {
    EXPECT_DOUBLE_EQ(psx_fast_forward_preference(0.3), 1.0);
    EXPECT_DOUBLE_EQ(psx_fast_forward_preference(7), 5.0);
    // 2.25 is exact in binary, so this is a true tie, and 2.3 shows that a half goes up; rounding
    // halves to even would give 2.2.
    EXPECT_DOUBLE_EQ(psx_fast_forward_preference(2.25), 2.3);
    double v = 0;
    EXPECT_TRUE(psx_projection_scale_parse("8", &v));
    EXPECT_EQ(v, 8.0);
    // The whole text must be one number within the range, so trailing letters, an empty string and
    // a lone space are refused, and so are nan and inf, which strtod would read as numbers.
    for (const char* bad : {"0", "8.01", "-1", "nan", "inf", "1x", "", " "}) {
        EXPECT_FALSE(psx_projection_scale_parse(bad, &v)) << bad;
    }
}

}  // namespace
