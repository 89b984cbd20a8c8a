// The "hotkeys" panel: the host hotkey actions of the game's profile with
// their key combinations (config.ini [KeyMap] through the binding store),
// click-to-capture chips, add and remove, duplicates marked, and a reset.
// Launcher main thread only.
#pragma once

#include <cstdint>

#include "launcher/shell/launcher_theme.h"

struct LauncherModel;

extern "C" {

// The "hotkeys" entry of the panel registry; also the Settings view's tab.
void panel_hotkeys_draw(LauncherModel* model, const LauncherTheme* theme);
// The block inside it, under the caption "HOTKEYS".
void draw_hotkeys_controls(LauncherModel* model, const LauncherTheme* theme);

}  // extern "C"

// The actions listed: the profile's mask (0x7FF without a profile), with
// "Open launcher" when the host offers it and the solar actions with a
// solar sensor.
uint32_t hotkey_mask(const LauncherModel* model);
// Width of each of `count` key chips in a cell.
float hotkey_chip_width(int32_t count);
// The widths of the `count` chips (one for none) whose labels need `needs`
// (text and paddings): hotkey_chip_width each while every label fits it,
// else each its need plus an even share of what the row has left.
void hotkey_chip_widths(int32_t count, const float* needs, float* widths);
// The listed action other than `action` with a key equal to `key` (the
// last in action order, or the first when `first` is set); -1 for none.
int32_t hotkey_duplicate_of(const LauncherModel* model, int32_t action, const char* key, bool first);
