// A throwaway ICE agent between two players that measures the round-trip
// time over the path ICE selects ("DNETIR2" pings), restarting relay-only
// once when the direct path does not connect. Also the ping texts and the
// sample rule it shares with the host ICE hub ("DNETHP1").
#pragma once

#include <cstdint>

#include "net/dnet_ice.h"

struct DNetIceRtt;

// A parsed ping or answer: kind 'P' or 'Q', the ms value and the hold time.
struct DNetIcePing {
    char kind;
    uint64_t ms;
    uint32_t hold_ms;
};

extern "C" {

// "%s%c%llu %u" into out; the length written.
int dnet_ice_ping_format(const char* magic, char kind, uint64_t ms, uint32_t hold_ms, char* out, int size);
// 1 when `data` (at most 63 bytes read) is a ping or answer of `magic`.
int dnet_ice_ping_parse(const char* magic, const uint8_t* data, int length, DNetIcePing* out);
// The sample of an answer that arrived at `arrival_ms`, or -1 when unusable
// (echo later than the arrival, or 60,000 ms or more old).
int32_t dnet_ice_rtt_sample(const DNetIcePing* answer, uint64_t arrival_ms);

// Reads every datagram the agent received: answers `magic` pings (with the
// time each waited in the ring) and hands each usable answer's sample to
// `on_sample`; other datagrams are dropped.
void dnet_ice_ping_drain(DNetIceAgent* agent, const char* magic, void (*on_sample)(int32_t sample, void* user),
                         void* user);

int dnet_ice_rtt_open(DNetIceRtt** out, const DNetIceConfig* config, DNetIceEmitFn emit, void* user);
void dnet_ice_rtt_push_signal(DNetIceRtt* p, const DNetIceSignal* signal);
void dnet_ice_rtt_pump(DNetIceRtt* p);
int dnet_ice_rtt_state(DNetIceRtt* p);
int32_t dnet_ice_rtt_ms(DNetIceRtt* p);
int dnet_ice_rtt_samples(DNetIceRtt* p);
void dnet_ice_rtt_selected_path(DNetIceRtt* p, char* out, int size);
void dnet_ice_rtt_close(DNetIceRtt** p);

}  // extern "C"
