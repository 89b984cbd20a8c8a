// The runtime settings pages: the player's runtime settings (video
// enhancements, boot behaviour, audio buffer, controller tweaks) offered to
// the launcher as three extra feature pages of one package, through a copy
// of the mod runtime's callback table in which seven slots are replaced.
// Every change is checked and written into settings.toml at once; the game
// being started picks it up through player_settings_merge and the
// application of the extra settings. Main thread only.
#pragma once

#include <cstddef>
#include <filesystem>
#include <map>
#include <string>

#include "config/player_settings.h"
#include "config/user_settings.h"
#include "launcher/dorvik_launcher.h"

namespace QuelvaronV4 {

inline constexpr const char* kPlayerSettingsPackage = "psx.runtime.settings";
inline constexpr const char* kPlayerSettingsNote =
    "Saved immediately. Applies on the next game launch; command-line and environment overrides still win.";

// The seven settings held in named fields of UserSettings.
inline constexpr size_t kExistingPlayerSettingCount = 7;
extern const PlayerSettingSpec kExistingPlayerSettings[kExistingPlayerSettingCount];
// All settings in visiting order: the named ones, then kExtraPlayerSettings.
inline constexpr size_t kPlayerSettingCount = kExistingPlayerSettingCount + kExtraPlayerSettingCount;
const PlayerSettingSpec& player_setting_at(size_t index);
// The row of an id ("video.fov_scale"), null when there is none.
const PlayerSettingSpec* player_setting_named(const std::string& id);

// The record's value of a setting as text; false when the record does not
// set it.
bool player_setting_typed_get(const UserSettings& settings, const std::string& id, std::string* out);
// Sets a setting of the record from its text (not checked here).
void player_setting_typed_set(UserSettings& settings, const std::string& id, const std::string& text);

}  // namespace QuelvaronV4

// The table the launcher gets: the mod runtime's own with the runtime
// settings pages added when it offers feature pages, else the mod runtime's
// table as it is (or null). Called by each game information fill.
const DorvikLauncherCModProvider* player_settings_install(void);
// Remembers settings.toml and the values the pages show: the baseline,
// with what the file sets over it.
void player_settings_configure(const std::filesystem::path& settings_path,
                               const std::map<std::string, std::string>& baseline);
// Copies into `settings` what the pages may have written into settings.toml
// (and the few values the host does not keep itself), so that the host's
// own save keeps them.
void player_settings_merge(QuelvaronV4::UserSettings& settings);
