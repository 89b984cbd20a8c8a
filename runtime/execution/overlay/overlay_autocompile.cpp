/*
 * Runs an external overlay compiler as a child process and hands the shards it publishes to the
 * overlay loader while it still works. A request starts the child and two threads: one reads the
 * output and queues published paths, the other prepares them one at a time, and the polling thread
 * commits each prepared shard. The state goes from idle to running, to done once the output has
 * ended and the queue is drained, and back to idle when a poll wraps up the run. Queues, output
 * tail and run counters are shared under s_out_lock. A failed run delays the next request.
 */
#include "runtime/execution/overlay/overlay_autocompile.h"

#include <errno.h>
#include <signal.h>
#include <stdarg.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <strings.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <condition_variable>
#include <mutex>
#include <system_error>
#include <thread>

#include "platform/plat_file.h"
#include "platform/plat_process.h"
#include "platform/plat_thread.h"
#include "platform/plat_time.h"
#include "runtime/execution/overlay/overlay_lazy.h"
#include "runtime/include/psx_codegen_abi.h"

// POSIX leaves it to the program to declare this variable; no standard header is sure to.
extern char** environ;

namespace {

// The Max sizes of the text buffers below leave out the terminator, so arrays are declared one
// byte larger.
constexpr size_t kOutTailMax = 8192;
constexpr size_t kLineMax = 1023;
constexpr size_t kPublishPathMax = 767;
constexpr size_t kClassNameMax = 31;
constexpr size_t kClassTextMax = 239;
constexpr int kFailClassMax = 8;
// The failure count stops growing here. The delay has long reached its maximum by then.
constexpr uint32_t kConsecutiveFailCap = 31;
constexpr uint64_t kBackoffBaseMs = 1000;
constexpr uint64_t kBackoffMaxMs = 300000;
constexpr int kPrepareAttempts = 3;
constexpr uint32_t kPrepareRetrySleepMs = 100;
constexpr size_t kPathArgMax = 259;
constexpr size_t kPathListEntryMax = 480;
constexpr int kBrokenRunThreshold = 3;
// The child's exit code when a thread around it could not be started.
constexpr int kThreadStartFailExit = 8;

// A published shard on its way from the output to the loader. The node comes from calloc and must
// go back through free, so it may hold only plain data; calloc also supplies the null next and
// prepared pointers. While prepared is set, the node owns that record.
struct PublishNode {
    PublishNode* next;
    OverlayPrepared* prepared;
    char path[kPublishPathMax + 1];
};

// One kind of compile failure, by the name in brackets on its line. Only the first failure keeps
// its text; later ones of the same kind just raise the count.
struct FailClass {
    char name[kClassNameMax + 1];
    uint32_t count;
    char first[kClassTextMax + 1];
    char first_error[kClassTextMax + 1];
};

struct RunResult {
    uint32_t ok = 0, failed = 0, skipped = 0;
};

// The two worker threads touch the plain fields here only with s_out_lock held. The atomics state
// and exit_code may be set and read without it.
struct AutocompileState {
    // Configuration.
    std::string cmd;
    std::vector<std::string> argv;
    // False when the command text could not be split. The command then still counts as configured,
    // but start_child refuses to run it.
    bool argv_usable = false;
    std::string cwd;
    std::string cache_dir;
    std::string captures;
    // Holds the first reason only; see set_degraded.
    std::string degraded;
    // Set by configure_common once a command of acceptable length is stored, an empty one
    // included. Until then requests, polls and shutdown return at once.
    std::atomic<bool> out_lock_init{false};

    std::atomic<int> state{AUTOCOMPILE_STATE_IDLE};
    // Cleared before the child is reaped, whereas job_pgid stays until the threads are joined, so
    // that leftover processes of the group can still be ended.
    int32_t proc_pid = -1;  // the running child (its own group); -1 = none
    int32_t job_pgid = -1;  // the child's process group, ended at wrap-up
    std::thread watch_thread;
    std::thread prepare_thread;

    std::string out;  // tail of the child's output
    char child_line[kLineMax + 1] = {};
    size_t child_line_len = 0;
    bool child_line_overflow = false;

    // Paths as read from the output, oldest first. The watch thread appends and the prepare thread
    // takes from the head.
    PublishNode* raw_head = nullptr;
    PublishNode* raw_tail = nullptr;
    // Prepared shards waiting for the polling thread. The prepare thread fills this list only when
    // it is empty, so it holds at most one.
    PublishNode* ready_head = nullptr;
    PublishNode* ready_tail = nullptr;
    uint32_t ready_count = 0;
    uint32_t ready_highwater = 0;
    // Non-zero while the prepare thread holds a node that is on neither list. commit_active says
    // the same for the polling thread. Without these two marks an empty pair of lists would be
    // mistaken for finished work.
    uint32_t preparing = 0;
    uint32_t commit_active = 0;
    // Asks the prepare thread to leave early; publish_input_done instead lets it finish what is
    // queued and then end the run normally.
    bool publish_stop = false;
    bool publish_input_done = false;

    // Per run.
    uint32_t parse_fail_run = 0;
    uint32_t load_fail_run = 0;
    uint32_t drops_run = 0;
    uint32_t prepare_count = 0;
    uint32_t prepare_fail = 0;
    uint32_t prepare_retry = 0;
    uint32_t prepare_giveup = 0;
    uint64_t prepare_total_us = 0;
    uint64_t prepare_max_us = 0;
    uint64_t prepare_last_us = 0;
    RunResult result;
    int result_seen = 0;
    std::atomic<int> exit_code{-1};

    // Whole process.
    uint32_t runs = 0;
    uint32_t fails = 0;
    uint32_t rescans = 0;
    uint32_t consecutive_fails = 0;
    // Zero means that no wait is in force.
    uint64_t retry_not_before_ms = 0;
    bool reported_broken = false;
    uint32_t runs_with_result = 0;
    uint32_t units_ok_total = 0;
    uint32_t units_skipped_total = 0;
    uint32_t shard_fail_total = 0;
    uint32_t runs_stopped_at_quit = 0;
    uint32_t fail_lines = 0;
    uint32_t fail_lines_unclassed = 0;
    bool unclassed_reported = false;
    FailClass fail_class[kFailClassMax] = {};
    int fail_class_count = 0;
    bool after_compile_error = false;
    std::string pending_error;
};

AutocompileState s_ac;
std::mutex s_out_lock;
std::condition_variable s_publish_cv;
// The remembered answer of the compiler search: -1 not searched yet, 0 none found, 1 found.
std::atomic<int> s_cached{-1};
uint64_t (*s_clock)(void) = nullptr;

uint64_t now_ms() {
    return s_clock ? s_clock() : plat_ticks_ms();
}

// The cap leaves out the terminator, so dst must have room for cap + 1 bytes. Longer input is cut.
void copy_capped(char* dst, size_t cap, const char* src, size_t len) {
    if (len > cap) len = cap;
    memcpy(dst, src, len);
    dst[len] = '\0';
}

void set_degraded(const char* format, ...) __attribute__((format(printf, 1, 2)));
void set_degraded(const char* format, ...) {
    // The first reason wins, since later failures are often only its consequences: a missing
    // interpreter is not replaced by the report of failed runs that follows.
    if (!s_ac.degraded.empty()) return;
    char text[600];
    va_list args;
    va_start(args, format);
    vsnprintf(text, sizeof text, format, args);
    va_end(args);
    s_ac.degraded = text;
}

bool is_blank(char c) {
    return c == ' ' || c == '\t';
}
bool is_digit(char c) {
    return c >= '0' && c <= '9';
}

const char* skip_blanks(const char* p) {
    while (is_blank(*p)) ++p;
    return p;
}

// ---- command splitting and the configuration checks ----

// Looked at without opening: a FIFO at that name would block an open.
bool is_executable_file(const std::string& path) {
    struct stat st {};
    // The regular-file test matters because access with X_OK also succeeds on a directory that may
    // be searched.
    return stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode) && access(path.c_str(), X_OK) == 0;
}

