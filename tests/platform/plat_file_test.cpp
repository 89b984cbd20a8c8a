/*
 * Tests the file layer on a real file system: atomic replace, move without overwrite, reads and
 * opens limited to regular files, process locks and the private runtime folder. Most tests work in
 * a TempDir of their own and look at the folder afterwards, so a leftover temporary counts as a
 * failure as much as wrong content does. Where a rule depends on whether another process is alive,
 * the test forks one and controls when it ends.
 */
#include "platform/plat_file.h"

#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "support/test_paths.h"
#include "temp_dir.h"

namespace {

// A read error comes back as text in angle brackets, so the comparison in the caller fails and
// shows the reason.
std::string read_text(const std::string& path) {
    std::vector<uint8_t> bytes;
    std::string err;
    if (!plat_read_file(path, &bytes, &err)) return "<" + err + ">";
    return std::string(bytes.begin(), bytes.end());
}

// Sorted because directory_iterator gives no fixed order. Names starting with a dot are included,
// which is how a leftover temporary would show up.
std::vector<std::string> entries(const std::string& dir) {
    std::vector<std::string> names;
    for (const auto& e : std::filesystem::directory_iterator(dir))
        names.push_back(e.path().filename().string());
    std::sort(names.begin(), names.end());
    return names;
}

// Keeps the permission, setuid, setgid and sticky bits and drops the file type. If stat fails, the
// zeroed struct gives mode 0, which matches no mode the tests expect.
uint32_t mode_of(const std::string& path) {
    struct stat st {};
    stat(path.c_str(), &st);
    return st.st_mode & 07777;
}

class PlatFile : public ::testing::Test {
  protected:
    // A fatal failure in SetUp makes the test framework skip the test body, so no test runs
    // without its folder.
    void SetUp() override { ASSERT_TRUE(dir_.ok()); }
    TempDir dir_;
};

TEST_F(PlatFile, AtomicReplaceSwapsContentAndAppliesTheExactMode) {
    const std::string path = dir_.file("settings.toml");
    std::string err;
    ASSERT_TRUE(plat_atomic_replace(path, "first", 5, 0644, &err)) << err;
    EXPECT_EQ(read_text(path), "first");

    // A restrictive umask must not change the mode asked for.
    const mode_t old_umask = umask(077);
    // A file simply created with 0644 under this umask would end up as 0600, since 077 clears all
    // group and other bits.
    const bool replaced = plat_atomic_replace(path, "second, longer", 14, 0644, &err);
    // The umask belongs to the whole process, so it is put back before an assertion can leave the
    // test.
    umask(old_umask);
    ASSERT_TRUE(replaced) << err;
    EXPECT_EQ(read_text(path), "second, longer");
    EXPECT_EQ(mode_of(path), 0644u);

    // Shorter content must not keep the tail of the old file.
    ASSERT_TRUE(plat_atomic_replace(path, "3", 1, 0600, &err)) << err;
    EXPECT_EQ(read_text(path), "3");
    EXPECT_EQ(mode_of(path), 0600u);

    // A null pointer is accepted when the length is 0.
    ASSERT_TRUE(plat_atomic_replace(path, nullptr, 0, 0600, &err)) << err;
    EXPECT_EQ(read_text(path), "");
    // The settings file is the only entry, so no replace above left its temporary behind.
    EXPECT_EQ(entries(dir_.path()), std::vector<std::string>{"settings.toml"});
}

TEST_F(PlatFile, FailedReplaceLeavesTheOldStateAndNoTemporary) {
    std::string err;
    // The parent folder does not exist, and the replace must not create it.
    EXPECT_FALSE(plat_atomic_replace(dir_.file("missing/settings.toml"), "x", 1, 0644, &err));
    EXPECT_NE(err.find("missing/settings.toml"), std::string::npos) << err;
    EXPECT_TRUE(entries(dir_.path()).empty());

    // This one fails only at the final rename, after the temporary was written.
    const std::string occupied = dir_.file("occupied");
    ASSERT_TRUE(std::filesystem::create_directory(occupied));
    // A file inside the folder lets the test see that the failed replace left the contents alone.
    std::ofstream(occupied + "/keep") << "kept";
    err.clear();
    EXPECT_FALSE(plat_atomic_replace(occupied, "x", 1, 0644, &err));
    EXPECT_NE(err.find("rename"), std::string::npos) << err;
    EXPECT_EQ(entries(dir_.path()), std::vector<std::string>{"occupied"});
    EXPECT_EQ(read_text(occupied + "/keep"), "kept");
}

TEST_F(PlatFile, MoveWithoutReplaceRefusesAnExistingTarget) {
    const std::string a = dir_.file("a"), b = dir_.file("b"), c = dir_.file("c");
    std::ofstream(a) << "A";
    std::ofstream(b) << "B";
    std::string err;
    // A taken name has a status of its own, so a caller can tell it from a real failure, and both
    // files keep their content.
    EXPECT_EQ(plat_move_noreplace(a, b, &err), PLAT_MOVE_EXISTS);
    EXPECT_EQ(read_text(a), "A");
    EXPECT_EQ(read_text(b), "B");

    EXPECT_EQ(plat_move_noreplace(a, c, &err), PLAT_MOVE_OK) << err;
    EXPECT_EQ(read_text(c), "A");
    EXPECT_FALSE(std::filesystem::exists(a));

    // A missing source is an error, not a name clash, and says why.
    int32_t why = -1;
    EXPECT_EQ(plat_move_noreplace(a, dir_.file("d"), &err, &why), PLAT_MOVE_ERROR);
    EXPECT_FALSE(err.empty());
    EXPECT_EQ(why, ENOENT);
}

TEST_F(PlatFile, ReadsUntilEndOfFileNotUntilTheReportedSize) {
    std::vector<uint8_t> bytes;
    std::string err;
    // Reports size 0 but has content.
    ASSERT_TRUE(plat_read_file("/proc/self/status", &bytes, &err)) << err;
    EXPECT_NE(std::string(bytes.begin(), bytes.end()).find("Name:"), std::string::npos);

    std::vector<uint8_t> big(300000);
    for (size_t i = 0; i < big.size(); ++i) big[i] = static_cast<uint8_t>(i * 7);
    const std::string path = dir_.file("big.bin");
    ASSERT_TRUE(plat_atomic_replace(path, big.data(), big.size(), 0644, &err)) << err;
    // The buffer still holds the status text read above, so equality also shows that a read
    // replaces old content.
    ASSERT_TRUE(plat_read_file(path, &bytes, &err)) << err;
    EXPECT_EQ(bytes, big);

    EXPECT_FALSE(plat_read_file(dir_.file("absent"), &bytes, &err));
    EXPECT_TRUE(bytes.empty());
    EXPECT_FALSE(plat_read_file(dir_.path(), &bytes, &err));
}

TEST_F(PlatFile, ReadRegularFileRefusesWhatIsNotOneOrTooLarge) {
    std::string err;
    const std::string path = dir_.file("game.toml");
    ASSERT_TRUE(plat_atomic_replace(path, "abcdef", 6, 0644, &err)) << err;
    const std::string fifo = dir_.file("fifo");
    ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
    // The limit is inclusive: the 6-byte file passes with a limit of 6 and is refused with 5.
    struct Case {
        std::string path;
        uint64_t limit;
        bool ok;
        const char* reason;
        int error;  // errno after a refusal
    } cases[] = {
        {path, 6, true, "", 0},
        {path, 5, false, "larger than 5 bytes", EFBIG},
        {path, 1024 * 1024, true, "", 0},
        {fifo, 1024, false, "not a regular file", EINVAL},  // no writer: would block without the check
        {dir_.path(), 1024, false, "not a regular file", EISDIR},
        {dir_.file("absent"), 1024, false, "No such file", ENOENT},
    };
    for (const Case& c : cases) {
        // The old text must not survive a refusal, or a caller that missed the result would use
        // it.
        std::string text = "stale", reason;
        // Cleared so that an errno left by the previous case cannot pass for this one.
        errno = 0;
        EXPECT_EQ(plat_read_regular_file(c.path, c.limit, &text, &reason), c.ok) << c.path;
        EXPECT_EQ(text, c.ok ? "abcdef" : "") << c.path;
        EXPECT_NE(reason.find(c.reason), std::string::npos) << reason;
        if (!c.ok) {
            EXPECT_EQ(errno, c.error) << c.path;
        }
    }
    uint64_t size = 0;
    const int fd = plat_open_regular_file(path, &size, &err);
    ASSERT_GE(fd, 0);
    EXPECT_EQ(size, 6u);
    char part[3] = {};
    // The second argument is the offset and the last the length: 3 bytes from offset 3 of "abcdef"
    // are "def". From offset 4 only 2 remain, and a short read counts as failure.
    EXPECT_TRUE(plat_read_exact(fd, 3, part, 3));
    EXPECT_EQ(std::string(part, 3), "def");
    EXPECT_FALSE(plat_read_exact(fd, 4, part, 3));  // the file ends first
    close(fd);
}

// Writers open without blocking too: a FIFO that nobody reads, a FIFO
// opened for reading and a folder are refused at once, whatever the access.
TEST_F(PlatFile, EveryAccessOpensOnlyARegularFile) {
    const std::string file = dir_.file("card.mcd");
    const std::string fifo = dir_.file("fifo");
    ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
    // The order of the rows matters. The first "wb" creates the file, which the next three then
    // open and which makes "wx" fail with EEXIST. On a FIFO without a reader a write-only open
    // fails by itself with ENXIO; "rb" and "r+b" can open it, so their EINVAL comes from the check
    // for a regular file.
    struct Case {
        std::string path;
        const char* mode;
        int error;  // 0: opens
    } cases[] = {
        {file, "wb", 0},    {file, "ab", 0},         {file, "r+b", 0},         {file, "rb", 0},
        {file, "wx", EEXIST}, {fifo, "wb", ENXIO},   {fifo, "ab", ENXIO},      {fifo, "rb", EINVAL},
        {fifo, "r+b", EINVAL}, {dir_.path(), "rb", EISDIR}, {file, "q", EINVAL},
    };
    for (const Case& c : cases) {
        errno = 0;
        std::FILE* f = plat_fopen_regular_mode(c.path, c.mode);
        EXPECT_EQ(f != nullptr, c.error == 0) << c.path << " " << c.mode;
        if (f) {
            std::fclose(f);
        } else {
            EXPECT_EQ(errno, c.error) << c.path << " " << c.mode;
        }
    }
    EXPECT_EQ(plat_fopen_regular(static_cast<const char*>(nullptr)), nullptr);
}

// A temporary whose writer was killed mid-write is removed by the next
// replace of the same file; one whose writer still runs, and names that are
// not such temporaries, stay.
TEST_F(PlatFile, ADeadWritersTemporaryIsRemovedAtTheNextReplace) {
    // Yields a process ID whose process is gone. The waitpid below is needed for that: until it is
    // collected, an exited child still exists as a zombie and would look alive.
    const pid_t dead = fork();
    // _exit skips the exit handlers and buffered output that the child copied from the test
    // program.
    if (dead == 0) _exit(0);
    ASSERT_GT(dead, 0);
    ASSERT_EQ(waitpid(dead, nullptr, 0), dead);
    const std::string path = dir_.file("card1.mcd");
    // A temporary's name is a dot, the target's name, ".tmp-", the writer's process ID, a dash and
    // a number.
    const std::string stale = dir_.file(".card1.mcd.tmp-" + std::to_string(dead) + "-0");
    // The parent of the test program is a process that is still running, so this file has to stay.
    const std::string live = dir_.file(".card1.mcd.tmp-" + std::to_string(getppid()) + "-4");
    const std::string other = dir_.file(".card2.mcd.tmp-" + std::to_string(dead) + "-0");
    // The writer is dead, but "x" is not a number, so the name does not have the form of a
    // temporary.
    const std::string odd = dir_.file(".card1.mcd.tmp-" + std::to_string(dead) + "-x");
    for (const std::string& p : {stale, live, other, odd}) std::ofstream(p) << "half";
    std::string err;
    ASSERT_TRUE(plat_atomic_replace(path, "card", 4, 0600, &err)) << err;
    EXPECT_FALSE(std::filesystem::exists(stale));
    EXPECT_TRUE(std::filesystem::exists(live));
    EXPECT_TRUE(std::filesystem::exists(other)) << "another file's temporaries are its own writer's business";
    EXPECT_TRUE(std::filesystem::exists(odd));
    EXPECT_EQ(read_text(path), "card");
}

// Files named anew at each write (a boot replay's name carries its start
// time) are cleaned by their folder and suffix.
TEST_F(PlatFile, DeadWritersTemporariesOfASuffixAreRemoved) {
    const pid_t dead = fork();
    if (dead == 0) _exit(0);
    ASSERT_GT(dead, 0);
    ASSERT_EQ(waitpid(dead, nullptr, 0), dead);
    const std::string d = std::to_string(dead);
    const std::string stale = dir_.file(".SLUS-00001-boot-20240101T000000Z.psxrpl.tmp-" + d + "-0");
    // The target's own name contains ".tmp-1" here, so the process ID has to be taken from the
    // last ".tmp-" part and not the first.
    const std::string stale2 = dir_.file(".x.tmp-1.psxrpl.tmp-" + d + "-12");
    const std::string live =
        dir_.file(".SLUS-00001-boot-20240101T000001Z.psxrpl.tmp-" + std::to_string(getppid()) + "-0");
    // Right form and a dead writer, but its target ends in ".mcd", not in the suffix asked for.
    const std::string other = dir_.file(".card1.mcd.tmp-" + d + "-0");
    // A finished file with the suffix and no temporary part, which must never be removed.
    const std::string plain = dir_.file("SLUS-00001-boot-20240101T000000Z.psxrpl");
    for (const std::string& p : {stale, stale2, live, other, plain}) std::ofstream(p) << "half";
    plat_remove_stale_temps_ending(dir_.path(), ".psxrpl");
    EXPECT_FALSE(std::filesystem::exists(stale));
    EXPECT_FALSE(std::filesystem::exists(stale2));
    EXPECT_TRUE(std::filesystem::exists(live));
    EXPECT_TRUE(std::filesystem::exists(other));
    EXPECT_TRUE(std::filesystem::exists(plain));
}

TEST(PlatFilePaths, ExecutablePathNamesThisTestProgram) {
    std::string exe, dir, err;
    ASSERT_TRUE(plat_executable_path(&exe, &err)) << err;
    ASSERT_TRUE(plat_executable_dir(&dir, &err)) << err;
    EXPECT_TRUE(plat_path_is_absolute(exe));
    // The name and the folder below are tied to the build, so renaming or moving this test program
    // means changing them here.
    EXPECT_EQ(std::filesystem::path(exe).filename(), "quelvaron_platform_tests");
    EXPECT_EQ(dir + "/quelvaron_platform_tests", exe);
    // equivalent compares the folders themselves, not their spelling, so a symbolic link in the
    // build path does no harm.
    EXPECT_TRUE(std::filesystem::equivalent(dir, std::string(test_paths::binary_dir) + "/tests/platform"));
}

TEST(PlatFilePaths, OnlyALeadingSlashMakesAPathAbsolute) {
    EXPECT_TRUE(plat_path_is_absolute("/"));
    EXPECT_TRUE(plat_path_is_absolute("/usr/lib"));
    // A tilde is not expanded and a leading space is not trimmed: only the first character counts.
    for (const char* relative : {"", "game.bin", "./game.bin", "~/game.bin", " /game.bin"}) {
        EXPECT_FALSE(plat_path_is_absolute(relative)) << relative;
    }
}

}  // namespace

