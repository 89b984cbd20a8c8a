// Stand-ins for the launcher pieces the binding stores talk to before the
// launcher itself exists: the launcher model record (only what the hotkey
// model and the binding rows read and write), its hotkey-capture cancel, and
// the two file paths the launcher's binding model hands out. The launcher
// replaces this file; until then the model's source setter and tab count
// come from the tests' launcher fake.
#pragma once

#include <cstdint>

inline constexpr int kLauncherHotkeyCount = 27;
inline constexpr int kLauncherHotkeyTextSize = 260;
inline constexpr int kLauncherPlayers = 8;
inline constexpr int kLauncherRowInputs = 24;
inline constexpr int kLauncherRowTextSize = 32;
inline constexpr int kLauncherPadNameSize = 64;
inline constexpr int kLauncherPadGuidSize = 40;
inline constexpr int kLauncherCameraActions = 12;

// Input source kinds of a player.
enum : int32_t {
    LAUNCHER_SOURCE_NONE = 0,
    LAUNCHER_SOURCE_KEYBOARD = 1,
    LAUNCHER_SOURCE_GAMEPAD = 2,
    LAUNCHER_SOURCE_MOUSE = 3,
    LAUNCHER_SOURCE_GUNCON = 4,
};

// One player's fields of the settings record the launcher commits for the host.
struct LauncherPlayerSettings {
    int32_t source = LAUNCHER_SOURCE_KEYBOARD;
    int32_t deadzone = 10;                     // percent
    char pad_guid[kLauncherPadGuidSize] = {};  // empty: no pad
    int32_t pad_slot = 0;                      // live joystick instance id + 1, 0 for none
};

struct LauncherSettingsRecord {
    LauncherPlayerSettings player[kLauncherPlayers];
    int32_t nes_lightgun[2] = {-1, -1};  // mouse aiming, crosshair; 0 or more is on
};

// One player's display state in the launcher.
struct LauncherPlayerView {
    int32_t pad_device_id = 0;
    char pad_name[kLauncherPadNameSize] = {};
    char key_row[kLauncherRowInputs][kLauncherRowTextSize] = {};
    char alt_key_row[kLauncherRowInputs][kLauncherRowTextSize] = {};
    char pad_row[kLauncherRowInputs][kLauncherRowTextSize] = {};
};

// A connected pad as the launcher's gamepad poll lists it.
struct LauncherConnectedPad {
    int32_t instance_id;
    char name[kLauncherPadNameSize];  // SDL's name, "Gamepad" when SDL has none
    char guid[kLauncherPadGuidSize];  // SDL's GUID text
};

struct LauncherModel {
    // Profile id of the console family member ("psx" here); null when the
    // launcher runs without game information.
    const char* profile_id = nullptr;
    // What the hotkeys page shows per action: a comma list of combinations,
    // "(unbound)", or empty for an action without a default.
    char hotkey_text[kLauncherHotkeyCount][kLauncherHotkeyTextSize] = {};
    uint8_t hotkey_capture = 0;
    // The game's player count and whether the multitap is on (visible tabs).
    int32_t player_count = 2;
    int32_t multitap = 0;
    // The bindings live in the settings record (NES camera and Zapper off).
    int32_t bindings_in_settings = 0;
    LauncherSettingsRecord settings;
    LauncherPlayerView player[kLauncherPlayers];
    int32_t zapper_mouse = 0;
    int32_t zapper_crosshair = 0;
    char camera_text[kLauncherCameraActions][kLauncherRowTextSize] = {};
};

extern "C" {

void launcher_model_cancel_hk_capture(LauncherModel* model);

// Sets a player's (0..7, clamped) input source. Kind 2 binds the pad with
// instance id `id`, `name` and `guid`; any other kind clears the pad fields.
int launcher_model_set_source(LauncherModel* model, int player, int kind, int32_t id, const char* name,
                              const char* guid);
// The number of player tabs the launcher shows.
int launcher_model_visible_player_count(const LauncherModel* model);

// config.ini and keybinds.ini as the launcher loaded them (may be null).
extern const char* g_launcher_config_path;
extern const char* g_launcher_keybinds_path;

}  // extern "C"