// A name without a slash is looked up on PATH; a relative path with one is taken from the child's
// working directory, not from this process's. On failure *full does not name a usable program.
bool resolve_program(const std::string& program, const std::string& cwd, std::string* full) {
    if (program.find('/') == std::string::npos) {
        *full = plat_find_in_path(program);
        return !full->empty();
    }
    std::string path = program;
    if (program[0] != '/' && !cwd.empty()) path = cwd + "/" + program;
    if (!is_executable_file(path)) return false;
    *full = path;
    return true;
}

void interpreter_report() {
    if (s_ac.argv.empty() || s_ac.argv[0].empty()) return;
    std::string token = s_ac.argv[0].substr(0, kPathArgMax);
    std::string full;
    if (!resolve_program(token, s_ac.cwd, &full)) {
        set_degraded(
            "overlay autocompile interpreter \"%s\" does not resolve on PATH; every compile run will fail "
            "and overlay execution will stay in the interpreter.",
            token.c_str());
        fprintf(
            stdout,
            "quelvaron: overlay autocompile interpreter '%s' does not resolve on PATH — every compile run "
            "will fail.\n",
            token.c_str());
        return;
    }
    fprintf(stdout, "quelvaron: overlay autocompile interpreter: %s\n", full.c_str());
}

// Value of `option` given as "--opt value" or "--opt=value"; "" when absent.
std::string option_value(const std::vector<std::string>& argv, const std::string& option) {
    // Starts at 1 to pass over the program name.
    for (size_t i = 1; i < argv.size(); ++i) {
        const std::string& a = argv[i];
        if (a == option) return i + 1 < argv.size() ? argv[i + 1] : std::string();
        // The character after the name must be '=', so a longer option that merely begins with the
        // same letters does not match. An option given last without a value yields an empty
        // string, as if absent.
        if (a.size() > option.size() && a.compare(0, option.size(), option) == 0 && a[option.size()] == '=') {
            size_t at = a.find_first_not_of('=', option.size());
            return at == std::string::npos ? std::string() : a.substr(at);
        }
    }
    return std::string();
}

void path_argument_check() {
    for (const char* option : {"--recompiler", "--runtime-include"}) {
        std::string value = option_value(s_ac.argv, option).substr(0, kPathArgMax);
        // An option that is not in the command is not an error.
        if (value.empty()) continue;
        std::string resolved = value;
        // Resolved as the child will see it, from its own working directory.
        if (value[0] != '/' && !s_ac.cwd.empty()) resolved = s_ac.cwd + "/" + value;
        struct stat st;
        if (stat(resolved.c_str(), &st) == 0) continue;
        set_degraded(
            "overlay autocompile cannot start: %s \"%s\" does not exist (resolved to \"%s\"). Every compile "
            "will "
            "fail and overlay execution will stay in the interpreter. Fix the path in [runtime] "
            "overlay_autocompile_cmd, or build the recompiler where it points.",
            option, value.c_str(), resolved.c_str());
        fprintf(stdout,
                "quelvaron: WARNING: overlay autocompile %s \"%s\" does not exist (resolved to \"%s\").\n"
                "  Every overlay compile will fail and execution will stay in the interpreter.\n"
                "  Query the debug server's autocompile_status (\"degraded_reason\") to see this without a "
                "console.\n",
                option, value.c_str(), resolved.c_str());
    }
}

// The display form of an argv: each argument that the split rule would not
// give back as it is gets quoted and escaped, so the text splits back exactly.
std::string join_argv(const std::vector<std::string>& argv) {
    std::string text;
    for (const std::string& a : argv) {
        if (!text.empty()) text += ' ';
        // An empty argument has to be quoted too, or it would vanish when the text is split again.
        // For example, the argument a b"c is written as "a b\"c".
        bool plain = !a.empty() && a.find_first_of(" \t\r\n\"\\") == std::string::npos;
        if (plain) {
            text += a;
            continue;
        }
        text += '"';
        for (char c : a) {
            if (c == '"' || c == '\\') text += '\\';
            text += c;
        }
        text += '"';
    }
    return text;
}

// Both configure calls end here, and they must have set argv and argv_usable first, because the
// checks below read them.
void configure_common(const char* command, size_t length, const char* cwd) {
    if (length > AUTOCOMPILE_CMD_MAX) {
        fprintf(
            stderr,
            "quelvaron: overlay autocompile command is %zu chars, over the %zu-char limit; autocompile "
            "DISABLED. Shorten the command (an @file for long --force-interior lists) instead of relying on "
            "truncation.\n",
            length, static_cast<size_t>(AUTOCOMPILE_CMD_MAX));
        // Clearing the command makes autocompile_configured answer 0 and every request decline,
        // rather than running a shortened command.
        s_ac.cmd.clear();
        s_ac.argv.clear();
        s_ac.argv_usable = false;
        s_ac.cwd = cwd ? cwd : "";
        return;
    }
    s_ac.cmd.assign(command, length);
    s_ac.cwd = cwd ? cwd : "";
    // The release store pairs with the acquire loads in the public calls, so a thread that sees
    // the flag set also sees the command and directory stored above.
    s_ac.out_lock_init.store(true, std::memory_order_release);
    // An empty command means the feature is off, which deserves no warning.
    if (s_ac.cmd.empty()) return;
    if (!s_ac.argv_usable) {
        set_degraded(
            "overlay autocompile command cannot be split into arguments (%s); every compile run will fail.",
            "unterminated quotation mark");
        fprintf(stdout,
                "quelvaron: WARNING: overlay autocompile command has an unterminated quotation mark; every "
                "compile run will fail.\n");
        return;
    }
    // These checks only report. A bad path does not stop later requests, so a program installed
    // afterwards is still picked up.
    interpreter_report();
    path_argument_check();
}

// ---- result lines ----

bool parse_u32(const char** p, uint32_t* out) {
    if (!is_digit(**p)) return false;
    uint64_t v = 0;
    while (is_digit(**p)) {
        v = v * 10 + static_cast<uint64_t>(**p - '0');
        // Tested after each digit, so v never exceeds 32 bits before the next multiplication and
        // the 64-bit sum cannot wrap: 4294967295 is accepted, 4294967296 is not. On failure *out
        // is untouched, though the read position may have moved.
        if (v > 0xFFFFFFFFull) return false;
        ++*p;
    }
    *out = static_cast<uint32_t>(v);
    return true;
}

bool expect(const char** p, const char* text) {
    size_t n = strlen(text);
    if (strncmp(*p, text, n) != 0) return false;
    *p += n;
    return true;
}

bool is_name_char(char c) {
    return is_digit(c) || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || c == '_';
}

// Accepts the three counts in fixed order, then any number of further name=number fields, whose
// values are ignored. "PSX_SHARD_RESULT ok=5 failed=0 skipped=2 cached=7" gives 5, 0 and 2.
// Anything else in the line rejects it, and *out is written only on success.
bool parse_result_line(const char* line, RunResult* out) {
    const char* p = line;
    RunResult r;
    if (!expect(&p, "PSX_SHARD_RESULT ok=") || !parse_u32(&p, &r.ok) || !expect(&p, " failed=") ||
        !parse_u32(&p, &r.failed) || !expect(&p, " skipped=") || !parse_u32(&p, &r.skipped)) {
        return false;
    }
    for (;;) {
        const char* before = p;
        while (*p == ' ' || *p == '\t' || *p == '\r') ++p;
        if (*p == '\0') break;
        // No blank was passed, so something is glued to the previous number, as in "skipped=2x".
        if (p == before) return false;
        const char* name = p;
        while (is_name_char(*p)) ++p;
        if (p == name || *p != '=') return false;
        ++p;
        uint32_t ignored;
        if (!parse_u32(&p, &ignored)) return false;
    }
    *out = r;
    return true;
}

