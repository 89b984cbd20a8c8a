// One ICE agent: a peer-to-peer UDP path between two players found with
// STUN and, when needed, a TURN relay. Its signalling (descriptions,
// candidates, end of gathering) travels through the lobby as DNetIceSignal
// records. The peer session owns agents for its ICE modes.
#pragma once

#include <cstdint>

struct DNetIceConfig {
    const char* stun_host;
    uint16_t stun_port;  // 0: 3478
    const char* turn_host;
    uint16_t turn_port;  // 0: 3478
    const char* turn_username;
    const char* turn_password;
    const char* bind_address;
    uint16_t local_port;
    uint8_t controlling;
    uint8_t force_relay;
};

struct DNetIceSignal {
    uint32_t type;  // 1 local description, 2 remote description, 3 local candidate, 4 remote candidate,
                    // 5 end of gathering, 6 role
    uint8_t flag;
    uint8_t reserved;  // 255 as emitted; a session hub's copy carries the agent's guest slot here
    char text[2048];
};

enum DNetIceState : int {
    DNET_ICE_IDLE = 0,
    DNET_ICE_GATHERING = 1,
    DNET_ICE_CONNECTING = 2,
    DNET_ICE_CONNECTED = 3,
    DNET_ICE_COMPLETED = 4,
    DNET_ICE_FAILED = 5,
};

struct DNetIceAgent;
typedef void (*DNetIceEmitFn)(const DNetIceSignal* signal, void* user);

extern "C" {

DNetIceAgent* dnet_ice_agent_create(const DNetIceConfig* config, DNetIceEmitFn emit, void* user);
void dnet_ice_agent_destroy(DNetIceAgent* agent);
int dnet_ice_agent_start_gathering(DNetIceAgent* agent);
void dnet_ice_agent_push_signal(DNetIceAgent* agent, const DNetIceSignal* signal);
void dnet_ice_agent_poll(DNetIceAgent* agent);
int dnet_ice_agent_send(DNetIceAgent* agent, const uint8_t* data, int length);
// The oldest received datagram, at most `size` bytes of it (the rest is
// lost); 0, or -1 when none is queued.
int dnet_ice_agent_recv(DNetIceAgent* agent, uint8_t* buf, int size, int* length);
// As recv, also giving the arrival time in monotonic ms.
int dnet_ice_agent_recv_at(DNetIceAgent* agent, uint8_t* buf, int size, int* length, uint64_t* arrival_ms);
uint32_t dnet_ice_agent_recv_drops(DNetIceAgent* agent);
int dnet_ice_agent_state(DNetIceAgent* agent);
// "idle", "gathering", "connecting", "connected", "completed", "failed", else "unknown".
const char* dnet_ice_state_name(int state);
void dnet_ice_agent_selected_info(DNetIceAgent* agent, char* type, int type_size, char* local, int local_size,
                                  char* remote, int remote_size);
int dnet_ice_agent_has_turn(DNetIceAgent* agent);
int dnet_ice_agent_is_force_relay(DNetIceAgent* agent);
int dnet_ice_agent_relay_fallback_done(DNetIceAgent* agent);
void dnet_ice_agent_mark_relay_fallback_done(DNetIceAgent* agent);
int dnet_ice_agent_restart_force_relay(DNetIceAgent* agent);
int dnet_ice_agent_remote_only_private(DNetIceAgent* agent);
void dnet_ice_agent_freeze(DNetIceAgent* agent);
int dnet_ice_agent_is_frozen(DNetIceAgent* agent);
void dnet_ice_agent_set_emit(DNetIceAgent* agent, DNetIceEmitFn emit, void* user);

}  // extern "C"
