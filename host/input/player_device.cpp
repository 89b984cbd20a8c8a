// The device text of the settings into a player's device kind.
#include <cctype>
#include <cstdio>
#include <string>

#include "host/input/device_assignment.h"

namespace {

// Null and all-blank text both come back empty, which the caller turns into kind 0.
std::string trimmed(const char* text) {
    std::string t = text ? text : "";
    const auto a = t.find_first_not_of(" \t\r\n");
    if (a == std::string::npos) return {};
    return t.substr(a, t.find_last_not_of(" \t\r\n") - a + 1);
}

std::string lower(std::string t) {
    for (char& c : t) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return t;
}

}  // namespace

void set_player_device(PlayerInput* player, const char* device, int32_t pad_mode) {
    if (!player) return;
    player->pad_mode = pad_mode;
    // Cleared up front, so a GUID from an earlier setting can't outlive a change to another kind
    // or to "auto".
    player->guid[0] = '\0';
    const std::string text = trimmed(device);
    const std::string t = lower(text);
    if (t.empty() || t == "none") {
        player->kind = 0;
    } else if (t == "keyboard") {
        player->kind = 1;
    } else if (t == "mouse") {
        player->kind = 3;
    } else if (t == "guncon") {
        player->kind = 4;
    } else {
        player->kind = 2;
        if (t != "auto" && t != "gamepad" && t != "controller") {
            // Copied from the trimmed text rather than the lowered one, which keeps the letter
            // case; anything past 39 characters is cut.
            std::snprintf(player->guid, sizeof player->guid, "%.39s", text.c_str());
        }
    }
}
