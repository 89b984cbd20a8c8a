// The catalogue: scanning the bundled and installed folders, moving the
// legacy layout into "installed" and dropping developer-channel features.
#include <unistd.h>

#include <algorithm>
#include <set>
#include <system_error>

#include "mods/mod_packages/install/mod_install.h"
#include "mods/mod_packages/mod_package_manager.h"
#include "platform/plat_file.h"

namespace fs = std::filesystem;

namespace QuelvaronV4 {

namespace {

bool real_rename(const fs::path& from, const fs::path& to) {
    std::error_code ec;
    fs::rename(from, to, ec);
    return !ec;
}

// With copy_options::none an existing destination is an error, so a copy cannot silently overwrite
// a file.
bool real_copy_file(const fs::path& from, const fs::path& to) {
    std::error_code ec;
    return fs::copy_file(from, to, fs::copy_options::none, ec) && !ec;
}

// Process-wide and unsynchronised. Neither pointer is ever null, since the setter below puts the
// real operation back for a null argument, so callers need no check.
ModMoveFn s_rename = real_rename;
ModMoveFn s_copy_file = real_copy_file;

bool is_folder(const fs::path& path) {
    std::error_code ec;
    return fs::is_directory(path, ec);  // follows links; an error is "no"
}

// Looks at the entry itself without following links, so a dangling link also counts as something
// occupying the path.
bool anything_at(const fs::path& path) {
    std::error_code ec;
    return fs::exists(fs::symlink_status(path, ec));
}

// Names of the sub-folders of `folder`, sorted so that scan errors come in
// a stable order; false with the system's message when it cannot be listed.
bool list_folders(const fs::path& folder, std::vector<std::string>& names, std::string& message) {
    names.clear();
    std::error_code ec;
    fs::directory_iterator it(folder, ec);
    // A failed increment also ends the loop, so `ec` is tested after it: a listing that broke off
    // halfway must be reported as a failure and not pass for a complete one.
    for (; !ec && it != fs::directory_iterator(); it.increment(ec))
        if (is_folder(it->path())) names.push_back(it->path().filename().string());
    if (ec) {
        message = ec.message();
        return false;
    }
    std::sort(names.begin(), names.end());
    return true;
}

// A missing manifest means "not a package"; one whose type cannot be told
// for another reason goes to the reader, which reports it.
bool manifest_present(const fs::path& manifest) {
    std::error_code ec;
    return fs::status(manifest, ec).type() != fs::file_type::not_found;
}

// Works for any record type with a `feature` member naming its owner; the records that stay keep
// their order.
template <typename T>
void erase_owned(std::vector<T>& items, const std::set<std::string>& features) {
    items.erase(std::remove_if(items.begin(), items.end(),
                               [&](const T& item) { return features.count(item.feature) != 0; }),
                items.end());
}

// Copies a folder tree file by file; links are copied as links.
bool copy_tree(const fs::path& from, const fs::path& to) {
    std::error_code ec;
    // create_directory gives false for a folder that already exists, so a copy is refused unless
    // it starts from an empty target.
    if (!fs::create_directory(to, ec) || ec) return false;
    // Directory links are not descended into by default, so a link pointing back up the tree
    // cannot make this loop endless. A folder is visited before its contents, so the parent of
    // each target exists by then.
    fs::recursive_directory_iterator it(from, ec);
    for (; !ec && it != fs::recursive_directory_iterator(); it.increment(ec)) {
        const fs::path target = to / it->path().lexically_relative(from);
        // The link's own status is needed here: one that follows links would report a linked
        // folder as a folder, and the link test below would never match.
        const fs::file_status status = it->symlink_status(ec);
        if (ec) return false;
        if (fs::is_symlink(status)) {
            fs::copy_symlink(it->path(), target, ec);
        } else if (fs::is_directory(status)) {
            fs::create_directory(target, ec);
        } else if (fs::is_regular_file(status)) {
            if (!s_copy_file(it->path(), target)) return false;
        } else {
            return false;  // a FIFO or device node is no package content
        }
        // Must come before the loop's increment, which reuses `ec` and would wipe out a failed
        // link or folder creation.
        if (ec) return false;
    }
    return !ec;
}

// Moves one legacy version folder to `target`, which does not exist. A copy
// is assembled beside the target and renamed into place only when complete:
// a half copy at the target would pass for a migrated version next time,
// and the only complete copy would then be deleted.
bool move_version(const fs::path& legacy, const fs::path& target) {
    // The cheap path. It fails, for example, when the two folders lie on different file systems,
    // and the copy below takes over.
    if (s_rename(legacy, target)) return true;
    // A sibling of the target, so the final move stays within one parent folder; the process id
    // keeps two processes from assembling in the same place. Remains under that very name are
    // cleared first, because copy_tree refuses an existing folder.
    const fs::path partial = target.string() + ".partial-" + std::to_string(::getpid());
    std::error_code ec;
    fs::remove_all(partial, ec);
    const bool copied = copy_tree(legacy, partial) &&
                        plat_move_noreplace(partial.string(), target.string(), nullptr) == PLAT_MOVE_OK;
    if (!copied) {
        fs::remove_all(partial, ec);
        return false;
    }
    // A failure to delete is ignored, as the target is complete by now. Whatever stays behind is
    // removed by migrate_legacy_root, at its end or on a later scan, when it finds the target
    // occupied.
    fs::remove_all(legacy, ec);
    return true;
}

}  // namespace

void mod_migration_set_seams(ModMoveFn rename, ModMoveFn copy_file) {
    s_rename = rename ? rename : real_rename;
    s_copy_file = copy_file ? copy_file : real_copy_file;
}

ModPackageManager::ModPackageManager(fs::path mods_root) : root(std::move(mods_root)) {}

void ModPackageManager::set_root(fs::path mods_root) {
    root = std::move(mods_root);
    catalogue.clear();
    selections.clear();
    sources.clear();
    // These are absolute paths built from the previous root and would keep pointing into it.
    generated_defaults.clear();
}

fs::path ModPackageManager::installed_root() const {
    return root / "installed";
}

// The order matters. The errors are cleared before the migration, which may add one; the migration
// runs before "installed" is read, so moved versions appear in this same scan; bundled versions
// come first so that installed ones can replace them. When the bundled scan fails, the installed
// folder is not read and the catalogue keeps what was gathered so far.
bool ModPackageManager::scan(std::string* error) {
    catalogue.clear();
    scan_errors.clear();
    mod_clean_install_staging(root / ".staging");
    migrate_legacy_root();
    if (!scan_root(root / "bundled", ModPackageOrigin::bundled, error)) return false;
    return scan_root(root / "installed", ModPackageOrigin::installed, error);
}

bool ModPackageManager::scan_root(const fs::path& folder, ModPackageOrigin origin, std::string* error) {
    std::error_code ec;
    const fs::file_status status = fs::status(folder, ec);
    // A root without this folder is normal and counts as an empty one.
    if (ec || !fs::exists(status)) return true;
    std::string message;
    std::vector<std::string> ids;
    std::vector<std::string> versions;
    // `listed` stops both loops at the first folder that cannot be listed, while a bad manifest
    // just skips its own version.
    bool listed = list_folders(folder, ids, message);
    for (size_t i = 0; listed && i < ids.size(); ++i) {
        listed = list_folders(folder / ids[i], versions, message);
        for (size_t v = 0; listed && v < versions.size(); ++v) {
            const fs::path manifest = folder / ids[i] / versions[v] / "manifest.toml";
            if (!manifest_present(manifest)) continue;
            ModPackage package;
            std::string reason;
            if (!read_manifest(manifest, package, &reason)) {
                scan_errors.push_back(manifest.string() + ": " + reason);
                continue;
            }
            // The folder names and the manifest must agree, because the catalogue is keyed by the
            // manifest's values. A manifest saying version 1.1 inside foo/1.0 is reported and left
            // out, so it cannot take the place of the real foo/1.1.
            if (package.id != ids[i] || package.version != versions[v]) {
                scan_errors.push_back(manifest.string() +
                                      ": package path does not match manifest id/version");
                continue;
            }
            // Excluded packages are dropped without a scan error, but only after their manifest
            // was read, so a broken one is still reported.
            if (std::find(excluded_ids.begin(), excluded_ids.end(), package.id) != excluded_ids.end())
                continue;
            // Stripping edits `package` in place and is skipped altogether when developer features
            // are kept. A package left without a feature does not enter the catalogue.
            if (!developer_features && !strip_developer_features(package)) continue;
            package.origin = origin;
            if (origin == ModPackageOrigin::installed) {
                package.has_bundled_version = false;
                const auto entry = catalogue.find(package.id);
                if (entry != catalogue.end())
                    for (const auto& [version, known] : entry->second)
                        package.has_bundled_version |= known.origin == ModPackageOrigin::bundled;
            }
            // The sole insertion of a scan, reached after every check, so a rejected package
            // leaves no empty id entry behind. An installed version overwrites a bundled one with
            // the same id and version here.
            catalogue[package.id][package.version] = std::move(package);
        }
    }
    if (listed) return true;
    if (error) *error = "cannot scan packages: " + message;
    return false;
}

void ModPackageManager::migrate_legacy_root() {
    const fs::path legacy = root / "packages";
    const fs::path target = installed_root();
    const fs::path bundled = root / "bundled";
    std::error_code ec;
    const fs::file_status status = fs::status(legacy, ec);
    if (ec || !fs::exists(status)) return;
    int32_t failures = 0;
    std::string message;
    std::vector<std::string> ids;
    std::vector<std::string> versions;
    bool listed = list_folders(legacy, ids, message);
    for (size_t i = 0; listed && i < ids.size(); ++i) {
        listed = list_folders(legacy / ids[i], versions, message);
        for (size_t v = 0; listed && v < versions.size(); ++v) {
            const fs::path from = legacy / ids[i] / versions[v];
            const fs::path to = target / ids[i] / versions[v];
            // A version already present in either folder wins and the legacy copy is deleted. This
            // also finishes a migration that was interrupted between filling the target and
            // removing the source.
            if (anything_at(bundled / ids[i] / versions[v]) || anything_at(to)) {
                fs::remove_all(from, ec);
                continue;
            }
            // The id folder must exist before the version can be moved into it. A failure is
            // counted and the loop goes on, so one stubborn version does not hold back the others.
            fs::create_directories(to.parent_path(), ec);
            if (ec || !is_folder(to.parent_path()) || !move_version(from, to)) ++failures;
        }
    }
    // The legacy tree goes only when each listed version was moved or superseded. Anything else in
    // it, such as loose files beside the version folders, is deleted with it.
    if (failures == 0 && listed) {
        fs::remove_all(legacy, ec);
        return;
    }
    scan_errors.push_back(legacy.string() + ": could not migrate " + std::to_string(failures) +
                          " package version(s) to " + target.string() +
                          "; the old catalog was left in place");
}

// The ids are collected before anything is erased, since the owned records carry just the feature
// id and not its channel. With a developer feature "a" and another feature "b", the records of "a"
// go, those of "b" stay and the result is true.
bool ModPackageManager::strip_developer_features(ModPackage& package) {
    std::set<std::string> developer;
    for (const ModFeature& feature : package.features)
        if (feature.channel == ModChannel::developer) developer.insert(feature.id);
    if (developer.empty()) return !package.features.empty();
    package.features.erase(std::remove_if(package.features.begin(), package.features.end(),
                                          [&](const ModFeature& f) { return developer.count(f.id) != 0; }),
                           package.features.end());
    erase_owned(package.options, developer);
    erase_owned(package.constraints, developer);
    erase_owned(package.requirements, developer);
    erase_owned(package.resources, developer);
    erase_owned(package.patches, developer);
    erase_owned(package.overlays, developer);
    erase_owned(package.plugins, developer);
    return !package.features.empty();
}

}  // namespace QuelvaronV4
