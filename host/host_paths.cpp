/*
 * Locates the program folder and the player's config, data and cache folders, and moves files from
 * the first into the others. The program folder comes from the running executable, with APPIMAGE,
 * argv[0] and "." as fallbacks; the player's folders follow from it, the portable marker, the XDG
 * variables and the current game id. Nothing is remembered between calls except the executable
 * override, the game id and the last message printed, so changing either of the first two
 * redirects later lookups. The game id therefore has to be set before files are moved.
 */
#include "host/host_paths.h"

#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include <vector>

#include "platform/plat_env.h"
#include "platform/plat_file.h"

namespace fs = std::filesystem;

namespace {

// Follows symbolic links, so a dangling link counts as absent, and so does an entry whose status
// cannot be read.
bool entry_exists(const fs::path& p) {
    std::error_code ec;
    const fs::file_status st = fs::status(p, ec);
    return !ec && st.type() != fs::file_type::not_found;
}

// An empty result means the text could not be made absolute; exe_dir_from_candidates then tries
// its next candidate.
fs::path parent_made_absolute(const char* text) {
    std::error_code ec;
    const fs::path abs = QuelvaronV4::host_absolute(fs::path(text), ec);
    return ec ? fs::path() : abs.parent_path();
}

fs::path s_executable_override;
std::string s_user_game;

// Empty when there is no override and the platform cannot tell; callers then fall back to argv[0]
// or other hints.
fs::path module_path() {
    if (!s_executable_override.empty()) return s_executable_override;
    std::string exe;
    return plat_executable_path(&exe, nullptr) ? fs::path(exe) : fs::path();
}

// Linux executables carry no suffix, so the whole file name names the game;
// a ".exe" left over from a Windows-style name is still dropped.
std::string executable_name(const fs::path& file) {
    std::string name = file.filename().string();
    const std::string suffix = ".exe";
    // The strict size test keeps a file named just ".exe" from ending up with an empty name. The
    // match is case-sensitive: "title.exe" becomes "title", "TITLE.EXE" stays.
    if (name.size() > suffix.size() &&
        name.compare(name.size() - suffix.size(), suffix.size(), suffix) == 0) {
        name.resize(name.size() - suffix.size());
    }
    return name;
}

}  // namespace

fs::path exe_dir_from_candidates(const fs::path& module, const char* appimage, const char* argv0) {
    // A bare file name has an empty parent_path, which names no folder, so it falls through to the
    // next candidates.
    if (!module.empty() && !module.parent_path().empty()) return module.parent_path();
    if (appimage && *appimage) {
        fs::path dir = parent_made_absolute(appimage);
        if (!dir.empty()) return dir;
    }
    if (argv0 && *argv0) {
        fs::path dir = parent_made_absolute(argv0);
        if (!dir.empty()) return dir;
    }
    return fs::path(".");
}

void host_paths_set_executable(const fs::path& exe) {
    s_executable_override = exe;
}

fs::path exe_dir_from_argv(const char* argv0) {
    return exe_dir_from_candidates(module_path(), plat_env_cached("APPIMAGE"), argv0);
}

// Unlike the folder lookup, this ignores APPIMAGE and has no "." fallback: an empty path tells the
// caller that the executable is unknown.
fs::path exe_file_from_argv(const char* argv0) {
    fs::path exe = module_path();
    if (!exe.empty()) return exe;
    if (!argv0 || !*argv0) return fs::path();
    std::error_code ec;
    exe = QuelvaronV4::host_absolute(fs::path(argv0), ec);
    return ec ? fs::path() : exe;
}

fs::path anchor_on_exe_dir(const char* argv0, const fs::path& path) {
    // An empty path stays empty, so an unset value does not turn into the program folder itself.
    if (path.empty() || QuelvaronV4::host_path_is_absolute(path)) return path;
    return QuelvaronV4::host_resolve(exe_dir_from_argv(argv0), path);
}

fs::path anchor_card_path(const char* argv0, const fs::path& path) {
    // Only relative paths are normalised: "a/../card1.mcd" becomes card1.mcd in the data folder,
    // while an absolute path comes back exactly as given.
    if (path.empty() || QuelvaronV4::host_path_is_absolute(path)) return path;
    if (host_user_dirs_portable()) return anchor_on_exe_dir(argv0, path).lexically_normal();
    return QuelvaronV4::host_resolve(host_user_dir(HostUserKind::Data), path).lexically_normal();
}