// ---- output lines (watch thread, under the lock) ----

void classify_fail_line(const char* trimmed) {
    const char* name = trimmed + strlen("SHARD FAIL [");
    const char* close = strchr(name, ']');
    // Without a non-empty name in closed brackets the line is not counted at all.
    if (!close || close == name) return;
    size_t name_len = static_cast<size_t>(close - name);
    ++s_ac.fail_lines;
    char key[kClassNameMax + 1];
    // Names are compared after cutting to 31 characters, so two classes that agree that far share
    // one entry.
    copy_capped(key, kClassNameMax, name, name_len);
    int found = -1;
    for (int i = 0; i < s_ac.fail_class_count; ++i) {
        if (strcmp(s_ac.fail_class[i].name, key) == 0) found = i;
    }
    if (found >= 0) {
        ++s_ac.fail_class[found].count;
    } else if (s_ac.fail_class_count < kFailClassMax) {
        FailClass& fc = s_ac.fail_class[s_ac.fail_class_count++];
        memcpy(fc.name, key, sizeof key);
        fc.count = 1;
        // The table entry keeps this line and the compiler error seen just before it, and the
        // message below is printed only for the first failure of a class. A compiler that fails
        // the same way on hundreds of units therefore prints once.
        copy_capped(fc.first, kClassTextMax, trimmed, strlen(trimmed));
        copy_capped(fc.first_error, kClassTextMax, s_ac.pending_error.data(), s_ac.pending_error.size());
        fprintf(stderr, "quelvaron: overlay compile: a unit failed and runs interpreted: %s%s%s\n", trimmed,
                s_ac.pending_error.empty() ? "" : " | ", s_ac.pending_error.c_str());
    } else {
        // The table is full: the failure still counts in the totals, and a single notice is
        // printed for all such classes.
        ++s_ac.fail_lines_unclassed;
        if (!s_ac.unclassed_reported) {
            s_ac.unclassed_reported = true;
            fprintf(
                stderr,
                "quelvaron: overlay compile: more than %d failure classes; later classes are counted, not "
                "named\n",
                kFailClassMax);
        }
    }
    // The error text belonged to this failure; kept, it would be attached to the next one.
    s_ac.pending_error.clear();
    s_ac.after_compile_error = false;
}

// Called for each complete output line with the lock held. The SHARD and COMPILE ERROR forms may
// be indented, while the result and published lines are matched from the very first character.
void classify_line(const char* line) {
    const char* trimmed = skip_blanks(line);
    if (strncmp(trimmed, "SHARD REBUILD ", 14) == 0) {
        fprintf(stderr, "quelvaron: overlay compile: %s\n", trimmed + 14);
    } else if (strncmp(trimmed, "SHARD FAIL [", 12) == 0) {
        classify_fail_line(trimmed);
    } else if (strncmp(trimmed, "COMPILE ERROR", 13) == 0 || strncmp(trimmed, "TCC COMPILE ERROR", 17) == 0) {
        // From here until the next SHARD FAIL line, the output is searched for the text that best
        // explains the error.
        s_ac.after_compile_error = true;
        const char* colon = strchr(trimmed, ':');
        s_ac.pending_error = colon ? skip_blanks(colon + 1) : "";
        if (s_ac.pending_error.size() > kClassTextMax) s_ac.pending_error.resize(kClassTextMax);
    } else if (*trimmed != '\0' && s_ac.after_compile_error) {
        bool has_error = strstr(trimmed, "error") != nullptr;
        // The first non-empty line is taken for want of better, and gives way to the first line
        // containing "error". After a bare "COMPILE ERROR:", the line "In file included from a.c"
        // is stored, then replaced by "a.c:3: error: x"; later error lines change nothing.
        if (s_ac.pending_error.empty() ||
            (has_error && s_ac.pending_error.find("error") == std::string::npos)) {
            s_ac.pending_error.assign(trimmed, strnlen(trimmed, kClassTextMax));
        }
    }

    RunResult r;
    if (parse_result_line(line, &r)) {
        // A later result line replaces an earlier one, so the last one counts.
        s_ac.result_seen = 1;
        s_ac.result = r;
        return;
    }
    static const char kPublished[] = "PSX_SHARD_PUBLISHED ";
    if (strncmp(line, kPublished, sizeof kPublished - 1) != 0 || line[sizeof kPublished - 1] == '\0') return;
    const char* path = line + sizeof kPublished - 1;
    size_t len = strlen(path);
    // A cut path would name a different file, so a path that is too long is dropped and counted
    // against the run.
    if (len > kPublishPathMax) {
        ++s_ac.parse_fail_run;
        return;
    }
    PublishNode* node = static_cast<PublishNode*>(calloc(1, sizeof(PublishNode)));
    if (!node) {
        ++s_ac.drops_run;
        return;
    }
    memcpy(node->path, path, len + 1);
    if (s_ac.raw_tail) {
        s_ac.raw_tail->next = node;
    } else {
        s_ac.raw_head = node;
    }
    s_ac.raw_tail = node;
    // Waking one waiter is enough, because only the prepare thread ever waits on this condition.
    s_publish_cv.notify_one();
}

// Rebuilds lines from reads that may end anywhere; the unfinished part stays in child_line for the
// next call. Carriage returns are dropped, so both line endings work.
void feed_bytes(const char* data, size_t n) {
    for (size_t i = 0; i < n; ++i) {
        char c = data[i];
        if (c == '\r') continue;
        if (c != '\n') {
            // Stopping at kLineMax leaves room for the terminator written at the newline.
            if (s_ac.child_line_len < kLineMax) {
                s_ac.child_line[s_ac.child_line_len++] = c;
            } else {
                s_ac.child_line_overflow = true;
            }
            continue;
        }
        s_ac.child_line[s_ac.child_line_len] = '\0';
        // An overlong line is not classified from its beginning, which could hold a shortened path
        // or number. It is counted as unreadable instead.
        if (s_ac.child_line_overflow) {
            ++s_ac.parse_fail_run;
        } else {
            classify_line(s_ac.child_line);
        }
        s_ac.child_line_len = 0;
        s_ac.child_line_overflow = false;
    }
}

void append_tail(const char* data, size_t n) {
    s_ac.out.append(data, n);
    // Drops the oldest bytes: 8000 held plus 1000 new make 9000, of which the first 808 go.
    if (s_ac.out.size() > kOutTailMax) s_ac.out.erase(0, s_ac.out.size() - kOutTailMax);
}

// ---- watch thread ----

void watch_thread_main(plat_process proc) {
    plat_thread_set_name("ac-watch");
    char buf[1024];
    for (;;) {
        ssize_t got = read(proc.out_fd, buf, sizeof buf);
        if (got < 0 && errno == EINTR) continue;
        if (got <= 0) break;
        // Taken only after the read returned. Held across a blocking read, it would stall polls
        // and shutdown for as long as the child is silent.
        std::lock_guard<std::mutex> lock(s_out_lock);
        feed_bytes(buf, static_cast<size_t>(got));
        append_tail(buf, static_cast<size_t>(got));
    }
    // Wait without reaping first: while the child is a zombie its pid (and
    // group id) cannot be handed to another process, so shutdown may still
    // signal the group safely until the pid is forgotten under the lock.
    siginfo_t info;
    while (waitid(P_PID, static_cast<id_t>(proc.pid), &info, WEXITED | WNOWAIT) != 0 && errno == EINTR) {
    }
    {
        std::lock_guard<std::mutex> lock(s_out_lock);
        // Output that ends without a newline was cut off, so the rest is counted as unreadable
        // rather than classified.
        if (s_ac.child_line_len > 0 || s_ac.child_line_overflow) ++s_ac.parse_fail_run;
        s_ac.child_line_len = 0;
        s_ac.child_line_overflow = false;
        // Must come before the reaping wait below: after that the number may belong to another
        // process, and shutdown would signal the wrong group.
        if (s_ac.proc_pid == proc.pid) s_ac.proc_pid = -1;
    }
    int32_t code = -1;
    std::string err;
    // An exit code that cannot be obtained stays -1, which wrap_up_run counts as a failure because
    // it is not 0.
    if (!plat_process_wait(&proc, &code, &err)) code = -1;
    plat_process_close(&proc);
    s_ac.exit_code.exchange(code);
    std::lock_guard<std::mutex> lock(s_out_lock);
    // No path can be queued after this. The prepare thread may be asleep on an empty queue and
    // needs the wake-up to finish the run.
    s_ac.publish_input_done = true;
    s_publish_cv.notify_all();
}

