// ModPackageManager::resolve: the steps that turn the catalogue and the
// effective selections into one plan.
#include <algorithm>

#include "mods/mod_packages/mod_constraints.h"
#include "mods/mod_packages/mod_option_values.h"
#include "mods/mod_packages/mod_package_manager.h"
#include "mods/mod_packages/mod_semver.h"
#include "mods/mod_packages/plan/mod_contributions.h"
#include "mods/mod_packages/plan/mod_merge.h"
#include "mods/mod_packages/plan/mod_plan_text.h"
#include "mods/mod_plugins/mod_plugin_registry.h"

namespace QuelvaronV4 {

namespace {

using Selections = std::map<std::string, ModSelection>;
using Active = std::map<std::string, const ModPackage*>;

// A game id of "*" and an empty digest each accept anything; otherwise the strings must be equal,
// letter case included. All three parts must match within one target, so parts of different
// targets are not combined.
bool target_matches(const ModTarget& t, const std::string& game, const std::string& exe, const std::string& disc) {
    return (t.game_id == "*" || t.game_id == game) && (t.exe_sha256.empty() || t.exe_sha256 == exe) &&
           (t.disc_sha256.empty() || t.disc_sha256 == disc);
}

Active active_packages(const ModCatalogue& catalogue, const Selections& selections, const std::string& game,
                       const std::string& exe, const std::string& disc, std::vector<std::string>& errors) {
    Active active;
    for (const auto& [id, versions] : catalogue) {
        const ModSelection& selection = mod_selection_of(selections, id);
        const ModPackage* version = find_selected(catalogue, id, selection);
        if (!version) {
            // A catalogue package without a selection entry is passed over silently; the error is
            // for one whose entry leads to no version.
            if (selections.count(id)) errors.push_back("selected package/version is not installed: " + id);
            continue;
        }
        // Tested before the targets, so a package made for another game can stay installed with
        // its features off without failing the plan.
        if (!has_enabled_feature(*version, selection)) continue;
        const bool targeted = std::any_of(version->targets.begin(), version->targets.end(),
                                          [&](const ModTarget& t) { return target_matches(t, game, exe, disc); });
        if (targeted) active[id] = version;
        else errors.push_back("package does not target this game/image: " + id);
    }
    return active;
}

// Returns whether the feature is on and points `values` at its stored option values. A legacy
// feature takes both from the package-level selection. Without an entry for the feature `values`
// becomes null, though the result can still be true through default_enabled.
bool feature_on_for_options(const ModFeature& feature, const ModSelection& selection,
                            const std::map<std::string, std::string>*& values) {
    if (feature.legacy) {
        values = &selection.values;
        return selection.enabled;
    }
    const auto chosen = selection.features.find(feature.id);
    values = chosen == selection.features.end() ? nullptr : &chosen->second.values;
    // An entry may hold option values without an on/off choice; the feature's default then
    // decides.
    if (chosen != selection.features.end() && chosen->second.enabled.has_value()) return *chosen->second.enabled;
    return feature.default_enabled;
}

// Checks only values stored under features that are on, so a stale value in a switched-off feature
// cannot fail the plan. An option with no stored value is not an error.
void check_options(const ModPackage& p, const ModSelection& selection, std::vector<std::string>& errors) {
    for (const ModOption& option : p.options) {
        const ModFeature* feature = find_feature(p, option.feature);
        if (!feature) continue;
        const std::map<std::string, std::string>* values = nullptr;
        if (!feature_on_for_options(*feature, selection, values) || !values) continue;
        const auto stored = values->find(option.id);
        if (stored == values->end()) continue;
        if (!valid_option_value(option, stored->second))
            errors.push_back(p.id + "/" + feature->id + ": invalid value for " + option.id);
    }
}

// Adds every problem it finds instead of stopping at the first, so one resolve reports them
// together.
void check_package(const ModPackage& p, const Active& active, const Selections& selections,
                   std::vector<std::string>& errors) {
    for (const ModRequirement& dependency : p.dependencies) {
        // Looks in the active set, not the catalogue: a dependency that is installed but switched
        // off, or made for another image, counts as missing.
        const auto found = active.find(dependency.id);
        if (found == active.end()) errors.push_back(p.id + " requires enabled package " + dependency.id);
        else if (!version_satisfies(found->second->version, dependency.version))
            errors.push_back(p.id + " requires " + dependency.id + " " + dependency.version);
    }
    // It is enough for one side to declare the conflict, because resolve runs this check for each
    // active package.
    for (const std::string& conflict : p.conflicts)
        if (active.count(conflict)) errors.push_back(p.id + " conflicts with " + conflict);
    const ModSelection& selection = mod_selection_of(selections, p.id);
    std::string feature;
    std::string message;
    if (!package_constraints_satisfied(p, selection, &feature, &message))
        errors.push_back(p.id + "/" + feature + ": " + message);
    if (selections.count(p.id)) check_options(p, selection, errors);
    // sizeof counts the terminating null, so the prefix length is 8 and "builtin:abc" looks up
    // "abc". A resolver without the prefix is not checked here.
    constexpr size_t kPrefix = sizeof("builtin:") - 1;
    if (p.resolver.compare(0, kPrefix, "builtin:") == 0 && !mod_builtin_resolver(p.resolver.substr(kPrefix)))
        errors.push_back(p.id + ": built-in resolver is unavailable: " + p.resolver.substr(kPrefix));
}

// Depth-first walk that places each package after the active packages it depends on.
struct DependencyOrder {
    const Active& active;
    std::vector<std::string>& errors;
    std::map<std::string, bool> done;  // false while visiting
    std::vector<const ModPackage*> order;

