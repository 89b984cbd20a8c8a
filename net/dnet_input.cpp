// Input exchange and tick admission of the peer session: redundant input
// bundles with acknowledgements, per-tick input checksums exchanged between
// the peers, lock-step admission, input-delay changes and the hard resync.
#include <cstdlib>
#include <cstring>

#include "net/dnet_session.h"
#include "net/dnet_session_internal.h"

namespace {

// Keeps the peers in lock-step. A local sample is stored `delay` ticks ahead and sent repeatedly
// in bundles, while received entries fill one ring per seat. dnet_session_try_admit publishes a
// tick once the entries of the expected seats are there and the checksums over them agree, after
// which the caller moves on with dnet_session_advance. The tables for confirmations and arrivals
// have 128 slots indexed by tick % 128, and their slots carry the tick so that an old one is
// recognised. Observers play from entries the host feeds them, and a hard resync starts a new
// epoch at tick 0.
constexpr uint64_t kBundleRepeatMs = 7;
constexpr uint64_t kConfirmMinGapMs = 4;
constexpr uint64_t kConfirmResendMs = 3;
// Between admissions (a peer holding its tick) confirmations go again less often.
constexpr uint64_t kConfirmIdleResendMs = 40;
constexpr uint32_t kResendWindow = 64;
// Stands for "no tick yet". Adding 1 wraps to 0, so the tick after it is the first tick of the
// match.
constexpr uint32_t kUnset = UINT32_MAX;
// An observer keeps entries this far past its tick (the ring holds 128), says
// what it lacks this often, and is fed that often at most, from that tick on.
constexpr uint32_t kObserverAhead = 120;
constexpr uint64_t kObserverAskMs = 30;
constexpr uint64_t kWatcherFeedMs = 20;
// A watcher that has not asked for this long is no longer fed or reported.
constexpr uint64_t kWatcherNeedFreshMs = 1000;
constexpr uint32_t kWatcherFeedTicks = DNET_PROTO_MAX_ENTRIES;
// The host keeps every seat's entries of the match's first ticks (2 min 16 s
// at 60 Hz): a spectator that starts later than its rings reach back still
// plays the match from tick 0.
constexpr uint32_t kWatchLogTicks = 8192;

// Gives 0 when `then` is later, where a plain unsigned subtraction would wrap to a huge age.
uint64_t since(uint64_t now, uint64_t then) { return now > then ? now - then : 0; }

bool local_has(const DNetSession* s, uint32_t tick) { return dnet_ring_get(&s->local_ring, tick, nullptr); }

// Valid with length 0, so it counts as present, unlike a tick the ring does not hold.
DNetInputEntry empty_entry(uint32_t tick) {
    DNetInputEntry e{};
    e.tick = tick;
    e.valid = 1;
    return e;
}

void sample_into(DNetSession* s, uint32_t sample_tick, DNetInputEntry* e) {
    // Callers set the tick after sampling, because one sample may be stored under a later tick or
    // under several.
    std::memset(e, 0, sizeof *e);
    s->cb.sample_local(sample_tick, e, s->cb.user);
    // Keeps a callback's length within the payload array that later copies read.
    if (e->length > DNET_PROTO_MAX_PAYLOAD) e->length = DNET_PROTO_MAX_PAYLOAD;
    e->valid = 1;
}

// The entry seat `seat` contributes to tick t: false when an expected
// entry is missing.
bool seat_entry(const DNetSession* s, int seat, uint32_t t, DNetInputEntry* out) {
    if (seat == s->cfg.local_slot) return dnet_ring_get(&s->local_ring, t, out);
    if (dn_expected_seat(s, seat)) return dnet_ring_get(&s->rings[seat], t, out);
    *out = empty_entry(t);
    // A seat nobody is expected in supplies an empty entry, so it does not hold up the tick.
    return true;
}

uint32_t input_checksum(const DNetSession* s, uint32_t t, const DNetInputEntry* entries) {
    // Sized for 8 seats with full payloads. The tick goes in low byte first, independent of the
    // machine. Two seats with 3-byte payloads give 4 + 2 * (2 + 3) = 14 bytes.
    uint8_t buf[4 + 8 * (2 + DNET_PROTO_MAX_PAYLOAD)];
    size_t n = 0;
    for (int i = 0; i < 4; ++i) buf[n++] = static_cast<uint8_t>(t >> (8 * i));
    for (int seat = 0; seat < s->cfg.seats; ++seat) {
        const DNetInputEntry& e = entries[seat];
        const uint8_t len = static_cast<uint8_t>(e.length > DNET_PROTO_MAX_PAYLOAD ? DNET_PROTO_MAX_PAYLOAD : e.length);
        buf[n++] = len;
        buf[n++] = 0;
        std::memcpy(buf + n, e.payload, len);
        n += len;
    }
    return dnet_checksum(buf, n);
}

void record_desync(DNetSession* s, uint32_t t, uint32_t local, uint32_t peer) {
    // Stays set, and blocks admission, until dnet_session_hard_resync clears it.
    s->desync = 1;
    s->desync_tick = t;
    s->desync_local = local;
    s->desync_peer = peer;
}

void send_confirm(DNetSession* s, uint32_t t, uint32_t checksum, uint64_t now) {
    const int n = dnet_proto_encode_input_confirm(s->tx, DNET_PROTO_MAX_DATAGRAM, s->cfg.protocol_key,
                                                  s->cfg.session_id, s->wire_slot, s->epoch, t, checksum);
    if (n > 0) dn_send(s, n);
    // 0 means "not sent", so a clock reading of 0 is stored as 1. The other send and wait stamps
    // in these functions do the same.
    s->confirm_sent_ms[t % 128u] = now ? now : 1;
}

// Computes and announces the checksum of tick t; 0 when an input is missing
// or a peer's confirmation differs (the desync is then recorded).
int prepare_wire_confirm(DNetSession* s, uint32_t t) {
    DNetInputEntry entries[8];
    for (int seat = 0; seat < s->cfg.seats; ++seat)
        if (!seat_entry(s, seat, t, &entries[seat])) return 0;
    const uint32_t sum = input_checksum(s, t, entries);
    // Stored before the peers are compared, so a confirmation that arrives later can be checked in
    // dn_on_input_confirm.
    s->local_confirm[t % 128u] = {t, sum, 1};
    for (int seat = 0; seat < s->cfg.seats; ++seat) {
        if (!dn_expected_seat(s, seat)) continue;
        const DNetConfirm& p = s->peer_confirm[t % 128u][seat];
        // Ticks 5 and 133 share slot 5, hence the test of the tick. A peer that has not confirmed
        // yet is no mismatch.
        if (p.valid && p.tick == t && p.checksum != sum) {
            record_desync(s, t, sum, p.checksum);
            return 0;
        }
    }
    const uint64_t now = dn_now(s);
    const uint64_t last = s->confirm_sent_ms[t % 128u];
    if (last == 0 || since(now, last) >= kConfirmMinGapMs) send_confirm(s, t, sum, now);
    return 1;
}

uint32_t confirm_window_first(const DNetSession* s, uint32_t a) {
    // Delay 3 and redundancy 4 give 15, raised to 16, so at tick 100 the window starts at 84. Near
    // the start of the match it begins at 0.
    uint32_t g = static_cast<uint32_t>(s->delay) + s->cfg.redundancy + 8u;
    if (g < 16) g = 16;
    if (g > 64) g = 64;
    return a > g ? a - g : 0;
}

void confirmation_sweep(DNetSession* s, uint32_t a) {
    const uint32_t first = confirm_window_first(s, a);
    const uint64_t now = dn_now(s);
    // Runs past the current tick because entries exist up to `delay` ticks ahead; confirming them
    // early saves a wait when their tick comes.
    for (uint32_t i = first; i <= a + s->delay; ++i) {
        const DNetConfirm& c = s->local_confirm[i % 128u];
        if (c.valid && c.tick == i) {
            const uint64_t last = s->confirm_sent_ms[i % 128u];
            if (last == 0 || since(now, last) > kConfirmResendMs) send_confirm(s, i, c.checksum, now);
        } else {
            // The slot is empty or belongs to another tick: this computes the checksum if the
            // inputs have arrived by now.
            prepare_wire_confirm(s, i);
        }
    }
}

int stall(DNetSession* s, uint32_t code) {
    // An episode is a run of stalls without an admission between them; consecutive_stalls counts
    // the refused calls within it.
    if (s->consecutive_stalls == 0) ++s->stall_episodes;
    ++s->consecutive_stalls;
    s->last_stall = code;
    const uint64_t now = dn_now(s);
    if (!s->wait_start_ms) s->wait_start_ms = now ? now : 1;
    s->current_wait_ms = static_cast<uint32_t>(since(now, s->wait_start_ms));
    if (s->current_wait_ms > s->max_wait_ms) s->max_wait_ms = s->current_wait_ms;
    // The constant 0 lets the admission code return this call directly.
    return 0;
}

void admitted(DNetSession* s) {
    // Closes a running wait. Its length stays readable in current_wait_ms until a tick is admitted
    // without waiting, which sets it to 0.
    if (s->wait_start_ms) {
        s->current_wait_ms = static_cast<uint32_t>(since(dn_now(s), s->wait_start_ms));
        if (s->current_wait_ms > s->max_wait_ms) s->max_wait_ms = s->current_wait_ms;
        s->wait_start_ms = 0;
    } else {
        s->current_wait_ms = 0;
    }
    ++s->admitted_ticks;
    s->last_stall = DNET_ADMIT_OK;
    s->consecutive_stalls = 0;
}

// First tick of the resend window: never more than 64 ticks back.
uint32_t unacked_start(const DNetSession* s, uint32_t c, uint32_t f) {
    uint32_t start = c + 1;
    if (s->cfg.seats == 2) {
        const uint32_t a = s->acked_tick;
        // Everything is acknowledged, so the plain redundancy window is enough.
        if (a >= c) return f;
        start = a + 1;
        // With c = 200 and tick 100 acknowledged, the start moves from 101 to 137, which leaves
        // the 64 ticks 137 to 200.
        if (c + 1 > kResendWindow && c >= a + kResendWindow + 1) start = c - (kResendWindow - 1);
    } else {
        for (int seat = 0; seat < s->cfg.seats; ++seat) {
            if (!dn_expected_seat(s, seat)) continue;
            const uint32_t ack = s->peer_ack[seat];
            // A seat that has acknowledged nothing needs everything from tick 0. The seat furthest
            // behind sets the start for all.
            const uint32_t from = (!s->peer_ack_valid[seat] || ack == kUnset) ? 0 : ack + 1;
            if (from < start) start = from;
        }
        if (c + 1 > kResendWindow && c >= start + kResendWindow) start = c - (kResendWindow - 1);
    }
    // The earlier of the two, so acknowledgements can lengthen the redundancy window but not
    // shorten it.
    return start < f ? start : f;
}

void maybe_apply_pending_delay(DNetSession* s) {
    if (s->pending_delay_valid && s->sim_tick >= s->pending_delay_tick) {
        // Both copies of the delay change together. This is called whenever sim_tick is moved
        // forward or set, so the change takes effect on reaching the agreed tick.
        s->delay = s->cfg.input_delay = s->pending_delay;
        s->pending_delay_valid = 0;
    }
}

void store_remote_entry(DNetSession* s, int seat, const DNetInputEntry& e) {
    DNetInputRing& ring = s->rings[seat];
    if (s->state == DNET_SESSION_RUNNING) {
        const uint32_t w = static_cast<uint32_t>(s->cfg.redundancy) + 8u;
        // An observer runs behind the players: it keeps what it will need.
        const uint32_t ahead = s->observer ? kObserverAhead : s->delay + w;
        // Delay 3 and redundancy 4 allow 3 + 12 ticks ahead: at tick 100 entry 115 is kept and 116
        // refused. A far tick would push out ring entries still needed.
        if (e.tick > s->sim_tick + ahead) return;
        if (s->sim_tick > w && e.tick < s->sim_tick - w) {
            // An entry from before the window is taken only if it is newer than all the seat's
            // ring holds and at most 64 ticks old.
            const bool newer = e.tick > dnet_ring_highest_valid(&ring);
            const bool recent = s->sim_tick <= kResendWindow || e.tick + kResendWindow >= s->sim_tick;
            if (!newer || !recent) return;
        }
    }
    // The first copy of a tick wins. Resent copies change neither the stored input nor its arrival
    // time.
    if (dnet_ring_get(&ring, e.tick, nullptr)) return;
    dnet_ring_store(&ring, &e);
    if (s->cfg.seats >= 3) {
        // The last tick before the first gap, sent out as the acknowledgement. With c = 9 and tick
        // 11 already held, the arrival of 10 moves c to 11.
        uint32_t& c = s->contiguous[seat];
        while (dnet_ring_get(&ring, c + 1, nullptr) && c + 1 != kUnset) ++c;
    }
    const uint64_t now = dn_now(s);
    s->arrival[seat][e.tick % 128u] = {e.tick, now ? now : 1};
}

}  // namespace

