// [widescreen.cull.aspect_cone]: view-cone tests made before any screen
// coordinate exists, the camera's forward vector and the render queues that
// must keep room when a wider cone lets more objects through.
#pragma once

#include <array>
#include <cstdint>
#include <string>

#include "config/game_config_record.h"
#include "config/toml_access.h"

namespace QuelvaronV4 {

// Exactly three hexadecimal strings.
std::array<uint32_t, 3> read_hex_triple(const TomlValue& cone, const std::string& key,
                                        const std::string& config_path);
// Exactly three non-negative integers, each read as signed 32-bit.
std::array<uint32_t, 3> read_int_triple(const TomlValue& cone, const std::string& key,
                                        const std::string& config_path);

// Fills the aspect_cone_* fields from the table `cone`.
void read_aspect_cone(const TomlValue& cone, const std::string& config_path, GameConfig& cfg);

}  // namespace QuelvaronV4
