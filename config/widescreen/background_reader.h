// [widescreen.bg2d], [widescreen.backdrop] and [widescreen.dome]: how a
// title's backgrounds are widened.
#pragma once

#include "config/game_config_record.h"
#include "config/toml_access.h"

namespace QuelvaronV4 {

// Reads whichever of the three sub-tables `widescreen` holds; the fields of
// an absent one keep their defaults.
void read_widescreen_backgrounds(const TomlValue& widescreen, GameConfig& cfg);

}  // namespace QuelvaronV4
