// Automatch's state beside the lobby client: the queue a player waits in, the
// offered opponent and the latency probe. The dispatcher resets it with the
// connection and the room and ends it on the server's automatch errors; the
// automatch ops and messages work on the same record.
#pragma once

#include <cstdint>

inline constexpr int LOBBY_AUTOMATCH_RULESETS = 8;

enum LobbyAutomatchState : int32_t {
    LOBBY_AM_IDLE = 0,
    LOBBY_AM_QUEUED = 1,
    LOBBY_AM_FOUND = 2,
    LOBBY_AM_ACCEPTED = 3,
    LOBBY_AM_FAILED = 4,
};

struct PsxLobbyRuleset {
    char id[48];
    char label[64];
    char caps_summary[128];
    char game_version[64];
    int32_t max_slots;
};

struct PsxLobbyAutomatchFound {
    char handle[64];
    char discord_username[64];
    char country[4];
    char ruleset_id[48];
    char ruleset_label[64];
    int32_t est_rtt_ms;
    int32_t accept_secs;
};

struct PsxLobbyAutomatch {
    int32_t available;
    int32_t rulesets_requested;
    int32_t ruleset_count;
    PsxLobbyRuleset rulesets[LOBBY_AUTOMATCH_RULESETS];
    int32_t state;
    char ticket_id[40];
    char match_id[40];
    int32_t queued_secs;
    int32_t pool;
    char error[160];
    PsxLobbyAutomatchFound found;
    uint64_t answer_deadline_ms;
    char probe_host[128];
    int32_t probe_port;
    uint32_t probe_magic;
    int32_t probe_type;
    int32_t latency_ms;
    uint32_t probe_nonce;
    uint64_t probe_sent_ms;
    int32_t probe_socket;
    int32_t latency_reported;
    int32_t queue_pending;
    int32_t automatch_room;
};

extern PsxLobbyAutomatch g_am;

// Back to idle: ids, counters, flags, deadline and offer cleared; the error
// text stays.
void lobby_automatch_reset_idle(void);
// A new connection (welcome) or a disconnect: idle, no rulesets, not
// available, not an automatch room, the probe socket closed and the latency
// forgotten.
void lobby_automatch_reset(void);
// Entering a room as a guest: the room came from automatch when an offer was
// found or accepted; the state goes back to idle.
void lobby_automatch_on_joined(void);
// Leaving the room by a server message: idle and no automatch room.
void lobby_automatch_on_leave(void);
// True when an automatch was under way (a queue request pending, or queued,
// found or accepted) and the server's error `code` is one of automatch's:
// the automatch has failed with its text.
bool lobby_automatch_error(const char* code, int32_t retry_secs);
// The automatch messages of the server; true when `op` was one of them.
bool lobby_automatch_handle(const char* op, const char* text);

extern "C" {

int psx_lobby_automatch_state(void);
// The last failure's text for the player ("" when none).
const char* psx_lobby_automatch_error(void);
// The current room was entered through automatch.
int psx_lobby_automatch_room(void);
// A rematch asks this: the player sits in an automatch room (this client
// runs no LAN room, so it never hosts or joined one).
int psx_lobby_in_automatch_without_host(void);

}  // extern "C"
