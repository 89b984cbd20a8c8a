/*
 * Starts a program with fork and execve, returns its output line by line through a pipe, and reaps
 * or kills it. plat_spawn does the allocating before the fork; the child then sets itself up in
 * run_child and reports a failed step through a second, close-on-exec pipe, where end of file
 * means the exec went through. The plat_process record carries the state between calls: the pid,
 * the read end, bytes not yet returned and whether the child was reaped. Reaping also tells the
 * guard process, if there is one, to stand down. The usual order is spawn, read to end of file,
 * wait, close.
 */
#include "platform/plat_process.h"

#include <fcntl.h>
#include <linux/close_range.h>
#include <poll.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>

#include "platform/plat_time.h"

extern char** environ;

namespace {

// What the child reports through the exec-status pipe when it cannot start.
enum ChildStage : int32_t { kStageSetup, kStageCwd, kStageStdin, kStageStdout, kStageExec };

// Eight bytes, well under PIPE_BUF, so a report crosses the pipe in one piece.
struct ChildFailure {
    int32_t stage;
    int32_t error;
};

const char* stage_name(int32_t stage) {
    switch (stage) {
        case kStageCwd:
            return "change directory";
        case kStageStdin:
            return "open /dev/null";
        case kStageStdout:
            return "redirect output";
        case kStageExec:
            return "exec";
        default:
            return "prepare child";
    }
}

void set_error(std::string* err, std::string text) {
    if (err) *err = std::move(text);
}

// Storing -1 makes a second call on the same field do nothing, rather than close a number that has
// since been reused.
void close_fd(int* fd) {
    if (*fd >= 0) close(*fd);
    *fd = -1;
}

// Everything below until the parent code runs between fork and exec, where
// only async-signal-safe calls are allowed: no allocation, no locks.

[[noreturn]] void child_fail(int report_fd, int32_t stage) {
    // errno is taken first, since the write may change it.
    ChildFailure f{stage, errno};
    ssize_t ignored = write(report_fd, &f, sizeof f);
    (void)ignored;
    // _exit skips the exit handlers and stdio buffers copied from the parent, whose output would
    // otherwise appear twice.
    _exit(127);
}

// dup2 onto itself would keep the close-on-exec flag.
bool move_fd(int fd, int target) {
    // The numbers are equal when the parent ran with that standard descriptor closed and the new
    // one was given its place.
    if (fd == target) return fcntl(fd, F_SETFD, 0) == 0;
    return dup2(fd, target) == target;
}

void close_inherited_fds(int keep) {
    // Marking close-on-exec rather than closing keeps `keep` working until exec.
    if (syscall(SYS_close_range, 3u, ~0u, CLOSE_RANGE_CLOEXEC) == 0) return;
    struct rlimit rl {};
    // The cap bounds the loop below when the limit is huge or unlimited.
    const int limit =
        (getrlimit(RLIMIT_NOFILE, &rl) == 0 && rl.rlim_cur < 65536) ? static_cast<int>(rl.rlim_cur) : 65536;
    for (int fd = 3; fd < limit; ++fd) {
        // This fallback really closes, so the report pipe has to be skipped or a failed exec could
        // not be reported.
        if (fd != keep) close(fd);
    }
}

// Runs in the child and never returns. Descriptors 0 to 2 are put in place before the rest are
// marked for closing, because out_w and opt.stdout_fd must still be open when they are duplicated.
[[noreturn]] void run_child(const char* file, char* const* argv, char* const* envp, const char* cwd,
                            const plat_spawn_options& opt, pid_t parent, int out_w, int report_fd) {
    if (opt.new_session) {
        // setsid also makes the child leader of a new group, and setpgid on a session leader
        // fails, so only one of the two is called.
        if (setsid() < 0) child_fail(report_fd, kStageSetup);
    } else if ((opt.new_process_group || opt.end_with_this_process) && setpgid(0, 0) != 0) {
        child_fail(report_fd, kStageSetup);
    }
    if (opt.die_with_parent) {
        if (prctl(PR_SET_PDEATHSIG, SIGKILL) != 0) child_fail(report_fd, kStageSetup);
        // The parent may have died before the request above took effect.
        if (getppid() != parent) _exit(127);
    }
    if (opt.nice_increment != 0) {
        // Best effort, like the thread helpers: a refused boost still runs the child.
        int ignored = nice(opt.nice_increment);
        (void)ignored;
    }

    // We ignore SIGPIPE for ourselves, and ignored signals survive exec: reset
    // it so pipelines the child builds behave normally. Same for any signals
    // the spawning thread happened to block.
    struct sigaction dfl {};
    dfl.sa_handler = SIG_DFL;
    sigemptyset(&dfl.sa_mask);
    sigaction(SIGPIPE, &dfl, nullptr);
    sigset_t none;
    sigemptyset(&none);
    sigprocmask(SIG_SETMASK, &none, nullptr);

    // Comes before execve, so a relative program path that contains a '/' is resolved against the
    // new folder, not the parent's.
    if (cwd[0] != '\0' && chdir(cwd) != 0) child_fail(report_fd, kStageCwd);
    if (opt.stdin_null) {
        int null_fd = open("/dev/null", O_RDONLY | O_CLOEXEC);
        if (null_fd < 0 || !move_fd(null_fd, 0)) child_fail(report_fd, kStageStdin);
    }
    // A given stdout_fd wins over keep_output for stdout; keep_output then still prevents the
    // stderr merge below.
    if (opt.stdout_fd >= 0) {
        if (dup2(opt.stdout_fd, 1) != 1) child_fail(report_fd, kStageStdout);
    } else if (!opt.keep_output && !move_fd(out_w, 1)) {
        child_fail(report_fd, kStageStdout);
    }
    // Has to follow the stdout step: it copies whatever descriptor 1 refers to at this moment.
    if (!opt.keep_output && opt.merge_stderr && dup2(1, 2) != 2) child_fail(report_fd, kStageStdout);
    // Coming last, this overrides merge_stderr when both are set.
    if (opt.stderr_null) {
        int null_fd = open("/dev/null", O_WRONLY | O_CLOEXEC);
        if (null_fd < 0 || !move_fd(null_fd, 2)) child_fail(report_fd, kStageStdout);
    }
    close_inherited_fds(report_fd);

    execve(file, argv, envp);
    // Reached only when execve failed, since a successful one does not return.
    child_fail(report_fd, kStageExec);
}

// The guard of an end_with_this_process child: waits on the read end of a
// pipe whose only write end this process holds. A byte means the child was
// reaped; the end of the pipe without one means this process is gone, and
// the child's group is killed. Double-forked, so nothing has to wait for it;
// in a group of its own and deaf to the terminal's signals, so a Ctrl-C that
// ends us cannot end it first. Only async-signal-safe calls.
void start_guard(int guard_r, pid_t group) {
    const pid_t first = fork();
    if (first != 0) {
        if (first > 0) {
            int status = 0;
            while (waitpid(first, &status, 0) < 0 && errno == EINTR) {
            }
        }
        return;
    }
    // The middle process leaves at once, also when this fork fails, so the waitpid above is short
    // and the guard is no longer our child to reap.
    if (fork() != 0) _exit(0);
    setpgid(0, 0);
    struct sigaction ign {};
    ign.sa_handler = SIG_IGN;
    sigemptyset(&ign.sa_mask);
    for (int sig : {SIGHUP, SIGINT, SIGQUIT, SIGTERM, SIGPIPE}) sigaction(sig, &ign, nullptr);
    // With the read end at 3, everything from 4 up can go in one call. That includes the write end
    // inherited by fork: were it left open here, the read below would never see the end of the
    // pipe.
    if (dup2(guard_r, 3) != 3) _exit(0);
    if (syscall(SYS_close_range, 4u, ~0u, 0u) != 0) {
        for (int fd = 4; fd < 65536; ++fd) close(fd);
    }
    // Otherwise the guard would hold our terminal or output pipes open after we are gone, and
    // their readers would not see an end.
    for (int fd = 0; fd < 3; ++fd) close(fd);
    char c = 0;
    ssize_t n;
    do {
        n = read(3, &c, 1);
    } while (n < 0 && errno == EINTR);
    // A negative pid addresses the process group; the group's number is the child's pid, as the
    // child leads it.
    if (n <= 0) kill(-group, SIGKILL);
    _exit(0);
}

// The byte must go in before the close, because a bare close is what tells the guard to kill the
// group. Calling this again is harmless once guard_fd is -1.
void release_guard(plat_process* proc) {
    if (proc->guard_fd < 0) return;
    const char reaped = 'r';
    ssize_t ignored = write(proc->guard_fd, &reaped, 1);
    (void)ignored;
    close(proc->guard_fd);
    proc->guard_fd = -1;
}

// The pointers borrow from `items`, which must stay alive and unchanged while the array is used.
// The closing null is what execve needs to find the end.
std::vector<char*> to_c_array(const std::vector<std::string>& items) {
    std::vector<char*> out;
    out.reserve(items.size() + 1);
    for (const std::string& s : items) out.push_back(const_cast<char*>(s.c_str()));
    out.push_back(nullptr);
    return out;
}

// Folders usually carry the execute bit too, hence the test for a regular file.
bool is_executable_file(const std::string& path) {
    struct stat st {};
    return stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode) && access(path.c_str(), X_OK) == 0;
}

