// Reads the title's runtime defaults ([localization], [runtime],
// [rondavi_timing], [timing], [video], [launcher], [audio], [controller]) from
// a parsed game.toml. Strict: the first bad value throws and no partial
// record is returned.
#pragma once

#include <filesystem>

#include "config/runtime_config.h"
#include "config/toml_access.h"

namespace QuelvaronV4 {

// `project_root` anchors the relative paths written in the document.
RuntimeConfig parse_runtime_block(const TomlValue& document, const std::filesystem::path& project_root);

}  // namespace QuelvaronV4
