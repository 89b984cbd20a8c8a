// LAN room beacon: a host whose room is reachable on the local network
// broadcasts a "DNETBC1" ANNOUNCE datagram once a second; listeners keep a
// table of the rooms heard recently and look a room's LAN endpoint up by
// name. Only private IPv4 endpoints are ever published or accepted.
#pragma once

#include <cstddef>
#include <cstdint>

#include "net/dnet_os.h"

inline constexpr uint16_t DNET_LAN_BEACON_PORT = 48777;
inline constexpr int DNET_LAN_BEACON_ROOMS = 32;
// A room counts as present while heard within this many milliseconds.
inline constexpr uint64_t DNET_LAN_BEACON_FRESH_MS = 5000;

struct DNetLanRoom {
    char name[40];
    char endpoint[64];
    char game[64];
    char tag[32];
    char note[64];
    int32_t pw;
    int32_t players;
    int32_t max;
    int32_t started;
};

struct DNetLanBeacon;

extern "C" {

// 1 when `endpoint` is "a.b.c.d:port" in 10/8, 172.16/12 or 192.168/16 with
// a port of 1..65535 and nothing after it.
int dnet_lan_endpoint_ok(const char* endpoint);

int dnet_lan_beacon_publish_open(DNetLanBeacon** holder, uint16_t port);
int dnet_lan_beacon_publish_set(DNetLanBeacon* b, const char* name, const char* endpoint, const char* game);
int dnet_lan_beacon_publish_set_room(DNetLanBeacon* b, const DNetLanRoom* room);
int dnet_lan_beacon_publish_tick(DNetLanBeacon* b);
int dnet_lan_beacon_format_announce(const DNetLanRoom* room, char* buf, size_t size);

int dnet_lan_beacon_listen_open(DNetLanBeacon** holder, uint16_t port);
int dnet_lan_beacon_listen_pump(DNetLanBeacon* b);
int dnet_lan_beacon_listen_inject(DNetLanBeacon* b, const void* bytes, int length);
int dnet_lan_beacon_lookup(DNetLanBeacon* b, const char* name, char* out, size_t size);
int dnet_lan_beacon_count(DNetLanBeacon* b);
int dnet_lan_beacon_get(DNetLanBeacon* b, int index, DNetLanRoom* out);

void dnet_lan_beacon_close(DNetLanBeacon** holder);

}  // extern "C"
