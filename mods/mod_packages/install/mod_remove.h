// Removing an installed package version (ModPackageManager::remove_version,
// declared with the store) and what it asks of the effective selections.
#pragma once

#include <map>
#include <string>
#include <vector>

#include "mods/mod_packages/mod_selection.h"

namespace QuelvaronV4 {

class ModPackageManager;

// A feature switched on only because a feature of another package
// requires it.
struct ModRequiredFeature {
    std::string package;
    std::string feature;
    std::string required_by_package;
    std::string required_by_feature;
};

// The selections with what other packages require switched on, and each
// feature switched on that way, in the order the requirements were met.
// The answer of the store's effective selections; until they exist, the
// stored selections with nothing required (mod_remove_defaults.cpp).
std::map<std::string, ModSelection> mod_removal_effective_selections(const ModPackageManager& store,
                                                                     std::vector<ModRequiredFeature>& required);

}  // namespace QuelvaronV4
