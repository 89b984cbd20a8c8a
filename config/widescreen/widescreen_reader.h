// [widescreen] of game.toml: HUD sprite tagging, automatic HUD handling, the
// gameplay gate, native-wide dressing and the widescreen choices a title
// offers, then its sub-tables (cull sites, backgrounds).
#pragma once

#include <string>

#include "config/game_config_record.h"
#include "config/toml_access.h"

namespace QuelvaronV4 {

// Reads [widescreen] and its sub-tables when the document has one; without
// it every field keeps its default. The first failing key throws.
void read_widescreen_tables(const TomlValue& document, const std::string& config_path, GameConfig& cfg);

}  // namespace QuelvaronV4
