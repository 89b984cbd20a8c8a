// The binding card of the controller configuration page: the configured
// player's inputs as click-to-capture buttons with Map All, a reset and the
// binding profiles. The PlayStation profile shows a gamepad grid for a
// named gamepad and otherwise a keyboard grid with a primary and an
// alternate key per input; other profiles a generic grid with an auto-map
// sequence. The capture hook completes the captures. Launcher main thread.
#pragma once

#include <cstdint>

#include "launcher/shell/launcher_theme.h"

struct LauncherModel;

extern "C" {

// The card for player index `player` (0..7).
void cfg_card_binds(LauncherModel* model, const LauncherTheme* theme, int32_t player);

}  // extern "C"

// The keyboard-profile picker's answer for player index `player`: a chosen
// file is loaded (its keys replace the player's when it is a keybinds
// profile) and the card says which for three seconds; null (cancelled)
// changes nothing.
void binding_card_keyboard_profile_chosen(LauncherModel* model, int32_t player, const char* path);
// The clock the card's timed messages run on, in seconds; null restores
// Dear ImGui's.
void binding_card_set_clock(double (*now)(void));
