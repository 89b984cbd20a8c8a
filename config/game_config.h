// The game.toml loader. It is strict: it returns a complete record
// (config/game_config_record.h) or throws with the first failure's message.
#pragma once

#include <filesystem>

#include "config/game_config_record.h"

namespace QuelvaronV4 {

// Reads one game.toml (relative paths are taken against the current
// folder). Throws a std::exception whose text is the message; the TOML
// library's own errors pass through unchanged.
GameConfig load_game_config(const std::filesystem::path& path);

}  // namespace QuelvaronV4
