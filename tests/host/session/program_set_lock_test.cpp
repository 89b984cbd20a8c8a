/*
 * Checks a lock file that lets one process at a time hold a folder: 1 means the lock was taken, 0
 * that another process has it, -1 that no lock could be made. The same process may take it twice,
 * so a rival has to be a forked child, which sends its result through a pipe and then stays alive
 * until it is killed.
 */
#include "host/session/program_set_lock.h"

#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <string>

namespace fs = std::filesystem;

namespace {

// The process id keeps parallel test runs apart, and removing the folder first drops a lock file
// left under the same name.
fs::path fresh_dir(const char* name) {
    const fs::path dir = fs::temp_directory_path() / (std::string("qv_lock_") + name + "_" + std::to_string(getpid()));
    fs::remove_all(dir);
    fs::create_directories(dir);
    return dir;
}

// A child that takes the lock, reports its result and waits to be killed.
struct Holder {
    pid_t pid = -1;
    // Not one of the lock's results, so a holder whose pipe failed cannot pass for an answer.
    int32_t result = -2;
    explicit Holder(const fs::path& dir) {
        int fds[2];
        if (pipe(fds) != 0) return;
        pid = fork();
        if (pid == 0) {
            // The parent's read waits for this result, so a second holder starts only once the
            // first has its answer.
            const int32_t r = psx_program_set_lock_acquire(dir.c_str());
            (void)!write(fds[1], &r, sizeof r);
            // The lock lasts as long as the process does, so the child must stay alive here.
            pause();
            _exit(0);
        }
        (void)!read(fds[0], &result, sizeof result);
        close(fds[0]);
        close(fds[1]);
    }
    void kill_hard() {
        kill(pid, SIGKILL);
        // Waits until the child is really gone, so its lock is free before the next attempt.
        waitpid(pid, nullptr, 0);
    }
};

TEST(ProgramSetLock, LockPath) {
    EXPECT_EQ(program_set_lock_path("/cards"), "/cards/.program-set.lock");
    EXPECT_EQ(program_set_lock_path("/cards/"), "/cards/.program-set.lock");
    EXPECT_EQ(program_set_lock_path("C:\\cards\\"), "C:\\cards\\.program-set.lock");
    EXPECT_EQ(program_set_lock_path(""), "");
    EXPECT_EQ(program_set_lock_path(nullptr), "");
    // 1180 characters and the 18 of "/.program-set.lock" make 1198, the longest path accepted; one
    // more gives an empty path.
    EXPECT_NE(program_set_lock_path(std::string(1180, 'a').c_str()), "");
    EXPECT_EQ(program_set_lock_path(std::string(1181, 'a').c_str()), "");
}

TEST(ProgramSetLock, MissingOrTooLongFolderGoesOnUnlocked) {
    EXPECT_EQ(psx_program_set_lock_acquire(nullptr), -1);
    EXPECT_EQ(psx_program_set_lock_acquire(""), -1);
    // The leading slash makes this 1181 characters, one past the limit.
    EXPECT_EQ(psx_program_set_lock_acquire(("/" + std::string(1180, 'a')).c_str()), -1);
    EXPECT_EQ(psx_program_set_lock_acquire("/no/such/folder/for/the/lock"), -1);
}

// One holder per folder across processes; a holder that is killed frees the
// lock (the file stays), and the same process may ask again.
TEST(ProgramSetLock, OneProcessPerFolder) {
    const fs::path dir = fresh_dir("cross");
    Holder first(dir);
    ASSERT_EQ(first.result, 1);
    Holder second(dir);
    EXPECT_EQ(second.result, 0);
    second.kill_hard();
    first.kill_hard();
    EXPECT_TRUE(fs::exists(dir / ".program-set.lock"));

    EXPECT_EQ(psx_program_set_lock_acquire(dir.c_str()), 1);
    EXPECT_EQ(psx_program_set_lock_acquire(dir.c_str()), 1) << "a rematch in the same process";
    fs::remove_all(dir);
}

}  // namespace