// ---- publication ----

void free_node(PublishNode* node) {
    if (node->prepared) overlay_loader_discard_prepared(node->prepared);
    free(node);
}

// Under the lock. False while a node is in a thread's hands.
bool publish_discard_all_locked() {
    // A node in use is on neither list, so emptying the lists would not account for it; the caller
    // has to try again later.
    if (s_ac.preparing || s_ac.commit_active) return false;
    for (PublishNode** head : {&s_ac.raw_head, &s_ac.ready_head}) {
        while (*head) {
            PublishNode* next = (*head)->next;
            free_node(*head);
            *head = next;
        }
    }
    s_ac.raw_tail = s_ac.ready_tail = nullptr;
    s_ac.ready_count = 0;
    s_publish_cv.notify_all();
    return true;
}

uint64_t elapsed_us(uint64_t start_ns) {
    return (plat_time_ns() - start_ns) / 1000u;
}

// Tries three times with two pauses of 100 ms between them. Must be called without the lock,
// because it takes the lock itself and may sleep. *stopping becomes true only when a stop request
// is seen between two tries.
OverlayPrepared* prepare_with_retries(const char* path, bool* stopping) {
    for (int attempt = 0; attempt < kPrepareAttempts; ++attempt) {
        OverlayPrepared* prepared = overlay_loader_prepare_published(path);
        if (prepared) return prepared;
        // No try follows the last one, so it neither sleeps nor counts as a retry.
        if (attempt + 1 == kPrepareAttempts) break;
        {
            std::lock_guard<std::mutex> lock(s_out_lock);
            if (s_ac.publish_stop) {
                *stopping = true;
                return nullptr;
            }
            ++s_ac.prepare_retry;
        }
        plat_sleep_ms(kPrepareRetrySleepMs);
    }
    return nullptr;
}

void note_prepare_time(uint64_t us) {
    ++s_ac.prepare_count;
    s_ac.prepare_total_us += us;
    s_ac.prepare_last_us = us;
    if (us > s_ac.prepare_max_us) s_ac.prepare_max_us = us;
}

// Holds the lock except while a shard is being prepared. It ends in one of two ways: the input is
// finished and the queue empty, which marks the run as done, or a stop was requested, in which
// case shutdown or start_child sets the state.
void publish_prepare_thread_main() {
    plat_thread_set_name("ac-prepare");
    std::unique_lock<std::mutex> lock(s_out_lock);
    for (;;) {
        s_publish_cv.wait(lock, [] { return s_ac.raw_head || s_ac.publish_input_done || s_ac.publish_stop; });
        if (s_ac.publish_stop) return;
        // Woken with nothing queued and no stop, so the input is finished.
        if (!s_ac.raw_head) break;
        // Waits until the previous shard is fully committed. Since the polling thread commits only
        // what this thread has put into the ready slot, prepare and commit calls made here never
        // overlap.
        s_publish_cv.wait(lock,
                          [] { return (s_ac.ready_count == 0 && !s_ac.commit_active) || s_ac.publish_stop; });
        if (s_ac.publish_stop) return;
        PublishNode* node = s_ac.raw_head;
        s_ac.raw_head = node->next;
        if (!s_ac.raw_head) s_ac.raw_tail = nullptr;
        node->next = nullptr;
        // Set in the same locked section that takes the node off the queue, so no other thread can
        // see the node missing and the count still at zero.
        ++s_ac.preparing;
        lock.unlock();

        uint64_t start = plat_time_ns();
        bool stopping = false;
        OverlayPrepared* prepared = prepare_with_retries(node->path, &stopping);
        uint64_t us = elapsed_us(start);

        lock.lock();
        --s_ac.preparing;
        note_prepare_time(us);
        // The shard is given up and the run will count as failed, but the remaining paths are
        // still processed.
        if (!prepared) {
            ++s_ac.prepare_fail;
            ++s_ac.prepare_giveup;
            ++s_ac.load_fail_run;
            free_node(node);
            s_publish_cv.notify_all();
            if (stopping) return;
            continue;
        }
        node->prepared = prepared;
        s_publish_cv.wait(lock, [] { return s_ac.ready_count == 0 || s_ac.publish_stop; });
        // The stop arrived while the shard was being prepared. free_node also gives the prepared
        // record back to the loader.
        if (s_ac.publish_stop) {
            free_node(node);
            return;
        }
        if (s_ac.ready_tail) {
            s_ac.ready_tail->next = node;
        } else {
            s_ac.ready_head = node;
        }
        s_ac.ready_tail = node;
        s_ac.ready_count = 1;
        if (s_ac.ready_highwater < 1) s_ac.ready_highwater = 1;
    }
    // A shard may still be waiting in the ready slot at this point, so done does not yet mean that
    // everything is committed; autocompile_poll_main checks that.
    s_ac.state.exchange(AUTOCOMPILE_STATE_DONE);
}

// ---- back-off and the broken-run report ----

void backoff_after_failure() {
    uint32_t c = s_ac.consecutive_fails;
    uint64_t delay = kBackoffMaxMs;
    if (c < kConsecutiveFailCap) {
        s_ac.consecutive_fails = c + 1;
        // The test for 9 also keeps the shift small, as the count itself goes up to 31.
        delay = c >= 9 ? kBackoffMaxMs : kBackoffBaseMs << c;
        if (delay > kBackoffMaxMs) delay = kBackoffMaxMs;
    }
    s_ac.retry_not_before_ms = now_ms() + delay;
}

void report_broken_once() {
    // Three failures in a row are needed, and the report is made once. backoff_after_failure must
    // have counted the current failure before this is called.
    if (s_ac.reported_broken || s_ac.consecutive_fails < kBrokenRunThreshold) return;
    s_ac.reported_broken = true;
    int last_exit = s_ac.exit_code.load();
    set_degraded(
        "overlay autocompile failed %u consecutive runs (last exit %d); nothing is being compiled to native "
        "code, "
        "so overlay execution stays in the interpreter. Check [runtime] overlay_autocompile_cmd in "
        "game.toml: every "
        "path in it must resolve from the process working directory.",
        s_ac.consecutive_fails, last_exit);
    std::string tail;
    {
        // The tail is copied under the lock and printed without it, so slow console output does
        // not hold up a worker.
        std::lock_guard<std::mutex> lock(s_out_lock);
        tail = s_ac.out.size() > AUTOCOMPILE_CMD_MAX ? s_ac.out.substr(s_ac.out.size() - AUTOCOMPILE_CMD_MAX)
                                                     : s_ac.out;
    }
    const char* shown = tail.empty() ? "    (no output captured)\n" : tail.c_str();
    bool ends_nl = shown[strlen(shown) - 1] == '\n';
    fprintf(
        stdout,
        "quelvaron: WARNING: overlay autocompile has failed %u consecutive runs (last exit %d).\n"
        "  Nothing is being compiled to native code, so overlay execution stays in the interpreter and\n"
        "  frame times will be far worse than this build is capable of.\n"
        "  Check [runtime] overlay_autocompile_cmd in game.toml: every path in it must resolve from the\n"
        "  process working directory, and the recompiler and tools/compile_overlays.py it names must exist.\n"
        "  Last compiler output:\n%s%s",
        s_ac.consecutive_fails, last_exit, shown, ends_nl ? "" : "\n");
    fflush(stdout);
}

