// The guest side of the LAN lobby: finding rooms (a broadcast pass over
// ports 7777 to 7808 and the room file of a host in the same folder),
// joining one, staying seated, the host's updates and start, the guest's
// requests, and leaving. A remote guest acts only on datagrams that come
// from the host's endpoint.
#pragma once

#include <cstdint>

#include "netplay/frontend/np_lan.h"
#include "netplay/lan/lan_record.h"

extern int32_t g_lan_browse_file_pending;

void ae_np_lan_browse_start(unsigned duration_ms);
void ae_np_lan_browse_pump(void);
bool ae_np_lan_browse_open(void);
void ae_np_lan_file_promote_without_rtt(void);
// Drops rooms not heard for 8,000 ms (the rest keep their order).
void ae_np_lan_prune_rooms(void);
bool ae_np_lan_send_to_host(const char* text);
void ae_np_lan_send_memcard_offer_to_host(void);

// The guest's share of the per-frame pump (joined and remote only).
void ae_np_lan_guest_pump(void);
void ae_np_lan_guest_handle(char* text, int length);
// A START's lines 2 to 7 (`text` holds them one per line): the match
// settings, the session BIOS and the guest card.
void ae_np_lan_apply_start_fields(const char* text);

// ---- The guest's paths of the launcher's room actions ----
// 0 joined; -1 refused; -2 wrong password; -3 host unreachable or silent.
int32_t lan_guest_join(const char* endpoint, const char* password);
void lan_guest_leave(void);
int32_t lan_guest_chat_send(const char* text);
int32_t lan_guest_seat_move(int32_t to);
int32_t lan_guest_swap_request(int32_t target);
int32_t lan_guest_swap_respond(int32_t accept);
void lan_guest_memcard_offer_changed(void);
void lan_guest_rematch(void);
// A guest on the same machine: 1 while the file still holds its seat.
int32_t lan_guest_file_seat_check(void);
