// Round-trip probes: "DNETDJ1" PING and PONG datagrams between two UDP
// endpoints measure the round trip shown beside rooms and players. Every
// probe also answers pings, within a per-source and an overall rate limit so
// it cannot be used as a reflector.
#pragma once

#include <cstddef>
#include <cstdint>

struct DNetRttProbe;

inline constexpr uint32_t DNET_RTT_MAX_MS = 60000;
// Answers per second to one source address, and to all sources together.
inline constexpr int DNET_RTT_ANSWERS_PER_SOURCE = 10;
inline constexpr int DNET_RTT_ANSWERS_TOTAL = 100;

extern "C" {

int dnet_rtt_probe_open(DNetRttProbe** holder, const char* bind_hostport);
int dnet_rtt_probe_set_peer(DNetRttProbe* p, const char* hostport);
int dnet_rtt_probe_peer_known(DNetRttProbe* p);
int dnet_rtt_probe_ping_ts(DNetRttProbe* p, uint64_t* sent_ms);
int dnet_rtt_probe_ping(DNetRttProbe* p);
int dnet_rtt_probe_pump_ex(DNetRttProbe* p, uint32_t* rtt_ms, uint64_t* echoed_ms);
int dnet_rtt_probe_pump(DNetRttProbe* p, uint32_t* rtt_ms);
// As pump_ex, also writing the answer's source as "a.b.c.d:port" into from
// (when given): one probe pinging many peers in the same millisecond tells
// their answers apart by it.
int dnet_rtt_probe_pump_from(DNetRttProbe* p, uint32_t* rtt_ms, uint64_t* echoed_ms, char* from, size_t from_size);
int dnet_rtt_probe_once(const char* peer_hostport, int timeout_ms, uint32_t* rtt_ms);
void dnet_rtt_probe_close(DNetRttProbe** holder);

}  // extern "C"
