// Automatch: a signed-in player queues for a two-player match instead of
// choosing a room. The client asks for the server's queues ("rulesets"),
// measures its latency to the probe endpoint the server names, queues with
// its game identity, disc fingerprint and mod declaration, answers the offer
// of an opponent within its deadline and is then put into a room like any
// joined player. The dispatcher resets the state with the connection and the
// room and ends it on the server's automatch errors.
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
// The pump's first step: reads the latency probe's answer (or lets it time
// out after 2,000 ms) and reports the latency when queued.
void lobby_automatch_probe_step(void);

extern "C" {

// Asks for the game's queues: 0 (also while an earlier request is
// unanswered), -1 when not connected or no game name is set.
int psx_lobby_automatch_request_rulesets(void);
// The server offers at least one queue for the game.
int psx_lobby_automatch_available(void);
int psx_lobby_automatch_ruleset_count(void);
// 1 with the ruleset, or 0 for an index out of range.
int psx_lobby_automatch_ruleset_get(int index, PsxLobbyRuleset* out);
// Queues for `ruleset_id` (null or empty: the first queue) with the mods
// flag and the exempt mods (';' or line separated): 0, or -1 when not
// connected, no queue results, already queued or refused locally (state 4
// with the reason).
int psx_lobby_automatch_queue(const char* ruleset_id, int mods_enabled, const char* mod_exemptions);
// Asks the server to leave the queue (the state changes with its answer).
int psx_lobby_automatch_cancel(void);
int psx_lobby_automatch_state(void);
int psx_lobby_automatch_queued_secs(void);
int psx_lobby_automatch_pool(void);
// In state 2 only: 1 with the offer, its seconds to answer replaced by the
// seconds left (a started second counts whole; 0 once passed).
int psx_lobby_automatch_found_get(PsxLobbyAutomatchFound* out);
// Answers the offer (state 2 only): accepting waits for the room, declining
// returns to idle.
int psx_lobby_automatch_accept(int accept);
// Fails the automatch on this side (null: "automatch failed").
void psx_lobby_automatch_refuse_local(const char* text);
// The last failure's text for the player ("" when none).
const char* psx_lobby_automatch_error(void);
// The current room was entered through automatch.
int psx_lobby_automatch_room(void);
// A rematch asks this: the player sits in an automatch room (this client
// runs no LAN room, so it never hosts or joined one).
int psx_lobby_in_automatch_without_host(void);

}  // extern "C"
