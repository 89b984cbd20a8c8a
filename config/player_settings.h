// The player's extra settings: thirty title defaults that the runtime-settings
// page may override. One table so that the settings.toml reader and writer,
// the runtime-settings provider and start-up agree on keys, kinds and ranges.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

namespace QuelvaronV4 {

enum PlayerSettingKind : int32_t {
    kPlayerSettingBoolean = 0,
    kPlayerSettingInteger = 1,
    kPlayerSettingNumber = 2,
    kPlayerSettingPath = 3,
    kPlayerSettingChoice = 4,
    kPlayerSettingResolution = 5,
};

struct PlayerSettingSpec {
    const char* section;  // settings.toml table: "video", "runtime", "audio" or "controller"
    const char* key;      // also the game.toml key of the same default
    const char* label;
    const char* group;  // "Display", "General" or "Advanced"
    int32_t kind;       // PlayerSettingKind
    double min;         // inclusive range, read for integers and numbers only
    double max;
    const char* choices;  // comma-separated words of a choice; "" otherwise
};

constexpr size_t kExtraPlayerSettingCount = 30;
// Rows of one section are not contiguous: walk the whole table in order.
extern const PlayerSettingSpec kExtraPlayerSettings[kExtraPlayerSettingCount];

// Section, ".", key: the key of the value in UserSettings::extra.
std::string player_setting_id(const PlayerSettingSpec& spec);
// Whether `text` is a storable value of the row.
bool player_setting_valid(const PlayerSettingSpec& spec, const std::string& text);

// Number texts that do not depend on the process locale: a double with 17
// significant digits in the general form ("0.05000000074505806" for 0.05f),
// and the whole text read as a double (false when anything is left over,
// the number is out of range or the text is empty).
std::string player_setting_text(double value);
bool player_setting_number(const std::string& text, double* out);
// The leading number of the text as a double, 0 when there is none.
double player_setting_leading_number(const std::string& text);

}  // namespace QuelvaronV4
