// Which mod features and packages the launcher lists: a feature marked
// hidden stays out while the provider hides hidden features, and while it
// does not, shows only when it is switched on. Used by the shell, the Mods
// view's pages and the lobby. No state; safe from any thread the provider
// allows.
#pragma once

#include <cstdint>

#include "launcher/dorvik_launcher.h"

extern "C" {
bool launcher_mod_feature_concealed(const DorvikLauncherCModProvider* provider, const DorvikLauncherCModFeature* feature);
bool launcher_mod_feature_listed(const DorvikLauncherCModProvider* provider, const DorvikLauncherCModFeature* feature);
// One of the seven packages the PlayStation cards show instead of the Mods
// view (compared exactly).
bool launcher_mod_builtin_package(const char* package_id);
// False only for a package whose every feature is concealed.
bool launcher_mod_package_listed(const DorvikLauncherCModProvider* provider, const char* package_id);
// Features that fetch and are listed.
int32_t launcher_mod_listed_feature_count(const DorvikLauncherCModProvider* provider);
}
