// The netplay callback table the host hands the launcher, and the callbacks
// that answer the launcher's room, chat, account, automatch, spectator and
// relay-status questions from the lobby client (or from a LAN room).
#pragma once

#include <cstddef>
#include <cstdint>

#include "launcher/dorvik_launcher.h"

struct DNetHostIceStatus;
struct DNetHostRelayStatus;
struct PsxLobbyMatchCaps;

extern "C" {

// Slots 1..45 are fixed; slots 46..124 are written by
// `ae_np_fill_callback_slots`, before every launcher run.
extern DorvikLauncherCNetplayCallbacks g_lnch_netplay_callbacks;
// Which rooms the list shows: 0 lobby-server rooms then LAN rooms, 1 LAN
// rooms only, 2 lobby-server rooms only.
extern int32_t g_lnch_list_scope;
// Seats of the room this player hosts (room creation sets it).
extern int32_t g_lnch_host_max_slots;

// Writes slots 46..124: the mod-exchange slots only while peers negotiate
// content, the slots this host does not offer stay null.
void ae_np_fill_callback_slots(int32_t content_negotiation);

// A LAN room is hosted or joined: the LAN lobby answers.
int32_t ae_np_lan_mode(void);

// The chat text rule: at most 255 characters, CR and LF become spaces,
// other control bytes are dropped, everything else (UTF-8 too) is kept.
// 0 with `out` written, -1 when nothing is left.
int32_t ae_np_chat_text_clean(const char* text, char* out, size_t size);

// The status lines the room view shows under the seats; 1 when written.
int32_t ae_np_ice_status_line(const DNetHostIceStatus* status, char* buf, size_t size);
int32_t ae_np_relay_status_line(const DNetHostRelayStatus* status, const PsxLobbyMatchCaps* caps, char* buf,
                                size_t size);

}  // extern "C"
