/*
 * Checks how command-line arguments and environment switches become startup options and
 * process-wide flags. The helper parse clears the flags, fills in the netplay defaults, runs the
 * reader with standard error captured, and returns the options together with the argument strings
 * they point into. Most cases sit in tables and are parsed one at a time, so each check sees only
 * its own arguments. Because the flags are globals that outlive a test, the fixture resets them
 * afterwards.
 */
#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <fstream>
#include <functional>
#include <memory>

#include "host/command_line.h"
#include "host/process_state/process_state.h"
#include "host/test_support.h"
#include "platform/temp_dir.h"

namespace {

// The Argv is held through a pointer so that moving a Parsed, as "p = parse(...)" does, leaves it
// at the same address.
struct Parsed {
    // The options point into argv, as they point into main's argv in the
    // program, so the strings must outlive them.
    std::unique_ptr<Argv> argv;
    HostStartupOptions options;
    std::string err;
};

Parsed parse(std::vector<std::string> args) {
    reset_host_flags();
    Parsed p;
    p.argv = std::make_unique<Argv>(std::move(args));
    // Comes before the reader, since setting the defaults afterwards would wipe out what the
    // arguments chose.
    psx_netplay_config_defaults(&p.options.netplay);
    testing::internal::CaptureStderr();
    host_command_line_read(p.argv->argc(), p.argv->argv(), &p.options);
    std::fflush(stderr);
    p.err = testing::internal::GetCapturedStderr();
    return p;
}

// Creates a one-byte file; its folder must exist already.
void touch(const std::string& path) {
    std::ofstream(path) << "x";
}

class CommandLine : public testing::Test {
  protected:
    ScopedEnv env_ = clean_startup_env();
    void TearDown() override { reset_host_flags(); }
};

TEST_F(CommandLine, OptionTable) {
    const std::string long_addr(100, 'a');
    struct Case {
        std::vector<std::string> args;
        // A std::function, not a plain function pointer, because the --net-bind check captures
        // long_addr.
        std::function<void(const Parsed&)> check;
    };
    // An unknown renderer name, or --renderer with no value after it, keeps the earlier request: 2
    // after "vulkan", 0 after "software", and -1 when there was none.
    const Case cases[] = {
        {{"--bios"},
         [](const Parsed& p) {
             // Without a value --bios means the default path, and that does not count as the
             // player's choice.
             EXPECT_STREQ(p.options.bios_path, "bios/SCPH1001.BIN");
             EXPECT_FALSE(p.options.bios_chosen);
         }},
        {{"first.bin", "--bios", "X"},
         [](const Parsed& p) {
             // An explicit --bios replaces an earlier positional BIOS silently; in the opposite
             // order, as in the next case, the positional one is ignored with a message.
             EXPECT_STREQ(p.options.bios_path, "X");
             EXPECT_TRUE(p.options.bios_chosen);
             EXPECT_EQ(p.err, "");
         }},
        {{"--bios", "X", "second"},
         [](const Parsed& p) {
             EXPECT_STREQ(p.options.bios_path, "X");
             EXPECT_EQ(p.err,
                       "quelvaron: ignoring unexpected positional argument after BIOS selection: second\n");
         }},
        {{"--renderer", "metal"}, [](const Parsed& p) { EXPECT_EQ(p.options.renderer_request, -1); }},
        {{"--renderer", "vulkan", "--renderer", "metal"},
         [](const Parsed& p) { EXPECT_EQ(p.options.renderer_request, 2); }},
        {{"--renderer", "software", "--renderer"},
         [](const Parsed& p) { EXPECT_EQ(p.options.renderer_request, 0); }},
        {{"--net-bind", long_addr},
         [&](const Parsed& p) {
             // The field holds 63 characters and the terminator, so a longer address is cut, not
             // refused.
             EXPECT_EQ(std::string(p.options.netplay.bind), long_addr.substr(0, 63));
             EXPECT_EQ(p.options.netplay.enabled, 1);
         }},
        {{"--net-slot", "2x", "--net-delay", "junk", "--net-session-id", "-1"},
         [](const Parsed& p) {
             // Leading digits count and the rest is ignored: "2x" gives 2, and "junk", with no
             // digits, gives 0.
             EXPECT_EQ(p.options.netplay.local_slot, 2);
             EXPECT_EQ(p.options.netplay.input_delay, 0);
             EXPECT_EQ(p.options.netplay.session_id, 0u);  // a sign is not a digit, so no wrap to 2^64 - 1
             EXPECT_EQ(p.options.netplay.enabled, 1);
         }},
        {{"--net-session-id", "4294967296", "--net-input-player", "99999999999"},
         [](const Parsed& p) {
             // 4294967296 is one past the 32-bit maximum. It is held at the limit, where wrapping
             // would give 0.
             EXPECT_EQ(p.options.netplay.session_id, UINT32_MAX);
             EXPECT_EQ(p.options.netplay.input_player, INT32_MAX);
         }},
        {{"--game-mode", "--no-game-mode"},
         [](const Parsed& p) { EXPECT_EQ(p.options.game_mode_request, 0); }},
        {{"-x", "--unknown"},
         [](const Parsed& p) {
             // Unknown options are skipped without a message and are not mistaken for a positional
             // BIOS path.
             EXPECT_EQ(p.err, "");
             EXPECT_FALSE(p.options.bios_chosen);
         }},
        {{"--debug-port", "5000", "bios.bin"},
         [](const Parsed& p) {
             // --debug-port takes its value along; otherwise "5000" would become the BIOS and
             // bios.bin would be reported as unexpected.
             EXPECT_STREQ(p.options.bios_path, "bios.bin");
             EXPECT_EQ(p.err, "");
         }},
        {{"--headless-opengl"},
         [](const Parsed& p) {
             EXPECT_EQ(g_headless, 1);
             EXPECT_EQ(g_headless_opengl, 1);
             EXPECT_TRUE(p.options.no_launcher);
         }},
        {{"--hidden-window"},
         [](const Parsed& p) {
             EXPECT_EQ(g_hidden_window, 1);
             // A hidden window is not headless mode, though both switches skip the launcher.
             EXPECT_EQ(g_headless, 0);
             EXPECT_TRUE(p.options.no_launcher);
         }},
        {{"--netplay-query", "q.txt", "--launcher-disc-check"},
         [](const Parsed& p) {
             EXPECT_STREQ(p.options.netplay_query_path, "q.txt");
             EXPECT_TRUE(p.options.launcher_requested);
             EXPECT_TRUE(p.options.disc_check_mode);
         }},
        {{"--replay", "r.psxrpl", "--replay-verdict", "v.json", "--replay-fast", "--window-title", "T"},
         [](const Parsed& p) {
             EXPECT_STREQ(g_replay_cli_path, "r.psxrpl");
             EXPECT_STREQ(g_replay_cli_verdict, "v.json");
             EXPECT_TRUE(g_replay_cli_fast);
             EXPECT_STREQ(p.options.window_title, "T");
         }},
    };
    for (const Case& c : cases) {
        std::string shown;
        // Cut to 20 characters so that the long address does not swamp a failure message.
        for (const std::string& a : c.args) shown += a.substr(0, 20) + " ";
        SCOPED_TRACE(shown);
        c.check(parse(c.args));
    }
}

TEST_F(CommandLine, LauncherSwitchSetsPregameVariable) {
    const Parsed p = parse({"--launcher"});
    EXPECT_TRUE(p.options.launcher_requested);
    // The switch also reaches the process environment, beyond the options.
    EXPECT_STREQ(std::getenv("DORVIK_LAUNCHER_PREGAME"), "1");
}

// A path with spaces typed without quotes arrives as several arguments. The reader joins the
// following ones with spaces and keeps the longest join that exists, so "A B" wins although "A"
// exists as well.
TEST_F(CommandLine, SpacedPathTakesTheLongestExistingJoin) {
    TempDir dir;
    ASSERT_TRUE(dir.ok());
    const std::string a = dir.file("A");
    touch(a);

    // Only A exists: A is the disc and B falls through to the positional BIOS.
    Parsed p = parse({"--disc", a, "B"});
    EXPECT_STREQ(p.options.disc_path, a.c_str());
    EXPECT_STREQ(p.options.bios_path, "B");

    // "A B" exists too, and the join stops before --game.
    touch(dir.file("A B"));
    p = parse({"--disc", a, "B", "--game", dir.file("g.toml")});
    EXPECT_EQ(std::string(p.options.disc_path), dir.file("A B"));
    EXPECT_EQ(std::string(p.options.game_config_path), dir.file("g.toml"));
    EXPECT_FALSE(p.options.bios_chosen);

    // Nothing exists: the first element alone.
    p = parse({"--memcard-dir", dir.file("none"), "C"});
    EXPECT_EQ(std::string(p.options.memcard_dir), dir.file("none"));
    EXPECT_STREQ(p.options.bios_path, "C");

    // The first element is taken even when it looks like an option.
    p = parse({"--disc", "--game", "x.bin"});
    EXPECT_STREQ(p.options.disc_path, "--game");
    EXPECT_STREQ(p.options.bios_path, "x.bin");
    // "--game" was used up as the disc path, so it no longer acts as an option and x.bin is left
    // as the positional BIOS.
    EXPECT_EQ(p.options.game_config_path, nullptr);
}

TEST_F(CommandLine, EnvironmentSwitches) {
    struct Case {
        const char* headless;
        const char* hidden;
        int32_t want_headless;
        int32_t want_hidden;
        bool want_no_launcher;
    };
    // Empty and "0" both mean off. PSX_HEADLESS also skips the launcher, while PSX_HIDDEN_WINDOW
    // leaves it on, unlike the --hidden-window option.
    const Case cases[] = {
        {"0", nullptr, 0, 0, false}, {"", nullptr, 0, 0, false},  {"1", nullptr, 1, 0, true},
        {nullptr, "1", 0, 1, false}, {nullptr, "0", 0, 0, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.headless ? c.headless : "-") + "/" + (c.hidden ? c.hidden : "-"));
        // A null in the table unsets the variable, which is a different case from setting it to an
        // empty string.
        ScopedEnv env{{"PSX_HEADLESS", c.headless ? std::optional<std::string>(c.headless) : std::nullopt},
                      {"PSX_HIDDEN_WINDOW", c.hidden ? std::optional<std::string>(c.hidden) : std::nullopt}};
        Parsed p = parse({});
        // Must follow parse, which resets the flags and would undo what the switches set.
        host_env_switches_apply(&p.options);
        EXPECT_EQ(g_headless, c.want_headless);
        EXPECT_EQ(g_hidden_window, c.want_hidden);
        EXPECT_EQ(p.options.no_launcher, c.want_no_launcher);
    }
}

}  // namespace
