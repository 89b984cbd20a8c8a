/*
 * Tests how the setup host rebuilds a game and starts it again. The rebuild goes through a shell
 * script that the host writes into the project's _scratch folder; its text is compared with golden
 * files, and one test runs it against a fake Python. Other tests cover the checks made before any
 * work starts, and the relaunch, which ends the process and so runs as a death test. Paths come
 * from globals that use() fills, so a test calls use() before it changes single values.
 */
#include "setup/codegen_host/codegen_rebuild.h"

#include <gtest/gtest.h>
#include <stdlib.h>
#include <sys/wait.h>
#include <unistd.h>

#include <string>

#include "fakes/setup/fake_codegen_launcher.h"
#include "platform/plat_process.h"
#include "setup/codegen_host/codegen_generate.h"
#include "setup/setup_host_fixture.h"
#include "support/test_paths.h"

using setup_host_test::CwdScope;
using setup_host_test::read_text;
using setup_host_test::SetupHostTest;
using setup_host_test::write_script;
using setup_host_test::write_text;
namespace fs = std::filesystem;

namespace {

// Goes on behind the inserted text, so a replacement that contains `from` is not replaced again.
// `from` must not be empty, or the search would match forever.
void replace_all(std::string* text, const std::string& from, const std::string& to) {
    for (size_t at = 0; (at = text->find(from, at)) != std::string::npos; at += to.size()) text->replace(at, from.size(), to);
}

class Rebuild : public SetupHostTest {
  protected:
    void SetUp() override {
        SetupHostTest::SetUp();
        // The fake launcher is shared by the whole process; a fresh value keeps one test's
        // relaunch path from reaching the next.
        fake_codegen_launcher() = FakeCodegenLauncher{};
    }
    // The host state of a registered project at `root`.
    void use(const fs::path& root) {
        project_ = make_project(root);
        use_project(project_);
        // Nothing has to exist at this path: the golden test just prints it, and the test that
        // runs the helper puts its own script here.
        std::snprintf(g_python, sizeof g_python, "/opt/py/bin/python3");
        std::snprintf(g_cli_path, sizeof g_cli_path, "%s", (project_ / "quelvaron/quelvaron_cli.py").c_str());
        std::snprintf(g_game_toml, sizeof g_game_toml, "%s", (project_ / "game.toml").c_str());
        std::snprintf(g_build_dir, sizeof g_build_dir, "%s", (project_ / "build-release").c_str());
        std::snprintf(g_exe_path, sizeof g_exe_path, "%s", (project_ / "build-release/quelvaron").c_str());
        g_ready = 1;
    }
    fs::path project_;
};

}  // namespace

TEST_F(Rebuild, HelperScriptsMatchTheirGoldenText) {
    // The project lives in the test's own folder; the golden text names it
    // as the fixed root below.
    use(root_ / "Game Dir");
    std::snprintf(g_display, sizeof g_display, "Velk");
    const struct {
        int pgo, diagnostic;
        const char* golden;
    } cases[] = {{0, 0, "helper_rebuild.sh"}, {0, 1, "helper_diagnostic.sh"}, {1, 0, "helper_pgo.sh"}};
    for (const auto& c : cases) {
        std::string text = deferred_rebuild_helper_text(c.pgo, c.diagnostic, "/discs/Velk (USA).cue");
        // Process id, executable path and job count differ between runs and machines. Each is
        // matched together with its variable name, so the same digits elsewhere in the script are
        // left alone.
        replace_all(&text, "PARENT_PID='" + std::to_string(getpid()) + "'", "PARENT_PID='@PID@'");
        replace_all(&text, "SELF='" + host_self_exe_path() + "'", "SELF='@SELF@'");
        replace_all(&text, "JOBS='" + std::to_string(rebuild_jobs()) + "'", "JOBS='@JOBS@'");
        // The root goes last and everywhere, turning the test's folder into the fixed one of the
        // golden files.
        replace_all(&text, project_.string(), "/work/Game Dir");
        const std::string golden =
            read_text(fs::path(test_paths::source_dir) / "tests/setup/codegen_host/fixtures" / c.golden);
        EXPECT_EQ(text, golden) << c.golden;
    }
}