    void visit(const std::string& id) {
        const auto mark = done.find(id);
        if (mark != done.end()) {
            // An id met again while unfinished is on the current path. Returning ends the
            // recursion, and the error makes resolve give up before it uses the order.
            if (!mark->second) errors.push_back("dependency cycle includes " + id);
            return;
        }
        done[id] = false;
        const ModPackage* package = active.at(id);
        std::vector<std::string> needs;
        // Inactive dependencies are left out because active.at would throw for them; check_package
        // has already reported them.
        for (const ModRequirement& dependency : package->dependencies)
            if (active.count(dependency.id)) needs.push_back(dependency.id);
        // Sorting makes the order independent of how a manifest lists its dependencies. Together
        // with the ascending walk over the active map, equal input gives equal plan order and so
        // an equal fingerprint. If a needs c and b, the order is b, c, a.
        std::sort(needs.begin(), needs.end());
        for (const std::string& need : needs) visit(need);
        done[id] = true;
        order.push_back(package);
    }
};

// Drops what the plan would apply but keeps errors, diagnostics and implicit features, which
// explain the failure.
void discard_items(ModResolution& plan) {
    plan.packages.clear();
    plan.writes.clear();
    plan.overlays.clear();
    plan.derived_discs.clear();
    plan.plugins.clear();
    plan.resources.clear();
}

}  // namespace

// Runs in two stages: selection, checks and ordering first, then contributions, merging and the
// fingerprint. Errors of the first stage are collected before it gives up; `ok` is set as the last
// step, so it stays false on every failing path.
ModResolution ModPackageManager::resolve(const std::string& game_id, const std::string& exe_sha256,
                                         const std::string& disc_sha256, bool defer_prepared_media) const {
    ModResolution plan;
    try {
        const Selections effective =
            effective_selections(&plan.implicit_features, &plan.diagnostics, &plan.errors);
        const Active active = active_packages(catalogue, effective, game_id, exe_sha256, disc_sha256, plan.errors);
        for (const auto& [id, package] : active) check_package(*package, active, effective, plan.errors);
        DependencyOrder order{active, plan.errors, {}, {}};
        for (const auto& [id, package] : active) order.visit(id);
        // Contributions start only from a checked and fully ordered set. Nothing has been added to
        // the plan's items yet, so there is nothing to discard.
        if (!plan.errors.empty()) return plan;
        plan.packages = std::move(order.order);

        const ModContributionContext context{*this, active, effective, defer_prepared_media};
        // Packages contribute in dependency order, so what a package adds comes after the
        // contributions of those it needs.
        for (const ModPackage* package : plan.packages) mod_contribute_package(context, *package, plan);
        // Must come before the fingerprint, which has to describe the merged plan.
        mod_merge_plan(plan);
        if (plan.errors.empty()) {
            plan.fingerprint = fingerprint_text(canonical_resolution(plan.packages, effective, plan.writes,
                                                                     plan.overlays, plan.derived_discs,
                                                                     plan.plugins, plan.resources, disc_sha256));
            plan.selections = effective;
            plan.ok = true;
            return plan;
        }
    } catch (const std::exception& e) {
        // Outside input must never end the process: an allocation or file
        // system failure fails the plan like any other error.
        plan.errors.push_back(std::string("mod resolution failed: ") + e.what());
    }
    // Reached after contribution or merge errors and after an exception; the items gathered so far
    // are incomplete and must not be applied.
    discard_items(plan);
    return plan;
}

}  // namespace QuelvaronV4
