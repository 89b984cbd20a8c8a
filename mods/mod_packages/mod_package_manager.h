// The package store: the catalogue of package versions below the mods root
// and the user's choices about them. One thread at a time uses a store; its
// owner serialises access. Copies are deep: an edited copy never touches the
// original.
//
// Folder layout below the root: "bundled"/id/version and "installed"/id/
// version, each holding a manifest.toml; the legacy "packages"/id/version,
// which scan moves into "installed"; and state.toml, the user's choices.
#pragma once

#include <cstddef>
#include <filesystem>
#include <functional>
#include <map>
#include <string>
#include <tuple>
#include <vector>

#include "mods/mod_packages/mod_package.h"
#include "mods/mod_packages/mod_selection.h"
#include "mods/mod_packages/plan/mod_resolution.h"

namespace QuelvaronV4 {

// (package id, feature id, resource id).
using ModResourceKey = std::tuple<std::string, std::string, std::string>;

// A progress report: a fraction (-1 when none is known) and a message;
// false asks to cancel.
using ModPrepareProgress = std::function<bool(float fraction, const std::string& message)>;

class ModPackageManager {
  public:
    // Takes the root and reads nothing.
    explicit ModPackageManager(std::filesystem::path mods_root = {});

    // Reads one manifest.toml into `package` in one pass, after resetting it
    // to a fresh record. On failure `error` (when given) receives the
    // manifest path, ": " and the first failing check's message, and the
    // record is to be discarded; on success `error` is left alone.
    static bool read_manifest(const std::filesystem::path& manifest, ModPackage& package, std::string* error);

    // Every `error` below may be null; a text is written only on failure.

    // Catalogue. set_root drops the catalogue, selections, sources and
    // generated defaults of the old root (scan errors, excluded ids,
    // quick_mods stay); the owner follows it with scan and load_state.
    void set_root(std::filesystem::path mods_root);
    std::filesystem::path installed_root() const;
    // Rebuilds the catalogue: migrates the legacy layout, then bundled
    // versions, then installed ones (an installed copy of a bundled version
    // replaces it). Unreadable manifests land in scan_errors; false with
    // "cannot scan packages: ..." only when a folder cannot be listed.
    bool scan(std::string* error = nullptr);
    bool scan_root(const std::filesystem::path& folder, ModPackageOrigin origin,
                   std::string* error = nullptr);
    // Reports only through scan_errors.
    void migrate_legacy_root();
    // Drops the developer-channel features and what they own; whether a
    // feature is left.
    static bool strip_developer_features(ModPackage& package);
    // Installs a package from a ZIP archive as installed/<id>/<version> and
    // adds it to the catalogue (mods/mod_packages/install/mod_install.h).
    // Selections and state.toml are left alone and nothing is scanned; the
    // owner does that afterwards. On success `id` and `version` (each may be
    // null) receive the package's.
    bool install_archive(const std::filesystem::path& archive, std::string* id, std::string* version,
                         std::string* error);
    // Deletes an installed version's folder and drops it from the catalogue
    // (mods/mod_packages/install/mod_remove.h); refuses a bundled version,
    // one in use with a feature on and one an active package depends on.
    // Selections naming it stay; the owner saves and resolves afterwards.
    bool remove_version(const std::string& id, const std::string& version, std::string* error);

    // Queries: pure, never insert a selection.
    const ModPackage* selected_package(const std::string& package) const;
    const ModFeature* selected_feature(const std::string& package, const std::string& feature) const;
    bool feature_enabled(const std::string& package, const std::string& feature) const;
    bool quick_visible(const std::string& package, const std::string& feature) const;
    bool feature_resource_active(const std::string& package, const std::string& feature,
                                 const std::string& resource) const;
    std::string feature_option_value(const std::string& package, const std::string& feature,
                                     const std::string& option) const;
    // The same, with the plan's frozen selection in place of the stored one
    // (the version in use is still the store's).
    std::string feature_option_value(const ModResolution& plan, const std::string& package,
                                     const std::string& feature, const std::string& option) const;
    // Ids of selections without an installed version, ascending.
    std::vector<std::string> dormant_selections() const;

    // A copy of the selections with every feature another package's
    // [[requirement]] needs switched on (also over the user's off choice).
    // Each destination may be null: `implicit` receives each feature switched
    // on that way, `diagnostics` and `messages` each requirement that cannot
    // be met, in processing order.
    std::map<std::string, ModSelection> effective_selections(
        std::vector<ModResolution::ImplicitFeature>* implicit, std::vector<ModResolution::Diagnostic>* diagnostics,
        std::vector<std::string>* messages) const;
    // Off under the user's choices, on only because another package needs it.
    bool feature_implicitly_enabled(const std::string& package, const std::string& feature) const;

