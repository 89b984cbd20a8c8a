// [[draw_distance.clamp]]: ALU instructions that read a draw-distance value
// from a register, clamped while a mod switches the clamp on.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "config/game_config_record.h"
#include "config/toml_access.h"

namespace QuelvaronV4 {

// True when `word` is an ALU instruction that reads register `reg` (1..31)
// as a source; the clamp acts on that read.
bool draw_distance_clamp_reads(uint32_t word, uint32_t reg);

// The document's clamp sites in file order; none without the table or array.
std::vector<DrawDistanceClampSite> parse_draw_distance_clamps(const TomlValue& document,
                                                              const std::string& config_path);

}  // namespace QuelvaronV4
