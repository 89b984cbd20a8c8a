/*
 * Works on a copy of the store's selections, so the store itself stays as it was, and hands the
 * test's feature list back through the out parameter.
 */
#include "fakes/mods/fake_required_features.h"

#include "mods/mod_packages/mod_package_manager.h"

namespace mod_fakes {
std::vector<QuelvaronV4::ModRequiredFeature> g_required_features;
}  // namespace mod_fakes

namespace QuelvaronV4 {

std::map<std::string, ModSelection> mod_removal_effective_selections(const ModPackageManager& store,
                                                                     std::vector<ModRequiredFeature>& required) {
    std::map<std::string, ModSelection> effective = store.selections;
    required = mod_fakes::g_required_features;
    // A package with no stored selection gets a default entry here.
    for (const ModRequiredFeature& feature : required) effective[feature.package].features[feature.feature].enabled = true;
    return effective;
}

}  // namespace QuelvaronV4
