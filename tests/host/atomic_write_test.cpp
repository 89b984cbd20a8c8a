/*
 * Checks that an atomic write either replaces a file whole or leaves the old one as it was. Each
 * test works on real files in a TempDir of its own, calls the writer or the stale-file clean-up,
 * then reads the folder back through slurp, entries and existence checks. Entry counts show that
 * no temporary is left behind, on success or after a failure. The last test needs the pid of a
 * finished process, so it forks a child and reaps it first.
 */
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <sstream>

#include "platform/plat_file.h"
#include "platform/temp_dir.h"

namespace fs = std::filesystem;

namespace {

// Binary mode keeps NUL bytes and line ends exact. A file that cannot be opened reads as an empty
// string.
std::string slurp(const fs::path& p) {
    std::ifstream in(p, std::ios::binary);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}

// Counts files and folders directly inside dir, not what lies deeper.
size_t entries(const std::string& dir) {
    return static_cast<size_t>(std::distance(fs::directory_iterator(dir), fs::directory_iterator()));
}

TEST(AtomicWrite, ReplacesWholeFileThroughPidTemporary) {
    TempDir dir;
    ASSERT_TRUE(dir.ok());
    const fs::path dest = dir.file("receipt.json");
    // The temporary stands in the destination's own folder because a rename is atomic only within
    // one file system.
    EXPECT_EQ(psx::atomic_write_temp_path(dest).string(),
              dir.file("receipt.json") + "." + std::to_string(getpid()) + ".tmp");
    // 26 old bytes against 9 new ones: writing in place without truncating would leave a tail that
    // the comparison catches.
    std::ofstream(dest) << "old content that is longer";
    std::string err = "untouched";
    // The explicit length keeps the NUL; built from the literal alone, the string would end after
    // "new".
    ASSERT_TRUE(psx::atomic_write_file(dest, std::string("new\0bytes", 9), &err));
    EXPECT_EQ(slurp(dest), std::string("new\0bytes", 9));
    // Success leaves the error text alone, so only the return value tells whether the write
    // worked.
    EXPECT_EQ(err, "untouched");
    EXPECT_EQ(entries(dir.path()), 1u);
    ASSERT_TRUE(psx::atomic_write_file(dir.file("empty"), "", nullptr));
    EXPECT_EQ(fs::file_size(dir.file("empty")), 0u);
}

TEST(AtomicWrite, FailuresLeaveOldFileAndNoTemporary) {
    TempDir dir;
    ASSERT_TRUE(dir.ok());
    std::string err;

    EXPECT_FALSE(psx::atomic_write_file("", "x", &err));
    EXPECT_EQ(err, "destination has no filename");
    // A path ending in a slash has an empty filename, just like the empty path.
    EXPECT_FALSE(psx::atomic_write_file(dir.path() + "/", "x", &err));
    EXPECT_EQ(err, "destination has no filename");

    // The folder must exist; none is created.
    EXPECT_FALSE(psx::atomic_write_file(dir.file("missing/x.txt"), "x", &err));
    EXPECT_EQ(err, "temporary write failed: No such file or directory");
    EXPECT_FALSE(fs::exists(dir.file("missing")));

    // A folder in the destination's place cannot be replaced by a file.
    fs::create_directory(dir.file("taken"));
    std::ofstream(dir.file("taken/inside")) << "keep";
    EXPECT_FALSE(psx::atomic_write_file(dir.file("taken"), "x", &err));
    EXPECT_EQ(err, "atomic replace failed: Is a directory");
    EXPECT_EQ(slurp(dir.file("taken/inside")), "keep");
    // Only "taken" is left, so the temporary of the failed replace was removed.
    EXPECT_EQ(entries(dir.path()), 1u);
    EXPECT_FALSE(psx::atomic_write_file(dir.file("missing/x"), "x", nullptr));  // null error text is fine
}

TEST(AtomicWrite, ReadOnlyFolderKeepsOldFile) {
    if (geteuid() == 0) GTEST_SKIP() << "root ignores folder permissions";
    TempDir dir;
    ASSERT_TRUE(dir.ok());
    const std::string sub = dir.file("ro");
    fs::create_directory(sub);
    std::ofstream(sub + "/settings.toml") << "old";
    // Without write permission on the folder no temporary can be created. The file itself stays
    // writable, so a fallback that wrote in place would succeed and change "old".
    chmod(sub.c_str(), 0555);
    std::string err;
    EXPECT_FALSE(psx::atomic_write_file(sub + "/settings.toml", "new", &err));
    // Restored before the checks, because deleting the folder's contents later needs write
    // permission on it.
    chmod(sub.c_str(), 0755);
    EXPECT_FALSE(err.empty());
    EXPECT_EQ(slurp(sub + "/settings.toml"), "old");
    EXPECT_EQ(entries(sub), 1u);
}

TEST(AtomicWrite, LinkUnderTemporaryNameIsNotFollowed) {
    TempDir dir;
    ASSERT_TRUE(dir.ok());
    const fs::path dest = dir.file("cfg");
    std::ofstream(dir.file("victim")) << "precious";
    // The link sits at exactly the name this process will use for its temporary; opening it as an
    // ordinary file would overwrite "victim".
    fs::create_symlink(dir.file("victim"), psx::atomic_write_temp_path(dest));
    std::string err;
    EXPECT_FALSE(psx::atomic_write_file(dest, "evil", &err));
    EXPECT_EQ(err, "temporary write failed: Too many levels of symbolic links");
    EXPECT_EQ(slurp(dir.file("victim")), "precious");
}

// A writer killed between its temporary and the rename leaves
// "<name>.<pid>.tmp"; the next write of the file, or a reader's clean-up at
// start, removes it. A running writer's temporary and other files' stay.
TEST(AtomicWrite, DeadWritersTemporariesAreRemoved) {
    TempDir dir;
    ASSERT_TRUE(dir.ok());
    const pid_t dead = fork();
    if (dead == 0) _exit(0);
    ASSERT_GT(dead, 0);
    // Until it is reaped, an exited child stays a zombie whose pid still exists; after waitpid the
    // number belongs to no process.
    ASSERT_EQ(waitpid(dead, nullptr, 0), dead);
    const std::string d = std::to_string(dead);
    const fs::path dest = dir.file("settings.toml");
    const std::string stale = dir.file("settings.toml." + d + ".tmp");
    const std::string hidden = dir.file(".settings.toml.tmp-" + d + "-3");
    // The parent is sure to be another process than this one, and its pid stands for a writer
    // still running.
    const std::string live = dir.file("settings.toml." + std::to_string(getppid()) + ".tmp");
    const std::string other = dir.file("input.ini." + d + ".tmp");
    // The "x" after the digits means this is not a pid suffix, so the file is not one of the
    // writer's temporaries.
    const std::string odd = dir.file("settings.toml." + d + "x.tmp");
    for (const std::string& p : {stale, hidden, live, other, odd}) std::ofstream(p) << "half";
    fs::create_directory(dir.file("settings.toml.1.tmp"));  // not a file: never removed

    plat_remove_stale_temps_of(dest.string());
    EXPECT_FALSE(fs::exists(stale));
    EXPECT_FALSE(fs::exists(hidden));
    EXPECT_TRUE(fs::exists(live));
    EXPECT_TRUE(fs::exists(other));
    EXPECT_TRUE(fs::exists(odd));
    EXPECT_TRUE(fs::is_directory(dir.file("settings.toml.1.tmp")));

    // The stale file is put back to show that a write clears it by itself, without a separate
    // clean-up call.
    std::ofstream(stale) << "half";
    ASSERT_TRUE(psx::atomic_write_file(dest, "new", nullptr));
    EXPECT_FALSE(fs::exists(stale));
    EXPECT_EQ(slurp(dest), "new");
}

}  // namespace
