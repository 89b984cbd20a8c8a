// Stand-ins for the LAN lobby until it is built: no LAN room is ever hosted
// or joined, so the callbacks always answer from the lobby server.
#include "netplay/frontend/np_lan.h"

// A weak definition gives way to an ordinary one of the same name at link time, symbol by symbol.
// A real LAN module can therefore replace these without edits here, and the program still links
// without it. The signatures must keep matching the header.
#define NP_LAN_DEFAULT __attribute__((weak))

extern "C" {

NP_LAN_DEFAULT int32_t g_lnch_hosting_lan = 0;
NP_LAN_DEFAULT int32_t g_lnch_joined_lan = 0;

NP_LAN_DEFAULT int32_t ae_np_lan_in_lobby(void) {
    return 0;
}
// One, not zero: the local player is counted, although ae_np_lan_member_get has no entry to give.
NP_LAN_DEFAULT int32_t ae_np_lan_member_count(void) {
    return 1;
}
NP_LAN_DEFAULT int32_t ae_np_lan_member_get(int32_t, DorvikLauncherCNetplayMember*) {
    return 0;
}
NP_LAN_DEFAULT int32_t ae_np_lan_max_slots(void) {
    return 0;
}
// Zero means no request, and neither the name nor the asker's slot is written, so callers must
// check the result first.
NP_LAN_DEFAULT int32_t ae_np_lan_seat_swap_incoming(char*, size_t, int32_t*) {
    return 0;
}
NP_LAN_DEFAULT int32_t ae_np_lan_seat_swap_outgoing(void) {
    return 0;
}
NP_LAN_DEFAULT void ae_np_lan_seat_swap_clear(void) {}
NP_LAN_DEFAULT void ae_np_lan_chat_restart(void) {}
NP_LAN_DEFAULT int32_t ae_np_lan_chat_send(const char*) {
    return -1;
}
NP_LAN_DEFAULT int32_t ae_np_lan_chat_count(void) {
    return 0;
}
NP_LAN_DEFAULT int32_t ae_np_lan_chat_get(int32_t, DorvikLauncherCNetplayChatMessage*) {
    return 0;
}

NP_LAN_DEFAULT int32_t ae_np_lan_guest_memcard_allowed(void) {
    return 0;
}
NP_LAN_DEFAULT void ae_np_lan_send_update(void) {}
NP_LAN_DEFAULT void ae_np_lan_memcard_offer_changed(void) {}
NP_LAN_DEFAULT void ae_np_lan_publish_caps(const DorvikLauncherCSettings*) {}
NP_LAN_DEFAULT void ae_np_lan_rescan(void) {}
NP_LAN_DEFAULT int32_t ae_np_lan_room_count(void) {
    return 0;
}
NP_LAN_DEFAULT int32_t ae_np_lan_room_get(int32_t, DorvikLauncherCNetplayLobby*) {
    return 0;
}
// Reports the header's port, socket or room-file failure, so creation ends as an ordinary error
// and no hosting flag is set.
NP_LAN_DEFAULT int32_t ae_np_lan_create(const char*, const char*, const char*, const DorvikLauncherCSettings*,
                                        int32_t) {
    return -4;
}
NP_LAN_DEFAULT void ae_np_lan_end_hosting(void) {}
// The header's code for an unreachable or silent host; a password error would wrongly invite
// another try.
NP_LAN_DEFAULT int32_t ae_np_lan_join(const char*, const char*, const char*) {
    return -3;
}
NP_LAN_DEFAULT void ae_np_lan_leave_room(void) {}
NP_LAN_DEFAULT void ae_np_lan_drop(void) {}
// Starting, like the kick and seat operations below, is refused with -1, because there is no room
// to act on.
NP_LAN_DEFAULT int32_t ae_np_lan_start(const DorvikLauncherCSettings*) {
    return -1;
}
NP_LAN_DEFAULT int32_t ae_np_lan_kick(int32_t) {
    return -1;
}
NP_LAN_DEFAULT int32_t ae_np_lan_move(int32_t, int32_t) {
    return -1;
}
NP_LAN_DEFAULT int32_t ae_np_lan_seat_move_self(int32_t) {
    return -1;
}
NP_LAN_DEFAULT int32_t ae_np_lan_seat_swap_request(int32_t) {
    return -1;
}
NP_LAN_DEFAULT int32_t ae_np_lan_seat_swap_respond(int32_t) {
    return -1;
}
NP_LAN_DEFAULT void ae_np_lan_pump(void) {}
NP_LAN_DEFAULT void ae_np_lan_rematch(void) {}

}  // extern "C"
