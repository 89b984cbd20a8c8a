// The lobby room's dialogs: "Lobby Settings" (the ROOM block with the
// room's addresses, then the match settings the host sets and a guest sees:
// input delay, input prediction, multitap analog, the connection type),
// "Lobby Mods" (the host picks the mod features everyone runs; a guest sees
// the host's plan and what it lacks) and "Game ROM needed". The room view
// draws them every frame; their flags live in the model. Launcher main
// thread.
#pragma once

#include <cstddef>
#include <cstdint>

#include "launcher/dorvik_launcher.h"
#include "launcher/shell/launcher_theme.h"

struct LauncherModel;

// The least input delay of a rollback match: the settings field shows and
// takes no less, and the room raises a chosen 1..4 to it.
constexpr int32_t kLobbyRollbackMinDelay = 5;

// Cleared by the room footer's Settings / Room Info button; set once the
// host's Lobby Settings loaded the match settings from the lobby.
extern bool g_lobby_settings_synced;

// The ROOM block: a direct room's LAN and public addresses and port, or a
// server room's lobby server and relay line.
void draw_lobby_room_panel(LauncherModel* model, const LauncherTheme& theme,
                           const DorvikLauncherCNetplayCallbacks* callbacks);
// "Lobby Settings" while model->open_lobby_settings is set; only the host
// changes anything.
void draw_lobby_settings_popup(LauncherModel* model, const LauncherTheme& theme,
                               const DorvikLauncherCNetplayCallbacks* callbacks, bool is_host);
// "Lobby Mods" while model->open_lobby_mods is set (and the host offers a
// mod provider): the host's feature list or a guest's view of the plan.
void draw_lobby_mods_popup(LauncherModel* model, const LauncherTheme& theme,
                           const DorvikLauncherCNetplayCallbacks* callbacks, bool is_host);
// A status text with the credentials of any address in it hidden: the
// "user:password@" of a relay or server address becomes "***@", and the
// values of password=, credential= and token= become "***".
void lobby_hide_credentials(const char* text, char* out, size_t size);

// Tests: the once-per-run and dismissed states forgotten.
void lobby_dialogs_reset_for_test(void);
