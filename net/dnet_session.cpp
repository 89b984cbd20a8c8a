/*
 * Runs a peer session from creation to teardown. After a start function opens the transport, the
 * caller repeats dnet_session_pump, which receives, checks and dispatches datagrams, advances the
 * handshake, and then sends input, confirmations and transfer data. The state goes from CONNECTING
 * through HANDSHAKE and usually PEER_HEARD to RUNNING, which the host enters when the expected
 * seats are ready and the others enter on its START. Outgoing messages are built in the one buffer
 * s->tx and incoming ones decoded into the one s->msg, so each must be used up before the next.
 * Arrival times and BYE marks collected on the way feed the disconnect queries and the statistics.
 */
#include "net/dnet_session.h"

#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "net/dnet_os.h"
#include "net/dnet_session_internal.h"
#include "net/dnet_state_xfer.h"

namespace {

// This interval and the ready and keep-alive ones are compared with "greater than", so 99 means a
// resend after 100 ms at the earliest and 249 means after 250 ms.
constexpr uint64_t kHelloEveryMs = 99;
constexpr uint64_t kWrongTagAnswerEveryMs = 1000;
constexpr uint64_t kReadyEveryMs = 99;
constexpr uint64_t kKeepAliveEveryMs = 249;
constexpr uint64_t kDelaySyncEveryMs = 50;
constexpr int kRecvPerPump = 64;
// The larger budget applies while a state transfer is active, when many more datagrams arrive in
// one pump.
constexpr int kRecvPerPumpTransferring = 512;
// Datagrams dropped unread count apart, up to this many a pump: a flood of
// them is drained without starving the peer's own datagrams behind it, and
// the pump's work stays bounded.
constexpr int kRejectsPerPump = 4096;
// Least time, in milliseconds, that a seat never heard from is given before it counts as
// disconnected.
constexpr uint64_t kNeverHeardFloorMs = 90000;

// Both flags belong to the process, not to a session, so each warning is printed once however many
// sessions exist.
std::atomic<bool> g_plaintext_warned{false};
std::atomic<bool> g_delay_mismatch_warned{false};

// Elapsed time, clamped to 0 when the clock reads earlier than the stored time; a plain unsigned
// subtraction would give a huge age instead.
uint64_t since(uint64_t now, uint64_t then) { return now > then ? now - then : 0; }

// Without a match key nothing authenticates the peers; that needs the
// caller's explicit consent, and says so once.
}  // namespace

// The start functions call this before they open a transport. False makes them return -1.
bool dn_auth_allows_start(const DNetSession* s) {
    if (s->cfg.has_match_key) return true;
    if (!s->cfg.allow_plaintext) return false;
    // exchange returns the old value, so even with several threads just one caller sees false and
    // prints.
    if (!g_plaintext_warned.exchange(true))
        std::fputs("dnet: peer wire has no match key; datagrams are not authenticated\n", stderr);
    return true;
}

// Gives the transport the same keys the session uses, with a null match key standing for none. The
// LAN start functions call it once the transport is open and before the handshake begins.
void dn_prepare_transport(DNetSession* s) {
    dnet_transport_set_auth(&s->transport, s->cfg.protocol_key, s->cfg.session_id,
                            s->cfg.has_match_key ? s->cfg.match_key : nullptr);
}