void dn_resend_confirms(DNetSession* s) {
    if (s->observer || s->state != DNET_SESSION_RUNNING) return;
    const uint32_t a = s->sim_tick;
    const uint64_t now = dn_now(s);
    for (uint32_t i = confirm_window_first(s, a); i <= a + s->delay; ++i) {
        const DNetConfirm& c = s->local_confirm[i % 128u];
        if (!c.valid || c.tick != i) {
            // Inputs that came in since the last admission may now complete this tick.
            prepare_wire_confirm(s, i);
            continue;
        }
        const uint64_t last = s->confirm_sent_ms[i % 128u];
        if (last != 0 && since(now, last) > kConfirmIdleResendMs) send_confirm(s, i, c.checksum, now);
    }
}

void dn_observer_ask(DNetSession* s) {
    if (!s->observer || s->state != DNET_SESSION_RUNNING) return;
    const uint64_t now = dn_now(s);
    if (s->need_sent_ms && since(now, s->need_sent_ms) < kObserverAskMs) return;
    // The first tick from its own on that some seat lacks.
    uint32_t need = s->sim_tick;
    // If no entry is missing, need ends at sim_tick + 120. The ask still goes out, and it keeps
    // the observer listed as a watcher.
    for (; need < s->sim_tick + kObserverAhead; ++need) {
        bool whole = true;
        for (int seat = 0; seat < s->cfg.seats && whole; ++seat)
            whole = !dn_expected_seat(s, seat) || dnet_ring_get(&s->rings[seat], need, nullptr);
        if (!whole) break;
    }
    // An input message of the observer's own slot, which no seat reads: its
    // acknowledgement word is the tick, its one entry an empty one.
    const DNetInputEntry none = empty_entry(need);
    const int n = dnet_proto_encode_input(s->tx, DNET_PROTO_MAX_DATAGRAM, s->cfg.protocol_key, s->cfg.session_id,
                                          s->wire_slot, s->epoch, need, &none, 1);
    if (n > 0) dn_send(s, n);
    s->need_sent_ms = now ? now : 1;
}

