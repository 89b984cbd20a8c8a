/*
 * Covers how the host finds the project, checks that it can be used, picks the build folder and
 * product name, and stores disc, BIOS and settings choices. Discovery leaves its result in
 * g_project_root; tests that start after that step call use_project instead. Environment
 * variables, the current folder and g_cfg steer the results too, so tests set them before the call
 * they concern. The cache tests then compare the files left in the project, the current folder and
 * the player's folder.
 */
#include "setup/codegen_host/project_paths.h"

#include <gtest/gtest.h>
#include <stdlib.h>

#include <string>

#include "setup/codegen_host/host_state.h"
#include "setup/setup_host_fixture.h"

using setup_host_test::CwdScope;
using setup_host_test::read_text;
using setup_host_test::SetupHostTest;
using setup_host_test::write_text;
namespace fs = std::filesystem;

using ProjectPaths = SetupHostTest;

namespace {

// Creates and returns the folder that many levels down; levels_below(p, 2) makes p/l1/l2.
fs::path levels_below(fs::path dir, int levels) {
    for (int i = 1; i <= levels; ++i) dir /= "l" + std::to_string(i);
    fs::create_directories(dir);
    return dir;
}

}  // namespace

TEST_F(ProjectPaths, TheVariableNeedsTheScriptAndDiscoveryGoesOn) {
    const fs::path project = make_project(root_ / "proj");
    write_text(root_ / "half" / "game.toml", "[game]\n");  // no generator script
    setenv("QUELVARON_PROJECT_ROOT", (root_ / "half").c_str(), 1);
    // Only the variable points at the incomplete folder; the current folder is the complete
    // project, so discovery can go on and succeed there.
    CwdScope cwd(project);
    ASSERT_EQ(discover_project_root(), 1);
    EXPECT_EQ(fs::path(g_project_root), project);

    setenv("QUELVARON_PROJECT_ROOT", project.c_str(), 1);
    // The project lies below this folder and not above it, so an upward search cannot find it and
    // the variable has to.
    CwdScope elsewhere(root_);
    ASSERT_EQ(discover_project_root(), 1);
    EXPECT_EQ(fs::path(g_project_root), project);
}

TEST_F(ProjectPaths, WalksUpTenFoldersButNotEleven) {
    const fs::path project = make_project(root_ / "proj");
    // The start folder counts as the first: from l9 the project is the 10th folder looked at, from
    // l10 it would be the 11th.
    EXPECT_EQ(walk_up_for_project_root(levels_below(project, 9).c_str()), 1);
    EXPECT_EQ(fs::path(g_project_root), project);
    g_project_root[0] = '\0';
    EXPECT_EQ(walk_up_for_project_root(levels_below(project, 10).c_str()), 0);
    CwdScope cwd(levels_below(project, 10));
    EXPECT_EQ(discover_project_root(), 0);
    EXPECT_STREQ(g_project_root, "");
}

TEST_F(ProjectPaths, FindsTheProjectBesideAReleasesFolder) {
    const fs::path project = make_project(root_ / "app" / "src" / "current");
    fs::create_directories(root_ / "app" / "releases" / "v2" / "bin");
    EXPECT_EQ(try_morwend_src_current((root_ / "app" / "releases").c_str()), 1);
    EXPECT_EQ(fs::path(g_project_root), project);
    g_project_root[0] = '\0';
    // From here "../src/current" exists as well, yet the answer is 0. A project in the right place
    // is not enough: the start folder has to qualify too.
    EXPECT_EQ(try_morwend_src_current((root_ / "app" / "src").c_str()), 0);
    CwdScope cwd(root_ / "app" / "releases" / "v2" / "bin");
    ASSERT_EQ(discover_project_root(), 1);
    EXPECT_EQ(fs::path(g_project_root), project);
}

