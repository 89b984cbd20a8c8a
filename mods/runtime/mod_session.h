// The one process-wide mod session: the catalogue and selections of the
// running game, the installed plan, the digests of the disc it was resolved
// against and the per-sector indexes the disc reader patches through.
//
// The record has no lock. The host uses it on the main thread; the
// launcher's mod commit job uses it while no game runs; the two never
// overlap (debug builds abort when they do).
#pragma once

#include <cstdint>
#include <filesystem>
#include <map>
#include <string>
#include <vector>

#include "mods/mod_packages/mod_package_manager.h"
#include "runtime/machine/dispatch_watch.h"

struct CPUState;

namespace QuelvaronV4 {

// Sector number -> positions of the plan's writes or overlays touching it.
using ModSectorIndex = std::map<uint32_t, std::vector<uint64_t>>;

struct RuntimeMods {
    struct DiscExtent {
        uint32_t start = 0;
        uint32_t count = 0;
        const uint8_t* data = nullptr;
    };
    struct FileRecordPatch {
        uint64_t offset = 0;
        std::vector<uint8_t> bytes;
    };
    struct AudioTrack {
        uint32_t start = 0;
        uint32_t count = 0;
        uint32_t source = 0;             // LBA in the mounted image
        const uint8_t* pcm = nullptr;    // count x 2352 bytes; null: read the image at `source`
    };

    std::vector<DiscExtent> disc_extents;
    std::vector<FileRecordPatch> file_record_patches;
    std::vector<std::vector<uint8_t>> extent_storage;
    std::vector<AudioTrack> audio_tracks;
    uint32_t extent_base = 0;
    bool plugins_activating = false;
    ModPackageManager catalog;
    ModResolution plan;
    ModResolution offered_plan;
    ModSectorIndex raw_write_index;
    ModSectorIndex user_write_index;
    ModSectorIndex raw_overlay_index;
    ModSectorIndex user_overlay_index;
    std::string game_id;
    std::string last_error;
    std::string startup_disc_sha256;
    std::string stock_disc_sha256;
    std::filesystem::path stock_disc_path;
    std::filesystem::path private_disc_path;
    uint32_t apply_address = 0;
    bool initialized = false;
    bool plan_committed = false;
    bool main_writes_decided = false;
    bool disc_patches_enabled = false;
    bool plan_rejected = false;
    bool netplay_view_mode = false;
    const ModResolution::Plugin* current_plugin = nullptr;
    CPUState* current_hook_cpu = nullptr;
    bool finish_requested = false;
};

// Created on first use, destroyed at exit; the only way to the session.
RuntimeMods& state();

}  // namespace QuelvaronV4

extern "C" int g_mod_runtime_dispatch_armed;

namespace QuelvaronV4 {

// Publishes whether a dispatch may still apply the executable writes; called
// wherever `initialized` or `main_writes_decided` changes.
inline void note_dispatch_armed(const RuntimeMods& s) {
    g_mod_runtime_dispatch_armed = s.initialized && !s.main_writes_decided ? 1 : 0;
    psx_dispatch_watch_set(kDispatchWatchMod, g_mod_runtime_dispatch_armed != 0);
}

// Drops the extents, directory-record patches and audio tracks plug-ins
// added to the disc.
void clear_disc_additions(RuntimeMods& session);

// The plan fingerprint the netplay host announced; empty outside netplay.
std::string& session_plan_fp();

// The catalogue and selections as they were before the first netplay commit
// that changed them; engaged until netplay ends.
struct ModSavedCatalog {
    ModPackageManager manager;
    bool valid = false;
};
ModSavedCatalog& offline_manager_before_netplay();

// Every operation below writes its failure text into `error`.
bool mod_runtime_initialize(const std::filesystem::path& mods_dir, const std::string& game_id,
                            uint32_t apply_address, const std::filesystem::path& disc, std::string& error);
// `launcher`: save the selections and skip the netplay checks.
bool mod_runtime_commit(const std::filesystem::path& disc, std::string& error, bool launcher);
// A launcher commit with `progress` as this thread's observer (put back
// afterwards, also when the commit throws).
bool mod_runtime_prepare_for_launcher(const std::filesystem::path& disc, std::string& error,
                                      const ModPrepareProgress& progress);
// The launcher provider's commit slot: 1 on success, 0 with the text in the
// session's last error. `disc` may be null.
int provider_commit(void* user, const char* disc);
void mod_runtime_end_netplay();
bool mod_runtime_try_prepare_cached(const std::filesystem::path& disc);
// Empty when the plan is not portable (a resource without a verified size
// and SHA-256) or cannot be resolved. `error` may be null.
std::string mod_runtime_plan_fingerprint_portable(const std::filesystem::path& disc, std::string* error);
std::string mod_runtime_plan_fingerprint_portable();
bool mod_runtime_verify_session_plan_fp(std::string* error);
void mod_runtime_set_session_plan_fp(const std::string& fingerprint);
std::string mod_runtime_session_plan_fp();
void mod_runtime_set_netplay_lobby_view(bool on);
bool mod_runtime_netplay_lobby_view();
void mod_runtime_set_netplay_content_negotiation(bool on);
bool mod_runtime_netplay_content_negotiation();
void mod_runtime_set_hide_hidden_features(bool on);
bool mod_runtime_hide_hidden_features();
bool mod_runtime_feature_host_only(const std::string& package, const std::string& feature);
bool mod_runtime_netplay_input_active();
bool mod_runtime_netplay_view_active();
std::string mod_runtime_fingerprint();
const std::filesystem::path& mod_runtime_root();
std::filesystem::path mod_runtime_effective_disc_path();

// Debug builds: aborts when another thread is inside a session operation.
class ModSessionUse {
  public:
    ModSessionUse();
    ~ModSessionUse();
    ModSessionUse(const ModSessionUse&) = delete;
    ModSessionUse& operator=(const ModSessionUse&) = delete;
};

}  // namespace QuelvaronV4

extern "C" {
typedef void (*PsxModProgressHook)(void);
void mod_runtime_set_progress_hook(PsxModProgressHook hook);
PsxModProgressHook mod_runtime_progress_hook(void);
}
