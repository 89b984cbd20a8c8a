/*
 * Moves state blobs between peers over datagrams, and first probes whether the peers already hold
 * the same state so that a blob need not be sent. A begin message announces id, size and checksum,
 * chunks follow within a sliding window, and acks carry the contiguous byte count until the
 * receiver has verified the checksum. Received messages enter through dn_on_transfer, while
 * dn_drive_sender and dn_drive_probe must be called repeatedly, since resends and timeouts happen
 * there. Everything lives in the session: one outgoing transfer, one incoming transfer per seat
 * and one probe, plus a separate probe for watchers. A completed blob stays allocated until one of
 * the finish calls, or a newer transfer, frees it.
 */
#include "net/dnet_state_xfer.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "net/dnet_session.h"
#include "net/dnet_session_internal.h"

namespace {

constexpr uint32_t kChunk = DNET_PROTO_CHUNK_BYTES;
// Plain UDP transfers keep these values from start to end; the adaptation in on_ack and note_loss
// applies to ICE.
constexpr uint32_t kUdpWindow = 262144, kUdpChunks = 128, kUdpTimeoutMs = 40;
// Bounds for the window and burst an ICE transfer starts with. The maxima also cap growth in
// on_ack.
constexpr uint32_t kIceWindowMin = 32768, kIceWindowMax = 262144, kIceChunksMin = 16, kIceChunksMax = 64;
constexpr uint32_t kIceTimeoutMs = 80;
// Floors and timeout limits while an ICE transfer is running. They lie below the starting minimum,
// so a lossy transfer can shrink to 8192 bytes, yet the next one starts at 32768 or more.
constexpr uint32_t kAdaptWindowMin = 8192, kAdaptChunksMin = 4, kAdaptTimeoutMin = 40, kAdaptTimeoutMax = 180;
constexpr uint64_t kAckGapMs = 3, kDoneAckGapMs = 20, kProbeEveryMs = 8, kProbeReplyEveryMs = 50;
// How often a probe is offered again to the watchers that have not matched it.
constexpr uint64_t kWatchProbeEveryMs = 100;
// Value of s->taken that stands for the outgoing transfer; 0 to 7 are the seats of incoming ones
// and -1 means nothing is taken.
constexpr int kOutgoing = 8;

// Yields 0 when the stored time lies ahead of now, so the unsigned subtraction can't wrap into a
// huge age and fire a timeout.
uint64_t since(uint64_t now, uint64_t then) { return now > then ? now - then : 0; }
uint32_t clamp(uint32_t v, uint32_t lo, uint32_t hi) { return v < lo ? lo : (v > hi ? hi : v); }
bool is_ice(const DNetSession* s) {
    return s->transport.mode == DNET_TRANSPORT_ICE || s->transport.mode == DNET_TRANSPORT_ICE_HUB;
}
uint32_t default_timeout(const DNetSession* s) { return is_ice(s) ? kIceTimeoutMs : kUdpTimeoutMs; }
// The range check comes before the shift, so callers may pass a seat straight from a message or
// from the API.
bool seat_bit(uint32_t mask, int seat) { return seat >= 0 && seat < 8 && ((mask >> seat) & 1u); }

bool any_incoming_active(const DNetSession* s) {
    for (const DNetInXfer& x : s->in)
        if (x.active) return true;
    return false;
}

// Recomputes the flag from what is really active. Probes of size 0 bypass this and leave the flag
// at 0, which is why dn_transfer_blocks_input tests both the flag and the activity.
void refresh_busy(DNetSession* s) {
    s->xfer_busy = (s->out.active || any_incoming_active(s) || s->probe.active) ? 1 : 0;
}

// Builds the bit mask of seats that must answer. Op 5 goes to seat 0 alone; with a fixed peer slot
// only that seat counts, and otherwise each expected seat does. A result of 0 makes the callers
// refuse to start.
uint8_t default_receivers(const DNetSession* s, uint8_t op) {
    if (op == 5) return 1;
    if (s->rb_peer_slot >= 0) {
        const int p = s->rb_peer_slot;
        return (p < 8 && dn_expected_seat(s, p)) ? static_cast<uint8_t>(1u << p) : 0;
    }
    uint8_t mask = 0;
    for (int seat = 0; seat < s->cfg.seats; ++seat)
        if (dn_expected_seat(s, seat)) mask = static_cast<uint8_t>(mask | (1u << seat));
    return mask;
}

// The time is recorded even if encoding fails, so dn_drive_sender retries at its normal pace
// instead of on each call.
void send_begin(DNetSession* s) {
    const DNetOutXfer& o = s->out;
    const int n = dnet_proto_encode_state_begin(s->tx, DNET_PROTO_MAX_DATAGRAM, s->cfg.protocol_key,
                                                s->cfg.session_id, s->wire_slot, o.op, o.slot, o.id, o.size, o.value);
    if (n > 0) dn_send(s, n);
    s->out.last_begin_ms = dn_now(s);
}

void send_ack(DNetSession* s, uint32_t id, uint32_t acked) {
    const int n = dnet_proto_encode_state_ack(s->tx, DNET_PROTO_MAX_DATAGRAM, s->cfg.protocol_key, s->cfg.session_id,
                                              s->wire_slot, id, acked);
    if (n > 0) dn_send(s, n);
}

// Op, slot, size and value are read from s->probe, so they must be in place before the call. In a
// probe byte13 is the mask of seats that have replied, in a reply it is the match flag, and for
// the done message it is ignored.
void send_probe_msg(DNetSession* s, uint16_t type, uint8_t byte13) {
    const DNetProbe& p = s->probe;
    int n;
    if (type == DNET_MSG_STATE_PROBE)
        n = dnet_proto_encode_state_probe_ex(s->tx, DNET_PROTO_MAX_DATAGRAM, s->cfg.protocol_key, s->cfg.session_id,
                                             s->wire_slot, p.op, p.slot, byte13, p.size, p.value);
    else if (type == DNET_MSG_STATE_PROBE_REPLY)
        n = dnet_proto_encode_state_probe_reply(s->tx, DNET_PROTO_MAX_DATAGRAM, s->cfg.protocol_key,
                                                s->cfg.session_id, s->wire_slot, p.op, p.slot, byte13, p.size, p.value);
    else
        n = dnet_proto_encode_state_probe_done(s->tx, DNET_PROTO_MAX_DATAGRAM, s->cfg.protocol_key,
                                               s->cfg.session_id, s->wire_slot, p.op, p.slot, p.size, p.value);
    if (n > 0) dn_send(s, n);
}

// ICE starts from what earlier transfers in this session learned, clamped to the starting range: a
// learned window of 8192 still starts at 32768.
void set_window(DNetSession* s) {
    DNetOutXfer& o = s->out;
    if (is_ice(s)) {
        o.window = clamp(s->learned_window, kIceWindowMin, kIceWindowMax);
        o.chunks = clamp(s->learned_chunks, kIceChunksMin, kIceChunksMax);
        o.timeout_ms = kIceTimeoutMs;
    } else {
        o.window = kUdpWindow;
        o.chunks = kUdpChunks;
        o.timeout_ms = kUdpTimeoutMs;
    }
}

// The slowest receiver decides how far the blob counts as delivered. Without receivers the result
// is the full size, so a transfer whose last receiver was dropped counts as complete.
uint32_t smallest_ack(const DNetOutXfer& o) {
    uint32_t low = o.size;
    for (int seat = 0; seat < 8; ++seat)
        if (seat_bit(o.receivers, seat) && o.acked[seat] < low) low = o.acked[seat];
    return low;
}

// Marks the transfer done but leaves it active with its data, because the owner still has to take
// it and finish it. Learned values only rise here; note_loss is what lowers them.
void finish_outgoing(DNetSession* s) {
    DNetOutXfer& o = s->out;
    o.done = 1;
    if (is_ice(s)) {
        if (o.window > s->learned_window) s->learned_window = o.window;
        if (o.chunks > s->learned_chunks) s->learned_chunks = o.chunks;
    }
}

void free_outgoing(DNetSession* s) {
    std::free(s->out.data);
    std::memset(&s->out, 0, sizeof s->out);
    if (s->taken == kOutgoing) s->taken = -1;
}

// A verified transfer is remembered as completed before its buffer goes away. If the final ack was
// lost, the sender repeats its begin or chunks, and on_begin and on_chunk can then still
// acknowledge the full size without the data.
void free_incoming(DNetSession* s, int seat) {
    DNetInXfer& x = s->in[seat];
    // Must run before the memset, which clears verified.
    if (x.verified) s->done_xfer[seat].completed = 1;
    std::free(x.data);
    std::memset(&x, 0, sizeof x);
    if (s->taken == seat) s->taken = -1;
}

// Backs off after a timeout: 20 ms more patience up to 180 ms, and half the window and burst down
// to their floors. A window of 32768 goes to 16384, then 8192, and stays there. The learned values
// are pulled down too, so the next transfer doesn't start at the rate that just failed.
void note_loss(DNetSession* s) {
    DNetOutXfer& o = s->out;
    o.timeout_ms = o.timeout_ms + 20 > kAdaptTimeoutMax ? kAdaptTimeoutMax : o.timeout_ms + 20;
    o.window = o.window < 16384 ? kAdaptWindowMin : o.window / 2;
    o.chunks = o.chunks < 8 ? kAdaptChunksMin : o.chunks / 2;
    if (s->learned_window > o.window) s->learned_window = o.window;
    if (s->learned_chunks > o.chunks) s->learned_chunks = o.chunks;
}

void progress_line(DNetSession* s, uint32_t low, uint64_t now) {
    DNetOutXfer& o = s->out;
    // Prints when the acknowledged count changed, or otherwise at most about twice a second, so a
    // stalled transfer stays visible without flooding the log.
    if (low == o.last_line_acked && since(now, o.last_line_ms) <= 499) return;
    const uint64_t elapsed = since(now, o.start_ms);
    // The product is 64 bits wide because low * 1000 would overflow 32 bits from about 4.3 MB on.
    // For example, 524288 bytes in 2000 ms give 262144 bytes/s, printed as 256 KiB/s.
    const uint32_t rate = elapsed ? static_cast<uint32_t>(static_cast<uint64_t>(low) * 1000u / elapsed / 1024u) : 0;
    char extra[64] = "";
    int receivers = 0, done = 0;
    for (int seat = 0; seat < 8; ++seat) {
        if (!seat_bit(o.receivers, seat)) continue;
        ++receivers;
        if (o.acked[seat] >= o.size) ++done;
    }
    if (receivers >= 2) std::snprintf(extra, sizeof extra, " rcv_done=%d/%d mask=0x%02x", done, receivers, o.receivers);
    std::fprintf(stderr, "dnet_state: xfer_id=%u op=%u %u/%u acked (%u KiB/s) cwnd=%u chunks=%u to=%ums%s%s\n", o.id,
                 o.op, low, o.size, rate, o.window, o.chunks, o.timeout_ms, is_ice(s) ? " (ice)" : "", extra);
    o.last_line_acked = low;
    o.last_line_ms = now;
}

// Also true when nothing is being transferred at all.
bool all_finished(const DNetSession* s) {
    if (s->out.active && !s->out.done) return false;
    for (const DNetInXfer& x : s->in)
        if (x.active && !x.verified) return false;
    return true;
}

// Acknowledges at most size - 1 bytes until the checksum verified, so a
// corrupted blob is never reported delivered.
uint32_t reportable(const DNetInXfer& x) {
    // Example: with size 5000 and all bytes present but unverified this gives 4999, so the sender
    // can't finish yet. Size is at least 1 because on_begin rejects 0, so size - 1 can't wrap.
    if (x.verified) return x.size;
    return x.contiguous < x.size ? x.contiguous : x.size - 1;
}

// Clears the state flags but keeps op, slot, size, value and the last_ fields. on_probe_reply
// needs the last_ fields after the probe has ended, to answer a late reply.
void clear_probe(DNetSession* s) {
    DNetProbe& p = s->probe;
    p.active = p.ours = p.receivers = p.replied = p.matched = 0;
    p.reply_pending = p.given_match = p.awaiting_done = 0;
    refresh_busy(s);
}

// Accepts a new incoming transfer, or answers a repeated begin for the one already known. The
// per-seat record in done_xfer outlives the transfer and is what tells new, repeated and outdated
// ids apart.
void on_begin(DNetSession* s, const DNetMsg& m) {
    const int seat = m.slot;
    if (s->rb_peer_slot >= 0 && s->rb_peer_slot != seat) return;
    if (seat == s->wire_slot || seat > 7 || m.size < 1 || m.size > DNET_XFER_MAX_BYTES) return;
    // Op 5 travels from a guest to the host; the other ops travel from the host to guests.
    if (m.state_op == 5 ? (!s->host || seat == 0) : s->host) return;
    if (m.transfer_id == 0) return;
    DNetDoneXfer& last = s->done_xfer[seat];
    if (last.id) {
        // Ids with bit 30 set carry a 24-bit counter below the sender's seat bits, so two such ids
        // are compared by those 24 bits. Otherwise the low 30 bits count.
        const bool guest_ids = (m.transfer_id & 0x40000000u) && (last.id & 0x40000000u);
        const uint32_t mask = guest_ids ? 0xFFFFFFu : 0x3FFFFFFFu;
        // Distance modulo the counter range, so wrapping is no problem: from 0xFFFFFF to 0 the
        // guest distance is 1.
        const uint32_t d = (m.transfer_id - last.id) & mask;
        if (d == 0) {
            const bool same = m.transfer_id == last.id && m.state_op == last.op && m.state_slot == last.slot &&
                              m.size == last.size && m.value == last.value;
            // The begin is repeated until the sender hears of progress, so a duplicate gets the
            // current count again rather than restarting the transfer and losing its chunks.
            if (same && last.completed) {
                send_ack(s, m.transfer_id, m.size);
            } else if (same && s->in[seat].active && s->in[seat].id == m.transfer_id && s->in[seat].data) {
                send_ack(s, m.transfer_id, reportable(s->in[seat]));
            }
            return;
        }
        // A distance in the upper half means the id is older than the last one. With last id 10, a
        // delayed begin with id 9 gives 0x3FFFFFFF and is dropped.
        if (d >= (mask + 1) / 2) return;
    }
    // Incoming state supersedes a probe received from a peer, or our own if this seat was the only
    // one asked. The same goes for an outgoing transfer meant for this seat alone.
    if (s->probe.active && (!s->probe.ours || s->probe.receivers == (1u << seat))) clear_probe(s);
    if (s->out.active && s->out.receivers == (1u << seat)) free_outgoing(s);
    free_incoming(s, seat);
    DNetInXfer& x = s->in[seat];
    // Nothing has been recorded in done_xfer yet, so if the allocation fails, a repeated begin
    // still counts as new and tries again.
    x.data = static_cast<uint8_t*>(std::calloc(1, m.size));
    if (!x.data) {
        refresh_busy(s);
        return;
    }
    x.active = 1;
    s->xfer_busy = 1;
    x.op = m.state_op;
    x.slot = m.state_slot;
    x.id = m.transfer_id;
    x.size = m.size;
    x.value = m.value;
    last = {m.transfer_id, m.size, m.value, m.state_op, m.state_slot, 0, 0};
    send_ack(s, x.id, 0);
    x.last_ack_ms = dn_now(s);
}

void on_chunk(DNetSession* s, const DNetMsg& m) {
    const int seat = m.slot;
    if ((s->rb_peer_slot >= 0 && s->rb_peer_slot != seat) || seat == s->wire_slot || seat > 7) return;
    DNetInXfer& x = s->in[seat];
    const uint64_t now = dn_now(s);
    // No matching transfer is open, usually because it was finished and freed. The full ack is
    // repeated in case the sender missed it, at most once per 20 ms since a whole burst of chunks
    // may arrive.
    if (!(x.active && x.data && x.id == m.transfer_id)) {
        DNetDoneXfer& last = s->done_xfer[seat];
        if (last.id == m.transfer_id && last.completed && since(now, last.last_ack_ms) >= kDoneAckGapMs) {
            send_ack(s, last.id, last.size);
            last.last_ack_ms = now;
        }
        return;
    }
    const uint32_t o = m.chunk_offset, n = m.chunk_length;
    if (o > x.size) return;
    if (n && o + n <= x.size) {
        std::memcpy(x.data + o, m.chunk, n);
        if (o / kChunk < DNET_XFER_MAX_CHUNKS) x.bitmap[o / kChunk / 8] |= static_cast<uint8_t>(1u << (o / kChunk % 8));
        const uint32_t chunks = (x.size + kChunk - 1) / kChunk;
        // Resumes at the first chunk not yet counted and walks over those that arrived early. If
        // chunks 0 and 2 are present, contiguous stands at one chunk; when chunk 1 arrives it
        // jumps to three. The end is capped at size because the last chunk may be short.
        for (uint32_t c = x.contiguous / kChunk; c < chunks && c < DNET_XFER_MAX_CHUNKS; ++c) {
            if (!((x.bitmap[c / 8] >> (c % 8)) & 1u)) break;
            const uint64_t end = static_cast<uint64_t>(c + 1) * kChunk;
            x.contiguous = end < x.size ? static_cast<uint32_t>(end) : x.size;
        }
    }
    const bool whole = x.contiguous >= x.size;
    // ICE acks each accepted chunk, as its sender adapts window and timeout to them. Otherwise
    // acks are spaced by more than 3 ms, except once the blob is whole.
    if (is_ice(s) || since(now, x.last_ack_ms) > kAckGapMs || whole) {
        send_ack(s, x.id, reportable(x));
        x.last_ack_ms = now;
    }
    // Completion leads to a second ack: the one above reported size - 1, and this one reports the
    // full size on success or 0 on failure. On failure the bitmap is wiped so that the chunks are
    // collected afresh.
    if (whole && !x.verified) {
        if (dnet_checksum(x.data, x.size) == x.value) {
            x.verified = 1;
        } else {
            x.contiguous = 0;
            std::memset(x.bitmap, 0, sizeof x.bitmap);
        }
        send_ack(s, x.id, reportable(x));
        x.last_ack_ms = now;
    }
}

void on_ack(DNetSession* s, const DNetMsg& m) {
    // Records one receiver's progress. Acks lower than the known count are ignored as outdated,
    // apart from 0, which restarts that receiver.
    const int seat = m.slot;
    DNetOutXfer& o = s->out;
    if (s->rb_peer_slot >= 0 && s->rb_peer_slot != seat) return;
    if (!o.active || o.id != m.transfer_id || !seat_bit(o.receivers, seat)) return;
    const uint32_t a = m.acked_bytes < o.size ? m.acked_bytes : o.size;
    const uint64_t now = dn_now(s);
    if (a == 0 && o.acked[seat] > 0) {
        // The receiver's checksum failed: it needs the whole blob again.
        o.acked[seat] = 0;
        o.progress_ms[seat] = now;
        // send_pos stays where it is. dn_drive_sender runs again because done is 0, and rewinds to
        // 0 once this receiver's timeout has passed.
        o.done = 0;
        return;
    }
    if (a > o.acked[seat]) {
        const uint32_t before = smallest_ack(o);
        o.acked[seat] = a;
        o.progress_ms[seat] = now;
        // Growth needs the slowest receiver to advance; a fast one alone must not speed up the
        // burst. Each step adds 8192 bytes and 2 chunks and takes 5 ms off the timeout, so 80 ms
        // falls to the 40 ms floor after eight steps.
        if (smallest_ack(o) > before && is_ice(s)) {
            if (o.window < kIceWindowMax) o.window = o.window + 8192 > kIceWindowMax ? kIceWindowMax : o.window + 8192;
            if (o.chunks < kIceChunksMax) o.chunks = o.chunks + 2 > kIceChunksMax ? kIceChunksMax : o.chunks + 2;
            if (o.timeout_ms > kAdaptTimeoutMin) o.timeout_ms = o.timeout_ms - 5 < kAdaptTimeoutMin ? kAdaptTimeoutMin : o.timeout_ms - 5;
        }
    }
    if (!o.done && smallest_ack(o) >= o.size) finish_outgoing(s);
}

bool same_probe(const DNetProbe& p, const DNetMsg& m) {
    return p.op == m.state_op && p.slot == m.state_slot && p.size == m.size && p.value == m.value;
}


// Stores the host's probe for the application, which sees it through
// dnet_session_state_probe_pending and answers with dnet_session_state_probe_reply. The host
// ignores probes, and so does a peer with a transfer in progress.
void on_probe(DNetSession* s, const DNetMsg& m) {
    const int seat = m.slot;
    if ((s->rb_peer_slot >= 0 && s->rb_peer_slot != seat) || seat == s->wire_slot || s->host) return;
    // The host sets our bit once it has our reply, so there is nothing left to send.
    if (s->cfg.local_slot < 8 && ((m.probe_skip_mask >> s->cfg.local_slot) & 1u)) return;
    if (s->out.active || any_incoming_active(s)) return;
    DNetProbe& p = s->probe;
    const bool stored = p.active && !p.ours;
    // An identical probe that was already answered falls through to the resend below, since its
    // repetition suggests the reply was lost. Anything else is stored as a new question.
    if (!stored || p.reply_pending || !same_probe(p, m)) {
        clear_probe(s);
        p.active = 1;
        p.reply_pending = 1;
        p.op = m.state_op;
        p.slot = m.state_slot;
        p.size = m.size;
        p.value = m.value;
        // A probe of size 0 doesn't hold up input.
        s->xfer_busy = m.size != 0 ? 1 : 0;
        return;
    }
    send_probe_msg(s, DNET_MSG_STATE_PROBE_REPLY, p.given_match);
}

bool watch_probe_is(const DNetSession* s, const DNetMsg& m) {
    return s->watch_probe_valid && s->watch_probe_op == m.state_op && s->watch_probe_slot == m.state_slot &&
           s->watch_probe_size == m.size && s->watch_probe_value == m.value;
}

// Sends to a single slot, because watchers match at different times and one that has matched is
// left alone.
void send_watch_probe(DNetSession* s, uint16_t type, int slot) {
    const int n =
        type == DNET_MSG_STATE_PROBE
            ? dnet_proto_encode_state_probe_ex(
                  s->tx, DNET_PROTO_MAX_DATAGRAM, s->cfg.protocol_key, s->cfg.session_id, s->wire_slot,
                  s->watch_probe_op, s->watch_probe_slot, 0, s->watch_probe_size, s->watch_probe_value)
            : dnet_proto_encode_state_probe_done(
                  s->tx, DNET_PROTO_MAX_DATAGRAM, s->cfg.protocol_key, s->cfg.session_id, s->wire_slot,
                  s->watch_probe_op, s->watch_probe_slot, s->watch_probe_size, s->watch_probe_value);
    if (n > 0) dn_send_slot(s, slot, n);
}

void on_probe_reply(DNetSession* s, const DNetMsg& m) {
    DNetProbe& p = s->probe;
    const int seat = m.slot;
    // A spectator's answer to the probe offered to the watchers: a match
    // ends its probe and it is offered no more.
    if (s->host && seat >= s->cfg.seats && seat < 8 && watch_probe_is(s, m)) {
        if (m.probe_match == 1) {
            s->watch_probe_matched = static_cast<uint8_t>(s->watch_probe_matched | (1u << seat));
            // Sent for each matching reply, also a repeated one: a watcher waiting for the done
            // message keeps replying until it arrives.
            send_watch_probe(s, DNET_MSG_STATE_PROBE_DONE, seat);
        }
        return;
    }
    if (p.active && p.ours) {
        if (!same_probe(p, m) || !seat_bit(p.receivers, seat)) return;
        p.replied = static_cast<uint8_t>(p.replied | (1u << seat));
        if (m.probe_match == 1) {
            p.matched = static_cast<uint8_t>(p.matched | (1u << seat));
        } else {
            // The latest reply wins, so a mismatch takes back an earlier match.
            p.matched = static_cast<uint8_t>(p.matched & ~(1u << seat));
        }
        return;
    }
    // The probe has already ended here, but a guest still repeats its match, so the done message
    // probably didn't reach it. The remembered fields are copied into the idle probe because
    // send_probe_msg reads them from there.
    if (!p.active && p.last_valid && m.probe_match == 1 && p.last_op == m.state_op && p.last_slot == m.state_slot &&
        p.last_size == m.size && p.last_value == m.value) {
        const DNetProbe keep = p;
        p.op = keep.last_op;
        p.slot = keep.last_slot;
        p.size = keep.last_size;
        p.value = keep.last_value;
        send_probe_msg(s, DNET_MSG_STATE_PROBE_DONE, 0);
    }
}

void on_probe_done(DNetSession* s, const DNetMsg& m) {
    DNetProbe& p = s->probe;
    if (m.slot == s->wire_slot || !p.active || p.ours || !p.awaiting_done || !same_probe(p, m)) return;
    clear_probe(s);
}

}  // namespace

