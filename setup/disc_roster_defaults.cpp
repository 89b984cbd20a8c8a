// Stand-ins for the disc roster helpers start-up uses, until disc
// validation and launch resolution are built. The roster rules are small
// enough to hold here already; the launch normalisation keeps the chosen
// path as it is. Weak, so the owner replaces them.
#include <cctype>

#include "host/config_layer/config_neighbours.h"
#include "host/host_paths.h"

#define DISC_ROSTER_DEFAULT __attribute__((weak))

namespace fs = std::filesystem;

namespace {
std::string stem_key(const fs::path& path) {
    std::string stem = path.stem().string();
    for (char& c : stem) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    return stem;
}
}  // namespace

namespace QuelvaronV4 {
DISC_ROSTER_DEFAULT std::vector<std::string>& required_disc_sha256() {
    static std::vector<std::string> list;
    return list;
}
DISC_ROSTER_DEFAULT std::vector<std::string>& required_disc_fps() {
    static std::vector<std::string> list;
    return list;
}

DISC_ROSTER_DEFAULT std::vector<fs::path> disc_roster_program_subset(const std::vector<fs::path>& roster,
                                                                     const std::vector<int32_t>& positions) {
    if (positions.empty()) return roster;
    std::vector<fs::path> subset;
    for (const int32_t p : positions) {
        if (p >= 1 && static_cast<size_t>(p) <= roster.size())
            subset.push_back(roster[static_cast<size_t>(p) - 1]);
    }
    return subset;
}
}  // namespace QuelvaronV4

DISC_ROSTER_DEFAULT fs::path normalize_disc_path_for_launch(const fs::path& path) {
    return path;
}

DISC_ROSTER_DEFAULT fs::path resolve_persisted_disc_path(const fs::path& saved, const fs::path& base) {
    if (saved.empty()) return fs::path();
    return normalize_disc_path_for_launch(QuelvaronV4::host_resolve(base, saved));
}

DISC_ROSTER_DEFAULT int32_t roster_index_for_disc(const std::vector<fs::path>& roster, const fs::path& disc) {
    if (disc.empty()) return -1;
    const std::string key = stem_key(disc);
    for (size_t i = 0; i < roster.size(); ++i) {
        if (stem_key(roster[i]) == key) return static_cast<int32_t>(i);
    }
    return -1;
}

DISC_ROSTER_DEFAULT fs::path resolve_selected_disc(const std::vector<fs::path>& roster, int32_t number,
                                                   const fs::path& current) {
    if (roster.size() < 2 || number < 1 || static_cast<size_t>(number) > roster.size()) return current;
    const fs::path& entry = roster[static_cast<size_t>(number) - 1];
    // The player's own copy of that disc is kept.
    if (!current.empty() && stem_key(current) == stem_key(entry)) return current;
    return entry;
}
