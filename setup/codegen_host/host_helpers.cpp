/*
 * Gives the setup host its path and file helpers and its ways to run a child process. Paths are
 * mostly handled as text with both slashes as separators, and links are not resolved when two
 * paths are compared. The functions that fill a caller's buffer go through host_copy_fit, so a
 * text that does not fit leaves an empty string instead of a cut path. host_run passes on a
 * child's output line by line until it ends, and run_cmdline_wait builds on it;
 * capture_cmd_first_line wants one line only and works against a deadline.
 */
#include "setup/codegen_host/host_helpers.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <filesystem>

#include "platform/plat_file.h"
#include "platform/plat_process.h"
#include "platform/plat_text.h"
#include "platform/plat_time.h"
#include "setup/codegen_host/child_env.h"
#include "setup/codegen_host/host_state.h"

namespace fs = std::filesystem;

namespace {

bool is_blank(char c) {
    return c == '\t' || c == '\n' || c == '\r' || c == ' ';
}

// Works from the current folder and by text: in /home, "a/./b/../c/" becomes "/home/a/c". A link
// keeps its own name. An error gives "" instead of an exception.
std::string absolute_text(const std::string& path) {
    std::error_code ec;
    fs::path abs = fs::absolute(fs::path(path), ec);
    if (ec) return "";
    std::string text = abs.lexically_normal().string();
    while (text.size() > 1 && text.back() == '/') text.pop_back();
    return text;
}

// The first line of a file, without trailing blanks; false when it is longer
// than `limit` characters.
bool first_line(const char* path, size_t limit, std::string* line) {
    std::FILE* f = plat_fopen_regular(path);
    if (!f) return false;
    line->clear();
    int c;
    bool fits = true;
    while ((c = std::fgetc(f)) != EOF && c != '\n') {
        // Tested before the character is added, so a line of exactly `limit` characters fits.
        // Trailing blanks count too, since they are trimmed only afterwards.
        if (line->size() >= limit) {
            fits = false;
            break;
        }
        line->push_back(static_cast<char>(c));
    }
    std::fclose(f);
    while (!line->empty() && is_blank(line->back())) line->pop_back();
    return fits;
}

}  // namespace

bool host_is_separator(char c) {
    return c == '/' || c == '\\';
}

// The terminator needs its place: five characters fit a size of 6, not 5. With size 0 nothing is
// written at all.
int host_copy_fit(char* out, size_t size, const std::string& text) {
    if (size == 0) return 0;
    if (text.size() + 1 > size) {
        out[0] = '\0';
        return 0;
    }
    std::memcpy(out, text.c_str(), text.size() + 1);
    return 1;
}

bool host_is_file(const std::string& path) {
    struct stat st {};
    return !path.empty() && stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode);
}

