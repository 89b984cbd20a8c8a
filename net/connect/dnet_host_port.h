// The host's UDP game port: bound, then opened to the outside by UPnP, then
// NAT-PMP, then learned by STUN over the game socket; the public endpoint
// to advertise goes in the status. The game socket answers reachability
// probes ("KAPLO_HOSTPROBE1 ...") throughout. Never blocks except the
// unmapping on release (at most 600 ms).
#pragma once

#include <cstdint>

struct DNetHostPortStatus {
    uint32_t done;
    char endpoint[64];
    char method[12];  // "upnp", "nat-pmp", "stun", "env" or empty
    char step[32];    // "upnp", "nat-pmp", "stun", "done"
    char message[200];
    uint16_t port;
    uint32_t probes_answered;
};

struct DNetHostPort;

extern "C" {

// 0; -1 (missing slot or allocation); -2 (no port could be bound). Port 0
// takes the first free one of 7777..7808.
int dnet_host_port_open(DNetHostPort** out, uint16_t game_port, const char* stun_server, int router_allowed);
void dnet_host_port_pump(DNetHostPort* hp);
void dnet_host_port_status(DNetHostPort* hp, DNetHostPortStatus* out);
// Closes and frees without removing a router mapping.
void dnet_host_port_release(DNetHostPort** hp);
// Removes the router mapping when one exists, then closes and frees.
void dnet_host_port_unmap_release(DNetHostPort** hp);

}  // extern "C"
