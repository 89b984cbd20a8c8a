// Named gamepad profiles of the family's SNES and N64 profiles: SNES pads
// keep a [Controller.<guid>] section in config.ini (element list, deadzone,
// name), N64 pads live in the gamepad store beside input.cfg. The SNES
// players are also given connected pads on every launcher frame.
#pragma once

#include "launcher/model/launcher_model.h"

extern "C" {

// One key of the pad's [Controller.<guid>] section; 1 when the value is not empty.
int snes_profile_get(const char* guid, const char* key, char* value, int size);

// Players 1 and 2.
int launcher_binds_snes_profile_exists(LauncherModel* model, int player);
void launcher_binds_save_snes_gamepad(LauncherModel* model, int player);
void launcher_binds_rename_snes_gamepad(LauncherModel* model, int player, const char* name);
void launcher_binds_delete_snes_gamepad(LauncherModel* model, int player);
void launcher_binds_apply_snes_pad_profile(LauncherModel* model, int player);
void launcher_binds_hydrate_snes_pad_names(LauncherModel* model, const LauncherConnectedPad* pads, int count);

// Players 1..8.
void launcher_binds_save_n64_gamepad(LauncherModel* model, int player);
void launcher_binds_rename_n64_gamepad(LauncherModel* model, int player, const char* name);
void launcher_binds_delete_n64_gamepad(LauncherModel* model, int player);

}  // extern "C"