bool host_is_dir(const std::string& path) {
    struct stat st {};
    return !path.empty() && stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

// lstat looks at the entry itself, so a link whose target is gone exists here, while host_is_file
// and host_is_dir follow it and say no.
bool host_exists(const std::string& path) {
    struct stat st {};
    return !path.empty() && lstat(path.c_str(), &st) == 0;
}

bool host_is_link(const std::string& path) {
    struct stat st {};
    return !path.empty() && lstat(path.c_str(), &st) == 0 && S_ISLNK(st.st_mode);
}

// An empty left side gives `right` alone, not a path from the root.
std::string host_join(const std::string& left, const std::string& right) {
    if (left.empty() || host_is_separator(left.back())) return left + right;
    return left + "/" + right;
}

// Drops trailing separators, then the last name, then the separators before it: "/a/b/" gives
// "/a", and a bare "b" gives ".".
std::string host_parent(const std::string& path) {
    size_t end = path.size();
    while (end > 0 && host_is_separator(path[end - 1])) --end;
    while (end > 0 && !host_is_separator(path[end - 1])) --end;
    while (end > 0 && host_is_separator(path[end - 1])) --end;
    return end == 0 ? "." : path.substr(0, end);
}

std::string host_last_name(const std::string& path) {
    size_t end = path.size();
    while (end > 0 && host_is_separator(path[end - 1])) --end;
    size_t start = end;
    while (start > 0 && !host_is_separator(path[start - 1])) --start;
    return path.substr(start, end - start);
}

int join_path(char* out, size_t capacity, const char* left, const char* right) {
    return host_copy_fit(out, capacity, host_join(left ? left : "", right ? right : ""));
}

int dirname_copy(char* out, size_t capacity, const char* path) {
    return host_copy_fit(out, capacity, host_parent(path ? path : ""));
}

int mkdir_p(const char* path) {
    if (!path || std::strlen(path) >= 1400) return 0;
    const std::string p(path);
    size_t i = 0;
    // Skips a drive and the leading separators, so "C:/a/b" makes "C:/a" first and "/a" never
    // leads to an empty name.
    if (p.size() >= 2 && p[1] == ':') i = 2;
    while (i < p.size() && host_is_separator(p[i])) ++i;
    for (; i < p.size(); ++i) {
        // The result is ignored because mkdir also fails for a folder that is already there; the
        // check at the end decides.
        if (host_is_separator(p[i])) mkdir(p.substr(0, i).c_str(), 0755);
    }
    mkdir(p.c_str(), 0755);
    // Only a folder counts: a file of that name is no success.
    return host_is_dir(p) ? 1 : 0;
}

int path_is_under_dir(const char* path, const char* dir) {
    if (!path || !dir || !path[0] || !dir[0]) return 0;
    const std::string p = absolute_text(path), d = absolute_text(dir);
    if (p.empty() || d.empty() || p.size() >= 1400 || d.size() >= 1400) return 0;
    // The root is the one folder that keeps its slash, so the test for a following '/' below would
    // not work for it.
    if (d == "/") return p[0] == '/';
    if (p.compare(0, d.size(), d) != 0) return 0;
    // The match must end at a separator: "/a/bc" is not under "/a/b". A folder counts as under
    // itself.
    return p.size() == d.size() || p[d.size()] == '/';
}

// Compares normalized text, not the files' identity, so a link and its target are different here.
int host_paths_same_file(const char* a, const char* b) {
    if (!a || !b || !a[0] || !b[0]) return 0;
    const std::string x = absolute_text(a), y = absolute_text(b);
    if (x.empty() || x.size() >= 1100 || y.size() >= 1100) return 0;
    return x == y;
}

// `entry` is given with its length and needs no terminator, so it can be a piece of a longer list.
// Trailing separators are ignored, except that a lone "/" stays; letter case counts.
int path_entry_is(const char* entry, size_t length, const char* dir) {
    auto trimmed = [](const char* s, size_t n) {
        while (n > 1 && host_is_separator(s[n - 1])) --n;
        return n;
    };
    const size_t a = trimmed(entry, length), b = trimmed(dir, std::strlen(dir));
    if (a != b) return 0;
    for (size_t i = 0; i < a; ++i) {
        const bool both_sep = host_is_separator(entry[i]) && host_is_separator(dir[i]);
        if (!both_sep && entry[i] != dir[i]) return 0;
    }
    return 1;
}

// Returns 0 with an empty buf for a missing file, a blank first line or one that does not fit; a
// line is never handed over in part.
int read_line_file(const char* path, char* buf, size_t size) {
    if (!buf || size == 0) return 0;
    buf[0] = '\0';
    std::string line;
    if (!path || !first_line(path, size - 1, &line) || line.empty()) return 0;
    return host_copy_fit(buf, size, line);
}

int read_first_line(const char* path, char out[256]) {
    return read_line_file(path, out, 256);
}

void write_line_file(const char* path, const char* text) {
    if (!path || !path[0]) return;
    // Empty text removes the file, which read_line_file then reports like any file without a line.
    if (!text || !text[0]) {
        unlink(path);
        return;
    }
    const std::string body = std::string(text) + "\n";
    std::string why;
    if (!plat_atomic_replace(path, body.data(), body.size(), 0644, &why))
        std::fprintf(stderr, "quelvaron-codegen: cannot write %s: %s\n", path, why.c_str());
}

int absolutize_existing_file(char out[1100], const char* path) {
    out[0] = '\0';
    if (!path || !path[0]) return 0;
    std::vector<std::string> candidates{path};
    // A relative path is tried from the current folder, then the project root, then this
    // executable's folder; the first existing file wins. An absolute path is tried only as it is.
    if (!plat_path_is_absolute(path)) {
        if (g_project_root[0]) candidates.push_back(host_join(g_project_root, path));
        if (g_exe_path[0]) candidates.push_back(host_join(host_parent(g_exe_path), path));
    }
    for (const std::string& c : candidates) {
        if (c.size() >= 1100 || !host_is_file(c)) continue;
        // If the absolute form outgrows the buffer, the candidate is stored as it was found; its
        // length was checked above.
        if (host_copy_fit(out, 1100, absolute_text(c)) || host_copy_fit(out, 1100, c)) return 1;
    }
    return 0;
}

// Returns the child's exit code, or -1 when it could not be started or waited for. Without `env`
// the child gets host_child_environment().
int32_t host_run(const std::vector<std::string>& argv, plat_spawn_options options,
                 const std::function<void(const std::string&)>& on_line,
                 const std::vector<std::string>* env, const std::string& cwd) {
    const std::vector<std::string> ours = env ? std::vector<std::string>() : host_child_environment();
    // The job ends with this process: a generator left running after the
    // setup host is gone would write into a project nobody watches.
    options.new_process_group = true;
    options.end_with_this_process = true;
    plat_process proc;
    std::string err, line;
    if (!plat_spawn(argv, env ? env : &ours, cwd, options, &proc, &err)) return -1;
    // Output is read to its end before the wait, even without on_line: a child facing a full pipe
    // would otherwise block and never exit.
    while (plat_process_read_line(&proc, &line, -1) == PLAT_READ_LINE) {
        if (on_line) on_line(line);
    }
    int32_t code = -1;
    if (!plat_process_wait(&proc, &code, &err)) code = -1;
    plat_process_close(&proc);
    return code;
}

// Returns 1 when the command ran to an exit code, even a failing one: a child ending with 2 gives
// 1 and *exit_code 2. On 0, exit_code is left untouched.
int run_cmdline_wait(const std::vector<std::string>& argv, int32_t* exit_code) {
    const int32_t code = host_run(argv, {}, [](const std::string& line) {
        std::fwrite(line.data(), 1, line.size(), stdout);
        std::fputc('\n', stdout);
    });
    std::fflush(stdout);
    if (code < 0) return 0;
    if (exit_code) *exit_code = code;
    return 1;
}

int capture_cmd_first_line(const std::vector<std::string>& argv, char out[1100]) {
    out[0] = '\0';
    const std::vector<std::string> env = host_child_environment();
    plat_spawn_options opt;
    opt.new_process_group = true;
    plat_process proc;
    std::string err;
    if (!plat_spawn(argv, &env, "", opt, &proc, &err)) return 0;
    // One deadline serves both the read and the wait, so time spent on the line is missing from
    // the wait.
    const uint64_t deadline = plat_ticks_ms() + kCaptureWaitMs;
    auto left_ms = [deadline] {
        const uint64_t now = plat_ticks_ms();
        // Both values are unsigned, so a late `now` must be caught before the subtraction wraps.
        return now >= deadline ? 0 : static_cast<int32_t>(deadline - now);
    };
    std::string line;
    const bool got = plat_process_read_line(&proc, &line, left_ms()) == PLAT_READ_LINE;
    // Closing our end first: a child with more to say ends on a broken pipe
    // instead of waiting for a reader that is gone.
    close(proc.out_fd);
    // Marks the descriptor as closed, since its number may soon belong to another file.
    proc.out_fd = -1;
    int32_t code = 0;
    // One that keeps running (or never answers) takes its children with it.
    if (!plat_process_wait_for(&proc, left_ms(), &code, &err)) plat_process_kill(&proc);
    plat_process_close(&proc);
    // Tested only after the cleanup, so a silent child is ended as well. The exit code plays no
    // part in the result.
    if (!got) return 0;
    std::string text;
    for (char c : line)
        if (c != '\r') text.push_back(c);
    return !text.empty() && host_copy_fit(out, 1100, text);
}

// Shortens the text in place when a byte limit has split its last UTF-8 character: "Caf" followed
// by only the first byte of "é" becomes "Caf".
extern "C" void psx_text_drop_cut_character(char* text) {
    if (text) text[plat_utf8_uncut_length(text, std::strlen(text))] = '\0';
}
