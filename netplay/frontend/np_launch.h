// The launch record a started room becomes: which session slot every lobby
// seat plays, and the record the launcher hands back to the host.
#pragma once

#include <cstdint>
#include <string>

#include "launcher/dorvik_launcher.h"

struct AeSlotPlan {
    int32_t local_slot;  // -1: this peer has no slot
    int32_t players;
    int32_t slot_mask;
    int32_t seat_of_slot[9];  // slot 0 (the host) first; -1 for none
};

extern "C" {

// Maps the seated players' lobby seats to session slots: the host is slot
// 0, the guests follow in seat order.
void ae_np_plan_session_slots(const int32_t* seats, int32_t count, int32_t host_seat, int32_t local_seat,
                              int32_t local_is_host, AeSlotPlan* plan);
int32_t ae_np_launch_pending(void* ctx);
// 1 when an online launch whose record carries the host relay transport
// relays through the host's ICE hub (the room relays via ICE); 0 for LAN
// rooms and every other launch.
int32_t ae_np_launch_is_ice_hub(int32_t host_relay);
// The key the match's datagrams are signed with: a LAN room's, else the
// lobby's. 1 when written (32 bytes).
int32_t ae_np_launch_match_key(uint8_t* out, size_t size);
void ae_np_clear_launch_pending(void* ctx);
// 1 when filled; 0 for an incomplete room (the record may be partly written).
int32_t ae_np_fill_launch(void* ctx, DorvikLauncherCNetplayLaunch* out);
// A session that ended: the lobby hears "not ready" and forgets the launch,
// its queued signals and any LAN launch record.
void lobby_forget_launch(void);

}  // extern "C"

// Appends `text` as a JSON string: control bytes become spaces, a quote or
// a backslash gets a backslash before it, other bytes (UTF-8 too) are kept.
const char* ae_np_json_escaped(std::string* out, const char* text);
