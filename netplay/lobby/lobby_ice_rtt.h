// The waiting room's ICE latency measurement: a throwaway ICE agent towards
// the first other member, signalled through the room, measures the latency
// over the path ICE finds and tells the server which kind of path that was.
#pragma once

// The pump's step (opens, feeds, reads and closes the measurement).
void lobby_ice_rtt_step(void);
// Closes it and forgets its peer, relay choice and report times; received
// signals are no longer accepted unless a launch holds the ring.
void lobby_ice_rtt_close(void);
// A measurement is open.
int lobby_ice_rtt_open(void);