void fail_and_back_off() {
    ++s_ac.fails;
    backoff_after_failure();
    report_broken_once();
}

// ---- starting a run ----

bool env_key_is(const char* entry, const char* key, bool ignore_case) {
    size_t n = strlen(key);
    int diff = ignore_case ? strncasecmp(entry, key, n) : strncmp(entry, key, n);
    // Requires '=' straight after the key, so that TMP does not match an entry for TMPDIR.
    return diff == 0 && entry[n] == '=';
}

// 0700: the generator writes native code under the cache root that this
// process later loads, so nobody else may place files there.
bool make_private_dirs(const std::string& path) {
    struct stat st;
    // A directory that exists already is accepted with the mode it has; 0700 applies only to those
    // created here.
    if (stat(path.c_str(), &st) == 0) return S_ISDIR(st.st_mode);
    size_t slash = path.find_last_of('/');
    // Creates the parents first. The recursion ends at the first directory that exists, at the
    // root, or at a name without a slash.
    if (slash != std::string::npos && slash > 0 && !make_private_dirs(path.substr(0, slash))) return false;
    // Another process may create the directory between the check and this call, so EEXIST passes
    // and the last check confirms that it really is a directory.
    if (mkdir(path.c_str(), 0700) != 0 && errno != EEXIST) return false;
    return stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

// The child's whole environment: ours, with the run's variables replaced.
// Building it here instead of calling setenv keeps this process's own
// environment untouched while other threads may be reading it.
bool build_child_env(std::vector<std::string>* env) {
    std::vector<std::pair<const char*, std::string>> set;
    if (!s_ac.cache_dir.empty()) set.emplace_back("PSX_OVERLAY_CACHE_DIR", s_ac.cache_dir);
    if (!s_ac.captures.empty()) set.emplace_back("PSX_OVERLAY_CAPTURES", s_ac.captures);
    set.emplace_back("PSX_OVERLAY_LIVE_AUTOCOMPILE", "1");
    set.emplace_back("PSX_OVERLAY_FLAVOR", std::to_string(PSX_OVERLAY_FLAVOR));
    set.emplace_back("PSX_OVERLAY_ARCH_ABI", PSX_CODEGEN_ARCH_ABI);
    bool temp = !s_ac.cache_dir.empty();
    if (temp) {
        // The compiler's temporary files go below the cache directory. If that directory cannot be
        // made, the run does not start.
        std::string tmp = s_ac.cache_dir + "/tmp";
        if (!make_private_dirs(tmp)) return false;
        for (const char* key : {"TEMP", "TMP", "TMPDIR"}) set.emplace_back(key, tmp);
    }
    for (char** e = environ; e && *e; ++e) {
        bool replaced = false;
        // The three temporary-directory names are compared without regard to case, so a
        // differently spelled entry does not survive beside the new one; the others must match
        // exactly.
        for (const auto& kv : set)
            replaced = replaced || env_key_is(*e, kv.first, temp && kv.first[0] == 'T');
        if (!replaced) env->emplace_back(*e);
    }
    // Added after the inherited entries with the same names were left out, so the child sees each
    // of these variables once.
    for (const auto& kv : set) env->push_back(std::string(kv.first) + "=" + kv.second);
    return true;
}

// Needs the lock. It leaves the queues alone, so publish_discard_all_locked has to succeed first,
// or shards of the old run would be counted in the new one.
void reset_run_locked() {
    s_ac.parse_fail_run = s_ac.load_fail_run = s_ac.drops_run = 0;
    s_ac.prepare_count = s_ac.prepare_fail = s_ac.prepare_retry = s_ac.prepare_giveup = 0;
    s_ac.prepare_total_us = s_ac.prepare_max_us = s_ac.prepare_last_us = 0;
    s_ac.ready_highwater = 0;
    s_ac.result = RunResult();
    s_ac.result_seen = 0;
    s_ac.publish_stop = false;
    s_ac.publish_input_done = false;
    s_ac.child_line_len = 0;
    s_ac.child_line_overflow = false;
    s_ac.out.clear();
    s_ac.exit_code.exchange(-1);
}

// A negative number addresses a whole process group. The test in the function keeps -1, meaning
// none, from turning into a signal to process 1, and 0 from reaching this process's own group.
void end_job(int32_t pgid) {
    // Anything the child left running in its group goes with it.
    if (pgid > 0) kill(-pgid, SIGKILL);
}

bool start_child() {
    std::vector<std::string> env;
    if (!s_ac.argv_usable || s_ac.argv.empty() || !build_child_env(&env)) return false;
    plat_spawn_options opt;
    // Compiler errors may go to either stream, and the line reader and the tail should see both in
    // one pipe.
    opt.merge_stderr = true;
    opt.stdin_null = true;
    opt.nice_increment = PLAT_THREAD_NICE_LOW;
    // A group of its own lets shutdown end the compiler together with everything it started,
    // without touching this process.
    opt.new_process_group = true;
    opt.die_with_parent = true;
    // The compiler's own children (cc1, as) go with the product even when it
    // is killed: they are not ours, and would run on for seconds.
    opt.end_with_this_process = true;
    plat_process proc;
    std::string err;
    if (!plat_spawn(s_ac.argv, &env, s_ac.cwd, opt, &proc, &err)) {
        fprintf(stderr, "quelvaron: overlay autocompile could not start: %s\n", err.c_str());
        return false;
    }
    {
        std::lock_guard<std::mutex> lock(s_out_lock);
        // Stored before the watch thread exists, because that thread clears proc_pid when the
        // child ends; stored later, a finished child's number could remain. As the child leads its
        // group, its pid is the group id too.
        s_ac.proc_pid = proc.pid;
        s_ac.job_pgid = proc.pid;
    }
    // Has to come before the threads start. A very short run could otherwise set done first, have
    // it overwritten by running, and never be wrapped up.
    s_ac.state.exchange(AUTOCOMPILE_STATE_RUNNING);
    ++s_ac.runs;
    try {
        s_ac.prepare_thread = std::thread(publish_prepare_thread_main);
        s_ac.watch_thread = std::thread(watch_thread_main, proc);
    } catch (const std::system_error&) {
        // One of the threads did not start. Without a watch thread nobody would reap the child, so
        // it is ended and reaped here.
        plat_process_kill(&proc);
        int32_t code = kThreadStartFailExit;
        plat_process_wait(&proc, &code, &err);
        plat_process_close(&proc);
        {
            std::lock_guard<std::mutex> lock(s_out_lock);
            // The prepare thread may already be running and waiting for input that will never
            // come. It must leave and be joined, since assigning to a std::thread that is still
            // joinable ends the program.
            s_ac.publish_stop = true;
            s_ac.proc_pid = -1;
            s_publish_cv.notify_all();
        }
        if (s_ac.prepare_thread.joinable()) s_ac.prepare_thread.join();
        end_job(s_ac.job_pgid);
        s_ac.job_pgid = -1;
        s_ac.state.exchange(AUTOCOMPILE_STATE_IDLE);
        return false;
    }
    return true;
}

// Must be applied once per run. Wrapping up leaves result_seen set but the state idle, and
// shutdown and the report test the state so as not to add the same result again.
void add_result_to_totals() {
    ++s_ac.runs_with_result;
    s_ac.shard_fail_total += s_ac.result.failed;
    s_ac.units_ok_total += s_ac.result.ok;
    s_ac.units_skipped_total += s_ac.result.skipped;
}

// Blocks until both threads end, so call it only when the run is done or has been told to stop.
// The lock must not be held, because the threads need it to finish. With no threads it does
// nothing, so repeated calls are fine.
void join_run_threads() {
    if (s_ac.prepare_thread.joinable()) s_ac.prepare_thread.join();
    if (s_ac.watch_thread.joinable()) s_ac.watch_thread.join();
    end_job(s_ac.job_pgid);
    s_ac.job_pgid = -1;
}

// The last result line in the output tail, for a run whose line-by-line
// reading never saw one.
void result_from_tail_locked() {
    // Searching the tail also finds a result with other text in front of it, or one that lacks the
    // final newline. The tail keeps carriage returns, which parse_result_line accepts as blanks.
    size_t at = s_ac.out.rfind("PSX_SHARD_RESULT");
    if (at == std::string::npos) return;
    size_t end = s_ac.out.find('\n', at);
    std::string line = s_ac.out.substr(at, (end == std::string::npos ? s_ac.out.size() : end) - at);
    if (line.size() > 255) line.resize(255);
    RunResult r;
    if (parse_result_line(line.c_str(), &r)) {
        s_ac.result = r;
        s_ac.result_seen = 1;
    }
}

// Commits at most one shard per call, which spreads the loader's work over many polls.
void commit_one_ready() {
    PublishNode* node = nullptr;
    {
        std::lock_guard<std::mutex> lock(s_out_lock);
        node = s_ac.ready_head;
        if (!node) return;
        s_ac.ready_head = node->next;
        if (!s_ac.ready_head) s_ac.ready_tail = nullptr;
        --s_ac.ready_count;
        // Marks the node as in use while it is on no list, which keeps a new run from starting and
        // the prepare thread from going on.
        ++s_ac.commit_active;
    }
    OverlayPrepared* prepared = node->prepared;
    node->prepared = nullptr;  // the commit frees the record
    // Called without the lock, so the watch thread can keep reading output during the commit.
    int registered = overlay_loader_commit_published(prepared);
    free(node);
    std::lock_guard<std::mutex> lock(s_out_lock);
    // A shard that registers nothing counts against the run.
    if (registered <= 0) ++s_ac.load_fail_run;
    --s_ac.commit_active;
    ++s_ac.rescans;
    // The prepare thread waits for the empty slot and the end of this commit before it takes the
    // next path.
    s_publish_cv.notify_all();
}

void wrap_up_run() {
    // First of all, so that the counters below are final and no thread of the run is left when the
    // state becomes idle.
    join_run_threads();
    bool success;
    {
        std::lock_guard<std::mutex> lock(s_out_lock);
        if (!s_ac.result_seen) result_from_tail_locked();
        if (s_ac.result_seen) add_result_to_totals();
        // The child's own word is not enough. With "ok=12 failed=0" and exit code 0, one published
        // shard that could not be loaded still makes the run a failure and delays the next.
        success = s_ac.result_seen && s_ac.result.failed == 0 && s_ac.drops_run == 0 &&
                  s_ac.load_fail_run == 0 && s_ac.parse_fail_run == 0 && s_ac.exit_code.load() == 0;
    }
    s_ac.state.exchange(AUTOCOMPILE_STATE_IDLE);
    // Done after failed runs as well, since some units may have been compiled before the failure.
    overlay_loader_rescan();
    ++s_ac.rescans;
    if (success) {
        s_ac.consecutive_fails = 0;
        s_ac.retry_not_before_ms = 0;
    } else {
        fail_and_back_off();
    }
}

const char* state_name(int state) {
    switch (state) {
        case AUTOCOMPILE_STATE_RUNNING:
            return "running";
        case AUTOCOMPILE_STATE_DONE:
            return "done";
        default:
            return "idle";
    }
}

// Quotation mark and backslash escaped, LF and tab as \n and \t, CR dropped,
// other control bytes and every byte from 0x80 as \u00XX; stops 8 bytes
// before the end of `dst`.
void json_escape(const char* src, size_t n, char* dst, size_t cap) {
    size_t o = 0;
    // The longest escape takes 6 bytes and the terminator 1, so a margin of 8 means that no escape
    // is cut in half. Input that does not fit is dropped at the end.
    for (size_t i = 0; i < n && o + 8 < cap; ++i) {
        // Unsigned, so that bytes from 0x80 compare correctly and print as two hex digits without
        // sign extension.
        unsigned char c = static_cast<unsigned char>(src[i]);
        if (c == '"' || c == '\\') {
            dst[o++] = '\\';
            dst[o++] = static_cast<char>(c);
        } else if (c == '\n') {
            dst[o++] = '\\';
            dst[o++] = 'n';
        } else if (c == '\t') {
            dst[o++] = '\\';
            dst[o++] = 't';
        } else if (c == '\r') {
        } else if (c < 0x20 || c >= 0x80) {
            o += static_cast<size_t>(snprintf(dst + o, cap - o, "\\u%04x", c));
        } else {
            dst[o++] = static_cast<char>(c);
        }
    }
    dst[o] = '\0';
}

// Escapes the last bytes of the output tail, or the whole tail when it is shorter. The caller
// holds the lock.
void escape_tail_locked(size_t last, char* dst, size_t cap) {
    size_t n = s_ac.out.size() < last ? s_ac.out.size() : last;
    json_escape(s_ac.out.data() + s_ac.out.size() - n, n, dst, cap);
}

}  // namespace