// The lock outlives nothing but its process: a second process is refused
// while the first lives, and takes it once the first is killed. The file is
// never removed.
TEST(PlatFileLock, HeldUntilTheHolderDies) {
    // The process ID in the name keeps test runs at the same time from competing for one lock.
    const std::string path = std::string(::testing::TempDir()) + "qv_plat_lock_" + std::to_string(getpid());
    int fds[2];
    ASSERT_EQ(pipe(fds), 0);
    const pid_t child = fork();
    if (child == 0) {
        // The result goes back through the pipe, so the parent's read waits until the lock has
        // been tried and no sleep is needed.
        const int32_t r = plat_lock_file_for_process(path);
        (void)!write(fds[1], &r, sizeof r);
        // Keeps the child alive, and the lock with it, until it is killed.
        pause();
        _exit(0);
    }
    int32_t held = -2;
    ASSERT_EQ(read(fds[0], &held, sizeof held), (ssize_t)sizeof held);
    EXPECT_EQ(held, PLAT_LOCK_HELD);
    const pid_t probe = fork();
    // The answer travels as the exit status, because a failed expectation inside a forked child
    // would not reach the parent's results.
    if (probe == 0) _exit(plat_lock_file_for_process(path) == PLAT_LOCK_BUSY ? 0 : 1);
    int status = -1;
    waitpid(probe, &status, 0);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << "busy while the holder lives";
    kill(child, SIGKILL);
    // Waits until the child is really gone, since kill only sends the signal and the lock could
    // still be held for a moment.
    waitpid(child, nullptr, 0);
    EXPECT_EQ(plat_lock_file_for_process(path), PLAT_LOCK_HELD);
    EXPECT_TRUE(std::filesystem::exists(path));
    EXPECT_EQ(plat_lock_file_for_process("/no/such/folder/x.lock"), PLAT_LOCK_ERROR);
    std::filesystem::remove(path);
}

