// The save panel's and controller page's accessors of the launcher model:
// memory card slots with the host's card inspection, the PlayStation
// multitap, player and card tabs, the virtual stylus, and the netplay
// pages' room size and start-refusal texts. Launcher main thread only.
#pragma once

#include <cstdint>

struct LauncherModel;

extern "C" {

// Slots 0 and 1; others are ignored.
void launcher_model_set_memcard_path(LauncherModel* model, int32_t slot, const char* path);
void launcher_model_toggle_memcard(LauncherModel* model, int32_t slot);
// Formats a new card at `path` (never over an existing file) and takes it.
void launcher_model_new_memcard(LauncherModel* model, int32_t slot, const char* path);
// Asks the host about both cards (run when the model is built).
void launcher_model_inspect_memcards(LauncherModel* model);

int32_t launcher_model_multitap_available(const LauncherModel* model);
int32_t launcher_model_multitap_enabled(const LauncherModel* model);
void launcher_model_toggle_multitap(LauncherModel* model);
int32_t launcher_model_multitap_analog_available(const LauncherModel* model);
int32_t launcher_model_multitap_analog_enabled(const LauncherModel* model);
void launcher_model_toggle_multitap_analog(LauncherModel* model);
// The players the controller page shows.
int32_t launcher_model_visible_player_count(const LauncherModel* model);
int32_t launcher_model_player_tabs(const LauncherModel* model);
int32_t launcher_model_player_tab(const LauncherModel* model);
void launcher_model_set_player_tab(LauncherModel* model, int32_t tab);
int32_t launcher_model_dashboard_tabbed(const LauncherModel* model);
int32_t launcher_model_card_tabs(const LauncherModel* model);
int32_t launcher_model_card_tab(const LauncherModel* model);
void launcher_model_set_card_tab(LauncherModel* model, int32_t tab);
int32_t launcher_model_virtual_stylus_available(const LauncherModel* model);
int32_t launcher_model_virtual_stylus_enabled(const LauncherModel* model);
void launcher_model_toggle_virtual_stylus(LauncherModel* model);

// The largest room the netplay pages offer (mode 0/1 as the lobby asks).
int32_t launcher_model_netplay_room_max_players(const LauncherModel* model, int32_t mode);
// The user text of a host's start-refusal code, or null.
const char* launcher_model_relay_error_text(const char* code, int32_t via_ice);

}  // extern "C"
