// [[widescreen.cull.sxy]]: a left-edge reject that ANDs the packed screen-XY
// words of a polygon's vertices with a mask and branches on the result. The
// engine rewrites the test trusting this description, so it is checked
// instruction by instruction.
#pragma once

#include <cstdint>
#include <set>
#include <stdexcept>
#include <string>
#include <vector>

#include "config/game_config_record.h"
#include "config/toml_access.h"

namespace QuelvaronV4 {

// "<path>: [[widescreen.cull.sxy]] <detail>".
std::runtime_error sxy_site_error(const std::string& config_path, const std::string& detail);

// One entry. `used` holds the physical addresses of every fold and consumer
// accepted so far in this file; the entry's own are added as they pass.
WidescreenSxyCullSite parse_sxy_cull_site(const TomlValue& entry, const std::string& config_path,
                                          std::set<uint32_t>& used);

// The whole array of [widescreen.cull], at most 64 entries.
std::vector<WidescreenSxyCullSite> read_sxy_cull_sites(const TomlValue& cull, const std::string& config_path);

}  // namespace QuelvaronV4
