// Least stand-ins for what the netplay pages call before the netplay dialogs
// exist (issue 114's player menu): weak, replaced by their owners.
#include "launcher/netplay/chat_panel.h"

#define NETPLAY_PAGES_DEFAULT __attribute__((weak))

extern "C" {
// The player menu of the netplay dialogs: no menu yet.
NETPLAY_PAGES_DEFAULT void np_player_menu(LauncherModel*, const char*, const char*, const char*) {}
}