TEST_F(ProjectPaths, PreflightRefusesATemporaryOrReadOnlyRoot) {
    char err[512];
    use_project(make_project(root_ / "tmp" / "Game"));
    EXPECT_EQ(host_preflight_project_root(err, sizeof err), 0);
    EXPECT_EQ(std::string(err),
              "This game is running from a temporary folder (" + (root_ / "tmp" / "Game").string() +
                  "), usually because the downloaded ZIP was opened without extracting it. "
                  "Extract the whole ZIP to a normal folder, then run the game from there.");

    // Root runs ignore permission bits, so a folder stands where the probe
    // file would go.
    const fs::path project = make_project(root_ / "proj");
    use_project(project);
    fs::create_directories(project / ".quelvaron_write_probe");
    EXPECT_EQ(host_preflight_project_root(err, sizeof err), 0);
    EXPECT_EQ(std::string(err),
              "The install folder is not writable: " + project.string() +
                  ". Move the game folder somewhere writable (e.g. your user folder) or fix its "
                  "permissions, then retry.");
    fs::remove(project / ".quelvaron_write_probe");
    EXPECT_EQ(host_preflight_project_root(err, sizeof err), 1);
    EXPECT_FALSE(fs::exists(project / ".quelvaron_write_probe"));
}

TEST_F(ProjectPaths, ChoosesTheBuildFolderAndTheProductName) {
    const fs::path project = make_project(root_ / "proj");
    use_project(project);
    CodegenHostConfig unnamed = kCodegenConfig;
    unnamed.build_dir_name = nullptr;
    struct Case {
        std::vector<const char*> folders;
        const CodegenHostConfig* cfg;
        const char* chosen;
    };
    // With both folders present build-release comes before build, a lone build-ci is found too,
    // and with none the answer is build-release although it does not exist. The shared record also
    // accepts an existing build.
    const Case cases[] = {
        {{"build-release", "build"}, &unnamed, "build-release"},
        {{"build"}, &unnamed, "build"},
        {{"build-ci"}, &unnamed, "build-ci"},
        {{}, &unnamed, "build-release"},
        {{}, &kCodegenConfig, "build-release"},
        {{"build"}, &kCodegenConfig, "build"},
    };
    for (const Case& c : cases) {
        // The rows share one project, so folders from the row before must go or they would take
        // part in the choice.
        for (const char* name : {"build", "build-release", "build-ci"}) fs::remove_all(project / name);
        for (const char* name : c.folders) fs::create_directories(project / name);
        g_cfg = c.cfg;
        ASSERT_EQ(resolve_build_paths(), 1);
        EXPECT_EQ(fs::path(g_build_dir), project / c.chosen);
        EXPECT_EQ(fs::path(g_exe_path), project / c.chosen / "quelvaron");
    }
    g_cfg = &kCodegenConfig;

    // The build folder left by the last row is still the chosen one. The file's line replaces the
    // default product name, without its line ending.
    write_text(project / "build" / "quelvaron_exe_name-quelvaron.txt", "mygame\r\n");
    ASSERT_EQ(resolve_build_paths(), 1);
    EXPECT_EQ(fs::path(g_exe_path), project / "build" / "mygame");

    // The variable wins over the build folder that exists, and this test does not create the
    // folder it names.
    setenv("QUELVARON_BUILD_DIR", (root_ / "elsewhere").c_str(), 1);
    ASSERT_EQ(resolve_build_paths(), 1);
    EXPECT_EQ(fs::path(g_build_dir), root_ / "elsewhere");

    write_text(project / "build-diagnostic" / "quelvaron_exe_name-quelvaron.txt", "diag\n");
    char diagnostic[1300];
    // The variable still points elsewhere, so this also shows that the diagnostic path is taken
    // from the project.
    ASSERT_EQ(resolve_diagnostic_exe_path(diagnostic), 1);
    EXPECT_EQ(fs::path(diagnostic), project / "build-diagnostic" / "diag");
}

