/*
 * Passes the display name and lobby URL to the lobby client and writes them to the user settings,
 * reconnecting if the URL changes during a connection.
 */
#include "netplay/frontend/np_identity.h"

#include <cstdio>
#include <string>

#include "config/settings_writer.h"
#include "config/user_settings.h"
#include "host/config_layer/host_config_state.h"
#include "netplay/frontend/np_room.h"
#include "netplay/lobby/lobby_client.h"
#include "netplay/lobby/lobby_room.h"

extern "C" {

void ae_np_set_player_name(void*, const char* name) {
    if (!name || !*name) {
        psx_lobby_set_display_name("Player");
        return;
    }
    psx_lobby_set_display_name(name);
    ae_np_save_identity(name, nullptr);
}

void ae_np_set_lobby_url(void*, const char* url) {
    // An unset URL counts as the default, so explicitly choosing the default is no change and does
    // not drop the connection.
    const std::string before = g_lnch_lobby_url.empty() ? psx_lobby_default_url() : g_lnch_lobby_url;
    g_lnch_lobby_url = url && *url ? url : psx_lobby_default_url();
    ae_np_save_identity(nullptr, g_lnch_lobby_url.c_str());
    dorvik_netplay_account_sync(g_lnch_lobby_url.c_str());
    // A connection to the lobby the player just replaced is left at once,
    // and the new lobby is connected in its place.
    if (g_lnch_lobby_url == before || (!psx_lobby_connected() && !psx_lobby_connecting())) return;
    std::fprintf(stderr, "psx_lobby: the lobby address changed; reconnecting\n");
    psx_lobby_disconnect();
    ae_np_connect(nullptr);
}

void ae_np_save_identity(const char* name, const char* url) {
    if (g_lnch_settings_path.empty()) return;
    // The file is loaded first and only the given fields are replaced, so saving a name keeps the
    // stored URL and the other loaded settings. A null or empty argument means that field is left
    // alone.
    QuelvaronV4::UserSettings s = QuelvaronV4::load_user_settings(g_lnch_settings_path);
    if (s.parse_error) return;
    if (name && *name) {
        s.has_player_name = true;
        s.player_name = name;
    }
    if (url && *url) {
        s.has_lobby_url = true;
        s.lobby_url = url;
    }
    QuelvaronV4::save_user_settings(g_lnch_settings_path, s);
}

}  // extern "C"
