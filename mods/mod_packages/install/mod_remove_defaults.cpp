// Stand-in until the store computes effective selections: the user's own
// choices, no feature switched on by another package's requirement.
#include "mods/mod_packages/install/mod_remove.h"
#include "mods/mod_packages/mod_package_manager.h"

namespace QuelvaronV4 {

__attribute__((weak)) std::map<std::string, ModSelection> mod_removal_effective_selections(
    const ModPackageManager& store, std::vector<ModRequiredFeature>& required) {
    required.clear();
    return store.selections;
}

}  // namespace QuelvaronV4