namespace {

// Announces seat count, input delay and wire version, the three things on_hello checks. It also
// serves as the keep-alive in dnet_session_pump, and both uses share last_hello_ms.
void send_hello(DNetSession* s, uint64_t now) {
    const int n = dnet_proto_encode_hello(s->tx, DNET_PROTO_MAX_DATAGRAM, s->cfg.protocol_key, s->cfg.session_id,
                                          s->wire_slot, s->cfg.seats, s->delay, DNET_PROTO_WIRE_VERSION);
    if (n > 0) dn_send(s, n);
    s->last_hello_ms = now;
}

void send_start(DNetSession* s) {
    const int n = dnet_proto_encode_start(s->tx, DNET_PROTO_MAX_DATAGRAM, s->cfg.protocol_key, s->cfg.session_id, 0);
    if (n > 0) dn_send(s, n);
}

// Entered by the host from handshake and by the others from a received START. The delay entries
// are filled before the first bundle goes out, so that the bundle can include them.
void enter_running(DNetSession* s, uint32_t tick) {
    s->state = DNET_SESSION_RUNNING;
    s->sim_tick = tick;
    dn_fill_empty_delay_entries(s);
    dn_send_input_bundle(s);
}

void on_hello(DNetSession* s, const DNetMsg& m) {
    // A HELLO for a different seat count is ignored without a message.
    if (m.hello_seats != s->cfg.seats) return;
    if (m.hello_version != DNET_PROTO_WIRE_VERSION) {
        // Printed while no mismatch is on record, so the repeated HELLOs of that peer do not
        // repeat the line.
        if (!s->peer_wire_version)
            std::fprintf(stderr,
                         "dorvik-net: peer slot %u speaks wire version %u, this build %u \u2014 not linking (update "
                         "both to the same build)\n",
                         m.slot, m.hello_version, DNET_PROTO_WIRE_VERSION);
        // Zero in peer_wire_version means no mismatch was seen, so a peer that reports version 0
        // is recorded as 255.
        s->peer_wire_version = m.hello_version ? m.hello_version : 255;
        return;
    }
    if (s->state == DNET_SESSION_HANDSHAKE) s->state = DNET_SESSION_PEER_HEARD;
    // From here on the input delay is settled: the host keeps its own, and the other sides take
    // theirs from slot 0 alone.
    if (s->host || m.slot != 0) return;
    const uint8_t d = m.hello_delay;
    // Delays outside 2 to 20 are not adopted, and an equal one needs no work.
    if (d < 2 || d > 20 || d == s->delay) return;
    // The delay may change until the simulation has left tick 0. With a local delay of 3 and a
    // host delay of 5, this side switches to 5 and fills the entries the longer delay adds. Later
    // a difference is just reported, once.
    if (s->state != DNET_SESSION_RUNNING || s->sim_tick == 0) {
        s->delay = s->cfg.input_delay = d;
        dn_fill_empty_delay_entries(s);
        return;
    }
    if (!g_delay_mismatch_warned.exchange(true))
        std::fprintf(stderr, "dorvik-net: HELLO delay mismatch local=%u peer=%u after RUNNING \u2014 not adopting\n",
                     s->delay, d);
}

void on_ready(DNetSession* s, const DNetMsg& m) {
    // READY messages from observers have slots past the seats and are not recorded, so the start
    // does not wait for them.
    if (m.slot < s->cfg.seats) s->ready[m.slot] = 1;
    // A guest, or an observer (its wire slot is past the seats), that missed
    // the START gets it again: an observer a moment late to a hub would
    // otherwise never start.
    const bool observer = m.slot >= s->cfg.seats && m.slot < 8;
    if (s->host && s->start_sent && s->state == DNET_SESSION_RUNNING && m.slot < 8 &&
        (dn_expected_seat(s, m.slot) || observer))
        send_start(s);
}

// One BYE from any other slot sets bye_received for the whole session; gone_mask tells which seat
// it was, for slots below 8.
void on_bye(DNetSession* s, const DNetMsg& m) {
    if (m.slot == s->wire_slot) return;
    s->bye_received = 1;
    if (m.slot < 8) s->gone_mask |= 1u << m.slot;
}

// Runs for each accepted datagram, before the epoch check, so a stale rollback record still proves
// that its sender is alive.
void note_arrival(DNetSession* s, const DNetMsg& m, uint64_t now) {
    s->last_rx_ms = now;
    ++s->rx_valid;
    int seat = m.slot;
    // START is credited to seat 0, the host. DELAY_SYNC refreshes the session's arrival time but
    // no single seat's.
    if (m.type == DNET_MSG_START) seat = 0;
    if (m.type == DNET_MSG_DELAY_SYNC) seat = -1;
    if (seat >= 0 && seat < 8 && seat != s->wire_slot) s->last_heard[seat] = now;
}

// Checks and decodes one datagram into s->msg; false drops it (counted).
bool accept_datagram(DNetSession* s, int length) {
    int inner = length;
    if (s->cfg.has_match_key) {
        // The cheap checks first: the tag is computed only for a datagram of
        // this session whose trailer sums.
        inner = length - DNET_PROTO_TAG_BYTES;
        if (!dnet_proto_frame_plausible(s->rx, inner, s->cfg.protocol_key, s->cfg.session_id)) {
            ++s->rx_dropped_malformed;
            return false;
        }
        if (dnet_proto_tag_verify(s->rx, length, s->cfg.match_key) < 0) {
            // The time of the first failure is kept for the statistics.
            if (s->rx_dropped_auth++ == 0) s->first_auth_drop_ms = dn_now(s);
            // Picked up by answer_wrong_tag in the same or a later pump.
            s->wrong_tag_heard = 1;
            return false;
        }
    }
    // The session id is compared here as well because without a match key the earlier check has
    // not run.
    if (inner > DNET_PROTO_MAX_DATAGRAM || dnet_proto_decode(s->rx, inner, s->cfg.protocol_key, &s->msg) != 0 ||
        s->msg.session_id != s->cfg.session_id) {
        ++s->rx_dropped_malformed;
        return false;
    }
    return true;
}

void pump_recv(DNetSession* s) {
    const int limit = dn_any_transfer_active(s) ? kRecvPerPumpTransferring : kRecvPerPump;
    // i counts accepted datagrams and rejected the others, so each budget ends the loop by itself.
    // Outside a transfer a pump handles at most 64 accepted ones and steps over at most 4096
    // rejected ones.
    for (int i = 0, rejected = 0; i < limit && rejected < kRejectsPerPump;) {
        const int n = dnet_transport_recv(&s->transport, s->rx, sizeof s->rx);
        if (n < 1) break;
        if (!accept_datagram(s, n)) {
            ++rejected;
            continue;
        }
        ++i;
        // Called after accept_datagram has passed the datagram, so a rejected one does not lead to
        // a peer being accepted.
        dnet_transport_accept_pending_peer(&s->transport);
        note_arrival(s, s->msg, dn_now(s));
        // Rollback records of another epoch are dropped here, before they can mix with the current
        // queues. Other message types are not held to the epoch.
        if (dnet_proto_is_rb_control(s->msg.type) && s->msg.epoch != s->epoch) {
            ++s->rx_dropped_stale;
            continue;
        }
        dn_dispatch(s, s->msg);
    }
}

// This side's HELLO, under its own key, to a dialler whose tag failed: a
// side that waits to be dialled would otherwise never send it anything.
void answer_wrong_tag(DNetSession* s, uint64_t now) {
    if (!s->wrong_tag_heard || s->state == DNET_SESSION_RUNNING) return;
    // When it is too soon, the flag stays set and a later pump sends the answer. A stored time of
    // 0 means no answer was sent yet, which is why a clock reading of 0 is saved as 1 below.
    if (s->wrong_tag_answer_ms && since(now, s->wrong_tag_answer_ms) < kWrongTagAnswerEveryMs) return;
    s->wrong_tag_heard = 0;
    s->wrong_tag_answer_ms = now ? now : 1;
    int n = dnet_proto_encode_hello(s->tx, DNET_PROTO_MAX_DATAGRAM, s->cfg.protocol_key, s->cfg.session_id,
                                    s->wire_slot, s->cfg.seats, s->delay, DNET_PROTO_WIRE_VERSION);
    // Tagged here by hand because dn_send, which normally adds the tag, sends to the session's
    // peers and not to the last sender.
    if (n > 0) n = dnet_proto_tag_append(s->tx, n, sizeof s->tx, s->cfg.match_key);
    if (n > 0) dnet_transport_send_to_last_sender(&s->transport, s->tx, n);
}

// Runs on each pump and does nothing more once the session is running. HELLO repeats until a peer
// is heard, READY repeats until the start, so lost datagrams are made up for.
void handshake(DNetSession* s, uint64_t now) {
    answer_wrong_tag(s, now);
    if (s->state == DNET_SESSION_HANDSHAKE && since(now, s->last_hello_ms) > kHelloEveryMs) send_hello(s, now);
    if (s->state != DNET_SESSION_HANDSHAKE && s->state != DNET_SESSION_PEER_HEARD) return;
    if (s->last_ready_ms == 0 || since(now, s->last_ready_ms) > kReadyEveryMs) {
        const int n = dnet_proto_encode_ready(s->tx, DNET_PROTO_MAX_DATAGRAM, s->cfg.protocol_key, s->cfg.session_id,
                                              s->wire_slot);
        if (n > 0) dn_send(s, n);
        // Zero means never sent, so a clock reading of 0 is stored as 1.
        s->last_ready_ms = now ? now : 1;
    }
    // An observer holds no seat: its local_slot equals the seat count, so it has no ready mark of
    // its own to set.
    if (!s->observer) s->ready[s->cfg.local_slot] = 1;
    bool all = true;
    for (int seat = 0; seat < s->cfg.seats; ++seat) {
        // Seats nobody is expected in count as ready, or the start would wait for them forever.
        // With 4 seats, mask 0b0011 and the host in seat 0, seats 2 and 3 are marked and the start
        // waits for seat 1 alone.
        if (!dn_expected_seat(s, seat) && seat != s->cfg.local_slot) s->ready[seat] = 1;
        all = all && s->ready[seat];
    }
    // Just the host decides on the start, and start_sent keeps it to one decision. A START that
    // gets lost is sent again by on_ready.
    if (all && s->host && !s->start_sent) {
        s->start_sent = 1;
        send_start(s);
        enter_running(s, 0);
    }
}

// A BYE decides at once, even with a timeout of 0, which turns off the silence checks. A seat that
// was heard is lost after timeout_ms of silence; one never heard gets a much longer limit.
bool seat_disconnected(DNetSession* s, bool gone, uint64_t heard, uint64_t now, uint32_t timeout_ms) {
    if (gone) return true;
    if (timeout_ms == 0) return false;
    if (heard) return now > heard && now - heard >= timeout_ms;
    // Before the transport has started, and in PEER_HEARD, a seat never heard from is not
    // reported.
    if (s->state != DNET_SESSION_HANDSHAKE && s->state != DNET_SESSION_RUNNING) return false;
    const uint64_t floor = static_cast<uint64_t>(timeout_ms) * 60u;
    // The limit is 60 timeouts but at least 90 seconds: a timeout of 1000 ms gives 60000, raised
    // to 90000, and one of 5000 ms gives 300000.
    const uint64_t limit = floor > kNeverHeardFloorMs ? floor : kNeverHeardFloorMs;
    // created_ms was read from the system clock, so the age is measured on that clock too and not
    // on the caller's.
    return since(dnet_os_monotonic_ms(), s->created_ms) > limit;
}

}  // namespace