TEST_F(Rebuild, CompileJobsFollowTheSettingElseAllProcessorsButOne) {
    // A setting of 0 leaves one processor free but never goes below one job: 16 give 15, while 1
    // and an unknown count of 0 both give 1. Any other setting is taken as it is, even 32 jobs on
    // 4 processors.
    const struct {
        int32_t setting, processors, jobs;
    } cases[] = {{0, 16, 15}, {0, 2, 1}, {0, 1, 1}, {0, 0, 1}, {6, 16, 6}, {32, 4, 32}};
    for (const auto& c : cases)
        EXPECT_EQ(rebuild_jobs_for(c.setting, c.processors), c.jobs) << c.setting << " " << c.processors;
}

TEST_F(Rebuild, ABuildFolderOverTheHelperFolderIsRefused) {
    use(root_ / "proj");
    // The project root as build folder contains _scratch, where the helper would be written.
    std::snprintf(g_build_dir, sizeof g_build_dir, "%s", project_.c_str());
    char err[256];
    EXPECT_EQ(write_deferred_rebuild_helper(0, 0, nullptr, err, sizeof err), 0);
    EXPECT_STREQ(err,
                 "The build directory overlaps the rebuild helper directory. Choose a build directory outside "
                 "_scratch.");
    // The refusal comes before any folder is made.
    EXPECT_FALSE(fs::exists(project_ / "_scratch"));
}

TEST_F(Rebuild, JobsCheckTheirStateBeforeTheToolchain) {
    use(root_ / "proj");
    write_text(project_ / "generated" / "PSX.EXE_dispatch.c", "");
    fs::create_directories(root_ / "a-folder");
    char out[1100], err[512];
    // A folder is not a disc; nothing (not even the toolchain) is touched.
    setenv("MORWEND_TOOLCHAIN_CACHE", (root_ / "cache").c_str(), 1);
    // The cache folder would appear if the toolchain step had begun, so its absence shows that the
    // disc check came first.
    EXPECT_EQ(host_pgo_optimize((root_ / "a-folder").c_str(), out, sizeof out, err, sizeof err, nullptr, nullptr), 0);
    EXPECT_STREQ(err, "Select a playable disc image before optimizing FMV.");
    EXPECT_FALSE(fs::exists(root_ / "cache"));
    EXPECT_EQ(g_relaunch_is_helper, 0);

    fs::remove(project_ / "generated" / "PSX.EXE_dispatch.c");
    // /d.cue need not exist: the generated sources are checked before the disc.
    EXPECT_EQ(host_pgo_optimize("/d.cue", out, sizeof out, err, sizeof err, nullptr, nullptr), 0);
    EXPECT_STREQ(err, "Generated game C is missing — finish Generate & rebuild in the setup wizard first.");

    // The generated C is still absent, yet the message is about the build folder, which is thus
    // checked first, in both jobs.
    g_build_dir[0] = '\0';
    for (auto job : {host_rebuild_game, host_pgo_optimize}) {
        EXPECT_EQ(job("/d.cue", out, sizeof out, err, sizeof err, nullptr, nullptr), 0);
        EXPECT_STREQ(err, "CMake build environment is not available.");
    }
}

