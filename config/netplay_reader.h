// game.toml [netplay]: disc requirements for networked play, content
// negotiation and the two-local-player vertical split.
#pragma once

#include "config/game_config_record.h"
#include "config/toml_access.h"

namespace QuelvaronV4 {

// Fills the [netplay] fields of `cfg`; an absent table leaves the defaults.
void read_netplay_table(const TomlValue& document, GameConfig& cfg);

}  // namespace QuelvaronV4
