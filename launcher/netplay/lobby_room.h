// The lobby room (launcher view 7): the seat and spectator tables, the
// BIOS, memory-card and seat-swap notices, the incoming swap question, the
// room chat, "Game ROM needed", and the footer with Leave, Settings, Mods
// and the host's PLAY, which settles the automatic input delay and
// prediction and asks the lobby to start. The room is read again from the
// netplay callbacks every frame. Launcher main thread.
#pragma once

#include <cstddef>
#include <cstdint>

#include "launcher/dorvik_launcher.h"
#include "launcher/shell/launcher_theme.h"

struct LauncherModel;

// The room as the lobby reports it this frame.
struct LobbySnapshot {
    DorvikLauncherCNetplayMember seats[8];
    uint8_t seat_taken[8];
    DorvikLauncherCNetplayMember watchers[4];
    uint8_t watcher_taken[4];
    uint32_t seat_count;    // 2..8
    int32_t watcher_count;  // 0..4
    int32_t watcher_base;   // the slot of the first spectator seat
    int32_t seated;
    int32_t not_ready_count;
    char not_ready_names[160];
    int32_t needs_files_count;
    char needs_files_names[256];
    uint32_t local_missing_count;
    char local_missing_names[160];
    bool rom_missing;
    bool is_host;
    bool link_mode;
};

extern "C" {
void np_lobby_snapshot(LauncherModel* model, const DorvikLauncherCNetplayCallbacks* callbacks, LobbySnapshot* out);
void draw_lobby(LauncherModel* model, const LauncherTheme& theme);
void draw_lobby_footer(LauncherModel* model, const LauncherTheme& theme, float origin, float top, float width);
// The local player's seat (0-based), for the controller page.
int32_t np_guess_local_seat(const LauncherModel* model);
}

// Why the host's PLAY is disabled (its tooltip), or null when it may start.
const char* lobby_play_blocker(const LobbySnapshot& snapshot);
// The automatic input delay for the highest peer latency `latency_ms`, and
// the prediction window for a delay.
int32_t lobby_auto_delay(bool rollback, int32_t latency_ms);
int32_t lobby_auto_prediction(int32_t delay);
// The delay a match plays for a chosen one: rollback raises 1..4 to
// kLobbyRollbackMinDelay.
int32_t lobby_played_delay(bool rollback, int32_t delay);
// PLAY: rollback, delay and prediction sent, ready set, the start asked.
void lobby_play(LauncherModel* model);
// Leave Lobby: the room's dialogs and flags cleared, the lobby left, the
// lobby list shown.
void lobby_leave(LauncherModel* model);
// The BIOS notice of the seated players: its text (null: none) and whether
// it is good news.
const char* lobby_bios_notice(const LobbySnapshot& snapshot, bool* good);
// The seat-swap question's line about where the asker sits ("" when
// `from_slot` is negative); `out` holds 128 bytes.
void lobby_swap_where(int32_t from_slot, int32_t watcher_base, char* out, size_t size);
// The seat-swap answer: 1 swap, 0 keep (and decline further requests for
// 30 seconds).
void lobby_swap_answer(const DorvikLauncherCNetplayCallbacks* callbacks, int32_t accept);
// "Game ROM needed"'s Later: the dialog stays closed until the game was
// launchable once or the player left the room.
void lobby_rom_later(void);
// Seconds left of declining seat requests (0 none).
int32_t lobby_decline_seconds_left(void);

// Tests: the UI clock (null: ImGui's) and the room's statics forgotten.
void lobby_room_set_clock(double (*now)(void));
void lobby_room_reset_for_test(void);
