/*
 * Turns a chosen or saved disc path into the file to mount, and words what the player should know
 * about that choice. The path resolution is shared with the disc session, so the note and the
 * normalised path follow the same rules.
 */
#include "setup/disc/disc_launch_path.h"

#include <cstdio>

#include "host/host_paths.h"
#include "runtime/devices/disc/cue_sheet.h"
#include "runtime/devices/disc/disc_path.h"
#include "runtime/devices/disc/disc_session.h"
#include "setup/disc/disc_neighbours.h"

namespace fs = std::filesystem;

fs::path normalize_disc_path_for_launch(const fs::path& path) {
    return QuelvaronV4::disc_session_resolve(path).mount_path;
}

fs::path resolve_persisted_disc_path(const fs::path& saved, const fs::path& base) {
    // Nothing saved stays an empty path, without being resolved against the base folder.
    if (saved.empty()) return {};
    return normalize_disc_path_for_launch(QuelvaronV4::host_resolve(base, saved));
}

std::string disc_launch_note(const fs::path& chosen) {
    const QuelvaronV4::DiscPathResolution r = QuelvaronV4::disc_session_resolve(chosen);
    // The resolution's own message comes first; the audio warning is considered only when there is
    // none.
    if (!r.message.empty()) return r.message;
    const bool raw = QuelvaronV4::path_has_extension_ci(r.requested, ".bin") ||
                     QuelvaronV4::path_has_extension_ci(r.requested, ".img");
    if (!raw || r.via_cue) return {};
    return "\"" + r.requested.filename().string() +
           "\" has no cue sheet beside it, so its audio tracks are unknown and the disc plays without CD "
           "audio.";
}

std::string session_disc_path(const fs::path& stock) {
    // An empty path means no derived disc, and the stock path is returned as given, without
    // normalising it here.
    const fs::path derived = QuelvaronV4::mod_runtime_effective_disc_path();
    if (derived.empty()) return stock.string();
    std::printf("quelvaron: stock disc remains %s; mounting private mod cache %s\n", stock.c_str(),
                derived.c_str());
    return derived.string();
}
