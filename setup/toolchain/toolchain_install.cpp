/*
 * Brings a usable toolchain into the shared cache and reports whether one is ready. An ensure
 * request first tries the pack already there, then repairs, and only then installs from a zip or a
 * download; the download checks a pinned digest and passes its file to the same zip install. That
 * install unpacks and tests the pack in a staging folder, moves it into place, activates it and
 * prunes older ones, keeping the replaced folder until the new one has proved itself. The entry
 * points call each other while holding ToolchainGuard, so the guard must allow nested use in one
 * thread.
 */
#include "setup/toolchain/toolchain_install.h"

#include <fcntl.h>
#include <stdlib.h>
#include <strings.h>
#include <sys/file.h>
#include <unistd.h>

#include <cerrno>
#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <vector>

#include "platform/plat_constants.h"
#include "platform/plat_crypto.h"
#include "platform/plat_file.h"
#include "platform/plat_process.h"
#include "setup/codegen_host/child_env.h"
#include "setup/codegen_host/host_helpers.h"
#include "setup/codegen_host/host_state.h"
#include "setup/toolchain/toolchain_cache.h"
#include "setup/toolchain/toolchain_health.h"
#include "setup/toolchain/toolchain_pack.h"
#include "setup/toolchain/zip_check.h"

#ifndef QUELVARON_TOOLCHAIN_API_BASE
// The defaults here are fixed at build time; toolchain_setting uses them only when the children's
// environment has no non-empty value of the same name.
#define QUELVARON_TOOLCHAIN_API_BASE "https://api.github.com"
#endif
#ifndef QUELVARON_TOOLCHAIN_SITE_BASE
#define QUELVARON_TOOLCHAIN_SITE_BASE "https://github.com"
#endif
#ifndef QUELVARON_TOOLCHAIN_REPO
#define QUELVARON_TOOLCHAIN_REPO ""
#endif
#ifndef QUELVARON_TOOLCHAIN_SHA256
// May hold several SHA-256 digests in hex, separated by commas or spaces, as digest_is_pinned
// reads them.
#define QUELVARON_TOOLCHAIN_SHA256 ""
#endif

namespace fs = std::filesystem;

namespace {

constexpr char kReadOnlyInstall[] =
    "The toolchain is read-only for this start (QUELVARON_TOOLCHAIN_READONLY). Nothing was installed.";
constexpr char kReadOnlyDownload[] =
    "The toolchain is read-only for this start (QUELVARON_TOOLCHAIN_READONLY). Nothing was downloaded.";
constexpr char kRepairNote[] =
    "The portable toolchain did not pass its check: %s. It was not removed. Download the latest pack to "
    "replace it.";
constexpr char kNewPackFailed[] =
    "The new toolchain pack did not pass its check: %s. The installed toolchain was not changed.";
// Only the first 8191 bytes of a reply are searched for a tag.
constexpr size_t kReleaseTextLimit = 8191;
// Each round rejects at most one pack, so one readiness test tries up to three.
constexpr int kReadyAttempts = 3;

void report(HostProgressFn progress, void* user, float fraction, const char* text) {
    if (progress) progress(user, fraction, text);
}

// The attribute lets the compiler check callers' arguments against the format, which is parameter
// 3 with its values from 4 on. It stands on a separate declaration because GCC does not accept it
// in this place on a definition.
void set_err(char* err, size_t size, const char* format, ...) __attribute__((format(printf, 3, 4)));
void set_err(char* err, size_t size, const char* format, ...) {
    if (!err || size == 0) return;
    va_list args;
    va_start(args, format);
    std::vsnprintf(err, size, format, args);
    va_end(args);
    // vsnprintf cuts by bytes, so a long path in a message can end in the middle of a UTF-8
    // character.
    psx_text_drop_cut_character(err);
}

const char* min_version_note() {
    return toolchain_min_version_off() ? "" : " (or is below MORWEND_TOOLCHAIN_MIN_VERSION)";
}

// The buffer is emptied first so that an earlier pack does not pass for the current one when
// nothing resolves. Callers test g_toolchain_bin[0] afterwards.
void resolve_and_activate() {
    g_toolchain_bin[0] = '\0';
    if (resolve_toolchain_bin(g_toolchain_bin, sizeof g_toolchain_bin)) activate_toolchain_path();
}

// While an install or prune runs, other programs of the family installing
// into the same cache wait for it.
class CacheLock {
  public:
    explicit CacheLock(const std::string& root) {
        fd_ = plat_open_regular(host_join(root, ".lock"), O_CREAT | O_RDWR, 0644);
        if (fd_ >= 0) {
            // flock blocks until the other holder lets go. A signal can interrupt the wait with
            // EINTR, which is no refusal, so the call is repeated.
            while (flock(fd_, LOCK_EX) != 0 && errno == EINTR) {
            }
        }
    }
    ~CacheLock() {
        // Closing the descriptor releases the lock; the .lock file itself stays in the cache root
        // for the next user.
        if (fd_ >= 0) close(fd_);
    }
    // A copy would close the same descriptor a second time and could end the lock while an install
    // is still running.
    CacheLock(const CacheLock&) = delete;
    CacheLock& operator=(const CacheLock&) = delete;