// Waits for the exec-status pipe to close (exec succeeded) or to carry a
// failure report from the child.
bool child_started(int report_r, ChildFailure* failure) {
    // Blocks until the child execs, fails or dies. The parent must have closed its own copy of the
    // write end first, or the end of file would never come.
    for (;;) {
        ssize_t n = read(report_r, failure, sizeof *failure);
        if (n < 0 && errno == EINTR) continue;
        if (n == static_cast<ssize_t>(sizeof *failure)) return false;
        if (n > 0) {
            failure->stage = kStageSetup;
            failure->error = EIO;
            return false;
        }
        return true;
    }
}

// Blocks until the child ends and stores its result: exit(3) gives 3, a SIGKILL (9) gives 137.
// After this the kernel may reuse the pid, so `reaped` guards the later kill and wait calls.
bool reap(plat_process* proc, std::string* err) {
    int status = 0;
    pid_t r;
    do {
        r = waitpid(proc->pid, &status, 0);
    } while (r < 0 && errno == EINTR);
    if (r < 0) {
        set_error(err, std::string("waitpid: ") + std::strerror(errno));
        return false;
    }
    proc->reaped = true;
    proc->exit_code = WIFSIGNALED(status) ? 128 + WTERMSIG(status) : WEXITSTATUS(status);
    release_guard(proc);
    return true;
}

