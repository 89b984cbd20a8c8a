// Writes settings.toml from a UserSettings record: a fixed header, the format
// number, then only the flagged values in a fixed order of tables and keys.
// Saved paths are made portable relative to the settings file's folder.
#pragma once

#include <filesystem>
#include <string>

#include "config/user_settings.h"

namespace QuelvaronV4 {

// The installation folder; memory-card paths inside it are written relative.
void set_user_settings_install_root(const std::filesystem::path& path);
std::filesystem::path user_settings_install_root();

// The whole file as text, exactly as save_user_settings writes it.
std::string user_settings_text(const std::filesystem::path& path, const UserSettings& settings);

// Replaces the file atomically (creating missing parent folders first); on
// failure the previous file is left as it was and false is returned.
bool save_user_settings(const std::filesystem::path& path, const UserSettings& settings);

// The portable form of a saved path: relative to `folder` when it lies
// inside it, or climbing one level into `root` when `folder` sits directly
// in `root`; otherwise `path` unchanged. Relative paths are never touched.
std::filesystem::path relative_to_folder(const std::filesystem::path& path,
                                         const std::filesystem::path& folder,
                                         const std::filesystem::path& root);

// A TOML basic string: quotes, backslashes and every control byte escaped.
std::string toml_quoted(const std::string& text);

}  // namespace QuelvaronV4