void dn_open_watch_log(DNetSession* s) {
    if (!s->host || s->watch_log) return;
    // One block of kWatchLogTicks entries per seat, so seat 2 begins at entry 16384.
    const size_t entries = size_t{s->cfg.seats} * kWatchLogTicks;
    // If the allocation fails the log stays null, and watchers are fed from the rings alone.
    s->watch_log = static_cast<DNetInputEntry*>(std::calloc(entries, sizeof(DNetInputEntry)));
}

void dn_log_for_watchers(DNetSession* s) {
    if (!s->watch_log || s->state != DNET_SESSION_RUNNING) return;
    for (int seat = 0; seat < s->cfg.seats; ++seat) {
        if (seat != s->cfg.local_slot && !dn_expected_seat(s, seat)) continue;
        const DNetInputRing& ring = seat == s->cfg.local_slot ? s->local_ring : s->rings[seat];
        DNetInputEntry* log = s->watch_log + size_t{kWatchLogTicks} * seat;
        // Both the length and the next tick to copy, so the log has no gaps. Calls must come often
        // enough for the ring to still hold that tick.
        uint32_t& len = s->watch_log_len[seat];
        while (len < kWatchLogTicks && dnet_ring_get(&ring, len, &log[len])) ++len;
    }
}

void dn_free_watch_log(DNetSession* s) {
    std::free(s->watch_log);
    s->watch_log = nullptr;
}

