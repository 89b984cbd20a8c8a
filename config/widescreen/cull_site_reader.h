// The widescreen site families that name a guest instruction: each entry
// carries the word expected at its address, checked against the forms the
// widescreen engine can rewrite. Within one family no two entries share a
// physical address; entries of different families may.
#pragma once

#include <string>
#include <vector>

#include "config/game_config_record.h"
#include "config/toml_access.h"

namespace QuelvaronV4 {

// [[widescreen.signed_x_bound]], from the [widescreen] table.
std::vector<WidescreenSignedBoundSite> read_signed_x_bound_sites(const TomlValue& widescreen,
                                                                 const std::string& config_path);

// The arrays of [widescreen.cull]; each is empty when its key is absent.
std::vector<WidescreenMaskedRejectSite> read_masked_reject_sites(const TomlValue& cull);
std::vector<WidescreenPackedXSite> read_packed_x_sites(const TomlValue& cull);
std::vector<WidescreenCullKeepSite> read_cull_keep_sites(const TomlValue& cull,
                                                         const std::string& config_path);
std::vector<WidescreenCullScaleSite> read_cull_scale_sites(const TomlValue& cull,
                                                           const std::string& config_path);
std::vector<WidescreenAngleSite> read_cull_angle_sites(const TomlValue& cull, const std::string& config_path);

}  // namespace QuelvaronV4
