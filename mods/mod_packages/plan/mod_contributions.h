// What one package version of a plan contributes, in the plan's dependency
// order: derived discs and writes (from its patches, or from its builtin
// resolver), overlays with their payloads, plug-in activations and resources
// with their verified payloads. Items are only appended; the merge
// (mod_merge.h) deals with duplicates and conflicts. Every failure is one
// text in the plan's errors, and the failing item is left out.
#pragma once

#include <map>
#include <string>

#include "mods/mod_packages/plan/mod_resolution.h"

namespace QuelvaronV4 {

class ModPackageManager;

struct ModContributionContext {
    const ModPackageManager& manager;
    const std::map<std::string, const ModPackage*>& active;  // the active packages
    const std::map<std::string, ModSelection>& selections;   // the effective selections
    bool defer_prepared_media = false;  // leave out what a media preparer has yet to make
};

void mod_contribute_package(const ModContributionContext& context, const ModPackage& package, ModResolution& plan);

}  // namespace QuelvaronV4
