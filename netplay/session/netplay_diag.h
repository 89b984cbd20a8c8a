// The netplay session's own instruments: the diagnostics file
// (saves/netplay/net_diag.jsonl in the writable-state folder, which is the
// executable's unless the player names another; one summary record then one
// sample per interval while PSX_NET_DIAG is on), the short status
// texts the host prints while tick admission waits, and the switches of the
// trace families. Main thread only. Nothing here prints or stores the match
// key, the TURN credentials or a lobby session token: only endpoints, paths
// and counters.
#pragma once

#include <cstddef>
#include <cstdint>

extern "C" {

// ---- Switches: each variable is read once, at its first use ----
// PSX_NET_DELAY_SYNC_DIAG, else PSX_NET_STARVATION_DIAG (set, not empty, not
// beginning with '0').
int np_delay_sync_diag_enabled(void);
// PSX_RB_PAD_LOG or PSX_RB_PAD_TRACE (exactly "1"); the pad trace alone.
int np_pad_diag_enabled(void);
int np_pad_trace_enabled(void);
// PSX_RB_SPU_PARTS (exactly "1"): the SPU's part digests after each live
// digest line.
int np_spu_parts_enabled(void);
int psx_start_bisect_enabled(void);
int psx_start_bisect_spin_log(void);
// The four switches that each turn one feature off, to bisect a fault.
int psx_start_bisect_no_gc_update_in_admit(void);
int psx_start_bisect_no_tiphold_capture(void);
int psx_start_bisect_no_catchup(void);
int psx_start_bisect_no_replay_produce(void);
int psx_start_consumer_enabled(void);

// ---- Diagnostics file and status texts ----
// The file step; every session pump and tick admission calls it.
void psx_netplay_diag_tick(void);
// Why tick admission waits, at most cap - 1 characters ("inactive" without
// a session); the outs get the session's tick and remote lead (0 without).
void psx_netplay_admit_wait_info(char* buf, size_t cap, uint32_t* out_tick, int32_t* out_lead);
// One line: ICE state, path, candidates, packets, drops and the age of the
// peer's last datagram; cut to the buffer.
void psx_netplay_link_diag(char* buf, size_t len);
// What a match that has not linked yet waits for, in words for the window
// ("" once it runs or without a session): the other player to connect or
// to answer, the host to send the match to a spectator, or another match
// key heard instead; cut to the buffer.
void psx_netplay_link_wait_text(char* buf, size_t len);
// The session shape recorded at start ("off" until one starts); returns
// whether one was recorded.
int32_t psx_netplay_diag_snapshot(char* buf, size_t size, int32_t* out_max_players, int32_t* out_player_count);
// The NAT class of an ICE path text: "lan" is never returned here (the
// caller knows the transport); "pending", "failed", "turn", "stun", "host"
// or "unknown".
const char* np_diag_ice_nat(const char* path);

}  // extern "C"

// The sample interval from PSX_NET_DIAG_HZ's text: unset or empty 500 ms,
// 0 (or no number) 1000 ms, else 1000 / min(n, 30).
uint32_t np_diag_interval_ms(const char* text);

// Copies `in` into `out` as JSON string content: '"' and '\' escaped,
// control characters dropped, at most `limit` output characters (an escape
// pair that would pass the limit ends the copy). `out` holds limit + 1.
void np_diag_escape(char* out, size_t limit, const char* in);

// The ICE path a record shows: "lan" without ICE, "failed" in state 5, the
// statistics' path text when known, "unknown" when connected without one,
// else "pending". An ICE session's first record waits until the gate opens:
// ICE failed, connected or completed, or a path text other than "pending"
// and "unknown".
const char* np_diag_ice_path(int32_t ice, uint32_t state, const char* path_text);
bool np_diag_ice_gate_open(uint32_t state, const char* path_text);

// What the admission wait text is made of, gathered from the session.
struct NpWaitFacts {
    int32_t barrier_state;
    int32_t guest_card_wait;  // guest-memory-card mode, card upload not done
    uint32_t xfer_done, xfer_total;
    const char* stall;  // the stall code's name, never null
    int32_t save_pending;
    int32_t starved;
    int32_t load_ready, load_applied;
    int32_t content_enabled, content_mismatch, content_agreed;
    int32_t rollback, rb_active, rb_phase;
    const char* sched_tag;  // may be null
};
void np_admit_wait_text(const NpWaitFacts& facts, char* buf, size_t cap);

// Closes the file; the next step of a session opens and truncates it again.
// Session start and shutdown call it.
void np_diag_file_reset(void);
// Stands another folder in for the writable-state folder (empty or null:
// the real one again), so tests write their own saves/netplay.
void np_diag_set_base_dir(const char* dir);
// Forgets every switch read, so tests can change them.
void np_diag_reset_switches(void);