void dn_feed_watchers(DNetSession* s) {
    if (!s->host || s->observer || s->state != DNET_SESSION_RUNNING) return;
    const uint64_t now = dn_now(s);
    // Slots from the seat count up to 7 belong to watchers.
    for (int slot = s->cfg.seats; slot < 8; ++slot) {
        if (!s->watcher_need_ms[slot] || since(now, s->watcher_need_ms[slot]) > kWatcherNeedFreshMs) continue;
        if (s->watcher_fed_ms[slot] && since(now, s->watcher_fed_ms[slot]) < kWatcherFeedMs) continue;
        s->watcher_fed_ms[slot] = now ? now : 1;
        const uint32_t from = s->watcher_need[slot];
        for (int seat = 0; seat < s->cfg.seats; ++seat) {
            if (seat != s->cfg.local_slot && !dn_expected_seat(s, seat)) continue;
            const DNetInputRing& ring = seat == s->cfg.local_slot ? s->local_ring : s->rings[seat];
            const DNetInputEntry* log = s->watch_log ? s->watch_log + size_t{kWatchLogTicks} * seat : nullptr;
            DNetInputEntry batch[DNET_PROTO_MAX_ENTRIES];
            int count = 0;
            // The ring is asked first and the log covers ticks it no longer holds. Ticks found in
            // neither are skipped, so a batch may have gaps.
            for (uint32_t t = from; t < from + kWatcherFeedTicks && count < DNET_PROTO_MAX_ENTRIES; ++t) {
                if (dnet_ring_get(&ring, t, &batch[count])) {
                    ++count;
                } else if (log && t < s->watch_log_len[seat]) {
                    batch[count++] = log[t];
                }
            }
            if (count == 0) continue;
            // The seat's own entries, in the seat's name: the observer stores
            // them as if that player had sent them.
            const int n = dnet_proto_encode_input(s->tx, DNET_PROTO_MAX_DATAGRAM, s->cfg.protocol_key,
                                                  s->cfg.session_id, static_cast<uint8_t>(seat), s->epoch,
                                                  kUnset, batch, count);
            // Goes to the one slot that asked, not to the other peers.
            if (n > 0) dn_send_slot(s, slot, n);
        }
    }
}