fs::path host_memcard_dir_argument(const char* text) {
    if (!text || !*text) return fs::path();
    std::error_code ec;
    const fs::path made = QuelvaronV4::host_absolute(fs::path(text), ec);
    // If the path cannot be made absolute, the typed text is kept, so an empty result is left to
    // mean that no folder was named.
    return (ec ? fs::path(text) : made).lexically_normal();
}

fs::path resolve_existing_runtime_path(const char* text, const char* argv0) {
    if (!text || !*text) return fs::path();
    const fs::path given(text);
    std::error_code ec;
    // A missing absolute path ends the lookup here; only relative ones are searched for in the
    // program folder and the folders above it. With the executable in /p/build/bin, "game.toml"
    // can be found as /p/game.toml.
    if (QuelvaronV4::host_path_is_absolute(given)) {
        return entry_exists(given) ? QuelvaronV4::host_absolute(given, ec) : fs::path();
    }
    const fs::path exe_dir = exe_dir_from_argv(argv0);
    if (entry_exists(exe_dir / given)) return QuelvaronV4::host_resolve(exe_dir, given);
    const fs::path folder = find_upward(exe_dir, given);
    return folder.empty() ? fs::path() : QuelvaronV4::host_resolve(folder, given);
}

fs::path find_upward(const fs::path& start, const fs::path& relative) {
    std::error_code ec;
    fs::path dir = QuelvaronV4::host_absolute(start, ec);
    if (ec) dir = fs::current_path(ec);
    // The start may be a file, or not exist; the search then begins in the folder that would hold
    // it.
    if (!fs::is_directory(dir, ec)) dir = dir.parent_path();
    for (;;) {
        const fs::file_status st = fs::status(dir / relative, ec);
        if (!ec && st.type() != fs::file_type::not_found) return dir;
        const fs::path parent = dir.parent_path();
        // The parent of "/" is "/" itself, so this comparison is what ends the loop once the root
        // has been tried.
        if (parent.empty() || parent == dir) return fs::path();
        dir = parent;
    }
}

// Whether the file exists is not checked. A null name gives the program folder with a trailing
// separator.
fs::path sidecar_cfg_path(const char* argv0, const char* name) {
    return exe_dir_from_argv(argv0) / fs::path(name ? name : "");
}

fs::path exe_specific_game_config(const char* argv0) {
    std::string name = executable_name(module_path());
    if (name.empty()) {
        if (!argv0 || !*argv0) return fs::path();
        name = executable_name(fs::path(argv0));
    }
    if (name.empty()) return fs::path();
    const fs::path candidate = exe_dir_from_argv(argv0) / (name + ".game.toml");
    std::error_code ec;
    return fs::is_regular_file(candidate, ec) ? candidate : fs::path();
}

std::string uppercase_ascii(const std::string& text) {
    std::string out = text;
    // The cast to unsigned char is needed because std::toupper is undefined for negative values,
    // which a plain char above 127 can have.
    std::transform(out.begin(), out.end(), out.begin(),
                   [](char c) { return static_cast<char>(std::toupper(static_cast<unsigned char>(c))); });
    return out;
}

std::string trim_copy(const std::string& text) {
    auto space = [](char c) { return std::isspace(static_cast<unsigned char>(c)) != 0; };
    const auto first = std::find_if_not(text.begin(), text.end(), space);
    // base() turns the reverse iterator into the position just past the last non-space character.
    // For "  ab " the range is 2 to 4, giving "ab"; for blank text, first is the end and last the
    // beginning, so the test below returns an empty string.
    const auto last = std::find_if_not(text.rbegin(), text.rend(), space).base();
    return first < last ? std::string(first, last) : std::string();
}

