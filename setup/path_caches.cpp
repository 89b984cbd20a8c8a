#include "setup/path_caches.h"

#include <algorithm>
#include <cstdio>
#include <string>

#include "config/settings_writer.h"
#include "host/host_paths.h"
#include "platform/plat_file.h"
#include "setup/setup_neighbours.h"

namespace fs = std::filesystem;

// One path on one line; a larger file, a FIFO or a folder is not read.
constexpr uint64_t kCachedPathFileMaxBytes = 64 * 1024;

fs::path read_cached_path(const char* argv0, const char* name) {
    const fs::path file = host_user_file(HostUserKind::Config, name);
    std::string text;
    if (!plat_read_regular_file(file.string(), kCachedPathFileMaxBytes, &text, nullptr)) return {};
    std::string line = text.substr(0, text.find('\n'));
    while (!line.empty() && (line.back() == '\r' || line.back() == '\n')) line.pop_back();
    if (line.empty()) return {};
    const fs::path given(line);
    if (QuelvaronV4::host_path_is_absolute(given)) return given;
    // Relative to the folder of the file; a file an older version kept
    // beside the executable named paths relative to that folder.
    std::error_code ec;
    const fs::path beside_file = QuelvaronV4::host_resolve(file.parent_path(), given);
    if (fs::exists(beside_file, ec)) return beside_file;
    return anchor_on_exe_dir(argv0, given);
}

void write_cached_path(const char* argv0, const char* name, const fs::path& path) {
    (void)argv0;
    std::string why;
    const fs::path file = host_user_file_for_write(HostUserKind::Config, name, &why);
    if (file.empty()) {
        std::fprintf(stderr, "quelvaron: cannot remember the %s choice: %s\n", name, why.c_str());
        return;
    }
    std::string text = QuelvaronV4::relative_to_folder(path, file.parent_path(), fs::path()).string();
    std::replace(text.begin(), text.end(), '\\', '/');
    text += '\n';
    // Atomic, so a crash mid-write never leaves half a path for the next start.
    if (!plat_atomic_replace(file.string(), text.data(), text.size(), 0644, &why))
        std::fprintf(stderr, "quelvaron: cannot write %s: %s\n", file.c_str(), why.c_str());
}
