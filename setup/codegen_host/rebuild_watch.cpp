/*
 * Runs a rebuild script as a child process, turns the log it writes into the state a job window
 * shows, and sums up the outcome on standard error. One Run record on the runner's stack holds the
 * process, the read position in the log and the parsed state, and the window's callback gets a
 * pointer to it. Each poll reads the new log bytes, sorts their complete lines into status,
 * progress, tail and failure reason, tests whether the child has ended, and fills the view. The
 * read position is taken before the script starts, and the log is read once more after it ends.
 */
#include "setup/codegen_host/rebuild_watch.h"

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <map>
#include <regex>
#include <sstream>
#include <thread>

#include <unistd.h>

#include "launcher/shell/launcher_job_window.h"
#include "platform/plat_file.h"
#include "platform/plat_process.h"
#include "setup/codegen_host/host_helpers.h"

namespace {

// With the line limit below, the kept tail is at most 14 lines of 400 bytes, which makes 5,614
// bytes once fill_view adds a newline to each.
constexpr size_t kTailLines = 14;
constexpr size_t kLineChars = 400;
constexpr int32_t kHeadlessPollMs = 200;
// The helper script is a few dozen lines the rebuild wrote.
constexpr uint64_t kScriptMaxBytes = 1u << 20;

// The script's own lines that say why it stopped (see the helper's text).
constexpr const char* kScriptFailures[] = {
    "Toolchain missing.",
    "Build failed.",
    "The diagnostic build failed",
    "Build finished but the generated game code is missing",
    "Build finished but the game executable is missing",
};

// The generator's "rebuild" names why it failed in one line.
constexpr char kGeneratorSays[] = "rebuild: ";
constexpr char kKeptPrefix[] = "the build failed, the previous executable is kept: ";

bool starts_with(const std::string& s, const char* prefix) {
    return s.compare(0, std::strlen(prefix), prefix) == 0;
}

// Expects one line without its newline. A line that is blank after trimming, or that has one of
// the skipped prefixes, changes nothing, not even the status.
void take_line(RebuildWatch* w, std::string line) {
    while (!line.empty() && (line.back() == '\r' || line.back() == ' ' || line.back() == '\t')) line.pop_back();
    if (line.size() > kLineChars) line.resize(kLineChars);
    // This process's own start-up lines share the log.
    if (line.empty() || starts_with(line, "[launcher] ") || starts_with(line, "[dbg] ")) return;
    static const std::regex kStep(R"(^\[(\d+)/(\d+)\] )");
    std::smatch m;
    if (std::regex_search(line, m, kStep)) {
        const double done = std::strtod(m[1].str().c_str(), nullptr);
        const double all = std::strtod(m[2].str().c_str(), nullptr);
        // A total of 0 leaves the fraction as it was instead of dividing by it; "[3/12] " gives
        // 0.25.
        if (all > 0) w->fraction = static_cast<float>(done / all);
    }
    w->status = line;
    w->tail.push_back(line);
    if (w->tail.size() > kTailLines) w->tail.erase(w->tail.begin());
    // The generator's own one-line reason beats the script's sentences,
    // which beat the first error line of the compiler or cmake.
    static const std::regex kError(R"(\berror\b|undefined reference|CMake Error)", std::regex::icase);
    if (starts_with(line, kGeneratorSays)) {
        w->failure_line = line.substr(std::strlen(kGeneratorSays));
        // The window says itself that the previous product stays.
        if (starts_with(w->failure_line, kKeptPrefix)) w->failure_line.erase(0, std::strlen(kKeptPrefix));
        // From here on the flag shuts out both weaker sources; only another generator line can
        // still replace the reason.
        w->generator_reason = true;
        return;
    }
    if (!w->generator_reason) {
        for (const char* text : kScriptFailures) {
            if (line.find(text) == 0) {
                // Overwrites what stood before, so a compiler error found earlier gives way to the
                // script's sentence.
                w->failure_line = line;
                return;
            }
        }
        // Fills the reason only while it is empty: the first of several compiler errors stays, and
        // a script sentence already found is not replaced.
        if (w->failure_line.empty() && std::regex_search(line, kError)) w->failure_line = line;
    }
}

// KEY='value' lines of the helper script (values quoted as the helper
// writes them), and its title from the "# <game> - <what>" line.
std::map<std::string, std::string> script_variables(const std::string& script, std::string* title) {
    std::map<std::string, std::string> vars;
    std::string text;
    plat_read_regular_file(script, kScriptMaxBytes, &text, nullptr);
    std::istringstream in(text);
    std::string line;
    while (std::getline(in, line)) {
        if (title->empty() && starts_with(line, "# ")) *title = line.substr(2);
        const size_t eq = line.find("='");
        // A space before the "='" means the line is a command or a comment, not a plain
        // assignment. Spaces inside the value come after it and are accepted.
        if (eq == std::string::npos || line.back() != '\'' || line.find(' ') < eq) continue;
        // Drops the name, the "='" and the closing quote: KEY='a b' has 9 characters with eq at 3,
        // so 3 characters are taken from position 5, "a b".
        std::string value = line.substr(eq + 2, line.size() - eq - 3);
        // Undoes the shell's way of writing a quote inside single quotes: it'\''s becomes it's.
        for (size_t at; (at = value.find("'\\''")) != std::string::npos;) value.replace(at, 4, "'");
        vars[line.substr(0, eq)] = value;
    }
    return vars;
}

struct Run {
    std::string script, log;
    std::map<std::string, std::string> vars;
    plat_process proc;
    // Bytes of the log already consumed; text before this position is not fed again unless the log
    // shrinks.
    uint64_t offset = 0;
    RebuildWatch watch;
    // The unfinished last line of the log, kept until its newline arrives.
    std::string pending;
    bool ended = false;
    int32_t code = -1;
};

void read_log(Run& r) {
    uint64_t size = 0;
    const int fd = plat_open_regular_file(r.log, &size, nullptr);
    if (fd < 0) return;
    if (size < r.offset) r.offset = 0;  // the log was started afresh
    std::string chunk(static_cast<size_t>(size - r.offset), '\0');
    const bool got = size > r.offset && plat_read_exact(fd, r.offset, &chunk[0], chunk.size());
    ::close(fd);
    if (!got) return;
    // Moves on only after the whole chunk was read, so a failed read is tried again from the same
    // place at the next poll.
    r.offset += chunk.size();
    rebuild_watch_feed(&r.watch, &r.pending, chunk);
}

// Tests for the child's exit with a wait of 0, so the window's callback is not held up. Once the
// end is recorded, the process is not waited for again.
void check_end(Run& r) {
    if (r.ended) return;
    int32_t code = -1;
    std::string why;
    if (!plat_process_wait_for(&r.proc, 0, &code, &why)) return;
    r.ended = true;
    r.code = code;
    // The script may have written its last lines between the previous read and its exit; without
    // this read the failure reason could be missed.
    read_log(r);
    if (!r.pending.empty()) {
        // A last line without a newline would stay in pending for good; the added newline
        // completes it.
        rebuild_watch_feed(&r.watch, &r.pending, "\n");
    }
}

void copy_cut(char* out, size_t size, const std::string& text) {
    std::snprintf(out, size, "%s", text.c_str());
    psx_text_drop_cut_character(out);
}

// The EXE assignment in the script names the product. The note is empty when there is none or no
// such file exists, so it does not promise a product that is gone.
std::string kept_note(const Run& r) {
    const auto exe = r.vars.find("EXE");
    if (exe == r.vars.end() || !host_is_file(exe->second)) return {};
    return "The product built before is kept: " + exe->second;
}

void fill_view(Run& r, DorvikLauncherJobView* v) {
    copy_cut(v->title, sizeof v->title, r.watch.title);
    copy_cut(v->status, sizeof v->status, r.watch.status);
    v->fraction = r.watch.fraction;
    // 0 while the script runs, 1 after exit code 0, 2 after another code; the failure and the note
    // are filled only for 2.
    v->state = !r.ended ? 0 : r.code == 0 ? 1 : 2;
    if (v->state == 2) {
        copy_cut(v->failure, sizeof v->failure, rebuild_watch_failure(r.watch, r.code));
        copy_cut(v->note, sizeof v->note, kept_note(r));
    }
    std::string tail;
    for (const std::string& line : r.watch.tail) tail += line + "\n";
    // The window shows the end of the log: cut from the front.
    if (tail.size() >= sizeof v->tail) tail = tail.substr(tail.size() - sizeof v->tail + 1);
    copy_cut(v->tail, sizeof v->tail, tail);
}

void poll(void* user, DorvikLauncherJobView* view) {
    Run& r = *static_cast<Run*>(user);
    read_log(r);
    check_end(r);
    fill_view(r, view);
}

void report(const Run& r) {
    if (r.code == 0) {
        std::fprintf(stderr, "quelvaron-codegen: rebuild helper finished\n");
        return;
    }
    std::fprintf(stderr, "quelvaron-codegen: %s\n", rebuild_watch_failure(r.watch, r.code).c_str());
    const std::string note = kept_note(r);
    if (!note.empty()) std::fprintf(stderr, "quelvaron-codegen: %s\n", note.c_str());
    std::fprintf(stderr, "quelvaron-codegen: the log's last lines (%s):\n", r.log.c_str());
    for (const std::string& line : r.watch.tail) std::fprintf(stderr, "  %s\n", line.c_str());
}

}  // namespace

