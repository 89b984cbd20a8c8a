// The shell's modal dialogs (BIOS switch and Play prompt, FMV
// optimisations, skip-launcher, restore defaults, network settings, lobby
// joins, the ignore list) and the netplay dialog texts they keep. Each
// opens when its model flag is set and closes when its actions clear it.
#pragma once

#include <cstdint>

#include "launcher/shell/launcher_modal.h"
#include "launcher/shell/launcher_theme.h"

struct LauncherModel;

void draw_shell_dialogs(LauncherModel* model, const LauncherTheme& theme);
// What a failed join says: -2 and -3 have their own texts.
const char* launcher_join_error_text(int32_t code, bool direct);
// "Join Lobby": joins the chosen list entry with the typed password; true
// when joined (the room and its player limit are remembered), else the
// status line says why.
bool launcher_join_lobby(LauncherModel* model);
// Joins `lobby_id` with a free local UDP port near 7778; the join's code,
// or 1 with the status "No free UDP port near 7778. Try again." when none.
int32_t launcher_join_with_local_port(LauncherModel* model, const char* lobby_id, const char* password);
