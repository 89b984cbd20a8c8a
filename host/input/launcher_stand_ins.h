// Stand-ins for the launcher pieces the binding stores talk to before the
// launcher itself exists: the launcher model record (only what the hotkey
// model reads and writes), its hotkey-capture cancel, and the two file paths
// the launcher's binding model hands out. The launcher replaces this file.
#pragma once

#include <cstdint>

inline constexpr int kLauncherHotkeyCount = 27;
inline constexpr int kLauncherHotkeyTextSize = 260;

struct LauncherModel {
    // Profile id of the console family member ("psx" here); null when the
    // launcher runs without game information.
    const char* profile_id = nullptr;
    // What the hotkeys page shows per action: a comma list of combinations,
    // "(unbound)", or empty for an action without a default.
    char hotkey_text[kLauncherHotkeyCount][kLauncherHotkeyTextSize] = {};
    uint8_t hotkey_capture = 0;
};

extern "C" {

void launcher_model_cancel_hk_capture(LauncherModel* model);

// config.ini and keybinds.ini as the launcher loaded them (may be null).
extern const char* g_launcher_config_path;
extern const char* g_launcher_keybinds_path;

}  // extern "C"
