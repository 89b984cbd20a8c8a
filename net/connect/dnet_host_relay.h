// The per-frame driver of a room's reachability, for both roles: the host
// opens its game port and announces the public endpoint to the lobby
// server; a guest probes the host's endpoint and reports whether a direct
// path exists. Also the guest's probe on its own.
#pragma once

#include <cstdint>

#include "net/connect/dnet_host_port.h"

struct DNetHostRelayInput {
    uint32_t active;
    uint32_t is_host;
    uint16_t game_port;         // 0: 7777..7808
    const char* host_endpoint;  // guest: the host's address:port
    const char* stun_server;    // host:port; null or empty: the default server
    // Hands a JSON text to the lobby server; 0 when it was sent.
    int (*send)(const char* json, uint64_t user);
    uint64_t user;
    uint32_t router_allowed;  // UPnP and NAT-PMP may be tried
};

struct DNetHostRelayStatus {
    uint32_t role;  // 0 none, 1 host, 2 guest
    DNetHostPortStatus port;
    char advertised_endpoint[64];
    uint32_t probing;
    char probed_endpoint[64];
    char path[8];  // "direct", "fail" or empty
    uint32_t reports;
};

struct DNetHostRelay;
struct DNetHostProbe;

extern "C" {

DNetHostRelay* dnet_host_relay_create(void);
void dnet_host_relay_update(DNetHostRelay* r, const DNetHostRelayInput* in);
void dnet_host_relay_status(DNetHostRelay* r, DNetHostRelayStatus* out);
void dnet_host_relay_release_port(DNetHostRelay* r);
void dnet_host_relay_leave(DNetHostRelay* r);
void dnet_host_relay_destroy(DNetHostRelay** r);
void dnet_host_relay_path_cleared(DNetHostRelay* r);

// attempts <= 0: 6. 0 or -1.
int dnet_host_probe_open(DNetHostProbe** out, const char* endpoint, int attempts);
// 1 answered; -1 every attempt sent and the last waited out; 0 pending.
int dnet_host_probe_pump(DNetHostProbe* p);
void dnet_host_probe_close(DNetHostProbe** p);

}  // extern "C"
