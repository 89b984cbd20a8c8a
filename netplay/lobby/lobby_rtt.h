// The waiting room's UDP latency probe: while players wait in a room that
// the server does not relay, each pings the other every 2.5 s; the latency
// is stored for the member and a guest tells the room.
#pragma once

// Opens the probe while the room wants it (closes it otherwise) and points
// it at the peer.
void lobby_rtt_ensure(void);
// The pump's step: ensure, read answers, ping when due.
void lobby_rtt_step(void);
void lobby_rtt_close(void);
// The probe is open.
int lobby_rtt_open(void);

extern "C" {

// After a match the players are back in the room: measure again.
void psx_lobby_resume_waiting_room_rtt(void);

}  // extern "C"