// With "ab\ncd" pending, the line is "ab" and "cd" stays for the next call; a lone "\n" gives an
// empty line.
bool take_line(plat_process* proc, std::string* line) {
    const size_t nl = proc->pending.find('\n');
    if (nl == std::string::npos) return false;
    line->assign(proc->pending, 0, nl);
    proc->pending.erase(0, nl + 1);
    return true;
}

// One poll+read step. Returns PLAT_READ_LINE when data (or EOF) arrived and
// the caller should look again, otherwise the status to give up with.
int32_t fill_pending(plat_process* proc, int32_t wait_ms) {
    pollfd pfd{proc->out_fd, POLLIN, 0};
    int r = poll(&pfd, 1, wait_ms);
    // An interrupted poll counts as "look again", and the caller then works out the remaining time
    // afresh.
    if (r < 0) return errno == EINTR ? PLAT_READ_LINE : PLAT_READ_ERROR;
    if (r == 0) return PLAT_READ_TIMEOUT;
    char buf[16384];
    ssize_t n = read(proc->out_fd, buf, sizeof buf);
    if (n < 0) return errno == EINTR || errno == EAGAIN ? PLAT_READ_LINE : PLAT_READ_ERROR;
    if (n == 0) {
        proc->out_eof = true;
    } else {
        proc->pending.append(buf, static_cast<size_t>(n));
    }
    return PLAT_READ_LINE;
}

}  // namespace