bool dn_any_transfer_active(const DNetSession* s) { return s->out.active || any_incoming_active(s); }

// Finished blobs still block input until they are freed, unlike in dnet_session_state_busy.
bool dn_transfer_blocks_input(const DNetSession* s) {
    return s->xfer_busy && (s->out.active || any_incoming_active(s) || s->probe.active);
}

void dn_on_transfer(DNetSession* s, const DNetMsg& m) {
    switch (m.type) {
        case DNET_MSG_STATE_BEGIN: on_begin(s, m); break;
        case DNET_MSG_STATE_CHUNK: on_chunk(s, m); break;
        case DNET_MSG_STATE_ACK: on_ack(s, m); break;
        case DNET_MSG_STATE_PROBE: on_probe(s, m); break;
        case DNET_MSG_STATE_PROBE_REPLY: on_probe_reply(s, m); break;
        case DNET_MSG_STATE_PROBE_DONE: on_probe_done(s, m); break;
        default: break;
    }
}

void dn_drive_probe(DNetSession* s) {
    DNetProbe& p = s->probe;
    const uint64_t now = dn_now(s);
    // There is no test of active: clear_probe resets ours and awaiting_done, so an ended probe
    // sends nothing.
    if (p.ours) {
        if ((p.replied & p.receivers) != p.receivers && (p.last_send_ms == 0 || since(now, p.last_send_ms) >= kProbeEveryMs)) {
            send_probe_msg(s, DNET_MSG_STATE_PROBE, p.replied);
            // 0 means not sent yet, so a clock reading of 0 is stored as 1.
            p.last_send_ms = now ? now : 1;
        }
    } else if (p.awaiting_done && since(now, p.last_send_ms) >= kProbeReplyEveryMs) {
        send_probe_msg(s, DNET_MSG_STATE_PROBE_REPLY, 1);
        p.last_send_ms = now ? now : 1;
    }
}

