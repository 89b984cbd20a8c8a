// The room's signalling channel: ICE signals sent through the lobby server
// and a ring of the ones received, the message callbacks of the host relay,
// hub and ICE latency measurement, the TURN credentials with their
// lifetime, and the launcher's relay preferences.
#pragma once

#include <cstddef>
#include <cstdint>

struct DNetIceSignal;
struct PsxLobbyTurnCredentials;

extern "C" {

// Sends op "signal" to the room: 0, or -1 when not connected and in a room,
// when the write fails, or when the queue is full.
int psx_lobby_send_signal(int32_t type, int32_t flag, const char* text);
// The oldest received signal (text cut to size - 1): 1, or 0 when none.
int psx_lobby_poll_signal(int32_t* type, int32_t* flag, char* text, size_t size);
void psx_lobby_clear_signals(void);
// Received signals are kept only while accepted.
void psx_lobby_set_ice_signal_accept(int flag);
// -1 when not connected; 0 with nothing sent while valid credentials have
// more than 60 s left; otherwise asks the server for new ones.
int psx_lobby_request_turn_credentials(void);
// The credentials; ones whose lifetime has run out are dropped first.
const PsxLobbyTurnCredentials* psx_lobby_turn_credentials(void);

void psx_lobby_set_relay_host_pref(int flag);
int psx_lobby_relay_host_pref(void);
void psx_lobby_set_relay_via_ice_pref(int flag);
int psx_lobby_relay_via_ice_pref(void);

}  // extern "C"

// As psx_lobby_send_signal, addressed to one player.
int send_signal_to(const char* player_id, int32_t type, int32_t flag, const char* text);
// The host ICE hub's signal callback.
int host_ice_send_signal(const char* player_id, int32_t type, int32_t flag, const char* text);
// The host relay's and hub's message callback: queues text (at most 17,806
// characters) and flushes when open; null only flushes. 0, or -1 when not
// connected and in a room or the text cannot be queued.
int host_relay_send(const char* text);
// The ICE latency measurement's send callback.
void lobby_ice_rtt_emit(const DNetIceSignal* signal, void* user);

// The lobby client's clocks: wall seconds (the TURN lifetime) and monotonic
// milliseconds (deadlines). Swappable in tests; null restores the real one.
int64_t lobby_wall_secs(void);
void lobby_set_wall_clock(int64_t (*now)(void));
int64_t lobby_mono_ms(void);
void lobby_set_mono_clock(int64_t (*now)(void));