// Overwrites `out` without closing what it held, so pass a record that is new or was closed.
// Returns only after the child has reached exec or failed.
bool plat_spawn(const std::vector<std::string>& argv, const std::vector<std::string>* envp,
                const std::string& cwd, const plat_spawn_options& options, plat_process* out,
                std::string* err) {
    *out = plat_process{};
    if (argv.empty() || argv[0].empty()) {
        set_error(err, "spawn: empty argv");
        return false;
    }
    std::string file = argv[0];
    if (file.find('/') == std::string::npos) {
        // Searches our own PATH, even when envp gives the child a different one.
        file = plat_find_in_path(argv[0]);
        if (file.empty()) {
            set_error(err, argv[0] + ": not found in PATH");
            return false;
        }
    }
    // Built before fork: the child may not allocate.
    std::vector<char*> c_argv = to_c_array(argv);
    std::vector<char*> c_envp = envp ? to_c_array(*envp) : std::vector<char*>{};
    char* const* child_env = envp ? c_envp.data() : environ;

    int out_pipe[2];
    int report_pipe[2];
    // O_CLOEXEC is set as the pipe is made, so a program started by another thread meanwhile
    // cannot inherit an end and hold the pipe open.
    if (pipe2(out_pipe, O_CLOEXEC) != 0) {
        set_error(err, std::string("pipe2: ") + std::strerror(errno));
        return false;
    }
    if (pipe2(report_pipe, O_CLOEXEC) != 0) {
        set_error(err, std::string("pipe2: ") + std::strerror(errno));
        close(out_pipe[0]);
        close(out_pipe[1]);
        return false;
    }

    const pid_t parent = getpid();
    const pid_t pid = fork();
    if (pid == 0) {
        close(out_pipe[0]);
        close(report_pipe[0]);
        run_child(file.c_str(), c_argv.data(), child_env, cwd.c_str(), options, parent, out_pipe[1],
                  report_pipe[1]);
    }
    // Saved because the closes below may change errno.
    const int fork_errno = errno;
    close(out_pipe[1]);
    close(report_pipe[1]);
    if (pid < 0) {
        close(out_pipe[0]);
        close(report_pipe[0]);
        set_error(err, std::string("fork: ") + std::strerror(fork_errno));
        return false;
    }

    out->pid = pid;
    out->out_fd = out_pipe[0];
    if (options.keep_output || options.stdout_fd >= 0) close_fd(&out->out_fd);
    out->own_group = options.new_process_group || options.new_session || options.end_with_this_process;
    ChildFailure failure{};
    const bool started = child_started(report_pipe[0], &failure);
    close(report_pipe[0]);
    if (!started) {
        // The child has reported and is exiting; reaping it here leaves no zombie.
        reap(out, nullptr);
        close_fd(&out->out_fd);
        *out = plat_process{};
        set_error(err, file + ": " + stage_name(failure.stage) + ": " + std::strerror(failure.error));
        return false;
    }
    // Started only now because the child has made its group before exec, so the number given to
    // the guard is already valid.
    if (options.end_with_this_process) {
        int guard[2];
        if (pipe2(guard, O_CLOEXEC) == 0) {
            start_guard(guard[0], pid);
            close(guard[0]);
            out->guard_fd = guard[1];
        }
    }
    return true;
}

// The limit covers the whole call, not each read: with 100 ms, half a line arriving after 40
// leaves 60 for the rest.
int32_t plat_process_read_line(plat_process* proc, std::string* line, int32_t timeout_ms) {
    const uint64_t deadline = timeout_ms < 0 ? 0 : plat_ticks_ms() + static_cast<uint64_t>(timeout_ms);
    for (;;) {
        if (take_line(proc, line)) return PLAT_READ_LINE;
        // Leftover bytes without a newline are returned once as a line; the next call finds
        // nothing pending and reports EOF. A record without a pipe also ends here.
        if (proc->out_eof || proc->out_fd < 0) {
            if (proc->pending.empty()) return PLAT_READ_EOF;
            line->swap(proc->pending);
            proc->pending.clear();
            return PLAT_READ_LINE;
        }
        int32_t wait_ms = -1;
        if (timeout_ms >= 0) {
            const uint64_t now = plat_ticks_ms();
            wait_ms = now >= deadline ? 0 : static_cast<int32_t>(deadline - now);
        }
        const int32_t status = fill_pending(proc, wait_ms);
        if (status != PLAT_READ_LINE) return status;
    }
}

bool plat_process_wait(plat_process* proc, int32_t* exit_code, std::string* err) {
    if (proc->pid <= 0) {
        set_error(err, "wait: no process");
        return false;
    }
    if (!proc->reaped && !reap(proc, err)) return false;
    *exit_code = proc->exit_code;
    return true;
}

