/*
 * Finds the folder that relative paths start from and shortens executable names to an output stem.
 * find_project_root tries the packaged layout first, then climbs towards the file-system root
 * looking for a checkout marker, and falls back to the configuration folder.
 */
#include "config/project_root.h"

#include <cctype>

#include "platform/plat_file.h"

namespace fs = std::filesystem;

namespace QuelvaronV4 {

namespace {

// Eight folders: the configuration folder and up to seven parents.
constexpr int kRootSearchDepth = 8;

// symlink_status does not follow links, so a dangling link still counts as present. The error_code
// form turns a failed lookup into false instead of an exception.
bool entry_exists(const fs::path& p) {
    std::error_code ec;
    return fs::symlink_status(p, ec).type() != fs::file_type::not_found && !ec;
}

bool has_checkout_marker(const fs::path& dir) {
    for (const char* marker : {".gitignore", ".git", "CMakeLists.txt"}) {
        if (entry_exists(dir / marker)) return true;
    }
    return false;
}

bool ends_with_ignoring_case(const std::string& text, const std::string& suffix) {
    if (text.size() < suffix.size()) return false;
    const size_t base = text.size() - suffix.size();
    for (size_t i = 0; i < suffix.size(); ++i) {
        // Only the text is lowered, so the suffix must be passed in lower case.
        if (std::tolower(static_cast<unsigned char>(text[base + i])) != suffix[i]) return false;
    }
    return true;
}

}  // namespace

fs::path find_project_root(const fs::path& config_path) {
    const fs::path absolute = host_path_is_absolute(config_path) ? config_path : fs::absolute(config_path);
    const fs::path config_dir = absolute.parent_path();
    // Tested before the climb, so a release folder that sits inside a checkout is still its own
    // root.
    if (entry_exists(config_dir / "licenses" / "quelvaron-LICENSE")) return config_dir;
    fs::path dir = config_dir;
    for (int i = 0; i < kRootSearchDepth; ++i) {
        if (has_checkout_marker(dir)) return dir;
        const fs::path parent = dir.parent_path();
        // The parent of a root folder is itself; without this stop the loop would test the same
        // folder again.
        if (parent == dir || parent.empty()) break;
        dir = parent;
    }
    return config_dir;
}

std::string derive_out_stem(const std::string& file_name) {
    if (file_name.size() > 3 &&
        (ends_with_ignoring_case(file_name, ".bin") || ends_with_ignoring_case(file_name, ".exe"))) {
        // Both suffixes are four bytes long.
        return file_name.substr(0, file_name.size() - 4);
    }
    return file_name;
}

}  // namespace QuelvaronV4
