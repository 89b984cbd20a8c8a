/*
 * Tests child-process handling by starting real programs and checking what they print, how they
 * end and what they leave behind. Tests that need just output and an exit code go through run(),
 * which spawns, reads to end of stream, waits and closes in that order. Others hold a plat_process
 * themselves so that they can act while the child is still running. The process-wide child table
 * is shared state: several tests end by asserting that no child is left, so a test that leaves one
 * unreaped can make a later one fail. Tests about orphans make this process the subreaper, so that
 * it can wait for processes it did not start itself.
 */
#include "platform/plat_process.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "platform/plat_thread.h"
#include "temp_dir.h"

namespace {

using Lines = std::vector<std::string>;

// Generous enough never to trip on a slow machine; it only turns a hang into
// a failure.
constexpr int32_t kHangGuardMs = 30000;

// Result of one finished run. If the spawn fails, only err is filled in, lines stays empty and
// exit_code keeps its -1.
struct Outcome {
    bool started = false;
    std::string err;
    Lines lines;
    int32_t exit_code = -1;
};

// Runs argv to completion and collects its output. A null envp passes the parent's environment on
// and an empty cwd requests no folder change. A failed spawn returns early with started false, so
// callers assert started before they look at the rest.
Outcome run(const std::vector<std::string>& argv, plat_spawn_options opt = {},
            const std::vector<std::string>* envp = nullptr, const std::string& cwd = "") {
    Outcome r;
    plat_process p;
    r.started = plat_spawn(argv, envp, cwd, opt, &p, &r.err);
    if (!r.started) return r;
    std::string line;
    int32_t status;
    // Drain the output before waiting: a child that writes more than a pipe holds would block in
    // write and never exit. The loop also stops on a timeout or an error, which the check for
    // PLAT_READ_EOF below then reports.
    while ((status = plat_process_read_line(&p, &line, kHangGuardMs)) == PLAT_READ_LINE)
        r.lines.push_back(line);
    EXPECT_EQ(status, PLAT_READ_EOF);
    EXPECT_TRUE(plat_process_wait(&p, &r.exit_code, &r.err)) << r.err;
    plat_process_close(&p);
    return r;
}

// True only if this process has no child at all, running or ended. waitpid gives 0 while a child
// still runs and a pid for one that has ended, and both count as left over. In the second case the
// call also reaps that child, so a repeated call may answer differently.
bool no_children_left() {
    int status = 0;
    return waitpid(-1, &status, WNOHANG) == -1 && errno == ECHILD;
}

TEST(PlatProcess, ReadsOutputLinesAndExitCode) {
    const Outcome r = run({"/bin/sh", "-c", "echo a; echo b; exit 3"});
    ASSERT_TRUE(r.started) << r.err;
    EXPECT_EQ(r.lines, (Lines{"a", "b"}));
    EXPECT_EQ(r.exit_code, 3);
}

TEST(PlatProcess, SplitsOutputIntoLinesWhateverTheChunking) {
    struct Case {
        const char* script;
        Lines expected;
    };
    // The expected lines fix the rules: no output gives no line, an empty line counts, and a last
    // line without a newline is still delivered. So "x\ny" gives two lines, and "\n\nz\n" gives
    // three, with nothing extra after the final newline.
    const Case cases[] = {
        {"printf ''", {}},
        {"printf 'x\\ny'", {"x", "y"}},
        {"printf '\\n\\nz\\n'", {"", "", "z"}},
        // Far longer than one pipe read.
        {"head -c 200000 /dev/zero | tr '\\0' a; echo; echo tail", {std::string(200000, 'a'), "tail"}},
        // Arrives in separate writes with pauses between them.
        {"printf 'par'; sleep 0.05; printf 'tial\\nnext'; sleep 0.05; echo", {"partial", "next"}},
    };
    for (const Case& c : cases) {
        const Outcome r = run({"/bin/sh", "-c", c.script});
        ASSERT_TRUE(r.started) << r.err;
        EXPECT_EQ(r.lines, c.expected) << c.script;
        EXPECT_EQ(r.exit_code, 0) << c.script;
    }
}

TEST(PlatProcess, ArgumentsReachTheProgramVerbatim) {
    const Lines args = {"$HOME",  "`id`", "$(id)", "'single'", "\"double\"",
                        "a b  c", "",     "*",     "x;y|z&",   "back\\slash"};
    // printf reuses its format for as long as arguments remain, so each argument comes back on a
    // line of its own, the empty one as an empty line. No shell is involved; an argument that got
    // expanded or split would change the list.
    std::vector<std::string> argv = {"printf", "%s\\n"};
    argv.insert(argv.end(), args.begin(), args.end());
    const Outcome r = run(argv);
    ASSERT_TRUE(r.started) << r.err;
    EXPECT_EQ(r.lines, args);
}

TEST(PlatProcess, EnvironmentIsInheritedOrReplacedWhole) {
    ASSERT_EQ(setenv("QUELVARON_PLAT_INHERITED", "from parent", 1), 0);
    const Outcome inherited = run({"/bin/sh", "-c", "echo \"$QUELVARON_PLAT_INHERITED\""});
    ASSERT_TRUE(inherited.started) << inherited.err;
    EXPECT_EQ(inherited.lines, Lines{"from parent"});

    const std::vector<std::string> env = {"QUELVARON_ONLY=1"};
    const Outcome replaced = run({"/usr/bin/env"}, {}, &env);
    ASSERT_TRUE(replaced.started) << replaced.err;
    // env prints its whole environment, so equality with the one-entry list shows that nothing of
    // the parent's was added.
    EXPECT_EQ(replaced.lines, env);
    unsetenv("QUELVARON_PLAT_INHERITED");
}

TEST(PlatProcess, RunsInTheRequestedFolder) {
    TempDir dir;
    ASSERT_TRUE(dir.ok());
    // pwd -P prints the path with symlinks resolved, so the expected path has to be resolved too
    // in case the temporary folder is reached through a link.
    char real[PATH_MAX];
    ASSERT_NE(realpath(dir.path().c_str(), real), nullptr);
    const Outcome r = run({"/bin/pwd", "-P"}, {}, nullptr, dir.path());
    ASSERT_TRUE(r.started) << r.err;
    EXPECT_EQ(r.lines, Lines{real});

    // The folder change happens on the way to starting the program, so its failure must come back
    // as a failed spawn, with no child left to reap.
    const Outcome bad = run({"/bin/pwd"}, {}, nullptr, dir.file("missing"));
    EXPECT_FALSE(bad.started);
    EXPECT_NE(bad.err.find("change directory"), std::string::npos) << bad.err;
    EXPECT_TRUE(no_children_left());
}

TEST(PlatProcess, StdioOptions) {
    plat_spawn_options merged;
    merged.merge_stderr = true;
    const Outcome both = run({"/bin/sh", "-c", "echo out; echo err >&2; echo out2"}, merged);
    ASSERT_TRUE(both.started) << both.err;
    EXPECT_EQ(both.lines, (Lines{"out", "err", "out2"}));

    // -ef compares device and inode, so "same" means that both descriptors refer to one open pipe,
    // not merely that both texts arrived.
    const char* compare = "[ /proc/self/fd/1 -ef /proc/self/fd/2 ] && echo same || echo apart";
    const Outcome same = run({"/bin/sh", "-c", compare}, merged);
    ASSERT_TRUE(same.started) << same.err;
    EXPECT_EQ(same.lines, Lines{"same"});
    const Outcome apart = run({"/bin/sh", "-c", compare});
    ASSERT_TRUE(apart.started) << apart.err;
    EXPECT_EQ(apart.lines, Lines{"apart"});

    // Without a closed stdin, cat would wait on whatever stdin the tests have.
    plat_spawn_options no_input;
    no_input.stdin_null = true;
    const Outcome r = run({"/bin/sh", "-c", "cat; echo done"}, no_input);
    ASSERT_TRUE(r.started) << r.err;
    EXPECT_EQ(r.lines, Lines{"done"});
}

// Value of a "Key:<tab>value" line from /proc/self/status. The match is anchored at position 0 and
// includes the colon, so a longer key with the same beginning doesn't match. For "SigBlk:\t0000"
// the search for the value starts at index 7, just after the colon. An absent key gives an empty
// string, on which the callers' stoull throws and so fails the test.
std::string status_field(const Lines& status, const std::string& key) {
    for (const std::string& l : status) {
        if (l.rfind(key + ":", 0) == 0) return l.substr(l.find_first_not_of(" \t", key.size() + 1));
    }
    return "";
}

TEST(PlatProcess, ChildStartsWithOnlyStdioAndDefaultSignals) {
    // Our own process ignores SIGPIPE and has a stray inheritable descriptor;
    // the spawning thread blocks a signal. None of it may leak into the child.
    plat_ignore_sigpipe();
    // Opened without O_CLOEXEC, so a plain fork and exec would pass it on. It must be 3 or higher,
    // since 0 to 2 are open in the child anyway.
    const int stray = open("/dev/null", O_RDONLY);
    ASSERT_GE(stray, 3);
    const std::string check_fd =
        "[ -e /proc/self/fd/" + std::to_string(stray) + " ] && echo open || echo closed";

    Outcome fds, status;
    // The signal mask belongs to a thread, so blocking SIGUSR1 in a short-lived one leaves the
    // test's own thread as it was. The join makes both outcomes complete before they are read.
    std::thread([&] {
        sigset_t block;
        sigemptyset(&block);
        sigaddset(&block, SIGUSR1);
        pthread_sigmask(SIG_BLOCK, &block, nullptr);
        fds = run({"/bin/sh", "-c", check_fd});
        status = run({"/bin/cat", "/proc/self/status"});
    }).join();
    close(stray);

    ASSERT_TRUE(fds.started) << fds.err;
    EXPECT_EQ(fds.lines, Lines{"closed"});
    ASSERT_TRUE(status.started) << status.err;
    // The masks are hexadecimal with signal n at bit n - 1: SIGPIPE is 13, so bit 12, 0x1000.
    // Ignored signals and the blocked mask both survive exec, so they are clear here only if the
    // spawn resets them.
    EXPECT_EQ(std::stoull(status_field(status.lines, "SigIgn"), nullptr, 16) & (1ull << (SIGPIPE - 1)), 0u);
    EXPECT_EQ(std::stoull(status_field(status.lines, "SigBlk"), nullptr, 16), 0u);
}

TEST(PlatProcess, NiceIncrementAndProcessGroupApplyToTheChild) {
    plat_spawn_options opt;
    opt.nice_increment = 5;
    opt.new_process_group = true;
    errno = 0;
    const int ours = getpriority(PRIO_PROCESS, 0);
    const Outcome nice_run = run({"/usr/bin/nice"}, opt);
    ASSERT_TRUE(nice_run.started) << nice_run.err;
    // nice without arguments prints its own niceness. The kernel caps it at 19: from 0 the child
    // gets 5, from 17 it gets 19 rather than 22.
    EXPECT_EQ(nice_run.lines, Lines{std::to_string(std::min(ours + 5, 19))});

    // /proc/self/stat: pid (comm) state ppid pgrp ...
    plat_process p;
    std::string err;
    ASSERT_TRUE(plat_spawn({"/bin/cat", "/proc/self/stat"}, nullptr, "", opt, &p, &err)) << err;
    std::string line;
    ASSERT_EQ(plat_process_read_line(&p, &line, kHangGuardMs), PLAT_READ_LINE);
    char state = 0;
    int ppid = 0, pgrp = 0;
    // The command name may itself contain spaces or parentheses, so parsing starts after the last
    // ')'. From "812 (cat) R 700 812 ..." it reads R, 700 and 812.
    ASSERT_EQ(std::sscanf(line.c_str() + line.rfind(')') + 1, " %c %d %d", &state, &ppid, &pgrp), 3) << line;
    // A group id equal to the child's own pid means that the child leads a new group instead of
    // staying in ours.
    EXPECT_EQ(pgrp, p.pid);
    EXPECT_EQ(ppid, getpid());
    plat_process_close(&p);
}

TEST(PlatProcess, KillEndsARunningChild) {
    plat_process p;
    std::string err;
    ASSERT_TRUE(plat_spawn({"sleep", "30"}, nullptr, "", {}, &p, &err)) << err;
    std::string line;
    // sleep prints nothing but keeps the pipe open, so a short wait must end as a timeout, not as
    // end of stream.
    EXPECT_EQ(plat_process_read_line(&p, &line, 20), PLAT_READ_TIMEOUT);
    EXPECT_TRUE(plat_process_alive(p.pid));
    EXPECT_TRUE(plat_process_kill(&p));
    EXPECT_EQ(plat_process_read_line(&p, &line, kHangGuardMs), PLAT_READ_EOF);
    int32_t code = 0;
    ASSERT_TRUE(plat_process_wait(&p, &code, &err)) << err;
    // Death by a signal is reported the way shells do it, as 128 plus the signal number: 128 + 9 =
    // 137 for SIGKILL.
    EXPECT_EQ(code, 128 + SIGKILL);
    // Reaped: the pid is no longer ours to signal.
    EXPECT_FALSE(plat_process_kill(&p));
    // Keep the pid, because closing resets p.pid to -1.
    const int32_t pid = p.pid;
    plat_process_close(&p);
    EXPECT_FALSE(plat_process_alive(pid));
}

TEST(PlatProcess, CloseKillsAndReapsAChildStillRunning) {
    plat_process p;
    std::string err;
    ASSERT_TRUE(plat_spawn({"sleep", "30"}, nullptr, "", {}, &p, &err)) << err;
    const int32_t pid = p.pid;
    plat_process_close(&p);
    EXPECT_EQ(p.pid, -1);
    EXPECT_FALSE(plat_process_alive(pid));
    EXPECT_TRUE(no_children_left());
}

TEST(PlatProcess, TimedWaitGivesUpOnARunningChildAndReapsAnEndedOne) {
    plat_process p;
    std::string err;
    ASSERT_TRUE(plat_spawn({"sleep", "30"}, nullptr, "", {}, &p, &err)) << err;
    int32_t code = -1;
    // Giving up must leave the child both running and unreaped; the close below is what ends it.
    EXPECT_FALSE(plat_process_wait_for(&p, 20, &code, &err));
    EXPECT_EQ(err, "timeout");
    EXPECT_TRUE(plat_process_alive(p.pid));
    plat_process_close(&p);

    ASSERT_TRUE(plat_spawn({"sh", "-c", "exit 7"}, nullptr, "", {}, &p, &err)) << err;
    ASSERT_TRUE(plat_process_wait_for(&p, kHangGuardMs, &code, &err)) << err;
    EXPECT_EQ(code, 7);
    plat_process_close(&p);
    EXPECT_TRUE(no_children_left());
}

// Orphaned grandchildren are re-parented to us while this is set, so the
// test can wait for them instead of polling.
class SubreaperScope {
  public:
    SubreaperScope() { ok_ = prctl(PR_SET_CHILD_SUBREAPER, 1) == 0; }
    ~SubreaperScope() { prctl(PR_SET_CHILD_SUBREAPER, 0); }
    bool ok() const { return ok_; }

