// The front-end's side of the match capabilities: the player's netplay
// choices, the capabilities built from them and the launcher's settings, the
// BIOS and memory-card offers, and the session BIOS a start settled.
#pragma once

#include <cstddef>
#include <cstdint>

#include "launcher/dorvik_launcher.h"
#include "netplay/lobby/lobby_caps.h"
#include "netplay/lobby/lobby_room.h"

extern "C" {

// The player's choices (shared by the lobby server and the LAN lobby).
extern int32_t g_lnch_lobby_input_delay;       // 2..20
extern int32_t g_lnch_lobby_input_prediction;  // 2..16
extern int32_t g_lnch_rollback;
extern int32_t g_lnch_relay_host;
extern int32_t g_lnch_relay_via_ice;
extern int32_t g_lnch_force_turn;
extern int32_t g_lnch_force_input_relay;
extern int32_t g_lnch_guest_memcard;  // as host: a guest's card may serve as the second card
extern PsxLobbyMemcardOffer g_lnch_memcard_offer;

// The session BIOS the last start settled: "openbios", "scph1001" or empty,
// with the retail image's CRC-32 (only for "scph1001").
extern char g_lnch_session_bios[16];
extern uint32_t g_lnch_session_bios_crc;

// Getters answer from the room's capabilities when the lobby server's room
// has them; setters store the clamped choice and publish it.
int32_t ae_np_input_delay_get(void* ctx);
int32_t ae_np_input_prediction_get(void* ctx);
int32_t ae_np_force_turn_get(void* ctx);
int32_t ae_np_force_input_relay_get(void* ctx);
int32_t ae_np_rollback_get(void* ctx);
int32_t ae_np_multitap_analog_get(void* ctx);
int32_t ae_np_guest_memcard_get(void* ctx);
int32_t ae_np_relay_host_get(void* ctx);
int32_t ae_np_relay_via_ice_get(void* ctx);
int32_t ae_np_input_delay_set(void* ctx, int32_t frames);
int32_t ae_np_input_prediction_set(void* ctx, int32_t frames);
int32_t ae_np_rollback_set(void* ctx, int32_t flag);
int32_t ae_np_force_turn_set(void* ctx, int32_t flag);
int32_t ae_np_force_input_relay_set(void* ctx, int32_t flag);
int32_t ae_np_multitap_analog_set(void* ctx, int32_t flag);
int32_t ae_np_relay_host_set(void* ctx, int32_t flag);
int32_t ae_np_relay_via_ice_set(void* ctx, int32_t flag);
// -1 for a player who may not decide it (a guest).
int32_t ae_np_guest_memcard_set(void* ctx, int32_t flag);
// `share` below 0 keeps the share stored before. Always 0.
int32_t ae_np_memcard_offer_set(void* ctx, int32_t has_card, int32_t share);
void ae_np_push_match_caps_cb(void* ctx);

PsxLobbyMatchCaps ae_netplay_caps_from_settings(const DorvikLauncherCSettings* settings);
// 1 built (possibly empty), 0 failed with `g_lnch_mod_plan_error` set.
int32_t ae_np_fill_caps_mod_plan(PsxLobbyMatchCaps* caps);
// Host of a room: sends the match settings (null settings: the player's
// choices alone).
void ae_np_push_match_caps(const DorvikLauncherCSettings* settings);
void ae_np_refresh_mod_offer(void);
void ae_np_refresh_bios_offer(const char* bios_path);

// Forgets the session BIOS, then keeps `token` when it names one this
// program can boot (the CRC only with the retail image).
void ae_np_set_session_bios_token(const char* token, uint32_t crc);
void ae_np_log_settled_bios(const char* label);

}  // extern "C"