// The runtime folder is created private, and an existing one that others can
// enter or that is a symbolic link is refused.
TEST(PlatRuntimeDir, IsPrivateOrRefused) {
    TempDir t;
    ASSERT_TRUE(t.ok());
    // The value is copied into saved because the setenv below may invalidate the pointer; old then
    // only tells whether the variable was set.
    const char* old = getenv("XDG_RUNTIME_DIR");
    const std::string saved = old ? old : "";
    setenv("XDG_RUNTIME_DIR", t.path().c_str(), 1);
    std::string dir;
    ASSERT_TRUE(plat_runtime_dir(&dir));
    EXPECT_EQ(dir, t.file("quelvaron"));
    struct stat st {};
    ASSERT_EQ(stat(dir.c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0700u);
    // 0755 lets other users enter, which is enough for the existing folder to be refused.
    chmod(dir.c_str(), 0755);
    EXPECT_FALSE(plat_runtime_dir(&dir));
    // Frees the name for the symbolic link made below.
    rmdir(t.file("quelvaron").c_str());
    // The link's target is itself a private folder, so the link is the only reason left to refuse.
    ASSERT_EQ(mkdir(t.file("elsewhere").c_str(), 0700), 0);
    ASSERT_EQ(symlink(t.file("elsewhere").c_str(), t.file("quelvaron").c_str()), 0);
    EXPECT_FALSE(plat_runtime_dir(&dir));
    // The environment is shared by the whole test program, so the old value is put back, or the
    // variable removed if it was not set.
    if (old) setenv("XDG_RUNTIME_DIR", saved.c_str(), 1);
    else unsetenv("XDG_RUNTIME_DIR");
}