// ---- configuration ----

extern "C" void autocompile_configure(const char* command, const char* cwd) {
    const char* text = command ? command : "";
    std::string error;
    s_ac.argv.clear();
    // A failed split is not reported here; configure_common sees it through argv_usable.
    s_ac.argv_usable = autocompile_split_command(text, &s_ac.argv, &error);
    configure_common(text, strlen(text), cwd);
}

extern "C" void autocompile_configure_argv(const char* const* argv, uint32_t argc, const char* cwd) {
    std::vector<std::string> args;
    // A null element becomes an empty argument, which keeps the positions of those after it.
    for (uint32_t i = 0; i < argc; ++i) args.emplace_back(argv[i] ? argv[i] : "");
    // The joined text serves for the length limit and for telling whether a command is configured;
    // the child is started from the argument list itself. No arguments give an empty text, which
    // means not configured.
    std::string display = join_argv(args);
    s_ac.argv = args;
    s_ac.argv_usable = true;
    configure_common(display.c_str(), display.size(), cwd);
}

// Splits at blanks and line ends outside quotation marks, without any shell expansion. The line cc
// "a b" "" gives three arguments: cc, a b, and an empty one.
bool autocompile_split_command(const std::string& command, std::vector<std::string>* argv,
                               std::string* error) {
    argv->clear();
    std::string current;
    // Tells an empty quoted argument from no argument at all, which an empty current cannot do.
    bool in_arg = false;
    bool quoted = false;
    for (size_t i = 0; i < command.size(); ++i) {
        char c = command[i];
        // A backslash escapes only a quotation mark or another backslash, inside quotes and
        // outside. Before any other character it stands for itself, so a\b stays as written.
        if (c == '\\' && i + 1 < command.size() && (command[i + 1] == '"' || command[i + 1] == '\\')) {
            current += command[++i];
            in_arg = true;
        } else if (c == '"') {
            // A quotation mark only switches the mode, so quoted and plain pieces join: a" "b is
            // one argument.
            quoted = !quoted;
            in_arg = true;
        } else if (!quoted && (c == ' ' || c == '\t' || c == '\r' || c == '\n')) {
            if (in_arg) argv->push_back(current);
            current.clear();
            in_arg = false;
        } else {
            current += c;
            in_arg = true;
        }
    }
    if (quoted) {
        if (error) *error = "unterminated quotation mark";
        // A partly split command must not be run, so nothing is returned.
        argv->clear();
        return false;
    }
    if (in_arg) argv->push_back(current);
    return true;
}

