#include "host/host_paths.h"

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <cstring>

#include "platform/plat_env.h"
#include "platform/plat_file.h"

namespace fs = std::filesystem;

namespace {

bool entry_exists(const fs::path& p) {
    std::error_code ec;
    const fs::file_status st = fs::status(p, ec);
    return !ec && st.type() != fs::file_type::not_found;
}

fs::path parent_made_absolute(const char* text) {
    std::error_code ec;
    const fs::path abs = QuelvaronV4::host_absolute(fs::path(text), ec);
    return ec ? fs::path() : abs.parent_path();
}

fs::path s_executable_override;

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
    if (name.size() > suffix.size() &&
        name.compare(name.size() - suffix.size(), suffix.size(), suffix) == 0) {
        name.resize(name.size() - suffix.size());
    }
    return name;
}

}  // namespace

fs::path exe_dir_from_candidates(const fs::path& module, const char* appimage, const char* argv0) {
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

fs::path exe_file_from_argv(const char* argv0) {
    fs::path exe = module_path();
    if (!exe.empty()) return exe;
    if (!argv0 || !*argv0) return fs::path();
    std::error_code ec;
    exe = QuelvaronV4::host_absolute(fs::path(argv0), ec);
    return ec ? fs::path() : exe;
}

fs::path anchor_on_exe_dir(const char* argv0, const fs::path& path) {
    if (path.empty() || QuelvaronV4::host_path_is_absolute(path)) return path;
    return QuelvaronV4::host_resolve(exe_dir_from_argv(argv0), path);
}

fs::path anchor_card_path(const char* argv0, const fs::path& path) {
    if (path.empty() || QuelvaronV4::host_path_is_absolute(path)) return path;
    return anchor_on_exe_dir(argv0, path).lexically_normal();
}

fs::path resolve_existing_runtime_path(const char* text, const char* argv0) {
    if (!text || !*text) return fs::path();
    const fs::path given(text);
    std::error_code ec;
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
    if (!fs::is_directory(dir, ec)) dir = dir.parent_path();
    for (;;) {
        const fs::file_status st = fs::status(dir / relative, ec);
        if (!ec && st.type() != fs::file_type::not_found) return dir;
        const fs::path parent = dir.parent_path();
        if (parent.empty() || parent == dir) return fs::path();
        dir = parent;
    }
}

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
    std::transform(out.begin(), out.end(), out.begin(),
                   [](char c) { return static_cast<char>(std::toupper(static_cast<unsigned char>(c))); });
    return out;
}

std::string trim_copy(const std::string& text) {
    auto space = [](char c) { return std::isspace(static_cast<unsigned char>(c)) != 0; };
    const auto first = std::find_if_not(text.begin(), text.end(), space);
    const auto last = std::find_if_not(text.rbegin(), text.rend(), space).base();
    return first < last ? std::string(first, last) : std::string();
}
