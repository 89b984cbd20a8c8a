/*
 * Compares local and peer digests tick by tick and moves a watermark over the unbroken run of
 * matches. Digests lie in rings indexed by tick modulo the slot count, with the tick kept beside
 * each one so that an overwritten entry is not mistaken for the one asked for. With a peer mask
 * set, seat reports are gathered per slot first and reach the peer ring once every masked seat has
 * reported. Storing a digest on either side tries to advance the watermark, so arrival order does
 * not matter. The quorum functions separately collect one four-word report per seat for a single
 * epoch.
 */
#include "net/rollback/dnet_hash_confirm.h"

#include <cstring>

namespace {

// No tick follows this one: adding 1 would wrap to tick 0 and start confirming from the beginning
// again.
constexpr uint32_t kNeverAdvances = UINT32_MAX;

uint32_t slot_of(uint32_t tick) { return tick % DNET_HC_SLOTS; }

bool local_holds(const DNetHashConfirm* hc, uint32_t tick) {
    const uint32_t i = slot_of(tick);
    return hc->local_present[i] && hc->local_tick[i] == tick;
}

bool peer_holds(const DNetHashConfirm* hc, uint32_t tick) {
    const uint32_t i = slot_of(tick);
    return hc->peer_present[i] && hc->peer_tick[i] == tick;
}

// The mismatch flag must be tested as well, because the combined digest is just one seat's value
// and can equal the local one while another peer differs.
bool agrees(const DNetHashConfirm* hc, uint32_t tick) {
    const uint32_t i = slot_of(tick);
    return local_holds(hc, tick) && peer_holds(hc, tick) && hc->local_digest[i] == hc->peer_digest[i] &&
           !hc->mismatch[i];
}

// The tick after the watermark, false when the watermark cannot move.
bool next_tick(const DNetHashConfirm* hc, uint32_t* tick) {
    if (!hc->confirmed_set) {
        *tick = 0;
        return true;
    }
    if (hc->confirmed_through == kNeverAdvances) return false;
    *tick = hc->confirmed_through + 1;
    return true;
}

// With the watermark at 10 and matching digests held for 12 and 13, storing a match for 11 moves
// it straight to 13. A missing or differing tick stops it.
void advance(DNetHashConfirm* hc) {
    uint32_t t;
    if (!next_tick(hc, &t)) return;
    while (agrees(hc, t)) {
        hc->confirmed_through = t;
        hc->confirmed_set = 1;
        if (t == kNeverAdvances) return;
        ++t;
    }
}

// Writes all four fields together, so a mismatch flag left by the slot's previous tick cannot
// block the new one.
void store_peer(DNetHashConfirm* hc, uint32_t tick, uint32_t digest, uint8_t mismatch) {
    const uint32_t i = slot_of(tick);
    hc->peer_tick[i] = tick;
    hc->peer_digest[i] = digest;
    hc->peer_present[i] = 1;
    hc->mismatch[i] = mismatch;
    advance(hc);
}

int lowest_seat(uint32_t mask) {
    for (int s = 0; s < DNET_HC_SEATS; ++s)
        if (mask >> s & 1u) return s;
    return -1;
}

}  // namespace