// A root with every character the shell treats specially still reaches the
// generator, and the helper starts the published product from the root.
TEST_F(Rebuild, HelperSurvivesAnAwkwardRootAndStartsTheProduct) {
    use(root_ / "we ird % ' \" $HOME `id` root");
    write_text(project_ / "generated" / "PSX.EXE_dispatch.c", "");
    const fs::path log = root_ / "calls.log";
    const fs::path product_log = project_ / "product-started.log";
    // Logs each call as one line of arguments joined by "|". For a rebuild, argument 8 is the
    // build folder and argument 10 the suffix of the file that names the product. The product is
    // written there as a small script; its text is in single quotes, so $* and pwd are evaluated
    // when the product runs, not when it is written.
    write_script(root_ / "py",
                 "printf '%s|' \"$@\" >> '" + log.string() + "'; echo >> '" + log.string() + "'\n"
                 "case \"$2\" in rebuild)\n"
                 "  mkdir -p \"$8\"\n"
                 "  echo 'echo \"$*|$(pwd)\" >> \"$PRODUCT_LOG\"' > \"$8/game-bin\"\n"
                 "  chmod +x \"$8/game-bin\"\n"
                 "  echo game-bin > \"$8/quelvaron_exe_name-${10}.txt\";;\n"
                 "esac\nexit 0\n");
    std::snprintf(g_python, sizeof g_python, "%s", (root_ / "py").c_str());
    setenv("PRODUCT_LOG", product_log.c_str(), 1);
    // The helper records the id of the process that writes it. Writing it in a child that is
    // reaped before the helper starts makes that id a finished process, while the test's own id
    // would still be running.
    const pid_t child = fork();
    if (child == 0) {
        char err[256];
        // _exit skips the exit handlers and output buffers inherited from the test process.
        _exit(write_deferred_rebuild_helper(0, 0, nullptr, err, sizeof err) ? 0 : 1);
    }
    int status = 0;
    ASSERT_EQ(waitpid(child, &status, 0), child);
    ASSERT_EQ(WEXITSTATUS(status), 0);
    plat_process proc;
    std::string why;
    plat_spawn_options options;
    ASSERT_TRUE(plat_spawn({"/bin/sh", (project_ / "_scratch/dorvik_deferred_rebuild.sh").string()}, nullptr, "",
                           options, &proc, &why))
        << why;
    int32_t code = -1;
    ASSERT_TRUE(plat_process_wait(&proc, &code, &why));
    plat_process_close(&proc);
    EXPECT_EQ(code, 0) << read_text(project_ / "_scratch/dorvik_deferred_rebuild.log");
    // The helper can end before its product has written anything, so this polls for up to 200
    // times 50 ms, ten seconds.
    for (int i = 0; i < 200 && !fs::exists(product_log); ++i) usleep(50 * 1000);
    // The single argument --launcher, then the project root as working folder.
    EXPECT_EQ(read_text(product_log), "--launcher|" + project_.string() + "\n");
    const std::string calls = read_text(log);
    // The separators around the root prove that it arrived as one argument in both calls, with its
    // spaces, quotes, $HOME and backticks unexpanded.
    EXPECT_NE(calls.find("ensure-toolchain|--project-root|" + project_.string() + "|"), std::string::npos) << calls;
    EXPECT_NE(calls.find("rebuild|--project-root|" + project_.string() + "|--config|" +
                         (project_ / "game.toml").string() + "|"),
              std::string::npos)
        << calls;
}

TEST_F(Rebuild, RelaunchWithoutARecordedPathExitsWithOne) {
    // SetUp has reset the fake launcher, so no path is recorded.
    EXPECT_EXIT(quelvaron_codegen_host_relaunch_or_exit(nullptr), ::testing::ExitedWithCode(1),
                "quelvaron-codegen: relaunch requested but no path");
}

TEST_F(Rebuild, RelaunchSetsTheCachesBesideTheProduct) {
    use(root_ / "proj");
    const fs::path product_dir = project_ / "build-release";
    // Its exit code 0 becomes the result of the relaunch checked below.
    write_script(product_dir / "quelvaron", "exit 0\n");
    fake_codegen_launcher().relaunch_path = (product_dir / "quelvaron").string();
    // OpenBIOS chosen: every bios.cfg copy goes, the build folder's too; an
    // empty relaunch disc keeps the product's disc choice.
    for (const fs::path& dir : {product_dir, root_, project_}) write_text(dir / "bios.cfg", "/old/bios.bin\n");
    // Different from the project's disc.cfg, so a copy from there would show.
    write_text(product_dir / "disc.cfg", "/discs/mine.cue\n");
    write_text(project_ / "disc.cfg", "/discs/project.cue\n");
    g_wizard_bios_explicit = 1;
    // Makes root_ the working folder, so its bios.cfg is one of the copies that must go.
    CwdScope cwd(root_);
    EXPECT_EXIT(quelvaron_codegen_host_relaunch_or_exit(""), ::testing::ExitedWithCode(0),
                "quelvaron-codegen: relaunching");
    // The relaunch ran in a child process; its changes to globals are lost here, but those on disk
    // can be checked.
    for (const fs::path& dir : {product_dir, root_, project_}) EXPECT_FALSE(fs::exists(dir / "bios.cfg")) << dir;
    EXPECT_EQ(read_text(product_dir / "disc.cfg"), "/discs/mine.cue\n");
}

TEST(ShellQuote, QuotesForTheShell) {
    EXPECT_EQ(shell_single_quote("a b"), "'a b'");
    // A quote cannot stand inside single quotes, so the string is closed, an escaped quote added
    // and the string opened again. An empty text still gives '', or the argument would vanish from
    // the command.
    EXPECT_EQ(shell_single_quote("it's"), "'it'\\''s'");
    EXPECT_EQ(shell_single_quote(""), "''");
}
