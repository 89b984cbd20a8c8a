// Paths written in a game.toml or BIOS profile are relative to the project
// root: a packaged release folder (beside "licenses/quelvaron-LICENSE") or
// the top of a source checkout.
#pragma once

#include <filesystem>
#include <string>

namespace QuelvaronV4 {

// Never fails for missing files; a relative path that cannot be made
// absolute raises the file-system library's error.
std::filesystem::path find_project_root(const std::filesystem::path& config_path);

// "GAME.EXE" -> "GAME", "a.b.bin" -> "a.b"; other names unchanged.
std::string derive_out_stem(const std::string& file_name);

}  // namespace QuelvaronV4