// The paths are read when a child starts, so a change reaches the next run and not a running one.
// An empty path leaves its variable as inherited.
extern "C" void autocompile_set_cache_paths(const char* cache_dir, const char* captures) {
    s_ac.cache_dir = cache_dir ? cache_dir : "";
    s_ac.captures = captures ? captures : "";
}

// Answers 0 only when the header clearly names another hash. A missing or unreadable header, one
// without the name, or an unknown own hash all answer 1. A mismatch is recorded as the degraded
// reason but does not block requests.
extern "C" int autocompile_check_toolchain_hash(const char* include_dir, uint32_t codegen_hash) {
    if (!include_dir || !*include_dir || codegen_hash == 0) return 1;
    std::string file = std::string(include_dir) + "/overlay_codegen_hash.h";
    uint64_t size = 0;
    const int fd = plat_open_regular_file(file, &size, nullptr);
    if (fd < 0) return 1;
    char text[1024];
    // Reads at most 1023 bytes, leaving room for the terminator that strstr needs; a definition
    // further down is not found.
    const size_t n = static_cast<size_t>(size < sizeof text - 1 ? size : sizeof text - 1);
    const bool read = plat_read_exact(fd, 0, text, n);
    close(fd);
    if (!read) return 1;
    text[n] = '\0';
    static const char kName[] = "PSX_OVERLAY_CODEGEN_HASH";
    const char* at = strstr(text, kName);
    if (!at) return 1;
    const char* p = skip_blanks(at + sizeof kName - 1);
    if (!is_digit(*p)) return 1;
    // Base 0 accepts both hexadecimal with 0x and decimal.
    unsigned long found = strtoul(p, nullptr, 0);
    if (found == codegen_hash) return 1;
    set_degraded(
        "stale overlay toolchain: %s names codegen hash 0x%08lx but this runtime was built with 0x%08x, so "
        "compiled "
        "shards would land in a cache directory the runtime never reads and every overlay would stay "
        "interpreted. "
        "Restage overlay_toolchain/ from the framework this runtime was built against (quelvaron_cli.py "
        "rebuild, or "
        "tools/release_stage.py).",
        file.c_str(), found, codegen_hash);
    return 0;
}

extern "C" int autocompile_toolchain_available(void) {
    int cached = s_cached.load();
    // The search touches the file system, so its answer, a negative one too, is kept; later
    // changes to PATH are not noticed.
    if (cached >= 0) return cached;
    int found = 0;
    const char* path = getenv("PATH");
    for (const char* p = path; p && *p && !found;) {
        const char* end = strchr(p, ':');
        size_t len = end ? static_cast<size_t>(end - p) : strlen(p);
        if (len >= kPathListEntryMax && !end) break;
        // Empty and overlong entries are skipped, and the search goes on with the next one.
        if (len > 0 && len < kPathListEntryMax) {
            for (const char* name : {"gcc", "cc", "clang"}) {
                if (!is_executable_file(std::string(p, len) + "/" + name)) continue;
                found = 1;
                break;
            }
        }
        if (!end) break;
        p = end + 1;
    }
    s_cached.store(found);
    return found;
}

extern "C" int autocompile_configured(void) {
    return s_ac.cmd.empty() ? 0 : 1;
}

extern "C" int autocompile_busy(void) {
    // Done still counts as busy, since the threads are not joined and the result is not yet added
    // up.
    return s_ac.state.load() != AUTOCOMPILE_STATE_IDLE ? 1 : 0;
}

extern "C" const char* autocompile_degraded_reason(void) {
    // The pointer stays good because the first reason is never replaced; only the reset for tests
    // clears it.
    return s_ac.degraded.empty() ? nullptr : s_ac.degraded.c_str();
}

// ---- runs ----

extern "C" int autocompile_request(void) {
    if (s_ac.cmd.empty() || !s_ac.out_lock_init.load(std::memory_order_acquire)) return 0;
    if (s_ac.state.load() != AUTOCOMPILE_STATE_IDLE) return 0;
    if (s_ac.retry_not_before_ms != 0 && now_ms() < s_ac.retry_not_before_ms) return 0;
    {
        std::lock_guard<std::mutex> lock(s_out_lock);
        // The old run's shards must be gone before its counters are reset for the new one.
        if (!publish_discard_all_locked()) return 0;
        reset_run_locked();
    }
    if (!start_child()) {
        // A child that cannot be started counts as a failed run, so that frequent requests do not
        // try to spawn it each time.
        fail_and_back_off();
        return 0;
    }
    return 1;
}

// Has to be called regularly while a run is active: the prepare thread does not go on to the next
// shard until this has committed the last one.
extern "C" void autocompile_poll_main(void) {
    if (!s_ac.out_lock_init.load(std::memory_order_acquire)) return;
    commit_one_ready();
    if (s_ac.state.load() != AUTOCOMPILE_STATE_DONE) return;
    {
        std::lock_guard<std::mutex> lock(s_out_lock);
        // The prepare thread reports done right after handing over its last shard, so the queues
        // are checked as well before the run is closed.
        if (s_ac.raw_head || s_ac.ready_head || s_ac.preparing || s_ac.commit_active) return;
    }
    wrap_up_run();
}

extern "C" void autocompile_shutdown(void) {
    // Remembered before the stop, because the counting at the end depends on whether a run was
    // active when shutdown was asked for.
    int state = s_ac.state.load();
    if (!s_ac.out_lock_init.load(std::memory_order_acquire)) return;
    {
        std::lock_guard<std::mutex> lock(s_out_lock);
        s_ac.publish_stop = true;
        s_publish_cv.notify_all();
        // Sent under the lock, because the watch thread forgets the pid under the same lock before
        // it reaps the child. Ending the group also closes the output, which lets that thread's
        // read return.
        if (s_ac.proc_pid > 0) kill(-s_ac.proc_pid, SIGKILL);
    }
    // The lock is released by now; both threads take it on their way out.
    join_run_threads();
    {
        std::lock_guard<std::mutex> lock(s_out_lock);
        // Both threads are gone, so what remains on the lists can be freed here, including
        // prepared shards that were never committed.
        publish_discard_all_locked();
    }
    s_ac.state.exchange(AUTOCOMPILE_STATE_IDLE);
    if (state == AUTOCOMPILE_STATE_RUNNING) ++s_ac.runs_stopped_at_quit;
    // The child had printed its result, but no poll wrapped the run up, so its units are added
    // here. Clearing the flag keeps a second shutdown from adding them again.
    if (s_ac.result_seen && state != AUTOCOMPILE_STATE_IDLE) {
        add_result_to_totals();
        s_ac.result_seen = 0;
    }
}

// ---- diagnostics ----

