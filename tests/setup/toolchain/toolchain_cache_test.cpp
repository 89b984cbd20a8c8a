/*
 * Runs the cache functions on real folders and symlinks below the test's own root, then compares
 * what is left on disk. A folder about to be replaced is first renamed to a hidden name that
 * carries the pid of the renaming process, and that pid later decides whether the entry is put
 * back, pruned or left to an install still under way. The tests therefore need pids of ended and
 * of running children. Lookups depend on environment variables, and healing also on global path
 * buffers, so these are set before the call.
 */
#include "setup/toolchain/toolchain_cache.h"

#include <gtest/gtest.h>
#include <stdlib.h>
#include <unistd.h>

#include <cerrno>
#include <string>

#include "platform/plat_process.h"
#include "setup/codegen_host/host_state.h"
#include "setup/toolchain/toolchain_fixture.h"
#include "setup/toolchain/toolchain_pack.h"

using namespace setup_host_test;

using ToolchainCache = ToolchainTest;

namespace {

// The pid of a child that has already ended and been reaped.
int32_t finished_pid() {
    // The wait reaps the child, so its number no longer names a process. The pid is copied out
    // before the close, so the result does not depend on what closing leaves in p.
    plat_process p;
    std::string err;
    EXPECT_TRUE(plat_spawn({"true"}, nullptr, "", {}, &p, &err)) << err;
    int32_t code = 0;
    plat_process_wait(&p, &code, &err);
    const int32_t pid = p.pid;
    plat_process_close(&p);
    return pid;
}

// The first name tried for a folder this process sets aside: with pid 4321, own("latest") gives
// ".old-4321-latest". Later tries put a counter behind the pid, as in ".old-4321.1-latest".
std::string own(const std::string& name) {
    return ".old-" + std::to_string(getpid()) + "-" + name;
}

}  // namespace

TEST_F(ToolchainCache, SetsAFolderAsideUnderAFreeName) {
    const fs::path base = cache_base();
    make_findable_pack(base / "latest");
    char aside[1800];
    ASSERT_EQ(set_dir_aside((base / "latest").c_str(), aside, sizeof aside), 1);
    EXPECT_EQ(fs::path(aside), base / own("latest"));
    EXPECT_TRUE(fs::exists(base / own("latest") / "bin" / "cmake"));

    // The first copy still holds the plain name, so setting aside a second "latest" has to move on
    // to counter 1.
    make_findable_pack(base / "latest");
    ASSERT_EQ(set_dir_aside((base / "latest").c_str(), aside, sizeof aside), 1);
    EXPECT_EQ(fs::path(aside).filename(), ".old-" + std::to_string(getpid()) + ".1-latest");

    // Every one of the hundred names taken: nothing moves.
    make_findable_pack(base / "latest");
    // The two calls above took the plain name and counter 1, so the loop starts at 2. The plain
    // name plus counters 1 to 99 make the hundred.
    for (int k = 2; k <= 99; ++k)
        fs::create_directories(base /
                               (".old-" + std::to_string(getpid()) + "." + std::to_string(k) + "-latest"));
    // Running out of names gives 0 and an emptied buffer, so a caller cannot mistake an old path
    // in it for the place the folder went.
    EXPECT_EQ(set_dir_aside((base / "latest").c_str(), aside, sizeof aside), 0);
    EXPECT_STREQ(aside, "");
    EXPECT_TRUE(fs::exists(base / "latest" / "bin" / "cmake"));
    EXPECT_EQ(set_dir_aside("", aside, sizeof aside), 0);
}

