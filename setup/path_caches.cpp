#include "setup/path_caches.h"

#include <algorithm>
#include <string>

#include "config/settings_writer.h"
#include "host/host_paths.h"
#include "platform/plat_file.h"
#include "setup/setup_neighbours.h"

namespace fs = std::filesystem;

// One path on one line; a larger file, a FIFO or a folder is not read.
constexpr uint64_t kCachedPathFileMaxBytes = 64 * 1024;

fs::path read_cached_path(const char* argv0, const char* name) {
    std::string text;
    if (!plat_read_regular_file((exe_dir_from_argv(argv0) / name).string(), kCachedPathFileMaxBytes, &text,
                                nullptr))
        return {};
    std::string line = text.substr(0, text.find('\n'));
    while (!line.empty() && (line.back() == '\r' || line.back() == '\n')) line.pop_back();
    if (line.empty()) return {};
    return anchor_on_exe_dir(argv0, fs::path(line));
}

void write_cached_path(const char* argv0, const char* name, const fs::path& path) {
    const fs::path dir = exe_dir_from_argv(argv0);
    std::string text = QuelvaronV4::relative_to_folder(path, dir, fs::path()).string();
    std::replace(text.begin(), text.end(), '\\', '/');
    text += '\n';
    // Atomic, so a crash mid-write never leaves half a path for the next start.
    std::string ignored;
    plat_atomic_replace((dir / name).string(), text.data(), text.size(), 0644, &ignored);
}
