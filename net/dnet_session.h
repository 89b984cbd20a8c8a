// One participant of a lock-step netplay match of 2 to 8 seats: the
// handshake, liveness and statistics over a transport, the per-tick input
// exchange and admission, and (in their own files) state transfer and the
// rollback control queues. Seat 0 is the host; an observer follows the match
// without a seat. Main thread only; the callbacks run inside the calls.
#pragma once

#include <cstdint>

#include "net/dnet_proto.h"

struct DNetSession;
struct DNetIceAgent;
struct DNetIceConfig;
struct DNetIceSignal;

// One already connected agent a host hub takes over.
struct DNetSessionHubAgent {
    int slot;  // 1..7
    DNetIceAgent* agent;
};

struct DNetSessionConfig {
    uint8_t seats;        // 2..8
    uint8_t local_slot;   // == seats for an observer
    uint8_t relay_slot;   // observer only: the slot it writes (0: seats)
    uint8_t input_delay;  // 2..20
    uint8_t redundancy;
    uint32_t session_id;
    uint32_t protocol_key;
    uint32_t seat_mask;   // 0: all seats
    // Every datagram carries an HMAC tag under this key when has_match_key is
    // set. Without a key a session starts only with allow_plaintext set.
    uint8_t match_key[DNET_MATCH_KEY_BYTES];
    uint8_t has_match_key;
    uint8_t allow_plaintext;
};

struct DNetSessionCallbacks {
    void (*sample_local)(uint32_t tick, DNetInputEntry* entry, void* user);
    void (*publish)(uint32_t tick, const DNetInputEntry* entries, int seat_count, void* user);
    uint64_t (*now_ms)(void* user);
    // Every signal the session's agents emit, for the lobby to carry.
    void (*on_signal)(const DNetIceSignal* signal, void* user);
    void* user;
};

enum DNetSessionState : uint32_t {
    DNET_SESSION_CONNECTING = 0,
    DNET_SESSION_HANDSHAKE = 1,
    DNET_SESSION_PEER_HEARD = 2,
    DNET_SESSION_RUNNING = 3,
};

enum DNetAdmitStall : uint32_t {
    DNET_ADMIT_OK = 0,
    DNET_ADMIT_NOT_RUNNING = 1,
    DNET_ADMIT_STATE_XFER = 2,
    DNET_ADMIT_SIM_MISMATCH = 3,
    DNET_ADMIT_DESYNC = 4,
    DNET_ADMIT_WAIT_LOCAL = 5,
    DNET_ADMIT_WAIT_REMOTE = 6,
    DNET_ADMIT_WAIT_CONFIRM = 7,
};

struct DNetSessionStats {
    uint32_t sim_tick;
    uint8_t input_delay, local_slot, seats;
    uint32_t running, bye_received;
    uint64_t ms_since_last_rx;
    uint32_t highest_remote_tick, lead;
    uint32_t last_stall, consecutive_stalls, admitted_ticks, stall_episodes, current_wait_ms, max_wait_ms;
    uint32_t desync, desync_tick, desync_local_checksum, desync_peer_checksum;
    uint32_t ice_state;
    char path[16];
    char selected_local[96], selected_remote[96];
    uint32_t recv_drops;
    uint32_t xfer_busy;
    uint8_t xfer_op;
    uint32_t xfer_outgoing, xfer_size, xfer_progress, rx_datagrams, bundles_sent, xfer_receivers, xfer_done_receivers,
        xfer_inbound_mask, probe_receivers, probe_replied, gone_mask;
    int64_t rx_age_ms[8];
    // Datagrams dropped before dispatch: a wrong match-key tag, failing the
    // decoder or of another session, and control records of an old epoch.
    uint32_t rx_dropped_auth, rx_dropped_malformed, rx_dropped_stale;
    // ms since the first datagram whose tag failed (0 before any).
    uint64_t ms_since_first_auth_drop;
};

