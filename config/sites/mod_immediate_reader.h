// [[mod_immediate.sites]]: I-type ALU, load or store instructions whose
// 16-bit immediate a mod may replace by one of a short list of values.
#pragma once

#include <string>
#include <vector>

#include "config/game_config_record.h"
#include "config/toml_access.h"

namespace QuelvaronV4 {

// The first problem of one site as a text; empty when the site is valid.
std::string mod_immediate_site_error(const ModImmediateSite& site);

// The document's immediate sites in file order; none without the table or
// array.
std::vector<ModImmediateSite> parse_mod_immediate_sites(const TomlValue& document,
                                                        const std::string& config_path);

}  // namespace QuelvaronV4