// Checks at least once before looking at the deadline, so a timeout of 0 or less is a single poll
// of the child.
bool plat_process_wait_for(plat_process* proc, int32_t timeout_ms, int32_t* exit_code, std::string* err) {
    if (proc->pid <= 0) {
        set_error(err, "wait: no process");
        return false;
    }
    const uint64_t deadline = plat_ticks_ms() + static_cast<uint64_t>(timeout_ms < 0 ? 0 : timeout_ms);
    while (!proc->reaped) {
        int status = 0;
        const pid_t r = waitpid(proc->pid, &status, WNOHANG);
        if (r == proc->pid) {
            proc->reaped = true;
            proc->exit_code = WIFSIGNALED(status) ? 128 + WTERMSIG(status) : WEXITSTATUS(status);
            release_guard(proc);
            break;
        }
        if (r < 0 && errno != EINTR) {
            set_error(err, std::string("waitpid: ") + std::strerror(errno));
            return false;
        }
        if (plat_ticks_ms() >= deadline) {
            set_error(err, "timeout");
            return false;
        }
        plat_sleep_ms(5);
    }
    *exit_code = proc->exit_code;
    return true;
}

bool plat_process_kill(plat_process* proc) {
    if (proc->pid <= 0 || proc->reaped) return false;
    // Tries the whole group first and falls back to the child alone if that fails.
    if (proc->own_group && kill(-proc->pid, SIGKILL) == 0) return true;
    return kill(proc->pid, SIGKILL) == 0;
}

void plat_process_close(plat_process* proc) {
    close_fd(&proc->out_fd);
    // Killed before reaping, since waitpid would otherwise block for as long as the child cares to
    // run.
    if (proc->pid > 0 && !proc->reaped) {
        plat_process_kill(proc);
        reap(proc, nullptr);
    }
    release_guard(proc);
    *proc = plat_process{};
}

std::string plat_find_in_path(const std::string& name, const char* path_list) {
    if (name.empty()) return "";
    if (name.find('/') != std::string::npos) return is_executable_file(name) ? name : "";
    if (!path_list) path_list = std::getenv("PATH");
    if (!path_list) return "";
    const std::string list(path_list);
    size_t start = 0;
    // For ":/bin" the empty entry at 0 is skipped, "/bin" is tried from 1, and start becomes 6,
    // past the size of 5, which ends the loop.
    while (start <= list.size()) {
        size_t end = list.find(':', start);
        if (end == std::string::npos) end = list.size();
        if (end > start) {
            std::string candidate = list.substr(start, end - start);
            if (candidate.back() != '/') candidate += '/';
            candidate += name;
            if (is_executable_file(candidate)) return candidate;
        }
        start = end + 1;
    }
    return "";
}

bool plat_process_alive(int32_t pid) {
    // 0 and negative values address process groups, not one process.
    if (pid <= 0) return false;
    // Signal 0 delivers nothing and only checks the target; EPERM means it exists but belongs to
    // someone else.
    return kill(pid, 0) == 0 || errno == EPERM;
}

void plat_relaunch_exec(const char* const* argv, const char* const* envp) {
    if (!argv || !argv[0] || !envp) {
        errno = EINVAL;
        return;
    }
    execve("/proc/self/exe", const_cast<char* const*>(argv), const_cast<char* const*>(envp));
}

void plat_process_io_figures(uint32_t* page_faults, uint32_t* read_kb) {
    rusage usage{};
    const bool have_usage = getrusage(RUSAGE_SELF, &usage) == 0;
    if (page_faults) *page_faults = have_usage ? static_cast<uint32_t>(usage.ru_minflt + usage.ru_majflt) : 0;
    if (!read_kb) return;
    *read_kb = 0;
    // Opened once for all calls; pread at offset 0 gets fresh figures each time without moving a
    // shared file position.
    static const int io_fd = open("/proc/self/io", O_RDONLY | O_CLOEXEC);
    if (io_fd < 0) return;
    char text[512];
    const ssize_t n = pread(io_fd, text, sizeof(text) - 1, 0);
    if (n <= 0) return;
    text[n] = 0;
    const char* rchar = std::strstr(text, "rchar:");
    // The count is in bytes and rounds down: 5000 gives 4.
    if (rchar) *read_kb = static_cast<uint32_t>(std::strtoull(rchar + 6, nullptr, 10) / 1024);
}