// The caller's clock if one was given, else the system's monotonic clock.
uint64_t dn_now(DNetSession* s) { return s->cb.now_ms ? s->cb.now_ms(s->cb.user) : dnet_os_monotonic_ms(); }

// Expects the message already encoded at the start of s->tx. The length limit covers the message
// alone; with a match key the tag is appended behind it, so s->tx must be larger than
// DNET_PROTO_MAX_DATAGRAM.
int dn_send(DNetSession* s, int length) {
    if (length <= 0 || length > DNET_PROTO_MAX_DATAGRAM) return -1;
    if (s->cfg.has_match_key) {
        length = dnet_proto_tag_append(s->tx, length, sizeof s->tx, s->cfg.match_key);
        if (length < 0) return -1;
    }
    return dnet_transport_send(&s->transport, s->tx, length);
}

// Same steps as dn_send, but for one slot.
int dn_send_slot(DNetSession* s, int slot, int length) {
    if (length <= 0 || length > DNET_PROTO_MAX_DATAGRAM) return -1;
    if (s->cfg.has_match_key) {
        length = dnet_proto_tag_append(s->tx, length, sizeof s->tx, s->cfg.match_key);
        if (length < 0) return -1;
    }
    return dnet_transport_send_slot(&s->transport, slot, s->tx, length);
}

