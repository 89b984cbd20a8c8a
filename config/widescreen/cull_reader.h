// [widescreen.cull]: the guest code sites of a title's off-screen rejects,
// family by family, and the margins the widened tests use.
#pragma once

#include <string>

#include "config/game_config_record.h"
#include "config/toml_access.h"

namespace QuelvaronV4 {

// Fills the cull_* and aspect_cone_* fields from the table `cull`.
void read_widescreen_cull(const TomlValue& cull, const std::string& config_path, GameConfig& cfg);

}  // namespace QuelvaronV4