void dn_fill_empty_delay_entries(DNetSession* s) {
    // The sample of tick 0 is stored at tick `delay`, so earlier ticks have no sample of their
    // own. With delay 3, ticks 0 to 2 are filled here.
    for (uint32_t t = 0; t < s->delay; ++t) {
        if (local_has(s, t)) continue;
        const DNetInputEntry e = empty_entry(t);
        dnet_ring_store(&s->local_ring, &e);
    }
}

void dn_send_input_bundle(DNetSession* s) {
    if (s->observer || s->state != DNET_SESSION_RUNNING || dn_transfer_blocks_input(s) || s->input_suppressed) return;
    const uint32_t c = s->sim_tick + s->delay;
    const uint64_t now = dn_now(s);
    // A bundle that ends at the same tick waits out the repeat gap; one with a new last tick goes
    // at once.
    if (s->last_bundle_valid && s->last_bundle_end == c && since(now, s->last_bundle_ms) <= kBundleRepeatMs) return;
    uint32_t r = s->cfg.redundancy ? s->cfg.redundancy : 1;
    // The window reaches back at least to the current tick: with delay 5 and redundancy 4, r
    // becomes 6 and f is sim_tick.
    if (s->delay >= r) r = s->delay + 1u;
    uint32_t f = c + 1 >= r ? c + 1 - r : 0;
    f = unacked_start(s, c, f);
    // With two seats this is the other player, whose highest held tick is the acknowledgement.
    // Larger matches also send one word per seat from `contiguous`.
    const int next = (s->cfg.local_slot + 1) % s->cfg.seats;
    const uint32_t ack_word = dnet_ring_highest_valid(&s->rings[next]);
    DNetInputEntry batch[DNET_PROTO_MAX_ENTRIES];
    int count = 0;
    bool sent = false;
    auto flush = [&]() {
        int n;
        if (s->cfg.seats >= 3) {
            n = dnet_proto_encode_input_acks(s->tx, DNET_PROTO_MAX_DATAGRAM, s->cfg.protocol_key, s->cfg.session_id,
                                             s->wire_slot, s->epoch, ack_word, batch, count, s->contiguous,
                                             s->cfg.seats);
        } else {
            n = dnet_proto_encode_input(s->tx, DNET_PROTO_MAX_DATAGRAM, s->cfg.protocol_key, s->cfg.session_id,
                                        s->wire_slot, s->epoch, ack_word, batch, count);
        }
        if (n > 0) {
            dn_send(s, n);
            ++s->bundles_sent;
            sent = true;
        }
        count = 0;
    };
    for (uint32_t t = f; t <= c; ++t) {
        // A tick not held is skipped, and its place in the batch is used for the next one.
        if (!dnet_ring_get(&s->local_ring, t, &batch[count])) continue;
        // A full batch is sent and the count reset before the next entry is read, so a long window
        // spreads over several messages.
        if (++count == DNET_PROTO_MAX_ENTRIES) flush();
    }
    if (count) flush();
    // If nothing could be encoded the repeat gap does not start, and the next call tries again.
    if (sent) {
        s->last_bundle_end = c;
        s->last_bundle_ms = now;
        s->last_bundle_valid = 1;
    }
}

void dn_on_input(DNetSession* s, const DNetMsg& m) {
    // Messages from before a hard resync use the same tick numbers for other inputs.
    if (m.epoch != s->epoch) return;
    const int seat = m.slot;
    // An observer's word: the first tick it lacks, for the host to feed.
    if (seat >= s->cfg.seats && seat < 8) {
        if (s->host) {
            s->watcher_need[seat] = m.ack_tick;
            s->watcher_need_ms[seat] = dn_now(s);
        }
        return;
    }
    // Entries in this player's own name are ignored; the local ring is filled by local sampling.
    if (seat < s->cfg.seats && seat != s->cfg.local_slot)
        for (int i = 0; i < m.entry_count; ++i) store_remote_entry(s, seat, m.entries[i]);
    if (s->cfg.seats >= 3) {
        if (seat < s->cfg.seats && seat < 8 && dn_expected_seat(s, seat) && m.ack_word_count == s->cfg.seats) {
            // The sender lists how far it holds each seat's entries; the word for the local seat
            // says what may be left out of later bundles.
            const uint32_t w = m.ack_words[s->cfg.local_slot < 8 ? s->cfg.local_slot : 0];
            uint32_t& stored = s->peer_ack[seat];
            // Moves forward only, since messages may arrive out of order: with 50 stored, a late
            // 40 changes nothing. kUnset is the largest value and needs its own tests.
            if (!s->peer_ack_valid[seat] || (w != kUnset && (stored < w || stored == kUnset))) stored = w;
            s->peer_ack_valid[seat] = 1;
        }
    } else if (m.ack_tick > s->acked_tick) {
        s->acked_tick = m.ack_tick;
    }
}

