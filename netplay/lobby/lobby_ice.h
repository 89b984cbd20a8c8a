// The ICE agents a launch through the host over ICE hands to the netplay
// session, and the network library's host relay and host ICE hub the lobby
// client drives for the room.
#pragma once

#include <cstdint>

struct DNetIceAgent;
struct DNetHostIce;
struct DNetHostRelay;
struct DNetHostIceStatus;
struct DNetHostRelayStatus;

inline constexpr int LOBBY_ICE_HANDOVER_SEATS = 8;

// One ICE connection the lobby hands over: the lobby seat and player it
// reaches.
struct PsxLobbyIceHandover {
    int32_t seat;
    char player_id[40];
    DNetIceAgent* agent;
};

struct LobbyIceHandoverRecord {
    int32_t valid;
    int32_t host_side;
    int32_t count;
    PsxLobbyIceHandover entries[LOBBY_ICE_HANDOVER_SEATS];
    DNetIceAgent* guest_agent;
    int64_t time_ms;
};

extern LobbyIceHandoverRecord g_il;

extern "C" {

// The hand-over's agents into out[capacity] (they then belong to the
// caller): the count, or -1 with a text for psx_lobby_ice_launch_error.
int psx_lobby_ice_take_hub(PsxLobbyIceHandover* out, int capacity);
// The guest's agent towards the host, or null with a text.
DNetIceAgent* psx_lobby_ice_take_guest_agent(void);
// Destroys every agent of the hand-over and zeroes it (the text stays).
void psx_lobby_ice_discard(void);
void psx_lobby_ice_destroy_agent(DNetIceAgent* agent);
const char* psx_lobby_ice_launch_error(void);
int psx_lobby_ice_available(void);
// The hub's status into out; 1 while the hub runs (host or guest), else 0.
int psx_lobby_host_ice_status(DNetHostIceStatus* out);
// The relay's status into out; 1 while it runs, else 0.
int psx_lobby_host_relay_status(DNetHostRelayStatus* out);
// Gives back the port mapping the host relay opened on the router.
void psx_lobby_host_relay_release_port(void);

}  // extern "C"

void lobby_ice_set_error(const char* text);
void lobby_ice_clear_error(void);
// The relay and hub, created on first use (null while creation fails).
DNetHostRelay* lobby_host_relay(void);
DNetHostIce* lobby_host_ice(void);
// The hub as it is, without creating it.
DNetHostIce* lobby_host_ice_if_running(void);
// What the pump hands the host relay and the host ICE hub this frame, for
// a client with or without a live connection. The peers point into the
// member list.
struct DNetHostRelayInput;
struct DNetHostIceInput;
struct DNetHostIcePeer;
void lobby_host_relay_input(bool connected, DNetHostRelayInput* in);
void lobby_host_ice_input(bool connected, DNetHostIceInput* in, DNetHostIcePeer* peers);
// The pump's relay and hub steps (each skipped while its object cannot be
// created), told whether the lobby connection is up.
void lobby_drive_host_relay(bool connected);
void lobby_drive_host_ice(bool connected);
// Destroys a hand-over no session took within 60 s of its launch.
void lobby_ice_expire(int64_t now_ms);
// A disconnect: the hand-over discarded and the hub destroyed.
void lobby_ice_on_disconnect(void);