TEST_F(ProjectPaths, StagingABiosWritesOrClearsAllThreeCaches) {
    // The project's, the current folder's and the product's player folder:
    // beside the product in a portable folder, else the player's own
    // configuration folder of the game.
    const fs::path project = make_project(root_ / "proj");
    use_project(project);
    fs::create_directories(root_ / "cwd");
    std::snprintf(g_exe_path, sizeof g_exe_path, "%s", (root_ / "product" / "quelvaron").c_str());
    std::snprintf(g_build_dir, sizeof g_build_dir, "%s", (root_ / "product").c_str());
    write_text(project / "bios" / "scph1001.bin", "image");
    CwdScope cwd(root_ / "cwd");
    for (const bool portable : {true, false}) {
        SCOPED_TRACE(portable ? "portable product folder" : "installed product");
        fs::remove_all(root_ / "product");
        fs::remove_all(root_ / "home");
        // The empty marker file alone makes the product's folder the player's; without it the
        // copies go below the home folder.
        if (portable) write_text(root_ / "product" / "portable.txt", "");
        const fs::path product = portable ? root_ / "product" : root_ / "home/.config/quelvaron/default";
        const fs::path copies[] = {project / "bios.cfg", root_ / "cwd" / "bios.cfg", product / "bios.cfg"};
        g_wizard_bios_explicit = 0;
        EXPECT_EQ(host_persist_setup(nullptr, "discs/game.cue", "bios/scph1001.bin"), 0);
        EXPECT_EQ(g_wizard_bios_explicit, 1);
        // A relative BIOS path becomes absolute through the project, not through the current
        // folder, which is cwd here.
        EXPECT_EQ(fs::path(g_wizard_bios), project / "bios" / "scph1001.bin");
        for (const fs::path& p : copies) {
            EXPECT_EQ(read_text(p), (project / "bios" / "scph1001.bin").string() + "\n") << p;
            EXPECT_EQ(read_text(p.parent_path() / "disc.cfg"), "discs/game.cue\n") << p;  // stored as given
        }
        EXPECT_EQ(fs::exists(root_ / "product" / "bios.cfg"), portable);

        g_wizard_bios_explicit = 0;
        // A BIOS that does not exist is still an explicit choice: the call answers 0, keeps an
        // empty path and removes the old caches, so an earlier BIOS cannot come back from them.
        EXPECT_EQ(host_persist_setup(nullptr, nullptr, "bios/missing.bin"), 0);
        EXPECT_EQ(g_wizard_bios_explicit, 1);
        EXPECT_STREQ(g_wizard_bios, "");
        for (const fs::path& p : copies) {
            EXPECT_FALSE(fs::exists(p)) << p;
            EXPECT_TRUE(fs::exists(p.parent_path() / "disc.cfg")) << p;  // a null disc leaves them
        }
    }
}

TEST_F(ProjectPaths, StagingADiscSetWritesOneLinePerDisc) {
    const fs::path project = make_project(root_ / "proj");
    use_project(project);
    CwdScope cwd(project);
    // The null slot keeps its place as an empty line, so the third disc stays on line three.
    const char* discs[] = {"d1.cue", nullptr, "d3.cue"};
    EXPECT_EQ(host_persist_setup_discs(nullptr, discs, 3, nullptr), 0);
    EXPECT_EQ(g_wizard_disc_count, 3);
    EXPECT_STREQ(g_wizard_discs[1], "");
    EXPECT_EQ(read_text(project / "disc.cfg"), "d1.cue\n\nd3.cue\n");
    // A null BIOS is no choice, unlike a missing file, so the flag stays 0.
    EXPECT_EQ(g_wizard_bios_explicit, 0);

    // A set whose text would pass the cache's limit writes nothing.
    const std::string huge(5000, 'x');
    // Two names of 5,000 characters with their line ends make 10,002. The call still answers 0,
    // and the earlier cache stays as it was.
    const char* big[] = {huge.c_str(), huge.c_str()};
    EXPECT_EQ(host_persist_setup_discs(nullptr, big, 2, nullptr), 0);
    EXPECT_EQ(read_text(project / "disc.cfg"), "d1.cue\n\nd3.cue\n");
}

