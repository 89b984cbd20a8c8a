// What the host tells the launcher about this PlayStation game (the console
// profile, the offers, the defaults and the callbacks back into the host),
// the smaller record and the settings exchange of the in-game menu's
// launcher pages, the launcher's input-source numbers against the host's
// device names, and the memory-card inspection callback.
#pragma once

#include <cstdint>
#include <string>

#include "launcher/dorvik_launcher.h"

extern "C" {

// The PlayStation profile; nothing for a null record.
void launcher_profile_apply(DorvikLauncherCGameInfo* info);
// Fills the zero-filled record before a launcher window.
void ae_fill_psx_launcher_game_info(DorvikLauncherCGameInfo* info, const char* title, const char* region,
                                    int32_t players, int32_t vulkan_allowed, int32_t pad_mode_locked,
                                    int32_t single_controller, int32_t pad_mode, const char* const* languages,
                                    int32_t language_count, int32_t open_lan_lobby);

// The in-game menu's callbacks. Null records are ignored.
void mh_launcher_game_info(DorvikLauncherCGameInfo* info);
void mh_launcher_settings_get(DorvikLauncherCSettings* settings);
// Posts the record for the host pause service; returns the restart bits of
// the video settings it asks for.
int32_t mh_launcher_settings_apply(const DorvikLauncherCSettings* settings);

// keybinds.ini and config.ini beside the executable.
void ae_dui_set_sidecar_paths(const char* argv0);
// The card summary of a card file: 1 filled (a missing file is an empty,
// unformatted card), 0 for no path, no record or a file that cannot be read.
int ae_memcard_inspect(const char* path, DorvikLauncherCMemcard* out);

}  // extern "C"

// The host shortcut defaults handed over for the game's direct shortcut
// (-1 none, else the shortcut index), its pad button and its Select
// shortcuts switch: none at all (the launcher keeps its own), or four pad
// codes and the direct shortcut field (index + 1, 0 none).
struct LauncherShortcutDefaults {
    bool handed = false;
    int32_t pad[4] = {0, 0, 0, 0};
    int32_t direct = 0;
};
LauncherShortcutDefaults launcher_shortcut_defaults(int32_t direct_shortcut, int32_t button, bool select_shortcuts);

namespace QuelvaronV4 {
// The launcher's input sources: 0 none, 1 keyboard, 2 gamepad, 3 PS1 Mouse,
// 4 GunCon; a device name is trimmed and compared without case.
int32_t launcher_source_from_device(const std::string& name, bool mouse_allowed, bool guncon_allowed);
std::string launcher_device_from_source(int32_t source, const std::string& name, bool mouse_allowed,
                                        bool guncon_allowed);
}  // namespace QuelvaronV4
