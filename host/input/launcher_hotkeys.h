// The launcher's hotkey model: the 27 [KeyMap] actions of the console family
// as display texts of the launcher model, edited one combination at a time
// and written to config.ini at once.
#pragma once

#include <cstdint>

#include "launcher/model/launcher_model.h"

extern "C" {

// The [KeyMap] name of action 0..26, or null.
const char* launcher_hotkey_key(int action);

void launcher_binds_set_hotkey(LauncherModel* model, int action, uint32_t key, uint32_t mods);
// Up to four combinations of the action's text, each at most 63 characters.
int launcher_binds_hotkey_slots(const LauncherModel* model, int action, char out[4][64]);
// Replaces combination `slot`, or appends it when `slot` is the count in
// use; a key of 0 removes that combination.
void launcher_binds_set_hotkey_slot(LauncherModel* model, int action, int slot, uint32_t key, uint32_t mods);
int launcher_binds_hotkeys_equal(const char* a, const char* b);
// Writes the profile's default for every action whose bit is set in `mask`.
void launcher_binds_reset_hotkeys(LauncherModel* model, uint32_t mask);
// Defaults first, then whatever [KeyMap] of config.ini says.
void reload_hotkey_display(LauncherModel* model);

}  // extern "C"