// True for a remote seat that should have a player. A mask of 0 means all seats are taken: with 4
// seats and local slot 1 that gives seats 0, 2 and 3.
bool dn_expected_seat(const DNetSession* s, int seat) {
    if (seat < 0 || seat >= s->cfg.seats || seat == s->cfg.local_slot) return false;
    return s->cfg.seat_mask == 0 || (s->cfg.seat_mask >> seat) & 1u;
}

void dn_dispatch(DNetSession* s, const DNetMsg& m) {
    switch (m.type) {
        case DNET_MSG_HELLO: on_hello(s, m); break;
        case DNET_MSG_READY: on_ready(s, m); break;
        case DNET_MSG_START:
            // The host may send START more than once. Acting on it again would set a running
            // simulation back to the start tick.
            if (s->state != DNET_SESSION_RUNNING) enter_running(s, m.start_tick);
            break;
        case DNET_MSG_BYE: on_bye(s, m); break;
        case DNET_MSG_INPUT: dn_on_input(s, m); break;
        case DNET_MSG_DELAY_SYNC: dn_on_delay_sync(s, m); break;
        case DNET_MSG_INPUT_CONFIRM: dn_on_input_confirm(s, m); break;
        case DNET_MSG_STATE_BEGIN:
        case DNET_MSG_STATE_CHUNK:
        case DNET_MSG_STATE_ACK:
        case DNET_MSG_STATE_PROBE:
        case DNET_MSG_STATE_PROBE_REPLY:
        case DNET_MSG_STATE_PROBE_DONE: dn_on_transfer(s, m); break;
        case DNET_MSG_SIO_MULTI_XFER:
        case DNET_MSG_MODSET:
        case DNET_MSG_MODSET_ACK: dn_on_control(s, m); break;
        default:
            // Covers the rollback kinds as a group; message types unknown to both tests are
            // ignored.
            if (dnet_proto_is_rb_control(m.type)) dn_on_control(s, m);
            break;
    }
}

