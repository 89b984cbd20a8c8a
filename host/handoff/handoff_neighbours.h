// What the launcher's preparation and hand-off call in subsystems that are
// not built yet: host input's title pad codes, the setup host's generate and
// relaunch steps (built into the setup executable only), the mod runtime's
// launcher table, the in-game menu's restart rule and the netplay
// front-end. Weak defaults live in host/handoff/handoff_defaults.cpp; the
// owner replaces each.
#pragma once

#include "netplay/lobby/lobby_room.h"

#include <cstdint>

#include "config/user_settings.h"
#include "launcher/dorvik_launcher.h"

extern "C" {

// ---- Host input: the title's own pad code for a hotkey ----
uint32_t title_pad_default(int32_t hotkey);

// ---- Setup host ----
void psx_game_codegen_setup_apply(DorvikLauncherCGameInfo* info);
// Starts the freshly built program and ends the process; returns only when
// it could not.
void psx_game_codegen_relaunch_or_exit(const char* disc);

// ---- Netplay and its front-end ----
int ae_np_answer_query(const char* query_file, DorvikLauncherCSettings* settings, const char* disc);

}  // extern "C"


namespace QuelvaronV4 {
// ---- Mod runtime: its launcher callback table (null when it has none) ----
const DorvikLauncherCModProvider* mod_runtime_launcher_provider();
}  // namespace QuelvaronV4
