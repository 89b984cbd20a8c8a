// The Mods view's "Features" page: every listed mod feature grouped and
// sorted with its switch, search, "Disable all", and the selected
// feature's details, files, validation findings and option editors.
// Rebuilt from the provider every frame. Launcher main thread only.
#pragma once

#include <cstdint>
#include <vector>

#include "launcher/dorvik_launcher.h"

struct LauncherModel;

struct ModFeatureListItem {
    int32_t index;  // the provider's feature index
    DorvikLauncherCModFeature feature;
};

// group, name, package_id, id (strcmp), for a stable sort.
bool mod_feature_less(const ModFeatureListItem& a, const ModFeatureListItem& b);
// The listed features matching the search, sorted; corrects the model's
// selection. `any_listed` tells whether some feature is listed at all.
std::vector<ModFeatureListItem> mod_feature_list(LauncherModel* model, bool* any_listed);
// Switches every listed, non-builtin feature off; all or nothing.
void mod_disable_all(LauncherModel* model);