extern "C" int autocompile_status_json(char* buffer, int size) {
    char reason[720];
    json_escape(s_ac.degraded.data(), s_ac.degraded.size(), reason, sizeof reason);
    uint64_t now = now_ms();
    uint64_t retry = s_ac.retry_not_before_ms > now ? s_ac.retry_not_before_ms - now : 0;
    uint32_t ready = 0, highwater = 0, preparing = 0, count = 0, fail = 0, retries = 0, giveup = 0;
    uint64_t total_us = 0, max_us = 0, last_us = 0;
    RunResult result;  // no run can exist before the lock is set up
    int result_seen = 0;
    char tail[2048] = "";
    if (s_ac.out_lock_init.load(std::memory_order_acquire)) {
        std::lock_guard<std::mutex> lock(s_out_lock);
        result = s_ac.result;
        result_seen = s_ac.result_seen;
        ready = s_ac.ready_count;
        highwater = s_ac.ready_highwater;
        preparing = s_ac.preparing;
        count = s_ac.prepare_count;
        fail = s_ac.prepare_fail;
        retries = s_ac.prepare_retry;
        giveup = s_ac.prepare_giveup;
        total_us = s_ac.prepare_total_us;
        max_us = s_ac.prepare_max_us;
        last_us = s_ac.prepare_last_us;
        // The tail is limited twice, to 900 bytes of output and to the buffer; if many bytes need
        // long escapes, the end of the text is dropped.
        escape_tail_locked(900, tail, sizeof tail);
    }
    return snprintf(
        buffer, buffer ? static_cast<size_t>(size > 0 ? size : 0) : 0,
        "{\"degraded\":%d,\"degraded_reason\":\"%s\",\"configured\":%d,\"state\":\"%s\",\"runs\":%u,"
        "\"fails\":%u,"
        "\"rescans\":%u,\"last_exit\":%d,\"consecutive_fails\":%u,\"retry_ms\":%llu,\"shard_ok\":%u,"
        "\"shard_fail\":%u,\"shard_skipped\":%u,\"shard_fail_total\":%u,\"shard_result_seen\":%d,"
        "\"publish_ready\":%u,\"publish_ready_highwater\":%u,\"publish_preparing\":%u,"
        "\"publish_prepare_count\":%u,\"publish_prepare_fail\":%u,\"publish_prepare_retry\":%u,"
        "\"publish_prepare_giveup\":%u,\"publish_prepare_total_us\":%llu,\"publish_prepare_max_us\":%llu,"
        "\"publish_prepare_last_us\":%llu,\"output_tail\":\"%s\"}",
        s_ac.degraded.empty() ? 0 : 1, reason, autocompile_configured(), state_name(s_ac.state.load()),
        s_ac.runs, s_ac.fails, s_ac.rescans, s_ac.exit_code.load(), s_ac.consecutive_fails,
        static_cast<unsigned long long>(retry), result.ok, result.failed, result.skipped,
        s_ac.shard_fail_total, result_seen, ready, highwater, preparing, count, fail, retries, giveup,
        static_cast<unsigned long long>(total_us), static_cast<unsigned long long>(max_us),
        static_cast<unsigned long long>(last_us), tail);
}

namespace {

// Appends formatted text; false once it no longer fits.
bool append_fmt(std::string* out, const char* format, ...) __attribute__((format(printf, 2, 3)));
bool append_fmt(std::string* out, const char* format, ...) {
    char piece[4096];
    va_list args;
    va_start(args, format);
    int n = vsnprintf(piece, sizeof piece, format, args);
    va_end(args);
    // A piece that does not fit is left out whole, so half a field never gets into the text.
    if (n < 0 || static_cast<size_t>(n) >= sizeof piece) return false;
    out->append(piece, static_cast<size_t>(n));
    return true;
}

std::string report_text(bool consistent) {
    int state = s_ac.state.load();
    // The totals are updated only when a run is wrapped up, so the result of a run that has
    // reported but is not closed is added here: 40 units in the totals and 5 in the current result
    // give 45.
    bool live = state != AUTOCOMPILE_STATE_IDLE && s_ac.result_seen;
    uint32_t compiled = s_ac.units_ok_total + (live ? s_ac.result.ok : 0);
    uint32_t failed = s_ac.shard_fail_total + (live ? s_ac.result.failed : 0);
    uint32_t skipped = s_ac.units_skipped_total + (live ? s_ac.result.skipped : 0);
    std::string out;
    append_fmt(
        &out,
        "{\"configured\":%d,\"consistent\":%d,\"state\":\"%s\",\"runs\":%u,\"runs_failed\":%u,"
        "\"runs_with_result\":%u,\"units_attempted\":%u,\"units_compiled\":%u,\"units_failed\":%u,"
        "\"units_skipped\":%u,\"fail_lines\":%u,\"runs_stopped_at_quit\":%u,\"failure_classes_max\":%d,"
        "\"failure_text_max\":%d,\"fail_lines_in_unnamed_classes\":%u,\"failure_classes\":[",
        autocompile_configured(), consistent ? 1 : 0, state_name(state), s_ac.runs, s_ac.fails,
        s_ac.runs_with_result + (live ? 1u : 0u), compiled + failed, compiled, failed, skipped,
        s_ac.fail_lines, s_ac.runs_stopped_at_quit, kFailClassMax, static_cast<int>(kClassTextMax),
        s_ac.fail_lines_unclassed);
    for (int i = 0; i < s_ac.fail_class_count; ++i) {
        const FailClass& fc = s_ac.fail_class[i];
        char name[128], first[1024], error[1024];
        json_escape(fc.name, strlen(fc.name), name, sizeof name);
        json_escape(fc.first, strlen(fc.first), first, sizeof first);
        json_escape(fc.first_error, strlen(fc.first_error), error, sizeof error);
        // Written in three pieces, each of which fits the buffer of append_fmt even when the
        // escaped texts are at their longest.
        append_fmt(&out, "%s{\"class\":\"%s\",\"count\":%u,", i ? "," : "", name, fc.count);
        append_fmt(&out, "\"first\":\"%s\",", first);
        append_fmt(&out, "\"first_error\":\"%s\"}", error);
    }
    // Without the lock the watch thread may be growing the tail right now.
    char tail[2000 * 6 + 16] = "";
    // The buffer allows six bytes for each of the 2000, so this tail is complete even if every
    // byte needs the longest escape.
    if (consistent) escape_tail_locked(2000, tail, sizeof tail);
    out += "],\"output_tail_max\":2000,\"output_tail\":\"";
    out += tail;
    out += "\"}";
    return out;
}

}  // namespace

extern "C" int autocompile_report_json(char* buffer, int size) {
    if (!buffer || size < 3) return 0;
    std::string text;
    if (!s_ac.out_lock_init.load(std::memory_order_acquire)) {
        text = report_text(true);
    } else if (s_out_lock.try_lock()) {
        text = report_text(true);
        s_out_lock.unlock();
    } else {
        text = report_text(false);
    }
    // Cut JSON could not be parsed, so an empty object is returned instead; the size test at the
    // top guarantees room for it.
    if (text.size() >= static_cast<size_t>(size)) {
        memcpy(buffer, "{}", 3);
        return 2;
    }
    memcpy(buffer, text.c_str(), text.size() + 1);
    return static_cast<int>(text.size());
}

// ---- tests ----

extern "C" void autocompile_set_clock_for_tests(uint64_t (*now)(void)) {
    // A null function brings back the platform's clock. The replacement affects the waiting time
    // after failures, not the measured prepare times.
    s_clock = now;
}

extern "C" void autocompile_reset_for_tests(void) {
    // Ends a running child and frees its queued shards before the configuration it used is
    // cleared.
    if (s_ac.out_lock_init.load()) autocompile_shutdown();
    join_run_threads();
    s_ac.cmd.clear();
    s_ac.argv.clear();
    s_ac.argv_usable = false;
    s_ac.cwd.clear();
    s_ac.cache_dir.clear();
    s_ac.captures.clear();
    s_ac.degraded.clear();
    s_ac.out_lock_init.store(false);
    // Taken only now, since shutdown and the joins above need it to be free.
    std::lock_guard<std::mutex> lock(s_out_lock);
    reset_run_locked();
    s_ac.state.store(AUTOCOMPILE_STATE_IDLE);
    s_ac.proc_pid = s_ac.job_pgid = -1;
    s_ac.runs = s_ac.fails = s_ac.rescans = s_ac.consecutive_fails = 0;
    s_ac.retry_not_before_ms = 0;
    s_ac.reported_broken = false;
    s_ac.runs_with_result = s_ac.units_ok_total = s_ac.units_skipped_total = s_ac.shard_fail_total = 0;
    s_ac.runs_stopped_at_quit = s_ac.fail_lines = s_ac.fail_lines_unclassed = 0;
    s_ac.unclassed_reported = false;
    s_ac.fail_class_count = 0;
    s_ac.after_compile_error = false;
    s_ac.pending_error.clear();
    // Makes the next query search PATH again, so a test can change it.
    s_cached.store(-1);
}