// One step of the outgoing transfer: repeat the begin if needed, detect timeouts, then send a
// burst. The result tells whether the incoming transfers are complete as well, not just the
// outgoing one.
bool dn_drive_sender(DNetSession* s) {
    DNetOutXfer& o = s->out;
    if (o.active && !o.done && o.data) {
        if (!o.window || !o.chunks) set_window(s);
        if (!o.timeout_ms) o.timeout_ms = default_timeout(s);
        const uint64_t now = dn_now(s);
        bool unheard = false;
        // Receivers drop chunks until they have seen the begin, so it is repeated while some
        // receiver has acknowledged nothing.
        for (int seat = 0; seat < 8; ++seat) unheard = unheard || (seat_bit(o.receivers, seat) && o.acked[seat] == 0);
        if (unheard && since(now, o.last_begin_ms) >= default_timeout(s)) send_begin(s);
        const uint32_t low = smallest_ack(o);
        if (low < o.size) {
            bool loss = false;
            for (int seat = 0; seat < 8; ++seat) {
                if (!seat_bit(o.receivers, seat) || o.acked[seat] >= o.size) continue;
                const uint64_t from = o.progress_ms[seat] ? o.progress_ms[seat] : o.start_ms;
                if (since(now, from) < o.timeout_ms) continue;
                // Rewinds to the receiver's first missing byte. With send_pos 90000 and two
                // timed-out seats at 30000 and 60000, the first moves it to 30000 and the second
                // then leaves it there, so one resend serves both.
                if (o.acked[seat] < o.send_pos) {
                    o.send_pos = o.acked[seat];
                    loss = true;
                } else if (o.acked[seat] == low) {
                    loss = true;
                }
                // Restarts the timer, so the resent data gets a full timeout before it is judged
                // lost too.
                o.progress_ms[seat] = now;
            }
            if (loss && is_ice(s)) note_loss(s);
            if (o.send_pos < low) o.send_pos = low;
            // 64 bits keep low + window from wrapping. With low 100000 and a window of 32768, no
            // chunk starts at or beyond 132768, though the last one may extend past it. The chunk
            // limit bounds what a single call sends.
            const uint64_t limit = static_cast<uint64_t>(low) + o.window;
            const uint32_t end = limit < o.size ? static_cast<uint32_t>(limit) : o.size;
            for (uint32_t sent = 0; o.send_pos < end && sent < o.chunks; ++sent) {
                const uint32_t len = o.size - o.send_pos < kChunk ? o.size - o.send_pos : kChunk;
                const int n = dnet_proto_encode_state_chunk(s->tx, DNET_PROTO_MAX_DATAGRAM, s->cfg.protocol_key,
                                                            s->cfg.session_id, s->wire_slot, o.id, o.send_pos,
                                                            o.data + o.send_pos, static_cast<int>(len));
                if (n > 0) dn_send(s, n);
                // Advances even if encoding failed; the gap is then filled by the timeout rewind.
                o.send_pos += len;
            }
            progress_line(s, low, now);
        }
        if (smallest_ack(o) >= o.size) finish_outgoing(s);
    }
    return all_finished(s);
}

