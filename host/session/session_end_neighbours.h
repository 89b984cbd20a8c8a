// What the end of a session calls in other subsystems: rewind, host audio and
// input devices, and replays, netplay and the lobby and the debug server,
// which have weak stand-ins in session_end_defaults.cpp for programs linked
// without them.
#pragma once

#include <cstdint>

struct PlayerInput;

extern "C" {
void replay_session_shutdown_unpin(void);
void replay_digest_join(void);
void psx_netplay_shutdown(void);
void psx_rewind_shutdown(void);
void host_audio_close(void);
void close_player(PlayerInput* player);
void debug_server_shutdown(void);
// The lobby started this match from the in-game menu.
extern int32_t g_ovl_launch_to_start;
// Tells the lobby "not ready", drops its pending launch and signals.
void lobby_forget_launch(void);
}
