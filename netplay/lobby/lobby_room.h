// The lobby client's picture of the server's world: rooms listed, players
// online, the room the player is in with its members, chat and seat swaps,
// and the operations that ask the server to change it.
#pragma once

#include "netplay/lobby/lobby_types.h"

#include <cstddef>
#include <cstdint>

extern "C" {

// The client record has 64 bytes for a display name, terminator included, and
// lobby_client_reset_keep_identity keeps it, so a reset of the connection does not lose it.
void psx_lobby_set_display_name(const char* name);
const char* psx_lobby_display_name(void);
const char* psx_lobby_player_id(void);
void psx_lobby_set_game_identity(const char* game_name, const char* version);
const char* psx_lobby_game_version(void);
// The record's fingerprint field takes 64 characters and a terminator. Like the game name and
// version, it outlives lobby_client_reset_keep_identity.
void psx_lobby_set_disc_fp(const char* text);
const char* psx_lobby_disc_fp(void);

// The record has room for 32 rooms (LOBBY_MAX_ROOMS) and 64 online players (LOBBY_MAX_ONLINE).
void psx_lobby_request_list(void);
int psx_lobby_list_count(void);
int psx_lobby_list_get(int index, PsxLobbyListEntry* out);
int psx_lobby_online_count(void);
int psx_lobby_online_get(int index, PsxLobbyOnlinePlayer* out);

void psx_lobby_set_max_slots(int32_t count);
int psx_lobby_max_slots(void);
void psx_lobby_set_allow_spectators(int flag);
int psx_lobby_allow_spectators_pref(void);

// caps may be null. 0 when the op was sent or queued, else -1.
int psx_lobby_create(const char* room_name, const char* game_name, const char* game_version, const char* password,
                     const char* host_bind, const struct PsxLobbyMatchCaps* caps);
int psx_lobby_join(const char* lobby_id, const char* password, const char* guest_bind);
int psx_lobby_leave(void);
int psx_lobby_kick(int slot);
int psx_lobby_move_member(int from_slot, int to_slot);
int psx_lobby_seat_move_self(int to_slot);
int psx_lobby_seat_swap_request(int target_slot);
// size is the capacity of name_out. The record has fields for a single asker (id, name, slot), so
// it describes one incoming request at a time.
int psx_lobby_seat_swap_incoming(char* name_out, size_t size, int* slot_out);
int psx_lobby_seat_swap_respond(int accept);
int psx_lobby_seat_swap_outgoing(void);
void psx_lobby_seat_swap_clear(void);

int psx_lobby_in_lobby(void);
int psx_lobby_is_host(void);
const char* psx_lobby_host_player_id(void);
// The pointer is not const, so a caller can change the join details through it.
PsxLobbyJoinInfo* psx_lobby_join_info(void);
void psx_lobby_set_last_error(const char* text);
int psx_lobby_member_count(void);
int psx_lobby_member_get(int index, PsxLobbyMember* out);
int psx_lobby_member_is_host(const PsxLobbyMember* member);
// The record has 12 latency slots. The UDP probe fills them by player id through
// lobby_store_peer_latency, which keeps the larger value.
int psx_lobby_member_latency_ms(int slot);
int psx_lobby_local_ready(void);
int psx_lobby_all_ready(void);
int psx_lobby_allow_spectators(void);
int psx_lobby_max_spectators(void);
int psx_lobby_spectator_count(void);
int psx_lobby_local_is_spectator(void);
int psx_lobby_spectator_slot_base(void);
int psx_lobby_spectator_slot(int index);
int psx_lobby_local_wire_slot(void);
int psx_lobby_seat_valid(int slot);

int psx_lobby_send_chat(const char* text);
int psx_lobby_send_server_chat(const char* text);
// Room chat and server chat have separate rings of 64 lines each (LOBBY_CHAT_LINES), so an index
// from one count means nothing in the other.
int psx_lobby_chat_count(void);
int psx_lobby_chat_get(int index, PsxLobbyChatLine* out);
void psx_lobby_chat_clear(void);
int psx_lobby_server_chat_count(void);
int psx_lobby_server_chat_get(int index, PsxLobbyChatLine* out);
int psx_lobby_report_chat(const char* const* mids, int count, const char* reason, const char* note);
int psx_lobby_set_blocks(const char* accounts);

}  // extern "C"