void dn_free_transfers(DNetSession* s) {
    free_outgoing(s);
    for (int seat = 0; seat < 8; ++seat) free_incoming(s, seat);
}

extern "C" {

// Starts sending a private copy of the data, so the caller may reuse its buffer. Returns -1 if
// another transfer is active, if the session isn't running or is an observer, if the role doesn't
// fit the op, or if there is no receiver or memory.
int dnet_session_state_begin(DNetSession* s, uint8_t op, uint8_t state_slot, const uint8_t* data, uint32_t size) {
    if (!s || !data || size < 1 || size > DNET_XFER_MAX_BYTES || s->state != DNET_SESSION_RUNNING) return -1;
    if (s->out.active || any_incoming_active(s) || s->observer) return -1;
    if (op == 5 ? s->host : (!s->host || (op > 4 && op != 6))) return -1;
    const uint8_t receivers = default_receivers(s, op);
    if (!receivers) return -1;
    clear_probe(s);
    free_outgoing(s);
    DNetOutXfer& o = s->out;
    o.data = static_cast<uint8_t*>(std::malloc(size));
    if (!o.data) {
        refresh_busy(s);
        return -1;
    }
    std::memcpy(o.data, data, size);
    o.active = 1;
    s->xfer_busy = 1;
    o.op = op;
    o.slot = state_slot;
    o.receivers = receivers;
    // Skips 0 on wrap-around, since receivers reject id 0.
    s->xfer_counter = s->xfer_counter == UINT32_MAX ? 1 : s->xfer_counter + 1;
    uint32_t id = s->xfer_counter;
    // Guest ids hold a 24-bit counter, the seat less one in bits 24 to 29, and bit 30 as a mark.
    // Slot 2 with counter 5 gives 0x41000005.
    if (op == 5) id = (id & 0xFFFFFFu) | (((s->cfg.local_slot - 1u) & 0x3Fu) << 24) | 0x40000000u;
    o.id = id;
    o.size = size;
    o.value = dnet_checksum(o.data, size);
    o.start_ms = dn_now(s);
    set_window(s);
    send_begin(s);
    // Sends the first burst at once, without waiting for an ack of the begin.
    dn_drive_sender(s);
    return 0;
}

// Reports work still waiting on a peer or on an answer. A finished transfer that nobody has taken
// yet doesn't count, nor does an own probe with its replies complete.
int dnet_session_state_busy(DNetSession* s) {
    if (!s) return 0;
    const DNetProbe& p = s->probe;
    if (p.active && ((p.ours && (p.replied & p.receivers) != p.receivers) || p.reply_pending || p.awaiting_done))
        return 1;
    if (s->out.active && !s->out.done) return 1;
    for (const DNetInXfer& x : s->in)
        if (x.active && !x.verified) return 1;
    return 0;
}

// Hands out a finished transfer, the outgoing one first, then the lowest verified seat. The data
// pointer still belongs to the session and is valid until that transfer is freed. Nothing is
// removed here: calling again without a finish returns the same transfer while it stays first in
// that order.
int dnet_session_state_take_ready_from(DNetSession* s, int* seat, uint8_t* op, uint8_t* state_slot,
                                       const uint8_t** data, uint32_t* size) {
    if (!s) return 0;
    int from = -1;
    if (s->out.active && s->out.done) {
        from = kOutgoing;
    } else {
        for (int i = 0; i < 8 && from < 0; ++i)
            if (s->in[i].active && s->in[i].verified) from = i;
    }
    if (from < 0) return 0;
    const bool outgoing = from == kOutgoing;
    if (seat) *seat = outgoing ? s->cfg.local_slot : from;
    if (op) *op = outgoing ? s->out.op : s->in[from].op;
    if (state_slot) *state_slot = outgoing ? s->out.slot : s->in[from].slot;
    if (data) *data = outgoing ? s->out.data : s->in[from].data;
    if (size) *size = outgoing ? s->out.size : s->in[from].size;
    s->taken = from;
    return 1;
}

int dnet_session_state_take_ready(DNetSession* s, uint8_t* op, uint8_t* state_slot, const uint8_t** data,
                                  uint32_t* size) {
    return dnet_session_state_take_ready_from(s, nullptr, op, state_slot, data, size);
}

// Frees by seat: -1 drops all transfers, even unfinished ones, and the local slot means the
// outgoing transfer, matching the seat that dnet_session_state_take_ready_from reports.
void dnet_session_state_finish_from(DNetSession* s, int seat, int resync) {
    if (!s) return;
    if (seat == -1) {
        dn_free_transfers(s);
    } else if (seat == s->cfg.local_slot) {
        free_outgoing(s);
    } else if (seat >= 0 && seat < 8) {
        free_incoming(s, seat);
    }
    s->taken = -1;
    if (resync) dnet_session_hard_resync(s);
    refresh_busy(s);
}

void dnet_session_state_finish(DNetSession* s, int resync) {
    if (!s) return;
    int target = s->taken;
    // Nothing was taken, so the same order as in dnet_session_state_take_ready_from picks a
    // finished transfer. If there is none, the call acts as a cancel and frees everything.
    if (target < 0) {
        if (s->out.active && s->out.done) target = kOutgoing;
        for (int i = 0; i < 8 && target < 0; ++i)
            if (s->in[i].active && s->in[i].verified) target = i;
    }
    if (target == kOutgoing) {
        free_outgoing(s);
    } else if (target >= 0) {
        free_incoming(s, target);
    } else {
        dn_free_transfers(s);
    }
    s->taken = -1;
    if (resync) dnet_session_hard_resync(s);
    refresh_busy(s);
}

// Stops waiting for a seat in the outgoing transfer and in our own probe. If that seat was the
// last one lacking data, the transfer is finished on the spot. An incoming transfer from the seat
// is left untouched.
int dnet_session_state_drop_peer(DNetSession* s, int seat) {
    if (!s || seat < 0 || seat > 7) return 0;
    int removed = 0;
    DNetOutXfer& o = s->out;
    if (o.active && seat_bit(o.receivers, seat)) {
        o.receivers = static_cast<uint8_t>(o.receivers & ~(1u << seat));
        removed = 1;
        if (!o.done && smallest_ack(o) >= o.size) finish_outgoing(s);
    }
    DNetProbe& p = s->probe;
    if (p.active && p.ours && seat_bit(p.receivers, seat)) {
        p.receivers = static_cast<uint8_t>(p.receivers & ~(1u << seat));
        p.replied &= p.receivers;
        p.matched &= p.receivers;
        removed = 1;
    }
    return removed;
}

int dnet_session_state_progress(DNetSession* s, int seat, uint32_t* acked, uint32_t* size) {
    if (!s || !s->out.active || !seat_bit(s->out.receivers, seat)) return 0;
    if (acked) *acked = s->out.acked[seat];
    if (size) *size = s->out.size;
    return 1;
}

uint32_t dnet_session_state_pending_receivers(DNetSession* s) {
    if (!s || !s->out.active) return 0;
    uint32_t mask = 0;
    for (int seat = 0; seat < 8; ++seat)
        if (seat_bit(s->out.receivers, seat) && s->out.acked[seat] < s->out.size) mask |= 1u << seat;
    return mask;
}

// Includes verified blobs that have not been freed yet.
uint32_t dnet_session_state_inbound_mask(DNetSession* s) {
    uint32_t mask = 0;
    for (int seat = 0; s && seat < 8; ++seat)
        if (s->in[seat].active) mask |= 1u << seat;
    return mask;
}

// Asks the receivers whether they hold state of this size and checksum. An own probe that still
// lacks replies blocks a new one, while a fully answered one is replaced.
int dnet_session_state_probe(DNetSession* s, uint8_t op, uint8_t state_slot, uint32_t size, uint32_t value) {
    if (!s || !s->host || s->state != DNET_SESSION_RUNNING || s->out.active || any_incoming_active(s)) return -1;
    DNetProbe& p = s->probe;
    if (p.active && p.ours && (p.replied & p.receivers) != p.receivers) return -1;
    if ((op > 4 && op != 6) || size > DNET_XFER_MAX_BYTES) return -1;
    const uint8_t receivers = default_receivers(s, op);
    if (!receivers) return -1;
    p.active = 1;
    p.ours = 1;
    p.reply_pending = p.awaiting_done = p.given_match = 0;
    p.op = op;
    p.slot = state_slot;
    p.size = size;
    p.value = value;
    p.receivers = receivers;
    p.replied = p.matched = 0;
    // From here on late replies to the previous probe no longer get a done message.
    p.last_valid = 0;
    p.last_send_ms = 0;
    if (size) s->xfer_busy = 1;
    dn_drive_probe(s);
    return 0;
}

int dnet_session_state_probe_pending(DNetSession* s, uint8_t* op, uint8_t* state_slot, uint32_t* size,
                                     uint32_t* value) {
    if (!s || !s->probe.active || s->probe.ours || !s->probe.reply_pending) return 0;
    if (op) *op = s->probe.op;
    if (state_slot) *state_slot = s->probe.slot;
    if (size) *size = s->probe.size;
    if (value) *value = s->probe.value;
    return 1;
}

// Answers the stored probe. Afterwards the probe may stay active so that on_probe can repeat the
// answer if the host asks again.
int dnet_session_state_probe_reply(DNetSession* s, int match) {
    if (!s || !s->probe.active || s->probe.ours || !s->probe.reply_pending) return -1;
    DNetProbe& p = s->probe;
    p.given_match = match ? 1 : 0;
    send_probe_msg(s, DNET_MSG_STATE_PROBE_REPLY, p.given_match);
    p.reply_pending = 0;
    p.last_send_ms = dn_now(s);
    // These two ops don't wait for a done message after a match.
    const bool short_op = p.op == 1 || p.op == 4;
    // With size 0 the answer ends the wait, whatever it was, so only real transfers keep the
    // session busy.
    if (p.size == 0) {
        if (short_op) clear_probe(s);
        s->xfer_busy = (s->out.active || any_incoming_active(s)) ? 1 : 0;
    } else if (p.given_match) {
        if (short_op) {
            clear_probe(s);
        } else {
            p.awaiting_done = 1;
        }
    }
    return 0;
}

// Returns 1 once the replies are complete, but doesn't end the probe; that is left to
// dnet_session_state_probe_finish.
int dnet_session_state_probe_take_reply(DNetSession* s, int* all_matched) {
    if (!s || !s->probe.active || !s->probe.ours) return 0;
    const DNetProbe& p = s->probe;
    if ((p.replied & p.receivers) != p.receivers) return 0;
    if (all_matched) *all_matched = (p.matched & p.receivers) == p.receivers;
    return 1;
}

int dnet_session_state_probe_take_reply_from(DNetSession* s, int seat, int* matched) {
    if (!s || !s->probe.active || !s->probe.ours || !seat_bit(s->probe.replied, seat)) return 0;
    if (matched) *matched = seat_bit(s->probe.matched, seat);
    return 1;
}

int dnet_session_state_probe_replies(DNetSession* s, uint32_t* receivers, uint32_t* replied, uint32_t* matched) {
    if (!s || !s->probe.active || !s->probe.ours) return 0;
    if (receivers) *receivers = s->probe.receivers;
    if (replied) *replied = s->probe.replied & s->probe.receivers;
    if (matched) *matched = s->probe.matched & s->probe.receivers;
    return 1;
}

// Meant to be called repeatedly with the current state. It keeps its own fields apart from
// s->probe, so it doesn't disturb a running probe or transfer. Returns the number of watchers
// addressed, 0 if none is due, or -1 if refused.
int dnet_session_state_probe_watchers(DNetSession* s, uint8_t op, uint8_t state_slot, uint32_t size,
                                      uint32_t value) {
    if (!s || !s->host || s->state != DNET_SESSION_RUNNING || size == 0) return -1;
    // Changed state starts over: earlier matches no longer apply, and clearing the time lets the
    // new probe go out at once.
    if (!s->watch_probe_valid || s->watch_probe_op != op || s->watch_probe_slot != state_slot ||
        s->watch_probe_size != size || s->watch_probe_value != value) {
        s->watch_probe_valid = 1;
        s->watch_probe_op = op;
        s->watch_probe_slot = state_slot;
        s->watch_probe_size = size;
        s->watch_probe_value = value;
        s->watch_probe_matched = 0;
        s->watch_probe_sent_ms = 0;
    }
    const uint32_t waiting = dnet_session_watchers(s) & ~static_cast<uint32_t>(s->watch_probe_matched);
    const uint64_t now = dn_now(s);
    if (!waiting || (s->watch_probe_sent_ms && since(now, s->watch_probe_sent_ms) < kWatchProbeEveryMs))
        return 0;
    s->watch_probe_sent_ms = now ? now : 1;
    int sent = 0;
    for (int slot = s->cfg.seats; slot < 8; ++slot) {
        if (!seat_bit(waiting, slot)) continue;
        send_watch_probe(s, DNET_MSG_STATE_PROBE, slot);
        ++sent;
    }
    return sent;
}

// Ends our own probe. The done message goes out only if all receivers matched and the size isn't
// 0; guests that matched are waiting for it. The probe is remembered so that on_probe_reply can
// repeat the message if it gets lost.
void dnet_session_state_probe_finish(DNetSession* s) {
    if (!s || !s->probe.active || !s->probe.ours) return;
    DNetProbe& p = s->probe;
    const bool all = (p.replied & p.receivers) == p.receivers && (p.matched & p.receivers) == p.receivers;
    if (all && p.size) {
        send_probe_msg(s, DNET_MSG_STATE_PROBE_DONE, 0);
        p.last_valid = 1;
        p.last_op = p.op;
        p.last_slot = p.slot;
        p.last_size = p.size;
        p.last_value = p.value;
    }
    clear_probe(s);
}

}  // extern "C"
