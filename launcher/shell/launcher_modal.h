// What every launcher dialog is built from: opening a modal centred,
// closable or not, wrapped text, and the netplay dialogs' shared inputs with
// the "Join Direct" port rule. Launcher main thread only.
#pragma once

#include <cstdint>

#include "launcher/shell/launcher_theme.h"

// The netplay dialogs' inputs and their one status line.
struct LauncherNetDialogs {
    bool network_open, join_lobby_open, join_direct_open, ignore_list_open, player_open;
    char player_name[64];  // the player dialog's name, filled when it opens
    char lobby_url[256];
    char host[64];
    char port[16];
    char password[64];
    char status[160];
    int32_t lobby_index;  // the lobby chosen for "Join Lobby"
    bool lan_room;        // the joined room is a LAN/Direct IP room
    int32_t network_mode;  // 0 online, 1 LAN/Direct IP (the netplay mode page sets it)
    char lan_address[96];
};

LauncherNetDialogs& launcher_net_dialogs(void);
// Opens the popup `name` while `open` and centres it (every frame, or only
// when it appears); true while it shows. Closes it once `open` is cleared.
bool launcher_begin_modal(const char* name, bool open, float width, bool centre_always);
// As launcher_begin_modal, centred when it appears, with a close button in
// the title bar that clears `*open`; it only opens while `may_open` (a
// file pick in progress keeps it closed until the pick ends).
bool launcher_begin_closable_modal(const char* name, uint8_t* open, bool may_open, float width);
// `text` in colour `c`, wrapped at `width` from the cursor.
void launcher_wrapped_text(float width, const RuvColor& c, const char* text);
// "Join Direct" takes a port text of decimal digits 1..65535 only.
bool launcher_join_direct_port_ok(const char* text);
