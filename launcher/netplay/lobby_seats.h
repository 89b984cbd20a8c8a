// One row of the lobby room's seat tables: the drag handle and drop target
// that move players between seats and in or out of the spectator table,
// the seat label, the flag and name with the player menu, P2's memory-card
// offer, the status word, the latency and the kick control. Refused moves,
// swaps and seat requests go into the netplay status line. Launcher main
// thread, once per row and frame.
#pragma once

#include <cstddef>
#include <cstdint>

#include "launcher/dorvik_launcher.h"
#include "launcher/shell/launcher_theme.h"

struct LauncherModel;

// One table of rows: the players' seats ("P", base 0) or the spectators'
// ("S", base = the first spectator slot). Row r holds slot base + r.
struct LobbySeatView {
    const DorvikLauncherCNetplayMember* members;
    const uint8_t* taken;
    int32_t count;
    int32_t base;
    bool spectators;
    const char* prefix;
};

// The drag-and-drop payload: the dragged row's slot number (4-byte int).
constexpr const char* kLobbySeatPayload = "NETPLAY_MEMBER_SLOT";

void draw_lobby_seat_row(LauncherModel* model, const LauncherTheme& theme,
                         const DorvikLauncherCNetplayCallbacks* callbacks, const LobbySeatView& view, int32_t row,
                         const LobbySeatView* views, int32_t view_count, bool is_host, float line_height);

// The row can be picked up: someone else's for the host with the move slot,
// or one's own with a way to move or ask for a seat.
bool lobby_seat_can_drag(const DorvikLauncherCNetplayCallbacks* callbacks, const LobbySeatView& view, int32_t row,
                         bool is_host);
// A row carrying `source_slot` was dropped on `row` of `view`: the move,
// swap request or seat request, or the refusal in the status line. A slot
// found in no view is ignored.
void lobby_seat_drop(LauncherModel* model, const DorvikLauncherCNetplayCallbacks* callbacks,
                     const LobbySeatView* views, int32_t view_count, bool is_host, const LobbySeatView& view,
                     int32_t row, int32_t source_slot);

// The status word of a taken row, its colour (0 success, 1 warning, 2
// muted) and its tooltip ("" none; `tip` holds at least 300 bytes).
struct LobbySeatStatus {
    const char* word;
    int32_t colour;
};
LobbySeatStatus lobby_seat_status(const LauncherModel* model, const DorvikLauncherCNetplayMember& member,
                                  bool spectators, char* tip, size_t tip_size);

// The kick cell: a live button, or the framed box with its tooltip.
struct LobbyKickCell {
    bool live;
    const char* tip;
};
LobbyKickCell lobby_kick_cell(const DorvikLauncherCNetplayCallbacks* callbacks, const LobbySeatView& view,
                              int32_t row, bool is_host);
// The boot glyph of the kick cell in the form the font draws (emoji sprite).
const char* lobby_kick_glyph(char* out, size_t size);

// P2's memory-card icon on the second player seat.
struct LobbyMemcardIcon {
    bool clickable;
    bool card_in;
    bool lit;  // drawn muted rather than dim: the facts say there is a card to speak of
    char tip[400];
};
LobbyMemcardIcon lobby_memcard_icon(const DorvikLauncherCNetplayCallbacks* callbacks,
                                    const DorvikLauncherCNetplayMember& member, bool is_host);
// A click on the icon: one's own offer turned over, or the host's
// permission for guest cards.
void lobby_memcard_click(const LauncherModel* model, const DorvikLauncherCNetplayCallbacks* callbacks,
                         const DorvikLauncherCNetplayMember& member, bool card_in);
// Whether this machine has a slot-1 card to bring: 0 with the slot switched
// off, the inspection's verdict for an inspected file, else 1.
int32_t lobby_memcard_has_card(const LauncherModel* model);
