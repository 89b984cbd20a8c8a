// The launcher settings file of the family's cartridge runtimes: the INI file
// "config.ini" (or the game info's settings_file_path) whose 26 keys map
// onto fields of the settings record. Only the profile whose system name is
// "SUPER NINTENDO" keeps its settings there; for every other system (so for
// the PlayStation) both operations do nothing. Reading skips anything it
// does not understand; saving writes only the keys the user changed.
#pragma once

#include "launcher/dorvik_launcher.h"

extern "C" {

// Fills fields of `settings` from the file.
void launcher_settings_load(DorvikLauncherCSettings* settings, const DorvikLauncherCGameInfo* game_info);
// Writes each key whose value differs between `current` and `snapshot`
// (the record as it stood when the launcher model was built).
void launcher_settings_save(const DorvikLauncherCSettings* current, const DorvikLauncherCSettings* snapshot,
                            const DorvikLauncherCGameInfo* game_info);
int32_t launcher_settings_supported(const DorvikLauncherCGameInfo* game_info);

}  // extern "C"
