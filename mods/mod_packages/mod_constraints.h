// A package version's [[constraint]] entries judged under a user's
// selection, and the in-package requirement cascades the feature edits run:
// switching a feature on switches on what it requires, switching one off (or
// changing a value) switches off what no longer holds.
#pragma once

#include <set>
#include <string>

#include "mods/mod_packages/mod_package.h"
#include "mods/mod_packages/mod_selection.h"

namespace QuelvaronV4 {

// A constraint binds only while its own feature is on. Messages: those of
// constraint_satisfied, "requires <feature> to be enabled", "requires
// <feature> <option> = <value>", "unsupported constraint kind".
bool runtime_constraint_satisfied(const ModPackage& package, const ModSelection& selection,
                                  const ModConstraint& constraint, std::string* message);
// Every constraint in manifest order; on the first failure writes its
// feature id and message (either may be null) and returns false.
bool package_constraints_satisfied(const ModPackage& package, const ModSelection& selection,
                                   std::string* feature, std::string* message);

// Switches on, in `selection`, every feature `feature` requires (and what
// those require), storing required option values unchecked. `visiting` holds
// the current chain, which ends cycles. Fails with "<feature>: has an invalid
// feature requirement" when a required feature is missing or legacy.
bool apply_feature_requirements(const ModPackage& package, ModSelection& selection,
                                const std::string& feature, std::set<std::string>& visiting,
                                std::string* message);
// Switches off, pass after pass, every enabled feature whose requires_feature
// constraint no longer holds; never switches anything on.
void cascade_unsatisfied_feature_requirements(const ModPackage& package, ModSelection& selection);

}  // namespace QuelvaronV4