extern "C" {

DNetSession* dnet_session_create(const DNetSessionConfig* config, const DNetSessionCallbacks* callbacks) {
    if (!config || !callbacks || !callbacks->sample_local || !callbacks->publish) return nullptr;
    // A local slot equal to the seat count is valid and asks for an observer.
    if (config->seats < 2 || config->seats > 8 || config->local_slot > config->seats) return nullptr;
    const bool observer = config->local_slot == config->seats;
    // An observer's relay slot must lie past the seats, or its messages would pass for a player's.
    // Zero means none was given.
    if (observer && config->relay_slot != 0 && config->relay_slot < config->seats) return nullptr;
    // calloc runs no constructors, so fields not set below must be valid as all zero bits, and
    // dnet_session_destroy has to release the block with free.
    DNetSession* s = static_cast<DNetSession*>(std::calloc(1, sizeof(DNetSession)));
    if (!s) return nullptr;
    s->cfg = *config;
    s->cb = *callbacks;
    s->observer = observer ? 1 : 0;
    s->host = (!observer && config->local_slot == 0) ? 1 : 0;
    // With 4 seats an observer sends as slot 4, or as its relay slot if it has one; a player sends
    // as its own seat.
    s->wire_slot = observer ? (config->relay_slot ? config->relay_slot : config->seats) : config->local_slot;
    s->delay = config->input_delay;
    s->created_ms = dnet_os_monotonic_ms();
    for (uint32_t& c : s->contiguous) c = UINT32_MAX;
    // Zero is a valid seat, so "none" has to be written as -1 after the zeroed allocation.
    s->rb_peer_slot = -1;
    s->last_take_seat = -1;
    s->taken = -1;
    dnet_transport_init(&s->transport);
    s->state = DNET_SESSION_CONNECTING;
    return s;
}

// Accepts null. No BYE is sent from here, so a caller who wants one calls dnet_session_send_bye
// first.
void dnet_session_destroy(DNetSession* s) {
    if (!s) return;
    dn_free_transfers(s);
    dn_free_watch_log(s);
    dnet_transport_shutdown(&s->transport);
    dn_destroy_ice(s);
    std::free(s);
}

// Returns -1 without touching the state if consent or the transport fails; HANDSHAKE is set last,
// when the keys are in place.
int dnet_session_start_lan(DNetSession* s, const char* bind_text, const char* peer_text) {
    if (!s || !dn_auth_allows_start(s)) return -1;
    if (dnet_transport_start_lan(&s->transport, bind_text, peer_text) != 0) return -1;
    dn_prepare_transport(s);
    s->state = DNET_SESSION_HANDSHAKE;
    return 0;
}

// Like dnet_session_start_lan but without a peer address, and it also opens the log that
// dnet_session_pump fills for watchers.
int dnet_session_start_lan_hub(DNetSession* s, const char* bind_text) {
    if (!s || !dn_auth_allows_start(s)) return -1;
    if (dnet_transport_start_lan_hub(&s->transport, bind_text) != 0) return -1;
    dn_prepare_transport(s);
    dn_open_watch_log(s);
    s->state = DNET_SESSION_HANDSHAKE;
    return 0;
}

void dnet_session_pump(DNetSession* s) {
    if (!s) return;
    dn_pump_ice(s);
    pump_recv(s);
    // Read after receiving, so the handshake and the timers below work with a time no older than
    // the arrivals just noted.
    const uint64_t now = dn_now(s);
    handshake(s, now);
    if (s->probe.active) dn_drive_probe(s);
    if (dn_any_transfer_active(s)) {
        // Up to four rounds of sending and receiving, so acknowledgements that arrive meanwhile
        // can move the transfer on within one pump. A true result from dn_drive_sender ends the
        // rounds early.
        for (int i = 0; i < 4; ++i) {
            if (dn_drive_sender(s)) break;
            pump_recv(s);
        }
    }
    // While input is held back, a HELLO about every 250 ms keeps refreshing last_heard on the
    // other side, so the pause is not taken for a lost peer.
    if (s->state == DNET_SESSION_RUNNING && (s->input_suppressed || dn_transfer_blocks_input(s)) &&
        since(now, s->last_hello_ms) > kKeepAliveEveryMs)
        send_hello(s, now);
    dn_send_input_bundle(s);
    dn_resend_confirms(s);
    dn_observer_ask(s);
    dn_log_for_watchers(s);
    dn_feed_watchers(s);
    // A pending delay change is announced again every 50 ms for as long as it is pending; 0 means
    // it was not announced yet.
    if (s->state == DNET_SESSION_RUNNING && s->pending_delay_valid &&
        (s->last_delay_sync_ms == 0 || since(now, s->last_delay_sync_ms) >= kDelaySyncEveryMs))
        dn_send_delay_sync(s);
}

// Just the UDP mode can wait on the socket. Other modes sleep for the whole time and return 0, so
// 0 does not prove that nothing arrived.
int dnet_session_wait_recv(DNetSession* s, int ms) {
    if (!s) return 0;
    if (s->transport.mode == DNET_TRANSPORT_UDP) return dnet_os_poll_recv(s->transport.socket, ms) == 1 ? 1 : 0;
    if (ms > 0) dnet_os_sleep_micros(static_cast<uint32_t>(ms) * 1000u);
    return 0;
}

int dnet_session_send_bye(DNetSession* s) {
    if (!s || s->transport.mode == DNET_TRANSPORT_NONE) return -1;
    // BYE is not acknowledged, so three copies improve the odds that one arrives. Repeats do no
    // harm, as on_bye merely sets the same marks again. The result is 0 even if a send fails.
    for (int i = 0; i < 3; ++i) {
        const int n = dnet_proto_encode_bye(s->tx, DNET_PROTO_MAX_DATAGRAM, s->cfg.protocol_key, s->cfg.session_id,
                                            s->wire_slot);
        if (n > 0) dn_send(s, n);
    }
    return 0;
}

// Judges the session as a whole: a BYE from any other slot is enough, while silence counts from
// the last valid datagram of any sender.
int dnet_session_peer_disconnected(DNetSession* s, uint32_t timeout_ms) {
    if (!s) return 0;
    return seat_disconnected(s, s->bye_received, s->last_rx_ms, dnet_os_monotonic_ms(), timeout_ms) ? 1 : 0;
}

int dnet_session_peer_slot_disconnected(DNetSession* s, int seat, uint32_t timeout_ms) {
    // The local seat, empty seats and seats out of range are never reported as disconnected.
    if (!s || !dn_expected_seat(s, seat)) return 0;
    return seat_disconnected(s, (s->gone_mask >> seat) & 1u, s->last_heard[seat], dn_now(s), timeout_ms) ? 1 : 0;
}

// Sets one bit for each lost seat: seats 1 and 3 give 0b1010, which is 10.
uint32_t dnet_session_disconnected_peers(DNetSession* s, uint32_t timeout_ms) {
    uint32_t mask = 0;
    if (!s) return 0;
    for (int seat = 0; seat < s->cfg.seats; ++seat)
        if (dnet_session_peer_slot_disconnected(s, seat, timeout_ms)) mask |= 1u << seat;
    return mask;
}

// Tells of a received BYE alone; silence plays no part here.
int dnet_session_peer_gone(DNetSession* s, int seat) {
    return s && seat >= 0 && seat < 8 && ((s->gone_mask >> seat) & 1u) ? 1 : 0;
}

uint32_t dnet_session_peer_gone_mask(DNetSession* s) { return s ? s->gone_mask : 0; }

// -1 stands for no known age: seat out of range, the local seat, or a seat not heard from yet.
int64_t dnet_session_peer_rx_age_ms(DNetSession* s, int seat) {
    if (!s || seat < 0 || seat >= 8 || seat == s->cfg.local_slot || !s->last_heard[seat]) return -1;
    return static_cast<int64_t>(since(dn_now(s), s->last_heard[seat]));
}

// Restarts the silence timers, for instance after a pause in pumping. Seats that said BYE stay
// gone. A seat never heard from gets a time as well, and from then on the normal timeout applies
// to it instead of the long first limit.
void dnet_session_touch_peer_liveness(DNetSession* s) {
    if (!s) return;
    const uint64_t now = dn_now(s);
    for (int seat = 0; seat < s->cfg.seats; ++seat)
        if (dn_expected_seat(s, seat) && !((s->gone_mask >> seat) & 1u)) s->last_heard[seat] = now;
    if (!s->bye_received) s->last_rx_ms = now;
}

// For an observer this equals the seat count, which is not a player's seat.
int dnet_session_local_slot(DNetSession* s) { return s ? s->cfg.local_slot : -1; }
int dnet_session_is_observer(DNetSession* s) { return s ? s->observer : 0; }
uint32_t dnet_session_sim_tick(DNetSession* s) { return s ? s->sim_tick : 0; }
int dnet_session_is_running(DNetSession* s) { return s && s->state == DNET_SESSION_RUNNING ? 1 : 0; }
uint32_t dnet_session_state(DNetSession* s) { return s ? s->state : 0; }
const char* dnet_version_string(void) { return "0.1.0"; }

// Clears the output first, so a null session gives all zeros.
void dnet_session_get_stats(DNetSession* s, DNetSessionStats* out) {
    if (!out) return;
    std::memset(out, 0, sizeof *out);
    if (!s) return;
    const uint64_t now = dn_now(s);
    out->sim_tick = s->sim_tick;
    out->input_delay = s->delay;
    out->local_slot = s->cfg.local_slot;
    out->seats = s->cfg.seats;
    out->running = s->state == DNET_SESSION_RUNNING;
    out->bye_received = s->bye_received;
    out->ms_since_last_rx = s->last_rx_ms ? since(now, s->last_rx_ms) : 0;
    bool any_remote = false;
    for (int seat = 0; seat < s->cfg.seats; ++seat) {
        if (!dn_expected_seat(s, seat)) continue;
        any_remote = true;
        const uint32_t tip = dnet_ring_highest_valid(&s->rings[seat]);
        if (tip > out->highest_remote_tick) out->highest_remote_tick = tip;
    }
    // Ticks by which the furthest remote input is ahead: 120 against a sim tick of 117 gives 3. It
    // is 0 when the remote side is behind, where the unsigned subtraction would wrap.
    out->lead = any_remote && out->highest_remote_tick > s->sim_tick ? out->highest_remote_tick - s->sim_tick : 0;
    out->last_stall = s->last_stall;
    out->consecutive_stalls = s->consecutive_stalls;
    out->admitted_ticks = s->admitted_ticks;
    out->stall_episodes = s->stall_episodes;
    out->current_wait_ms = s->current_wait_ms;
    // A wait still in progress replaces the stored length, and the maximum below takes it into
    // account.
    if (s->wait_start_ms) out->current_wait_ms = static_cast<uint32_t>(since(now, s->wait_start_ms));
    out->max_wait_ms = out->current_wait_ms > s->max_wait_ms ? out->current_wait_ms : s->max_wait_ms;
    out->desync = s->desync;
    out->desync_tick = s->desync_tick;
    out->desync_local_checksum = s->desync_local;
    out->desync_peer_checksum = s->desync_peer;
    dn_ice_stats(s, out);
    out->xfer_busy = dnet_session_state_busy(s);
    out->xfer_op = s->out.active ? s->out.op : 0;
    out->xfer_outgoing = s->out.active;
    out->xfer_size = s->out.size;
    out->xfer_receivers = s->out.receivers;
    // Progress is that of the slowest receiver: with size 1000 and acknowledgements of 400 and
    // 1000, low ends at 400 and the second receiver gets its done bit.
    uint32_t low = s->out.size;
    for (int seat = 0; seat < 8; ++seat) {
        if (!((s->out.receivers >> seat) & 1u)) continue;
        if (s->out.acked[seat] < low) low = s->out.acked[seat];
        if (s->out.acked[seat] >= s->out.size) out->xfer_done_receivers |= 1u << seat;
    }
    out->xfer_progress = s->out.active ? low : 0;
    out->xfer_inbound_mask = dnet_session_state_inbound_mask(s);
    // Probe figures are given just for a probe this side started.
    out->probe_receivers = s->probe.ours ? s->probe.receivers : 0;
    out->probe_replied = s->probe.ours ? s->probe.replied : 0;
    out->rx_datagrams = s->rx_valid;
    out->bundles_sent = s->bundles_sent;
    out->gone_mask = s->gone_mask;
    for (int seat = 0; seat < 8; ++seat) {
        const bool heard = seat < s->cfg.seats && seat != s->cfg.local_slot && s->last_heard[seat];
        // Here too -1 marks a seat without a known age, since 0 would read as heard just now.
        out->rx_age_ms[seat] = heard ? static_cast<int64_t>(since(now, s->last_heard[seat])) : -1;
    }
    out->rx_dropped_auth = s->rx_dropped_auth;
    out->ms_since_first_auth_drop = s->first_auth_drop_ms ? since(dn_now(s), s->first_auth_drop_ms) : 0;
    out->rx_dropped_malformed = s->rx_dropped_malformed;
    out->rx_dropped_stale = s->rx_dropped_stale;
}

}  // extern "C"