    // The plan for one game image: the active packages checked, ordered by
    // dependency, their contributions merged and the plan sealed with its
    // fingerprint; every failure is one text of the plan's errors, in step
    // order. Read-only on the store; the plan's packages point into the
    // catalogue. With `defer_prepared_media` a package a media preparer has
    // yet to serve contributes no resources and no resource overlays.
    ModResolution resolve(const std::string& game_id, const std::string& exe_sha256,
                          const std::string& disc_sha256, bool defer_prepared_media) const;

    // Media preparation (mods/mod_media/mod_prepare.h): calls the preparer
    // of every package in use for `game_id` that names one, once per enabled
    // feature, and records the outputs as the feature's resource selections.
    // All or nothing: on failure or cancellation ("Preparation canceled.")
    // the selections stay as they were. state.toml is not written.
    bool prepare_resources(const std::string& game_id, const std::filesystem::path& disc_path,
                           const std::filesystem::path& imports_dir, std::string* error, bool use_secondary,
                           const ModPrepareProgress& progress);

    // Resource paths (mod_resource_paths.h); an empty path means none.
    std::filesystem::path generated_resource_default(const std::string& package, const std::string& feature,
                                                     const std::string& resource) const;
    // Registers root/`relative` made absolute for a resource of the version
    // in use. Messages: "invalid generated resource default", "generated
    // resource default must stay relative to mods root", the system's text.
    bool set_generated_feature_resource_default(const std::string& package, const std::string& feature,
                                                const std::string& resource, const std::filesystem::path& relative,
                                                std::string* error = nullptr);
    // The version in use under the stored selection; a shared-source
    // resource follows its binding, else the first package that has a path.
    std::filesystem::path feature_resource_path(const std::string& package, const std::string& feature,
                                                const std::string& resource) const;
    // Whether a switched-on package would need the disc's SHA-256.
    bool needs_disc_digest(const std::string& game_id, const std::string& exe_sha256) const;

    // state.toml in the root. save_state writes every choice held, through a
    // temporary file that is synced and renamed over the old one, unless the
    // file already holds exactly that (a missing file counts as holding no
    // choices); on failure the old file stays as it was and the message ends
    // with the system's reason. load_state replaces selections,
    // quick_mods and sources; a missing file is no choices and true.
    //
    // A failed load_state returns false with "<path>: <message>" and leaves
    // only what was read before the failing entry in memory. The owner must
    // not save that prefix over the file: before its first save after a
    // failed load it moves the unreadable file aside as "state.toml.invalid"
    // (without replacing one already there) and logs it.
    bool save_state(std::string* error = nullptr) const;
    bool load_state(std::string* error = nullptr);

    // Edits: apply one change or none. Failed feature edits may leave an
    // empty selection entry for the package; nothing else changes. Only
    // set_quick_visible saves state.toml.
    bool set_enabled(const std::string& package, bool on, std::string* error = nullptr);
    bool select_version(const std::string& package, const std::string& version, std::string* error = nullptr);
    bool set_option(const std::string& package, const std::string& option, const std::string& value,
                    std::string* error = nullptr);
    bool set_feature_enabled(const std::string& package, const std::string& feature, bool on,
                             std::string* error = nullptr);
    bool set_feature_option(const std::string& package, const std::string& feature, const std::string& option,
                            const std::string& value, std::string* error = nullptr);
    bool set_feature_resource_path(const std::string& package, const std::string& feature,
                                   const std::string& resource, const std::filesystem::path& path,
                                   std::string* error = nullptr);
    bool set_quick_visible(const std::string& package, const std::string& feature, bool visible,
                           std::string* error = nullptr);

    std::map<ModResourceKey, std::filesystem::path> generated_defaults;  // in memory only
    std::filesystem::path root;
    bool developer_features = false;  // keep developer-channel features
    std::vector<std::string> scan_errors;
    ModCatalogue catalogue;  // never holds an id without versions
    std::vector<std::string> excluded_ids;
    std::map<std::string, ModSelection> selections;  // may name packages not installed
    std::map<std::string, bool> quick_mods;          // "<package>/<feature>" -> shown
    std::map<std::string, std::filesystem::path> sources;
};

// Test seams; null restores the real operation. The bytes of
// state.toml.tmp go through `write` (false: the write failed).
using ModStateWriteFn = bool (*)(int fd, const void* data, size_t size);
void mod_state_set_write_seam(ModStateWriteFn write);
// The legacy migration moves a version folder with `rename`, and when that
// fails copies it file by file with `copy_file`.
using ModMoveFn = bool (*)(const std::filesystem::path& from, const std::filesystem::path& to);
void mod_migration_set_seams(ModMoveFn rename, ModMoveFn copy_file);

}  // namespace QuelvaronV4
