/*
 * Runs the bookkeeping of one rollback episode at a time: its phase, its target tick and the table
 * of inputs sealed for the replay. An episode begins, its inputs are sealed from the host's
 * callback, peers' sealed rows are merged in, and the caller moves the phase on until it is
 * committed or aborted. The target can grow while the seal is in place, which adds rows without
 * refilling the old ones. A resolved-through tick records how far episodes have been settled and
 * decides whether a new one counts as light. Events wait in a small ring for the caller to drain.
 */
#include "net/rollback/dnet_rollback.h"

#include <cstdlib>
#include <cstring>

namespace {

constexpr uint32_t kDefaultLightDepth = 16;
constexpr uint32_t kMaxLightDepth = 32;
constexpr uint32_t kMaxTipRunway = 32;
constexpr uint32_t kMaxSealSlack = 8;
constexpr uint32_t kDefaultSealSlack = 2;
// One bit per row in a 64-bit word for each seat; rows past that are judged by their own flags.
constexpr uint32_t kAuthorityRows = 64;

// Zero mostly asks for a default. Slack has two special values: 0 gives the default of 2 if a tip
// runway is set, and UINT32_MAX asks for none. With a runway of 4, slack 0 becomes 2, and slack 20
// is cut to 8.
DNetRbConfig clamp_config(DNetRbConfig c) {
    if (c.window == 0 || c.window > DNET_RB_MAX_WINDOW) c.window = DNET_RB_MAX_WINDOW;
    if (c.seat_count == 0) c.seat_count = 2;
    if (c.seat_count > DNET_RB_SEATS) c.seat_count = DNET_RB_SEATS;
    if (c.tip_runway > kMaxTipRunway) c.tip_runway = kMaxTipRunway;
    if (c.tip_seal_slack == 0)
        c.tip_seal_slack = c.tip_runway != 0 ? kDefaultSealSlack : 0;
    else if (c.tip_seal_slack == UINT32_MAX)
        c.tip_seal_slack = 0;
    else if (c.tip_seal_slack > kMaxSealSlack)
        c.tip_seal_slack = kMaxSealSlack;
    if (c.light_tip_max_depth == 0) c.light_tip_max_depth = kDefaultLightDepth;
    if (c.light_tip_max_depth > kMaxLightDepth) c.light_tip_max_depth = kMaxLightDepth;
    return c;
}

// The stride is the fixed seat limit, not the configured count, and matches the size allocated in
// dnet_rb_create.
DNetInputFrame& row(DNetRollback* rb, uint32_t i, int seat) { return rb->rows[i * DNET_RB_SEATS + seat]; }
const DNetInputFrame& row(const DNetRollback* rb, uint32_t i, int seat) { return rb->rows[i * DNET_RB_SEATS + seat]; }

bool is_local(const DNetRollback* rb, int seat) { return static_cast<uint32_t>(seat) == rb->cfg.local_seat; }

// Rows from 64 on are ignored, since a shift that wide is undefined.
void set_bit(DNetRollback* rb, int seat, uint32_t i) {
    if (i < kAuthorityRows) rb->authoritative[seat] |= uint64_t{1} << i;
}

// Moves forward only; dnet_rb_demote_resolved_through is the way back.
void raise_resolved(DNetRollback* rb, uint32_t tick) {
    if (tick > rb->resolved_through) rb->resolved_through = tick;
}

void clear_seal(DNetRollback* rb) {
    rb->sealed = 0;
    rb->seal_span = 0;
    std::memset(rb->authoritative, 0, sizeof rb->authoritative);
}

bool phase_extendable(uint32_t phase) {
    return phase != DNET_RB_LIVE && phase != DNET_RB_COMMITTED && phase != DNET_RB_ABORTED;
}

// Row fill of sealing and extension: ticks base + first .. base + last.
void fill_rows(DNetRollback* rb, uint32_t first, uint32_t last) {
    for (uint32_t i = first; i <= last; ++i) {
        const uint32_t t = rb->seal_base_tick + i;
        for (int s = 0; s < static_cast<int>(rb->cfg.seat_count); ++s) {
            DNetInputFrame& r = row(rb, i, s);
            // Cleared before the host is asked, so a failed read leaves an invalid row with the
            // right tick rather than data from an earlier seal.
            r = DNetInputFrame{};
            r.tick = t;
            DNetInputFrame f{};
            if (!rb->ops.get_input_row(rb->ops.user, s, t, &f)) continue;
            // The local seat's row is taken as the host gives it, even if invented.
            if (is_local(rb, s)) {
                r = f;
                r.tick = t;
            } else if (f.valid && !f.invented) {
                // A remote seat's prediction is not sealed: its row stays invalid until the peer's
                // own rows or a re-read supply it.
                r = f;
                r.tick = t;
                set_bit(rb, s, i);
            }
        }
    }
}

bool seat_ok(int seat) { return seat >= 0 && seat < DNET_RB_SEATS; }

// A tick below the base wraps in the subtraction, so the last test rejects it explicitly.
bool in_span(const DNetRollback* rb, uint32_t tick) {
    return rb->sealed && tick - rb->seal_base_tick < rb->seal_span && tick >= rb->seal_base_tick;
}

}  // namespace