TEST_F(ProjectPaths, ReadsTheDiscListOfGameToml) {
    const fs::path project = make_project(root_ / "proj");
    use_project(project);
    std::snprintf(g_game_toml, sizeof g_game_toml, "%s", (project / "game.toml").c_str());
    // Just two entries may survive: the list of another table, a commented key, a name inside a
    // comment, an unclosed string and a second discs key are all passed over.
    write_text(project / "game.toml",
               "[other]\ndiscs = [\"no.cue\"]\n"
               "[game]\n# discs = [\"commented.cue\"]\n"
               "  discs = [ \"discs/one.cue\", # first \"hidden.cue\"\n"
               "    \"/abs/two.cue\", \"unclosed\n"
               "  ]\n"
               "discs = [\"after.cue\", \"x\"]\n");
    load_game_toml_disc_roster();
    ASSERT_EQ(g_num_discs, 2);
    EXPECT_EQ(fs::path(g_disc_paths[0]), project / "discs" / "one.cue");
    EXPECT_STREQ(g_disc_paths[1], "/abs/two.cue");
    EXPECT_EQ(g_disc_roster[0].number, 1);
    EXPECT_EQ(g_disc_roster[1].number, 2);
    EXPECT_EQ(g_disc_roster[0].label, nullptr);
    // Equal addresses: the roster points into g_disc_paths and holds no copy, so loading another
    // list changes what an old entry shows.
    EXPECT_EQ(g_disc_roster[1].default_path, g_disc_paths[1]);

    write_text(project / "game.toml", "[game]\ndiscs = [\"a.cue\",\n  \"b.cue\"]\n");
    load_game_toml_disc_roster();
    ASSERT_EQ(g_num_discs, 2);
    EXPECT_EQ(fs::path(g_disc_paths[0]), project / "a.cue");
    EXPECT_EQ(fs::path(g_disc_paths[1]), project / "b.cue");

    // The count goes from 2 back to 0, so a reload also drops the roster of the load before.
    write_text(project / "game.toml", "[game]\ndiscs = [\"only.cue\"]\n");
    load_game_toml_disc_roster();
    EXPECT_EQ(g_num_discs, 0);  // one disc is no roster
}

TEST_F(ProjectPaths, TheProductKeepsItsOwnSettingsAndDiscChoice) {
    const fs::path project = make_project(root_ / "proj");
    use_project(project);
    const fs::path product = root_ / "build" / "quelvaron";
    fs::create_directories(product.parent_path());
    write_text(product.parent_path() / "portable.txt", "");
    write_text(project / "settings.toml", "volume = 5\n");
    write_text(project / "disc.cfg", "discs/game.cue \r\n");

    // A temporary copy an earlier run left behind does not block this one.
    write_text(product.parent_path() / "settings.toml.setup.tmp", "stale");
    sync_project_settings_to_product(product.c_str());
    EXPECT_EQ(read_text(product.parent_path() / "settings.toml"), "volume = 5\n");
    write_text(project / "settings.toml", "volume = 9\n");
    sync_project_settings_to_product(product.c_str());
    EXPECT_EQ(read_text(product.parent_path() / "settings.toml"), "volume = 5\n");
    EXPECT_EQ(names_in(product.parent_path()),
              (std::vector<std::string>{"portable.txt", "settings.toml", "settings.toml.setup.tmp"}));

    // A blank line counts as no choice and is filled from the project, with trailing blanks and
    // the carriage return removed; a real choice is kept.
    write_text(product.parent_path() / "disc.cfg", "\n");
    sync_project_disc_cfg_to_product(product.c_str());
    EXPECT_EQ(read_text(product.parent_path() / "disc.cfg"), "discs/game.cue\n");
    write_text(product.parent_path() / "disc.cfg", "mine.cue\n");
    sync_project_disc_cfg_to_product(product.c_str());
    EXPECT_EQ(read_text(product.parent_path() / "disc.cfg"), "mine.cue\n");

    // An installed product's folder is not the player's: the choices go to
    // the player's configuration folder, where the product reads them.
    const fs::path installed = root_ / "installed" / "quelvaron";
    fs::create_directories(installed.parent_path());
    // No portable.txt stands here. The player's folder has no settings yet, so the project's
    // current volume of 9 is copied.
    sync_project_settings_to_product(installed.c_str());
    sync_project_disc_cfg_to_product(installed.c_str());
    const fs::path mine = root_ / "home/.config/quelvaron/default";
    EXPECT_EQ(read_text(mine / "settings.toml"), "volume = 9\n");
    EXPECT_EQ(read_text(mine / "disc.cfg"), "discs/game.cue\n");
    EXPECT_EQ(names_in(installed.parent_path()), std::vector<std::string>{});
}