  private:
    bool ok_ = false;
};

// Blocks until pid ends, then tells whether SIGKILL ended it; a normal exit or another signal
// gives false. It works only for a child of this process, by birth or by re-parenting. For any
// other pid waitpid fails and the result is false.
bool killed_by_sigkill(pid_t pid) {
    int status = 0;
    pid_t r;
    do {
        r = waitpid(pid, &status, 0);
    } while (r < 0 && errno == EINTR);
    return r == pid && WIFSIGNALED(status) && WTERMSIG(status) == SIGKILL;
}

TEST(PlatProcess, KillReachesTheWholeProcessGroup) {
    SubreaperScope reaper;
    ASSERT_TRUE(reaper.ok());
    plat_spawn_options opt;
    opt.new_process_group = true;
    plat_process p;
    std::string err;
    ASSERT_TRUE(plat_spawn({"/bin/sh", "-c", "sleep 30 & echo $!; wait"}, nullptr, "", opt, &p, &err)) << err;
    std::string line;
    ASSERT_EQ(plat_process_read_line(&p, &line, kHangGuardMs), PLAT_READ_LINE);
    // The shell's first line is $!, the pid of its background sleep.
    const pid_t grandchild = std::stoi(line);

    EXPECT_TRUE(plat_process_kill(&p));
    int32_t code = 0;
    // The shell has to be gone first: only when it dies does the sleep become our child, which
    // killed_by_sigkill needs.
    ASSERT_TRUE(plat_process_wait(&p, &code, &err)) << err;
    EXPECT_EQ(code, 128 + SIGKILL);
    EXPECT_TRUE(killed_by_sigkill(grandchild));
    plat_process_close(&p);
}

// Runs `spawner(fd)` in a process of its own, which hands back through fd
// (hand_back) the two process ids it names, and ends as `spawner` ends it;
// the ids, once that process has ended.
template <typename Spawner>
std::vector<int32_t> pids_from_a_spawner(Spawner spawner) {
    // The ids come back through a pipe because memory written after fork stays in the forked
    // process. A failed pipe or fork, or a short read, gives an empty vector, which callers catch
    // by asserting a size of 2.
    int fds[2];
    if (pipe(fds) != 0) return {};
    const pid_t middle = fork();
    if (middle == 0) {
        close(fds[0]);
        spawner(fds[1]);
        // _exit skips the exit handlers and stdio buffers copied from the test process, which
        // would otherwise run and be flushed a second time.
        _exit(0);
    }
    // Our copy of the write end must be closed before the read. Otherwise a spawner that died
    // without writing would leave the read waiting forever instead of seeing end of file.
    close(fds[1]);
    int32_t pids[2] = {-1, -1};
    const bool got = middle > 0 && read(fds[0], pids, sizeof pids) == static_cast<ssize_t>(sizeof pids);
    close(fds[0]);
    int status = 0;
    // Once this returns, the spawner is dead and its orphans have been re-parented to the
    // subreaper, so the caller can wait for them by pid.
    if (middle > 0) waitpid(middle, &status, 0);
    return got ? std::vector<int32_t>{pids[0], pids[1]} : std::vector<int32_t>{};
}

// Writes both ids in a single 8-byte write, small enough for a pipe to take whole, so the reader
// gets both or none.
void hand_back(int fd, int32_t first, int32_t second) {
    const int32_t pids[2] = {first, second};
    ssize_t ignored = write(fd, pids, sizeof pids);
    (void)ignored;
}

TEST(PlatProcess, DieWithParentEndsTheChildWhenItsSpawnerExits) {
    SubreaperScope reaper;
    ASSERT_TRUE(reaper.ok());
    const std::vector<int32_t> pids = pids_from_a_spawner([](int fd) {
        plat_spawn_options opt;
        opt.die_with_parent = true;
        plat_process p;
        // A failed spawn is handed back as -1, which the check for a positive pid catches. The 0
        // only fills the second place. Returning from here ends the spawner, and that exit is what
        // should kill the sleep.
        hand_back(fd, plat_spawn({"sleep", "30"}, nullptr, "", opt, &p, nullptr) ? p.pid : -1, 0);
    });
    ASSERT_EQ(pids.size(), 2u);
    ASSERT_GT(pids[0], 0);
    EXPECT_TRUE(killed_by_sigkill(pids[0]));
}

TEST(PlatProcess, EndWithThisProcessTakesTheChildsWholeGroupAlongWhenItsSpawnerIsKilled) {
    SubreaperScope reaper;
    ASSERT_TRUE(reaper.ok());
    // A job with a child of its own (a compiler under a script), then the
    // spawner killed outright: no handler of ours runs.
    const std::vector<int32_t> pids = pids_from_a_spawner([](int fd) {
        plat_spawn_options opt;
        opt.end_with_this_process = true;
        plat_process p;
        std::string line;
        const bool ok = plat_spawn({"/bin/sh", "-c", "sleep 30 & echo $!; wait"}, nullptr, "", opt, &p, nullptr) &&
                        plat_process_read_line(&p, &line, kHangGuardMs) == PLAT_READ_LINE;
        // The ids must be written before the raise, since nothing after SIGKILL runs.
        hand_back(fd, ok ? p.pid : -1, ok ? std::atoi(line.c_str()) : -1);
        raise(SIGKILL);
    });
    ASSERT_EQ(pids.size(), 2u);
    ASSERT_GT(pids[0], 0);
    ASSERT_GT(pids[1], 0);
    EXPECT_TRUE(killed_by_sigkill(pids[0]));
    EXPECT_TRUE(killed_by_sigkill(pids[1]));
    // The guard, handed to us as the subreaper, ends with its work done.
    int status = 0;
    // Reaps whatever is still ours until waitpid fails with something other than EINTR, normally
    // ECHILD. A process left here would make no_children_left fail in a later test.
    while (waitpid(-1, &status, 0) > 0 || errno == EINTR) {
    }
}

TEST(PlatProcess, ProgramsThatCannotStartFailWithoutLeavingAChild) {
    TempDir dir;
    ASSERT_TRUE(dir.ok());
    const std::string not_executable = dir.file("script");
    // The temporary stream is destroyed at the end of the statement, so the file is written and
    // closed before its mode is set.
    std::ofstream(not_executable) << "#!/bin/sh\necho hi\n";
    ASSERT_EQ(chmod(not_executable.c_str(), 0644), 0);

    struct Case {
        std::vector<std::string> argv;
        const char* reason;
    };
    const Case cases[] = {
        {{"/nonexistent/quelvaron-tool"}, "No such file"},
        {{"quelvaron-no-such-tool-in-path", "--version"}, "not found in PATH"},
        {{not_executable}, "Permission denied"},
        {{dir.path()}, "Permission denied"},
        {{}, "empty argv"},
    };
    for (const Case& c : cases) {
        plat_process p;
        std::string err;
        EXPECT_FALSE(plat_spawn(c.argv, nullptr, "", {}, &p, &err)) << c.reason;
        EXPECT_NE(err.find(c.reason), std::string::npos) << err;
        // A failed spawn must leave the handle in its empty state, with no pid and no descriptor
        // for the caller to clean up.
        EXPECT_EQ(p.pid, -1);
        EXPECT_EQ(p.out_fd, -1);
    }
    EXPECT_TRUE(no_children_left());
}

TEST(PlatProcess, PathSearchPicksTheFirstExecutableRegularFile) {
    TempDir root;
    ASSERT_TRUE(root.ok());
    const std::string plain = root.file("plain"), folder = root.file("folder"), good = root.file("good"),
                      later = root.file("later");
    for (const std::string& d : {plain, folder, good, later}) ASSERT_EQ(mkdir(d.c_str(), 0755), 0);
    std::ofstream(plain + "/tool") << "data";
    ASSERT_EQ(chmod((plain + "/tool").c_str(), 0644), 0);
    ASSERT_EQ(mkdir((folder + "/tool").c_str(), 0755), 0);  // searchable, but a directory
    for (const std::string& d : {good, later}) {
        std::ofstream(d + "/tool") << "#!/bin/sh\n";
        ASSERT_EQ(chmod((d + "/tool").c_str(), 0755), 0);
    }

    struct Case {
        std::string name;
        std::string list;
        std::string expected;
    };
    // The folders before the good one hold a "tool" that must be passed over: a file without
    // execute permission and a directory. Empty list entries are stepped over, and a trailing
    // slash in an entry isn't doubled: "good/" still gives "good/tool". An empty result means not
    // found.
    const Case cases[] = {
        {"tool", plain + ":" + folder + ":" + good + ":" + later, good + "/tool"},
        {"tool", "::" + good + "/:" + later, good + "/tool"},
        {"tool", plain + ":" + folder, ""},
        {"tool", "", ""},
        {"missing", good, ""},
        {"", good, ""},
        // A name with a slash is used as given, never searched.
        {later + "/tool", good, later + "/tool"},
        {plain + "/tool", good, ""},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(plat_find_in_path(c.name, c.list.c_str()), c.expected) << c.name << " in " << c.list;
    }
    // Without a list, the search uses the PATH of this process.
    EXPECT_EQ(plat_find_in_path("sh"), plat_find_in_path("sh", std::getenv("PATH")));
    EXPECT_FALSE(plat_find_in_path("sh").empty());
}

TEST(PlatProcess, AliveOnlyForASingleExistingProcess) {
    pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) _exit(0);
    int status = 0;
    // Reap the child before asking about it: an ended but unreaped process still has its pid and
    // would count as existing.
    ASSERT_EQ(waitpid(child, &status, 0), child);

    EXPECT_TRUE(plat_process_alive(getpid()));
    EXPECT_TRUE(plat_process_alive(1));  // without root, kill() says EPERM: still alive
    EXPECT_FALSE(plat_process_alive(child));
    EXPECT_FALSE(plat_process_alive(0));   // would ask about our process group
    EXPECT_FALSE(plat_process_alive(-1));  // would ask about every process
}

}  // namespace
