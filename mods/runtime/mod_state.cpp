// The session record and the accessors other subsystems read, apart from
// the session's operations: a program that only asks which disc to mount
// links no commit, resolution or installation.
#include "mods/runtime/mod_session.h"

namespace fs = std::filesystem;

namespace QuelvaronV4 {

RuntimeMods& state() {
    static RuntimeMods session;
    return session;
}

std::string& session_plan_fp() {
    static std::string fingerprint;
    return fingerprint;
}

void clear_disc_additions(RuntimeMods& s) {
    s.disc_extents.clear();
    s.file_record_patches.clear();
    s.extent_storage.clear();
    s.audio_tracks.clear();
    s.extent_base = 0;
}

std::string mod_runtime_fingerprint() {
    return state().plan.fingerprint;
}

const fs::path& mod_runtime_root() {
    return state().catalog.root;
}

fs::path mod_runtime_effective_disc_path() {
    return state().private_disc_path;
}

}  // namespace QuelvaronV4
