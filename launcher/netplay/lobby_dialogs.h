// The lobby room's "Lobby Settings" (the room's address and the match
// settings) and "Lobby Mods" (the host's mod plan) dialogs, drawn by the
// room view every frame; the host's form or a guest's. Launcher main thread.
#pragma once

#include "launcher/dorvik_launcher.h"
#include "launcher/shell/launcher_theme.h"

struct LauncherModel;

// The host's match settings were loaded into the dialog since Settings was
// last pressed.
extern bool g_lobby_settings_synced;

void draw_lobby_settings_popup(LauncherModel* model, const LauncherTheme& theme,
                               const DorvikLauncherCNetplayCallbacks* callbacks, bool is_host);
void draw_lobby_mods_popup(LauncherModel* model, const LauncherTheme& theme,
                           const DorvikLauncherCNetplayCallbacks* callbacks, bool is_host);
