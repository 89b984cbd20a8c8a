// Stand-ins for the LAN lobby until it is built: no LAN room is ever hosted
// or joined, so the callbacks always answer from the lobby server.
#include "netplay/frontend/np_lan.h"

#define NP_LAN_DEFAULT __attribute__((weak))

extern "C" {

NP_LAN_DEFAULT int32_t g_lnch_hosting_lan = 0;
NP_LAN_DEFAULT int32_t g_lnch_joined_lan = 0;

NP_LAN_DEFAULT int32_t ae_np_lan_in_lobby(void) {
    return 0;
}
NP_LAN_DEFAULT int32_t ae_np_lan_member_count(void) {
    return 1;
}
NP_LAN_DEFAULT int32_t ae_np_lan_member_get(int32_t, DorvikLauncherCNetplayMember*) {
    return 0;
}
NP_LAN_DEFAULT int32_t ae_np_lan_max_slots(void) {
    return 0;
}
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

}  // extern "C"
