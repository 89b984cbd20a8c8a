#include "setup/disc/disc_launch_path.h"

#include <cstdio>

#include "host/host_paths.h"
#include "runtime/devices/disc/disc_path.h"
#include "setup/disc/disc_neighbours.h"

namespace fs = std::filesystem;

fs::path normalize_disc_path_for_launch(const fs::path& path) {
    return QuelvaronV4::resolve_disc_path(path).mount_path;
}

fs::path resolve_persisted_disc_path(const fs::path& saved, const fs::path& base) {
    if (saved.empty()) return {};
    return normalize_disc_path_for_launch(QuelvaronV4::host_resolve(base, saved));
}

std::string session_disc_path(const fs::path& stock) {
    const fs::path derived = QuelvaronV4::mod_runtime_effective_disc_path();
    if (derived.empty()) return stock.string();
    std::printf("quelvaron: stock disc remains %s; mounting private mod cache %s\n", stock.c_str(),
                derived.c_str());
    return derived.string();
}
