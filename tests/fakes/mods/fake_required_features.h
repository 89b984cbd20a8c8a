// Effective selections for the removal tests until the store computes
// them: the stored selections with each listed feature switched on.
#pragma once

#include <vector>

#include "mods/mod_packages/install/mod_remove.h"

namespace mod_fakes {

// Listed in the order the store would report them; tests reset it.
extern std::vector<QuelvaronV4::ModRequiredFeature> g_required_features;

}  // namespace mod_fakes
