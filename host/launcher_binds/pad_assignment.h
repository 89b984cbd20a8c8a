// Keeps the launcher's Gamepad players bound to their pads: every launcher
// frame claims pads for players without one, finds each remembered pad's live
// device and keeps pad names current; when the game starts, every Gamepad
// player's pad profile is saved into input.ini. PlayStation profile only.
#pragma once

#include "launcher/model/launcher_model.h"

extern "C" {

// `pads` is the launcher's last gamepad poll (may be null or empty).
void launcher_binds_sync_psx_pad_sources(LauncherModel* model, const LauncherConnectedPad* pads, int count);
void launcher_binds_prepare_psx_launch(LauncherModel* model, const LauncherConnectedPad* pads, int count);

}  // extern "C"
