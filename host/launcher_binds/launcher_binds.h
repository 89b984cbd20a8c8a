// The launcher's binding rows: per player the primary-key, second-key and
// gamepad texts of the game's console profile, every edit routed to that
// profile's binding store, and the PlayStation pads' names and profiles.
// Launcher main thread only.
#pragma once

#include <cstddef>
#include <cstdint>

#include "launcher/model/launcher_model.h"

extern "C" {

void launcher_binds_load(LauncherModel* model, const char* config_path, const char* keybinds_path);
void launcher_binds_refresh(LauncherModel* model);

// Players are 1..8; out-of-range players, inputs and slots do nothing.
void launcher_binds_set_button_slot(LauncherModel* model, int player, int input, int slot, int32_t code);
void launcher_binds_set_button(LauncherModel* model, int player, int input, int32_t code);
// "n64" only: binding `value` (0 primary, 1 second) of input `field` 0..17.
void launcher_binds_set_field(LauncherModel* model, int player, int field, int value, int kind, int code);
// kind 1 button, 2 axis (sign of `direction`), anything else clears.
void launcher_binds_set_pad_button(LauncherModel* model, int player, int input, int kind, int code,
                                   int direction);
void launcher_binds_reset_player(LauncherModel* model, int player);

void launcher_binds_hydrate_psx_pad_names(LauncherModel* model);
// `player` is an index 0..7 (clamped).
void launcher_binds_apply_psx_pad_profile(LauncherModel* model, int player);
void launcher_binds_rename_psx_gamepad(LauncherModel* model, int player, const char* name);
void launcher_binds_save_psx_gamepad(LauncherModel* model, int player);
void launcher_binds_delete_psx_gamepad(LauncherModel* model, int player);
void launcher_binds_save_psx_keyboard(LauncherModel* model, int player);
// Non-zero when the player's keys were taken from the file.
int launcher_binds_load_psx_keyboard(LauncherModel* model, int player, const char* file);
int launcher_binds_psx_known_count(void);
int launcher_binds_psx_known_at(int n, char* guid, int guid_size, char* name, int name_size);
int launcher_binds_psx_name_is_custom(const char* guid);

}  // extern "C"

namespace psx::launcher_binds {

// True when the model's game runs on the profile `id`.
bool is_profile(const LauncherModel* model, const char* id);
// The launcher's keyboard bindings file, or "keybinds.ini"; its family
// configuration file, or "config.ini".
const char* keybinds_path();
const char* config_path();
// input.ini beside the keyboard bindings file (the PlayStation pads), and
// beside input.cfg (the N64 pads).
void psx_pad_file(char* out, size_t size);
void n64_pad_file(char* out, size_t size);
// A pad name the launcher has to fill: empty or "Gamepad".
bool pad_name_missing(const char* name);
// "Controller", "Controller <guid>" or "Controller …<last 8 of guid>".
void default_pad_name(const char* guid, char* out, size_t size);
// Every Gamepad player on the pad `guid` goes back to the keyboard.
void switch_pad_players_to_keyboard(LauncherModel* model, const char* guid);
// Rebuilds one player's rows (index 0..7).
void reload_player_display(LauncherModel* model, int index);

}  // namespace psx::launcher_binds