void dn_on_input_confirm(DNetSession* s, const DNetMsg& m) {
    if (m.epoch != s->epoch || m.slot >= s->cfg.seats) return;
    const uint32_t t = m.confirm_tick;
    // Stored even when the local checksum is not known yet; prepare_wire_confirm compares it
    // later. A difference is thus found whichever side is ready first.
    s->peer_confirm[t % 128u][m.slot] = {t, m.confirm_checksum, 1};
    const DNetConfirm& local = s->local_confirm[t % 128u];
    if (local.valid && local.tick == t && local.checksum != m.confirm_checksum)
        record_desync(s, t, local.checksum, m.confirm_checksum);
}

void dn_on_delay_sync(DNetSession* s, const DNetMsg& m) {
    // A change for a later tick is held until the simulation gets there; any other takes effect at
    // once.
    if (s->state == DNET_SESSION_RUNNING && s->sim_tick < m.delay_tick) {
        s->pending_delay_valid = 1;
        s->pending_delay = m.delay;
        s->pending_delay_tick = m.delay_tick;
        return;
    }
    s->delay = s->cfg.input_delay = m.delay;
    s->pending_delay_valid = 0;
}

void dn_send_delay_sync(DNetSession* s) {
    const int n = dnet_proto_encode_delay_sync(s->tx, DNET_PROTO_MAX_DATAGRAM, s->cfg.protocol_key, s->cfg.session_id,
                                               s->pending_delay, s->pending_delay_tick);
    if (n > 0) dn_send(s, n);
    const uint64_t now = dn_now(s);
    s->last_delay_sync_ms = now ? now : 1;
}

