// The host's public endpoint, advertised to the lobby server once a room is
// created. Its STUN discovery may take seconds (4 attempts of up to 750 ms),
// so it runs on a worker thread that a later pump collects: the frame never
// waits for it.
#pragma once

struct DNetExternalIpv4Config;

// The pump's step: runs while the advertisement is armed ("created").
void lobby_host_adv_step(void);
// A discovery is running (the waiting-room probe stays closed meanwhile:
// the worker may hold the game port).
int lobby_host_adv_busy(void);
// Forgets a running discovery (a disconnect, leaving the room): its result
// is dropped when the worker ends.
void lobby_host_adv_cancel(void);

// The discovery call (the network library's by default; tests point it at a
// responder of their own). Null restores the library's.
using LobbyStunDiscoverFn = int (*)(const DNetExternalIpv4Config* config, const char* local_bind, char* out,
                                    int out_size);
void lobby_set_stun_discover(LobbyStunDiscoverFn fn);