extern "C" {

DNetSession* dnet_session_create(const DNetSessionConfig* config, const DNetSessionCallbacks* callbacks);
void dnet_session_destroy(DNetSession* s);
int dnet_session_start_lan(DNetSession* s, const char* bind_text, const char* peer_text);
int dnet_session_start_lan_hub(DNetSession* s, const char* bind_text);
int dnet_session_start_ice(DNetSession* s, const DNetIceConfig* config);
int dnet_session_start_ice_hub(DNetSession* s, const DNetIceConfig* config, uint32_t slot_mask);
int dnet_session_start_ice_hub_adopt(DNetSession* s, const DNetSessionHubAgent* list, int count);
int dnet_session_adopt_ice_agent(DNetSession* s, DNetIceAgent* agent);
void dnet_session_push_signal(DNetSession* s, const DNetIceSignal* signal);
int dnet_session_push_signal_from(DNetSession* s, int slot, const DNetIceSignal* signal);
int dnet_session_ice_state(DNetSession* s);
void dnet_session_pump(DNetSession* s);
int dnet_session_wait_recv(DNetSession* s, int ms);
int dnet_session_send_bye(DNetSession* s);
int dnet_session_peer_disconnected(DNetSession* s, uint32_t timeout_ms);
int dnet_session_peer_slot_disconnected(DNetSession* s, int seat, uint32_t timeout_ms);
uint32_t dnet_session_disconnected_peers(DNetSession* s, uint32_t timeout_ms);
int dnet_session_peer_gone(DNetSession* s, int seat);
uint32_t dnet_session_peer_gone_mask(DNetSession* s);
int64_t dnet_session_peer_rx_age_ms(DNetSession* s, int seat);
void dnet_session_touch_peer_liveness(DNetSession* s);
int dnet_session_local_slot(DNetSession* s);
int dnet_session_is_observer(DNetSession* s);
// The host's spectators: a bit for every observer slot that said within the
// last second which tick it lacks (0 on other sides).
uint32_t dnet_session_watchers(DNetSession* s);
uint32_t dnet_session_sim_tick(DNetSession* s);
int dnet_session_is_running(DNetSession* s);
uint32_t dnet_session_state(DNetSession* s);
void dnet_session_get_stats(DNetSession* s, DNetSessionStats* out);
const char* dnet_version_string(void);

// Input exchange and tick admission.
int dnet_session_try_admit(DNetSession* s, uint32_t tick);
uint32_t dnet_session_advance(DNetSession* s);
void dnet_session_set_sim_tick(DNetSession* s, uint32_t tick);
int dnet_session_input_desync(DNetSession* s, uint32_t* tick, uint32_t* local_checksum, uint32_t* peer_checksum);
uint8_t dnet_session_committed_delay(DNetSession* s);
int dnet_session_request_delay_change(DNetSession* s, int delay);
int dnet_session_peek_input(DNetSession* s, int seat, uint32_t tick, DNetInputEntry* out);
int dnet_session_peek_remote_input(DNetSession* s, int seat, uint32_t tick, DNetInputEntry* out);
int dnet_session_remote_tip(DNetSession* s, int seat, uint32_t* tick);
int64_t dnet_session_remote_arrival_age_ms(DNetSession* s, int seat, uint32_t tick);
int dnet_session_prepare_local_tip(DNetSession* s, uint32_t tick);
// Commits this peer's input for every local tick from the sim tick through
// `tick` that has none yet, with the pad sampled now (as the delay window is
// filled); at most the delay plus 64 ticks ahead. 1 when `tick` then holds
// an entry.
int dnet_session_fill_local_through(DNetSession* s, uint32_t tick);
int dnet_session_prime_delay_inputs(DNetSession* s, const uint8_t* payload, int length);
void dnet_session_clear_remote_inputs(DNetSession* s);
void dnet_session_set_input_send_suppress(DNetSession* s, int flag);
void dnet_session_hard_resync(DNetSession* s);
uint16_t dnet_session_rollback_epoch(DNetSession* s);
const char* dnet_admit_stall_name(uint32_t code);

}  // extern "C"
