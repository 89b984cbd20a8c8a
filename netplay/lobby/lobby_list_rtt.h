// Latency to the rooms of the room list: one UDP probe pings up to 5
// endpoints per room (the LAN endpoint a beacon announced, the room's LAN
// endpoints on this computer's networks first, then its public host
// endpoint); the first answer gives the room its latency. At most 160 pings
// and 1,500 ms per measurement.
#pragma once

struct DNetLanBeacon;

// Starts a measurement: mode 1 measures every room anew, mode 0 the rooms
// without a latency. Any running one is dropped first.
void lobby_list_rtt_start(int mode);
// The pump's step: reads answers, ends the measurement when every ping is
// answered or the deadline passed.
void lobby_list_rtt_step(void);
int lobby_list_rtt_running(void);
void lobby_list_rtt_close(void);
// Pings still waiting for an answer.
int lobby_list_rtt_pending(void);
// The LAN beacon listener the probes read the announced endpoints from,
// opened when needed (null while it cannot open; the next call tries again).
// It stays open once opened; the LAN beacon's step pumps it.
DNetLanBeacon* lobby_lan_listener(void);
