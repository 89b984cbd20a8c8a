// The netplay dialogs: "Host Lobby", "Automatch" and "Match found",
// "Player Name" (with the Discord sign-in) and "Report Message", each drawn
// every launcher frame and open while its request in the model is set; the
// right-click player menu (np_player_menu, chat_panel.h); and the netplay
// footer's Host, Refresh and Automatch actions. Launcher main thread.
#pragma once

#include <cstdint>

#include "launcher/netplay/automatch_status.h"
#include "launcher/netplay/netplay_modals.h"
#include "launcher/shell/launcher_theme.h"

struct LauncherModel;

extern "C" {
// The footer: Host opens "Host Lobby" (the lobby named after the player
// when unnamed), Refresh asks for the list and the addresses again,
// Automatch opens the queues or leaves the queue.
void np_host_lobby(LauncherModel* model);
void np_refresh_lobbies(LauncherModel* model);
void np_automatch_click(LauncherModel* model, const LauncherAutomatch& status);
}

// The dialogs' actions. Create Lobby: true when the room was made (the
// failure is the dialog's status line otherwise). Player Name's Save (false
// while the dialog stays open) and Cancel. Send Report: true when sent.
bool np_host_create(LauncherModel* model);
bool np_player_name_save(LauncherModel* model);
void np_player_name_cancel(LauncherModel* model);
bool np_report_send(LauncherModel* model);
// The Create Lobby attempt's error line ("" none).
const char* np_host_create_status(void);
// The report reason's code sent to the server; out-of-range reasons read as
// the first.
const char* np_report_reason_code(int32_t reason);
// "Create Lobby" may run: a port of digits 1..65535, a known address and a
// usable disc.
bool np_host_can_create(const LauncherModel* model);
// Why "Create Lobby" is disabled (shown under it), null when it may run.
const char* np_host_create_blocker(const LauncherModel* model);
