/*
 * Checks where the project root is found for a given config path, and how an output name is
 * derived from an executable's name. The root tests build small folder trees in a temporary
 * directory, place marker files or folders in them, and ask for the root from different depths.
 * The name test is a plain table of inputs and expected results.
 */
#include "config/project_root.h"

#include <gtest/gtest.h>

#include "config_test_support.h"

namespace fs = std::filesystem;
using namespace QuelvaronV4;

namespace {

// Returns the path it was given, so a test can create a folder and name it in one step.
fs::path make_dirs(const fs::path& p) {
    fs::create_directories(p);
    return p;
}

}  // namespace

TEST(ProjectRoot, ReleaseFolderWinsInsideACheckout) {
    TempDir dir;
    ASSERT_TRUE(dir.ok());
    const fs::path top = dir.path();
    config_test::write_file((top / "CMakeLists.txt").string(), "");
    const fs::path release = make_dirs(top / "out" / "release");
    make_dirs(release / "licenses");
    config_test::write_file((release / "licenses" / "quelvaron-LICENSE").string(), "");
    // game.toml is never written here: the lookup works from the path and the markers around it.
    EXPECT_EQ(find_project_root(release / "game.toml"), release);
    // Without the licence entry the checkout's top folder is the root.
    fs::remove(release / "licenses" / "quelvaron-LICENSE");
    EXPECT_EQ(find_project_root(release / "game.toml"), top);
}

TEST(ProjectRoot, CheckoutMarkerSearchStopsAfterEightFolders) {
    TempDir dir;
    ASSERT_TRUE(dir.ok());
    const fs::path top = dir.path();
    config_test::write_file((top / "CMakeLists.txt").string(), "");
    const fs::path three_down = make_dirs(top / "a" / "b" / "c");
    EXPECT_EQ(find_project_root(three_down / "game.toml"), top);

    // The config folder plus seven parents are looked at; the eighth parent is not.
    const fs::path seventh = make_dirs(top / "1" / "2" / "3" / "4" / "5" / "6" / "7");
    // The search looks at folder 7, then 6 down to 1, then top, which makes eight folders.
    EXPECT_EQ(find_project_root(seventh / "game.toml"), top);
    const fs::path eighth = make_dirs(seventh / "8");
    // One level deeper puts top out of reach, and with no marker found the config's own folder is
    // the answer.
    EXPECT_EQ(find_project_root(eighth / "game.toml"), eighth);
}

TEST(ProjectRoot, MarkersOfAnyKindAndRelativePaths) {
    TempDir dir;
    ASSERT_TRUE(dir.ok());
    const fs::path top = dir.path();
    make_dirs(top / ".git");  // a folder counts as well as a file
    const fs::path sub = make_dirs(top / "games");
    EXPECT_EQ(find_project_root(sub / "game.toml"), top);

    // The working directory belongs to the whole process, so it is saved and put back. The check
    // in between is an EXPECT, which doesn't leave the test before the restore.
    const fs::path old = fs::current_path();
    fs::current_path(sub);
    EXPECT_EQ(find_project_root("game.toml"), top);
    fs::current_path(old);
}

TEST(OutStem, DropsOneExecutableOrBinaryExtension) {
    // Just .exe and .bin are dropped, in any letter case, and one at most. ".exe" gives an empty
    // stem, where std::filesystem's stem() would return ".exe".
    const struct {
        const char* name;
        const char* stem;
    } cases[] = {
        {"GAME.EXE", "GAME"},
        {"SLUS_000.01", "SLUS_000.01"},
        {"a.b.bin", "a.b"},
        {"x.iso", "x.iso"},
        {"abc", "abc"},
        {".exe", ""},
        {"exe", "exe"},
        {"main.Bin", "main"},
        {"", ""},
    };
    for (const auto& c : cases) EXPECT_EQ(derive_out_stem(c.name), c.stem) << c.name;
}