namespace {

// An XDG base folder: the variable when it holds an absolute path, else
// the fallback under HOME.
fs::path xdg_base(const char* (*env)(const char*), const char* name, const char* fallback) {
    const char* value = env(name);
    if (value && value[0] == '/') return fs::path(value);
    const char* home = env("HOME");
    // Without HOME the fallback hangs off the root, for example "/.config".
    return fs::path(home && home[0] ? home : "/") / fallback;
}

// std::getenv returns char*, so its type does not fit the env parameter of host_user_dirs_resolve;
// this wrapper does.
const char* real_env(const char* name) {
    return std::getenv(name);
}

// Copies folders with their contents and keeps symbolic links as links. No overwrite option is
// given, so a file already at the destination is an error.
bool copy_entry(const fs::path& from, const fs::path& to, std::error_code& ec) {
    fs::copy(from, to, fs::copy_options::recursive | fs::copy_options::copy_symlinks, ec);
    return !ec;
}

}  // namespace

std::string host_user_game_folder(const std::string& game_id) {
    std::string name;
    for (const char c : game_id) {
        const bool plain = std::isalnum(static_cast<unsigned char>(c)) || c == '.' || c == '_' || c == '-';
        name += plain ? c : '_';
    }
    // "." and ".." pass the character filter but would name the folder itself or its parent, so
    // they are replaced as well. An id such as "AB:12/x" becomes "AB_12_x" and cannot add a path
    // level.
    if (name.empty() || name == "." || name == "..") name = "default";
    return name;
}

HostUserDirs host_user_dirs_resolve(const fs::path& exe_dir, const std::string& game_id, bool portable,
                                    const char* (*env)(const char*)) {
    HostUserDirs d;
    d.portable = portable;
    if (portable) {
        // In portable mode the game id plays no part, and the three kinds share the program
        // folder.
        d.config = d.data = d.cache = exe_dir;
        return d;
    }
    const std::string game = host_user_game_folder(game_id);
    d.config = xdg_base(env, "XDG_CONFIG_HOME", ".config") / "quelvaron" / game;
    d.data = xdg_base(env, "XDG_DATA_HOME", ".local/share") / "quelvaron" / game;
    d.cache = xdg_base(env, "XDG_CACHE_HOME", ".cache") / "quelvaron" / game;
    return d;
}

bool host_program_folder_portable(const fs::path& exe_dir) {
    std::error_code ec;
    return fs::is_regular_file(exe_dir / kHostPortableMarker, ec) && ::access(exe_dir.c_str(), W_OK) == 0;
}

// Call this before host_user_dirs_settle: that step moves files into the current id's folders, and
// whatever has gone to "default" is no longer in the program folder for another id to pick up.
void host_user_dirs_set_game(const std::string& game_id) {
    s_user_game = game_id;
}

const std::string& host_user_dirs_game(void) {
    return s_user_game;
}

// No argv[0] is available here, so the folder rests on the executable's own path, then APPIMAGE,
// then ".". host_user_dir does the same, which keeps the two in agreement.
bool host_user_dirs_portable(void) {
    return host_program_folder_portable(exe_dir_from_argv(nullptr));
}

fs::path host_user_dir(HostUserKind kind) {
    return host_user_dir_for(exe_dir_from_argv(nullptr), kind);
}

fs::path host_user_dir_for(const fs::path& exe_dir, HostUserKind kind) {
    const HostUserDirs d =
        host_user_dirs_resolve(exe_dir, s_user_game, host_program_folder_portable(exe_dir), real_env);
    return kind == HostUserKind::Config ? d.config : kind == HostUserKind::Data ? d.data : d.cache;
}

fs::path host_user_file(HostUserKind kind, const fs::path& name) {
    const fs::path mine = host_user_dir(kind) / name;
    const fs::path old = exe_dir_from_argv(nullptr) / name;
    // When neither file exists the user's path is returned, so a caller still gets a name to
    // report or create. Nothing is moved here.
    return !entry_exists(mine) && entry_exists(old) ? old : mine;
}

