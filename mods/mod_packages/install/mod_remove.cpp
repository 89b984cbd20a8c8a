/*
 * Deletes one installed version from disk and then from the manager's maps, in that order, so a
 * failed deletion leaves catalogue, selections and quick_mods as they were. The refusals come
 * first and read the effective selections, so a version whose feature is on through another
 * package's requirement counts as in use. While other versions of the id remain, its selections
 * and quick mods are kept; they go with the last one.
 */
#include "mods/mod_packages/install/mod_remove.h"

#include <system_error>

#include "mods/mod_packages/mod_package_manager.h"
#include "mods/mod_packages/mod_semver.h"

namespace fs = std::filesystem;

namespace QuelvaronV4 {

namespace {

bool refuse(std::string* error, const std::string& message) {
    if (error) *error = message;
    return false;
}

}  // namespace

bool ModPackageManager::remove_version(const std::string& id, const std::string& version, std::string* error) {
    std::vector<ModResolution::ImplicitFeature> required;
    const std::map<std::string, ModSelection> effective = effective_selections(&required, nullptr, nullptr);

    const ModSelection& own = mod_selection_of(effective, id);
    const ModPackage* in_use = find_selected(catalogue, id, own);
    // A selected version whose features are all off passes this test; selection alone does not
    // make it active.
    if (in_use && in_use->version == version && has_enabled_feature(*in_use, own)) {
        // Names the requiring feature in the message when there is one; the removal is refused
        // either way.
        for (const ModResolution::ImplicitFeature& feature : required)
            if (feature.package == id)
                return refuse(error, "cannot remove a version required by " + feature.required_by_package + "/" +
                                         feature.required_by_feature);
        return refuse(error, "cannot remove an active package version");
    }
    for (const auto& [other, versions] : catalogue) {
        if (other == id) continue;
        const ModSelection& selection = mod_selection_of(effective, other);
        const ModPackage* used = find_selected(catalogue, other, selection);
        // A package with no enabled feature holds back nothing, whatever its dependencies say.
        if (!used || !has_enabled_feature(*used, selection)) continue;
        for (const ModRequirement& dependency : used->dependencies)
            if (dependency.id == id && version_satisfies(version, dependency.version))
                return refuse(error, "cannot remove a version required by " + other);
    }
    const auto package = catalogue.find(id);
    if (package == catalogue.end() || package->second.count(version) == 0)
        return refuse(error, "package version is not installed");
    const ModPackage& target = package->second.at(version);
    if (target.origin == ModPackageOrigin::bundled)
        return refuse(error, "cannot remove a bundled package; it ships with the game");
    std::error_code ec;
    fs::remove_all(target.folder, ec);
    if (ec) return refuse(error, "cannot remove package version: " + ec.message());
    // Copied out now because target refers into the map entry that the next line destroys.
    const fs::path id_folder = target.folder.parent_path();
    package->second.erase(version);
    if (!package->second.empty()) return true;
    // The last version gone: its id's folder and every choice kept for it
    // go too, so nothing of the package stays behind.
    catalogue.erase(package);
    fs::remove(id_folder, ec);  // only when empty
    selections.erase(id);
    // The slash keeps ids with a shared start apart: removing "hud" drops "hud/map" but leaves
    // "hud2/map".
    const std::string prefix = id + "/";
    for (auto it = quick_mods.begin(); it != quick_mods.end();)
        it = it->first.rfind(prefix, 0) == 0 ? quick_mods.erase(it) : std::next(it);
    return true;
}

}  // namespace QuelvaronV4
