/*
 * Checks the start of the program at two levels. The HostStartup tests call host_main in this
 * process with fake neighbours, which record calls and boot marks in order and return results
 * chosen by the test, so the route through start-up can be compared step by step. The HostProduct
 * tests run the built executable as a child process with a filtered environment and judge it by
 * its output lines and exit code. Both levels share one list of expected boot marks, so a changed
 * mark shows up in both.
 */
#include <gtest/gtest.h>

#include <filesystem>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <system_error>
#include <regex>

#include "fakes/host/fake_host_neighbours.h"
#include "host/host_neighbours.h"
#include "host/host_startup.h"
#include "host/process_state/process_state.h"
#include "host/test_support.h"
#include "platform/plat_process.h"
#include "support/test_paths.h"

// POSIX leaves the declaration of this variable to the program. It is read when the environment
// for a child is built.
extern char** environ;

namespace fs = std::filesystem;

namespace {

using Strings = std::vector<std::string>;

// The marks of a start that reaches the launcher, in order. The in-process test expects exactly
// these, and the product test expects them as the beginning of a longer list, so a new mark has to
// be added at its right place.
const Strings kLauncherPathMarks = {
    "host:main_enter",      "host:crash_handlers", "host:game_config_done",  "host:pre_overlay_worker",
    "host:before_sdl_init", "host:after_sdl_init", "host:setup_checks_done",
};

struct RunResult {
    int rc;
    std::string out;
    std::string err;
};

class HostStartup : public testing::Test {
  protected:
    ScopedEnv env_ = clean_startup_env();
    // Several tests call this again between runs to get fresh flags and an empty record, so it has
    // to stay repeatable. The environment is not part of it: env_ lasts for the whole test.
    void SetUp() override {
        reset_host_flags();
        fake_host_neighbours_reset();
        fake_message_boxes_install();
    }
    void TearDown() override {
        reset_host_flags();
        host_set_message_box(nullptr);
    }
    // Runs host_main once with both output streams captured. Flags and fakes are left as the run
    // set them, so a test can look at them afterwards and has to call SetUp itself before an
    // independent second run.
    static RunResult run(Strings args) {
        Argv argv(std::move(args));
        // Text still buffered from earlier would otherwise be written during the capture and be
        // taken for output of this run.
        std::fflush(stdout);
        std::fflush(stderr);
        testing::internal::CaptureStdout();
        testing::internal::CaptureStderr();
        RunResult r;
        r.rc = host_main(argv.argc(), argv.argv());
        // The capture sees only what has left the stdio buffers, so both streams are flushed
        // before it is read.
        std::fflush(stdout);
        std::fflush(stderr);
        r.err = testing::internal::GetCapturedStderr();
        r.out = testing::internal::GetCapturedStdout();
        return r;
    }
    // Tells whether a step ran at all. Tests that care about the order compare the whole list
    // instead.
    static bool called(const char* name) {
        for (const std::string& c : fake_host_neighbours().calls) {
            if (c == name) return true;
        }
        return false;
    }
};

TEST_F(HostStartup, RegionalTakeoverEndsBeforeAnything) {
    // A regional result ends host_main with that value as exit code. The single call, the missing
    // marks and the empty stderr show that nothing else had started.
    fake_host_neighbours().regional_result = 7;
    const RunResult r = run({"--disc", "x.cue"});
    EXPECT_EQ(r.rc, 7);
    EXPECT_EQ(r.err, "");
    EXPECT_EQ(fake_host_neighbours().calls, Strings{"regional::startup"});
    EXPECT_TRUE(fake_host_neighbours().marks.empty());
}

TEST_F(HostStartup, FullOrderUpToTheSession) {
    // An arbitrary value that no other step returns here, so a 5 at the end proves that the
    // session's result becomes the exit code.
    fake_host_neighbours().session_result = 5;
    const RunResult r = run({});
    EXPECT_EQ(r.rc, 5);
    // The identity changes with the build, so only its form of 64 hex digits is checked. The match
    // has to cover all of stderr, so an extra line fails it too.
    EXPECT_TRUE(std::regex_match(r.err, std::regex("quelvaron: main\\(\\) entered\n"
                                                   "quelvaron: execution=ENHANCED identity=[0-9a-f]{64}\n")))
        << r.err;
    EXPECT_EQ(fake_host_neighbours().marks, kLauncherPathMarks);
    const Strings order = {"regional::startup",
                           "psx_game_codegen_forward_if_built",
                           "psx_crash_trace_install_handlers",
                           "bios_phase_report_install",
                           "native_share_report_install",
                           "psx_netplay_apply_env",
                           "host_game_config_load",
                           "host_user_settings_load",
                           "host_player_settings_handoff",
                           "host_sdl_start",
                           "host_launcher_prepare",
                           "host_launcher_handoff",
                           "host_game_session"};
    // The whole list is compared, so an added, missing or moved step fails the test. A deliberate
    // change of order has to be made here as well.
    EXPECT_EQ(fake_host_neighbours().calls, order);
    // Compares function addresses: this very function has to be installed, not merely some probe.
    EXPECT_EQ(fake_host_neighbours().pause_probe, &host_pause_refuse_netplay);
    EXPECT_EQ(fake_host_neighbours().preserve_sdl, 1);
    EXPECT_TRUE(host_start_interactive());
}

TEST_F(HostStartup, PluginAuditMode) {
    fake_host_neighbours().registered_ids = {"wide", "fps"};
    // No manifest path follows the option, so the two registered ids are declared nowhere and the
    // audit fails with 1.
    RunResult r = run({"--headless", "--audit-mod-plugins"});
    EXPECT_EQ(r.rc, 1);
    EXPECT_EQ(r.out,
              "mod plugin audit: 0 manifest(s), 0 declared id(s), 2 registered id(s)\n"
              "mod plugin audit: FAIL\n");
    EXPECT_EQ(g_headless, 0);  // options before the audit are never read
    // The audit ends the program before crash handlers or a forward to a codegen build, which
    // leaves main_enter as the only mark.
    EXPECT_FALSE(called("psx_crash_trace_install_handlers"));
    EXPECT_FALSE(called("psx_game_codegen_forward_if_built"));
    EXPECT_EQ(fake_host_neighbours().marks, Strings{"host:main_enter"});

    // The manifest paths run up to the next option: "a" and "b" are taken, "--x" ends the list and
    // "c" is not read.
    r = run({"--audit-mod-plugins", "a", "b", "--x", "c"});
    EXPECT_EQ(r.rc, 0);
    EXPECT_EQ(fake_host_neighbours().audited_paths, (Strings{"a", "b"}));
    EXPECT_NE(r.out.find("mod plugin audit: PASS\n"), std::string::npos);
}

TEST_F(HostStartup, PluginAuditReportLines) {
    // The audit result is filled in by hand, so the layout of the report is checked without
    // reading a manifest. The count of declared ids comes from the list's size, here 2, while the
    // 4 registered ids are passed in as a number.
    QuelvaronV4::ModPluginAudit audit;
    audit.manifest_count = 3;
    audit.declared_ids = {"a", "b"};
    audit.manifest_errors = {"mods/x/manifest.toml: bad", "mods/y/manifest.toml: bad"};
    audit.undeclared_ids = {"ghost"};
    std::fflush(stdout);
    testing::internal::CaptureStdout();
    const int rc = host_plugin_audit_report(audit, 4, 1, stdout);
    EXPECT_EQ(testing::internal::GetCapturedStdout(),
              "mod plugin audit: 3 manifest(s), 2 declared id(s), 4 registered id(s)\n"
              "  manifest error: mods/x/manifest.toml: bad\n"
              "  manifest error: mods/y/manifest.toml: bad\n"
              "  UNDECLARED (can never run): ghost\n"
              "mod plugin audit: FAIL\n");
    EXPECT_EQ(rc, 1);
}

TEST_F(HostStartup, LauncherDecision) {
    struct Case {
        const char* no_launcher_env;  // null = unset
        Strings args;
        bool skip_setting;
        bool sdl_ok;
        bool want_sdl_start;
        bool want_launcher;
    };
    // Each row gives variable, arguments, setting and SDL result, then what is expected. A netplay
    // query counts as asking for the launcher, so it wins over --no-launcher after it. In the last
    // row SDL is tried and fails, so the start call is seen but the launcher is not.
    const Case cases[] = {
        {"0", {}, false, true, false, false},           // presence counts, not the value
        {"", {"--launcher"}, false, true, true, true},  // a requested launcher wins
        {nullptr, {"--no-launcher"}, false, true, false, false},
        {nullptr, {"--netplay-query", "q", "--no-launcher"}, false, true, true, true},
        {nullptr, {}, true, true, false, false},               // settings.toml skip_launcher
        {nullptr, {"--launcher"}, false, false, true, false},  // failing SDL: straight to the session
    };
    for (const Case& c : cases) {
        // Every row needs an empty call record, and the fake results below have to be set after
        // this call because it resets them.
        SetUp();
        ScopedEnv env{{"PSX_NO_LAUNCHER",
                       c.no_launcher_env ? std::optional<std::string>(c.no_launcher_env) : std::nullopt}};
        fake_host_neighbours().skip_launcher_setting = c.skip_setting;
        fake_host_neighbours().sdl_start_result = c.sdl_ok;
        SCOPED_TRACE(testing::Message()
                     << (c.no_launcher_env ? c.no_launcher_env : "-") << " "
                     << (c.args.empty() ? "" : c.args[0]) << " " << c.skip_setting << c.sdl_ok);
        const RunResult r = run(c.args);
        EXPECT_EQ(r.rc, 0);
        EXPECT_EQ(called("host_sdl_start"), c.want_sdl_start);
        EXPECT_EQ(called("host_launcher_handoff"), c.want_launcher);
        // No row ends the program early: with or without the launcher, and even when SDL fails,
        // the session is reached.
        EXPECT_TRUE(called("host_game_session"));
        const Strings& marks = fake_host_neighbours().marks;
        // The mark is set only after SDL has started successfully, so it has to appear exactly as
        // often as the launcher.
        EXPECT_EQ(std::count(marks.begin(), marks.end(), "host:after_sdl_init"), c.want_launcher ? 1 : 0);
    }
}

TEST_F(HostStartup, SettingsDecideInteractivityAgain) {
    run({});
    EXPECT_TRUE(host_start_interactive());
    SetUp();
    // The setting is known only once the settings are loaded, after the command line has been
    // read. A start that looked interactive at first therefore has to become non-interactive.
    fake_host_neighbours().skip_launcher_setting = true;
    run({});
    EXPECT_FALSE(host_start_interactive());
    SetUp();
    fake_host_neighbours().skip_launcher_setting = true;
    // A launcher asked for on the command line outweighs the saved setting, so the second decision
    // has to stay true.
    run({"--launcher"});
    EXPECT_TRUE(host_start_interactive());
}

TEST_F(HostStartup, EarlyEnds) {
    // A failing config load ends the start with its own result. The mark game_config_done is
    // missing because it is set only after success.
    fake_host_neighbours().game_config_result = 1;
    EXPECT_EQ(run({}).rc, 1);
    EXPECT_EQ(fake_host_neighbours().marks, (Strings{"host:main_enter", "host:crash_handlers"}));

    SetUp();
    // The value 2 differs from the config failure above, so the exit code shows which step ended
    // the run. The worker must not have been started by then.
    fake_host_neighbours().settings_result = 2;
    EXPECT_EQ(run({}).rc, 2);
    EXPECT_FALSE(called("host_startup_worker_start"));

    SetUp();
    // With the overlay cache on, the worker is started, so this case also covers the disc check
    // ending the program while a worker exists.
    fake_host_neighbours().overlay_cache = true;
    fake_host_neighbours().disc_check_result = 3;
    // This desktop name would otherwise lead to game mode and its line on stdout, which makes the
    // empty output a real check.
    ScopedEnv gamescope{{"XDG_CURRENT_DESKTOP", "gamescope"}};
    const RunResult r = run({"--launcher-disc-check", "--disc", "x.cue"});
    EXPECT_EQ(r.rc, 3);
    EXPECT_EQ(r.out, "");  // no game-mode line in the disc check mode
    // The worker is joined before the disc check runs, so it cannot still be busy when the program
    // ends with the check's result.
    const Strings tail = {"host_startup_worker_start", "host_startup_worker_join_quietly",
                          "host_launcher_disc_check"};
    const Strings& calls = fake_host_neighbours().calls;
    // Only the last three calls are compared; the steps before them are covered by the full order
    // test. At least three calls must have been recorded for this range to be valid.
    EXPECT_EQ(Strings(calls.end() - 3, calls.end()), tail);
    EXPECT_EQ(fake_host_neighbours().marks.back(), "host:pre_overlay_worker");
}

TEST_F(HostStartup, RegionalDiscInGameModeSkipsLauncher) {
    fake_host_neighbours().regional_disc = "europe.cue";
    ScopedEnv env{{"PSX_GAME_MODE", "1"}};
    const RunResult r = run({});
    EXPECT_EQ(r.out, "quelvaron: game mode (PSX_GAME_MODE): fullscreen, no launcher\n");
    // Without a --disc argument the disc found by the regional step is handed to the session.
    EXPECT_EQ(fake_host_neighbours().session_disc, "europe.cue");
    EXPECT_FALSE(called("host_sdl_start"));
    EXPECT_EQ(g_fullscreen, 1);

    SetUp();
    // The same regional disc is offered again, but the disc named on the command line wins. Game
    // mode is still on, since env lives to the end of the test.
    fake_host_neighbours().regional_disc = "europe.cue";
    run({"--disc", "mine.cue"});
    EXPECT_EQ(fake_host_neighbours().session_disc, "mine.cue");
}

// The product executable's output lines (both streams) and its exit code,
// with no PSX_ switch of the developer's shell.
using ProductRun = ChildRun;

// Runs an executable with a copy of this process's environment, less the settings that could
// change the result, plus those the test asks for. The default is the executable in the build
// folder; a test that must not write there passes its own copy.
ProductRun run_product(const Strings& args, const Strings& extra_env,
                       const std::string& exe = std::string(test_paths::binary_dir) + "/quelvaron") {
    std::vector<std::string> env;
    // The array ends with a null pointer, which stops the loop.
    for (char** e = environ; *e; ++e) {
        const std::string kv = *e;
        // Searching backwards from position 0 can match only at the start, so this tests for a
        // prefix. PSX_LAUNCHER_BOOT_TIMING=1 is dropped, for example, while a name that merely
        // contains PSX_ is kept.
        if (kv.rfind("PSX_", 0) == 0 || kv.rfind("RUV_", 0) == 0 || kv.rfind("SDL_VIDEO_DRIVER=", 0) == 0)
            continue;
        env.push_back(kv);
    }
    // Lets the window code run on a machine without a display. An inherited driver was dropped
    // above, so the variable appears only once unless a test adds it again.
    env.push_back("SDL_VIDEO_DRIVER=offscreen");
    // Added after the filter, since the switches a test passes begin with the very prefixes that
    // are filtered out.
    env.insert(env.end(), extra_env.begin(), extra_env.end());
    Strings argv = {exe};
    argv.insert(argv.end(), args.begin(), args.end());
    return run_child(argv, &env);
}

// The product linked into a private portable folder (with the build's lib/
// and bios/), so what a launcher run remembers beside the executable
// (disc.cfg, bios.cfg) stays out of the build folder the other product runs
// share, and out of the player's own folders.
struct PrivateProduct {
    PrivateProduct() {
        // mkdtemp writes the chosen name over the X characters, so this has to be a writable array
        // and not a pointer to a literal.
        char pattern[] = "/tmp/quelvaron-product-XXXXXX";
        dir = mkdtemp(pattern);
        const fs::path build = test_paths::binary_dir;
        // A hard link has a path of its own, so the program finds itself in this folder, where a
        // symbolic link could resolve back to the build folder. Hard links cannot cross file
        // systems, so the build folder and /tmp have to share one.
        fs::create_hard_link(build / "quelvaron", dir / "quelvaron");
        fs::copy_file(build / "portable.txt", dir / "portable.txt");
        // Folders the build did not make are left out, since a link to nothing would only confuse
        // the program's lookups.
        for (const char* sub : {"lib", "bios", "assets"})
            if (fs::exists(build / sub)) fs::create_directory_symlink(build / sub, dir / sub);
    }
    // remove_all deletes symbolic links themselves and does not follow them, so the build's lib,
    // bios and assets stay intact.
    ~PrivateProduct() {
        std::error_code ignored;
        fs::remove_all(dir, ignored);
    }
    std::string exe() const { return (dir / "quelvaron").string(); }
    fs::path dir;
};

// The product executable itself: the boot-timing lines it prints for the
// launcher's profile, with the launcher window closed after two frames.
TEST(HostProduct, BootTimingLinesInOrder) {
    const PrivateProduct product;
    const ProductRun run = run_product({}, {"PSX_LAUNCHER_BOOT_TIMING=1", "RUV_SMOKE_FRAMES=2"}, product.exe());
    const Strings& lines = run.lines;
    EXPECT_EQ(run.code, 0);

    // Stops the test before the first two lines are indexed in case the program printed less.
    ASSERT_GE(lines.size(), 2u);
    EXPECT_EQ(lines[0], "quelvaron: main() entered");
    EXPECT_TRUE(
        std::regex_match(lines[1], std::regex("quelvaron: execution=ENHANCED identity=[0-9a-f]{64}")));
    // Times vary from run to run, so only their form is matched and the label is caught. A line
    // such as "[boot-timing] +  1.5 ms  total  20.3 ms  host:main_enter" gives "host:main_enter".
    const std::regex mark(R"(\[boot-timing\] \+ *\d+\.\d ms  total *\d+\.\d ms  (\S+))");
    Strings labels;
    for (const std::string& l : lines) {
        std::smatch m;
        if (std::regex_match(l, m, mark)) labels.push_back(m[1]);
    }
    Strings with_window = kLauncherPathMarks;
    // The window's own marks follow the shared list. Input, backend and platform close in that
    // order, before control returns to the host.
    with_window.insert(with_window.end(),
                       {"host:before_run_window", "dui:run_window:enter", "dui:platform_open:begin",
                        "dui:platform_open:window+gl_ready", "dui:model+binds_ready", "dui:backend_run:begin",
                        "dui:imgui_gl_ready", "dui:textures_loaded", "dui:fonts_built", "dui:first_swap",
                        "dui:action_requested", "dui:input_closed", "dui:backend_closed", "dui:platform_closed",
                        "host:after_run_window"});
    EXPECT_EQ(labels, with_window);
}

// The product loads a title's game.toml and goes on to the game session,
// which refuses a title without a disc.
TEST(HostProduct, LoadsTheGameConfigAndGoesOnToTheSession) {
    const std::string game = std::string(test_paths::source_dir) + "/tests/data/host/game.toml";
    const ProductRun run = run_product({"--no-launcher", "--headless", "--game", game}, {});
    EXPECT_EQ(run.code, 1);
    const std::string loaded = "quelvaron: loaded game config " + game + " (Fixture Game, SLUS-99999)";
    const auto at = std::find(run.lines.begin(), run.lines.end(), loaded);
    ASSERT_NE(at, run.lines.end()) << testing::PrintToString(run.lines);
    // The search starts at the config line, so the refusal has to come after it and not just
    // anywhere in the output. The next search starts at this line for the same reason.
    const auto refused = std::find(at, run.lines.end(), "quelvaron: no disc image selected; exiting.");
    ASSERT_NE(refused, run.lines.end()) << testing::PrintToString(run.lines);
    EXPECT_NE(std::find(refused, run.lines.end(), "quelvaron: start refused (no_disc)"), run.lines.end());
}

// Without a title the product boots its bundled BIOS with an empty drive,
// runs headless and ends by itself after PSX_EXIT_AFTER_MS.
TEST(HostProduct, BootsTheBundledBiosWithoutATitle) {
    const ProductRun run = run_product({"--no-launcher", "--headless"}, {"PSX_EXIT_AFTER_MS=200"});
    EXPECT_EQ(run.code, 0) << testing::PrintToString(run.lines);
    // std::search wants both lines next to each other, so nothing may be printed between the
    // announcement and the exit.
    const Strings ending = {"quelvaron: will exit after 200 ms (PSX_EXIT_AFTER_MS)",
                            "quelvaron: PSX_EXIT_AFTER_MS reached, exiting"};
    EXPECT_NE(std::search(run.lines.begin(), run.lines.end(), ending.begin(), ending.end()), run.lines.end())
        << testing::PrintToString(run.lines);
    EXPECT_NE(std::find(run.lines.begin(), run.lines.end(), "quelvaron: headless frontend enabled"), run.lines.end());
    const Strings want = {"quelvaron: bios_backend=HLE (LLE fallback)  bios_boot=LLE (real intro)  image=TESTBIOS"};
    const auto at = std::search(run.lines.begin(), run.lines.end(), want.begin(), want.end());
    EXPECT_NE(at, run.lines.end()) << testing::PrintToString(run.lines);
    EXPECT_TRUE(std::regex_match(run.lines[2], std::regex("quelvaron runtime: loading BIOS from .*/bios/openbios\\.bin")))
        << run.lines[2];
}

// How long the demo runs before the product ends it: room for a loaded
// machine to reach the game's entry, and more for a sanitizer build, whose
// product runs several times slower.
#ifdef QUELVARON_ASAN
static const char* const kDemoRunLimit = "PSX_EXIT_AFTER_MS=40000";
#else
static const char* const kDemoRunLimit = "PSX_EXIT_AFTER_MS=8000";
#endif

// The bundled demo disc boots through the bundled test BIOS: the BIOS phase
// line names the game's entry, the boot plan stays with the guest's own
// kernel as the demo's game.toml asks, and the run ends cleanly.
TEST(HostProduct, BootsTheDemoDiscHeadless) {
    const std::string demo = std::string(test_paths::binary_dir) + "/demo/";
    const fs::path crash = fs::path(test_paths::binary_dir) / "psx_crash.txt";
    // A report left by an earlier run would make the last check fail, so it is deleted first. A
    // missing file is no error.
    fs::remove(crash);
    const ProductRun run = run_product(
        {"--headless", "--no-launcher", "--game", demo + "game.toml", "--disc", demo + "demo.cue"},
        {kDemoRunLimit});
    EXPECT_EQ(run.code, 0) << testing::PrintToString(run.lines);
    // Each pattern has to match a whole line, which is why those with varying text at the end
    // finish in ".*".
    const auto has = [&](const std::regex& re) {
        return std::any_of(run.lines.begin(), run.lines.end(),
                           [&](const std::string& l) { return std::regex_match(l, re); });
    };
    EXPECT_TRUE(has(std::regex(R"(quelvaron: bios phase: end=game_entry frame=\d+ .*)")))
        << testing::PrintToString(run.lines);
    // This is the full LLE line, not the HLE one with LLE fallback that appears when no title is
    // given.
    EXPECT_TRUE(has(std::regex(
        R"(quelvaron: bios_backend=LLE \(recompiled BIOS\)  bios_boot=LLE \(real intro\)  image=TESTBIOS)")))
        << testing::PrintToString(run.lines);
    EXPECT_FALSE(fs::exists(crash));
}

// The hidden OpenGL validation on a working context (Mesa here): the demo
// runs on the OpenGL renderer, presents to its hidden window and exits 0.
TEST(HostProduct, BootsTheDemoDiscOnAHiddenOpenGlContext) {
    const std::string demo = std::string(test_paths::binary_dir) + "/demo/";
    const ProductRun run = run_product({"--headless-opengl", "--no-launcher", "--game", demo + "game.toml", "--disc",
                                        demo + "demo.cue"},
                                       {kDemoRunLimit});
    const auto has = [&](const std::regex& re) {
        return std::any_of(run.lines.begin(), run.lines.end(),
                           [&](const std::string& l) { return std::regex_match(l, re); });
    };
    // Has to come before the exit code check: without a context the program refuses to fall back
    // to another renderer, and that is a property of the machine and not a failure.
    if (has(std::regex(R"(quelvaron: hidden OpenGL validation unavailable; refusing fallback)")))
        GTEST_SKIP() << "no OpenGL context here";
    EXPECT_EQ(run.code, 0) << testing::PrintToString(run.lines);
    EXPECT_TRUE(has(std::regex(R"(quelvaron: hidden OpenGL headless enabled \(backend=opengl hidden=1 .*)")))
        << testing::PrintToString(run.lines);
    // The first line shows that the mode was chosen; this one shows that the OpenGL pipeline came
    // up, and the phase line below that the game was reached with it.
    EXPECT_TRUE(has(std::regex(R"(quelvaron: GL GPU pipeline ready .*)"))) << testing::PrintToString(run.lines);
    EXPECT_TRUE(has(std::regex(R"(quelvaron: bios phase: end=game_entry frame=\d+ .*)")))
        << testing::PrintToString(run.lines);
}

}  // namespace
