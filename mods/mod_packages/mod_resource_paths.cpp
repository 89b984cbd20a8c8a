/*
 * Works out which file or folder stands behind a package's resource, and whether a disc's hash
 * must be known before packages can be matched to it. A resource path comes from the user's
 * choice, else the package's own default, else a default generated at run time. Resources with a
 * shared source are first looked up among the store's bindings and then across the catalogue's
 * packages. The lookups are read-only; registering a generated default is the one change made to
 * the store here.
 */
#include "mods/mod_packages/mod_resource_paths.h"

#include <system_error>

#include "mods/mod_packages/mod_files.h"
#include "mods/mod_packages/mod_package_manager.h"

namespace fs = std::filesystem;

namespace QuelvaronV4 {

namespace {

bool generated_default_refused(std::string* error, const std::string& message) {
    if (error) *error = message;
    return false;
}

// "*" stands for every game, and an empty executable hash places no condition on the executable.
bool target_matches(const ModTarget& target, const std::string& game_id, const std::string& exe_sha256) {
    return (target.game_id == "*" || target.game_id == game_id) &&
           (target.exe_sha256.empty() || target.exe_sha256 == exe_sha256);
}

}  // namespace

// An empty result covers each failure: a missing entry, the wrong kind for the format, or a path
// that leaves the package folder. The path returned is the one below the package folder, not its
// resolved form.
fs::path package_default_path(const ModPackage& package, const ModResource& resource) {
    const fs::path candidate = package.folder / mod_relative_name(resource.default_path);
    const bool folder = resource.format == "directory" || resource.format == "folder";
    std::error_code ec;
    const fs::file_status status = fs::status(candidate, ec);
    if (ec || (folder ? !fs::is_directory(status) : !fs::is_regular_file(status))) return {};
    // Both paths are resolved before they are compared, so a link inside the package that leads
    // elsewhere is caught. For a package at /m/p, a default that resolves to /m/x becomes "../x"
    // and is refused.
    const fs::path real = fs::canonical(candidate, ec);
    if (ec) return {};
    const fs::path root = fs::canonical(package.folder, ec);
    if (ec) return {};
    const fs::path inside = real.lexically_relative(root);
    if (inside.empty() || (inside.has_root_name() && inside.has_root_directory())) return {};
    if (*inside.begin() == "..") return {};
    return candidate;
}

fs::path effective_resource_path(const ModPackage& package, const ModSelection& selection,
                                 const std::string& feature, const std::string& resource,
                                 const fs::path& generated_default) {
    // Unknown and legacy features have no resource paths, whatever the selection holds.
    const ModFeature* f = find_feature(package, feature);
    if (!f || f->legacy) return {};
    const auto chosen = selection.features.find(feature);
    if (chosen != selection.features.end()) {
        const auto path = chosen->second.resources.find(resource);
        // The user's path is returned without looking at the disk; an empty one counts as no
        // choice.
        if (path != chosen->second.resources.end() && !path->second.empty()) return fs::path(path->second);
    }
    const ModResource* declared = find_resource(package, feature, resource);
    // A declared default is final: when it turns out unusable the result is empty, and the
    // generated default is not tried.
    if (declared && !declared->default_path.empty() && !package.folder.empty())
        return package_default_path(package, *declared);
    return generated_default;
}

fs::path ModPackageManager::generated_resource_default(const std::string& package, const std::string& feature,
                                                       const std::string& resource) const {
    const auto found = generated_defaults.find({package, feature, resource});
    return found == generated_defaults.end() ? fs::path() : found->second;
}

bool ModPackageManager::set_generated_feature_resource_default(const std::string& package,
                                                               const std::string& feature,
                                                               const std::string& resource,
                                                               const fs::path& relative, std::string* error) {
    const ModPackage* version = selected_package(package);
    const ModResource* declared = version ? find_resource(*version, feature, resource) : nullptr;
    if (!declared || !declared->shared_source.empty() || relative.empty() || relative.has_root_name() ||
        relative.has_root_directory())
        return generated_default_refused(error, "invalid generated resource default");
    // Checked element by element, so "a/../b" is refused although it would end up below the root.
    // A trailing slash yields an empty last element and is refused as well.
    for (const fs::path& element : relative)
        if (element.empty() || element == "." || element == "..")
            return generated_default_refused(error, "generated resource default must stay relative to mods root");
    std::error_code ec;
    // Made absolute now, so a later change of the working directory cannot redirect it. The target
    // need not exist yet.
    const fs::path absolute = fs::absolute(root / relative, ec);
    if (ec) return generated_default_refused(error, ec.message());
    generated_defaults[{package, feature, resource}] = absolute;
    return true;
}

fs::path ModPackageManager::feature_resource_path(const std::string& package, const std::string& feature,
                                                  const std::string& resource) const {
    const ModPackage* version = selected_package(package);
    if (!version) return {};
    const ModResource* declared = find_resource(*version, feature, resource);
    // An undeclared resource also takes this branch, where a stored user path or a generated
    // default can still answer.
    if (!declared || declared->shared_source.empty())
        return effective_resource_path(*version, mod_selection_of(selections, package), feature, resource,
                                       generated_resource_default(package, feature, resource));
    const auto bound = sources.find(declared->shared_source);
    // A binding wins outright; its path is not tested.
    if (bound != sources.end()) return bound->second;
    for (const auto& [id, versions] : catalogue) {
        const auto selection = selections.find(id);
        const ModPackage* other = selected_package(id);
        // A package needs a stored selection entry to supply a shared resource. The asking package
        // takes part in this walk too, so its own path can be the answer.
        if (!other || selection == selections.end()) continue;
        for (const ModResource& candidate : other->resources) {
            if (candidate.shared_source != declared->shared_source) continue;
            fs::path path = effective_resource_path(*other, selection->second, candidate.feature, candidate.id,
                                                    generated_resource_default(id, candidate.feature, candidate.id));
            if (!path.empty()) return path;
        }
    }
    return {};
}

// The answer is true as soon as one package in use with a feature on needs the hash, which spares
// the caller hashing a disc for nothing.
bool ModPackageManager::needs_disc_digest(const std::string& game_id, const std::string& exe_sha256) const {
    for (const auto& [id, versions] : catalogue) {
        const ModSelection& selection = mod_selection_of(selections, id);
        const ModPackage* version = find_selected(catalogue, id, selection);
        if (!version || !has_enabled_feature(*version, selection)) continue;
        if (!version->derived_discs.empty()) return true;
        bool open_target = false;
        bool digest_target = false;
        for (const ModTarget& target : version->targets) {
            if (!target_matches(target, game_id, exe_sha256)) continue;
            (target.disc_sha256.empty() ? open_target : digest_target) = true;
        }
        // A matching target without a disc hash accepts any disc, so it outweighs those that name
        // one. With one target of each kind the package needs no hash; with just the hashed one it
        // does.
        if (!open_target && digest_target) return true;
    }
    return false;
}

}  // namespace QuelvaronV4
