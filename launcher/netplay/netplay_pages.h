// The netplay entry pages: the mode page (view 8: LAN / Direct IP or the
// lobby server, with the account's sign-in state) and the netplay page
// (view 3: the lobby table, players online and the server chat), and the
// helpers the shell and the netplay dialogs share with them: connect and
// list, join the selected lobby, queue for automatch, the hosting
// addresses, the network settings file and the name others see. Launcher
// main thread; every callback they call answers at once.
#pragma once

#include <cstddef>
#include <cstdint>

#include "launcher/shell/launcher_theme.h"

struct LauncherModel;

extern "C" {
void draw_netplay_mode_page(LauncherModel* model, const LauncherTheme& theme);
void draw_netplay(LauncherModel* model, const LauncherTheme& theme);
// The signed-in account's handle, else the stored player name (maybe "").
const char* np_effective_name(const LauncherModel* model);
void np_connect_and_list(LauncherModel* model);
void np_join_selected(LauncherModel* model);
void np_refresh_host_ip(LauncherModel* model);
void np_automatch_queue(LauncherModel* model, const char* ruleset_id);
// Writes "saves/netplay/network settings" beside the executable by atomic
// replace; 1 when written, 0 when not.
int32_t np_save_network_settings(const LauncherModel* model);
// Reads that file into the model; a missing file leaves the fields.
void np_load_network_settings(LauncherModel* model);
// The dashboard's "identity" panel: the console nickname.
int32_t avail_identity(const LauncherModel* model);
void panel_identity_draw(LauncherModel* model, const LauncherTheme* theme);
// After a match: the next launcher run opens on the lobby list. The model
// of a new run takes the request (once).
void launcher_open_on_lobby(void);
void np_take_open_on_lobby(LauncherModel* model);
// Starts the online connection: the lobby server mode, "Connecting to lobby
// server…" and the netplay page.
void np_start_online(LauncherModel* model);
}

// One card of the mode page; true on the frame it is clicked.
bool np_mode_card(const LauncherTheme& theme, const char* id, const char* title, const char* text, float width,
                  bool primary);
// The host's display choices ("Your display"), when it offers more than one.
void np_display_choice(LauncherModel* model);
// A read-only field whose text can be selected and copied (addresses).
void np_copyable_readonly_input(const char* label, char* buffer, size_t size, const LauncherTheme& theme);
// The path of the network settings file.
const char* np_network_settings_path(char* out, size_t size);
// Tests: the UI clock in seconds (null: ImGui's), and the once-per-run
// state forgotten.
void np_pages_set_clock(double (*now)(void));
void np_pages_reset_for_test(void);
