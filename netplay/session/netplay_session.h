// The netplay session: at most one per process, on the main thread. Start
// turns a `PsxNetplayConfig` into a live peer session (identity, transport,
// seats to ports, the admission scheduler), shutdown returns everything to a
// program that never started netplay, and the accessors answer what the rest
// of the program asks about the running match.
#pragma once

#include <cstdint>

#include "netplay/session/netplay_config.h"

struct CPUState;
struct DNetIceSignal;

extern "C" {

// 0 started; -1 refused configuration, -2 the session could not be created,
// -3 the LAN transport failed, -4 the online connection was refused or
// failed, -5 the session identity or the ICE hub was refused, -6 the host's
// ICE connection was lost before the match.
int psx_netplay_start(const PsxNetplayConfig* config);
void psx_netplay_shutdown(void);
void psx_netplay_cold_reset(void);
void psx_netplay_bind_cpu(CPUState* cpu);

int psx_netplay_active(void);
int psx_netplay_is_running(void);
const char* psx_netplay_transport_name(void);
int psx_netplay_ice_failed(void);
int psx_netplay_is_spectator(void);
int psx_netplay_host_spectates(void);
int32_t psx_netplay_local_slot(void);
int32_t psx_netplay_local_port(void);
int32_t psx_netplay_input_player(void);
uint32_t psx_netplay_sim_tick(void);
int psx_netplay_seat_count(void);
int psx_netplay_is_host(void);
int psx_netplay_rollback_mode(void);
int psx_netplay_is_resimulating(void);
uint32_t psx_netplay_peer_seats(void);
// The session's architecture for diagnostics: "off", "p2p", "host_relay",
// "server_relay" or "ice_host_relay".
const char* psx_netplay_diag_arch(void);

// ICE connections the lobby made before the match, held until the start.
int psx_netplay_ice_stash_from_lobby(void);
void psx_netplay_ice_stash_discard(void);
int psx_netplay_ice_stash_held(void);
// Moves queued lobby signals into the session; the session's signals go to
// the lobby through host_on_signal.
void drain_lobby_signals(void);
void host_on_signal(const DNetIceSignal* signal, void* user);

// 0 LAN, 1 ICE peer-to-peer, 2 ICE hub, -1 refused.
int psx_transport_decide(int transport, int ice_host_relay, int host_relay_lan, int force_input_relay,
                         int lobby_online, int has_peer, int ice_available);
// Maps each lobby seat of the hub's connections to a session slot; 0 with
// `slots_out` filled, else -1 with the reason code in `error_out`.
int psx_ice_hub_map_seats(const int32_t* port_of_slot, int port_map_valid, int seats, int host_spectates,
                          const int32_t* lobby_seats, int count, int32_t* slots_out, int* error_out);
const char* psx_ice_hub_map_error_text(int code);

}  // extern "C"
