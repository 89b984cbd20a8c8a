#pragma once

#include <cstdint>
#include <string>
#include <vector>

// Child processes (the recompiler toolchain, compilers) started from an argv
// array. No shell ever sees the arguments, so paths with spaces, quotes or
// `$` reach the program exactly as given.

struct plat_spawn_options {
    bool merge_stderr = false;       // stderr goes to the same pipe as stdout
    bool stdin_null = false;         // stdin reads /dev/null instead of ours
    int32_t nice_increment = 0;      // added to our nice value in the child
    bool new_process_group = false;  // kill reaches the child's own children too
    // SIGKILL the child when the spawning *thread* ends (a Linux rule), so
    // spawn from a thread that lives as long as the child should.
    bool die_with_parent = false;
    // The child writes to our stdout and stderr and gets no pipe (out_fd stays
    // -1): for a program we start and then leave running after we exit.
    bool keep_output = false;
    // The child leads a session of its own (setsid), so it outlives our
    // terminal and our process group.
    bool new_session = false;
    // The child's stdout is this open file rather than a pipe (out_fd stays
    // -1); the caller keeps and closes its own descriptor.
    int32_t stdout_fd = -1;
    bool stderr_null = false;  // stderr writes to /dev/null
    // The child and everything it starts (a process group of its own) are
    // killed when this process ends, however it ends (a SIGKILL too): a small
    // guard process, which nothing else holds, waits for that. A child reaped
    // first leaves its group alone (its number may belong to another by then).
    bool end_with_this_process = false;
};

struct plat_process {
    int32_t pid = -1;
    int32_t out_fd = -1;  // read end of the child's stdout
    bool own_group = false;
    bool reaped = false;
    bool out_eof = false;
    int32_t exit_code = -1;
    std::string pending;  // bytes read past the last returned line
    int32_t guard_fd = -1;  // end_with_this_process: told once the child is reaped
};

// argv[0] without a '/' is looked up in our PATH. envp null inherits our
// environment; otherwise it is the child's whole environment ("K=V" entries).
// An empty cwd keeps ours. A program that cannot be started (missing, not
// executable, bad cwd) makes this return false with the reason in err; no
// child is left behind.
bool plat_spawn(const std::vector<std::string>& argv, const std::vector<std::string>* envp,
                const std::string& cwd, const plat_spawn_options& options, plat_process* out,
                std::string* err);

enum plat_read_status : int32_t {
    PLAT_READ_LINE = 0,     // *line holds the next line without its '\n'
    PLAT_READ_EOF = 1,      // the child closed stdout and every line was returned
    PLAT_READ_TIMEOUT = 2,  // nothing complete within timeout_ms
    PLAT_READ_ERROR = 3,
};
// timeout_ms < 0 waits as long as it takes. A last line without '\n' is still
// returned as a line before EOF.
int32_t plat_process_read_line(plat_process* proc, std::string* line, int32_t timeout_ms);

// Blocks until the child exits. Exit code as given by the child, or 128 plus
// the signal number when a signal ended it. Drain stdout first: a child
// blocked on a full pipe never exits.
bool plat_process_wait(plat_process* proc, int32_t* exit_code, std::string* err);

// As plat_process_wait, but gives up after timeout_ms and returns false with
// the child still running (err says "timeout").
bool plat_process_wait_for(plat_process* proc, int32_t timeout_ms, int32_t* exit_code, std::string* err);

// SIGKILL to the child, or to its whole group when it has one. Does nothing
// once the child is reaped: its pid may already belong to someone else.
bool plat_process_kill(plat_process* proc);

// Closes the pipe; a child still running is killed and reaped so none leak.
void plat_process_close(plat_process* proc);

// Full path of the first executable regular file called `name` in the
// ':'-separated list (null means $PATH), or "" if none. Empty entries are
// skipped rather than meaning the working folder, so a file dropped there is
// never picked up by accident.
std::string plat_find_in_path(const std::string& name, const char* path_list = nullptr);

// True while the pid exists, including processes we may not signal and
// exited children not yet reaped.
bool plat_process_alive(int32_t pid);

// Replaces the running process image by its own executable (/proc/self/exe)
// with `argv` and the environment `envp` (both null-terminated); the PID,
// open descriptors and working folder stay and no exit handlers run. Returns
// only on failure, with errno set.
void plat_relaunch_exec(const char* const* argv, const char* const* envp);

// This process's page faults so far (minor and major) and kilobytes read
// by it (every read, cached or not); 0 for a figure the system does not
// give. The statistics file stays open after the first call.
void plat_process_io_figures(uint32_t* page_faults, uint32_t* read_kb);
