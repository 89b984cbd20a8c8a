// The binding card of the controller configuration page: the inputs of the
// console profile for the configured player as click-to-capture grids, with
// Map All, the reset and the binding profiles. Launcher main thread only,
// inside an ImGui frame.
#pragma once

#include <cstdint>

#include "launcher/shell/launcher_theme.h"

struct LauncherModel;

extern "C" {

// The card for player index `player` (0..7).
void cfg_card_binds(LauncherModel* model, const LauncherTheme& theme, int32_t player);

}  // extern "C"
