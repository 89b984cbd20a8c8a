// The session record shared by the files that make up the peer session
// (lifecycle and handshake, input exchange). Not for callers outside net/.
#pragma once

#include <cstdint>

#include "net/dnet_proto.h"
#include "net/dnet_session.h"
#include "net/dnet_transport.h"

struct DNetConfirm {
    uint32_t tick, checksum;
    uint8_t valid;
};

struct DNetArrival {
    uint32_t tick;
    uint64_t ms;  // 0: none
};

// A first-in first-out queue of control records.
template <typename T, int N>
struct DNetFifo {
    T items[N];
    int head, count;
    static constexpr int kCapacity = N;
    T& at(int i) { return items[(head + i) % N]; }
    void push(const T& v) { items[(head + count++) % N] = v; }
    void pop() {
        head = (head + 1) % N;
        --count;
    }
    // Ring kinds: a full queue loses its oldest record.
    void push_overwrite(const T& v) {
        if (count == N) pop();
        push(v);
    }
};

struct DNetRbSync {
    uint32_t w[4];
    uint8_t b[3];
    int8_t sender;
};
struct DNetRbSeal {
    uint32_t w[3];
    uint8_t b1;
    uint32_t first_tick;
    uint16_t count;
    uint8_t rows[DNET_PROTO_MAX_SEAL_ROWS][DNET_PROTO_SEAL_ROW_BYTES];
    int8_t sender;
};
struct DNetRbBaseline {
    uint32_t w[6];
    int8_t sender;
};
struct DNetRbPost {
    uint32_t w[4];
    uint8_t flag;
    int8_t sender;
};
struct DNetRbCommit {
    uint32_t tick, digest;
    int8_t sender;
};
struct DNetRbResolved {
    uint32_t tick;
    int8_t sender;
};
struct DNetSio {
    uint8_t a;
    uint32_t b;
    uint16_t c, d;
};

struct DNetOutXfer {
    uint8_t active, done, op, slot, receivers;
    uint32_t id, size, value;
    uint8_t* data;
    uint32_t acked[8];
    uint64_t progress_ms[8];
    uint32_t send_pos;
    uint64_t start_ms, last_begin_ms, last_line_ms;
    uint32_t last_line_acked;
    uint32_t window, chunks, timeout_ms;
};

inline constexpr uint32_t DNET_XFER_MAX_BYTES = 8388608;
inline constexpr uint32_t DNET_XFER_MAX_CHUNKS = 7490;

struct DNetInXfer {
    uint8_t active, verified, op, slot;
    uint32_t id, size, value, contiguous;
    uint8_t* data;
    uint64_t last_ack_ms;
    uint8_t bitmap[(DNET_XFER_MAX_CHUNKS + 7) / 8];
};

struct DNetDoneXfer {
    uint32_t id, size, value;
    uint8_t op, slot, completed;
    uint64_t last_ack_ms;
};

struct DNetProbe {
    uint8_t active, ours, receivers, replied, matched;
    uint8_t reply_pending, given_match, awaiting_done;
    uint8_t op, slot;
    uint32_t size, value;
    uint64_t last_send_ms;
    uint8_t last_valid, last_op, last_slot;
    uint32_t last_size, last_value;
};

struct DNetIceAgent;
struct DNetSession;
// Routes a hub agent's signals to the session with the agent's guest slot.
struct DNetIceBridge {
    DNetSession* session;
    uint8_t slot;
};

struct DNetSession {
    DNetSessionConfig cfg;
    DNetSessionCallbacks cb;
    uint8_t host, observer, wire_slot;
    DNetTransport transport;
    uint32_t state;

    // ICE modes.
    DNetIceAgent* ice_agent;
    DNetIceAgent* hub_agents[8];
    DNetIceBridge bridges[8];
    uint32_t hub_mask;
    uint64_t ice_start_ms, ice_connect_ms;

    // Handshake.
    uint8_t ready[8];
    uint8_t start_sent;
    uint64_t last_hello_ms, last_ready_ms;

    // Input exchange.
    DNetInputRing local_ring;
    DNetInputRing rings[8];
    uint32_t sim_tick;
    uint8_t delay;
    uint8_t pending_delay_valid, pending_delay;
    uint32_t pending_delay_tick;
    uint64_t last_delay_sync_ms;
    uint32_t acked_tick;  // two seats
    uint32_t contiguous[8];
    uint32_t peer_ack[8];
    uint8_t peer_ack_valid[8];
    uint32_t last_bundle_end;
    uint64_t last_bundle_ms;
    uint8_t last_bundle_valid;
    DNetConfirm local_confirm[128];
    DNetConfirm peer_confirm[128][8];
    uint64_t confirm_sent_ms[128];
    DNetArrival arrival[8][128];
    uint8_t desync;
    uint32_t desync_tick, desync_local, desync_peer;

    // Admission statistics.
    uint32_t last_stall, consecutive_stalls, admitted_ticks, stall_episodes;
    uint64_t wait_start_ms;
    uint32_t current_wait_ms, max_wait_ms;

