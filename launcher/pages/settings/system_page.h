// The System page: the BIOS the game runs with (browse, back to OpenBIOS,
// or the named system file found automatically) and, for the PlayStation
// profile, the profile-guided FMV rebuild. Launcher main thread only.
#pragma once

#include <cstddef>

#include "launcher/shell/launcher_theme.h"

struct LauncherModel;

void draw_system_controls(LauncherModel* model, const LauncherTheme& theme);
void draw_named_system_file(LauncherModel* model, const LauncherTheme& theme);
// Why "Optimize FMV Playback" cannot start now, or null.
const char* system_pgo_blocker(const LauncherModel* model);
// The BIOS value shown when no file is chosen.
const char* system_empty_bios_text(const LauncherModel* model);
// The named form's status line (320 bytes) and whether it is a warning.
void system_named_status(const LauncherModel* model, char* out, size_t size, bool* warning);
