// Stand-ins for the lobby room's neighbours, replaced by the lobby dialogs
// and lobby files: no missing files, no labels, no dialogs. Weak.
#include "launcher/netplay/lobby_dialogs.h"
#include "launcher/netplay/lobby_files.h"

#define NETPLAY_DEFAULT __attribute__((weak))

// replaced by the lobby dialogs
NETPLAY_DEFAULT bool g_lobby_settings_synced = false;

// replaced by the lobby dialogs
NETPLAY_DEFAULT void draw_lobby_settings_popup(LauncherModel*, const LauncherTheme&,
                                               const DorvikLauncherCNetplayCallbacks*, bool) {}
// replaced by the lobby dialogs
NETPLAY_DEFAULT void draw_lobby_mods_popup(LauncherModel*, const LauncherTheme&, const DorvikLauncherCNetplayCallbacks*,
                                           bool) {}
// replaced by the lobby dialogs
NETPLAY_DEFAULT std::vector<LobbyMissingFile> lobby_local_missing_files(LauncherModel*,
                                                                        const DorvikLauncherCNetplayCallbacks*) {
    return {};
}
// replaced by the lobby dialogs
NETPLAY_DEFAULT void draw_lobby_mod_files_popup(LauncherModel*, const LauncherTheme&,
                                                const DorvikLauncherCNetplayCallbacks*, bool) {}
// replaced by the lobby dialogs
NETPLAY_DEFAULT std::string lobby_files_labels(const LauncherModel*, const char*) {
    return {};
}
