// Removing an installed package version: ModPackageManager::remove_version,
// declared with the store. It judges the version against the effective
// selections, so a feature another package requires keeps its version.
#pragma once

#include "mods/mod_packages/mod_package_manager.h"