  private:
    int fd_ = -1;
};

// The protocol curl may use for a base address, or "" when the address is
// not acceptable: https everywhere, plus local files and the loopback host.
std::string allowed_scheme(const std::string& base) {
    if (base.rfind("https://", 0) == 0) return "https";
    if (base.rfind("file://", 0) == 0) return "file";
    for (const char* host : {"http://127.0.0.1", "http://localhost"}) {
        const size_t n = std::strlen(host);
        // The character after the host name must end the address or be ':' or '/'. So
        // localhost:8080 passes, while a longer name that merely begins with localhost is refused.
        if (base.compare(0, n, host) == 0 && (base.size() == n || base[n] == ':' || base[n] == '/'))
            return "http";
    }
    return "";
}

std::vector<std::string> curl_argv(const std::string& scheme, std::vector<std::string> rest) {
    // The "=" form allows this protocol and no other. The second option says the same for
    // redirects, so an https request cannot be led on to plain http.
    std::vector<std::string> argv{"curl", "--proto", "=" + scheme, "--proto-redir", "=" + scheme};
    // The loopback host is never reached through a proxy.
    if (scheme == "http") argv.insert(argv.end(), {"--noproxy", "127.0.0.1,localhost"});
    argv.insert(argv.end(), rest.begin(), rest.end());
    return argv;
}

// Exit code (-1 when it did not start) and up to `limit` bytes of output.
int32_t run_capture(const std::vector<std::string>& argv, std::string* out, size_t limit) {
    plat_spawn_options opt;
    opt.stdin_null = true;
    out->clear();
    bool first = true;
    // Lines are joined with a newline between them and none at the end. The flag, unlike a test
    // for empty output, keeps a leading blank line. The limit is applied after the child has
    // ended, so it bounds the result and not what is collected on the way.
    const int32_t code = host_run(argv, opt, [&](const std::string& line) {
        if (!first) *out += '\n';
        first = false;
        *out += line;
    });
    if (out->size() > limit) out->resize(limit);
    return code;
}

int32_t run_waited(const std::vector<std::string>& argv) {
    // Starts as a failure, so a run that never stores an exit code is not taken for success.
    int32_t code = 1;
    run_cmdline_wait(argv, &code);
    return code;
}

// Reads either the JSON reply of the API or an address that contains the tag. The size must be at
// least 1, because size - 1 is computed without a check; the caller rejects 0 and 1.
bool tag_from_release_text(const std::string& text, char* out, size_t size) {
    size_t at = text.find("\"tag_name\"");
    if (at != std::string::npos) {
        // The 10 skips "tag_name" with its two quotes. In "tag_name": "v1.4" the search then
        // starts at the colon, finds the quote before v and yields v1.4.
        const size_t open = text.find('"', at + 10);
        if (open == std::string::npos) return false;
        size_t end = text.find('"', open + 1);
        if (end == std::string::npos) end = text.size();
        const std::string tag = text.substr(open + 1, std::min(end - open - 1, size - 1));
        std::snprintf(out, size, "%s", tag.c_str());
        return !tag.empty();
    }
    at = text.find("/releases/tag/");
    if (at == std::string::npos) return false;
    // The 14 is the length of "/releases/tag/". The tag ends at the first quote, space, line
    // break, '#' or '?', so an address ending in /releases/tag/v1.4?x=1 gives v1.4.
    const size_t start = at + 14;
    size_t end = text.find_first_of("\"\n\r #'?", start);
    if (end == std::string::npos) end = text.size();
    const std::string tag = text.substr(start, std::min(end - start, size - 1));
    std::snprintf(out, size, "%s", tag.c_str());
    return !tag.empty();
}

// The folder name a pack's version installs into.
std::string tag_folder_name(const std::string& pack_root) {
    std::string version = read_version_field(pack_root, 2047, true);
    if (version.size() > 63) version.resize(63);
    // Replaces every character outside letters, digits, '-', '.' and '_', so that a slash in the
    // version adds no folder level: "1.4+b2/x" becomes "1.4_b2_x".
    for (char& c : version) {
        const bool keep = c == '-' || c == '.' || c == '_' || (c >= '0' && c <= '9') ||
                          (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z');
        if (!keep) c = '_';
    }
    if (version.size() > 79) version.resize(79);
    // "latest" is the name of the pointer in the cache root, so a pack may not install under it; a
    // pack without a version also goes to "offline".
    return version.empty() || version == "latest" ? "offline" : version;
}

// A pack two folders down in the staging folder: unpacked, but not where an
// install looks.
bool pack_two_levels_down(const std::string& staging) {
    std::error_code ec;
    for (fs::directory_iterator a(staging, ec), end; !ec && a != end; a.increment(ec)) {
        if (!host_is_dir(a->path().string())) continue;
        // The inner scan has its own error code, so a subfolder that cannot be read does not end
        // the outer scan.
        std::error_code ec2;
        for (fs::directory_iterator b(a->path(), ec2); !ec2 && b != end; b.increment(ec2))
            if (pack_root_has_cmake_direct(b->path().c_str())) return true;
    }
    return false;
}

// Turns the errno of the last set-aside move into a message, so it must run before another
// set_dir_aside can replace that value.
void set_aside_failed(char* err, size_t size) {
    switch (g_tc_aside_error) {
        case EBUSY:
        case ETXTBSY:
            set_err(
                err, size,
                "Another program holds the installed toolchain folder open (Windows error 32). The toolchain "
                "was not changed. Close the programs that use it, for example a running build, and try "
                "again.");
            break;
        case EACCES:
        case EPERM:
            set_err(err, size,
                    "Windows refused to rename the installed toolchain folder (error 5, access denied). The "
                    "toolchain was not changed. A file in it may be open in another program, or the folder "
                    "may be "
                    "protected.");
            break;
        default:
            set_err(err, size,
                    "The installed toolchain folder could not be renamed (system error %ld). The toolchain "
                    "was not "
                    "changed.",
                    static_cast<long>(g_tc_aside_error));
    }
}

// Does not replace an existing `to` by renaming, so the caller clears that place first. When the
// copy fails, the source is kept and `to` may hold part of the tree.
bool move_tree(const std::string& from, const std::string& to) {
    std::string err;
    if (plat_move_noreplace(from, to, &err) == PLAT_MOVE_OK) return true;
    // Another file system: copy, then remove the source.
    mkdir_p(to.c_str());
    const bool copied = toolchain_copy_tree(from.c_str(), to.c_str());
    if (copied) rmtree_path(from.c_str());
    return copied;
}

// The entry of the cache root that "latest" leads into, kept by pruning so a
// program still running from the previous pack keeps it.
std::string previous_tag_entry(const std::string& cache_root) {
    std::error_code ec;
    // canonical follows the link and fails when it is missing or leads nowhere; the result is then
    // empty and pruning has no extra entry to keep.
    const fs::path target = fs::canonical(host_join(cache_root, "latest"), ec);
    if (ec) return "";
    // The root is resolved too, since a link in its own path would otherwise make the two paths
    // look unrelated.
    const fs::path root = fs::canonical(cache_root, ec);
    if (ec) return "";
    const fs::path rel = target.lexically_relative(root);
    // With the root at /c and "latest" leading to /c/v1/pack, the relative path is v1/pack and the
    // entry is v1. A target outside the root begins with ".." and the root itself gives ".";
    // neither names an entry.
    if (rel.empty() || rel.begin()->string() == ".." || rel.begin()->string() == ".") return "";
    return rel.begin()->string();
}

bool inside(const std::string& path, const std::string& dir) {
    return path_is_under_dir(path.c_str(), dir.c_str()) != 0;
}

// Keeps the new pack and the one "latest" pointed at before. With v1 and v2 in the cache and
// "latest" on v2, installing v3 removes v1 and leaves v2 and v3.
void prune_older_installs(const std::string& cache_root, const std::string& installed,
                          const std::string& previous) {
    // Packs left aside by an interrupted install get their names back first, so the loop judges
    // them like the other entries.
    toolchain_put_back_set_aside();
    std::error_code ec;
    // The names are collected before anything is changed, because renaming and deleting entries
    // while a directory is being read can make the iterator skip or repeat some.
    std::vector<std::string> names;
    for (fs::directory_iterator it(cache_root, ec), end; !ec && it != end; it.increment(ec))
        names.push_back(it->path().filename().string());
    for (const std::string& name : names) {
        const std::string full = host_join(cache_root, name);
        if (!host_is_dir(full) && !host_is_link(full)) continue;
        if (name.compare(0, 5, ".old-") == 0) {
            char former[1800];
            // Only fate 2 allows deletion: with 0 the owner may still need the folder, and with 1
            // it may be the last copy of that pack.
            if (aside_entry_fate(cache_root.c_str(), name.c_str(), former) == 2) rmtree_path(full.c_str());
            continue;
        }
        // The leading dot covers the lock file and the staging folder, which belong to the install
        // itself.
        if (name[0] == '.' || strcasecmp(name.c_str(), "latest") == 0 || name == previous) continue;
        // Tested both ways, so neither a folder that contains the new pack nor one that lies
        // inside it is removed.
        if (inside(installed, full) || inside(full, installed)) continue;
        if (host_is_link(full)) {
            rmtree_path(full.c_str());
            continue;
        }
        char aside[1800];
        // Renaming comes before deleting: a folder that cannot be renamed is left whole and not
        // half deleted, and one that can disappears from its usual name in a single step.
        if (set_dir_aside(full.c_str(), aside, sizeof aside)) {
            rmtree_path(aside);
        } else {
            std::fprintf(stderr,
                         "quelvaron-codegen: older toolchain is in use by another program; kept: %s\n",
                         full.c_str());
        }
    }
}

// A file that cannot be read counts as not matching.
bool digest_is_pinned(const std::string& zip, const std::string& pins) {
    plat_sha256_digest digest{};
    std::string err;
    if (!plat_sha256_file(zip, &digest, &err)) return false;
    const std::string hex = plat_hex(digest.bytes, sizeof digest.bytes);
    size_t start = 0;
    while (start <= pins.size()) {
        size_t end = pins.find_first_of(", ", start);
        if (end == std::string::npos) end = pins.size();
        // A piece must have the full digest length, so a shortened pin never matches. In "A, B"
        // the piece between comma and space is empty and is passed over. Letter case does not
        // matter.
        if (end - start == hex.size() && strncasecmp(pins.c_str() + start, hex.c_str(), hex.size()) == 0)
            return true;
        start = end + 1;
    }
    return false;
}

// When the install fails, its own message stays in err. The text here is for a pack that installed
// but is not ready, which includes one below the minimum version, since only the readiness test
// looks at that.
int install_then_check(const char* zip, char* err, size_t err_size, HostProgressFn progress, void* user) {
    if (!host_install_toolchain_from_zip(zip, progress, user, err, err_size)) return 0;
    if (host_portable_cmake_ready()) return 1;
    set_err(err, err_size,
            "Toolchain zip installed but cmake will not run%s. Set MORWEND_TOOLCHAIN_DIR to a pack whose "
            "bin/cmake "
            "passes --version.",
            min_version_note());
    return 0;
}

int download_then_check(char* err, size_t err_size, HostProgressFn progress, void* user) {
    if (!host_download_and_install_toolchain(progress, user, err, err_size)) return 0;
    if (host_portable_cmake_ready()) return 1;
    set_err(err, err_size,
            "Downloaded toolchain is present but cmake will not run%s. Check %s/<tag>/bin/cmake --version, "
            "or set "
            "MORWEND_TOOLCHAIN_DIR.",
            min_version_note(), toolchain_cache_root().c_str());
    return 0;
}

}  // namespace

// An empty value in the children's environment counts as unset, and a name outside the four
// settings gives an empty string.
std::string toolchain_setting(const char* name) {
    std::string value;
    if (host_env_get(name, &value) && !value.empty()) return value;
    if (std::strcmp(name, "QUELVARON_TOOLCHAIN_API_BASE") == 0) return QUELVARON_TOOLCHAIN_API_BASE;
    if (std::strcmp(name, "QUELVARON_TOOLCHAIN_SITE_BASE") == 0) return QUELVARON_TOOLCHAIN_SITE_BASE;
    if (std::strcmp(name, "QUELVARON_TOOLCHAIN_REPO") == 0) return QUELVARON_TOOLCHAIN_REPO;
    if (std::strcmp(name, "QUELVARON_TOOLCHAIN_SHA256") == 0) return QUELVARON_TOOLCHAIN_SHA256;
    return "";
}

// Null means that a repository is named. The digest pin is not looked at here; the download
// reports a missing one itself.
extern "C" const char* host_toolchain_download_unavailable(void) {
    if (!toolchain_setting("QUELVARON_TOOLCHAIN_REPO").empty()) return nullptr;
    // This machine's own tools stand in where they are installed: nothing
    // more to ask of the player then.
    if (host_system_build_tools_ready())
        return "Download unavailable: this build names no toolchain release to download "
               "(QUELVARON_TOOLCHAIN_REPO "
               "was not set when it was built). Not needed here: this machine's own build tools are used.";
    return "Download unavailable: this build names no toolchain release to download (QUELVARON_TOOLCHAIN_REPO was "
           "not set when it was built). Pick a toolchain zip below, or install cmake and a C and C++ compiler (on "
           "Debian: apt install cmake build-essential) and start again.";
}

extern "C" const char* host_toolchain_found_note(void) {
    // The returned pointer leads into this string, and the next call clears and rewrites it, so a
    // caller that keeps the text longer has to copy it.
    static std::string s_note;
    ToolchainGuard lock;
    s_note.clear();
    if (g_project_root[0]) {
        resolve_and_activate();
        if (g_toolchain_bin[0] && host_portable_cmake_ready()) {
            char version[64] = "";
            host_local_toolchain_version(version, sizeof version);
            // The space depends on the version, so a pack without one reads "toolchain in ..."
            // with a single space.
            s_note = "Found the portable toolchain" + std::string(version[0] ? " " : "") + version + " in " +
                     host_parent(g_toolchain_bin) + "; it builds the game.";
            return s_note.c_str();
        }
    }
    const std::string system = host_system_build_tools_text();
    if (system.empty()) return nullptr;
    s_note = "Found on this machine: " + system + ". These build the game; nothing needs downloading.";
    return s_note.c_str();
}

namespace {

// With no release to download from, this machine's own tools build the
// product.
bool system_tools_stand_in(void) {
    // Once a release is named, the first test fails and the machine's tools are not even tried.
    return host_toolchain_download_unavailable() && host_system_build_tools_ready();
}

}  // namespace

// Mode 2 installs anew even when the present pack works. Mode 0 never downloads but still repairs
// and accepts a zip; other modes download as a last resort. Outside mode 2 a pack that is already
// ready wins, and a given zip is then not opened.
extern "C" int host_ensure_toolchain_with_progress(int32_t mode, const char* zip, char* err, size_t err_size,
                                                   HostProgressFn progress, void* user) {
    ToolchainGuard lock;
    if (!g_project_root[0]) {
        set_err(err, err_size, "Project root is not available.");
        return 0;
    }
    const bool have_zip = zip && zip[0];
    migrate_legacy_quelvaron_toolchain();
    resolve_and_activate();
    if (mode == 2) {
        report(progress, user, 0.03f, "Preparing toolchain update\xE2\x80\xA6");
        heal_broken_toolchain_pointers();
        // The stamp and the remembered choice go before resolving again, so the search does not
        // simply return to the pack being replaced.
        clear_project_toolchain_stamp();
        toolchain_forget_active();
        resolve_and_activate();
        if (have_zip) {
            report(progress, user, 0.05f, "Installing toolchain from zip\xE2\x80\xA6");
            return install_then_check(zip, err, err_size, progress, user);
        }
        report(progress, user, 0.05f, "Downloading toolchain update\xE2\x80\xA6");
        return download_then_check(err, err_size, progress, user);
    }
    if (host_portable_cmake_ready()) return 1;
    // A zip the caller named takes precedence over the machine's own tools.
    if (!have_zip && system_tools_stand_in()) {
        report(progress, user, 1.0f, "Using this machine's cmake and compilers.");
        return 1;
    }
    report(progress, user, 0.02f, "Checking for an existing portable toolchain\xE2\x80\xA6");
    if (harvest_store_python_toolchain(1)) {
        resolve_and_activate();
        if (host_portable_cmake_ready()) return 1;
    }
    report(progress, user, 0.03f, "Repairing broken toolchain cache if needed\xE2\x80\xA6");
    heal_broken_toolchain_pointers();
    clear_project_toolchain_stamp();
    toolchain_forget_active();
    resolve_and_activate();
    // A repair alone may have been enough, so readiness is tested again before anything is
    // unpacked or downloaded.
    if (host_portable_cmake_ready()) return 1;
    if (have_zip) {
        report(progress, user, 0.05f, "Installing toolchain from zip\xE2\x80\xA6");
        return install_then_check(zip, err, err_size, progress, user);
    }
    if (mode == 0) {
        set_err(err, err_size,
                "No portable toolchain found. Enable automatic download, pick a cmake-clang-v1 zip, or set "
                "MORWEND_TOOLCHAIN_DIR.");
        return 0;
    }
    if (const char* why = host_toolchain_download_unavailable()) {
        // Passed as an argument and not as the format, so a percent sign in the text cannot be
        // read as a conversion.
        set_err(err, err_size, "%s", why);
        return 0;
    }
    report(progress, user, 0.05f, "Downloading latest portable cmake/clang\xE2\x80\xA6");
    return download_then_check(err, err_size, progress, user);
}

extern "C" int host_toolchain_is_ready(void) {
    ToolchainGuard lock;
    if (!g_project_root[0]) return 0;
    // Cleared on each call with a project, so the note describes packs rejected during the latest
    // readiness test.
    g_tc_repair_note[0] = '\0';
    migrate_legacy_quelvaron_toolchain();
    heal_broken_toolchain_pointers();
    // When the first pack resolved is broken, it is rejected and the next round may resolve
    // another. If that one is ready the result is 1, and the repair note still tells about the
    // first.
    for (int attempt = 0; attempt < kReadyAttempts; ++attempt) {
        resolve_and_activate();
        if (!g_toolchain_bin[0]) break;
        const std::string bin = g_toolchain_bin;
        if (host_portable_cmake_ready()) return 1;
        // Healthy but below the minimum, or cmake not found: nothing to reject.
        if (toolchain_bin_is_healthy(bin.c_str())) continue;
        // The step text is fresh here. The readiness test can fail before it reaches the health
        // check, so that check was run again just above.
        toolchain_reject_bin(bin.c_str(), g_tc_check_step);
        clear_project_toolchain_stamp();
        toolchain_forget_active();
        // Only the first rejected pack is described; later ones in the same call do not overwrite
        // its reason.
        if (!g_tc_repair_note[0]) {
            std::snprintf(g_tc_repair_note, sizeof g_tc_repair_note, kRepairNote, g_tc_check_step);
            psx_text_drop_cut_character(g_tc_repair_note);
        }
    }
    // A Store Python's pack would be activated in place here; there is none
    // on this system. Without a release to download, this machine's own
    // build tools do.
    return (harvest_store_python_toolchain(0) && host_portable_cmake_ready()) || system_tools_stand_in();
}

extern "C" int host_toolchain_update_available(char* local, size_t local_size, char* remote,
                                               size_t remote_size) {
    ToolchainGuard lock;
    // Both outputs are emptied before the early returns, so a result of 0 leaves no old version
    // text behind.
    if (local && local_size) local[0] = '\0';
    if (remote && remote_size) remote[0] = '\0';
    std::string skip;
    // Only the first character counts: "1" or "yes" skips the query, while "0" or an empty value
    // does not.
    if (host_env_get("MORWEND_TOOLCHAIN_SKIP_UPDATE", &skip) && !skip.empty() && skip[0] != '0') return 0;
    if (!g_project_root[0]) return 0;
    migrate_legacy_quelvaron_toolchain();
    char local_text[64], remote_text[64];
    host_local_toolchain_version(local_text, sizeof local_text);
    // The release is queried even without a local version, so the caller can still show what is on
    // offer.
    const int queried = host_remote_toolchain_version(remote_text, sizeof remote_text);
    if (local && local_size) std::snprintf(local, local_size, "%s", local_text);
    if (remote && remote_size && queried) std::snprintf(remote, remote_size, "%s", remote_text);
    // Both versions must be known, and only a local one that compares below the remote one counts
    // as an update.
    return queried && local_text[0] && remote_text[0] && version_cmp(local_text, remote_text) == -1;
}

extern "C" const char* host_toolchain_repair_note(void) {
    ToolchainGuard lock;
    // Points at the shared buffer, which the next host_toolchain_is_ready may clear.
    return g_tc_repair_note[0] ? g_tc_repair_note : nullptr;
}

extern "C" int host_remote_toolchain_version(char* out, size_t size) {
    ToolchainGuard lock;
    if (!out || size <= 1) return 0;
    out[0] = '\0';
    const std::string repo = toolchain_setting("QUELVARON_TOOLCHAIN_REPO");
    if (repo.empty()) return 0;
    const std::string api = toolchain_setting("QUELVARON_TOOLCHAIN_API_BASE");
    const std::string site = toolchain_setting("QUELVARON_TOOLCHAIN_SITE_BASE");
    std::string text;
    bool answered = false;
    // With -f an HTTP error gives a non-zero exit, which leads to the release page below. Each
    // request may take 15 seconds, so a caller can wait about 30 in all.
    if (const std::string scheme = allowed_scheme(api); !scheme.empty()) {
        answered =
            run_capture(curl_argv(scheme, {"-fsSL", "--connect-timeout", "5", "--max-time", "15", "-A",
                                           "quelvaron-codegen", "-H", "Accept: application/vnd.github+json",
                                           api + "/repos/" + repo + "/releases/latest"}),
                        &text, kReleaseTextLimit) == 0;
    }
    if (!answered) {
        // The release page redirects to the address of the latest tag.
        const std::string scheme = allowed_scheme(site);
        if (scheme.empty()) return 0;
        // Asks for headers only, follows the redirects and discards what arrives; the -w option
        // prints the final address, from which the tag is then read.
        if (run_capture(curl_argv(scheme, {"-fsSIL", "--connect-timeout", "5", "--max-time", "15", "-A",
                                           "quelvaron-codegen", "-o", "/dev/null", "-w", "%{url_effective}",
                                           site + "/" + repo + "/releases/latest"}),
                        &text, kReleaseTextLimit) != 0)
            return 0;
    }
    if (tag_from_release_text(text, out, size)) return 1;
    out[0] = '\0';
    return 0;
}

// The settings are checked before a temporary folder is made, so those refusals leave nothing to
// clean up. The caller still has to run the readiness test after a 1.
extern "C" int host_download_and_install_toolchain(HostProgressFn progress, void* user, char* err,
                                                   size_t err_size) {
    ToolchainGuard lock;
    if (toolchain_readonly()) {
        toolchain_readonly_note("download a toolchain pack", PLAT_TOOLCHAIN_ASSET);
        set_err(err, err_size, "%s", kReadOnlyDownload);
        return 0;
    }
    const std::string repo = toolchain_setting("QUELVARON_TOOLCHAIN_REPO");
    const std::string site = toolchain_setting("QUELVARON_TOOLCHAIN_SITE_BASE");
    const std::string pins = toolchain_setting("QUELVARON_TOOLCHAIN_SHA256");
    const std::string scheme = allowed_scheme(site);
    if (repo.empty()) {
        set_err(err, err_size, "No toolchain release is configured (QUELVARON_TOOLCHAIN_REPO).");
        return 0;
    }
    if (scheme.empty()) {
        set_err(err, err_size, "The toolchain download address must use https: %s", site.c_str());
        return 0;
    }
    // Code that runs as part of every build is only taken with a digest
    // shipped with this program.
    if (pins.empty()) {
        set_err(err, err_size,
                "No SHA-256 is pinned for the toolchain download (QUELVARON_TOOLCHAIN_SHA256). Nothing was "
                "downloaded.");
        return 0;
    }
    std::error_code ec;
    const std::string temp = fs::temp_directory_path(ec).string();
    if (ec || temp.empty() || temp.size() > 511) {
        set_err(err, err_size, "No temporary folder is available.");
        return 0;
    }
    // A new folder with a name of its own keeps two downloads running at once from writing to the
    // same file.
    std::string folder = host_join(temp, "quelvaron-tc-XXXXXX");
    if (!mkdtemp(folder.data())) {
        set_err(err, err_size, "Bad download destination.");
        return 0;
    }
    const std::string zip = host_join(folder, PLAT_TOOLCHAIN_ASSET);
    report(progress, user, 0.10f, "Downloading portable cmake/clang\xE2\x80\xA6");
    const int32_t code = run_waited(
        curl_argv(scheme, {"-fsSL", "--retry", "3", "--retry-delay", "2", "-o", zip,
                           site + "/" + repo + "/releases/latest/download/" + PLAT_TOOLCHAIN_ASSET}));
    int result = 0;
    if (code != 0) {
        // A child that did not start reports a negative code, which would print as a huge number
        // once made unsigned, so it is shown as 1.
        set_err(err, err_size, "Toolchain download failed (curl exit %lu). Check network / curl.",
                static_cast<unsigned long>(code < 0 ? 1 : code));
    } else if (!host_is_file(zip)) {
        // Nothing arrived and curl said nothing: the message stays the caller's.
    } else if (!digest_is_pinned(zip, pins)) {
        set_err(err, err_size,
                "The downloaded toolchain does not match its pinned SHA-256. Nothing was installed.");
    } else {
        // Reached only after the digest matched, so unzip never reads an archive that was not
        // pinned.
        result = host_install_toolchain_from_zip(zip.c_str(), progress, user, err, err_size);
    }
    // Runs after the install, which still reads the zip, and for failed downloads as well as good
    // ones.
    rmtree_path(folder.c_str());
    return result;
}

extern "C" int host_install_toolchain_from_zip(const char* zip, HostProgressFn progress, void* user,
                                               char* err, size_t err_size) {
    ToolchainGuard lock;
    const std::string cache_root = toolchain_cache_root();
    if (cache_root.empty()) {
        set_err(err, err_size, "Cannot resolve shared toolchain directory.");
        return 0;
    }
    if (toolchain_readonly()) {
        toolchain_readonly_note("install a toolchain pack", cache_root.c_str());
        set_err(err, err_size, "%s", kReadOnlyInstall);
        return 0;
    }
    mkdir_p(cache_root.c_str());
    // Staging lies inside the cache root, so the final move is normally a rename within one file
    // system. The name is fixed, which lets the next install clear what an interrupted one left;
    // the cache lock keeps two installs from sharing it.
    const std::string staging = host_join(cache_root, ".staging-host");
    if (staging.size() >= kToolchainPathSize) {
        set_err(err, err_size, "Staging path too long.");
        return 0;
    }
    // Held until the function returns, so staging, the swap and the pruning happen as one unit for
    // others that take the lock. The cache root has to exist by now, because the lock file is in
    // it.
    CacheLock cache_lock(cache_root);
    report(progress, user, 0.45f, "Extracting portable cmake/clang\xE2\x80\xA6");
    if (!zip || !host_is_file(zip)) {
        set_err(err, err_size, "Toolchain zip not found: %s", zip ? zip : "");
        return 0;
    }
    if (!mkdir_p(host_parent(staging).c_str())) {
        set_err(err, err_size, "Bad extract destination.");
        return 0;
    }
    rmtree_path(staging.c_str());
    mkdir_p(staging.c_str());

    std::string bad;
    // Member names are checked before unzip writes anything; links can be followed and checked
    // only once they exist, so that test comes after unpacking.
    if (!zip_members_stay_inside(zip, &bad)) {
        set_err(err, err_size, "The toolchain zip was refused (%s). Nothing was installed.", bad.c_str());
        rmtree_path(staging.c_str());
        return 0;
    }
    // The -o option overwrites without asking, so unzip does not stop to wait for an answer.
    const int32_t code = run_waited({"unzip", "-q", "-o", zip, "-d", staging});
    if (code != 0) {
        set_err(err, err_size, "Failed to extract toolchain zip (unzip exit %lu).",
                static_cast<unsigned long>(code));
        return 0;
    }
    if (!tree_links_stay_inside(staging, &bad)) {
        set_err(err, err_size,
                "The toolchain zip was refused (a link leads outside it: %s). Nothing was installed.",
                bad.c_str());
        rmtree_path(staging.c_str());
        return 0;
    }

    // Accepts a zip with bin at its top, where the pack is the staging folder itself, and one that
    // wraps everything in a single folder.
    std::string pack = toolchain_pack_root_at(staging);
    if (pack.empty()) {
        if (pack_two_levels_down(staging)) {
            set_err(err, err_size, "Extracted toolchain but cmake was not found.");
            rmtree_path(staging.c_str());
        } else {
            set_err(err, err_size, "Toolchain zip missing bin/cmake.");
        }
        return 0;
    }
    std::snprintf(g_tc_check_step, sizeof g_tc_check_step, "%s", "cmake does not run");
    // The pack is tested while still in staging, so one that fails leaves the installed toolchain
    // untouched.
    if (!toolchain_bin_is_healthy(host_join(pack, "bin").c_str())) {
        set_err(err, err_size, kNewPackFailed, g_tc_check_step);
        rmtree_path(staging.c_str());
        return 0;
    }
    const std::string dest = host_join(cache_root, tag_folder_name(pack));
    if (dest.size() >= kToolchainPathSize) {
        set_err(err, err_size, "Install path too long.");
        rmtree_path(staging.c_str());
        return 0;
    }
    report(progress, user, 0.70f, "Installing into shared toolchain cache\xE2\x80\xA6");
    // Must be read before "latest" is pointed at the new pack, or the previous one could not be
    // told apart and would be pruned.
    const std::string previous = previous_tag_entry(cache_root);

    char aside[1800] = "";
    // A link at the destination holds no files of its own and is just removed; a real folder is
    // set aside so that it can come back.
    if (host_is_link(dest)) {
        rmtree_path(dest.c_str());
    } else if (host_exists(dest) && !set_dir_aside(dest.c_str(), aside, sizeof aside)) {
        rmtree_path(staging.c_str());
        set_aside_failed(err, err_size);
        return 0;
    }
    // Undoes the swap and returns true only when the old folder is back under its name. The failed
    // pack is removed first, because the move does not replace an existing destination.
    auto put_old_back = [&] {
        if (!aside[0]) return false;
        rmtree_path(dest.c_str());
        std::string ignored;
        return !host_exists(dest) && plat_move_noreplace(aside, dest, &ignored) == PLAT_MOVE_OK;
    };
    mkdir_p(cache_root.c_str());
    // The result is not used; whether a pack really arrived is decided by looking for it at the
    // destination just below.
    move_tree(pack, dest);
    if (pack != staging) rmtree_path(staging.c_str());

    const std::string installed = toolchain_pack_root_at(dest);
    if (installed.empty()) {
        set_err(err, err_size, "Installed toolchain missing bin/cmake.");
        put_old_back();
        rmtree_path(staging.c_str());
        return 0;
    }
    toolchain_clear_rejected();
    set_toolchain_latest_pointer(cache_root.c_str(), installed.c_str());
    report(progress, user, 0.85f, "Activating toolchain\xE2\x80\xA6");

    if (toolchain_readonly()) {
        toolchain_readonly_note("link the pack into the project", g_project_root);
    } else if (g_project_root[0]) {
        const std::string project_dir = project_toolchain_dir();
        // A project folder that already leads to a pack is left as it is; the stamp names the new
        // pack's bin in either case.
        if (toolchain_pack_root_at(project_dir).empty()) junction_dir(project_dir.c_str(), installed.c_str());
        write_project_toolchain_stamp(host_join(installed, "bin").c_str());
    }

    if (!activate_installed_pack_root(installed.c_str()) &&
        !activate_installed_pack_root(host_join(cache_root, "latest").c_str())) {
        const bool restored = put_old_back();
        // "latest" already points at the pack that was just removed, so it has to be turned back
        // to the restored one.
        if (restored) set_toolchain_latest_pointer(cache_root.c_str(), dest.c_str());
        // This message says the installed toolchain was not changed, which holds only when the old
        // folder was restored or there was none to begin with.
        if (g_tc_check_step[0] && (restored || !aside[0])) {
            set_err(err, err_size, kNewPackFailed, g_tc_check_step);
        } else {
            set_err(err, err_size,
                    "Extracted toolchain but cmake is missing or will not run (bin/cmake --version "
                    "failed).");
        }
        return 0;
    }
    // Until here the old folder was the way back; it is deleted only after the new pack has passed
    // activation.
    if (aside[0]) rmtree_path(aside);
    report(progress, user, 0.92f, "Removing older toolchain installs\xE2\x80\xA6");
    // Pruning spares entries by their relation to the installed path, so it runs only when that
    // path lies in this cache root.
    if (host_is_dir(cache_root) && inside(installed, cache_root)) {
        if (toolchain_readonly()) {
            toolchain_readonly_note("prune older toolchain installs", cache_root.c_str());
        } else {
            prune_older_installs(cache_root, installed, previous);
        }
    }
    return 1;
}
