// The shell's modal dialogs (BIOS switch and Play prompt, FMV
// optimisations, skip-launcher, restore defaults, network settings, lobby
// joins, the ignore list) and the netplay dialog texts they keep. Each
// opens when its model flag is set and closes when its actions clear it.
#pragma once

#include <cstdint>

#include "launcher/shell/launcher_theme.h"

struct LauncherModel;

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
void draw_shell_dialogs(LauncherModel* model, const LauncherTheme& theme);
// "Join Direct" takes a port text of decimal digits 1..65535 only.
bool launcher_join_direct_port_ok(const char* text);
// What a failed join says: -2 and -3 have their own texts.
const char* launcher_join_error_text(int32_t code, bool direct);
// "Join Lobby": joins the chosen list entry with the typed password; true
// when joined (the room and its player limit are remembered), else the
// status line says why.
bool launcher_join_lobby(LauncherModel* model);
// Joins `lobby_id` with a free local UDP port near 7778; the join's code,
// or 1 with the status "No free UDP port near 7778. Try again." when none.
int32_t launcher_join_with_local_port(LauncherModel* model, const char* lobby_id, const char* password);
