// The session record and the accessors other subsystems read, apart from
// the session's operations: a program that only asks which disc to mount
// links no commit, resolution or installation.
#include "mods/runtime/mod_session.h"

#include <atomic>

namespace fs = std::filesystem;

namespace QuelvaronV4 {

namespace {
// Set once the session is built: every later call (one per guest function
// dispatch among them) reads it without the guarded first-use test.
std::atomic<RuntimeMods*> s_session{nullptr};

[[gnu::noinline]] RuntimeMods& first_state() {
    static RuntimeMods session;
    s_session.store(&session, std::memory_order_release);
    return session;
}
}  // namespace

RuntimeMods& state() {
    RuntimeMods* s = s_session.load(std::memory_order_acquire);
    return s ? *s : first_state();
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
