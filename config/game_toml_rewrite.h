// Persists one boolean of game.toml's [controller] table by editing the file
// as text: every other line, comment and blank line stays as it was.
#pragma once

#include <filesystem>

namespace QuelvaronV4 {

// Replaces the key's line in [controller], adds the key to the table, or
// appends the table. True when the file holds the value afterwards. False,
// with the file untouched, for a null or empty key, a file that exists but
// cannot be read, or a failed write. A key that already holds the value is
// not written again.
bool upsert_game_toml_controller_bool(const std::filesystem::path& path, const char* key, bool value);

}  // namespace QuelvaronV4
