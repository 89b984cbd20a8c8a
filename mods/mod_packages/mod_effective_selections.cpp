// The effective view of the user's choices: features other packages require
// switched on in a copy, never in the stored selections.
#include <set>
#include <tuple>

#include "mods/mod_packages/mod_constraints.h"
#include "mods/mod_packages/mod_package_manager.h"
#include "mods/mod_packages/mod_semver.h"

namespace QuelvaronV4 {

namespace {

using RequirementKey = std::tuple<std::string, std::string, std::string, std::string>;

// State of one computation. result starts as a copy of the stored selections and takes the
// changes, so requirements acted on later see features switched on earlier. The three output
// pointers may be null, which drops that output.
struct EffectiveRun {
    const ModCatalogue& catalogue;
    std::map<std::string, ModSelection> result;
    // Requirements that have applied, keyed by requiring and required package and feature; a key
    // is acted on or reported once, however many passes run.
    std::set<RequirementKey> processed;
    std::vector<ModResolution::ImplicitFeature>* implicit;
    std::vector<ModResolution::Diagnostic>* diagnostics;
    std::vector<std::string>* messages;

    // Returned by value, so a caller can edit it without touching result; a package without an
    // entry gets a default selection.
    ModSelection selection_of(const std::string& package) const {
        const auto found = result.find(package);
        return found == result.end() ? ModSelection() : found->second;
    }

    void report(const std::string& package, const ModFeatureRequirement& requirement, const std::string& reason) {
        ModResolution::Diagnostic diagnostic;
        diagnostic.message = package + "/" + requirement.feature + " requires " + requirement.package + "/" +
                             requirement.requires_feature + ", but " + reason;
        diagnostic.resource = "requirement:" + requirement.package + "/" + requirement.requires_feature;
        diagnostic.package = package;
        diagnostic.feature = requirement.feature;
        diagnostic.other_package = requirement.package;
        diagnostic.other_feature = requirement.requires_feature;
        // The text is copied here before the next line moves the diagnostic away.
        if (messages) messages->push_back(diagnostic.message);
        if (diagnostics) diagnostics->push_back(std::move(diagnostic));
    }

    // Whether this requirement switched its feature on.
    bool act(const std::string& package, const ModFeatureRequirement& requirement) {
        const ModSelection own = selection_of(package);
        const ModPackage* version = find_selected(catalogue, package, own);
        const ModFeature* requiring = version ? find_feature(*version, requirement.feature) : nullptr;
        if (!requiring || !is_feature_enabled(*version, own, *requiring)) return false;
        if (!conditions_match(*version, own, requirement.feature, requirement.conditions)) return false;
        const std::string& q = requirement.package;
        const std::string& g = requirement.requires_feature;
        // Recorded after the feature and condition tests, so a requirement that does not apply yet
        // is tried again in a later pass.
        if (!processed.insert({package, requirement.feature, q, g}).second) return false;

        const auto entry = catalogue.find(q);
        if (entry == catalogue.end() || entry->second.empty()) {
            report(package, requirement, "package " + q + " is not in this build's mod catalog");
            return false;
        }
        // Edited apart from result, because apply_feature_requirements can fail after switching
        // some features on; result takes the copy over on success.
        ModSelection copy = selection_of(q);
        const ModPackage* used = find_selected(catalogue, q, copy);
        if (!used) {
            report(package, requirement, "the selected version of " + q + " is not installed");
            return false;
        }
        if (!version_satisfies(used->version, requirement.version)) {
            report(package, requirement, q + " " + used->version + " does not satisfy " + requirement.version);
            return false;
        }
        const ModFeature* required = find_feature(*used, g);
        if (!required || required->legacy) {
            report(package, requirement, q + " " + used->version + " has no feature " + g);
            return false;
        }
        // Already on, by the user's choice or an earlier requirement: nothing changes and no
        // implicit record is made.
        if (is_feature_enabled(*used, copy, *required)) return false;
        copy.features[g].enabled = true;
        std::set<std::string> visiting;
        std::string failure;
        if (!apply_feature_requirements(*used, copy, g, visiting, &failure)) {
            report(package, requirement, failure);
            return false;
        }
        result[q] = std::move(copy);
        // Names g alone; features that g's own constraints switched on get no record here.
        if (implicit) implicit->push_back({q, g, package, requirement.feature});
        return true;
    }
};

}  // namespace

// Runs passes until one switches nothing on. Say a/x requires b/y, b/y requires c/z, just x is on
// and b's turn comes before a's: pass one skips b's requirement and switches y on, pass two
// switches z on, pass three changes nothing. The loop ends because act returns true just after
// adding a new key to processed, and the requirements are finite in number.
std::map<std::string, ModSelection> ModPackageManager::effective_selections(
    std::vector<ModResolution::ImplicitFeature>* implicit, std::vector<ModResolution::Diagnostic>* diagnostics,
    std::vector<std::string>* messages) const {
    EffectiveRun run{catalogue, selections, {}, implicit, diagnostics, messages};
    for (bool changed = true; changed;) {
        changed = false;
        for (const auto& [package, versions] : catalogue) {
            const ModPackage* version = find_selected(catalogue, package, run.selection_of(package));
            if (!version) continue;
            // The requirements belong to the version found at the start of
            // the package's turn; an entry switched on below cannot change it.
            for (const ModFeatureRequirement& requirement : version->requirements)
                if (run.act(package, requirement)) changed = true;
        }
    }
    // result is a member of a local, which a plain return would copy.
    return std::move(run.result);
}

// Computes the whole effective view again on each call. A feature that feature_enabled already
// reports as on does not count as implicit.
bool ModPackageManager::feature_implicitly_enabled(const std::string& package, const std::string& feature) const {
    if (feature_enabled(package, feature)) return false;
    std::vector<ModResolution::ImplicitFeature> implicit;
    effective_selections(&implicit, nullptr, nullptr);
    for (const ModResolution::ImplicitFeature& record : implicit)
        if (record.package == package && record.feature == feature) return true;
    return false;
}

}  // namespace QuelvaronV4