void rebuild_watch_feed(RebuildWatch* watch, std::string* pending, const std::string& chunk) {
    pending->append(chunk);
    size_t start = 0;
    // Only text up to a newline is handed on. "[3/1" followed by "2] cc" and a newline arrives as
    // the single line "[3/12] cc", not as two broken ones.
    for (size_t nl; (nl = pending->find('\n', start)) != std::string::npos; start = nl + 1)
        take_line(watch, pending->substr(start, nl - start));
    pending->erase(0, start);
}

std::string rebuild_watch_failure(const RebuildWatch& watch, int32_t exit_code) {
    if (!watch.failure_line.empty()) return "The rebuild failed: " + watch.failure_line;
    return "The rebuild failed (exit " + std::to_string(exit_code) + ").";
}

std::string rebuild_watch_log_path(const std::string& script) {
    const size_t dot = script.rfind('.');
    const size_t slash = script.find_last_of('/');
    // A dot counts as the start of an extension only in the last path component: "/tmp.d/run"
    // gives "/tmp.d/run.log", not "/tmp.log".
    const std::string stem = dot != std::string::npos && (slash == std::string::npos || dot > slash)
                                 ? script.substr(0, dot)
                                 : script;
    return stem + ".log";
}

int32_t quelvaron_codegen_host_run_helper(const char* script) {
    Run r;
    r.script = script ? script : "";
    r.log = rebuild_watch_log_path(r.script);
    r.vars = script_variables(r.script, &r.watch.title);
    {
        uint64_t size = 0;
        const int fd = plat_open_regular_file(r.log, &size, nullptr);
        if (fd >= 0) {
            // Starts at the end of a log left by an earlier run, so its old errors are not taken
            // for this run's. If the script empties the log, read_log sees the smaller size and
            // begins again at 0.
            r.offset = size;
            ::close(fd);
        }
    }
    plat_spawn_options options;
    options.keep_output = true;
    options.stdin_null = true;
    std::string why;
    if (!plat_spawn({"/bin/sh", r.script}, nullptr, "", options, &r.proc, &why)) {
        std::fprintf(stderr, "quelvaron-codegen: cannot run the rebuild helper %s: %s\n", r.script.c_str(),
                     why.c_str());
        return 1;
    }
    DorvikLauncherJobView view{};
    // Without a window, or after one closed early, the script still runs to
    // its end.
    dorvik_launcher_run_job_window(r.watch.title.c_str(), poll, &r, &view);
    // Does nothing when the window already saw the end; otherwise it does the same reading and
    // exit test as the callback, without a view to fill.
    while (!r.ended) {
        std::this_thread::sleep_for(std::chrono::milliseconds(kHeadlessPollMs));
        read_log(r);
        check_end(r);
    }
    report(r);
    plat_process_close(&r.proc);
    return r.code;
}
