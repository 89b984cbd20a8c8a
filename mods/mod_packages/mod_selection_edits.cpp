// The user's edits of the mod choices: each checks its arguments in a fixed
// order, then applies the whole change or nothing.
#include <set>
#include <system_error>

#include "config/toml_access.h"
#include "mods/mod_packages/mod_constraints.h"
#include "mods/mod_packages/mod_option_values.h"
#include "mods/mod_packages/mod_package_manager.h"

namespace fs = std::filesystem;

namespace QuelvaronV4 {

namespace {

// The constant false lets a caller set the message and leave in one return statement. A null error
// drops the message.
bool refuse(std::string* error, const std::string& message) {
    if (error) *error = message;
    return false;
}

// A feature the user can switch: present in the version in use and not the
// implicit feature of a legacy package.
const ModFeature* switchable(const ModPackage* selected, const std::string& feature) {
    // A null selection gives null too, so callers can pass the result of selected_package
    // unchecked.
    const ModFeature* f = selected ? find_feature(*selected, feature) : nullptr;
    return f && !f->legacy ? f : nullptr;
}

// Judges a changed copy of a selection; only a candidate whose constraints
// all hold replaces the stored one.
bool commit_candidate(const std::string& package, const ModPackage& selected, ModSelection& candidate,
                      ModSelection& stored, const std::string& edited, std::string* error) {
    // Both are filled in by the check. When it names no feature, the message falls back to the one
    // being edited, as in "pack/feature: reason".
    std::string feature;
    std::string message;
    if (!package_constraints_satisfied(selected, candidate, &feature, &message))
        return refuse(error, package + "/" + (feature.empty() ? edited : feature) + ": " + message);
    // The candidate is moved from here, so callers must not read it after a successful commit.
    stored = std::move(candidate);
    return true;
}

}  // namespace

bool ModPackageManager::set_enabled(const std::string& package, bool on, std::string* error) {
    // Asked separately so that an unknown id and a selection naming an absent version get
    // different messages; selected_package gives null for both.
    if (catalogue.find(package) == catalogue.end()) return refuse(error, "package is not installed");
    const ModPackage* selected = selected_package(package);
    if (!selected) return refuse(error, "package/version is not installed");
    if (!mod_is_legacy(*selected)) return refuse(error, "feature-style packages must be enabled per feature");
    // operator[] may insert, so it comes after every check and a refused call leaves no new entry.
    selections[package].enabled = on;
    return true;
}

// Does not go through selected_package, so the user can still move away from a version that is no
// longer installed. Feature switches, option values and paths stay stored as they are and are read
// against the new version.
bool ModPackageManager::select_version(const std::string& package, const std::string& version,
                                       std::string* error) {
    const auto entry = catalogue.find(package);
    if (entry == catalogue.end() || entry->second.find(version) == entry->second.end())
        return refuse(error, "package version is not installed");
    selections[package].version = version;
    return true;
}

bool ModPackageManager::set_option(const std::string& package, const std::string& option,
                                   const std::string& value, std::string* error) {
    const ModPackage* selected = selected_package(package);
    if (!selected) return refuse(error, "package/version is not installed");
    if (!mod_is_legacy(*selected)) return refuse(error, "feature-style package options must name a feature");
    // A legacy package's options are declared under the feature id "legacy", but the value goes
    // into the package-level map, where effective_option_value looks for legacy features.
    const ModOption* declared = find_option(*selected, "legacy", option);
    if (!declared) return refuse(error, "unknown package option");
    if (!valid_option_value(*declared, value)) return refuse(error, "invalid option value");
    selections[package].values[option] = value;
    return true;
}

bool ModPackageManager::set_feature_enabled(const std::string& package, const std::string& feature, bool on,
                                            std::string* error) {
    const ModPackage* selected = selected_package(package);
    if (!switchable(selected, feature)) return refuse(error, "unknown package feature");
    // The selected pointer refers into the catalogue, so an insertion into selections does not
    // disturb it. All changes go to the copy, and a failure halfway leaves the stored features and
    // values untouched.
    ModSelection& stored = selections[package];
    ModSelection candidate = stored;
    if (on) {
        std::set<std::string> visiting;
        // The error pointer is handed on, so no message is added here.
        if (!apply_feature_requirements(*selected, candidate, feature, visiting, error)) return false;
        candidate.features[feature].enabled = true;
    } else {
        // Switched off before the cascade runs, because the cascade works on the candidate as it
        // stands and must already see this feature off.
        candidate.features[feature].enabled = false;
        cascade_unsatisfied_feature_requirements(*selected, candidate);
    }
    return commit_candidate(package, *selected, candidate, stored, feature, error);
}

bool ModPackageManager::set_feature_option(const std::string& package, const std::string& feature,
                                           const std::string& option, const std::string& value,
                                           std::string* error) {
    const ModPackage* selected = selected_package(package);
    const ModOption* declared =
        switchable(selected, feature) ? find_option(*selected, feature, option) : nullptr;
    if (!declared) return refuse(error, "unknown feature option");
    if (!valid_option_value(*declared, value)) return refuse(error, "invalid feature option value");
    ModSelection& stored = selections[package];
    ModSelection candidate = stored;
    // This may create the feature's entry with its switch unset, so setting an option does not
    // turn the feature on or off by itself. The cascade follows because it has to work with the
    // new value.
    candidate.features[feature].values[option] = value;
    cascade_unsatisfied_feature_requirements(*selected, candidate);
    return commit_candidate(package, *selected, candidate, stored, feature, error);
}

bool ModPackageManager::set_feature_resource_path(const std::string& package, const std::string& feature,
                                                  const std::string& resource, const fs::path& path,
                                                  std::string* error) {
    const ModPackage* selected = selected_package(package);
    const ModResource* declared =
        switchable(selected, feature) ? find_resource(*selected, feature, resource) : nullptr;
    if (!declared) return refuse(error, "unknown feature resource");
    if (path.empty()) return refuse(error, "resource path is empty");
    // state.toml holds paths as UTF-8 text; any other bytes would make the
    // whole file unreadable at the next start.
    if (!toml_utf8_valid(path.string())) return refuse(error, "resource path is not valid UTF-8");
    std::error_code ec;
    // Follows links, so a link to a folder passes as a folder. With the error code it does not
    // throw; a missing or unreadable path gives a type that fails both tests below.
    const fs::file_status status = fs::status(path, ec);
    if (declared->format == "directory" || declared->format == "folder") {
        if (!fs::is_directory(status)) return refuse(error, "selected resource path is not a directory");
    } else if (!fs::is_regular_file(status)) {
        return refuse(error, "selected resource path is not a file");
    }
    // A shared source is stored once under its own name, outside any package's selection, so
    // binding it again replaces the path for that name. Other paths belong to one feature of one
    // package.
    if (!declared->shared_source.empty())
        sources[declared->shared_source] = path;
    else
        selections[package].features[feature].resources[resource] = path.string();
    return true;
}

// The one edit here that saves at once; the others change memory and leave saving to the caller.
// save_state writes the whole state, so earlier unsaved edits reach the file with it.
bool ModPackageManager::set_quick_visible(const std::string& package, const std::string& feature,
                                          bool visible, std::string* error) {
    if (!selected_feature(package, feature))
        return refuse(error, "unknown feature: " + package + "/" + feature);
    // The whole map is kept because the key may be new: restoring it after a failed save also
    // removes an inserted key, which putting back an old value could not do.
    const std::map<std::string, bool> kept = quick_mods;
    quick_mods[package + "/" + feature] = visible;
    if (save_state(error)) return true;
    quick_mods = kept;
    return false;
}

}  // namespace QuelvaronV4
