// Which version of a package is in use and what the user's choices mean for
// its features and options; the store's read-only queries over them.
#include "mods/mod_packages/mod_selection.h"

#include "mods/mod_packages/mod_package_manager.h"
#include "mods/mod_packages/mod_semver.h"

namespace QuelvaronV4 {

// Gives back a reference, so looking up a package nobody has touched costs no copy and adds no
// entry. The reference into the map holds only as long as that entry stays there.
const ModSelection& mod_selection_of(const std::map<std::string, ModSelection>& selections,
                                     const std::string& package) {
    // Static because the reference outlives the call. It reads as the defaults: package switch
    // off, no version named, no stored values.
    static const ModSelection empty;
    const auto entry = selections.find(package);
    return entry == selections.end() ? empty : entry->second;
}

bool mod_is_legacy(const ModPackage& package) {
    // The size test comes first, so a package with no features never reaches features[0].
    return package.features.size() == 1 && package.features[0].legacy;
}

const ModPackage* find_selected(const ModCatalogue& catalogue, const std::string& package,
                                const ModSelection& selection) {
    const auto entry = catalogue.find(package);
    // An id whose version map is empty counts as not installed, as dormant_selections also has it.
    if (entry == catalogue.end() || entry->second.empty()) return nullptr;
    const auto& versions = entry->second;
    if (!selection.version.empty()) {
        // Looked up by exact text, so "1.0" does not find "1.0.0".
        const auto chosen = versions.find(selection.version);
        return chosen == versions.end() ? nullptr : &chosen->second;
    }
    // The map's last key would be the wrong pick, since byte order puts "1.9.0" after "1.10.0";
    // hence the scan with compare_semver. The strict > keeps the earlier key on a tie: "01.0.0"
    // and "1.0.0" have equal numbers, and "01.0.0" stays.
    const ModPackage* best = nullptr;
    for (const auto& [version, candidate] : versions)
        if (!best || compare_semver(version, best->version) > 0) best = &candidate;
    return best;
}

bool is_feature_enabled(const ModPackage&, const ModSelection& selection, const ModFeature& feature) {
    if (feature.legacy) return selection.enabled;
    const auto entry = selection.features.find(feature.id);
    // An entry can exist just because an option value or a path was stored for the feature. Its
    // switch is then unset, and the default must still apply.
    if (entry != selection.features.end() && entry->second.enabled) return *entry->second.enabled;
    return feature.default_enabled;
}

bool has_enabled_feature(const ModPackage& package, const ModSelection& selection) {
    for (const ModFeature& feature : package.features)
        if (is_feature_enabled(package, selection, feature)) return true;
    return false;
}

// Legacy options are stored on the package selection, those of other features under the feature's
// own entry. The stored text is not checked against the declaration here, so a value kept from
// another version comes back unchanged.
std::string effective_option_value(const ModPackage& package, const ModSelection& selection,
                                   const std::string& feature, const std::string& option) {
    if (const ModFeature* f = find_feature(package, feature)) {
        const std::map<std::string, std::string>* values = &selection.values;
        if (!f->legacy) {
            const auto entry = selection.features.find(feature);
            values = entry == selection.features.end() ? nullptr : &entry->second.values;
        }
        if (values) {
            const auto stored = values->find(option);
            if (stored != values->end()) return stored->second;
        }
    }
    const ModOption* declared = find_option(package, feature, option);
    return declared ? declared->default_value : std::string();
}

// An empty set of conditions matches. The options are looked up in the given feature and compared
// as text, so a default applies when nothing is stored, and "True" does not match "true".
bool conditions_match(const ModPackage& package, const ModSelection& selection, const std::string& feature,
                      const ModConditions& conditions) {
    for (const auto& [option, value] : conditions)
        if (effective_option_value(package, selection, feature, option) != value) return false;
    return true;
}

const ModPackage* ModPackageManager::selected_package(const std::string& package) const {
    return find_selected(catalogue, package, mod_selection_of(selections, package));
}

const ModFeature* ModPackageManager::selected_feature(const std::string& package,
                                                      const std::string& feature) const {
    const ModPackage* selected = selected_package(package);
    return selected ? find_feature(*selected, feature) : nullptr;
}

bool ModPackageManager::feature_enabled(const std::string& package, const std::string& feature) const {
    const ModPackage* selected = selected_package(package);
    const ModFeature* f = selected ? find_feature(*selected, feature) : nullptr;
    if (!f) return false;
    return is_feature_enabled(*selected, mod_selection_of(selections, package), *f);
}

bool ModPackageManager::quick_visible(const std::string& package, const std::string& feature) const {
    // The stored choice is keyed "package/feature" and answers before the catalogue is asked, so
    // it counts even when the package is not installed.
    const auto entry = quick_mods.find(package + "/" + feature);
    if (entry != quick_mods.end()) return entry->second;
    const ModFeature* f = selected_feature(package, feature);
    return f && f->quick;
}

bool ModPackageManager::feature_resource_active(const std::string& package, const std::string& feature,
                                                const std::string& resource) const {
    const ModPackage* selected = selected_package(package);
    const ModResource* r = selected ? find_resource(*selected, feature, resource) : nullptr;
    if (!r) return false;
    // Judges the conditions alone: a resource can be active while its feature is switched off, so
    // a caller that cares must ask feature_enabled too.
    return conditions_match(*selected, mod_selection_of(selections, package), r->feature, r->conditions);
}

std::string ModPackageManager::feature_option_value(const std::string& package, const std::string& feature,
                                                    const std::string& option) const {
    const ModPackage* selected = selected_package(package);
    if (!selected) return {};
    return effective_option_value(*selected, mod_selection_of(selections, package), feature, option);
}

// Lists ids with choices but no installed version at all. A selection naming the absent "2.0.0"
// while "1.0.0" is installed is not listed, although selected_package gives null for it.
std::vector<std::string> ModPackageManager::dormant_selections() const {
    std::vector<std::string> ids;
    for (const auto& [id, selection] : selections) {
        const auto entry = catalogue.find(id);
        if (entry == catalogue.end() || entry->second.empty()) ids.push_back(id);
    }
    return ids;
}

}  // namespace QuelvaronV4
