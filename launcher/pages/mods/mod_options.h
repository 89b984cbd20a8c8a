// The mod option editors (switch, choice, integer, text) that the Mods
// view, the PlayStation cards and the lobby share, and the one action that
// switches a mod feature on or off. Every change goes to the model's mod
// provider; a refusal ends on mod_status. Launcher main thread only.
#pragma once

#include <cstdint>

#include "launcher/dorvik_launcher.h"

struct LauncherModel;

extern "C" {
// One option's editor; a change is stored through the provider, then the
// BIOS is rechecked.
void draw_mod_feature_option(LauncherModel* model, const DorvikLauncherCModFeature* feature,
                             const DorvikLauncherCModOption* option);
// The editors alone: true when a new value was written to `out` (128 bytes).
bool draw_mod_integer_option(const DorvikLauncherCModOption* option, char* out);
bool draw_mod_text_option(const DorvikLauncherCModOption* option, char* out);
// Snaps `value` into [min, max] (max below min reads as min) and down onto
// the grid of `step` (1 when not above 0) that starts at min.
int64_t mod_integer_snap(int64_t value, int64_t min, int64_t max, int64_t step);
// A decimal option value; `min` when it is not one (empty reads as 0).
int64_t mod_integer_parse(const char* value, int64_t min);
// Switches a listed feature; refused while mods cannot be opened. True
// when the provider accepted it.
bool change_mod_feature(LauncherModel* model, const DorvikLauncherCModFeature* feature, bool enable);
// Rechecks the BIOS when the game needs one and the host verifies it.
void mod_refresh_bios(LauncherModel* model);
}
