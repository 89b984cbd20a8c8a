// The runtime settings in both directions: the host's runtime variables as
// the texts the launcher's runtime settings pages show, and the player's
// saved extra settings written into those variables.
#pragma once

#include <cstdint>
#include <filesystem>
#include <map>
#include <string>

#include "config/user_settings.h"

// The current values by setting id. The arguments are the host's effective
// values of the settings that have no runtime variable of their own.
std::map<std::string, std::string> player_settings_baseline(bool fast_boot, bool bios_hle, bool keep_intro,
                                                            int32_t audio_buffer_ms,
                                                            const std::filesystem::path& memcard_dir);

// Writes the record's valid extra settings into the runtime variables, one
// setting at a time; a missing or invalid value leaves its variable alone.
// keep_intro and audio_buffer_ms are written only when the record holds a
// valid value for them.
void apply_extra_player_settings(const QuelvaronV4::UserSettings& settings, bool& keep_intro,
                                 int32_t& audio_buffer_ms);
