// The room's ICE agents before a match: the host keeps one agent per seated
// guest, each guest one towards the host. The hub builds, signals (lobby
// types 131..136, attempt numbers in the flag), restarts and measures them
// ("DNETHP1" pings), reports a guest's path to the lobby server, and hands
// completed agents to the peer session at launch. Signals for a player
// whose agent does not exist yet are held.
#pragma once

#include <cstdint>

#include "net/dnet_ice.h"

struct DNetHostIcePeer {
    const char* player_id;
    int32_t seat;  // negative: skipped
};

struct DNetHostIceInput {
    uint32_t active;
    uint32_t is_host;
    uint32_t local_seat;
    const DNetHostIcePeer* peers;
    uint32_t peer_count;
    const char* stun_host;  // null: the default server; empty: none
    uint16_t stun_port;
    const char* bind_address;
    void (*send_signal)(const char* player_id, uint32_t lobby_type, uint32_t attempt, const char* text,
                        uint64_t user);
    int (*send_json)(const char* json, uint64_t user);  // 0 when sent
    uint64_t user;
};

struct DNetHostIceEntry {
    char player_id[64];
    int32_t seat;
    uint32_t ice_state;
    char path_type[8];
    int32_t rtt_ms;
};

struct DNetHostIceStatus {
    uint32_t mode;  // 0 off, 1 host, 2 guest
    uint32_t count;
    uint32_t completed;
    DNetHostIceEntry entries[8];
    uint32_t held_overflow;
    uint32_t rejected;
    uint32_t path_reports;
    char last_path[8];
};

struct DNetSigHeld {
    DNetIceSignal signal;
    int32_t seat;
};

struct DNetSigHoldEntry {
    char player_id[64];
    DNetSigHeld* items;  // 24, allocated on first use
    uint32_t count;
    uint64_t first_ms;
};

struct DNetSigHold {
    DNetSigHoldEntry entries[8];
    uint32_t overflow;
};

struct DNetHostIce;

extern "C" {

int dnet_host_ice_available(void);
DNetHostIce* dnet_host_ice_create(void);
void dnet_host_ice_destroy(DNetHostIce** hub);
void dnet_host_ice_update(DNetHostIce* hub, const DNetHostIceInput* in);
int dnet_host_ice_sig_is_ours(uint32_t lobby_type);
int dnet_host_ice_push_signal(DNetHostIce* hub, const char* player_id, int32_t seat, uint32_t lobby_type,
                              uint32_t flag, const char* text);
void dnet_host_ice_status(DNetHostIce* hub, DNetHostIceStatus* out);
int32_t dnet_host_ice_peer_rtt_ms(DNetHostIce* hub, int32_t seat);
int dnet_host_ice_peer_completed(DNetHostIce* hub, const char* player_id);
uint32_t dnet_host_ice_held_count(DNetHostIce* hub, const char* player_id);
DNetIceAgent* dnet_host_ice_take_completed(DNetHostIce* hub, const char* player_id);
void dnet_host_ice_destroy_agent(DNetIceAgent* agent);

int dnet_sig_hold_push(DNetSigHold* s, const char* player_id, int32_t seat, const DNetIceSignal* signal,
                       uint64_t now_ms);
uint32_t dnet_sig_hold_count(DNetSigHold* s, const char* player_id);
const DNetSigHeld* dnet_sig_hold_get(DNetSigHold* s, const char* player_id, uint32_t index);
void dnet_sig_hold_drop(DNetSigHold* s, const char* player_id);
void dnet_sig_hold_clear(DNetSigHold* s);
void dnet_sig_hold_expire(DNetSigHold* s, uint64_t now_ms, uint64_t max_age_ms);

}  // extern "C"