    // Liveness and counters.
    uint64_t last_rx_ms, created_ms;
    uint8_t bye_received;
    uint64_t last_heard[8];
    uint32_t gone_mask;
    uint32_t rx_valid, bundles_sent;
    uint32_t rx_dropped_auth, rx_dropped_malformed, rx_dropped_stale;
    uint64_t first_auth_drop_ms;  // the first datagram whose tag failed; 0 none
    // A dialler whose datagrams carry another key's tag gets this side's
    // HELLO (at most one a second, before the match runs): it then hears of
    // the mismatch as this side does.
    uint8_t wrong_tag_heard;
    uint64_t wrong_tag_answer_ms;
    // Spectators: an observer says which tick it still lacks; the host it
    // dials (the hub) answers with every seat's entries from there, so an
    // observer that started late or lost a datagram catches up.
    uint64_t need_sent_ms;
    uint32_t watcher_need[8];
    uint64_t watcher_need_ms[8], watcher_fed_ms[8];
    // A probe the players settled before a spectator came: the host offers
    // it to every watcher that has not matched it yet.
    uint8_t watch_probe_valid, watch_probe_op, watch_probe_slot, watch_probe_matched;
    uint32_t watch_probe_size, watch_probe_value;
    uint64_t watch_probe_sent_ms;
    // A hub's copy of every seat's entries from tick 0 (the match's first
    // minutes, seat after seat), which a spectator later than the rings is
    // fed from; taken when the hub starts, so the pump never allocates.
    DNetInputEntry* watch_log;
    uint32_t watch_log_len[8];

    uint16_t epoch;
    uint8_t input_suppressed;
    uint8_t xfer_busy;
    uint8_t peer_wire_version;
    int32_t rb_peer_slot;
    int32_t last_take_seat;

    // Rollback control queues, mod-set stores and the serial side channel.
    DNetFifo<DNetRbSync, 32> q_sync;
    DNetFifo<DNetRbSeal, 32> q_seal;
    DNetFifo<DNetRbBaseline, 32> q_baseline;
    DNetFifo<DNetRbPost, 32> q_post;
    DNetFifo<DNetRbCommit, 256> q_commit;
    DNetFifo<DNetRbResolved, 32> q_resolved;
    DNetFifo<DNetSio, 32> q_sio;
    uint32_t rb_dropped;
    char modset_text[DNET_PROTO_MODSET_TEXT];
    uint8_t modset_pending;
    char answer_text[8][DNET_PROTO_MODSET_ANSWER_TEXT];
    uint8_t answer_byte[8];
    uint8_t answer_pending;

    // State transfer.
    DNetOutXfer out;
    DNetInXfer in[8];
    DNetDoneXfer done_xfer[8];
    DNetProbe probe;
    uint32_t xfer_counter;
    uint32_t learned_window, learned_chunks;
    int32_t taken;  // -1 none, 8 outgoing, 0..7 incoming seat

    DNetMsg msg;  // the datagram being dispatched
    uint8_t tx[DNET_PROTO_MAX_TAGGED];
    uint8_t rx[DNET_PROTO_MAX_TAGGED];
};

// Shared between the session's files.
uint64_t dn_now(DNetSession* s);
// Tags (with a match key) and sends `tx[0..length)`; the transport's result.
int dn_send(DNetSession* s, int length);
// The same to one slot of a hub only.
int dn_send_slot(DNetSession* s, int slot, int length);
bool dn_expected_seat(const DNetSession* s, int seat);
void dn_fill_empty_delay_entries(DNetSession* s);
void dn_send_input_bundle(DNetSession* s);
// Confirms the ticks of the recent window whose inputs are all here and
// sends again those confirmed a while ago, so a peer that is not admitting
// ticks still answers.
void dn_resend_confirms(DNetSession* s);
// An observer's word on the first tick it lacks, and the host's answer to
// every observer that gave one.
void dn_observer_ask(DNetSession* s);
void dn_open_watch_log(DNetSession* s);
void dn_log_for_watchers(DNetSession* s);
void dn_feed_watchers(DNetSession* s);
void dn_free_watch_log(DNetSession* s);
void dn_on_input(DNetSession* s, const DNetMsg& m);
void dn_on_input_confirm(DNetSession* s, const DNetMsg& m);
void dn_on_delay_sync(DNetSession* s, const DNetMsg& m);
void dn_send_delay_sync(DNetSession* s);
// Pump steps 1 to 3 for the ICE modes; agents are destroyed with the session.
void dn_pump_ice(DNetSession* s);
void dn_destroy_ice(DNetSession* s);
void dn_ice_stats(DNetSession* s, DNetSessionStats* out);
bool dn_auth_allows_start(const DNetSession* s);
void dn_prepare_transport(DNetSession* s);
void dn_on_control(DNetSession* s, const DNetMsg& m);
// Hands one decoded, accepted datagram to its handler by message type.
void dn_dispatch(DNetSession* s, const DNetMsg& m);
void dn_clear_rb_queues(DNetSession* s);
// Whether a state transfer or probe blocks input.
bool dn_transfer_blocks_input(const DNetSession* s);
bool dn_any_transfer_active(const DNetSession* s);
void dn_on_transfer(DNetSession* s, const DNetMsg& m);
// Pump steps: the probe, then the sender (with receive passes between).
void dn_drive_probe(DNetSession* s);
bool dn_drive_sender(DNetSession* s);
void dn_free_transfers(DNetSession* s);
