// The user's mod choices for one package and its features, and the rules
// that read them: which installed version is in use, whether a feature is
// on and what value an option has.
#pragma once

#include <map>
#include <optional>
#include <string>

#include "mods/mod_packages/mod_package.h"

namespace QuelvaronV4 {

struct ModFeatureSelection {
    // Unset: no choice made, the feature's default_enabled applies. Every
    // edit that switches a feature sets it.
    std::optional<bool> enabled;
    std::map<std::string, std::string> values;     // option id -> value text
    std::map<std::string, std::string> resources;  // resource id -> path (UTF-8)
};

struct ModSelection {
    bool enabled = false;                       // the package switch; only legacy packages read it
    std::string version;                        // empty: the highest installed version
    std::map<std::string, std::string> values;  // options of a legacy package
    std::map<std::string, ModFeatureSelection> features;
};

// The selection stored for a package, or an empty one (never inserted).
const ModSelection& mod_selection_of(const std::map<std::string, ModSelection>& selections,
                                     const std::string& package);

// Package id -> version text -> package version, both in byte order.
using ModCatalogue = std::map<std::string, std::map<std::string, ModPackage>>;

// Exactly one feature, and that one the implicit "legacy" feature.
bool mod_is_legacy(const ModPackage& package);

// The version in use: the one the selection names (no fallback when it is
// not installed), else the highest in semantic order. Null when none.
const ModPackage* find_selected(const ModCatalogue& catalogue, const std::string& package,
                                const ModSelection& selection);
// A legacy feature follows the package switch; any other the stored choice,
// else its default_enabled.
bool is_feature_enabled(const ModPackage& package, const ModSelection& selection, const ModFeature& feature);
bool has_enabled_feature(const ModPackage& package, const ModSelection& selection);
// The stored value as it stands, else the option's default, else "".
std::string effective_option_value(const ModPackage& package, const ModSelection& selection,
                                   const std::string& feature, const std::string& option);
// Every condition's option has exactly the required effective value.
bool conditions_match(const ModPackage& package, const ModSelection& selection, const std::string& feature,
                      const ModConditions& conditions);

}  // namespace QuelvaronV4
