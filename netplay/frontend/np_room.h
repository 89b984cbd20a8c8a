// The launcher's room actions: connect, list, create, join, leave, ready,
// start, seat management, the per-frame pump and the rematch preparation.
// Each acts on the lobby server or, in LAN mode, on the LAN lobby.
#pragma once

#include <cstddef>
#include <cstdint>

#include "launcher/dorvik_launcher.h"

extern "C" {

// Players the game declares; the seats of rooms the lobby client creates.
extern int32_t g_lnch_game_players;
// A launch built from a LAN start; `valid` says one is pending.
extern DorvikLauncherCNetplayLaunch g_lnch_pending_direct_launch;

int32_t ae_np_connect(void* ctx);
void ae_np_request_list(void* ctx);
int32_t ae_np_list_count(void* ctx);
int32_t ae_np_list_get(void* ctx, int32_t index, DorvikLauncherCNetplayLobby* out);
// 0; -1 the mod plan failed or the lobby refused; -4 no usable UDP port.
// `bind` (96 bytes, may be null) gets the address actually used.
int32_t ae_np_create(void* ctx, const char* name, char* bind, const char* password,
                     const DorvikLauncherCSettings* settings, int32_t lan, int32_t seats);
// `bind` (64 bytes, may be null) gets the default when it names no port.
int32_t ae_np_join(void* ctx, const char* room_id, const char* password, char* bind);
int32_t ae_np_leave(void* ctx);
int32_t ae_np_set_ready(void* ctx, int32_t ready);
int32_t ae_np_request_start(void* ctx, const DorvikLauncherCSettings* settings);
int32_t ae_np_kick_member(void* ctx, int32_t slot);
int32_t ae_np_move_member(void* ctx, int32_t from, int32_t to);
int32_t ae_np_seat_move_self(void* ctx, int32_t slot);
int32_t ae_np_seat_swap_request(void* ctx, int32_t slot);
int32_t ae_np_seat_swap_respond(void* ctx, int32_t accept);
void ae_np_pump(void* ctx);
// 1 when the seat-1 guest offers and shares its memory card and the host
// allows it: that card serves as the match's second card.
int32_t ae_np_guest_memcard_decide(void);
void ae_np_prepare_lobby_rematch(void);

// Initialises the account module for `url` once per URL (the first time
// with its secret file beside the executable).
void dorvik_netplay_account_sync(const char* url);
// The account module taken to the current lobby URL at once (before a
// sign-in, which must not wait for the next pump).
void ae_np_account_sync_now(void);

}  // extern "C"
