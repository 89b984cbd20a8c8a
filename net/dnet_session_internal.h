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

struct DNetSession {
    DNetSessionConfig cfg;
    DNetSessionCallbacks cb;
    uint8_t host, observer, wire_slot;
    DNetTransport transport;
    uint32_t state;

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

    uint16_t epoch;
    uint8_t input_suppressed;
    uint8_t xfer_busy;
    uint8_t peer_wire_version;
    int32_t rb_peer_slot;
    int32_t last_take_seat;

    DNetMsg msg;  // the datagram being dispatched
    uint8_t tx[DNET_PROTO_MAX_TAGGED];
    uint8_t rx[DNET_PROTO_MAX_TAGGED];
};

// Shared between the session's files.
uint64_t dn_now(DNetSession* s);
// Tags (with a match key) and sends `tx[0..length)`; the transport's result.
int dn_send(DNetSession* s, int length);
bool dn_expected_seat(const DNetSession* s, int seat);
void dn_fill_empty_delay_entries(DNetSession* s);
void dn_send_input_bundle(DNetSession* s);
void dn_on_input(DNetSession* s, const DNetMsg& m);
void dn_on_input_confirm(DNetSession* s, const DNetMsg& m);
void dn_on_delay_sync(DNetSession* s, const DNetMsg& m);
void dn_send_delay_sync(DNetSession* s);
// Whether a state transfer or probe blocks input (none yet without transfers).
bool dn_transfer_blocks_input(const DNetSession* s);
