// What the launcher's netplay callbacks ask of the LAN lobby: whether this
// process hosts or joined a LAN room, and the answers a LAN room gives in
// place of the lobby server's.
#pragma once

#include <cstddef>
#include <cstdint>

#include "launcher/dorvik_launcher.h"

extern "C" {

extern int32_t g_lnch_hosting_lan;
extern int32_t g_lnch_joined_lan;

int32_t ae_np_lan_in_lobby(void);
int32_t ae_np_lan_member_count(void);
int32_t ae_np_lan_member_get(int32_t index, DorvikLauncherCNetplayMember* out);
int32_t ae_np_lan_max_slots(void);
int32_t ae_np_lan_seat_swap_incoming(char* name, size_t size, int32_t* asker_slot);
int32_t ae_np_lan_seat_swap_outgoing(void);
void ae_np_lan_seat_swap_clear(void);
// The LAN chat ring: restarted when the player enters or leaves a room.
void ae_np_lan_chat_restart(void);
int32_t ae_np_lan_chat_send(const char* clean_text);
int32_t ae_np_lan_chat_count(void);
int32_t ae_np_lan_chat_get(int32_t index, DorvikLauncherCNetplayChatMessage* out);
// The match settings of a LAN room: the host's permission for a guest's
// memory card, the host's UPDATE to its guests, a changed memory-card offer
// and the capabilities published into the room.
int32_t ae_np_lan_guest_memcard_allowed(void);
void ae_np_lan_send_update(void);
void ae_np_lan_memcard_offer_changed(void);
void ae_np_lan_publish_caps(const DorvikLauncherCSettings* settings);

// Rooms: discovery, the rooms heard (pruned) and the same-machine room.
void ae_np_lan_rescan(void);
int32_t ae_np_lan_room_count(void);
int32_t ae_np_lan_room_get(int32_t index, DorvikLauncherCNetplayLobby* out);
// Creating a LAN room: 0, -1 (mod plan), -4 (port, socket or room file).
int32_t ae_np_lan_create(const char* name, const char* bind, const char* password,
                         const DorvikLauncherCSettings* settings, int32_t port);
// Ends a LAN room this process hosts (its file removed, socket closed).
void ae_np_lan_end_hosting(void);
// -1 refused, -2 wrong password, -3 host unreachable or silent.
int32_t ae_np_lan_join(const char* endpoint, const char* password, const char* bind);
// Leaves the room as host (KICK to all) or guest (seat emptied or LEAVE).
void ae_np_lan_leave_room(void);
// Closes the LAN socket and forgets every LAN role.
void ae_np_lan_drop(void);
int32_t ae_np_lan_start(const DorvikLauncherCSettings* settings);
int32_t ae_np_lan_kick(int32_t slot);
int32_t ae_np_lan_move(int32_t from, int32_t to);
int32_t ae_np_lan_seat_move_self(int32_t slot);
int32_t ae_np_lan_seat_swap_request(int32_t slot);
int32_t ae_np_lan_seat_swap_respond(int32_t accept);
// Discovery and datagram pumps, once per launcher frame.
void ae_np_lan_pump(void);
// The room back to waiting after a match.
void ae_np_lan_rematch(void);
// A started LAN room becomes the pending launch record: 1 when built.
int32_t ae_np_lan_launch_ready(void);
// The 32-byte key of the last LAN launch (until the room is left or
// rematched): 1 when written.
int32_t ae_np_lan_launch_match_key(uint8_t* out, size_t size);

}  // extern "C"
