// The title's picture defaults: game.toml [video] and [launcher].
#pragma once

#include <filesystem>

#include "config/runtime_config.h"
#include "config/toml_access.h"

namespace QuelvaronV4 {

void read_video_table(const TomlValue& video, const std::filesystem::path& project_root, RuntimeConfig& rc);
void read_launcher_table(const TomlValue& launcher, RuntimeConfig& rc);

}  // namespace QuelvaronV4
