// How a session reaches its peers: the transport decision, the LAN start,
// ICE peer-to-peer with its STUN/TURN configuration, and the ICE hub that
// adopts the lobby's waiting-room connections.
#pragma once

#include <cstdint>

#include "netplay/session/netplay_config.h"

struct DNetSession;
struct DNetSessionConfig;

struct NetplayTransportResult {
    DNetSession* session;
    int32_t ice;
    int32_t ice_hub;
    int32_t turn_available;
};

// Creates and starts the session; 0 with `out` filled, else the start's
// failure code with no session left.
int np_transport_start(const PsxNetplayConfig& config, const DNetSessionConfig& session_config, int local_slot,
                       NetplayTransportResult* out);

// The joined room says the launch runs over ICE; its room code ("" without).
bool np_lobby_launch_is_ice();
const char* np_lobby_room_code();
