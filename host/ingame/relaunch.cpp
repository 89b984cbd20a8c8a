/*
 * Builds the argument list and environment for a new run of the same program and hands both to the
 * platform's exec call; separately, it turns argument lists into Windows command-line text. The
 * three relaunch entry points funnel into one, which copies arguments and environment, flushes
 * stdio and then execs. The quoting code writes through a counting writer, so the joiner can run
 * the same routine twice, first to measure and then to fill its buffer.
 */
#include "host/ingame/relaunch.h"

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "platform/plat_process.h"

extern char** environ;

namespace {

// Stores each byte while room for the terminator remains.
struct QuoteWriter {
    char* buf;
    size_t cap;
    // Counts characters that were not stored too, so a null or short buf still yields the full
    // length.
    size_t len = 0;
    void put(char c) {
        if (buf && len + 1 < cap) buf[len] = c;
        ++len;
    }
    void repeat(char c, size_t n) {
        for (size_t i = 0; i < n; ++i) put(c);
    }
};

bool needs_quotes(const char* s) {
    return *s == '\0' || std::strpbrk(s, " \t\n\v\"") != nullptr;
}

// Matches the whole name: HOME fits "HOME=/x" but not "HOMEDIR=/x", because '=' must follow
// directly.
bool cleared_name(const char* entry, const char* const* cleared) {
    for (; cleared && *cleared; ++cleared) {
        const size_t n = std::strlen(*cleared);
        if (std::strncmp(entry, *cleared, n) == 0 && entry[n] == '=') return true;
    }
    return false;
}

// A private copy of the environment: no setenv while other threads may read it.
std::vector<std::string> environment_copy(const char* const* cleared) {
    std::vector<std::string> env;
    for (char** e = environ; e && *e; ++e) {
        if (!cleared_name(*e, cleared)) env.emplace_back(*e);
    }
    // Entries with these names were skipped above, so no older value competes with the appended
    // empty one.
    for (; cleared && *cleared; ++cleared) env.emplace_back(std::string(*cleared) + "=");
    return env;
}

}  // namespace

extern "C" {

size_t psx_win_cmdline_quote(const char* arg, char* buf, size_t cap) {
    const char* s = arg ? arg : "";
    QuoteWriter w{buf, cap};
    if (!needs_quotes(s)) {
        for (const char* p = s; *p; ++p) w.put(*p);
    } else {
        w.put('"');
        for (const char* p = s;;) {
            size_t slashes = 0;
            while (*p == '\\') {
                ++slashes;
                ++p;
            }
            if (*p == '\0') {
                w.repeat('\\', slashes * 2);  // the closing quote must stay unescaped
                break;
            }
            if (*p == '"') {
                // Backslashes act as escapes only in front of a quote: one backslash and a quote
                // become three backslashes and the quote, while the backslash in a\b stays single.
                w.repeat('\\', slashes * 2 + 1);
            } else {
                w.repeat('\\', slashes);
            }
            w.put(*p++);
        }
        w.put('"');
    }
    if (buf && cap > 0) buf[w.len < cap ? w.len : cap - 1] = '\0';
    return w.len;
}

char* psx_win_cmdline_join(int argc, const char* const* argv) {
    // Starts at 1 for the terminator: the arguments a and b c need 1 + 1 + (5 + 1) = 8 bytes.
    size_t total = 1;
    for (int i = 0; i < argc; ++i) total += psx_win_cmdline_quote(argv[i], nullptr, 0) + (i > 0 ? 1 : 0);
    char* out = static_cast<char*>(std::malloc(total));
    if (!out) return nullptr;
    size_t at = 0;
    for (int i = 0; i < argc; ++i) {
        if (i > 0) out[at++] = ' ';
        at += psx_win_cmdline_quote(argv[i], out + at, total - at);
    }
    out[at] = '\0';
    return out;
}

void psx_relaunch_self_env(int argc, const char* const* argv, const char* const* extra, int extra_count,
                           const char* const* cleared) {
    if (!argv || argc < 1) {
        errno = EINVAL;
        return;
    }
    std::vector<const char*> args(argv, argv + argc);
    if (extra && extra_count > 0) args.insert(args.end(), extra, extra + extra_count);
    args.push_back(nullptr);
    const std::vector<std::string> env = environment_copy(cleared);
    std::vector<const char*> envp;
    envp.reserve(env.size() + 1);
    // The pointers borrow from env, which must stay alive and unchanged until the exec.
    for (const std::string& e : env) envp.push_back(e.c_str());
    envp.push_back(nullptr);
    // A replaced process image loses its unflushed stdio buffers, so pending output goes out
    // first.
    std::fflush(nullptr);
    plat_relaunch_exec(args.data(), envp.data());
}

void psx_relaunch_self_with(int argc, const char* const* argv, const char* const* extra, int extra_count) {
    psx_relaunch_self_env(argc, argv, extra, extra_count, nullptr);
}

void psx_relaunch_self(int argc, const char* const* argv) {
    psx_relaunch_self_with(argc, argv, nullptr, 0);
}

}  // extern "C"