bool host_user_adopt(HostUserKind kind, const fs::path& name, std::string* why) {
    const fs::path mine = host_user_dir(kind) / name;
    const fs::path old = exe_dir_from_argv(nullptr) / name;
    std::error_code ec;
    // The user's own file is never overwritten: if it exists, the program folder's copy stays
    // where it is. A user folder that does not exist yet compares as different, and the move goes
    // ahead.
    if (entry_exists(mine) || !entry_exists(old) || fs::equivalent(mine.parent_path(), old.parent_path(), ec))
        return true;
    fs::create_directories(mine.parent_path(), ec);
    if (ec) {
        if (why) *why = "cannot create " + mine.parent_path().string() + ": " + ec.message();
        return false;
    }
    fs::rename(old, mine, ec);
    if (ec) {
        // Another file system, or a program folder this user may not change:
        // the copy is the user's from now on.
        ec.clear();
        if (!copy_entry(old, mine, ec)) {
            if (why) *why = "cannot copy " + old.string() + " to " + mine.string() + ": " + ec.message();
            // A partial copy has to go, or the next call would find it and take it for the user's
            // finished file. The reason is written first because remove_all overwrites ec.
            fs::remove_all(mine, ec);
            return false;
        }
        // Failure is ignored: if the original cannot be removed, both copies remain and the check
        // at the top lets the user's one win from then on.
        fs::remove_all(old, ec);
    }
    std::fprintf(stderr, "quelvaron: %s moved to %s\n", old.c_str(), mine.c_str());
    return true;
}

fs::path host_user_file_for_write(HostUserKind kind, const fs::path& name, std::string* why) {
    const fs::path path = host_user_dir(kind) / name;
    std::error_code ec;
    fs::create_directories(path.parent_path(), ec);
    if (ec || !fs::is_directory(path.parent_path(), ec)) {
        if (why)
            *why =
                "cannot create " + path.parent_path().string() + ": " + (ec ? ec.message() : "not a folder");
        return fs::path();
    }
    // A failed move is only reported, and the user's path is still returned. Once the caller
    // writes there, host_user_file prefers that file to the one left behind.
    std::string not_moved;
    if (!host_user_adopt(kind, name, &not_moved))
        std::fprintf(stderr, "quelvaron: %s stays where it was (%s)\n", name.c_str(), not_moved.c_str());
    return path;
}

void host_user_dirs_settle(void) {
    if (host_user_dirs_portable()) return;
    static const struct {
        HostUserKind kind;
        const char* pattern;
    } kOlderFiles[] = {
        {HostUserKind::Config, "settings.toml"},
        {HostUserKind::Config, "input.ini"},
        {HostUserKind::Config, "keybinds.ini"},
        {HostUserKind::Config, "config.ini"},
        {HostUserKind::Config, "launcher-window.ini"},
        {HostUserKind::Config, "*.cfg"},
        {HostUserKind::Config, "netplay_secret"},
        {HostUserKind::Data, "card*.mcd"},
        {HostUserKind::Data, "*.options"},
        {HostUserKind::Data, "state_*"},
        {HostUserKind::Data, "overlay_captures.json"},
        {HostUserKind::Data, "screenshots"},
    };
    // The folders every writer of the player's files expects.
    for (const HostUserKind kind : {HostUserKind::Config, HostUserKind::Data, HostUserKind::Cache}) {
        std::string why;
        const std::string dir = host_user_dir(kind).string();
        if (!plat_mkdirs(dir, &why))
            std::fprintf(stderr, "quelvaron: cannot create %s: %s\n", dir.c_str(), why.c_str());
    }
    const std::string exe_dir = exe_dir_from_argv(nullptr).string();
    for (const auto& f : kOlderFiles) {
        std::vector<std::string> names;
        // Each pass lists the same folder, so a false result ends the whole scan, not just this
        // pattern. Listing afresh each time also means that a file moved under an earlier pattern
        // does not turn up again.
        if (!plat_list_dir(exe_dir, f.pattern, &names)) break;
        for (const std::string& name : names) {
            std::string why;
            if (!host_user_adopt(f.kind, name, &why))
                std::fprintf(stderr, "quelvaron: %s stays in the program folder: %s\n", name.c_str(),
                             why.c_str());
        }
    }
    static std::string s_said;
    const std::string where = host_user_dir(HostUserKind::Config).string() + " (settings), " +
                              host_user_dir(HostUserKind::Data).string() + " (cards and saves), " +
                              host_user_dir(HostUserKind::Cache).string() + " (caches)";
    // The message is printed again only when a folder has changed, as when a first call used
    // "default" and a later one follows host_user_dirs_set_game.
    if (where == s_said) return;
    s_said = where;
    std::printf("quelvaron: player files in %s\n", where.c_str());
}