extern "C" {

DNetRollback* dnet_rb_create(const DNetRbConfig* cfg, const DNetRbHostOps* ops) {
    if (!cfg || !ops || !ops->load_state || !ops->advance_sim || !ops->get_input_row) return nullptr;
    const DNetRbConfig c = clamp_config(*cfg);
    // A local seat equal to the seat count is allowed and means an observer, which owns no row.
    // The check uses the clamped count, so a count of 0 is already 2 here.
    if (c.local_seat > c.seat_count) return nullptr;
    auto* rb = static_cast<DNetRollback*>(std::calloc(1, sizeof(DNetRollback)));
    if (!rb) return nullptr;
    rb->rows = static_cast<DNetInputFrame*>(std::calloc(c.window * DNET_RB_SEATS, sizeof(DNetInputFrame)));
    if (!rb->rows) {
        std::free(rb);
        return nullptr;
    }
    rb->cfg = c;
    // The callbacks are copied, but the user pointer among them is passed back as is and must stay
    // usable as long as the object calls the host.
    rb->ops = *ops;
    rb->phase = DNET_RB_LIVE;
    rb->ep.corrected_seat = -1;
    return rb;
}

void dnet_rb_destroy(DNetRollback* rb) {
    if (!rb) return;
    std::free(rb->rows);
    std::free(rb);
}

// Keeps the configuration, the callbacks and the row buffer. Pending events are dropped by making
// both ring indices equal.
void dnet_rb_session_reset(DNetRollback* rb) {
    if (!rb) return;
    rb->phase = DNET_RB_LIVE;
    rb->ep = DNetRbEpisode{};
    rb->ep.corrected_seat = -1;
    rb->seal_base_tick = 0;
    clear_seal(rb);
    rb->event_read = rb->event_write = 0;
}

// Drops any earlier seal, so dnet_rb_seal_inputs must follow before rows can be read or merged.
void dnet_rb_begin_episode(DNetRollback* rb, const DNetRbEpisode* ep) {
    if (!rb || !ep) return;
    rb->ep = *ep;
    // Only an episode started here is classified; one from a peer keeps the flags it arrived with.
    // Checking the order first keeps the subtraction from wrapping.
    if (!ep->from_peer && ep->target_tick >= ep->load_tick &&
        ep->target_tick - ep->load_tick <= rb->cfg.light_tip_max_depth &&
        dnet_rb_is_light_tip_candidate_ex(ep->load_tick, ep->target_tick, rb->resolved_through,
                                          rb->cfg.light_tip_max_depth))
        rb->ep.corr_flags |= 1u;
    clear_seal(rb);
    rb->phase = DNET_RB_SEAL;
}

void dnet_rb_set_phase(DNetRollback* rb, uint32_t phase) {
    if (!rb) return;
    rb->phase = phase;
    // An aborted episode also counts as resolved up to its target.
    if (phase == DNET_RB_COMMITTED || phase == DNET_RB_ABORTED) raise_resolved(rb, rb->ep.target_tick);
}

// Resolves the target already on entering the hold, before any commit. The seal stays, so the
// target can still be extended from here.
int dnet_rb_enter_tip_hold(DNetRollback* rb) {
    if (!rb || rb->phase != DNET_RB_VERIFY || !rb->sealed) return 0;
    raise_resolved(rb, rb->ep.target_tick);
    rb->phase = DNET_RB_TIP_HOLD;
    return 1;
}

void dnet_rb_on_post_match(DNetRollback* rb) {
    if (!rb) return;
    raise_resolved(rb, rb->ep.target_tick);
    rb->phase = DNET_RB_COMMITTED;
}

void dnet_rb_on_post_diverge(DNetRollback* rb) {
    if (rb) rb->phase = DNET_RB_VERIFY;
}

void dnet_rb_commit_promote_sealed(DNetRollback* rb) {
    if (rb) raise_resolved(rb, rb->ep.target_tick);
}

// Slack is added to the later of the two ticks: mismatch 100, simulation at 104 and slack 2 give
// 106. If the sum would overflow, the slack is left out.
uint32_t dnet_rb_suggest_target(const DNetRollback* rb, uint32_t mismatch_tick, uint32_t sim_tick) {
    const uint32_t m = mismatch_tick > sim_tick ? mismatch_tick : sim_tick;
    const uint32_t slack = rb ? rb->cfg.tip_seal_slack : 0;
    return slack != 0 && m <= UINT32_MAX - slack ? m + slack : m;
}

uint32_t dnet_rb_get_phase(const DNetRollback* rb) { return rb ? rb->phase : 0; }
// Committed and aborted count as active too, until the phase is set back to live or the session is
// reset.
int dnet_rb_is_active(const DNetRollback* rb) { return rb && rb->phase != DNET_RB_LIVE; }
int dnet_rb_is_resimulating(const DNetRollback* rb) {
    return rb && (rb->phase == DNET_RB_BASELINE || rb->phase == DNET_RB_REPLAY || rb->phase == DNET_RB_VERIFY);
}
int dnet_rb_is_tip_holding(const DNetRollback* rb) { return rb && rb->phase == DNET_RB_TIP_HOLD; }
uint32_t dnet_rb_get_tip_runway(const DNetRollback* rb) { return rb ? rb->cfg.tip_runway : 0; }
uint32_t dnet_rb_get_tip_seal_slack(const DNetRollback* rb) { return rb ? rb->cfg.tip_seal_slack : 0; }
uint32_t dnet_rb_get_light_tip_max_depth(const DNetRollback* rb) {
    return rb ? rb->cfg.light_tip_max_depth : kDefaultLightDepth;
}
uint32_t dnet_rb_get_epoch_id(const DNetRollback* rb) { return rb ? rb->ep.epoch_id : 0; }
uint32_t dnet_rb_get_mismatch_tick(const DNetRollback* rb) { return rb ? rb->ep.mismatch_tick : 0; }
uint32_t dnet_rb_get_load_tick(const DNetRollback* rb) { return rb ? rb->ep.load_tick : 0; }
uint32_t dnet_rb_get_target_tick(const DNetRollback* rb) { return rb ? rb->ep.target_tick : 0; }
int dnet_rb_get_corrected_slot(const DNetRollback* rb) { return rb ? rb->ep.corrected_seat : -1; }
int dnet_rb_is_from_peer_notify(const DNetRollback* rb) { return rb ? rb->ep.from_peer : 0; }
uint32_t dnet_rb_get_corr_flags(const DNetRollback* rb) { return rb ? rb->ep.corr_flags : 0; }
int dnet_rb_recommend_light_tip(const DNetRollback* rb) { return rb ? rb->ep.corr_flags & 1u : 0; }
int dnet_rb_inputs_sealed(const DNetRollback* rb) { return rb ? rb->sealed : 0; }
uint32_t dnet_rb_get_seal_span(const DNetRollback* rb) { return rb ? rb->seal_span : 0; }
uint32_t dnet_rb_get_seal_base_tick(const DNetRollback* rb) { return rb ? rb->seal_base_tick : 0; }
uint32_t dnet_rb_resolved_through(const DNetRollback* rb) { return rb ? rb->resolved_through : 0; }
int dnet_rb_is_observer(const DNetRbConfig* cfg) { return cfg && cfg->local_seat >= cfg->seat_count; }
int dnet_rb_object_is_observer(const DNetRollback* rb) { return rb && dnet_rb_is_observer(&rb->cfg); }

// With a resolved tick known, the load must not lie before it; with none (0), just a depth of up
// to 2 passes. Load 50 and target 60 with depth limit 16 pass for resolved 45, but fail for 52 and
// for 0.
int dnet_rb_is_light_tip_candidate_ex(uint32_t load, uint32_t target, uint32_t resolved, uint32_t max_depth) {
    if (target < load || target - load > max_depth) return 0;
    if (resolved != 0) return load >= resolved;
    return target - load <= 2;
}

int dnet_rb_is_light_tip_candidate(uint32_t load, uint32_t target, uint32_t resolved) {
    return dnet_rb_is_light_tip_candidate_ex(load, target, resolved, kDefaultLightDepth);
}

// The old seal is dropped first, so a refused range leaves the object unsealed. Both ends are
// included: with a window of 64 and load tick 100, the furthest target is 163. The episode's
// target is replaced by the one sealed.
int dnet_rb_seal_inputs(DNetRollback* rb, uint32_t load_tick, uint32_t target_tick) {
    if (!rb) return 0;
    clear_seal(rb);
    if (target_tick < load_tick || target_tick - load_tick >= rb->cfg.window) return 0;
    rb->seal_base_tick = load_tick;
    fill_rows(rb, 0, target_tick - load_tick);
    rb->seal_span = target_tick - load_tick + 1;
    rb->sealed = 1;
    rb->ep.target_tick = target_tick;
    return 1;
}

// Makes the same tests as dnet_rb_extend_target without changing anything.
int dnet_rb_can_extend_target(const DNetRollback* rb, uint32_t tick) {
    if (!rb || !rb->sealed || !phase_extendable(rb->phase)) return 0;
    return tick <= rb->ep.target_tick ||
           (tick >= rb->seal_base_tick && tick - rb->seal_base_tick < rb->cfg.window);
}

int dnet_rb_extend_target(DNetRollback* rb, uint32_t tick) {
    if (!rb || !rb->sealed || !phase_extendable(rb->phase)) return 0;
    if (tick > rb->ep.target_tick) {
        if (tick < rb->seal_base_tick || tick - rb->seal_base_tick >= rb->cfg.window) return 0;
        const uint32_t last = tick - rb->seal_base_tick;
        // Only the new rows are filled, so peer rows already merged survive. With base 100 and
        // span 5, extending to 107 fills rows 5 to 7 and makes the span 8.
        if (rb->seal_span <= last) fill_rows(rb, rb->seal_span, last);
        rb->seal_span = last + 1;
        rb->ep.target_tick = tick;
    }
    // Verification has to wait for another replay, even when the tick was already within the
    // target.
    if (rb->phase == DNET_RB_VERIFY) rb->phase = DNET_RB_REPLAY;
    return 1;
}

// Reads a seat's rows from the host again, for ticks inside both the range and the span. A failed
// read keeps the old row. Unlike the first fill, it also stores a remote prediction, but without
// marking it authoritative.
int dnet_rb_resign_slot_range(DNetRollback* rb, int seat, uint32_t first_tick, uint32_t last_tick) {
    if (!rb || !rb->sealed || !seat_ok(seat) || last_tick < first_tick) return 0;
    for (uint32_t i = 0; i < rb->seal_span; ++i) {
        const uint32_t t = rb->seal_base_tick + i;
        if (t < first_tick || t > last_tick) continue;
        DNetInputFrame f{};
        if (!rb->ops.get_input_row(rb->ops.user, seat, t, &f)) continue;
        f.tick = t;
        row(rb, i, seat) = f;
        if (f.valid && (is_local(rb, seat) || !f.invented)) set_bit(rb, seat, i);
    }
    return 1;
}

int dnet_rb_tick_in_sealed_span(const DNetRollback* rb, uint32_t tick) { return rb && in_span(rb, tick); }

// The row is copied out even when it is invalid; the return value tells the two apart.
int dnet_rb_get_sealed_frame(const DNetRollback* rb, int seat, uint32_t tick, DNetInputFrame* out) {
    if (!rb || !seat_ok(seat) || !out || !in_span(rb, tick)) return 0;
    *out = row(rb, tick - rb->seal_base_tick, seat);
    return out->valid;
}

// A local row needs only to be valid. A remote row counts if its bit is set, or failing that if it
// holds real input, which is the sole test for rows from 64 on.
int dnet_rb_seat_row_authoritative(const DNetRollback* rb, int seat, uint32_t tick) {
    if (!rb || !seat_ok(seat) || !in_span(rb, tick)) return 0;
    const uint32_t i = tick - rb->seal_base_tick;
    const DNetInputFrame& r = row(rb, i, seat);
    if (is_local(rb, seat)) return r.valid != 0;
    if (i < kAuthorityRows && (rb->authoritative[seat] >> i & 1u)) return 1;
    return r.valid && !r.invented;
}

int dnet_rb_peer_seal_rows_complete(const DNetRollback* rb, int seat) {
    if (!rb || !seat_ok(seat)) return 0;
    const uint32_t n = rb->seal_span < kAuthorityRows ? rb->seal_span : kAuthorityRows;
    // A span of 5 needs the low five bits, 31. A full 64 is handled apart because shifting by 64
    // is undefined.
    const uint64_t need = n == kAuthorityRows ? ~uint64_t{0} : (uint64_t{1} << n) - 1;
    return (rb->authoritative[seat] & need) == need;
}

// With four seats, local seat 1 and no configured peer mask, the result is 13 (seats 0, 2 and 3).
// An observer removes no seat.
uint32_t dnet_rb_expected_peer_mask(const DNetRollback* rb) {
    if (!rb) return 0;
    const uint32_t sc = rb->cfg.seat_count;
    uint32_t m = sc >= 1 && sc <= 8 ? (1u << sc) - 1 : 0xFFu;
    if (rb->cfg.peer_mask) m &= rb->cfg.peer_mask;
    if (rb->cfg.local_seat < sc) m &= ~(1u << rb->cfg.local_seat);
    return m;
}

// With no peers expected this is true as soon as the inputs are sealed.
int dnet_rb_all_peer_seal_rows_complete(const DNetRollback* rb) {
    if (!rb || !rb->sealed) return 0;
    const uint32_t m = dnet_rb_expected_peer_mask(rb);
    for (int s = 0; s < DNET_RB_SEATS; ++s)
        if ((m >> s & 1u) && !dnet_rb_peer_seal_rows_complete(rb, s)) return 0;
    return 1;
}

int dnet_rb_export_seal_rows_chunk(const DNetRollback* rb, int seat, uint32_t first_row, uint32_t max_rows,
                                   DNetInputFrame* out, uint32_t* out_count) {
    if (!rb || !rb->sealed || !seat_ok(seat) || !out || !out_count) return 0;
    // A start past the end gives a count of 0 and still succeeds, so a caller can step through in
    // chunks until nothing is left.
    uint32_t n = first_row >= rb->seal_span ? 0 : rb->seal_span - first_row;
    if (n > max_rows) n = max_rows;
    for (uint32_t k = 0; k < n; ++k) out[k] = row(rb, first_row + k, seat);
    *out_count = n;
    return 1;
}

// Rows are accepted only for the current epoch and the same base tick, because row numbers mean
// nothing against another base. A peer's later target first extends the local one; an earlier
// target is refused.
int dnet_rb_apply_peer_seal_rows(DNetRollback* rb, uint32_t epoch_id, uint32_t seal_base_tick, uint32_t target_tick,
                                 int seat, uint32_t first_row, const DNetInputFrame* rows, uint32_t count) {
    if (!rb || !rows || !rb->sealed || !seat_ok(seat) || epoch_id != rb->ep.epoch_id ||
        seal_base_tick != rb->seal_base_tick || target_tick < rb->ep.target_tick)
        return 0;
    if (target_tick > rb->ep.target_tick && !dnet_rb_extend_target(rb, target_tick)) return 0;
    // The last test ends the loop if the row number wraps around.
    for (uint32_t k = 0; k < count && first_row + k < rb->seal_span && first_row + k >= first_row; ++k) {
        const DNetInputFrame& in = rows[k];
        if (!in.valid) continue;
        const uint32_t i = first_row + k;
        // Set even for an invented row: the peer has stated what it sealed, so the row no longer
        // holds up completeness. Invalid rows were skipped above and stay outstanding.
        set_bit(rb, seat, i);
        DNetInputFrame& stored = row(rb, i, seat);
        // Real input already stored is not replaced by the peer's invented one.
        if (in.invented && stored.valid && !stored.invented) continue;
        stored = in;
        // The tick is derived from the row's position, not taken from the incoming frame.
        stored.tick = rb->seal_base_tick + i;
    }
    return 1;
}

void dnet_rb_set_peer_convergence(DNetRollback* rb, uint32_t tick) {
    if (rb) raise_resolved(rb, tick);
}

void dnet_rb_demote_resolved_through(DNetRollback* rb, uint32_t tick) {
    if (rb && tick < rb->resolved_through) rb->resolved_through = tick;
}

int dnet_rb_decide_stick_replace(const DNetRollback* rb, const DNetStickSample* predicted,
                                 const DNetStickSample* corrected, int analog) {
    if (!rb) return 0;
    return dnet_input_contract_stick_replace_decide(predicted, corrected, analog, nullptr, &rb->ops.hooks);
}

void dnet_rb_enqueue_event(DNetRollback* rb, const DNetRbEvent* ev) {
    if (!rb || !ev) return;
    const uint32_t next = (rb->event_write + 1) % DNET_RB_EVENT_SLOTS;
    // One slot stays empty so that equal indices can mean an empty ring. When it is full the new
    // event is dropped and the queued ones stay.
    if (next == rb->event_read) return;
    rb->events[rb->event_write] = *ev;
    rb->event_write = next;
}

int dnet_rb_drain_next_event(DNetRollback* rb, DNetRbEvent* out) {
    if (!rb || !out || rb->event_read == rb->event_write) return 0;
    *out = rb->events[rb->event_read];
    rb->event_read = (rb->event_read + 1) % DNET_RB_EVENT_SLOTS;
    return 1;
}

int dnet_rb_has_pending_events(const DNetRollback* rb) { return rb && rb->event_read != rb->event_write; }

}  // extern "C"