// Fate 1 means the former name is free and the entry can go back, 2 that something else now has
// that name, and 0 that the entry must be left alone. The test's own pid does not count as another
// running install, so its entry gets 2 when the name is occupied.
TEST_F(ToolchainCache, TellsTheFateOfASetAsideEntry) {
    const fs::path dir = root_ / "c";
    fs::create_directories(dir / "taken");
    const std::string gone = std::to_string(finished_pid());
    plat_process sleeper;
    std::string err;
    // This child has to outlive the whole table, because the case with its pid expects 0 just as
    // long as the process runs.
    ASSERT_TRUE(plat_spawn({"sleep", "30"}, nullptr, "", {}, &sleeper, &err)) << err;
    const std::string running = std::to_string(sleeper.pid);
    const std::string self = std::to_string(getpid());
    struct Case {
        std::string name;
        int fate;
    };
    // The names after the running pid's case are malformed and must give 0 even with an ended pid:
    // a letter inside the pid, no dash behind it, no former name, no pid, a dot without a counter,
    // and no leading dot.
    const Case cases[] = {
        {".old-" + gone + "-free", 1},  {".old-" + gone + "-taken", 2},   {".old-" + gone + ".7-free", 1},
        {".old-" + self + "-taken", 2}, {".old-" + running + "-free", 0}, {".old-12a4-free", 0},
        {".old-" + gone + "free", 0},   {".old-" + gone + "-", 0},        {".old--free", 0},
        {".old-" + gone + ".-free", 0}, {"old-" + gone + "-free", 0},
    };
    for (const Case& c : cases) {
        char former[1800];
        EXPECT_EQ(aside_entry_fate(dir.c_str(), c.name.c_str(), former), c.fate) << c.name;
        // The former path is defined by a fate of 1 or 2, so it is not looked at after a 0.
        if (c.fate) {
            EXPECT_EQ(fs::path(former).parent_path(), dir);
        }
    }
    plat_process_close(&sleeper);
}

TEST_F(ToolchainCache, PutsBackWhatAnEndedInstallLeftAside) {
    const fs::path base = cache_base();
    const std::string gone = std::to_string(finished_pid());
    make_findable_pack(base / (".old-" + gone + "-latest"));
    plat_process sleeper;
    std::string err;
    ASSERT_TRUE(plat_spawn({"sleep", "30"}, nullptr, "", {}, &sleeper, &err)) << err;
    // The owner of this entry is still alive, so the entry stands for an install in progress.
    // Putting it back would pull the folder from under that install.
    make_findable_pack(base / (".old-" + std::to_string(sleeper.pid) + "-1.0.14"));

    testing::internal::CaptureStderr();
    toolchain_put_back_set_aside();
    EXPECT_EQ(
        testing::internal::GetCapturedStderr(),
        "quelvaron-codegen: an install was interrupted; the toolchain pack it had set aside is put back: " +
            (base / "latest").string() + "\n");
    EXPECT_EQ(names_in(base),
              (std::vector<std::string>{".old-" + std::to_string(sleeper.pid) + "-1.0.14", "latest"}));

    // Once "latest" exists again, a later entry is left for pruning.
    make_findable_pack(base / (".old-" + gone + "-latest"));
    // The ended pid alone is not enough: with "latest" present the entry's fate is 2, and putting
    // it back would overwrite the newer pack.
    toolchain_put_back_set_aside();
    EXPECT_TRUE(fs::exists(base / (".old-" + gone + "-latest")));
    plat_process_close(&sleeper);
}

TEST_F(ToolchainCache, LinksOnlyWhereNoPackIsAlready) {
    const fs::path base = cache_base();
    make_findable_pack(base / "1.0.13");
    make_findable_pack(base / "1.0.14");
    fs::create_directories(base);
    fs::create_directory_symlink(base / "1.0.13", base / "latest");
    // A result of 1 says that the name leads to a pack, not that a link was made. Here "latest"
    // already reaches 1.0.13, so it stays there although 1.0.14 was asked for.
    EXPECT_EQ(junction_dir((base / "latest").c_str(), (base / "1.0.14").c_str()), 1);
    EXPECT_EQ(fs::read_symlink(base / "latest"), base / "1.0.13");

    fs::create_directories(root_ / "empty-link-target");
    fs::create_directory_symlink(root_ / "empty-link-target", base / "offline");
    write_text(root_ / "empty-link-target" / "keep", "x");
    EXPECT_EQ(junction_dir((base / "offline").c_str(), (base / "1.0.14").c_str()), 1);
    EXPECT_EQ(fs::read_symlink(base / "offline"), base / "1.0.14");
    EXPECT_TRUE(fs::exists(root_ / "empty-link-target" / "keep"));  // the old link went, not its target

    // A target that does not exist gives 0.
    EXPECT_EQ(junction_dir((base / "x").c_str(), (base / "missing").c_str()), 0);
}

