/*
 * Checks the small files that remember a chosen path between runs. write_cached_path stores one
 * line, relative when the target lies inside the program folder, and read_cached_path turns it
 * back into a full path. g_fake_setup.user_dir moves the cache files to another folder, yet
 * relative entries can still refer to the program folder.
 */
#include "setup/path_caches.h"

#include <gtest/gtest.h>

#include <fstream>
#include <sstream>

#include "test_support.h"

namespace {

using setup_test::SetupTest;
namespace fs = std::filesystem;

class PathCachesTest : public SetupTest {
  protected:
    // Gives the stored bytes, line break included, since read_cached_path would hide whether the
    // entry is relative.
    std::string read_raw(const char* name) {
        std::ifstream in(exe_dir_ / name, std::ios::binary);
        std::stringstream ss;
        ss << in.rdbuf();
        return ss.str();
    }
};

TEST_F(PathCachesTest, ReadTable) {
    struct Case {
        const char* content;
        std::string expected;  // empty: nothing remembered
    } cases[] = {
        {"bios/SCPH1001.BIN\r\n", (exe_dir_ / "bios/SCPH1001.BIN").string()},
        {"bios/a.bin\nother/b.bin\n", (exe_dir_ / "bios/a.bin").string()},
        {"/elsewhere/disc.cue\n", "/elsewhere/disc.cue"},
        {"last-line-without-break", (exe_dir_ / "last-line-without-break").string()},
        {"", ""},
        {"\n", ""},
        {"\r\r\n", ""},
    };
    // Only the first line counts, trailing carriage returns are dropped, and a relative entry is
    // resolved against the program folder. An empty first line means nothing is remembered.
    for (const auto& c : cases) {
        write_text(exe_dir_ / "bios.cfg", c.content);
        EXPECT_EQ(read_cached_path(argv0_.c_str(), "bios.cfg").string(), c.expected) << c.content;
    }
    EXPECT_TRUE(read_cached_path(argv0_.c_str(), "rom.cfg").empty());  // no file
}

TEST_F(PathCachesTest, WriteStoresInsidePathsRelativeAndReplacesContent) {
    // Two old lines, so a write that only replaced the first or appended would be noticed.
    write_text(exe_dir_ / "disc.cfg", "old/one.cue\nold/two.cue\n");
    fs::create_directories(exe_dir_ / "discs");
    write_cached_path(argv0_.c_str(), "disc.cfg", exe_dir_ / "discs" / "game.cue");
    EXPECT_EQ(read_raw("disc.cfg"), "discs/game.cue\n");
    EXPECT_EQ(read_cached_path(argv0_.c_str(), "disc.cfg"), exe_dir_ / "discs" / "game.cue");

    // A path outside the program folder stays absolute, and its backslashes are stored as slashes.
    write_cached_path(argv0_.c_str(), "bios.cfg", "/other/place\\with\\backslashes.bin");
    EXPECT_EQ(read_raw("bios.cfg"), "/other/place/with/backslashes.bin\n");

    const fs::path sibling = root_ / "gamex" / "bios.bin";  // shares a name prefix, not the folder
    write_cached_path(argv0_.c_str(), "bios.cfg", sibling);
    EXPECT_EQ(read_raw("bios.cfg"), sibling.string() + "\n");
}

TEST_F(PathCachesTest, UnwritableFolderSaysWhy) {
    write_text(root_ / "a-file", "x");
    // A folder cannot be created below a regular file, so the write fails with the system's "Not a
    // directory".
    g_fake_setup.user_dir = root_ / "a-file" / "config";
    testing::internal::CaptureStderr();
    write_cached_path(argv0_.c_str(), "bios.cfg", "/x.bin");
    const std::string said = testing::internal::GetCapturedStderr();
    EXPECT_NE(said.find("quelvaron: cannot remember the bios.cfg choice: "), std::string::npos) << said;
    EXPECT_NE(said.find("Not a directory"), std::string::npos) << said;
}

TEST_F(PathCachesTest, RelativePathOfAFileKeptBesideTheExecutableStillResolves) {
    // A cache moved into the player's folder names a path relative to the
    // program folder it came from.
    fs::create_directories(exe_dir_ / "discs");
    // The file must exist here: the cache now lies in another folder, and the entry can be found
    // only by looking beside the executable.
    write_text(exe_dir_ / "discs" / "game.cue", "x");
    g_fake_setup.user_dir = root_ / "home" / "config";
    write_text(g_fake_setup.user_dir / "disc.cfg", "discs/game.cue\n");
    EXPECT_EQ(read_cached_path(argv0_.c_str(), "disc.cfg"), exe_dir_ / "discs" / "game.cue");
}

}  // namespace
