// The plan's merge after every package contributed: a count of derived
// discs, then the plug-in, write and overlay passes. Of two equal items the
// earlier stays; an item that contradicts one already kept is refused and
// reported as a Diagnostic whose message is also one of the plan's errors.
#pragma once

#include "mods/mod_packages/plan/mod_resolution.h"

namespace QuelvaronV4 {

void mod_merge_plan(ModResolution& plan);

}  // namespace QuelvaronV4
