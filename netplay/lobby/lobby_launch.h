// The server's "launch" message turned into a pending launch: endpoints,
// transport, the per-match key, and the checks that refuse a launch the
// session could not run.
#pragma once

#include "netplay/lobby/lobby_endpoint.h"
#include "netplay/lobby/lobby_json.h"

#include <cstddef>
#include <cstdint>

inline constexpr size_t LOBBY_MATCH_KEY_BYTES = 32;

extern "C" {

int psx_lobby_launch_pending(void);
// Clears the flag once the host front-end has taken the launch.
void psx_lobby_clear_launch_pending(void);
// The pending launch's match key into out[32]: 1, or 0 when it has none.
int psx_lobby_launch_match_key(uint8_t* out, size_t size);
// The room, then the launch, from the launch record the launcher hands a
// runtime it starts for a match: 0 when a launch is pending afterwards,
// else -1 with the reason in err.
int psx_lobby_ingest_record(const char* record, char* err, size_t size);
// The room alone from a launch record: 0, or -1 with the reason in err.
int psx_lobby_replay_room(const char* record, char* err, size_t size);
// A launch record was taken in by this process.
int psx_lobby_handoff_active(void);

}  // extern "C"

// The launch message before its seats are read (endpoints, transport,
// capabilities, relay endpoint, session bind and peer).
void lobby_launch_take(const LobbyJson& m);
// After the seats: the key rule and the transport checks, then the launch
// is pending or refused with a code in the join record's last error.
void lobby_launch_settle(const LobbyJson& m);
// The session bind and peer endpoint from the join record.
void fill_peer_bind_from_join(void);
// Forgets the launch's key (leaving the room, a new launch).
void lobby_launch_forget_key(void);