extern "C" {

uint32_t dnet_session_watchers(DNetSession* s) {
    if (!s || !s->host) return 0;
    const uint64_t now = dn_now(s);
    uint32_t mask = 0;
    for (int slot = s->cfg.seats; slot < 8; ++slot)
        if (s->watcher_need_ms[slot] && since(now, s->watcher_need_ms[slot]) <= kWatcherNeedFreshMs) mask |= 1u << slot;
    return mask;
}

int dnet_session_try_admit(DNetSession* s, uint32_t a) {
    if (!s) return 0;
    if (s->state != DNET_SESSION_RUNNING) return stall(s, DNET_ADMIT_NOT_RUNNING);
    if (s->xfer_busy && dn_transfer_blocks_input(s)) return stall(s, DNET_ADMIT_STATE_XFER);
    if (a != s->sim_tick) return stall(s, DNET_ADMIT_SIM_MISMATCH);
    if (s->desync) return stall(s, DNET_ADMIT_DESYNC);
    // Repeated calls for the same tick find the entry and do not sample again, so an input that
    // may already have been sent does not change.
    if (!s->observer && !local_has(s, a + s->delay)) {
        DNetInputEntry e;
        sample_into(s, a, &e);
        e.tick = a + s->delay;
        dnet_ring_store(&s->local_ring, &e);
        dn_send_input_bundle(s);
    }
    // May record a desync for any tick in the window; the check after prepare_wire_confirm then
    // reports it.
    confirmation_sweep(s, a);
    // The sample above went to tick a + delay, so tick a itself can still be missing, for instance
    // after the rings were cleared.
    if (!s->observer && !local_has(s, a)) {
        dn_send_input_bundle(s);
        return stall(s, DNET_ADMIT_WAIT_LOCAL);
    }
    DNetInputEntry entries[8];
    for (int seat = 0; seat < s->cfg.seats; ++seat) {
        if (seat == s->cfg.local_slot && s->observer) continue;
        if (!seat_entry(s, seat, a, &entries[seat])) {
            dn_send_input_bundle(s);
            return stall(s, DNET_ADMIT_WAIT_REMOTE);
        }
    }
    const uint32_t sum = input_checksum(s, a, entries);
    if (!prepare_wire_confirm(s, a)) return stall(s, s->desync ? DNET_ADMIT_DESYNC : DNET_ADMIT_WAIT_CONFIRM);
    const DNetConfirm& local = s->local_confirm[a % 128u];
    // Checks the entries about to be published against the checksum announced for this tick.
    if (local.checksum != sum) {
        record_desync(s, a, sum, local.checksum);
        return stall(s, DNET_ADMIT_DESYNC);
    }
    for (int seat = 0; seat < s->cfg.seats; ++seat) {
        if (!dn_expected_seat(s, seat)) continue;
        const DNetConfirm& p = s->peer_confirm[a % 128u][seat];
        // An observer behind the players may find their confirmations of
        // its tick gone by: it checks those it has and never waits for one.
        if (s->observer && !(p.valid && p.tick == a)) continue;
        if (!p.valid || p.tick != a || p.checksum != sum) {
            // Sends the own confirmation again, subject to its minimum gap, as the peer may be
            // waiting for it too.
            prepare_wire_confirm(s, a);
            dn_send_input_bundle(s);
            return stall(s, DNET_ADMIT_WAIT_CONFIRM);
        }
    }
    // Reached when the entries are complete and the confirmations needed agree. sim_tick is left
    // alone, so the caller has to advance before asking for the next tick.
    s->cb.publish(a, entries, s->cfg.seats, s->cb.user);
    admitted(s);
    return 1;
}

uint32_t dnet_session_advance(DNetSession* s) {
    if (!s) return 0;
    ++s->sim_tick;
    // Runs after the increment, so a new delay already holds for the tick it was announced for.
    maybe_apply_pending_delay(s);
    return s->sim_tick;
}

void dnet_session_set_sim_tick(DNetSession* s, uint32_t tick) {
    if (!s) return;
    s->sim_tick = tick;
    maybe_apply_pending_delay(s);
}

int dnet_session_input_desync(DNetSession* s, uint32_t* tick, uint32_t* local_checksum, uint32_t* peer_checksum) {
    if (!s || !s->desync) return 0;
    if (tick) *tick = s->desync_tick;
    if (local_checksum) *local_checksum = s->desync_local;
    if (peer_checksum) *peer_checksum = s->desync_peer;
    return 1;
}

uint8_t dnet_session_committed_delay(DNetSession* s) { return s ? s->delay : 0; }

int dnet_session_request_delay_change(DNetSession* s, int d) {
    if (!s || s->state != DNET_SESSION_RUNNING) return 0;
    if (d < 2) d = 2;
    if (d > 20) d = 20;
    // With a change pending, asking for the current delay is not a no-op: it replaces that change.
    if (d == s->delay && !s->pending_delay_valid) return 0;
    // Leaves time for the message to arrive before the switch: tick 100 with delay 3 gives 114.
    const uint32_t t = s->sim_tick + 2u * s->delay + 8u;
    const bool same_pending = s->pending_delay_valid && s->sim_tick < s->pending_delay_tick && d == s->pending_delay;
    // Repeating a request keeps its tick and just sends it again; a new tick each time would keep
    // pushing the change back.
    if (!same_pending) {
        s->pending_delay_valid = 1;
        s->pending_delay = static_cast<uint8_t>(d);
        s->pending_delay_tick = t;
    }
    dn_send_delay_sync(s);
    return 1;
}

int dnet_session_peek_input(DNetSession* s, int seat, uint32_t tick, DNetInputEntry* out) {
    if (!s || seat < 0 || seat >= s->cfg.seats) return 0;
    const DNetInputRing& ring = seat == s->cfg.local_slot ? s->local_ring : s->rings[seat];
    return dnet_ring_get(&ring, tick, out);
}

int dnet_session_peek_remote_input(DNetSession* s, int seat, uint32_t tick, DNetInputEntry* out) {
    if (!s || seat < 0 || seat >= s->cfg.seats || seat == s->cfg.local_slot) return 0;
    if (dn_expected_seat(s, seat)) return dnet_ring_get(&s->rings[seat], tick, out);
    // A seat nobody is expected in reports an empty entry as found, matching what admission uses
    // for it.
    if (out) *out = empty_entry(tick);
    return 1;
}

int dnet_session_remote_tip(DNetSession* s, int seat, uint32_t* tick) {
    if (!s || !dn_expected_seat(s, seat)) return 0;
    if (tick) *tick = dnet_ring_highest_valid(&s->rings[seat]);
    return 1;
}

int64_t dnet_session_remote_arrival_age_ms(DNetSession* s, int seat, uint32_t tick) {
    if (!s || seat < 0 || seat >= 8) return -1;
    const DNetArrival& a = s->arrival[seat][tick % 128u];
    // The tick has not arrived, or its slot now belongs to a tick a multiple of 128 away.
    if (!a.ms || a.tick != tick) return -1;
    return static_cast<int64_t>(since(dn_now(s), a.ms));
}

int dnet_session_prepare_local_tip(DNetSession* s, uint32_t a) {
    if (!s || s->state != DNET_SESSION_RUNNING || a != s->sim_tick) return 0;
    DNetInputEntry e;
    bool sampled = false;
    for (uint32_t i = a; i <= a + s->delay; ++i) {
        if (local_has(s, i)) continue;
        // One sample, taken at the first gap, fills all gaps up to a + delay. Entries already held
        // stay, since they may have been sent.
        if (!sampled) sample_into(s, a, &e);
        sampled = true;
        e.tick = i;
        dnet_ring_store(&s->local_ring, &e);
    }
    dn_send_input_bundle(s);
    return 1;
}

int dnet_session_fill_local_through(DNetSession* s, uint32_t tick) {
    if (!s || s->observer || s->state != DNET_SESSION_RUNNING) return 0;
    if (local_has(s, tick)) return 1;
    // The lower bound is tested first, because the unsigned subtraction would wrap. The upper
    // bound stops a distant tick from flooding the ring.
    if (tick < s->sim_tick || tick - s->sim_tick > s->delay + kResendWindow) return 0;
    DNetInputEntry e;
    sample_into(s, s->sim_tick, &e);
    for (uint32_t i = s->sim_tick; i <= tick; ++i) {
        if (local_has(s, i)) continue;
        e.tick = i;
        dnet_ring_store(&s->local_ring, &e);
    }
    return 1;
}

int dnet_session_prime_delay_inputs(DNetSession* s, const uint8_t* payload, int length) {
    if (!s || s->state != DNET_SESSION_RUNNING || !payload || length < 1 || length > DNET_PROTO_MAX_PAYLOAD) return 0;
    for (uint32_t t = s->sim_tick; t < s->sim_tick + s->delay; ++t) {
        DNetInputEntry e = empty_entry(t);
        e.length = static_cast<uint16_t>(length);
        std::memcpy(e.payload, payload, static_cast<size_t>(length));
        // Stored without asking whether the tick is already held, unlike the other fill functions.
        dnet_ring_store(&s->local_ring, &e);
    }
    // Otherwise a bundle that ended at the same tick a moment ago would hold this one back. The
    // next line lifts the suppression that a hard resync sets.
    s->last_bundle_valid = 0;
    s->input_suppressed = 0;
    // Sent even while a transfer is busy: the peers wait for this window.
    const uint8_t busy = s->xfer_busy;
    s->xfer_busy = 0;
    dn_send_input_bundle(s);
    s->xfer_busy = busy;
    return 1;
}

void dnet_session_clear_remote_inputs(DNetSession* s) {
    if (!s) return;
    for (int seat = 0; seat < 8; ++seat)
        if (seat != s->cfg.local_slot) dnet_ring_clear(&s->rings[seat]);
    // Acknowledgements are reset with the entries, so the next bundle resends the local inputs,
    // which stay in their ring.
    s->acked_tick = 0;
    std::memset(s->peer_ack_valid, 0, sizeof s->peer_ack_valid);
    // Must match the emptied rings, or the peers would be told that their entries are still held
    // here.
    for (uint32_t& c : s->contiguous) c = kUnset;
}

void dnet_session_set_input_send_suppress(DNetSession* s, int flag) {
    if (s) s->input_suppressed = flag ? 1 : 0;
}

void dnet_session_hard_resync(DNetSession* s) {
    if (!s) return;
    dnet_ring_clear(&s->local_ring);
    for (DNetInputRing& r : s->rings) dnet_ring_clear(&r);
    // Ticks restart at 0, so an old confirmation would carry a tick number that comes up again and
    // be compared with new inputs.
    std::memset(s->local_confirm, 0, sizeof s->local_confirm);
    std::memset(s->peer_confirm, 0, sizeof s->peer_confirm);
    std::memset(s->confirm_sent_ms, 0, sizeof s->confirm_sent_ms);
    // Wraps from 65535 to 0. Peers have to resync the same number of times, as input and
    // confirmations of another epoch are dropped.
    s->epoch = static_cast<uint16_t>(s->epoch + 1);
    for (uint32_t& c : s->contiguous) c = kUnset;
    std::memset(s->peer_ack_valid, 0, sizeof s->peer_ack_valid);
    s->acked_tick = 0;
    s->last_bundle_valid = 0;
    s->desync = 0;
    s->desync_tick = s->desync_local = s->desync_peer = 0;
    s->sim_tick = 0;
    // Ticks count from 0 again: the kept entries are of another timeline.
    for (uint32_t& len : s->watch_log_len) len = 0;
    dn_clear_rb_queues(s);
    s->pending_delay_valid = 0;
    // Bundles stay held back until dnet_session_prime_delay_inputs or
    // dnet_session_set_input_send_suppress lifts this.
    s->input_suppressed = 1;
}

uint16_t dnet_session_rollback_epoch(DNetSession* s) { return s ? s->epoch : 0; }

const char* dnet_admit_stall_name(uint32_t code) {
    // Indexed by the stall code, so the order has to follow the DNET_ADMIT values.
    static const char* const kNames[] = {"ok",          "not_running",       "state_xfer",        "sim_mismatch",
                                         "desync",      "wait_local_input", "wait_remote_input", "wait_confirm"};
    return code < 8 ? kNames[code] : "unknown";
}

}  // extern "C"
