// The launcher rows of the NES camera and light gun and the Genesis gamepad
// label. The NES operations act only for the "nes" profile with its bindings
// in files (not in the settings record).
#pragma once

#include <cstdint>

#include "launcher/model/launcher_model.h"

extern "C" {

void launcher_binds_set_zapper(int mouse, int crosshair);
// Camera actions 0..11.
void launcher_binds_set_camera(LauncherModel* model, int action, int32_t code);
void launcher_binds_reset_camera(LauncherModel* model);
void launcher_binds_refresh_camera(LauncherModel* model);

// kind 1 button, 2 axis (sign picks "+" or "-"), else "(unbound)"; `text`
// holds 32 characters.
void genesis_pad_label(int32_t kind, int32_t index, int32_t sign, char* text);

}  // extern "C"
