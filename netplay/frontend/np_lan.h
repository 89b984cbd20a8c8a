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

}  // extern "C"
