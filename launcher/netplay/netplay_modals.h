// The netplay modals the shell draws every launcher frame with its own
// dialogs: "Host Lobby", "Automatch" and "Match found", "Player Name" and
// "Report Message" (netplay_dialogs.cpp). Each shows while its request in the
// model is set.
#pragma once

#include "launcher/shell/launcher_theme.h"

struct LauncherModel;

extern "C" {

void draw_netplay_host_modal(LauncherModel* model, const LauncherTheme* theme);
void draw_netplay_automatch_modal(LauncherModel* model, const LauncherTheme* theme);
void draw_netplay_player_modal(LauncherModel* model, const LauncherTheme* theme);
void draw_netplay_report_modal(LauncherModel* model, const LauncherTheme* theme);

}  // extern "C"
