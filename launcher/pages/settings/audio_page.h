// The audio page: volume, output device, sample rate, the High-quality SPU
// switch, the cartridge MSU-1 folder and the game's language. Launcher
// main thread only.
#pragma once

#include "launcher/shell/launcher_theme.h"

struct LauncherModel;

void draw_audio_controls(LauncherModel* model, const LauncherTheme& theme);
// The volume value field's width for a whole control `w` wide.
float audio_volume_field_w(float w);