extern "C" {

// The peer mask outlives a reset, so the caller need not set it again.
void dnet_hc_reset(DNetHashConfirm* hc) {
    if (!hc) return;
    const uint32_t mask = hc->peer_mask;
    std::memset(hc, 0, sizeof *hc);
    hc->peer_mask = mask;
}

// Takes the given tick as confirmed without any digest for it; the next one to be compared is tick
// + 1. Digests noted earlier are dropped.
void dnet_hc_prime_after(DNetHashConfirm* hc, uint32_t tick) {
    if (!hc) return;
    dnet_hc_reset(hc);
    hc->confirmed_through = tick;
    hc->confirmed_set = 1;
}

void dnet_hc_set_peer_mask(DNetHashConfirm* hc, uint32_t mask) {
    if (hc) hc->peer_mask = mask & 0xFFu;
}

uint32_t dnet_hc_peer_mask(const DNetHashConfirm* hc) { return hc ? hc->peer_mask : 0; }

void dnet_hc_note_local(DNetHashConfirm* hc, uint32_t tick, uint32_t digest) {
    if (!hc) return;
    const uint32_t i = slot_of(tick);
    hc->local_tick[i] = tick;
    hc->local_digest[i] = digest;
    hc->local_present[i] = 1;
    advance(hc);
}

void dnet_hc_note_peer(DNetHashConfirm* hc, uint32_t tick, uint32_t digest) {
    if (hc) store_peer(hc, tick, digest, 0);
}

// With no mask the seat is ignored and the digest is stored directly. Otherwise a seat outside the
// mask is dropped, since counting it could not complete the set.
void dnet_hc_note_peer_from(DNetHashConfirm* hc, int seat, uint32_t tick, uint32_t digest) {
    if (!hc) return;
    if (hc->peer_mask == 0) {
        store_peer(hc, tick, digest, 0);
        return;
    }
    if (seat < 0 || seat >= DNET_HC_SEATS || !(hc->peer_mask >> seat & 1u)) return;
    const uint32_t i = slot_of(tick);
    // A different tick in this slot starts a new gathering, and reports from the old tick must not
    // count towards it.
    if (hc->gather_tick[i] != tick || hc->reported[i] == 0) {
        hc->gather_tick[i] = tick;
        // The combined digest stays if it already belongs to this tick; an older tick's digest is
        // withdrawn while the new one is incomplete.
        if (hc->peer_tick[i] != tick) hc->peer_present[i] = 0;
        hc->reported[i] = 0;
    }
    hc->seat_digest[i][seat] = digest;
    hc->reported[i] |= static_cast<uint8_t>(1u << seat);
    // With mask 6 (seats 1 and 2), seat 1 alone gives 2 and waits; seat 2 makes it 6 and the
    // digest is stored.
    if ((hc->reported[i] & hc->peer_mask) != hc->peer_mask) return;
    const uint32_t combined = hc->seat_digest[i][lowest_seat(hc->peer_mask)];
    uint8_t mismatch = 0;
    for (int s = 0; s < DNET_HC_SEATS; ++s)
        if ((hc->peer_mask >> s & 1u) && hc->seat_digest[i][s] != combined) mismatch = 1;
    store_peer(hc, tick, combined, mismatch);
}

// Returns 0 both when nothing is confirmed and when just tick 0 is; dnet_hc_confirm_through tells
// the two apart.
uint32_t dnet_hc_resolved_through(const DNetHashConfirm* hc) {
    return hc && hc->confirmed_set ? hc->confirmed_through : 0;
}

int dnet_hc_confirm_through(const DNetHashConfirm* hc, uint32_t tick) {
    return hc && hc->confirmed_set && hc->confirmed_through >= tick;
}

int dnet_hc_local_digest(const DNetHashConfirm* hc, uint32_t tick, uint32_t* out) {
    if (!hc || !local_holds(hc, tick)) return 0;
    if (out) *out = hc->local_digest[slot_of(tick)];
    return 1;
}

int dnet_hc_peer_digest(const DNetHashConfirm* hc, uint32_t tick, uint32_t* out) {
    if (!hc || !peer_holds(hc, tick)) return 0;
    if (out) *out = hc->peer_digest[slot_of(tick)];
    return 1;
}

// Looks solely at the tick after the watermark, which is where a disagreement holds it. Changes
// nothing, so the same mismatch is reported until the record changes.
int dnet_hc_peek_mismatch(const DNetHashConfirm* hc, uint32_t* out_tick, uint32_t* out_local, uint32_t* out_peer) {
    uint32_t t;
    if (!hc || !next_tick(hc, &t) || !local_holds(hc, t) || !peer_holds(hc, t)) return 0;
    const uint32_t i = slot_of(t);
    const uint32_t local = hc->local_digest[i];
    if (local == hc->peer_digest[i] && !hc->mismatch[i]) return 0;
    uint32_t peer = hc->peer_digest[i];
    // When the peers differ among themselves the combined digest may equal the local one, so a
    // seat that really differs is looked up. With local 5 and seats reporting 5 and 9, the result
    // is 9.
    if (hc->mismatch[i]) {
        for (int s = 0; s < DNET_HC_SEATS; ++s) {
            if ((hc->peer_mask >> s & 1u) && hc->seat_digest[i][s] != local) {
                peer = hc->seat_digest[i][s];
                break;
            }
        }
    }
    if (out_tick) *out_tick = t;
    if (out_local) *out_local = local;
    if (out_peer) *out_peer = peer;
    return 1;
}

// A gap after the watermark that no digest will fill any more: neither side
// holds the next tick (both were cleared by a commit), or one side holds it
// and both hold a tick DNET_HC_GAP_PASSED past it, so the other side's copy
// was cleared, lost or never made. The watermark jumps to the newest tick
// both hold when every tick both hold past it matches. Before anything is
// confirmed the gap starts at tick 0: a first digest that never came (sent
// before the link was up, or lost with its repeats) would otherwise keep the
// watermark from ever starting.
int dnet_hc_heal_stale_gap(DNetHashConfirm* hc) {
    if (!hc || (hc->confirmed_set && hc->confirmed_through == kNeverAdvances)) return 0;
    const uint32_t first = hc->confirmed_set ? hc->confirmed_through + 1 : 0;
    const bool local_next = local_holds(hc, first), peer_next = peer_holds(hc, first);
    // Both sides hold the tick, so this is a disagreement to be reported, not a gap to skip.
    if (local_next && peer_next) return 0;
    const bool one_side = local_next || peer_next;
    bool found = false;
    uint32_t best = first;
    for (uint32_t i = 0; i < DNET_HC_SLOTS; ++i) {
        if (!hc->local_present[i] || !hc->peer_present[i] || hc->local_tick[i] != hc->peer_tick[i]) continue;
        const uint32_t t = hc->local_tick[i];
        if (t < first) continue;
        // One disagreement past the gap refuses the whole jump; otherwise the watermark could pass
        // over a real divergence.
        if (hc->local_digest[i] != hc->peer_digest[i] || hc->mismatch[i]) return 0;
        if (!found || t > best) best = t;
        found = true;
    }
    if (!found) return 0;
    // With the gap at tick 20 and one side holding it, a newest common tick of 27 is refused and
    // 28 is accepted.
    if (one_side && best - first < DNET_HC_GAP_PASSED) return 0;
    hc->confirmed_through = best;
    hc->confirmed_set = 1;
    advance(hc);
    return 1;
}

void dnet_rb_quorum_reset(DNetRbQuorum* q, uint32_t expected, uint32_t epoch) {
    if (!q) return;
    std::memset(q, 0, sizeof *q);
    q->expected = expected & 0xFFu;
    q->epoch = epoch;
}

// A later report from a seat replaces its words, but its ready bit stays set once given. A null
// report counts as four zero words.
int dnet_rb_quorum_note(DNetRbQuorum* q, int seat, uint32_t epoch, const uint32_t* report, int ready) {
    if (!q || epoch != q->epoch || seat < 0 || seat >= DNET_HC_SEATS || !(q->expected >> seat & 1u)) return 0;
    for (int w = 0; w < 4; ++w) q->reports[seat][w] = report ? report[w] : 0;
    q->reported |= 1u << seat;
    if (ready) q->ready |= 1u << seat;
    return 1;
}

// Bits outside the expected mask have no effect, and an empty mask is complete at once.
int dnet_rb_quorum_complete(const DNetRbQuorum* q) { return q && (q->reported & q->expected) == q->expected; }
int dnet_rb_quorum_all_ready(const DNetRbQuorum* q) { return q && (q->ready & q->expected) == q->expected; }
uint32_t dnet_rb_quorum_missing(const DNetRbQuorum* q) { return q ? q->expected & ~q->reported : 0; }
uint32_t dnet_rb_quorum_not_ready(const DNetRbQuorum* q) { return q ? q->expected & ~q->ready : 0; }

// Returns 1 when all reported seats agree on all four words. The report starts from the lowest
// seat's words; where seats disagree and a reference is given, a word that differs from the
// reference is preferred. With reference 7 and seats 0, 1, 2 reporting 7, 7, 9, the word becomes 9
// and the seat is 2.
int dnet_rb_quorum_view(const DNetRbQuorum* q, const uint32_t* reference, uint32_t* out_report, int* out_seat) {
    if (out_seat) *out_seat = -1;
    if (!q || !out_report) return 0;
    const uint32_t seats = q->expected & q->reported;
    std::memset(out_report, 0, 4 * sizeof(uint32_t));
    if (seats == 0) return 0;
    const int base_seat = lowest_seat(seats);
    bool agree_all = true;
    for (int w = 0; w < 4; ++w) {
        const uint32_t base = q->reports[base_seat][w];
        bool word_agrees = true;
        int differs_from_ref = -1;
        for (int s = 0; s < DNET_HC_SEATS; ++s) {
            if (!(seats >> s & 1u)) continue;
            const uint32_t v = q->reports[s][w];
            if (v != base) {
                // agree_all is still true just for the first difference found, so later ones do
                // not replace the seat.
                if (agree_all && out_seat) *out_seat = s;
                agree_all = false;
                word_agrees = false;
            }
            // There is no early exit, so the highest differing seat supplies the word.
            if (reference && v != reference[w]) differs_from_ref = s;
        }
        out_report[w] = base;
        if (reference && !word_agrees && differs_from_ref >= 0) out_report[w] = q->reports[differs_from_ref][w];
    }
    return agree_all ? 1 : 0;
}

// mask & (mask - 1) clears the lowest set bit, so anything left means several seats: 4 gives seat
// 2, 6 gives -1.
int dnet_rb_quorum_sole_seat(uint32_t mask) {
    mask &= 0xFFu;
    if (mask == 0 || (mask & (mask - 1)) != 0) return -1;
    return lowest_seat(mask);
}

}  // extern "C"