TEST_F(ToolchainCache, MovesTheLatestPointer) {
    const fs::path base = cache_base();
    make_findable_pack(base / "1.0.14" / "wrapped");
    make_findable_pack(base / "latest");  // a plain copy from some older layout
    // The version folder holds its pack one level down, so the link must go to "wrapped", where
    // bin/cmake is, and not to the folder that was passed in.
    set_toolchain_latest_pointer(base.c_str(), (base / "1.0.14").c_str());
    EXPECT_EQ(fs::read_symlink(base / "latest"), base / "1.0.14" / "wrapped");
    EXPECT_EQ(names_in(base), (std::vector<std::string>{"1.0.14", "latest"}));  // the copy set aside went

    // Read-only mode turns the move into a message on stderr, and the link must still lead to
    // 1.0.14 afterwards.
    setenv("QUELVARON_TOOLCHAIN_READONLY", "1", 1);
    make_findable_pack(base / "1.0.15");
    testing::internal::CaptureStderr();
    set_toolchain_latest_pointer(base.c_str(), (base / "1.0.15").c_str());
    EXPECT_NE(testing::internal::GetCapturedStderr().find("not done: move the latest pointer: " +
                                                          (base / "latest").string()),
              std::string::npos);
    EXPECT_EQ(fs::read_symlink(base / "latest"), base / "1.0.14" / "wrapped");
}

TEST_F(ToolchainCache, HealingRemovesDanglingLinksAndRejectsFailingPacks) {
    const fs::path home_base = cache_base();
    const fs::path xdg_base = root_ / "xdg" / "morwend/toolchains/cmake-clang-v1";
    setenv("XDG_DATA_HOME", (root_ / "xdg").c_str(), 1);
    fs::create_directories(home_base);
    fs::create_directory_symlink(root_ / "deleted", home_base / "latest");
    fs::create_directories(root_ / "xdg" /
                           "quelvaron/toolchains/cmake-clang-v1/latest");  // a folder without pack
    heal_broken_toolchain_pointers();
    // symlink_status looks at the link itself. A plain exists() follows it and would report false
    // for a dangling link that is still there.
    EXPECT_FALSE(fs::exists(fs::symlink_status(home_base / "latest")));
    EXPECT_TRUE(fs::is_directory(root_ / "xdg" / "quelvaron/toolchains/cmake-clang-v1/latest"));
    EXPECT_STREQ(g_tc_repair_note, "");

    // Both bases' packs fail: the note gives the second one's reason, and
    // neither pack is deleted.
    PackSpec no_clang, cannot_link;
    no_clang.clang = false;
    cannot_link.clang_links = false;
    // The two packs fail for different reasons so that the note shows which one it quotes. The
    // text expected below is the home pack's, the one that cannot link.
    make_pack(xdg_base / "latest", no_clang);
    make_pack(home_base / "latest", cannot_link);
    const fs::path project = make_project(root_ / "proj");
    use_project(project);
    write_text(project / "toolchain" / ".quelvaron-bin", "/somewhere/bin\n");
    // The stamp and this buffer are both filled beforehand, so the checks at the end show that
    // healing clears the remembered choice in the project and in memory.
    std::snprintf(g_cli_toolchain_bin, sizeof g_cli_toolchain_bin, "/somewhere/bin");
    heal_broken_toolchain_pointers();
    EXPECT_STREQ(
        g_tc_repair_note,
        "The portable toolchain did not pass its check: a one-line test program did not compile and link. "
        "It was not removed. Download the latest pack to replace it.");
    // The packs stay on disk, so their bin folders have to be remembered as rejected.
    EXPECT_TRUE(toolchain_bin_rejected((xdg_base / "latest" / "bin").c_str()));
    EXPECT_TRUE(toolchain_bin_rejected((home_base / "latest" / "bin").c_str()));
    EXPECT_TRUE(fs::exists(xdg_base / "latest" / "bin" / "cmake"));
    EXPECT_TRUE(fs::exists(home_base / "latest" / "bin" / "clang"));
    EXPECT_FALSE(fs::exists(project / "toolchain" / ".quelvaron-bin"));
    EXPECT_STREQ(g_cli_toolchain_bin, "");
}

TEST_F(ToolchainCache, PromotesTheLegacyCache) {
    setenv("LOCALAPPDATA", (root_ / "appdata").c_str(), 1);
    const fs::path legacy = root_ / "appdata" / "quelvaron/toolchains/cmake-clang-v1/latest";
    make_findable_pack(legacy / "pack");
    migrate_legacy_quelvaron_toolchain();
    const fs::path dest = root_ / "appdata" / "morwend/toolchains/cmake-clang-v1/latest";
    // The new location links to the legacy "latest" folder itself, although the pack sits one
    // level below it.
    EXPECT_EQ(fs::read_symlink(dest), legacy);
    EXPECT_EQ(harvest_store_python_toolchain(1), 0);
}
