// The host side of a LAN room: the LAN socket (shared with a remote guest),
// seating with unique names, seat moves and swaps, the room chat, the
// offers known per seat, the room pushed to every guest, and the host's
// start, kick, leave and rematch. A guest message is acted on only when it
// comes from the address recorded for the seat that holds its player id.
#pragma once

#include <netinet/in.h>

#include <cstdint>
#include <string>

#include "launcher/dorvik_launcher.h"
#include "netplay/lan/lan_record.h"
#include "netplay/lan/lan_socket.h"

// ---- Seating ----
int32_t ae_np_lan_seat_guest(AeLanLobbyState& room, const char* id, const char* name);
std::string ae_np_lan_unique_display_name(const AeLanLobbyState& room, const char* name, int except_seat);
int32_t ae_np_lan_find_slot_by_id(const AeLanLobbyState& room, const char* id);
int32_t ae_np_lan_find_guest_slot_by_name(const AeLanLobbyState& room, const char* name);

// ---- Seat changes ----
bool ae_np_lan_swap_seats(int a, int b);
void ae_np_lan_host_seat_answer(const char* answerer_id, const char* requester_id, int accept);

// ---- Chat ----
void ae_np_lan_chat_push(const char* id, const char* name, const char* text, int system);
void ae_np_lan_chat_announce(const char* name, const char* verb);
// CR and LF to spaces, other control bytes dropped, at most 255 bytes.
std::string ae_np_lan_chat_sanitise(const char* text);

// ---- Offers ----
void ae_np_lan_store_slot_bios(int seat, int prefer_openbios, int can_openbios, int can_scph1001,
                               unsigned retail_crc);
void ae_np_lan_clear_slot_bios(int seat);
void ae_np_lan_sync_local_slot_bios(void);
void ae_np_lan_sync_local_slot_memcard(void);

// ---- The room pushed to the guests ----
void ae_np_lan_send_update_to_peers(const AeLanLobbyState& room);
// The host's share of the per-frame pump.
void ae_np_lan_host_pump(void);
void ae_np_lan_host_handle(char* text, int length, const sockaddr_in& from);

// 1 while the guest of `seat` is heard on the room's socket (the host's
// view of "Connected"); a guest silent for the liveness limit loses its seat.
int32_t ae_np_lan_seat_heard(int32_t seat);
// Test seam: the recorded address of a seat (false when none).
bool ae_np_lan_peer_of(int seat, sockaddr_in* out);

// ---- The host's paths of the launcher's room actions ----
// 0; -1 the mod plan could not be published; -4 port, socket or room file.
int32_t lan_host_create(const char* name, const char* bind, const char* password,
                        const DorvikLauncherCSettings* settings);
int32_t lan_host_start(const DorvikLauncherCSettings* settings);
// KICK to every guest, the room file removed, hosting ended.
void lan_host_leave(void);
int32_t lan_host_kick(int32_t seat);
int32_t lan_host_move(int32_t from, int32_t to);
int32_t lan_host_seat_move_self(int32_t to);
int32_t lan_host_swap_request(int32_t target);
int32_t lan_host_swap_respond(int32_t accept);
int32_t lan_host_chat_send(const char* text);
void lan_host_push_room(void);
void lan_host_memcard_offer_changed(void);
void lan_host_publish_caps(const DorvikLauncherCSettings* settings);
void lan_host_rematch(void);
